/*
 * The object model of a GIF picture: an image owns a header (logical screen and global colour map)
 * and a list of frames, and each frame owns a local colour map and a list of extensions. Lists own
 * their items through unique_ptr and set each item's FOwnerList, so an item destroyed by other
 * means takes itself out of its list first. Frames keep their pixels in blocks from the shared
 * pixel arena, charged to the image's pixel budget, and drop their cached bitmap, mask and palette
 * whenever size or palette changes. Warnings and change notices travel from items to the image's
 * handlers.
 */
#include "GIFModel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "ImageAlloc.h"
#include "Memory.h"

namespace {
// The empty rectangle handed to Progress when a step reports no area of the picture.
const TRect kNoRect{0, 0, 0, 0};

}  // namespace

// ---- TGIFItem ----------------------------------------------------------------------------------

TGIFItem::~TGIFItem() {
    // Remove releases the list's pointer without deleting it, so an item destroyed while still
    // listed leaves no dangling entry behind and is not destroyed twice.
    if (FOwnerList) FOwnerList->Remove(this);
}

// An item that belongs to no image drops its warnings; otherwise the image reports them with the
// item as sender.
void TGIFItem::Warning(TGIFSeverity Severity, const QString& Message) {
    if (FGIFImage) FGIFImage->Warning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const QString& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(&stream);
}

void TGIFItem::LoadFromFile(const QString& FileName) {
    // Other readers may open the file while it loads; writers may not.
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

// ---- TGIFList ----------------------------------------------------------------------------------

TGIFList::~TGIFList() {
    // Deletes every item; each one's destructor then finds FOwnerList already cleared.
    Clear();
}

void TGIFList::Warning(TGIFSeverity Severity, const QString& Message) {
    if (FGIFImage) FGIFImage->Warning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream* Stream) {
    // Items are written in list order, each by its own SaveToStream.
    for (auto& item : FItemList) item->SaveToStream(Stream);
}

void TGIFList::CheckIndex(int Index, int Limit) const {
    // Limit is exclusive. Insert passes count + 1, so appending at index count passes: with 3
    // items, Insert accepts 0 to 3 and every other call accepts 0 to 2.
    if (Index < 0 || Index >= Limit)
        throw EListError(Exception::Fmt(resstr::SListIndexError, {QString::number(Index)}));
}

TGIFItem* TGIFList::GetItem(int Index) const {
    CheckIndex(Index, GetCount());
    return FItemList[size_t(Index)].get();
}

// The replaced item is handed back detached (owner cleared), so destroying it later does not
// search this list; the new item gets this list as its owner.
std::unique_ptr<TGIFItem> TGIFList::SetItem(int Index, std::unique_ptr<TGIFItem> Item) {
    CheckIndex(Index, GetCount());
    std::unique_ptr<TGIFItem> old = std::move(FItemList[size_t(Index)]);
    if (old) old->FOwnerList = nullptr;
    if (Item) Item->FOwnerList = this;
    FItemList[size_t(Index)] = std::move(Item);
    return old;
}

// Returns the new item's index, which is always the last one.
int TGIFList::Add(std::unique_ptr<TGIFItem> Item) {
    if (Item) Item->FOwnerList = this;
    FItemList.push_back(std::move(Item));
    return GetCount() - 1;
}

void TGIFList::Insert(int Index, std::unique_ptr<TGIFItem> Item) {
    CheckIndex(Index, GetCount() + 1);
    if (Item) Item->FOwnerList = this;
    FItemList.insert(FItemList.begin() + Index, std::move(Item));
}

void TGIFList::Delete(int Index) {
    CheckIndex(Index, GetCount());
    // Out of the list first, so that the item's destructor finds nothing to remove.
    std::unique_ptr<TGIFItem> item = std::move(FItemList[size_t(Index)]);
    FItemList.erase(FItemList.begin() + Index);
    // The owner is cleared before the item goes out of scope and is destroyed at the end of this
    // function.
    if (item) item->FOwnerList = nullptr;
}

// Takes an item out without destroying it, for the item's destructor and for moving a frame
// between images. An item not in the list gives -1 and changes nothing.
int TGIFList::Remove(TGIFItem* Item) {
    const int index = IndexOf(Item);
    if (index < 0) return -1;
    (void)FItemList[size_t(index)].release();  // the caller owns it now
    FItemList.erase(FItemList.begin() + index);
    Item->FOwnerList = nullptr;
    return index;
}

void TGIFList::Clear() {
    // From the last item: each deletion is then constant time, however many frames there are.
    while (!FItemList.empty()) Delete(GetCount() - 1);
}

// Both items stay in this list, so their owners need no change.
void TGIFList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1, GetCount());
    CheckIndex(Index2, GetCount());
    std::swap(FItemList[size_t(Index1)], FItemList[size_t(Index2)]);
}

