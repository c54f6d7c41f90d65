// Unit GIFImage, colour reduction: turning rows of true-colour pixels into palette indexes, one
// row at a time, either to the nearest entry (TDitherEngine) or with the error of each pixel
// spread over its neighbours ahead and below (the error-diffusion ditherers).
//
// Every ditherer walks serpentine (row 0 left to right, row 1 right to left, ...), so that the
// error does not drift one way. Errors are integers per channel, in the units of the kernel's
// divisor; a pixel's colour plus its share is clamped to 0..255 before the lookup, so the error
// a pixel spreads never passes 255 and cannot run away. Transparent pixels (alpha below half)
// take the transparent index, take no error and spread none.
//
// The display's own Floyd-Steinberg rendering to the web palette is TFloydSteinbergDitherer in
// GIFRender.h; these serve the conversion of pictures into GIFs.
#pragma once

#include <QRgb>
#include <cstdint>
#include <memory>
#include <vector>

#include "GIFColorLookup.h"
#include "GIFTypes.h"

// No diffusion: every pixel to its nearest entry.
class TDitherEngine {
  public:
    explicit TDitherEngine(int Width) : FWidth(Width > 0 ? Width : 0) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // Width pixels of Source (alpha below 128: transparent) to Width indexes of Dest, in the
    // current direction; then turns round.
    virtual void DitherRow(const QRgb* Source, uint8_t* Dest, TColorLookup& Lookup,
                           uint8_t TransparentIndex);
    int GetWidth() const { return FWidth; }
    // +1 while walking left to right, -1 right to left.
    int GetDirection() const { return FDirection; }

  protected:
    int FWidth;
    int FDirection = 1;
};

// One share of a kernel: the pixel Dx ahead (in the walking direction) and Dy rows below takes
// Weight parts of the error.
struct TDiffusionShare {
    int8_t Dx, Dy;
    uint8_t Weight;
};

// Error diffusion through a kernel of shares whose weights add up to the divisor.
class TErrorDiffusionDitherer : public TDitherEngine {
  public:
    TErrorDiffusionDitherer(int Width, std::vector<TDiffusionShare> Shares, int Divisor);
    // Spreads only Sixteenths / 16 of each error (16: all of it). On a palette chosen for the
    // picture the errors are small and mostly noise: spreading a little less of them keeps the
    // tones and loses much of the grain, while a coarse fixed palette needs every bit of the
    // error to show its tones at all.
    void SetErrorShare(int Sixteenths);
    void DitherRow(const QRgb* Source, uint8_t* Dest, TColorLookup& Lookup,
                   uint8_t TransparentIndex) override;

  private:
    template <class Lookup>
    void DiffuseRow(const QRgb* Source, uint8_t* Dest, Lookup& Lookup_, uint8_t TransparentIndex);
    // Error row Dy (0 = this row) ahead of the current one, per channel, with FMargin guard
    // entries at each end that take what falls outside the picture.
    int32_t* ErrorRow(int Dy) {
        return FErrors.data() + size_t((FFirstRow + Dy) % FRows) * size_t(FStride);
    }

    std::vector<TDiffusionShare> FShares;
    int FDivisor;
    int32_t FReciprocal;  // share / divisor, in 16-bit fixed point
    int FMargin;          // the farthest share sideways
    int FRows;            // this row and the rows the kernel reaches below
    int FStride;          // (width + 2 margins) x 3 channels
    int FFirstRow = 0;
    std::vector<int32_t> FErrors;
};

// Kernels of 5 columns and 3 rows centred on the pixel: two shares ahead in its row, five in
// each of the two rows below. Weights row by row, left to right; the pixel and the entries behind
// it in its own row are 0.
class T5by3Ditherer : public TErrorDiffusionDitherer {
  protected:
    T5by3Ditherer(int Width, const uint8_t (&Weights)[3][5], int Divisor);
};

class TStuckiDitherer : public T5by3Ditherer {
  public:
    explicit TStuckiDitherer(int Width);
};
class TSierraDitherer : public T5by3Ditherer {
  public:
    explicit TSierraDitherer(int Width);
};
class TJaJuNiDitherer : public T5by3Ditherer {
  public:
    explicit TJaJuNiDitherer(int Width);
};
// Stevenson and Arce's kernel, made for a hexagonal grid: shares two and more columns away, over
// three rows below.
class TSteveArcheDitherer : public TErrorDiffusionDitherer {
  public:
    explicit TSteveArcheDitherer(int Width);
};
class TBurkesDitherer : public TErrorDiffusionDitherer {
  public:
    explicit TBurkesDitherer(int Width);
};

// The ditherer of a mode, for rows of Width pixels, spreading ErrorShare sixteenths of each error.
// Floyd-Steinberg is the plain diffusion engine with its four shares.
std::unique_ptr<TDitherEngine> MakeDitherer(TDitherMode Mode, int Width, int ErrorShare = 16);
// The share of the error spread on a palette chosen for the picture.
inline constexpr int kAdaptiveErrorShare = 14;
