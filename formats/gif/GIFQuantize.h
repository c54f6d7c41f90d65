// Unit GIFImage, colour reduction: choosing an adaptive palette for a picture.
//
// The colours of the picture are gathered into a histogram of 6 bits per channel (how many
// pixels, and the sums of their exact channels, per cell). Wu's variance-minimising cut then
// splits the colour cube into as many boxes as colours are wanted, each box cut where it lowers
// the weighted squared error the most (on 5 bits per channel, with the exact sums); the means of
// the boxes are then refined by k-means over the cells, which moves each colour to the centre of
// the pixels that are really nearest to it. Distances are weighted as everywhere in colour
// reduction (GIFColorLookup.h).
//
// All of it is integer arithmetic (sums of squares in 128 bits), so the palette is the same on
// every machine, compiler and run.
#pragma once

#include <QRgb>
#include <cstdint>
#include <vector>

#include "GIFTypes.h"
#include "Memory.h"

class TColorHistogram {
  public:
    TColorHistogram();

    // Counts the opaque pixels of a row (alpha from 128 on).
    void AddRow(const QRgb* Row, int Width);
    // Counts Count pixels of one colour.
    void AddColor(TGIFColor Color, uint64_t Count);
    uint64_t GetPixelCount() const { return FPixels; }

    struct TCell {
        uint64_t Count = 0, Red = 0, Green = 0, Blue = 0;
        uint64_t Squares = 0;  // the sum of the pixels' weighted squares
    };
    static constexpr int kCells = 64 * 64 * 64;
    static int CellOf(int Red, int Green, int Blue) {
        return ((Red >> 2) << 12) | ((Green >> 2) << 6) | (Blue >> 2);
    }
    const TCell& GetCell(int Index) const { return Cells()[Index]; }
    // The cells that hold pixels, in the order they were first met.
    const std::vector<int32_t>& GetOccupied() const { return FOccupied; }

  private:
    TCell* Cells() const { return reinterpret_cast<TCell*>(FCells.data()); }
    TCell& Touch(int Index);

    // Zeroed memory the system maps untouched: a small picture pays only for the cells it uses.
    LargeBuffer FCells;
    std::vector<int32_t> FOccupied;
    uint64_t FPixels = 0;
};

// At most Colors colours (1..256) that stand best for the histogram's pixels, after the Fixed
// colours, which come first, unchanged, and count in Colors. Fewer when the picture has fewer
// colours to tell apart; none for an empty histogram.
std::vector<TGIFColor> QuantizePalette(const TColorHistogram& Histogram, int Colors,
                                       const std::vector<TGIFColor>& Fixed = {});
