/*
 * Registers a single test that passes without exercising the RTF tokenizer.
 */
#include <gtest/gtest.h>

#include "RtfTokenizer.h"

TEST(RtfTokenizer, Placeholder) {
    SUCCEED();
}
