/*
 * Holds a colour table of up to 256 entries in a block from malloc, where FAllocated is the room
 * and FEntryCount the entries in use. Each method that edits the entries calls Changed, which the
 * global and local owners turn into dropping the palette their image or frame caches. Clear and
 * the empty cases of the imports do not call it. Warnings reach the owning image when there is
 * one. The table is read and written as GIF data, copied from another table, and converted to and
 * from system palettes and colour tables.
 */
#include "GIFColorMap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GIFModel.h"
#include "GIFStreamIO.h"

namespace {
constexpr int kMaxColors = 256;
constexpr uint8_t kNoCollapse = 4;  // PC_NOCOLLAPSE: the entries keep their own slots
}  // namespace

TGIFColorMap::~TGIFColorMap() {
    std::free(FEntries);
}

// The top byte of Color plays no part in the result.
TGIFColor TGIFColorMap::Color2RGB(TColor Color) {
    return {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
}

TColor TGIFColorMap::RGB2Color(TGIFColor Color) {
    return RGB(Color.Red, Color.Green, Color.Blue);
}

// Frees the block and resets the size and sort flag without calling Changed, so callers that edit
// afterwards report the change themselves.
void TGIFColorMap::Clear() {
    std::free(FEntries);
    FEntries = nullptr;
    FEntryCount = 0;
    FAllocated = 0;
    FSortFlag = false;
}

void TGIFColorMap::SetCapacity(int Size) {
    if (Size < FAllocated) return;
    // Size 0 gives 16, 17 gives 32, 200 gives 224 and 250 gives 256. Anything above 256 is held to
    // 256.
    int allocation = Size <= 16 ? 16 : (Size + 31) / 32 * 32;
    allocation = std::min(allocation, kMaxColors);
    if (allocation == FAllocated) return;
    // realloc keeps the old block when it fails, so FEntries is not overwritten until the new
    // pointer is checked.
    auto* grown = static_cast<TGIFColor*>(std::realloc(FEntries, sizeof(TGIFColor) * allocation));
    if (!grown) OutOfMemoryError();
    // Zeroes only the new tail, so unused entries read as black.
    std::memset(grown + FAllocated, 0, sizeof(TGIFColor) * (allocation - FAllocated));
    FEntries = grown;
    FAllocated = allocation;
}

void TGIFColorMap::LoadFromStream(TStream* Stream, int Count) {
    Clear();
    SetCapacity(Count);
    // Reads Count * 3 bytes straight into the entries.
    gif_io::ReadExactly(Stream, FEntries, int64_t(Count) * 3);
    FEntryCount = Count;
}

void TGIFColorMap::SaveToStream(TStream* Stream) {
    // At least one bit, so an empty table still writes two black entries. Five entries give bits
    // 3, so eight are written and the last three are black.
    const int bits = std::max(GetBitsPerPixel(), 1);
    TGIFColor table[kMaxColors]{};
    if (FEntryCount) std::memcpy(table, FEntries, sizeof(TGIFColor) * FEntryCount);
    Stream->WriteBuffer(table, int64_t(sizeof(TGIFColor)) << bits);
}

void TGIFColorMap::CheckIndex(int Index) const {
    if (Index < 0 || Index >= FEntryCount) throw GIFException(gif_text::SInvalidColorIndex);
}

TColor TGIFColorMap::GetColor(int Index) {
    // An index out of range only warns and falls back to entry 0. It throws only when there is no
    // entry at all.
    if (Index < 0 || Index >= FEntryCount) {
        Warning(gsWarning, gif_text::SInvalidColorIndex);
        if (FEntryCount == 0) throw GIFException(gif_text::SColorTableEmpty);
        Index = 0;
    }
    return RGB2Color(FEntries[Index]);
}

void TGIFColorMap::SetColor(int Index, TColor Color) {
    CheckIndex(Index);
    FEntries[Index] = Color2RGB(Color);
    Changed();
}

int TGIFColorMap::IndexOf(TColor Color) {
    const TGIFColor wanted = Color2RGB(Color);
    // A sorted table lists the most important colours first, so the first match is the one
    // to use; an unsorted one answers the last match.
    if (FSortFlag) {
        for (int i = 0; i < FEntryCount; ++i)
            if (FEntries[i] == wanted) return i;
    } else {
        // Gives -1 when no entry matches.
        for (int i = FEntryCount - 1; i >= 0; --i)
            if (FEntries[i] == wanted) return i;
    }
    return -1;
}

int TGIFColorMap::Add(TColor Color) {
    // More than 256 entries throws. An appended colour may break the order by use, so the sort
    // flag is cleared.
    if (FEntryCount >= kMaxColors) throw GIFException(gif_text::SColorTableOverflow);
    if (FEntryCount >= FAllocated) SetCapacity(FEntryCount + 1);
    FEntries[FEntryCount] = Color2RGB(Color);
    FSortFlag = false;
    const int index = FEntryCount++;
    Changed();
    return index;
}

int TGIFColorMap::AddUnique(TColor Color) {
    const int index = IndexOf(Color);
    // Returns the existing index when the colour is present, so the table grows only for a new
    // colour.
    return index >= 0 ? index : Add(Color);
}

void TGIFColorMap::Delete(int Index) {
    CheckIndex(Index);
    // Moves the later entries down one slot, so each later index drops by one. The allocation
    // stays as it was.
    std::memmove(FEntries + Index, FEntries + Index + 1,
                 sizeof(TGIFColor) * (FEntryCount - Index - 1));
    --FEntryCount;
    FSortFlag = false;
    Changed();
}

int TGIFColorMap::GetBitsPerPixel() const {
    // The least bits of at least 1 with 2^bits >= count: 1 or 2 entries give 1, 3 give 2, 256 give
    // 8, and an empty table gives 0.
    if (FEntryCount == 0) return 0;
    int bits = 1;
    while ((1 << bits) < FEntryCount) ++bits;
    return bits;
}

void TGIFColorMap::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TGIFColorMap*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    // Assigning a table to itself must stop here, because Clear would free the entries about to be
    // copied.
    if (source == this) return;
    Clear();
    if (source->FAllocated) {
        // Copies the source's full allocation. calloc zeroes the slots past the used entries.
        FEntries = static_cast<TGIFColor*>(std::calloc(source->FAllocated, sizeof(TGIFColor)));
        if (!FEntries) OutOfMemoryError();
        std::memcpy(FEntries, source->FEntries, sizeof(TGIFColor) * source->FEntryCount);
    }
    FAllocated = source->FAllocated;
    FEntryCount = source->FEntryCount;
    FSortFlag = source->FSortFlag;
    Changed();
}

