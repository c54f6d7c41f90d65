// Reading GIF files into the object model: the picture, its header, the frame loop, each frame,
// the extension blocks before an image and the trailer. The reader is lenient where other
// programs are (a 4-byte prefix, any version text, stray zero bytes between blocks, a missing
// trailer) and strict where the picture class always was (an unregistered extension label ends
// the load).
#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFModel.h"
#include "GIFStreamIO.h"
#include "WorkMeter.h"

namespace {
const TRect kNoRect{0, 0, 0, 0};
constexpr uint8_t kExtensionIntroducer = 0x21;  // "!"
constexpr uint8_t kImageSeparator = 0x2C;       // ","
constexpr uint8_t kTrailer = 0x3B;              // ";"
constexpr int kMaxMinCodeSize = 11;

void StepBack(TStream* Stream) {
    gif_io::Skip(Stream, -1);
}

// Walks the data sub-blocks that start at the stream's position, up to their terminator or the
// end of the stream, and answers how many data bytes they hold. Costs one read per sub-block.
// With `pixels`, stops as soon as the bytes counted cover a frame of that many pixels for the
// pixel budget: the rest would change nothing, and walking it reads the frame's data twice
// (once from memory the decoder has not touched yet).
uint64_t WalkDataBlocks(TStream* Stream, int64_t pixels = -1) {
    uint64_t bytes = 0;
    for (;;) {
        if (pixels >= 0 &&
            pixel_budget::CoversAll(pixel_budget::MostPixelsFrom(bytes, pixel_budget::Coding::kLzw),
                                    pixels))
            return bytes;
        const int size = gif_io::ReadByte(Stream);
        if (size <= 0) return bytes;
        const int64_t left = Stream->GetSize() - Stream->GetPosition();
        if (size >= left) {
            Stream->Seek(0, soFromEnd);
            return bytes + uint64_t(std::max<int64_t>(left, 0));
        }
        bytes += uint64_t(size);
        Stream->Seek(size, soFromCurrent);
    }
}

// The data bytes of the frame that starts at the stream's position, as far as the budget needs
// them for a frame of `pixels` pixels; the stream stays where it was.
uint64_t CountDataBytes(TStream* Stream, int64_t pixels) {
    const int64_t start = Stream->GetPosition();
    const uint64_t bytes = WalkDataBlocks(Stream, pixels);
    Stream->SetPosition(start);
    return bytes;
}

// Where the LZW decoder takes the data sub-blocks from: any stream, through its own calls.
class StreamSource : public gif_lzw::Source {
  public:
    StreamSource(TStream* stream, TGIFSubImage* frame) : stream_(stream), frame_(frame) {}
    int ReadByte() override { return gif_io::ReadByte(stream_); }
    int64_t Remaining() override { return stream_->GetSize() - stream_->GetPosition(); }
    void ReadExactly(uint8_t* buffer, int count) override {
        gif_io::ReadExactly(stream_, buffer, count);
    }
    void Skip(int count) override { gif_io::Skip(stream_, count); }
    void Warning(const char* message) override { frame_->Warning(gsWarning, message); }

  private:
    TStream* stream_;
    TGIFSubImage* frame_;
};

// The same over a memory stream, read in place; the stream's position is brought up to date
// when the decoding ends, however it ends.
class MemorySource : public gif_lzw::Source {
  public:
    MemorySource(TCustomMemoryStream* stream, TGIFSubImage* frame)
        : stream_(stream),
          frame_(frame),
          bytes_(static_cast<const uint8_t*>(stream->Memory())),
          size_(stream->GetSize()),
          position_(stream->GetPosition()) {}
    ~MemorySource() override { stream_->SetPosition(position_); }
    int ReadByte() override {
        if (position_ < 0 || position_ >= size_) return -1;
        return bytes_[position_++];
    }
    int64_t Remaining() override { return size_ - position_; }
    void ReadExactly(uint8_t* buffer, int count) override {
        if (count <= 0) return;
        if (position_ < 0 || size_ - position_ < count) {
            position_ = std::max(position_, size_);
            throw GIFException(gif_text::SPrematureEnd);
        }
        std::memcpy(buffer, bytes_ + position_, size_t(count));
        position_ += count;
    }
    void Skip(int count) override { position_ += count; }
    void Warning(const char* message) override { frame_->Warning(gsWarning, message); }

