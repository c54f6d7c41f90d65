// Writing the object model back as a GIF file: header, frames with their extensions, LZW image
// data, trailer. What the reader reads back is the same model (pixels, tables, extensions).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFLzwEncoder.h"
#include "GIFModel.h"
#include "GIFStreamIO.h"

namespace {
// Builds the packed bits for a colour table: 0 for an empty map, otherwise bit 7 plus
// bits-per-pixel minus 1 as the size field, with a depth of 0 taken as 1. For example, 8 bits
// gives 0x87 and 1 bit gives 0x80.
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
    // The higher of the header's and the image's version is written (gv87a without an image), and
    // an unknown version falls back to gv87a.
    TGIFVersion version = std::max(GetVersion(), FGIFImage ? FGIFImage->GetVersion() : gv87a);
    if (version == gvUnknown) version = gv87a;
    Stream->WriteBuffer("GIF", 3);
    Stream->WriteBuffer(GIFVersions[version].Text, 3);
    Prepare();
    // The size bits describe the table written here, so that the file stays valid whatever
    // depth the frames have.
    TGIFScreenRec rec = FScreenRec;
    // Only the colour-resolution bits 4-6 of the stored record survive; the sort flag is set only
    // for a sorted, non-empty map.
    rec.Compact = uint8_t((rec.Compact & 0x70) | TableBits(FGlobalMap.get()) |
                          (FGlobalMap->GetSortFlag() && FGlobalMap->GetCount() ? 0x08 : 0));
    Stream->WriteBuffer(&rec, sizeof rec);
    // An empty global map writes no table, which matches bit 7 being clear.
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
    // Only the interlace bit 6 is kept from the stored fields; the sort bit 5 is set only when a
    // local table follows.
    descriptor.PackedFields = uint8_t((descriptor.PackedFields & 0x40) | tableBits |
                                      (FLocalMap->GetSortFlag() && tableBits ? 0x20 : 0));
    Stream->WriteBuffer(&descriptor, sizeof descriptor);
    if (tableBits) FLocalMap->SaveToStream(Stream);

    const std::vector<uint8_t> data = gif_lzw::EncodeFrame(FPixels.data(), FDescriptor.Width,
                                                           FDescriptor.Height, GetInterlaced());
    Stream->WriteBuffer(data.data(), int64_t(data.size()));
}

void TGIFExtension::SaveToStream(TStream* Stream) {
    // Writes the extension introducer and then the label, and each subclass writes its body after
    // these two bytes.
    const uint8_t head[2] = {0x21, GetExtensionType()};
    Stream->WriteBuffer(head, 2);
}

void TGIFGraphicControlExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    TGIFGCERec rec = FGCERec;
    // BlockSize and Terminator are forced on the copy, so the written block is well-formed
    // whatever FGCERec holds.
    rec.BlockSize = 4;
    rec.Terminator = 0;
    Stream->WriteBuffer(&rec, sizeof rec);
}

void TGIFTextExtension::SaveToStream(TStream* Stream) {
    TGIFExtension::SaveToStream(Stream);
    TGIFPlainTextExtensionRec rec = FTextRec;
    // Forced to 12 on the copy, for the same reason as the graphic control block.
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
    // The block size of the identifier plus the authentication code: 8 + 3 bytes, the size of
    // TGIFApplicationRec.
    gif_io::WriteByte(Stream, 11);
    Stream->WriteBuffer(&FAppRec, sizeof FAppRec);
    // Subclasses write their sub-blocks and the terminator here; the base writes the terminator
    // alone.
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
    // A 3-byte sub-block with id 1 and the 16-bit loop count, low byte first. For example,
    // FLoopCount 300 gives 3, 1, 44, 1.
    const uint8_t loop[4] = {3, 1, uint8_t(FLoopCount), uint8_t(FLoopCount >> 8)};
    Stream->WriteBuffer(loop, sizeof loop);
    // The 5-byte buffering sub-block (id 2, then the four bytes of FBufferBytes, little-endian) is
    // written only when FBufferBytes is non-zero.
    if (FBufferBytes) {
        uint8_t buffer[6] = {5, 2};
        std::memcpy(buffer + 2, &FBufferBytes, 4);
        Stream->WriteBuffer(buffer, sizeof buffer);
    }
    gif_io::WriteByte(Stream, 0);
}
