// TJPEGImage::LoadFromStream on arbitrary bytes (libjpeg behind setjmp/longjmp): every input
// must end in a picture or EJPEG, never a crash, an out-of-buffer access, a hang or a huge
// allocation.
// Seeds: tests/data/jpeg.
#include <cstddef>
#include <cstdint>

#include "Jpeg.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_jpeg");
    fuzz::LoadTwiceAndCompare<TJPEGImage>(data, size);
    return 0;
}
