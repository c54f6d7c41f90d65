// TMetafile::LoadFromStream on arbitrary bytes, WMF (placeable or not) and EMF alike, and a
// metafile that loads is then played onto a small bitmap: loading must end in a picture or
// "Métafichier incorrect (...)", and playback must finish, whatever the records say, never
// with a crash, an out-of-buffer access, a hang, more memory or work than its size allows, or
// pixels that depend on memory the player never wrote.
// Seeds: tests/data/wmf and tests/data/emf.
#include <cstddef>
#include <cstdint>

#include "Metafile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_metafile");
    const uint64_t before = work_meter::Total();
    fuzz::LoadTwiceAndCompare<TMetafile>(data, size);
    fuzz::CheckWork(before, size, 2);
    return 0;
}