// NewIndex is the position after the move, and both indexes must already exist: items A B C with
// Move(0, 2) become B C A.
void TGIFList::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    CheckIndex(CurIndex, GetCount());
    CheckIndex(NewIndex, GetCount());
    std::unique_ptr<TGIFItem> item = std::move(FItemList[size_t(CurIndex)]);
    FItemList.erase(FItemList.begin() + CurIndex);
    FItemList.insert(FItemList.begin() + NewIndex, std::move(item));
}

// Searches from the last item and gives the highest index holding Item, or -1.
int TGIFList::IndexOf(const TGIFItem* Item) const {
    for (int i = GetCount() - 1; i >= 0; --i)
        if (FItemList[size_t(i)].get() == Item) return i;
    return -1;
}

TGIFSubImage* TGIFImageList::GetImage(int Index) const {
    // Unchecked cast: it relies on every item of this list being a frame.
    return static_cast<TGIFSubImage*>(GetItem(Index));
}

std::unique_ptr<TGIFItem> TGIFImageList::SetImage(int Index, std::unique_ptr<TGIFSubImage> Frame) {
    return SetItem(Index, std::move(Frame));
}

TGIFExtension* TGIFExtensionList::GetExtension(int Index) const {
    // Unchecked cast: it relies on every item of this list being an extension.
    return static_cast<TGIFExtension*>(GetItem(Index));
}

std::unique_ptr<TGIFItem> TGIFExtensionList::SetExtension(
    int Index, std::unique_ptr<TGIFExtension> Extension) {
    return SetItem(Index, std::move(Extension));
}

// ---- TGIFHeader --------------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* GIFImage)
    : TGIFItem(GIFImage), FGlobalMap(std::make_unique<TGIFGlobalColorMap>(this)) {
    // The global map exists before Clear runs, since Clear resets it along with the screen record.
    Clear();
}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::Clear() {
    FGlobalMap->Clear();
    FScreenRec = {};
}

// A header copies both map and screen record; a bare colour map resets the screen record and
// supplies only the colours; anything else goes to TPersistent::Assign.
void TGIFHeader::Assign(TPersistent* Source) {
    if (auto* header = dynamic_cast<TGIFHeader*>(Source)) {
        if (header == this) return;
        FGlobalMap->Assign(header->FGlobalMap.get());
        FScreenRec = header->FScreenRec;
    } else if (auto* map = dynamic_cast<TGIFColorMap*>(Source)) {
        Clear();
        FGlobalMap->Assign(map);
    } else {
        TPersistent::Assign(Source);
    }
}

// Builds the packed byte of the logical screen descriptor: bit 7 for a global table, bit 3 for a
// sorted one, bits 4 to 6 the colour resolution, bits 0 to 2 bits per pixel less one. A 256-colour
// unsorted map with resolution 7 gives 0x80 | 0x70 | 0x07 = 0xF7.
void TGIFHeader::Prepare() {
    uint8_t packed = 0;
    if (FGlobalMap->GetCount() > 0) {
        packed = 0x80;
        if (FGlobalMap->GetSortFlag()) packed |= 0x08;
    }
    // Attached to an image, the values are the image's, which take the largest over the header and
    // every frame.
    const int resolution = FGIFImage ? FGIFImage->GetColorResolution() : GetColorResolution();
    const int bits = FGIFImage ? FGIFImage->GetBitsPerPixel() : GetBitsPerPixel();
    packed |= uint8_t((resolution & 7) << 4);
    packed |= uint8_t((bits - 1) & 7);
    FScreenRec.Compact = packed;
}

TGIFVersion TGIFHeader::GetVersion() {
    // A sorted global map or a non-zero aspect ratio needs version 89a; otherwise 87a suffices.
    return FGlobalMap->GetSortFlag() || FScreenRec.AspectRatio != 0 ? gv89a : gv87a;
}

TColor TGIFHeader::GetBackgroundColor() {
    return FGlobalMap->GetColor(FScreenRec.BackgroundColorIndex);
}

void TGIFHeader::SetBackgroundColor(TColor Color) {
    // The index AddUnique returns is narrowed to a byte and then checked like any index set
    // directly.
    SetBackgroundColorIndex(uint8_t(FGlobalMap->AddUnique(Color)));
}

