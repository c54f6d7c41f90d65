// TMetafile::LoadFromStream on arbitrary bytes, WMF (placeable or not) and EMF alike, and a
// metafile that loads is then played onto a small bitmap: loading must end in a picture or
// "Métafichier incorrect (...)", and playback must finish, whatever the records say, never
// with a crash, an out-of-buffer access, a hang or a huge allocation.
// Seeds: tests/data/wmf and tests/data/emf.
#include <cstddef>
#include <cstdint>

#include "Metafile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzApplication("fuzz_metafile");
    TMetafile metafile;
    if (!LoadFuzzInput(metafile, data, size)) return 0;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(48, 48);
    bitmap.Canvas()->StretchDraw(Rect(0, 0, 48, 48), &metafile);
    return 0;
}
