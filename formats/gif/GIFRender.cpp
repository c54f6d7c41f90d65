#include "GIFRender.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "Dib.h"
#include "GIFExtensions.h"
#include "GIFModel.h"
#include "PixelArena.h"
#include "WorkMeter.h"

namespace {
const char* const SUnsupportedPixelFormat = "Unsupported PixelFormat";
const char* const SInvalidDimensions = "Invalid image dimensions";
const char* const SNoDIB = "Image has no DIB";
const char* const SDIBAllocationFailed = "Failed to allocate memory for GIF DIB";

}  // namespace

// ---- TDIBWriter -------------------------------------------------------------------------------

TDIBWriter::TDIBWriter(TBitmap* Bitmap, TPixelFormat PixelFormat, int Width, int Height,
                       HPALETTE Palette)
    : TDIB(Bitmap, PixelFormat),
      FWidth(Width),
      FHeight(Height),
      FPalette(Palette),
      FUncaughtAtStart(std::uncaught_exceptions()) {
    if (PixelFormat != pf8bit && PixelFormat != pf24bit)
        throw GIFException(SUnsupportedPixelFormat);
    if (Width <= 0 || Height <= 0) throw GIFException(SInvalidDimensions);
}

TDIBWriter::~TDIBWriter() {
    // While an error unwinds, the bitmap is about to be freed: nothing to hand over.
    if (FImage.isNull() || !FBitmap || std::uncaught_exceptions() > FUncaughtAtStart) return;
    try {
        FBitmap->SetImage(std::move(FImage));
    } catch (...) {
        // A change handler of the fresh bitmap failed; the pixels are in place all the same.
    }
}

namespace {
// A zeroed image whose rows lie in frame pixel memory (see PixelArena.h); null beyond the
// pixel budget. An animation renders a bitmap for each of its frames: cut from shared huge-page
// chunks, their rows cost no fresh 4 KiB page each, which in the first animation of a process
// was most of what rendering a frame cost beyond the copy itself.
QImage NewFrameImage(int Width, int Height, QImage::Format Format) {
    if (!pixel_budget::FitsPicture(Width, Height)) return {};
    const int depth = QImage::toPixelFormat(Format).bitsPerPixel();
    const qsizetype stride = qsizetype((int64_t(Width) * depth + 31) / 32 * 4);
    auto pixels = std::make_unique<memory::PixelBlock>(
        memory::PixelArena::Shared().TryTake(size_t(stride) * size_t(Height)));
    if (!pixels->data()) return {};
    // The image keeps its share of the memory alive, in every copy of it, until the last goes.
    QImage image(
        pixels->data(), Width, Height, stride, Format,
        [](void* info) { delete static_cast<memory::PixelBlock*>(info); }, pixels.get());
    if (!image.isNull()) pixels.release();
    return image;
}
}  // namespace

