// Unit GIFImage, colour reduction: finding the palette entry that stands for a colour. Each lookup
// holds its palette and answers, for a colour of 8 bits per channel, an index into it and the
// colour of that entry (which the ditherers need for the error they spread).
//
// Colour distance is the squared difference per channel, weighted for the eye (green counts most,
// blue least); the quantiser uses the same weights, so that the palette it picks and the lookup
// that maps onto it agree on what "near" means. Everything is integer arithmetic: the same colour
// gives the same index on every machine.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "GIFTypes.h"

namespace color_distance {
inline constexpr int kWeightRed = 3;
inline constexpr int kWeightGreen = 4;
inline constexpr int kWeightBlue = 2;

inline int Weighted(int DeltaRed, int DeltaGreen, int DeltaBlue) {
    return kWeightRed * DeltaRed * DeltaRed + kWeightGreen * DeltaGreen * DeltaGreen +
           kWeightBlue * DeltaBlue * DeltaBlue;
}
inline int Between(TGIFColor A, TGIFColor B) {
    return Weighted(A.Red - B.Red, A.Green - B.Green, A.Blue - B.Blue);
}
}  // namespace color_distance

// The nearest entry of Palette (not empty) by a search through all of it: the lowest index among
// the nearest. For a few colours this costs less than preparing a lookup.
uint8_t NearestByScan(const std::vector<TGIFColor>& Palette, TGIFColor Color);

// A palette and the way to the entry that stands for a colour.
class TColorLookup {
  public:
    explicit TColorLookup(std::vector<TGIFColor> Palette) : FPalette(std::move(Palette)) {}
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The index for (Red, Green, Blue), each 0..255; Color receives the entry's colour.
    virtual uint8_t Lookup(int Red, int Green, int Blue, TGIFColor& Color) = 0;
    const std::vector<TGIFColor>& GetPalette() const { return FPalette; }

  protected:
    std::vector<TGIFColor> FPalette;
};

// The nearest colour of any palette (1 to 256 entries), exactly.
//
// Colours are first sorted into 32768 cells of 5 bits per channel. For each cell the palette
// entries that can be nearest to some colour of the cell are worked out once, on first use: an
// entry whose closest approach to the cell is farther than the farthest corner of the cell from
// some other entry never wins there. A photograph's pixels then compare with a handful of
// entries instead of 256, and the answer is still the nearest entry (the lowest index among
// equals), not an approximation by the cell's centre.
class TFastColorLookup final : public TColorLookup {
  public:
    explicit TFastColorLookup(std::vector<TGIFColor> Palette);
    uint8_t Lookup(int Red, int Green, int Blue, TGIFColor& Color) override {
        const uint8_t index = Nearest(Red, Green, Blue);
        Color = FPalette[index];
        return index;
    }
    // The same, without the colour.
    uint8_t Nearest(int Red, int Green, int Blue) {
        // Pictures repeat their colours, dithered ones too: each search is remembered.
        const uint32_t key = uint32_t(Red << 16 | Green << 8 | Blue);
        TRemembered& remembered = FRemembered[(key * 2654435761u) >> (32 - kRememberedBits)];
        if (remembered.Key == key) return remembered.Index;
        remembered.Key = key;
        remembered.Index = Search(Red, Green, Blue);
        return remembered.Index;
    }

    static constexpr int kCells = 32 * 32 * 32;
    static int Cell(int Red, int Green, int Blue) {
        return ((Red >> 3) << 10) | ((Green >> 3) << 5) | (Blue >> 3);
    }

  private:
    uint8_t Search(int Red, int Green, int Blue) {
        const int cell = Cell(Red, Green, Blue);
        if (FFirst[size_t(cell)] < 0) FindCandidates(cell);
        const TCandidate* candidate = FCandidates.data() + FFirst[size_t(cell)];
        const int count = FCount[size_t(cell)];
        int best = candidate[0].Index;
        int bestDistance = INT_MAX;
        for (int k = 0; k < count; ++k) {
            const TCandidate c = candidate[k];
            // No colour of the cell is nearer to this entry, or to those after it, than its
            // approach.
            if (c.Approach > bestDistance) break;
            const TGIFColor e = FPalette[c.Index];
            const int d = color_distance::Weighted(Red - e.Red, Green - e.Green, Blue - e.Blue);
            if (d < bestDistance || (d == bestDistance && c.Index < best))
                bestDistance = d, best = c.Index;
        }
        return uint8_t(best);
    }
    void FindCandidates(int Cell);

    static constexpr int kRememberedBits = 14;
    struct TRemembered {
        uint32_t Key = UINT32_MAX;  // red, green, blue of the colour searched; none at first
        uint8_t Index = 0;
    };
    std::vector<TRemembered> FRemembered;

    struct TCandidate {
        uint8_t Index;
        int32_t Approach;  // the distance from the cell to the entry, at its nearest
    };
    std::vector<int32_t> FFirst;  // per cell: start in FCandidates, -1 until worked out
    std::vector<uint16_t> FCount;
    std::vector<TCandidate> FCandidates;
};

// Grey levels: (77 red + 150 green + 29 blue) / 256, on a palette of Levels evenly spaced greys
// (2..256), black first.
class TGrayScaleLookup : public TColorLookup {
  public:
    explicit TGrayScaleLookup(int Levels = 256);
    uint8_t Lookup(int Red, int Green, int Blue, TGIFColor& Color) override;
    static int Gray(int Red, int Green, int Blue) {
        return (77 * Red + 150 * Green + 29 * Blue) >> 8;
    }

  private:
    int FLevels;
};

// Black (index 0) below half the weighted brightness, white (index 1) from there on.
class TMonochromeLookup : public TColorLookup {
  public:
    TMonochromeLookup();
    uint8_t Lookup(int Red, int Green, int Blue, TGIFColor& Color) override;
};

// The nearest entry of the 216-colour web palette (entry r * 36 + g * 6 + b has the levels
// r, g, b times 51): the cube is the same along each channel, so the nearest level of each
// channel gives the nearest colour, by arithmetic alone. The display's dithering uses its own
// rounding (TNetscapeColorLookup); colour reduction wants the nearest colour.
class TWebColorLookup : public TColorLookup {
  public:
    TWebColorLookup();
    uint8_t Lookup(int Red, int Green, int Blue, TGIFColor& Color) override;
};

// The palettes of the fixed reductions.
namespace fixed_palette {
// The 20 colours a Windows screen of 256 colours keeps for itself.
std::vector<TGIFColor> Windows20();
// Those 20, the web cube and greys: the usual palette of a 256-colour Windows screen.
std::vector<TGIFColor> Windows256();
// Black, dark grey, light grey, white.
std::vector<TGIFColor> WindowsGray();
std::vector<TGIFColor> Web216();
}  // namespace fixed_palette
