// TIcon::LoadFromStream on arbitrary bytes: every input must end in an icon or an error of the
// class library, never a crash, an out-of-buffer access or a huge allocation.
// Seeds: tests/data/ico.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzApplication("fuzz_icon");
    TIcon icon;
    LoadFuzzInput(icon, data, size);
    return 0;
}