  private:
    TCustomMemoryStream* stream_;
    TGIFSubImage* frame_;
    const uint8_t* bytes_;
    int64_t size_;
    int64_t position_;
};

// Percentage of the stream read, rounded to nearest.
uint8_t PercentRead(TStream* Stream) {
    const int64_t size = Stream->GetSize();
    if (size <= 0) return 100;
    const int64_t position = std::clamp<int64_t>(Stream->GetPosition(), 0, size);
    return uint8_t((position * 200 + size) / (size * 2));
}
}  // namespace

// ---- the picture -------------------------------------------------------------------------------

void TGIFImage::LoadFromStream(TStream* Stream) {
    Progress(this, psStarting, 0, false, kNoRect, gif_text::SLoading);
    try {
        Clear();
        const int64_t start = Stream->GetPosition();
        try {
            FGIFHeader->LoadFromStream(Stream);
            FFrames->LoadFromStream(Stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(Stream);
            ClaimScreen();
        } catch (...) {
            Stream->SetPosition(start);
            throw;
        }
    } catch (...) {
        Progress(this, psEnding, 0, true, kNoRect, gif_text::SLoading);
        throw;
    }
    Progress(this, psEnding, 100, true, kNoRect, gif_text::SLoading);
}

// An animation is composed on the logical screen: the image's own bitmap and up to three
// buffers of its painter, each of the screen's size when the image is drawn at its own size;
// a still picture whose frame does not fill the screen is drawn on one such bitmap. They are
// rendered from the frames, and claimed once the frames are known: a file whose frames fit but
// whose screen would not is refused while it loads, before anything is drawn.
void TGIFImage::ClaimScreen() {
    const int count = FFrames->GetCount();
    int64_t sources = 0;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        if (!frame->GetEmpty()) sources += int64_t(frame->GetWidth()) * frame->GetHeight();
    }
    const int surfaces = count > 1 ? 4 : count;
    for (int i = 0; i < surfaces; ++i)
        FPixelBudget.ClaimRendered(GetWidth(), GetHeight(), sources, 4);
}

void TGIFHeader::LoadFromStream(TStream* Stream) {
    const int64_t start = Stream->GetPosition();
    char signature[6];
    gif_io::ReadExactly(Stream, signature, 6);
    auto isGIF = [&] { return QByteArray(signature, 3).toUpper() == "GIF"; };
    if (!isGIF()) {
        // Some files carry a 4-byte prefix before the signature.
        Stream->SetPosition(start);
        gif_io::Skip(Stream, 4);
        gif_io::ReadExactly(Stream, signature, 6);
        if (!isGIF()) throw GIFException(gif_text::SInvalidSignature);
    }
    // The version text is not examined: every version is read the same way.
    gif_io::ReadExactly(Stream, &FScreenRec, sizeof FScreenRec);
    if (FScreenRec.Compact & 0x80)
        FGlobalMap->LoadFromStream(Stream, 2 << (FScreenRec.Compact & 7));
    else
        FGlobalMap->Clear();
}

void TGIFTrailer::LoadFromStream(TStream* Stream) {
    // A missing trailer is accepted silently.
    const int b = gif_io::ReadByte(Stream);
    if (b >= 0 && b != kTrailer) Warning(gsWarning, gif_text::SInvalidTrailer);
}

// ---- frames ------------------------------------------------------------------------------------

