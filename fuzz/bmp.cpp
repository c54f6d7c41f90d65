// TBitmap::LoadFromStream on arbitrary bytes (our own decoder of plain 8-bit files, Qt's reader
// for the rest): every input must end in a picture or an error of the class library, never a
// crash, an out-of-buffer access, more memory than its size allows, or pixels that depend on
// memory the reader never wrote.
// Seeds: tests/data/bmp.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_bmp");
    fuzz::LoadTwiceAndCompare<TBitmap>(data, size);
    return 0;
}
