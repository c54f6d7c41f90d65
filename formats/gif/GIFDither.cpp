/*
 * Turns rows of true-colour pixels into palette indexes, either by a nearest-colour lookup per
 * pixel or by error diffusion through a kernel of weighted shares. A caller gets an engine from
 * MakeDitherer and then calls DitherRow once per row, top to bottom, and each call reverses the
 * walking direction. The diffusion engine keeps a ring of FRows error rows between calls, so rows
 * must arrive in order and one engine serves one picture. Both paths check at run time for
 * TFastColorLookup so that a template can be instantiated on the concrete lookup. The kernels
 * differ only in their share lists and divisors.
 */
#include "GIFDither.h"

#include <algorithm>
#include <cstdlib>

namespace {
bool IsTransparent(QRgb Pixel) {
    // Alpha 0..127 counts as transparent and 128..255 as opaque.
    return qAlpha(Pixel) < 128;
}

// Parts / Divisor rounded to the nearest (halves up), as Parts times the divisor's reciprocal in
// 16-bit fixed point: a division per channel and pixel would cost more than the rest of the
// pixel's work. Parts never pass 255 times the divisor, so the product stays far within 32 bits.
int32_t RoundedShare(int32_t Parts, int32_t Reciprocal) {
    return (Parts * Reciprocal + 32768) >> 16;
}
}  // namespace

// ---- TDitherEngine ----------------------------------------------------------------------------

namespace {
template <class Lookup>
void NearestRow(const QRgb* Source, uint8_t* Dest, int Width, Lookup& Lookup_,
                uint8_t TransparentIndex) {
    // Receives the entry's colour, which nearest mapping does not need.
    TGIFColor unused;
    // 0 also serves as the cache key for transparent pixels: opaque pixels always carry alpha FF,
    // so they never equal 0, and a transparent first pixel hits the cache and gets
    // TransparentIndex.
    QRgb last = 0;
    uint8_t lastIndex = TransparentIndex;  // what a transparent pixel gives
    for (int x = 0; x < Width; ++x) {
        // Forcing alpha to FF lets pixels that differ only in alpha share one cache entry.
        const QRgb p = IsTransparent(Source[x]) ? 0 : Source[x] | 0xFF000000u;
        // Runs of one colour are common in drawn pictures: one search each.
        if (p != last)
            last = p,
            lastIndex = p ? Lookup_.Lookup(qRed(p), qGreen(p), qBlue(p), unused) : TransparentIndex;
        Dest[x] = lastIndex;
    }
}
}  // namespace

void TDitherEngine::DitherRow(const QRgb* Source, uint8_t* Dest, TColorLookup& Lookup,
                              uint8_t TransparentIndex) {
    // The concrete lookup binds the search inside the template; any other lookup goes through the
    // base class.
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&Lookup))
        NearestRow(Source, Dest, FWidth, *fast, TransparentIndex);
    else
        NearestRow(Source, Dest, FWidth, Lookup, TransparentIndex);
    // Nearest mapping does not depend on direction, but the engine turns anyway so that
    // GetDirection tracks the rows as it does in the diffusion engines.
    FDirection = -FDirection;
}

// ---- TErrorDiffusionDitherer ------------------------------------------------------------------

TErrorDiffusionDitherer::TErrorDiffusionDitherer(int Width, std::vector<TDiffusionShare> Shares,
                                                 int Divisor)
    : TDitherEngine(Width),
      FShares(std::move(Shares)),
      FDivisor(Divisor),
      FReciprocal((65536 + Divisor / 2) / Divisor),
      FMargin(0),
      FRows(1) {
    // The margin is the widest |Dx| and FRows is one more than the deepest Dy: Floyd-Steinberg
    // gives margin 1 and 2 rows, and the 5-by-3 kernels give margin 2 and 3 rows.
    for (const TDiffusionShare& s : FShares) {
        FMargin = std::max(FMargin, std::abs(int(s.Dx)));
        FRows = std::max(FRows, int(s.Dy) + 1);
    }
    // Example: width 100 and margin 2 give (100 + 4) * 3 = 312 entries per row.
    FStride = (FWidth + 2 * FMargin) * 3;
    FErrors.assign(size_t(FStride) * size_t(FRows), 0);
}