void TGIFImageList::LoadFromStream(TStream* Stream, TObject* Parent) {
    auto* image = static_cast<TGIFImage*>(Parent);
    for (;;) {
        int b;
        do b = gif_io::ReadByte(Stream);  // zero bytes between blocks are skipped
        while (b == 0);
        if (b < 0) return;
        StepBack(Stream);
        if (b == kTrailer) return;
        if (b != kExtensionIntroducer && b != kImageSeparator) {
            Warning(gsWarning, gif_text::SUnknownBlockType);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(image);
        frame->LoadFromStream(Stream);
        Add(std::move(frame));
        image->Progress(this, psRunning, PercentRead(Stream), GIFImageRenderOnLoad, kNoRect,
                        gif_text::SLoading);
    }
}

void TGIFSubImage::LoadFromStream(TStream* Stream) {
    Clear();
    FExtensionList->LoadFromStream(Stream, this);
    const int b = gif_io::ReadByte(Stream);
    if (b < 0) return;  // extensions without an image: a frame of their own
    StepBack(Stream);
    if (b == kTrailer || b == 0) return;
    ReadImageDescriptor(Stream);
    if (FDescriptor.PackedFields & 0x80)
        FLocalMap->LoadFromStream(Stream, 2 << (FDescriptor.PackedFields & 7));
    Decompress(Stream);
    if (GIFImageRenderOnLoad) GetBitmap();
}

void TGIFSubImage::ReadImageDescriptor(TStream* Stream) {
    // Whatever byte ended the extension list stands in for the image separator.
    gif_io::ReadExactly(Stream, &FDescriptor, sizeof FDescriptor);
    if (FDescriptor.Width == 0 || FDescriptor.Height == 0) {
        FDescriptor.Width = FGIFImage ? uint16_t(FGIFImage->GetWidth()) : 0;
        FDescriptor.Height = FGIFImage ? uint16_t(FGIFImage->GetHeight()) : 0;
        Warning(gsWarning, gif_text::SImageExceedsScreen);
    }
}

bool TGIFSubImage::LiesOutsideScreen() const {
    if (!FGIFImage) return false;
    const int width = FGIFImage->GetWidth(), height = FGIFImage->GetHeight();
    return width > 0 && height > 0 && (FDescriptor.Left >= width || FDescriptor.Top >= height);
}

void TGIFSubImage::Decompress(TStream* Stream) {
    // Pixels the data does not reach show the transparent colour of a transparent frame.
    const uint8_t fill = FTransparency && FControlExt ? FControlExt->GetTransparentColorIndex() : 0;
    const int minCodeSize = gif_io::ReadByte(Stream);
    // A frame nobody can see keeps no pixels: its data is passed over, whatever size it claims.
    if (LiesOutsideScreen()) {
        FreeImage();
        if (minCodeSize >= 0) WalkDataBlocks(Stream);
        return;
    }
    // The pixels the data cannot reach keep the fill value: the decoder gives it to them, so
    // that a transparent frame is not written twice. The budget refuses a large frame whose
    // data could not fill a meaningful part of it.
    const bool decodes = minCodeSize >= 0 && minCodeSize <= kMaxMinCodeSize;
    AllocatePixels(decodes ? std::nullopt : std::optional<uint8_t>(fill),
                   minCodeSize < 0
                       ? 0
                       : CountDataBytes(Stream, int64_t(FDescriptor.Width) * FDescriptor.Height));
    if (minCodeSize < 0) return;
    // Larger code sizes would need codes beyond the 12 bits and 4096 entries of a GIF table.
    if (minCodeSize > kMaxMinCodeSize) throw GIFException(gif_text::SInvalidCodeSize);
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(Stream)) {
        MemorySource source(memory, this);
        gif_lzw::Decode(source, minCodeSize, FPixels.data(), FDescriptor.Width, FDescriptor.Height,
                        GetInterlaced(), fill);
    } else {
        StreamSource source(Stream, this);
        gif_lzw::Decode(source, minCodeSize, FPixels.data(), FDescriptor.Width, FDescriptor.Height,
                        GetInterlaced(), fill);
    }
    work_meter::Count(FPixelCount);
}

// ---- extensions --------------------------------------------------------------------------------

void TGIFExtensionList::LoadFromStream(TStream* Stream, TObject* Parent) {
    auto* frame = static_cast<TGIFSubImage*>(Parent);
    int b = gif_io::ReadByte(Stream);
    if (b < 0) return;
    while (b != kImageSeparator && b != kTrailer) {
        // Zero bytes are not skipped here: a stray zero ends the list as well.
        if (b != kExtensionIntroducer) {
            Warning(gsWarning, gif_text::SInvalidIntroducer);
            break;
        }
        TGIFExtensionClass cls = TGIFExtension::FindExtension(Stream);
        if (!cls) throw GIFException(gif_text::SUnknownExtension);
        StepBack(Stream);
        std::unique_ptr<TGIFExtension> extension(cls->Create(frame));
        extension->LoadFromStream(Stream);
        Add(std::move(extension));
        b = gif_io::ReadByte(Stream);
        if (b < 0) return;
    }
    StepBack(Stream);
}