void TGIFHeader::SetBackgroundColorIndex(uint8_t Index) {
    // With an empty map every index is kept as given. Otherwise an index at or past the count
    // warns and falls to 0: 16 colours and index 20 store 0.
    if (Index >= FGlobalMap->GetCount() && FGlobalMap->GetCount() > 0) {
        Warning(gsWarning, gif_text::SInvalidColorIndex);
        Index = 0;
    }
    FScreenRec.BackgroundColorIndex = Index;
}

int TGIFHeader::GetBitsPerPixel() const {
    return FGlobalMap->GetBitsPerPixel();
}

// ---- TGIFSubImage: lifetime and geometry -------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* GIFImage)
    : TGIFItem(GIFImage),
      FLocalMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensionList(std::make_unique<TGIFExtensionList>(GIFImage)) {}

TGIFSubImage::~TGIFSubImage() {
    // Cleared as Clear does, except that the bounds go to zero directly: a frame that stood
    // outside the logical screen must not widen the screen, nor warn, on its way out.
    FExtensionList->Clear();
    FLocalMap->Clear();
    FreeImage();
    FDescriptor.Width = FDescriptor.Height = 0;
    FTransparency = false;
    FControlExt = nullptr;
    FreeBitmap();
    FreeMask();
    FExtensionList.reset();
    FLocalMap.reset();
    // The palette handle belongs to the frame and is deleted last.
    if (FPaletteHandle) DeleteObject(FPaletteHandle);
}

int TGIFSubImage::GetBounds(int Index) const {
    // Index 1 to 4 selects Left, Top, Width, Height; any other index reads 0.
    switch (Index) {
        case 1:
            return FDescriptor.Left;
        case 2:
            return FDescriptor.Top;
        case 3:
            return FDescriptor.Width;
        case 4:
            return FDescriptor.Height;
        default:
            return 0;
    }
}

// Changes one edge value and keeps the other three; an unknown index changes nothing.
void TGIFSubImage::SetBounds(int Index, int Value) {
    int left = FDescriptor.Left, top = FDescriptor.Top;
    int width = FDescriptor.Width, height = FDescriptor.Height;
    switch (Index) {
        case 1:
            left = Value;
            break;
        case 2:
            top = Value;
            break;
        case 3:
            width = Value;
            break;
        case 4:
            height = Value;
            break;
        default:
            return;
    }
    DoSetBounds(left, top, width, height);
}

void TGIFSubImage::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Compared as the 16-bit values the descriptor stores, so a value that truncates to the
    // current size counts as unchanged.
    const bool sizeChanged =
        uint16_t(AWidth) != FDescriptor.Width || uint16_t(AHeight) != FDescriptor.Height;
    FDescriptor.Left = uint16_t(ALeft);
    FDescriptor.Top = uint16_t(ATop);
    FDescriptor.Width = uint16_t(AWidth);
    FDescriptor.Height = uint16_t(AHeight);
    // A new size discards the pixels and allocates a zero-filled buffer; a move alone keeps them.
    if (sizeChanged) {
        FreeBitmap();
        FreeMask();
        FreeImage();
        NewImage();
    }
    // The logical screen grows to hold the frame. It warns only when the screen already had a size
    // of at least 1: screen 100 wide, frame at left 90 and 20 wide, gives a width warning, width
    // 110, then the exceeds-screen warning.
    if (!FGIFImage) return;
    const int right = FDescriptor.Left + FDescriptor.Width;
    const int bottom = FDescriptor.Top + FDescriptor.Height;
    bool warned = false;
    if (FGIFImage->GetWidth() < right) {
        if (FGIFImage->GetWidth() >= 1) {
            Warning(gsWarning, gif_text::SImageWidthTooSmall);
            warned = true;
        }
        FGIFImage->SetWidth(right);
    }
    if (FGIFImage->GetHeight() < bottom) {
        if (FGIFImage->GetHeight() >= 1) {
            Warning(gsWarning, gif_text::SImageHeightTooSmall);
            warned = true;
        }
        FGIFImage->SetHeight(bottom);
    }
    if (warned) Warning(gsWarning, gif_text::SImageExceedsScreen);
}

TRect TGIFSubImage::GetBoundsRect() const {
    return Bounds(FDescriptor.Left, FDescriptor.Top, FDescriptor.Width, FDescriptor.Height);
}