void TErrorDiffusionDitherer::SetErrorShare(int Sixteenths) {
    // The error share is folded into the reciprocal, so DiffuseRow needs no extra multiply.
    // Example: 14 sixteenths over divisor 16 gives (57344 + 8) / 16 = 3584, against 4096 for the
    // whole error. Values outside 0..16 are clamped first.
    FReciprocal = (65536 * std::clamp(Sixteenths, 0, 16) / 16 + FDivisor / 2) / FDivisor;
}

void TErrorDiffusionDitherer::DitherRow(const QRgb* Source, uint8_t* Dest, TColorLookup& Lookup,
                                        uint8_t TransparentIndex) {
    // The common lookup called directly, so that its search is inlined into the loop.
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&Lookup))
        DiffuseRow(Source, Dest, *fast, TransparentIndex);
    else
        DiffuseRow(Source, Dest, Lookup, TransparentIndex);
}

template <class Lookup>
void TErrorDiffusionDitherer::DiffuseRow(const QRgb* Source, uint8_t* Dest, Lookup& Lookup_,
                                         uint8_t TransparentIndex) {
    const int dir = FDirection;
    // rows[0] is the row being dithered and rows[dy] lies dy rows below it in the ring.
    int32_t* rows[8];
    for (int dy = 0; dy < FRows && dy < 8; ++dy) rows[dy] = ErrorRow(dy);
    // Where each share lands, relative to the pixel's first channel entry, in this direction.
    struct Target {
        int32_t* row;
        int offset;
        int32_t weight;
    };
    std::vector<Target> targets;
    targets.reserve(FShares.size());
    for (const TDiffusionShare& s : FShares)
        targets.push_back({rows[s.Dy], int(s.Dx) * dir * 3, int32_t(s.Weight)});
    const int32_t* here = rows[0];
    // Starts at the left edge when walking right and at the right edge when walking left.
    int x = dir > 0 ? 0 : FWidth - 1;
    for (int n = 0; n < FWidth; ++n, x += dir) {
        const QRgb p = Source[x];
        // A transparent pixel neither reads nor writes error, so any error that reached its entry
        // is dropped when the row is cleared.
        if (IsTransparent(p)) {
            Dest[x] = TransparentIndex;
            continue;
        }
        // The margin offset sends shares up to FMargin pixels past either edge into guard entries.
        const int e = (x + FMargin) * 3;
        // The stored error is in divisor units; RoundedShare scales it back to colour units, with
        // the error share applied, before the clamp.
        const int r = std::clamp(qRed(p) + RoundedShare(here[e], FReciprocal), 0, 255);
        const int g = std::clamp(qGreen(p) + RoundedShare(here[e + 1], FReciprocal), 0, 255);
        const int b = std::clamp(qBlue(p) + RoundedShare(here[e + 2], FReciprocal), 0, 255);
        TGIFColor c;
        Dest[x] = Lookup_.Lookup(r, g, b, c);
        // The error is taken after the clamp, so it stays within -255..255 however much had built
        // up.
        const int32_t er = r - c.Red, eg = g - c.Green, eb = b - c.Blue;
        if ((er | eg | eb) == 0) continue;
        for (const Target& t : targets) {
            int32_t* to = t.row + e + t.offset;
            // Each neighbour accumulates the raw error times its weight, and the division is
            // deferred until that neighbour is read. Example with Floyd-Steinberg: a red error of
            // 16 adds 112 ahead and 48, 80 and 16 below.
            to[0] += er * t.weight, to[1] += eg * t.weight, to[2] += eb * t.weight;
        }
    }
    // This row's errors are spent: its entries become the farthest row below.
    std::fill(rows[0], rows[0] + FStride, 0);
    // Advancing the ring start turns the old row 1 into the next row 0 and makes the just-cleared
    // row the farthest one.
    FFirstRow = (FFirstRow + 1) % FRows;
    FDirection = -dir;
}