void TDIBWriter::AllocateDIB() {
    const bool indexed = FPixelFormat == pf8bit;
    // BGR888 keeps the system's blue-green-red byte order of 24-bit rows; both formats pad rows
    // to 32 bits, exactly as the stored rows of the file image are padded.
    FImage =
        NewFrameImage(FWidth, FHeight, indexed ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    if (FImage.isNull()) throw EOutOfMemory(SDIBAllocationFailed);
    if (!indexed) return;
    TPaletteEntry entries[256];
    FPaletteCount = GetPaletteEntries(FPalette, 0, 256, entries);
    // Indexes past the palette name the zero entries of the table: black, never a wild read.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (int i = 0; i < FPaletteCount; ++i)
        table[i] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
    FImage.setColorTable(table);
}

uint8_t* TDIBWriter::GetScanline(int Row) {
    if (FImage.isNull()) AllocateDIB();
    if (FImage.isNull()) throw GIFException(SNoDIB);
    if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation(resstr::SScanLine);
    return FImage.scanLine(Row);
}

uint8_t* TDIBWriter::StoredRow(int StoredIndex) {
    return FImage.scanLine(FHeight - 1 - StoredIndex);
}

void TDIBWriter::SaveToStream(TStream* Stream) {
    if (FImage.isNull()) throw GIFException(SNoDIB);
    const bool indexed = GetBitsPerPixel() == 8;
    // A positive height: rows are stored bottom-up. Image size and resolutions are 0. The
    // palette's entries, then zeros up to the 256 of the table.
    dib::BmpHead bmp;
    bmp.info =
        dib::MakeInfoHeader(FWidth, FHeight, uint16_t(GetBitsPerPixel()), indexed ? 256 : 0, 0);
    if (indexed) {
        bmp.info.biClrImportant = uint32_t(FPaletteCount);
        bmp.colors = FImage.colorTable().mid(0, FPaletteCount);
        bmp.tableEntries = 256;
    }
    std::vector<uint8_t> head(size_t(dib::kFileHeaderSize) + bmp.InfoSize());
    bmp.Write(head.data(), uint32_t(GetBitsSize()));
    Stream->WriteBuffer(head.data(), int64_t(head.size()));
    // The padding of each row is written as zeros, whatever the memory held there.
    const int used = (FWidth * GetBitsPerPixel() + 7) / 8;
    std::vector<uint8_t> row(size_t(GetRowSize()), 0);
    for (int i = 0; i < FHeight; ++i) {
        std::memcpy(row.data(), StoredRow(i), size_t(used));
        Stream->WriteBuffer(row.data(), int64_t(row.size()));
    }
}

// ---- TFloydSteinbergDitherer ------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int Width, TNetscapeColorLookup&)
    : FWidth(std::max(Width, 0)),
      FCurrent(size_t(FWidth + 2) * 3, 0),
      FNext(size_t(FWidth + 2) * 3, 0) {}

bool TFloydSteinbergDitherer::DitherRow(const uint8_t* Source, const TGIFColor* Colors,
                                        uint8_t* Dest, int TransparentIndex, uint8_t* Mask) {
    const int width = FWidth;
    const int dir = FDirection;
    const int32_t* cur = FCurrent.data();
    int32_t* next = FNext.data();
    const int behind = -3 * dir, ahead = 3 * dir;
    // The running share of the previous pixel, per channel, in sixteenths.
    int32_t shareR = 0, shareG = 0, shareB = 0;
    bool anyTransparent = false;
    int x = dir > 0 ? 0 : width - 1;
    for (int n = 0; n < width; ++n, x += dir) {
        const uint8_t index = Source[x];
        if (int(index) == TransparentIndex) {
            // Skipped: keeps the fill, takes no error, spreads none; the share waits for the
            // next dithered pixel.
            if (Mask) Mask[x >> 3] |= uint8_t(0x80 >> (x & 7));
            anyTransparent = true;
            continue;
        }
        const TGIFColor c = Colors[index];
        const int e = (x + 1) * 3;
        // Truncating division: shares are rounded toward zero.
        const int vr = std::clamp(c.Red + (shareR + cur[e] + 8) / 16, 0, 255);
        const int vg = std::clamp(c.Green + (shareG + cur[e + 1] + 8) / 16, 0, 255);
        const int vb = std::clamp(c.Blue + (shareB + cur[e + 2] + 8) / 16, 0, 255);
        int pr, pg, pb;
        Dest[x] = TNetscapeColorLookup::Lookup(vr, vg, vb, pr, pg, pb);
        const int er = vr - pr, eg = vg - pg, eb = vb - pb;
        shareR = 7 * er, shareG = 7 * eg, shareB = 7 * eb;
        // Below behind 3/16, below 5/16, below ahead 1/16; the guard entries take what falls
        // outside the row and are never read.
        next[e + behind] += 3 * er, next[e + behind + 1] += 3 * eg, next[e + behind + 2] += 3 * eb;
        next[e] += 5 * er, next[e + 1] += 5 * eg, next[e + 2] += 5 * eb;
        next[e + ahead] += er, next[e + ahead + 1] += eg, next[e + ahead + 2] += eb;
    }
    FCurrent.swap(FNext);
    std::fill(FNext.begin(), FNext.end(), 0);
    FDirection = -dir;
    return anyTransparent;
}

// ---- row loops --------------------------------------------------------------------------------

TMaskBuffer::TMaskBuffer(int Width, int Height) : FStride(Stride(Width)) {
    if (Width > 0 && Height > 0) FBits = LargeBuffer::TryZeroed(size_t(Height) * size_t(FStride));
}

namespace {
// Marks the pixels of one row that equal Transparent; answers whether any did. Eight pixels
// make one mask byte, so the loop stays branch-free and the compiler can widen it.
bool MaskRow(const uint8_t* Row, int Width, uint8_t Transparent, uint8_t* Mask) {
    uint8_t any = 0;
    const int whole = Width / 8;
    for (int i = 0; i < whole; ++i) {
        const uint8_t* p = Row + i * 8;
        uint8_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint8_t((p[k] == Transparent) << (7 - k));
        Mask[i] = bits;
        any |= bits;
    }
    if (const int rest = Width - whole * 8) {
        const uint8_t* p = Row + whole * 8;
        uint8_t bits = 0;
        for (int k = 0; k < rest; ++k) bits |= uint8_t((p[k] == Transparent) << (7 - k));
        Mask[whole] = bits;
        any |= bits;
    }
    return any != 0;
}
}  // namespace

bool RenderPlainRows(const uint8_t* Pixels, int Width, int Height, TDIBWriter& Writer,
                     TMaskBuffer* Mask, int TransparentIndex, const TRowProgress& Progress) {
    const bool masking = Mask && Mask->Data() && TransparentIndex >= 0;
    bool anyTransparent = false;
    work_meter::CountArea(Width, Height);
    for (int y = 0; y < Height; ++y) {
        if (y % 32 == 0 && Progress) Progress(y);
        const uint8_t* row = Pixels + size_t(y) * size_t(Width);
        std::memcpy(Writer.GetScanline(y), row, size_t(Width));
        if (masking) anyTransparent |= MaskRow(row, Width, uint8_t(TransparentIndex), Mask->Row(y));
    }
    return anyTransparent;
}

bool RenderDitheredRows(const uint8_t* Pixels, int Width, int Height, const TGIFColor* Colors,
                        TDIBWriter& Writer, TFloydSteinbergDitherer& Ditherer, TMaskBuffer* Mask,
                        int TransparentIndex, uint8_t Fill, const TRowProgress& Progress) {
    const bool masking = Mask && Mask->Data() && TransparentIndex >= 0;
    bool anyTransparent = false;
    work_meter::CountArea(Width, Height);
    for (int y = 0; y < Height; ++y) {
        if (y % 32 == 0 && Progress) Progress(y);
        uint8_t* line = Writer.GetScanline(y);
        if (masking) std::memset(line, Fill, size_t(Width));
        anyTransparent |=
            Ditherer.DitherRow(Pixels + size_t(y) * size_t(Width), Colors, line,
                               masking ? TransparentIndex : -1, masking ? Mask->Row(y) : nullptr);
    }
    return anyTransparent;
}

uint8_t DitherFillIndex(TGIFColor Transparent) {
    return uint8_t(MulDiv(36, Transparent.Red, 51) + MulDiv(6, Transparent.Green, 51) +
                   Transparent.Blue / 51 + 1);
}

// ---- frames -----------------------------------------------------------------------------------

namespace {
const char* const SRendering = "Rendering...";

// The bitmap a rendering starts from. Above 500000 pixels it is switched to 1 bit per pixel
// before it is sized or filled, so that a huge frame never holds a full-colour surface that the
// rendered rows replace anyway.
std::unique_ptr<TBitmap> NewFrameBitmap(int Width, int Height) {
    auto bitmap = std::make_unique<TBitmap>();
    if (int64_t(Width) * int64_t(Height) > kMonochromeSwitchPixels) bitmap->SetPixelFormat(pf1bit);
    return bitmap;
}

// An empty frame still answers a bitmap of its size with its palette.
std::unique_ptr<TBitmap> EmptyFrameBitmap(std::unique_ptr<TBitmap> Bitmap, int Width, int Height,
                                          HPALETTE Palette) {
    Bitmap->SetSize(Width, Height);
    Bitmap->SetPalette(Palette);
    return Bitmap;
}
}  // namespace

// The steps the two renderings share; a friend of the frame.
class TFrameRenderer {
  public:
    // Decides about the mask: the transparent index when a mask is to be built, else -1.
    static int TakeMaskDue(TGIFSubImage& Frame);
    static void KeepMask(TGIFSubImage& Frame, const TMaskBuffer& Mask, bool AnyTransparent);
    static void Report(TGIFSubImage& Frame, TProgressStage Stage, int Percent);
    static void NotifyImageChanged(TGIFSubImage& Frame);
    static TRowProgress RowProgress(TGIFSubImage& Frame) {
        const int height = Frame.GetHeight();
        return [&Frame, height](int y) { Report(Frame, psRunning, MulDiv(y, 100, height)); };
    }
};

int TFrameRenderer::TakeMaskDue(TGIFSubImage& Frame) {
    const bool due = Frame.FNeedsMask && Frame.FTransparency;
    Frame.FNeedsMask = false;
    // A frame that somehow kept its mask keeps it; without a control extension there is no
    // transparent index to mask.
    if (!due || Frame.FMaskBitmap || !Frame.FControlExt) return -1;
    return Frame.FControlExt->GetTransparentColorIndex();
}

void TFrameRenderer::KeepMask(TGIFSubImage& Frame, const TMaskBuffer& Mask, bool AnyTransparent) {
    // A frame whose pixels never use the transparent index is drawn opaque: no mask.
    if (AnyTransparent)
        Frame.FMaskBitmap = std::make_unique<TMaskBitmap>(Frame.GetWidth(), Frame.GetHeight(),
                                                          Mask.Data(), Mask.GetStride());
}

void TFrameRenderer::Report(TGIFSubImage& Frame, TProgressStage Stage, int Percent) {
    TGIFImage* image = Frame.FGIFImage;
    if (image)
        image->Progress(&Frame, Stage, uint8_t(Percent),
                        Stage == psEnding && image->PaletteModified, TRect{},
                        QString::fromLatin1(SRendering));
}

std::unique_ptr<TBitmap> TGIFSubImage::DoGetBitmap() {
    const int width = GetWidth(), height = GetHeight();
    auto bitmap = NewFrameBitmap(width, height);
    if (GetEmpty()) return EmptyFrameBitmap(std::move(bitmap), width, height, GetPalette());
    {
        // Always 8 bits per pixel, whatever the frame's own colour depth.
        TDIBWriter writer(bitmap.get(), pf8bit, width, height, GetPalette());
        const int transparent = TFrameRenderer::TakeMaskDue(*this);
        std::optional<TMaskBuffer> mask;
        if (transparent >= 0) mask.emplace(width, height);
        const bool any =
            RenderPlainRows(FPixels.data(), width, height, writer, mask ? &*mask : nullptr,
                            transparent, TFrameRenderer::RowProgress(*this));
        if (mask && mask->Data()) TFrameRenderer::KeepMask(*this, *mask, any);
    }  // the writer hands its rows to the bitmap here
    return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::DoGetDitherBitmap() {
    const int width = GetWidth(), height = GetHeight();
    auto bitmap = NewFrameBitmap(width, height);
    if (GetEmpty()) return EmptyFrameBitmap(std::move(bitmap), width, height, GetPalette());
    // The source colours, 256 of them whatever the table holds: an index past the table reads
    // black instead of memory beyond it.
    TGIFColor colors[256] = {};
    const TGIFColorMap* map = GetActiveColorMap();
    const int count = std::min(map->GetCount(), 256);
    if (count > 0) std::memcpy(colors, map->Data(), size_t(count) * sizeof(TGIFColor));
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(width, lookup);
    {
        // The frame's palette is the web palette whenever the image dithers.
        TDIBWriter writer(bitmap.get(), pf8bit, width, height, GetPalette());
        const int transparent = TFrameRenderer::TakeMaskDue(*this);
        uint8_t fill = 0;
        std::optional<TMaskBuffer> mask;
        if (transparent >= 0) {
            // The colour read as the graphic control extension reads it (a warning for an
            // index past a non-empty table); black when there is no table at all.
            const TGIFColor colour =
                count > 0 ? TGIFColorMap::Color2RGB(FControlExt->GetTransparentColor())
                          : TGIFColor{0, 0, 0};
            fill = DitherFillIndex(colour);
            mask.emplace(width, height);
        }
        const bool any = RenderDitheredRows(FPixels.data(), width, height, colors, writer, ditherer,
                                            mask ? &*mask : nullptr, transparent, fill,
                                            TFrameRenderer::RowProgress(*this));
        if (mask && mask->Data()) TFrameRenderer::KeepMask(*this, *mask, any);
    }
    return bitmap;
}

TBitmap* TGIFSubImage::GetBitmap() {
    if (!FGIFImage) {
        if (!FFrameBitmap && !GetEmpty()) FFrameBitmap = DoGetBitmap();
        return FFrameBitmap.get();
    }
    bool changed = false;
    {
        std::lock_guard guard(FGIFImage->FRenderLock);
        if (FFrameBitmap || GetEmpty()) return FFrameBitmap.get();
        try {
            TFrameRenderer::Report(*this, psStarting, 0);
            try {
                FFrameBitmap = FGIFImage->GetDoDither() ? DoGetDitherBitmap() : DoGetBitmap();
            } catch (...) {
                TFrameRenderer::Report(*this, psEnding, 0);
                changed = FGIFImage->PaletteModified;
                throw;
            }
            TFrameRenderer::Report(*this, psEnding, 100);
            changed = FGIFImage->PaletteModified;
        } catch (const EAbort&) {
            // A progress handler cancelled: no bitmap (unless only the last report did), no
            // error.
        } catch (...) {
            if (changed) TFrameRenderer::NotifyImageChanged(*this);
            throw;
        }
    }
    if (changed) TFrameRenderer::NotifyImageChanged(*this);
    return FFrameBitmap.get();
}

void TFrameRenderer::NotifyImageChanged(TGIFSubImage& Frame) {
    // The holder of the picture is a control: its repaint is asked for on the GUI thread. A
    // painter thread rendering ahead waits for that call (never while holding the lock of the
    // caches, which the GUI thread may be waiting for).
    TGIFImage* image = Frame.FGIFImage;
    if (IsMainThread())
        image->Changed(&Frame);
    else
        TThread::Synchronize(nullptr, [image, &Frame] { image->Changed(&Frame); });
}
