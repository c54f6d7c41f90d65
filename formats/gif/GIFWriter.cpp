// Writing the object model back as a GIF file: header, frames with their extensions, LZW image
// data, trailer. What the reader reads back is the same model (pixels, tables, extensions).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFModel.h"
#include "GIFStreamIO.h"

namespace {
// Packs codes, least significant bit first, into data sub-blocks of 255 bytes.
class CodeWriter {
  public:
    explicit CodeWriter(TStream* stream) : stream_(stream) {}
    void Put(int code, int size) {
        bits_ |= uint64_t(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            PutByte(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish() {
        if (count_ > 0) PutByte(uint8_t(bits_));
        if (used_) Flush();
        gif_io::WriteByte(stream_, 0);
    }

  private:
    void PutByte(uint8_t b) {
        block_[1 + used_++] = b;
        if (used_ == 255) Flush();
    }
    void Flush() {
        block_[0] = uint8_t(used_);
        stream_->WriteBuffer(block_, used_ + 1);
        used_ = 0;
    }
    TStream* stream_;
    uint64_t bits_ = 0;
    int count_ = 0;
    uint8_t block_[256];
    int used_ = 0;
};

// The string table of the encoder: (prefix code, pixel) -> code, open addressing.
class EncoderTable {
  public:
    void Reset() { std::fill(std::begin(keys_), std::end(keys_), -1); }
    int Find(int key) const {
        for (int slot = Hash(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == key) return codes_[slot];
            if (keys_[slot] < 0) return -1;
        }
    }
    void Insert(int key, int code) {
        int slot = Hash(key);
        while (keys_[slot] >= 0) slot = (slot + 1) & (kSlots - 1);
        keys_[slot] = key;
        codes_[slot] = uint16_t(code);
    }

  private:
    static constexpr int kSlots = 8192;  // twice the codes, so probes stay short
    static int Hash(int key) { return int((uint32_t(key) * 2654435761u) >> 19); }
    int keys_[kSlots];
    uint16_t codes_[kSlots];
};

void EncodePixels(TStream* stream, const std::vector<const uint8_t*>& rows, int width,
                  int minCodeSize) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Reset marks every slot free and a code is read only from a slot that was filled, so the
    // 48 KiB table is not cleared on allocation as well.
    auto table = std::make_unique_for_overwrite<EncoderTable>();
    table->Reset();
    CodeWriter out(stream);
    int size = minCodeSize + 1, next = clear + 2;
    out.Put(clear, size);
    int prefix = -1;
    for (const uint8_t* row : rows) {
        for (int x = 0; x < width; ++x) {
            const int pixel = row[x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            const int key = (prefix << 8) | pixel;
            const int code = table->Find(key);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            out.Put(prefix, size);
            if (next < gif_lzw::kTableSize) {
                table->Insert(key, next++);
                if (next > (1 << size) && size < gif_lzw::kMaxCodeSize) ++size;
            } else {
                out.Put(clear, size);
                table->Reset();
                size = minCodeSize + 1;
                next = clear + 2;
            }
            prefix = pixel;
        }
    }
    if (prefix >= 0) out.Put(prefix, size);
    out.Put(end, size);
    out.Finish();
}

// Code size that covers every pixel value and the table's entries (2 at least, as GIF needs).
int MinCodeSizeFor(const uint8_t* pixels, uint32_t count, int tableBits) {
    uint8_t highest = 0;
    for (uint32_t i = 0; i < count; ++i) highest = std::max(highest, pixels[i]);
    int bits = 1;
    while ((1 << bits) <= highest) ++bits;
    return std::clamp(std::max(bits, tableBits), 2, 8);
}

uint8_t TableBits(const TGIFColorMap* map) {
    if (map->GetCount() == 0) return 0;
    return uint8_t(0x80 | (std::max(map->GetBitsPerPixel(), 1) - 1));
}
}  // namespace

void TGIFImage::SaveToStream(TStream* Stream) {
    FGIFHeader->SaveToStream(Stream);
    FFrames->SaveToStream(Stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(Stream);
}

void TGIFImageList::SaveToStream(TStream* Stream) {
    TGIFList::SaveToStream(Stream);
}

void TGIFHeader::SaveToStream(TStream* Stream) {
    TGIFVersion version = std::max(GetVersion(), FGIFImage ? FGIFImage->GetVersion() : gv87a);
    if (version == gvUnknown) version = gv87a;
    Stream->WriteBuffer("GIF", 3);
    Stream->WriteBuffer(GIFVersions[version].Text, 3);
    Prepare();
    // The size bits describe the table written here, so that the file stays valid whatever
    // depth the frames have.
    TGIFScreenRec rec = FScreenRec;
    rec.Compact = uint8_t((rec.Compact & 0x70) | TableBits(FGlobalMap.get()) |
                          (FGlobalMap->GetSortFlag() && FGlobalMap->GetCount() ? 0x08 : 0));
    Stream->WriteBuffer(&rec, sizeof rec);
    if (FGlobalMap->GetCount()) FGlobalMap->SaveToStream(Stream);
}

void TGIFTrailer::SaveToStream(TStream* Stream) {
    gif_io::WriteByte(Stream, 0x3B);
}

void TGIFSubImage::SaveToStream(TStream* Stream) {
    FExtensionList->SaveToStream(Stream);
    if (GetEmpty()) return;  // extensions without an image
    TImageDescriptor descriptor = FDescriptor;
    descriptor.Separator = 0x2C;
    const uint8_t tableBits = TableBits(FLocalMap.get());
    descriptor.PackedFields = uint8_t((descriptor.PackedFields & 0x40) | tableBits |
                                      (FLocalMap->GetSortFlag() && tableBits ? 0x20 : 0));
    Stream->WriteBuffer(&descriptor, sizeof descriptor);
    if (tableBits) FLocalMap->SaveToStream(Stream);

    const int width = FDescriptor.Width, height = FDescriptor.Height;
    std::vector<const uint8_t*> rows(static_cast<size_t>(height));
    std::vector<int> order(static_cast<size_t>(height));
    if (GetInterlaced())
        gif_lzw::InterlacedRowOrder(height, order.data());
    else
        for (int i = 0; i < height; ++i) order[size_t(i)] = i;
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = FPixels.data() + size_t(order[size_t(i)]) * size_t(width);
    const int minCodeSize =
        MinCodeSizeFor(FPixels.data(), FPixelCount, GetActiveColorMap()->GetBitsPerPixel());
    gif_io::WriteByte(Stream, uint8_t(minCodeSize));
    EncodePixels(Stream, rows, width, minCodeSize);
}

void TGIFExtension::SaveToStream(TStream* Stream) {
    const uint8_t head[2] = {0x21, GetExtensionType()};
    Stream->WriteBuffer(head, 2);
}

void TGIFGraphicControlExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    TGIFGCERec rec = FGCERec;
    rec.BlockSize = 4;
    rec.Terminator = 0;
    Stream->WriteBuffer(&rec, sizeof rec);
}

void TGIFTextExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    TGIFPlainTextExtensionRec rec = FTextRec;
    rec.BlockSize = 12;
    Stream->WriteBuffer(&rec, sizeof rec);
    gif_io::WriteStrings(Stream, FTextLines);
}

void TGIFCommentExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    gif_io::WriteStrings(Stream, FCommentLines);
}

void TGIFApplicationExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    gif_io::WriteByte(Stream, 11);
    Stream->WriteBuffer(&FAppRec, sizeof FAppRec);
    SaveData(Stream);
}

void TGIFApplicationExtension::SaveData(TStream* Stream) {
    gif_io::WriteByte(Stream, 0);
}

void TGIFBlock::SaveToStream(TStream* Stream) {
    gif_io::WriteByte(Stream, FBlockSize);
    Stream->WriteBuffer(FBytes.get(), FBlockSize);
}

void TGIFUnknownAppExtension::SaveData(TStream* Stream) {
    for (const auto& block : FBlockList)
        if (block->GetSize()) block->SaveToStream(Stream);  // a size 0 would end the data
    gif_io::WriteByte(Stream, 0);
}

void TGIFAppExtNSLoop::SaveData(TStream* Stream) {
    const uint8_t loop[4] = {3, 1, uint8_t(FLoopCount), uint8_t(FLoopCount >> 8)};
    Stream->WriteBuffer(loop, sizeof loop);
    if (FBufferBytes) {
        uint8_t buffer[6] = {5, 2};
        std::memcpy(buffer + 2, &FBufferBytes, 4);
        Stream->WriteBuffer(buffer, sizeof buffer);
    }
    gif_io::WriteByte(Stream, 0);
}
