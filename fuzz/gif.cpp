// TGIFImage::LoadFromStream on arbitrary bytes: every input must end in a picture or an error
// of the class library, never a crash, an out-of-buffer access, a hang or a huge allocation.
// A picture that loads is written again and read back, which must succeed.
// Seeds: tests/data/gif.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "GIFImage.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzApplication("fuzz_gif");
    TGIFImage image;
    if (!LoadFuzzInput(image, data, size)) return 0;
    TMemoryStream written;
    image.SaveToStream(&written);
    written.SetPosition(0);
    TGIFImage copy;
    copy.LoadFromStream(&written);  // what the writer makes must read back
    if (copy.GetImages()->GetCount() > image.GetImages()->GetCount()) std::abort();
    return 0;
}
