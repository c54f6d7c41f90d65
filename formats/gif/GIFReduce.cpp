/*
 * Reduces a picture to palette indexes in two passes: the first finds transparency and, in the
 * adaptive modes, every opaque colour while they fit the palette. ChooseLookup then picks a fixed,
 * exact or quantized palette, and builds a histogram only when it must quantize. A second pass
 * dithers each row onto that lookup. A whole animation follows the same census, lookup and dither
 * path, but counts each frame's use of its palette indexes instead of scanning pixels.
 * GraphicToImage turns any graphic into 32-bit pixels, and composes a GIF's first frame directly.
 */
#include "GIFReduce.h"

#include <algorithm>
#include <memory>

#include "GIFColorLookup.h"
#include "GIFDither.h"
#include "GIFExtensions.h"
#include "GIFModel.h"
#include "GIFQuantize.h"
#include "Graphics.h"
#include "ImageAlloc.h"
#include "Memory.h"
#include "WorkMeter.h"

namespace {
// Rows of any picture as 32-bit pixels with straight alpha. Pictures already in that form (or
// opaque 32-bit) are read where they lie; any other is converted a band of rows at a time, so
// that a large picture never needs a second whole copy.
class TArgbRows {
  public:
    explicit TArgbRows(const QImage& Picture)
        : FPicture(Picture),
          FDirect(Picture.format() == QImage::Format_ARGB32 ||
                  Picture.format() == QImage::Format_RGB32) {}

    // Rows may be asked for in any order, but reading them top to bottom reloads the band only
    // once every 64 rows; a row outside the cached band replaces it.
    const QRgb* Row(int Y) {
        if (FDirect) return reinterpret_cast<const QRgb*>(FPicture.constScanLine(Y));
        if (FBand.isNull() || Y < FBandTop || Y >= FBandTop + FBand.height()) {
            FBandTop = Y;
            // The last band is shorter: for a height of 100, asking for row 64 converts rows
            // 64..99, which is 36 rows.
            const int rows = std::min(kBandRows, FPicture.height() - Y);
            FBand =
                FPicture.copy(0, Y, FPicture.width(), rows).convertToFormat(QImage::Format_ARGB32);
            if (FBand.isNull()) throw EOutOfMemory(resstr::SOutOfMemory);
        }
        return reinterpret_cast<const QRgb*>(FBand.constScanLine(Y - FBandTop));
    }

  private:
    static constexpr int kBandRows = 64;
    const QImage& FPicture;
    bool FDirect;
    QImage FBand;
    int FBandTop = 0;
};

bool IsTransparent(QRgb Pixel) {
    // Alpha below half counts as transparent, and such a pixel's colour is ignored everywhere
    // else.
    return qAlpha(Pixel) < 128;
}

// The distinct opaque colours of a picture, as long as there are at most Limit of them.
class TDistinctColors {
  public:
    // A Limit of 0 makes the first added colour overflow, so only a picture with no opaque pixel
    // keeps an empty exact set.
    explicit TDistinctColors(int Limit) : FLimit(Limit), FTable(kSlots, kEmpty) {}