// Right and Bottom are taken as inclusive here: the rectangle (0, 0, 9, 9) gives a 10 x 10 frame.
void TGIFSubImage::SetBoundsRect(const TRect& R) {
    DoSetBounds(R.Left, R.Top, R.Right - R.Left + 1, R.Bottom - R.Top + 1);
}

TRect TGIFSubImage::GetClientRect() const {
    return Rect(0, 0, FDescriptor.Width, FDescriptor.Height);
}

void TGIFSubImage::SetInterlaced(bool Value) {
    // Bit 6 (0x40) of the descriptor's packed fields is the interlace flag.
    if (Value)
        FDescriptor.PackedFields |= 0x40;
    else
        FDescriptor.PackedFields &= uint8_t(~0x40);
}

// ---- TGIFSubImage: pixels ----------------------------------------------------------------------

bool TGIFSubImage::GetEmpty() const {
    return !FPixels.data() || FPixelCount == 0 || FDescriptor.Width == 0 || FDescriptor.Height == 0;
}

// Frees first, then claims from the budget, which may throw before anything is allocated.
// FPixelCount and FBudget are set only once the block exists, so FreeImage gives back exactly what
// was claimed.
void TGIFSubImage::AllocatePixels(std::optional<uint8_t> Fill, uint64_t DataBytes) {
    FreeImage();
    const int64_t width = FDescriptor.Width, height = FDescriptor.Height;
    // A zero-size frame claims and allocates nothing and stays empty.
    if (width == 0 || height == 0) return;
    // A frame outside any image answers to a budget of its own, which only bounds each frame.
    static pixel_budget::PixelBudget standalone(INT64_MAX);
    pixel_budget::PixelBudget* budget = FGIFImage ? &FGIFImage->FPixelBudget : &standalone;
    budget->ClaimCoded(width, height, DataBytes, pixel_budget::Coding::kLzw);
    // Both sides are at most 65535, so the product fits in 64 bits.
    const size_t count = size_t(width * height);
    try {
        // Pixels come from the memory service's huge-page chunks (the first touch of fresh
        // 4 KiB pages would cost more than the decoding). Zeros are asked for only when they
        // are the fill: the decoder writes every pixel, and any other fill is written here.
        using Contents = memory::PixelArena::Contents;
        memory::PixelBlock pixels = memory::PixelArena::Shared().Take(
            count + gif_lzw::kOutputSlack, Fill == 0 ? Contents::kZero : Contents::kAny);
        if (Fill && *Fill != 0) std::memset(pixels.data(), *Fill, count);
        FPixels = std::move(pixels);
    } catch (...) {
        // A failed allocation hands the claim back before the error goes on.
        budget->Release(width, height);
        throw;
    }
    FPixelCount = uint32_t(count);
    FBudget = budget;
}

void TGIFSubImage::NewImage() {
    AllocatePixels(0);
}

void TGIFSubImage::FreeImage() {
    // FBudget is null after the first call, so a second call releases nothing.
    FPixels = memory::PixelBlock();
    if (FBudget) FBudget->Release(int64_t(FPixelCount));
    FBudget = nullptr;
    FPixelCount = 0;
}

void TGIFSubImage::NeedImage() {
    // Allocates lazily; a frame of zero size still has no pixels and so throws SImageEmpty.
    if (!FPixels.data()) NewImage();
    if (FPixelCount == 0) throw GIFException(gif_text::SImageEmpty);
}

uint8_t* TGIFSubImage::GetScanline(int Row) {
    // The row is checked before anything is allocated; rows lie Width bytes apart with no padding.
    if (Row < 0 || Row >= FDescriptor.Height)
        throw GIFException(gif_text::SInvalidPixelCoordinates);
    NeedImage();
    return FPixels.data() + size_t(Row) * FDescriptor.Width;
}

uint8_t TGIFSubImage::GetPixel(int X, int Y) {
    // X is checked here; GetScanline checks Y.
    if (X < 0 || X >= FDescriptor.Width) throw GIFException(gif_text::SInvalidPixelCoordinates);
    return GetScanline(Y)[X];
}

TGIFVersion TGIFSubImage::GetVersion() {
    // The highest version needed by the local map's sort flag and by any extension.
    TGIFVersion version = FLocalMap->GetSortFlag() ? gv89a : gv87a;
    for (int i = 0; i < FExtensionList->GetCount(); ++i)
        version = std::max(version, FExtensionList->GetExtension(i)->GetVersion());
    return version;
}

int TGIFSubImage::GetBitsPerPixel() const {
    return FLocalMap->GetBitsPerPixel();
}

