// TIcon::LoadFromStream on arbitrary bytes: every input must end in an icon or an error of the
// class library, never a crash, an out-of-buffer access, more memory than its size
// allows, or pixels that depend on memory the reader never wrote.
// Seeds: tests/data/ico.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_icon");
    fuzz::LoadTwiceAndCompare<TIcon>(data, size);
    return 0;
}