HPALETTE TGIFColorMap::ExportPalette() const {
    if (FEntryCount == 0) return nullptr;
    TPaletteEntry entries[kMaxColors];
    for (int i = 0; i < FEntryCount; ++i)
        entries[i] = {FEntries[i].Red, FEntries[i].Green, FEntries[i].Blue, kNoCollapse};
    return CreatePalette(entries, FEntryCount);
}

void TGIFColorMap::ImportPalette(HPALETTE Palette) {
    Clear();
    TPaletteEntry entries[kMaxColors];
    const int count = GetPaletteEntries(Palette, 0, kMaxColors, entries);
    // A palette of no entries leaves the table empty, without Changed.
    if (count <= 0) return;
    SetCapacity(count);
    for (int i = 0; i < count; ++i)
        FEntries[i] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    FEntryCount = count;
    Changed();
}

void TGIFColorMap::ImportColorMap(const TGIFColor* Map, int Count) {
    Clear();
    if (Count <= 0) return;
    SetCapacity(Count);
    FEntryCount = Count;
    std::memcpy(FEntries, Map, sizeof(TGIFColor) * Count);
    Changed();
}

void TGIFColorMap::ImportColorTable(const void* Quads, int Count) {
    Clear();
    if (Count <= 0) return;
    SetCapacity(Count);
    const auto* quad = static_cast<const uint8_t*>(Quads);
    // Each quad is blue, green, red, reserved, so bytes 2, 1 and 0 give red, green and blue.
    for (int i = 0; i < Count; ++i, quad += 4) FEntries[i] = {quad[2], quad[1], quad[0]};
    FEntryCount = Count;
    Changed();
}

void TGIFColorMap::ImportDIBColors(TBitmap* Bitmap) {
    Clear();
    if (!Bitmap) return;
    // An image without a colour table gives zero colours and so an empty table.
    const QList<QRgb> table = Bitmap->Image().colorTable();
    const int count = int(std::min<qsizetype>(table.size(), kMaxColors));
    uint8_t quads[kMaxColors * 4];
    for (int i = 0; i < count; ++i) {
        quads[i * 4] = uint8_t(qBlue(table[i]));
        quads[i * 4 + 1] = uint8_t(qGreen(table[i]));
        quads[i * 4 + 2] = uint8_t(qRed(table[i]));
        quads[i * 4 + 3] = 0;
    }
    ImportColorTable(quads, count);
}

// ---- the two owners ----------------------------------------------------------------------------

void TGIFGlobalColorMap::Warning(TGIFSeverity Severity, const QString& Message) {
    // With no header or no image the warning goes nowhere.
    if (FOwnerHeader && FOwnerHeader->GetGIFImage())
        FOwnerHeader->GetGIFImage()->Warning(this, Severity, Message);
}

void TGIFGlobalColorMap::Changed() {
    if (FOwnerHeader && FOwnerHeader->GetGIFImage())
        FOwnerHeader->GetGIFImage()->SetPalette(nullptr);
}

void TGIFLocalColorMap::Warning(TGIFSeverity Severity, const QString& Message) {
    if (FOwnerFrame && FOwnerFrame->GetGIFImage())
        FOwnerFrame->GetGIFImage()->Warning(this, Severity, Message);
}

void TGIFLocalColorMap::Changed() {
    // A local table drops its frame's cached palette, where the global one drops the image's.
    if (FOwnerFrame) FOwnerFrame->SetPalette(nullptr);
}