void TGIFSubImage::Clear() {
    FExtensionList->Clear();
    FLocalMap->Clear();
    FreeImage();
    // Height and then width go to 0 through DoSetBounds, so no buffer is kept; unlike the
    // destructor, a frame offset past the screen edge can still widen the screen and warn.
    SetBounds(4, 0);
    SetBounds(3, 0);
    FTransparency = false;
    FControlExt = nullptr;
    FreeBitmap();
    FreeMask();
}

// ---- TGIFSubImage: caches ----------------------------------------------------------------------

void TGIFSubImage::FreeBitmap() {
    FFrameBitmap.reset();
}

void TGIFSubImage::NewBitmap() {
    FreeBitmap();
    FFrameBitmap = std::make_unique<TBitmap>();
}

void TGIFSubImage::FreeMask() {
    FMaskBitmap.reset();
    // Setting FNeedsMask makes the next HasMask rebuild.
    FNeedsMask = true;
}

void TGIFSubImage::SetHasBitmap(bool Value) {
    if (Value == GetHasBitmap()) return;
    if (Value)
        GetBitmap();
    else
        FreeBitmap();
}

// When a mask is due and the frame is transparent, the bitmap is rebuilt through GetBitmap; the
// answer is only whether FMaskBitmap is set afterwards.
bool TGIFSubImage::HasMask() {
    if (FNeedsMask && FTransparency) {
        FreeBitmap();
        GetBitmap();
    }
    return FMaskBitmap != nullptr;
}

// ---- TGIFSubImage: colour ----------------------------------------------------------------------

TGIFColorMap* TGIFSubImage::GetActiveColorMap() const {
    TGIFColorMap* global = FGIFImage ? FGIFImage->GetColorMap() : nullptr;
    // The local map wins unless it is empty and the image's global map has colours; with neither,
    // the empty local map is returned.
    if (FLocalMap->GetCount() == 0 && global && global->GetCount() > 0) return global;
    return FLocalMap.get();
}

// Tried in order: the bitmap's palette, the cached handle, the web palette when dithering, the
// image's palette when the local map is empty, and last the exported local map. The frame caches
// and owns only the handles it makes itself.
HPALETTE TGIFSubImage::GetPalette() {
    if (FFrameBitmap)
        if (HPALETTE palette = FFrameBitmap->GetPalette()) return palette;
    if (FPaletteHandle) return FPaletteHandle;
    if (FGIFImage && FGIFImage->GetDoDither()) {
        FPaletteHandle = WebPalette();
        return FPaletteHandle;
    }
    if (FLocalMap->GetCount() == 0) return FGIFImage ? FGIFImage->GetPalette() : nullptr;
    FPaletteHandle = FLocalMap->ExportPalette();
    return FPaletteHandle;
}

// Takes ownership of Value and deletes the handle it replaces. A bitmap drawn with another palette
// is dropped and the image is told of the change.
void TGIFSubImage::SetPalette(HPALETTE Value) {
    if (Value == FPaletteHandle) return;
    if (FPaletteHandle) DeleteObject(FPaletteHandle);
    FPaletteHandle = Value;
    if (FFrameBitmap && FFrameBitmap->GetPalette() != Value) {
        FreeBitmap();
        if (FGIFImage) {
            FGIFImage->PaletteModified = true;
            FGIFImage->Changed(this);
        }
    }
}

// ---- TGIFSubImage: copies ----------------------------------------------------------------------

void TGIFSubImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest))
        bitmap->Assign(GetBitmap());
    else
        TGIFItem::AssignTo(Dest);
}

void TGIFSubImage::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Source))
        CopyFrom(frame);
    else if (auto* graphic = dynamic_cast<TGraphic*>(Source))
        AssignGraphic(graphic);
    else
        TGIFItem::Assign(Source);
}

// DoSetBounds allocates zero-filled pixels of the source's size and may grow this image's screen;
// the whole descriptor, packed fields included, is then copied over.
void TGIFSubImage::CopyFrom(TGIFSubImage* Source) {
    Clear();
    DoSetBounds(Source->GetLeft(), Source->GetTop(), Source->GetWidth(), Source->GetHeight());
    FDescriptor = Source->FDescriptor;
    FLocalMap->Assign(Source->FLocalMap.get());
    // Pixels are copied only when both counts match, so a source without pixels leaves this frame
    // zero-filled.
    if (Source->FPixelCount && FPixelCount == Source->FPixelCount)
        std::memcpy(FPixels.data(), Source->FPixels.data(), FPixelCount);
    // Each extension is copied by writing it and reading it back: one description of every
    // block's bytes serves both.
    for (int i = 0; i < Source->FExtensionList->GetCount(); ++i) {
        TGIFExtension* original = Source->FExtensionList->GetExtension(i);
        TMemoryStream bytes;
        original->SaveToStream(&bytes);
        bytes.SetPosition(0);
        // Each copy is created with this frame as its owner.
        std::unique_ptr<TGIFExtension> copy(original->ClassType()->Create(this));
        copy->LoadFromStream(&bytes);
        FExtensionList->Add(std::move(copy));
    }
}

