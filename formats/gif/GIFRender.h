// Unit GIFImage: turning a frame's colour indexes into a bitmap. The writer that builds an 8-bit
// (or 24-bit) device-independent bitmap and hands it to a TBitmap, the web-palette lookup, the
// Floyd-Steinberg ditherer, and the row loops that fill a writer and a transparency mask from a
// frame's pixels. Nothing here knows the object model: the frame operations that use these
// pieces (TGIFSubImage::GetBitmap and its two renderers) sit in GIFRender.cpp.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "GIFTypes.h"
#include "Graphics.h"
#include "Memory.h"

// ---- bitmap writer ---------------------------------------------------------------------------

// A device-independent bitmap that belongs to a bitmap object.
class TDIB {
  public:
    TDIB(TBitmap* Bitmap, TPixelFormat PixelFormat) : FBitmap(Bitmap), FPixelFormat(PixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    TBitmap* GetBitmap() const { return FBitmap; }
    TPixelFormat GetPixelFormat() const { return FPixelFormat; }

  protected:
    TBitmap* FBitmap;  // not owned
    TPixelFormat FPixelFormat;
};

// Builds one bitmap of 8 or 24 bits per pixel and hands it to the bitmap object when it goes.
//
// It stands for a BMP file image: a 40-byte information header, for 8 bits a colour table of 256
// entries (the palette's entries, then zeros), and rows stored bottom-up, each padded to a
// multiple of 4 bytes. The pixel rows are kept in the image that the bitmap object receives, so
// handing them over copies nothing; SaveToStream writes the file image itself.
class TDIBWriter : public TDIB {
  public:
    // Checks the format ("Unsupported PixelFormat") and the size ("Invalid image dimensions");
    // allocates nothing yet. Palette (not owned) must live until the first scan line is asked.
    TDIBWriter(TBitmap* Bitmap, TPixelFormat PixelFormat, int Width, int Height, HPALETTE Palette);
    // Hands the pixels to the bitmap, unless an error is passing (the bitmap is going then).
    ~TDIBWriter() override;

    // Row Row of the picture, 0 = top: stored row Height - 1 - Row. The first call allocates the
    // pixel memory ("Failed to allocate memory for GIF DIB"); a row outside the picture raises
    // "Indice ligne hors limites".
    uint8_t* GetScanline(int Row);

    int GetWidth() const { return FWidth; }
    int GetHeight() const { return FHeight; }
    int GetBitsPerPixel() const { return FPixelFormat == pf8bit ? 8 : 24; }
    // Bytes of one stored row, padded to 32 bits.
    int GetRowSize() const { return ((FWidth * GetBitsPerPixel() + 31) & ~31) / 8; }
    uint64_t GetBitsSize() const { return uint64_t(GetRowSize()) * uint64_t(FHeight); }
    // 40-byte header, plus 256 four-byte colour entries for 8 bits.
    int GetInfoSize() const { return GetBitsPerPixel() == 8 ? 40 + 256 * 4 : 40; }
    bool HasDIB() const { return !FImage.isNull(); }

    // Writes the complete BMP file image (file header, information block, rows bottom-up).
    // Raises "Image has no DIB" before the first scan line.
    void SaveToStream(TStream* Stream);

  private:
    void AllocateDIB();
    uint8_t* StoredRow(int StoredIndex);

    int FWidth;
    int FHeight;
    HPALETTE FPalette;  // not owned
    int FPaletteCount = 0;
    QImage FImage;  // the rows, top row first; null until the first scan line
    int FUncaughtAtStart;
};

// ---- colour lookup and dithering ----------------------------------------------------------------

// The 216-colour web palette (6 levels per channel): pure arithmetic, no search.
class TNetscapeColorLookup {
  public:
    static constexpr int kColors = 216;
    static constexpr int Level(int Component) { return (Component + 3) / 51; }
    // The palette index for (R, G, B); Red, Green and Blue receive the palette's colour.
    static uint8_t Lookup(int R, int G, int B, int& Red, int& Green, int& Blue) {
        const int r = Level(R), g = Level(G), b = Level(B);
        Red = r * 51, Green = g * 51, Blue = b * 51;
        return uint8_t(r * 36 + g * 6 + b);
    }
};

// Floyd-Steinberg error diffusion to the web palette, serpentine: row 0 left to right, row 1
// right to left, and so on. Errors are kept in sixteenths, per channel, for the pixels of the
// current row (one guard entry at each end) and accumulated for the next row.
class TFloydSteinbergDitherer {
  public:
    TFloydSteinbergDitherer(int Width, TNetscapeColorLookup& Lookup);

    int GetWidth() const { return FWidth; }
    // +1 while walking left to right, -1 right to left.
    int GetDirection() const { return FDirection; }

    // Dithers one row in the current direction and turns round. Source holds colour indexes,
    // Colors their 256 colours. A pixel equal to TransparentIndex (-1: none) is skipped: it
    // keeps what Dest held, takes no error and spreads none, and the running share passes over
    // it; its bit is set in Mask (bit 7 of byte 0 = pixel 0) when Mask is given. Answers whether
    // such a pixel was met.
    bool DitherRow(const uint8_t* Source, const TGIFColor* Colors, uint8_t* Dest,
                   int TransparentIndex, uint8_t* Mask);

  private:
    int FWidth;
    int FDirection = 1;
    // (width + 2) x 3 channels each; entry (x + 1) * 3 + channel belongs to column x.
    std::vector<int32_t> FCurrent;
    std::vector<int32_t> FNext;
};

// ---- row loops --------------------------------------------------------------------------------

// Called with the row about to be rendered, every 32 rows, so that progress can be reported.
using TRowProgress = std::function<void(int Row)>;

// A mask of Height rows, each ((Width + 15) / 16) * 2 bytes long (rows aligned to 16 bits, as
// monochrome bitmaps want); a set bit marks a transparent pixel. Null when the memory cannot be
// had: then no mask is built.
class TMaskBuffer {
  public:
    TMaskBuffer(int Width, int Height);
    static int Stride(int Width) { return ((Width + 15) / 16) * 2; }
    uint8_t* Data() const { return FBits.data(); }
    uint8_t* Row(int Y) const { return FBits.data() + size_t(Y) * size_t(FStride); }
    int GetStride() const { return FStride; }

  private:
    int FStride;
    LargeBuffer FBits;
};

// Copies Height rows of Width bytes from Pixels into the writer; with a mask, marks every pixel
// equal to TransparentIndex. Answers whether any pixel was marked.
bool RenderPlainRows(const uint8_t* Pixels, int Width, int Height, TDIBWriter& Writer,
                     TMaskBuffer* Mask, int TransparentIndex, const TRowProgress& Progress);

// Dithers Height rows through the ditherer into the writer. With a mask, every row is first
// filled with Fill, and transparent pixels keep it. Colors holds 256 entries. Answers whether any
// pixel was transparent.
bool RenderDitheredRows(const uint8_t* Pixels, int Width, int Height, const TGIFColor* Colors,
                        TDIBWriter& Writer, TFloydSteinbergDitherer& Ditherer, TMaskBuffer* Mask,
                        int TransparentIndex, uint8_t Fill, const TRowProgress& Progress);

// The index the dithered rendering fills transparent pixels with, from the transparent colour.
// It is not the web index of that colour: pure white gives 216, an entry past the web palette,
// whose colour table entry is zero (black).
uint8_t DitherFillIndex(TGIFColor Transparent);

// Above this many pixels a fresh frame bitmap is switched to 1 bit per pixel before anything else.
inline constexpr int64_t kMonochromeSwitchPixels = 500000;
