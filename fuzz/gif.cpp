// TGIFImage::LoadFromStream on arbitrary bytes: every input must end in a picture or an error
// of the class library, never a crash, an out-of-buffer access, a hang, more memory than its size
// allows, or frame pixels that depend on memory the reader never wrote. A small picture that
// loads is written again and read back, which must succeed.
// Seeds: tests/data/gif.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "GIFImage.h"
#include "fuzz_support.h"

namespace {

int64_t TotalPixels(TGIFImage& image) {
    int64_t total = 0;
    TGIFImageList* frames = image.GetImages();
    for (int i = 0; i < frames->GetCount(); ++i) total += frames->GetImage(i)->GetDataSize();
    return total;
}

// Writing is checked on small pictures only: at full size, saving and reloading every input cost
// the fuzzer most of its speed, and the writer's code paths are the same for small frames.
constexpr int64_t kLargestRewritten = 64 * 1024;

// What the writer makes of a picture that loaded must read back, with no frame more.
void CheckRewrite(TGIFImage& image) {
    if (TotalPixels(image) > kLargestRewritten) return;
    TMemoryStream written;
    image.SaveToStream(&written);
    written.SetPosition(0);
    TGIFImage copy;
    copy.LoadFromStream(&written);
    if (copy.GetImages()->GetCount() > image.GetImages()->GetCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_gif");
    // The picture of the second read is also written back out, rather than read a third time.
    int pass = 0;
    fuzz::Check(readcheck::ReadTwice(size,
                                     [&]() -> std::optional<QByteArray> {
                                         TGIFImage image;
                                         if (!fuzz::Load(image, data, size)) return std::nullopt;
                                         QByteArray frames = readcheck::FrameDigests(image);
                                         if (++pass == 2) CheckRewrite(image);
                                         return frames;
                                     }),
                size);
    return 0;
}