void TGIFSubImage::AssignGraphic(TGraphic* Source) {
    if (Source->GetEmpty()) {
        Clear();
        return;
    }
    // Another GIF gives its first frame as it is: its indexes need no reduction.
    if (auto* gif = dynamic_cast<TGIFImage*>(Source)) {
        CopyFrom(gif->GetImages()->GetImage(0));
        return;
    }
    // Any other graphic is converted and reduced to indexes, with the image's reduction options or
    // the library defaults for a frame outside an image.
    const QImage picture = GraphicToImage(Source);
    TReductionOptions options;
    if (FGIFImage)
        options = FGIFImage->GetReductionOptions();
    else
        options.Reduction = GIFImageDefaultColorReduction,
        options.Colors = ColorsForBits(GIFImageDefaultColorReductionBits),
        options.DitherMode = GIFImageDefaultDitherMode;
    AssignPicture(picture, options);
}

// ---- TGIFImage ---------------------------------------------------------------------------------

TGIFImage::TGIFImage()
    : FFrames(std::make_unique<TGIFImageList>(this)),
      FGIFHeader(std::make_unique<TGIFHeader>(this)),
      FPainterList(std::make_unique<TThreadList<TGIFPainter*>>()),
      FDrawOpts(GIFImageDefaultDrawOptions),
      FReduction(GIFImageDefaultColorReduction),
      FReductionBits(GIFImageDefaultColorReductionBits),
      FDitherMode(GIFImageDefaultDitherMode),
      FCompression(GIFImageDefaultCompression),
      FThreadPriority(GIFImageDefaultThreadPriority),
      FAnimationSpeed(GIFImageDefaultAnimationSpeed) {
    NewImage();
}

TGIFImage::~TGIFImage() {
    // Painters first: one rendering ahead may be calling the handlers right now. Once they
    // have gone, a picture on its way out reports nothing to its holder.
    PaintStop();
    OnChange = nullptr;
    OnProgress = nullptr;
    OnWarning = nullptr;
    DetachPainters();
    // Runs while the header and frame list still exist, as Clear uses both.
    Clear();
    FFrames.reset();
    FGIFHeader.reset();
    FPainterList.reset();
    if (FGlobalPalette) DeleteObject(FGlobalPalette);
}

void TGIFImage::Clear() {
    PaintStop();
    FreeBitmap();
    // Frames give their pixels back to the budget as they go, and only then is the budget reset.
    FFrames->Clear();
    FPixelBudget.Reset();
    FGIFHeader->GetColorMap()->Clear();
    FGIFHeader->SetWidth(0);
    FGIFHeader->SetHeight(0);
    // Recomputes the packed screen byte for the now empty map.
    FGIFHeader->Prepare();
    SetPalette(nullptr);
}

void TGIFImage::Warning(TObject* Sender, TGIFSeverity Severity, const QString& Message) {
    // With no handler set, warnings are dropped.
    if (OnWarning) OnWarning(Sender, Severity, Message);
}

TGIFVersion TGIFImage::GetVersion() {
    // gvUnknown with no frames; otherwise the highest frame version, stopping at the first frame
    // that needs more than 87a.
    TGIFVersion version = gvUnknown;
    for (int i = 0; i < FFrames->GetCount(); ++i) {
        const TGIFVersion frameVersion = FFrames->GetImage(i)->GetVersion();
        version = std::max(version, frameVersion);
        if (frameVersion > gv87a) break;
    }
    return version;
}

int TGIFImage::GetColorResolution() {
    // The largest over the header and every frame.
    int resolution = FGIFHeader->GetColorResolution();
    for (int i = 0; i < FFrames->GetCount(); ++i)
        resolution = std::max(resolution, FFrames->GetImage(i)->GetColorResolution());
    return resolution;
}