    void Add(QRgb Pixel) {
        // Alpha is dropped, so two pixels that differ only in alpha count as one colour.
        const uint32_t rgb = Pixel & 0xFFFFFFu;
        // Skipping a repeat of the previous pixel saves the probe on runs of one colour; once
        // overflowed, nothing more is recorded.
        if (FOverflow || rgb == FLast) return;
        FLast = rgb;
        // Multiplicative hashing keeps the top 10 bits of the product as the slot, and linear
        // probing wraps within the 1024 slots. kEmpty can never collide with a 24-bit value.
        uint32_t slot = (rgb * 2654435761u) >> (32 - kBits);
        while (FTable[slot] != kEmpty) {
            if (FTable[slot] == rgb) return;
            slot = (slot + 1) & (kSlots - 1);
        }
        // The count is raised before the check, so the colour numbered Limit+1 trips the overflow
        // and is not stored.
        if (++FCount > FLimit) {
            FOverflow = true;
            return;
        }
        FTable[slot] = rgb;
    }
    bool Overflow() const { return FOverflow; }
    // The colours in ascending order of their value: the same palette whatever the pixel order.
    std::vector<TGIFColor> Sorted() const {
        std::vector<uint32_t> values;
        for (uint32_t v : FTable)
            if (v != kEmpty) values.push_back(v);
        std::sort(values.begin(), values.end());
        std::vector<TGIFColor> colors;
        for (uint32_t v : values) colors.push_back({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return colors;
    }

  private:
    static constexpr int kBits = 10;
    static constexpr uint32_t kSlots = 1u << kBits;  // four times the most colours kept
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    int FLimit;
    int FCount = 0;
    bool FOverflow = false;
    uint32_t FLast = kEmpty;
    std::vector<uint32_t> FTable;
};

// What one pass over the picture learns before the palette is chosen.
struct TCensus {
    bool Transparent = false;
    std::vector<TGIFColor> Exact;  // every colour of the picture, or empty when too many
};

bool IsAdaptive(TColorReduction Reduction) {
    return Reduction == rmNone || Reduction == rmQuantize || Reduction == rmQuantizeWindows;
}

void CheckOptions(const TReductionOptions& Options) {
    if (Options.Colors < 2 || Options.Colors > 256)
        throw GIFException(gif_text::SInvalidBitsPerPixel);
    if (Options.Reduction == rmPalette && Options.Palette.empty())
        throw GIFException(gif_text::SColorTableEmpty);
}

// A fixed palette, without the last entries when the transparent one needs their room.
std::vector<TGIFColor> Room(std::vector<TGIFColor> Palette, int Slots) {
    if (int(Palette.size()) > Slots) Palette.resize(size_t(Slots));
    return Palette;
}

// Builds the lookup whose palette stands for the picture. Histogram is asked for only when an
// adaptive palette must be chosen.
template <class HistogramSource>
std::unique_ptr<TColorLookup> ChooseLookup(const TReductionOptions& Options, const TCensus& Census,
                                           const HistogramSource& Histogram) {
    // The transparent entry takes one slot of the requested count: Colors 256 with a transparent
    // pixel leaves room 255.
    const int room = Options.Colors - (Census.Transparent ? 1 : 0);
    switch (Options.Reduction) {
        case rmWindows20:
            return std::make_unique<TFastColorLookup>(Room(fixed_palette::Windows20(), room));
        case rmWindows256:
            return std::make_unique<TFastColorLookup>(
                Room(fixed_palette::Windows256(), 256 - Census.Transparent));
        case rmWindowsGray:
            return std::make_unique<TFastColorLookup>(fixed_palette::WindowsGray());
        case rmMonochrome:
            return std::make_unique<TMonochromeLookup>();
        case rmGrayScale:
            return std::make_unique<TGrayScaleLookup>(room);
        case rmNetscape:
            return std::make_unique<TWebColorLookup>();
        case rmPalette:
            return std::make_unique<TFastColorLookup>(
                Room(Options.Palette, 256 - Census.Transparent));
        case rmNone:
        case rmQuantize:
        case rmQuantizeWindows:
            break;
    }
    const bool windows = Options.Reduction == rmQuantizeWindows;
    // rmQuantizeWindows chooses at least 32 colours, even when room is smaller: with Colors 16, 32
    // are chosen.
    const int colors = windows ? std::max(room, 32) : room;
    // When every opaque colour of the picture fits, they become the palette as they are, sorted,
    // and no histogram is built.
    if (!Census.Exact.empty() && int(Census.Exact.size()) <= colors)
        return std::make_unique<TFastColorLookup>(Census.Exact);
    // The histogram source is called only here, so scanning the colours a second time is paid for
    // only when quantizing.
    const TColorHistogram& histogram = Histogram();
    std::vector<TGIFColor> palette = QuantizePalette(
        histogram, colors, windows ? fixed_palette::Windows20() : std::vector<TGIFColor>{});
    return std::make_unique<TFastColorLookup>(std::move(palette));
}

// The share of each error the ditherer spreads: less of it on a palette chosen for the picture.
int ErrorShare(const TReductionOptions& Options) {
    return IsAdaptive(Options.Reduction) ? kAdaptiveErrorShare : 16;
}

TReducedPalette ResultPalette(const TColorLookup& Lookup, bool Transparent) {
    TReducedPalette result;
    result.Colors = Lookup.GetPalette();
    if (Transparent) {
        // The transparent entry is appended after the chosen colours, so its index equals their
        // count: 255 colours put it at 255.
        result.TransparentIndex = int(result.Colors.size());
        result.Colors.push_back({0, 0, 0});
    }
    return result;
}
}  // namespace

TReducedPalette ReduceColors(const QImage& Picture, const TReductionOptions& Options,
                             uint8_t* Indexes) {
    CheckOptions(Options);
    const int width = Picture.width(), height = Picture.height();
    if (Picture.isNull() || width <= 0 || height <= 0) throw GIFException(gif_text::SImageEmpty);
    pixel_budget::CheckPicture(width, height);
    TArgbRows rows(Picture);

    // First pass: transparency, and the colours themselves while they are few.
    TCensus census;
    {
        // Only the adaptive modes (and rmNone) collect exact colours; the others pass a limit of
        // 0.
        TDistinctColors distinct(IsAdaptive(Options.Reduction) ? Options.Colors : 0);
        for (int y = 0; y < height; ++y) {
            const QRgb* row = rows.Row(y);
            for (int x = 0; x < width; ++x) {
                if (IsTransparent(row[x]))
                    census.Transparent = true;
                else
                    distinct.Add(row[x]);
            }
            work_meter::Count(uint64_t(width));
        }
        // On overflow Exact stays empty, which ChooseLookup and the exactness test below read as
        // "too many colours".
        if (!distinct.Overflow()) census.Exact = distinct.Sorted();
    }
    std::unique_ptr<TColorHistogram> histogram;
    // The histogram reads every row again through the band cache. It lives in a pointer so that it
    // can be freed before dithering starts.
    const auto gather = [&]() -> const TColorHistogram& {
        histogram = std::make_unique<TColorHistogram>();
        for (int y = 0; y < height; ++y) histogram->AddRow(rows.Row(y), width);
        return *histogram;
    };
    const std::unique_ptr<TColorLookup> lookup = ChooseLookup(Options, census, gather);
    histogram.reset();
    TReducedPalette result = ResultPalette(*lookup, census.Transparent);

    // Colours kept exactly leave no error to spread.
    const bool exact = !census.Exact.empty() && lookup->GetPalette() == census.Exact;
    const std::unique_ptr<TDitherEngine> ditherer =
        MakeDitherer(exact ? dmNearest : Options.DitherMode, width, ErrorShare(Options));
    // With no transparent pixel the index -1 becomes 0 so that it fits a byte.
    const auto transparent = uint8_t(std::max(result.TransparentIndex, 0));
    for (int y = 0; y < height; ++y) {
        // Indexes are written as rows of exactly width bytes, one after another with no padding.
        ditherer->DitherRow(rows.Row(y), Indexes + size_t(y) * size_t(width), *lookup, transparent);
        work_meter::Count(uint64_t(width));
    }
    return result;
}

TReducedImage ReduceColors(const QImage& Picture, const TReductionOptions& Options) {
    CheckOptions(Options);
    if (Picture.isNull()) throw GIFException(gif_text::SImageEmpty);
    pixel_budget::CheckPicture(Picture.width(), Picture.height());
    TReducedImage result;
    result.Width = Picture.width(), result.Height = Picture.height();
    // The buffer is sized before the call, which writes width x height bytes into it.
    result.Indexes.resize(size_t(result.Width) * size_t(result.Height));
    // Only the palette part of the result is assigned, which leaves Width, Height and Indexes as
    // they were set.
    static_cast<TReducedPalette&>(result) = ReduceColors(Picture, Options, result.Indexes.data());
    return result;
}

// ---- pictures as pixels -----------------------------------------------------------------------

namespace {
// The first frame of a GIF picture on its logical screen, transparent where it does not cover.
QImage FirstFrameImage(TGIFImage* Gif) {
    const int width = Gif->GetWidth(), height = Gif->GetHeight();
    pixel_budget::CheckPicture(width, height);
    // The screen starts as a fresh image, which this function treats as transparent wherever the
    // frame does not reach.
    QImage screen = NewImage(width, height, QImage::Format_ARGB32);
    if (screen.isNull()) throw EOutOfMemory(resstr::SOutOfMemory);
    TGIFSubImage* frame = Gif->GetImages()->GetImage(0);
    if (frame->GetEmpty()) return screen;
    const TGIFColorMap* map = frame->GetActiveColorMap();
    // Indexes past the frame's colour table read as zero, which is transparent black.
    QRgb colors[256] = {};
    for (int i = 0; i < map->GetCount(); ++i) {
        const TGIFColor c = map->Entry(i);
        colors[i] = qRgb(c.Red, c.Green, c.Blue);
    }
    const TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
    if (frame->GetTransparent() && control) colors[control->GetTransparentColorIndex()] = 0;
    const int left = frame->GetLeft(), top = frame->GetTop();
    // The frame is clipped to the logical screen at its right and bottom edges.
    const int w = std::min(frame->GetWidth(), width - left);
    const int h = std::min(frame->GetHeight(), height - top);
    for (int y = 0; y < h; ++y) {
        // Source rows are the frame's own width apart, even when clipping copies fewer pixels.
        const uint8_t* from = frame->GetData() + size_t(y) * size_t(frame->GetWidth());
        auto* to = reinterpret_cast<QRgb*>(screen.scanLine(top + y)) + left;
        for (int x = 0; x < w; ++x) to[x] = colors[from[x]];
    }
    work_meter::CountArea(w, h);
    return screen;
}
}  // namespace

QImage GraphicToImage(TGraphic* Graphic, int Width, int Height) {
    if (!Graphic || Graphic->GetEmpty()) throw GIFException(gif_text::SImageEmpty);
    // A size of zero or less means the graphic's own size.
    const int width = Width > 0 ? Width : Graphic->GetWidth();
    const int height = Height > 0 ? Height : Graphic->GetHeight();
    if (width <= 0 || height <= 0) throw GIFException(gif_text::SImageEmpty);
    pixel_budget::CheckPicture(width, height);
    const bool ownSize = width == Graphic->GetWidth() && height == Graphic->GetHeight();
    if (ownSize) {
        // Bitmaps and icons give their pixels directly only at their own size; at any other size
        // they are drawn stretched below.
        if (auto* bitmap = dynamic_cast<TBitmap*>(Graphic)) return bitmap->Image();
        if (auto* icon = dynamic_cast<TIcon*>(Graphic)) return icon->Image();
    }
    // A GIF is not drawn through its own drawing, which would start its animation.
    if (auto* gif = dynamic_cast<TGIFImage*>(Graphic)) {
        QImage first = FirstFrameImage(gif);
        return ownSize ? first : first.scaled(width, height);
    }
    QImage surface = NewImage(width, height, QImage::Format_ARGB32);
    if (surface.isNull()) throw EOutOfMemory(resstr::SOutOfMemory);
    TCanvas canvas(&surface);
    canvas.StretchDraw(Rect(0, 0, width, height), Graphic);
    // The canvas is detached from the surface before the surface is returned.
    canvas.SetSurface(nullptr);
    work_meter::CountArea(width, height);
    return surface;
}

// ---- the object model -------------------------------------------------------------------------

namespace {
const char* const SInvalidDimensions = "Invalid image dimensions";

// Sets the frame's transparent index, making it a graphic control extension when it has none.
void MarkTransparent(TGIFSubImage* Frame, uint8_t Index) {
    TGIFGraphicControlExtension* control = Frame->GetGraphicControlExtension();
    if (!control) {
        auto made = std::make_unique<TGIFGraphicControlExtension>(Frame);
        control = made.get();
        // The new extension is placed at the front of the frame's extension list, and the list
        // takes ownership of it.
        Frame->GetExtensions()->Insert(0, std::move(made));
    }
    control->SetTransparentColorIndex(Index);
    control->SetTransparent(true);
}
}  // namespace

void TGIFSubImage::AssignPicture(const QImage& Picture, const TReductionOptions& Options) {
    // GIF stores frame dimensions in 16 bits, so larger pictures are refused before the frame is
    // touched.
    if (Picture.width() > 65535 || Picture.height() > 65535) throw GIFException(SInvalidDimensions);
    // The frame is cleared first, so a null picture leaves it empty.
    Clear();
    if (Picture.isNull()) return;
    DoSetBounds(0, 0, Picture.width(), Picture.height());
    // ReduceColors writes width x height bytes into FPixels, so this call must leave it at least
    // that large.
    NeedImage();
    const TReducedPalette palette = ::ReduceColors(Picture, Options, FPixels.data());
    FLocalMap->ImportColorMap(palette.Colors.data(), int(palette.Colors.size()));
    if (palette.TransparentIndex >= 0) MarkTransparent(this, uint8_t(palette.TransparentIndex));
}

TReductionOptions TGIFImage::GetReductionOptions() const {
    TReductionOptions options;
    options.Reduction = FReduction;
    // Bits are clamped to 1..8, giving 2..256 colours: 0 bits gives 2 colours.
    options.Colors = ColorsForBits(std::clamp(FReductionBits, 1, 8));
    options.DitherMode = FDitherMode;
    if (FReduction == rmPalette) {
        const TGIFColorMap* map = FGIFHeader->GetColorMap();
        // rmPalette maps onto the header's colour table as it stands.
        options.Palette.assign(map->Data(), map->Data() + map->GetCount());
    }
    return options;
}

void TGIFImage::ReduceColors() {
    ReduceColors(GetReductionOptions());
}

namespace {
// A frame's colours as 32-bit pixels: its active table, the transparent index (when the frame
// is transparent) with alpha 0.
std::vector<QRgb> FrameColors(TGIFSubImage* Frame) {
    // All 256 indexes get a colour, opaque black beyond the table, so any pixel byte can be looked
    // up.
    std::vector<QRgb> colors(256, qRgb(0, 0, 0));
    const TGIFColorMap* map = Frame->GetActiveColorMap();
    for (int i = 0; i < map->GetCount(); ++i)
        colors[size_t(i)] = qRgb(map->Entry(i).Red, map->Entry(i).Green, map->Entry(i).Blue);
    if (Frame->GetTransparent() && Frame->GetGraphicControlExtension())
        colors[Frame->GetGraphicControlExtension()->GetTransparentColorIndex()] = 0;
    return colors;
}
}  // namespace

void TGIFImage::ReduceColors(const TReductionOptions& Options) {
    CheckOptions(Options);
    const int count = FFrames->GetCount();
    // Each frame's pixel count per colour: the whole animation's colours by use.
    std::vector<std::vector<QRgb>> colors;
    std::vector<std::vector<uint64_t>> uses;
    TCensus census;
    TDistinctColors distinct(IsAdaptive(Options.Reduction) ? Options.Colors : 0);
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        colors.push_back(FrameColors(frame));
        std::vector<uint64_t> use(256, 0);
        // The census runs on per-index counts rather than pixels: each index used is classed once
        // per frame, and an unused transparent index never makes the animation transparent.
        for (uint32_t p = 0; p < frame->GetDataSize(); ++p) ++use[frame->GetData()[p]];
        work_meter::Count(frame->GetDataSize());
        for (int c = 0; c < 256; ++c) {
            if (!use[size_t(c)]) continue;
            if (IsTransparent(colors.back()[size_t(c)]))
                census.Transparent = true;
            else
                distinct.Add(colors.back()[size_t(c)]);
        }
        uses.push_back(std::move(use));
    }
    if (!distinct.Overflow()) census.Exact = distinct.Sorted();
    TColorHistogram histogram;  // filled only when an adaptive palette is to be chosen
    // The histogram weights each frame's colours by their pixel counts. A colour that appears in
    // several frames is added once per frame, with that frame's count each time.
    const auto gather = [&]() -> const TColorHistogram& {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 256; ++c) {
                const QRgb p = colors[size_t(i)][size_t(c)];
                if (uses[size_t(i)][size_t(c)] && !IsTransparent(p))
                    histogram.AddColor({uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))},
                                       uses[size_t(i)][size_t(c)]);
            }
        return histogram;
    };
    const std::unique_ptr<TColorLookup> lookup = ChooseLookup(Options, census, gather);
    const TReducedPalette palette = ResultPalette(*lookup, census.Transparent);
    const bool exact = !census.Exact.empty() && lookup->GetPalette() == census.Exact;
    const auto transparent = uint8_t(std::max(palette.TransparentIndex, 0));

    for (int i = 0; i < count; ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        // Empty frames take part in the census but have no pixels to remap.
        if (frame->GetEmpty()) continue;
        const int width = frame->GetWidth();
        const std::unique_ptr<TDitherEngine> ditherer =
            MakeDitherer(exact ? dmNearest : Options.DitherMode, width, ErrorShare(Options));
        std::vector<QRgb> row(static_cast<size_t>(width));
        for (int y = 0; y < frame->GetHeight(); ++y) {
            uint8_t* pixels = frame->GetScanline(y);
            for (int x = 0; x < width; ++x) row[size_t(x)] = colors[size_t(i)][pixels[x]];
            // The row of colours is a separate copy, so the ditherer can overwrite the frame's
            // indexes in place as it reads.
            ditherer->DitherRow(row.data(), pixels, *lookup, transparent);
            work_meter::Count(uint64_t(width));
        }
    }
    // Every cached rendering is dropped, because the indexes no longer match the old colours.
    FreeBitmap();
    // The new palette becomes the global table, and each frame's local table is cleared so that
    // frames read the global one.
    GetColorMap()->ImportColorMap(palette.Colors.data(), int(palette.Colors.size()));
    for (int i = 0; i < count; ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        frame->FreeBitmap();
        frame->FreeMask();
        frame->GetColorMap()->Clear();
        frame->SetPalette(nullptr);
        TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
        if (!frame->GetTransparent() || !control) continue;
        // A frame whose transparent colour no pixel used has nothing transparent left.
        if (palette.TransparentIndex >= 0)
            control->SetTransparentColorIndex(transparent);
        else
            control->SetTransparent(false);
    }
    // The header is prepared and the palette reset only after the tables and extensions are final;
    // observers are told last.
    FGIFHeader->Prepare();
    SetPalette(nullptr);
    Changed(this);
}