// ---- the kernels ------------------------------------------------------------------------------

namespace {
// Column 2 is the pixel, so Dx = col - 2. In row 0 only columns 3 and 4 ahead are kept, and zero
// weights are skipped; for example, Sierra's table yields 10 shares.
std::vector<TDiffusionShare> SharesOf5by3(const uint8_t (&Weights)[3][5]) {
    std::vector<TDiffusionShare> shares;
    for (int dy = 0; dy < 3; ++dy)
        for (int col = 0; col < 5; ++col)
            if (Weights[dy][col] && (dy > 0 || col > 2))
                shares.push_back({int8_t(col - 2), int8_t(dy), Weights[dy][col]});
    return shares;
}

constexpr uint8_t kStucki[3][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
constexpr uint8_t kSierra[3][5] = {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}};
constexpr uint8_t kJaJuNi[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
}  // namespace

T5by3Ditherer::T5by3Ditherer(int Width, const uint8_t (&Weights)[3][5], int Divisor)
    : TErrorDiffusionDitherer(Width, SharesOf5by3(Weights), Divisor) {}

// Each divisor equals the sum of its table's weights (Stucki 12 + 20 + 10 = 42), so a full error
// share spreads exactly the whole error.
TStuckiDitherer::TStuckiDitherer(int Width) : T5by3Ditherer(Width, kStucki, 42) {}
TSierraDitherer::TSierraDitherer(int Width) : T5by3Ditherer(Width, kSierra, 32) {}
TJaJuNiDitherer::TJaJuNiDitherer(int Width) : T5by3Ditherer(Width, kJaJuNi, 48) {}

// Dx up to 3 gives a margin of 3, and Dy up to 3 gives four error rows; the twelve weights add up
// to 200.
TSteveArcheDitherer::TSteveArcheDitherer(int Width)
    : TErrorDiffusionDitherer(Width,
                              {{2, 0, 32},
                               {-3, 1, 12},
                               {-1, 1, 26},
                               {1, 1, 30},
                               {3, 1, 16},
                               {-2, 2, 12},
                               {0, 2, 26},
                               {2, 2, 12},
                               {-3, 3, 5},
                               {-1, 3, 12},
                               {1, 3, 12},
                               {3, 3, 5}},
                              200) {}

// Reaching one row below gives two error rows and a margin of 2; the weights add up to 32.
TBurkesDitherer::TBurkesDitherer(int Width)
    : TErrorDiffusionDitherer(
          Width, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}},
          32) {}

namespace {
std::unique_ptr<TDitherEngine> MakeFullDitherer(TDitherMode Mode, int Width) {
    switch (Mode) {
        case dmFloydSteinberg:
            // Weights 7, 3, 5 and 1 over 16.
            return std::make_unique<TErrorDiffusionDitherer>(
                Width, std::vector<TDiffusionShare>{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}},
                16);
        case dmStucki:
            return std::make_unique<TStuckiDitherer>(Width);
        case dmSierra:
            return std::make_unique<TSierraDitherer>(Width);
        case dmJaJuNI:
            return std::make_unique<TJaJuNiDitherer>(Width);
        case dmSteveArche:
            return std::make_unique<TSteveArcheDitherer>(Width);
        case dmBurkes:
            return std::make_unique<TBurkesDitherer>(Width);
        // Nearest, and any mode value the switch does not name, gets the plain engine.
        case dmNearest:
            break;
    }
    return std::make_unique<TDitherEngine>(Width);
}
}  // namespace

std::unique_ptr<TDitherEngine> MakeDitherer(TDitherMode Mode, int Width, int ErrorShare) {
    std::unique_ptr<TDitherEngine> engine = MakeFullDitherer(Mode, Width);
    // Only diffusion engines take the error share; the nearest engine has no use for it.
    if (auto* diffusion = dynamic_cast<TErrorDiffusionDitherer*>(engine.get()))
        diffusion->SetErrorShare(ErrorShare);
    return engine;
}