int TGIFImage::GetBitsPerPixel() {
    // The largest over the header's map and every frame's local map.
    int bits = FGIFHeader->GetBitsPerPixel();
    for (int i = 0; i < FFrames->GetCount(); ++i)
        bits = std::max(bits, FFrames->GetImage(i)->GetBitsPerPixel());
    return bits;
}

void TGIFImage::SetWidth(int Value) {
    SetScreenExtent(true, Value);
}

void TGIFImage::SetHeight(int Value) {
    SetScreenExtent(false, Value);
}

// Refuses any value below a frame's right or bottom edge: a frame at left 10 and 50 wide makes
// SetWidth(59) throw and 60 pass. An unchanged value does nothing; a new one is stored as 16 bits,
// drops the bitmap and reports a change.
void TGIFImage::SetScreenExtent(bool Horizontal, int Value) {
    for (int i = 0; i < FFrames->GetCount(); ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        const int extent = Horizontal ? frame->GetLeft() + frame->GetWidth()
                                      : frame->GetTop() + frame->GetHeight();
        if (Value < extent)
            throw GIFException(Horizontal ? gif_text::SImageWidthTooSmall
                                          : gif_text::SImageHeightTooSmall);
    }
    if (Value == (Horizontal ? GetWidth() : GetHeight())) return;
    if (Horizontal)
        FGIFHeader->SetWidth(uint16_t(Value));
    else
        FGIFHeader->SetHeight(uint16_t(Value));
    FreeBitmap();
    Changed(this);
}

bool TGIFImage::GetIsTransparent() {
    // True when any frame's control extension marks it transparent.
    for (int i = 0; i < FFrames->GetCount(); ++i) {
        TGIFGraphicControlExtension* control = FFrames->GetImage(i)->FControlExt;
        if (control && control->GetTransparent()) return true;
    }
    return false;
}

bool TGIFImage::GetDoDither() const {
    // Dithers when goDither is set and either goAutoDither is off or DoAutoDither holds.
    return FDrawOpts.Contains(goDither) && (!FDrawOpts.Contains(goAutoDither) || DoAutoDither);
}

// A frame is taken over: released from its old list without being destroyed, then it and its
// extensions point at this image. A graphic becomes a new frame, destroyed if the conversion
// throws.
int TGIFImage::Add(TPersistent* Source) {
    int index;
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) {
        if (frame->FOwnerList) frame->FOwnerList->Remove(frame);  // out of another image
        frame->FGIFImage = this;
        frame->FExtensionList->FGIFImage = this;
        for (int i = 0; i < frame->FExtensionList->GetCount(); ++i)
            frame->FExtensionList->GetExtension(i)->FGIFImage = this;
        index = FFrames->Add(std::unique_ptr<TGIFSubImage>(frame));
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(graphic);  // on failure the new frame goes and the error goes on
        index = FFrames->Add(std::move(frame));
    } else {
        throw GIFException(gif_text::SUnsupportedClass);
    }
    FreeBitmap();
    Changed(this);
    return index;
}

void TGIFImage::SetDrawOptions(TGIFDrawOptions Value) {
    if (Value == FDrawOpts) return;
    // The active painter stops before the options change; Pack then drops every cache drawn with
    // the old ones.
    StopActivePainter();
    FDrawOpts = Value;
    Pack();
    Changed(this);
}

// Drops every bitmap and palette. An image of one frame and no global map moves that frame's local
// map into the global one.
void TGIFImage::Pack() {
    FreeBitmap();
    SetPalette(nullptr);
    for (int i = 0; i < FFrames->GetCount(); ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        frame->FreeBitmap();
        frame->SetPalette(nullptr);
    }
    if (GetColorMap()->GetCount() == 0 && FFrames->GetCount() == 1) {
        TGIFSubImage* frame = FFrames->GetImage(0);
        GetColorMap()->Assign(frame->GetColorMap());
        frame->GetColorMap()->Clear();
    }
}

void TGIFImage::SetReductionBits(int Value) {
    // Only 3 to 8 bits are accepted.
    if (Value < 3 || Value > 8) throw GIFException(gif_text::SInvalidBitsPerPixel);
    FReductionBits = Value;
}

