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

// Every frame's colour indexes, one after the other: what the frames show, without starting the
// animation painters that drawing a multi-frame picture would.
QByteArray FramePixels(TGIFImage& image) {
    QByteArray pixels;
    TGIFImageList* frames = image.GetImages();
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        if (frame->GetData())
            pixels.append(reinterpret_cast<const char*>(frame->GetData()),
                          qsizetype(frame->GetDataSize()));
        pixels.append('\n');
    }
    return pixels;
}

int64_t TotalPixels(TGIFImage& image) {
    int64_t total = 0;
    TGIFImageList* frames = image.GetImages();
    for (int i = 0; i < frames->GetCount(); ++i) total += frames->GetImage(i)->GetDataSize();
    return total;
}

// Writing is checked on small pictures only: at full size, saving and reloading every input cost
// the fuzzer most of its speed, and the writer's code paths are the same for small frames.
constexpr int64_t kLargestRewritten = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_gif");
    if (!fuzz::LoadTwiceAndCompare<TGIFImage>(data, size, FramePixels)) return 0;
    TGIFImage image;
    if (!fuzz::Load(image, data, size) || TotalPixels(image) > kLargestRewritten) return 0;
    TMemoryStream written;
    image.SaveToStream(&written);
    written.SetPosition(0);
    TGIFImage copy;
    copy.LoadFromStream(&written);  // what the writer makes must read back
    if (copy.GetImages()->GetCount() > image.GetImages()->GetCount()) std::abort();
    return 0;
}
