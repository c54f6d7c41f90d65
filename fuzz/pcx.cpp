// TPCXBitmap::LoadFromStream on arbitrary bytes: every input must end in a picture or an
// error of the class library, never a crash, an out-of-buffer access or a huge allocation.
// Seeds: tests/data/pcx.
#include <cstddef>
#include <cstdint>

#include "Pcxctrl.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzApplication("fuzz_pcx");
    TPCXBitmap bitmap;
    LoadFuzzInput(bitmap, data, size);
    return 0;
}
