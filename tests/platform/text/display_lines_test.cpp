// tests/platform/text: plain-text display rules (here) and the Windows text tables
// (windows_text_test.cpp).
//
// Where long lines are broken for display, and the size a text file may have for its limit.
#include <gtest/gtest.h>

#include "PlainText.h"

namespace {

struct CutCase {
    const char* name;
    QString line;
    qsizetype max;
    qsizetype expected;
};

class DisplayLineCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(DisplayLineCut, CutsWhereAReaderExpects) {
    EXPECT_EQ(text::DisplayLineLength(GetParam().line, GetParam().max), GetParam().expected);
}

const CutCase kCuts[] = {
    {"short_line_whole", "abc", 8, 3},
    {"exact_length_whole", "abcdefgh", 8, 8},
    {"after_the_last_space", "abcde fgh ijk", 8, 6},
    {"space_at_the_limit", "abcdefg hijk", 8, 8},
    // A space in the first half would make very short lines: cut hard instead.
    {"space_too_early", "a bcdefghijk", 8, 8},
    {"no_space", "abcdefghijk", 8, 8},
    // The two halves of a surrogate pair stay together.
    {"surrogate_pair_kept", u"abcdefg😀xyz"_qs, 8, 7},
    {"no_room", "abc", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Text, DisplayLineCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayLines, OnlyLongLinesAreBrokenAndNothingIsLost) {
    EXPECT_EQ(text::WithDisplayLines("ab\ncd\n", 4), "ab\ncd\n");
    EXPECT_EQ(text::WithDisplayLines("ab\nabcdefghij\n\nx", 4), "ab\nabcd\nefgh\nij\n\nx");
    EXPECT_EQ(text::WithDisplayLines("one two three", 8), "one two \nthree");
    EXPECT_EQ(text::WithDisplayLines("", 4), "");
}

TEST(DisplayLines, MostBytesForALimit) {
    EXPECT_EQ(text::MostBytesFor(10), 33);
    EXPECT_EQ(text::MostBytesFor(0), 3);
    EXPECT_EQ(text::MostBytesFor(std::numeric_limits<int64_t>::max()),
              std::numeric_limits<int64_t>::max());
}

}  // namespace