void TGIFExtension::LoadFromStream(TStream* Stream) {
    uint8_t head[2];
    gif_io::ReadExactly(Stream, head, 2);
    if (head[0] != kExtensionIntroducer) throw GIFException(gif_text::SInvalidIntroducer);
    if (head[1] != GetExtensionType()) throw GIFException(gif_text::SExtensionLabelMismatch);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream* Stream) {
    TGIFExtension::LoadFromStream(Stream);
    // The block size byte is read as part of the record, whatever it says.
    TGIFGCERec rec = FGCERec;
    const int64_t got = Stream->Read(&rec, sizeof rec);
    std::memcpy(&FGCERec, &rec, size_t(std::max<int64_t>(got, 0)));
    if (got < int64_t(sizeof rec))
        Warning(gsWarning, gif_text::SPrematureEnd);
    else if (GetTransparent() && FFrame)
        FFrame->FTransparency = true;
}

void TGIFTextExtension::LoadFromStream(TStream* Stream) {
    TGIFExtension::LoadFromStream(Stream);
    gif_io::ReadExactly(Stream, &FTextRec, sizeof FTextRec);
    gif_io::ReadStrings(Stream, FTextLines);
}

void TGIFCommentExtension::LoadFromStream(TStream* Stream) {
    TGIFExtension::LoadFromStream(Stream);
    gif_io::ReadStrings(Stream, FCommentLines);
}

void TGIFApplicationExtension::LoadFromStream(TStream* Stream) {
    TGIFExtension::LoadFromStream(Stream);
    const int size = gif_io::ReadByte(Stream);
    if (size == 10) {
        FAppRec = {};
        gif_io::ReadExactly(Stream, &FAppRec, 10);
    } else if (size >= 11) {
        gif_io::ReadExactly(Stream, &FAppRec, 11);
        gif_io::Skip(Stream, size - 11);
    } else {
        throw GIFException(gif_text::SUnsupportedAppBlockSize);
    }
    LoadData(Stream);
}

void TGIFApplicationExtension::LoadData(TStream* Stream) {
    for (int size = gif_io::ReadByte(Stream); size > 0; size = gif_io::ReadByte(Stream))
        gif_io::Skip(Stream, size);
}

void TGIFBlock::LoadFromStream(TStream* Stream) {
    gif_io::ReadExactly(Stream, FBytes.get(), FBlockSize);
}

void TGIFUnknownAppExtension::LoadData(TStream* Stream) {
    FBlockList.clear();
    for (int size = gif_io::ReadByte(Stream); size > 0; size = gif_io::ReadByte(Stream)) {
        auto block = std::make_unique<TGIFBlock>(uint8_t(size));
        block->LoadFromStream(Stream);
        FBlockList.push_back(std::move(block));
    }
}

void TGIFAppExtNSLoop::LoadData(TStream* Stream) {
    constexpr int kLoopBlock = 1, kBufferBlock = 2;
    for (int size = gif_io::ReadByte(Stream); size > 0; size = gif_io::ReadByte(Stream)) {
        const int id = gif_io::ReadByte(Stream);
        if (id < 0) return;
        int remaining = size - 1;
        if ((id & 7) == kLoopBlock) {
            if (remaining < 2) throw GIFException(gif_text::SInvalidData);
            gif_io::ReadExactly(Stream, &FLoopCount, 2);
            remaining -= 2;
        } else if ((id & 7) == kBufferBlock) {
            if (remaining < 4) throw GIFException(gif_text::SInvalidData);
            gif_io::ReadExactly(Stream, &FBufferBytes, 4);
            remaining -= 4;
        }
        if (remaining > 0) gif_io::Skip(Stream, remaining);
    }
}