HPALETTE TGIFImage::GetPalette() {
    // Re-entry means the chain image -> frame -> image found no table anywhere.
    if (FPaletteBusy) throw GIFException(gif_text::SNoColorTable);
    FPaletteBusy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{FPaletteBusy};
    if (FImageBitmap)
        if (HPALETTE palette = FImageBitmap->GetPalette()) return palette;
    if (FGlobalPalette) return FGlobalPalette;
    if (GetDoDither()) {
        FGlobalPalette = WebPalette();
        return FGlobalPalette;
    }
    if (GetColorMap()->GetCount() > 0) {
        FGlobalPalette = GetColorMap()->ExportPalette();
        return FGlobalPalette;
    }
    // A first frame with an empty local map asks this method again, and the re-entry throws
    // SNoColorTable; the frame's answer is not cached here.
    if (FFrames->GetCount() > 0) return FFrames->GetImage(0)->GetPalette();
    return nullptr;
}

// Takes ownership of Value; a bitmap drawn with another palette is dropped and a change is
// reported.
void TGIFImage::SetPalette(HPALETTE Value) {
    if (Value == FGlobalPalette) return;
    if (FGlobalPalette) DeleteObject(FGlobalPalette);
    FGlobalPalette = Value;
    if (FImageBitmap && FImageBitmap->GetPalette() != Value) {
        FImageBitmap.reset();
        PaletteModified = true;
        Changed(this);
    }
}

void TGIFImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest))
        bitmap->Assign(GetBitmap());
    else
        TGraphic::AssignTo(Dest);
}

// Null clears. Another GIF is copied whole. Another graphic becomes one frame, and a conversion
// error hands the source to TGraphic::Assign instead; any other error leaves the image cleared and
// destroys the frame.
void TGIFImage::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (!Source) {
        Clear();
    } else if (auto* gif = dynamic_cast<TGIFImage*>(Source)) {
        AssignGIF(gif);
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        Clear();
        auto frame = std::make_unique<TGIFSubImage>(this);
        try {
            frame->Assign(graphic);
        } catch (const EConvertError&) {
            frame.reset();
            TGraphic::Assign(Source);
            return;
        }
        // Add takes ownership of the released frame, whose FOwnerList is still null.
        Add(frame.release());
    } else {
        TGraphic::Assign(Source);
    }
}

void TGIFImage::AssignGIF(TGIFImage* Source) {
    Clear();
    // The source's handlers report this copy; ClearHandlers removes them on every exit, error
    // included, so this image does not keep them.
    OnProgress = Source->OnProgress;
    OnWarning = Source->OnWarning;
    struct ClearHandlers {
        TGIFImage* image;
        ~ClearHandlers() {
            image->OnProgress = nullptr;
            image->OnWarning = nullptr;
        }
    } clearHandlers{this};
    Progress(this, psStarting, 0, false, kNoRect, gif_text::SCopying);
    try {
        FGIFHeader->Assign(Source->FGIFHeader.get());
        FThreadPriority = Source->FThreadPriority;
        FBackgroundOverride = Source->FBackgroundOverride;
        FDrawOpts = Source->FDrawOpts;
        FReduction = Source->FReduction;
        FDitherMode = Source->FDitherMode;
        const int count = Source->FFrames->GetCount();
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(Source->FFrames->GetImage(i));
            FFrames->Add(std::move(frame));
            // MulDiv rounds to nearest: 3 frames report 33, 67 and 100.
            Progress(this, psRunning, uint8_t(MulDiv(i + 1, 100, count)), false, kNoRect,
                     gif_text::SCopying);
        }
    } catch (...) {
        // A failed copy still reports its end, at 0, before the error goes on.
        Progress(this, psEnding, 0, true, kNoRect, gif_text::SCopying);
        throw;
    }
    Progress(this, psEnding, 100, true, kNoRect, gif_text::SCopying);
}

void TGIFImage::WriteData(TStream* Stream) {
    // Optimize works on this image itself, so writing can change it.
    if (GIFImageOptimizeOnStream) Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap});
    SaveToStream(Stream);
}

void TGIFImage::LoadFromFile(const QString& FileName) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    // Files above kMaxFileBytes are read straight from the file; smaller ones are first read whole
    // into memory.
    if (uint64_t(file.GetSize()) > pixel_budget::kMaxFileBytes) {
        LoadFromStream(&file);
        return;
    }
    TMemoryStream bytes;
    bytes.LoadFromStream(&file);
    LoadFromStream(&bytes);
}

// Six levels per channel, 0 to 255 in steps of 51, at index r * 36 + g * 6 + b: levels (1, 2, 3)
// sit at 51 with colour (51, 102, 153). The caller owns the handle.
HPALETTE WebPalette() {
    TPaletteEntry entries[216];
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries[r * 36 + g * 6 + b] = {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51),
                                               0};
    return CreatePalette(entries, 216);
}
