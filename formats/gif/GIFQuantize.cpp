#include "GIFQuantize.h"

#include <algorithm>
#include <array>
#include <memory>

#include "GIFColorLookup.h"
#include "WorkMeter.h"

using Wide = __int128;

// ---- TColorHistogram --------------------------------------------------------------------------

TColorHistogram::TColorHistogram() : FCells(LargeBuffer::Zeroed(sizeof(TCell) * kCells)) {}

TColorHistogram::TCell& TColorHistogram::Touch(int Index) {
    TCell& cell = Cells()[Index];
    if (!cell.Count) FOccupied.push_back(Index);
    return cell;
}

namespace {
uint64_t WeightedSquares(int Red, int Green, int Blue) {
    return uint64_t(color_distance::Weighted(Red, Green, Blue));
}
}  // namespace

void TColorHistogram::AddRow(const QRgb* Row, int Width) {
    for (int x = 0; x < Width; ++x) {
        const QRgb p = Row[x];
        if (qAlpha(p) < 128) continue;
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        TCell& cell = Touch(CellOf(r, g, b));
        ++cell.Count, cell.Red += uint64_t(r), cell.Green += uint64_t(g), cell.Blue += uint64_t(b);
        cell.Squares += WeightedSquares(r, g, b);
        ++FPixels;
    }
    work_meter::Count(uint64_t(std::max(Width, 0)));
}

void TColorHistogram::AddColor(TGIFColor Color, uint64_t Count) {
    if (!Count) return;
    TCell& cell = Touch(CellOf(Color.Red, Color.Green, Color.Blue));
    cell.Count += Count;
    cell.Red += Count * Color.Red, cell.Green += Count * Color.Green,
        cell.Blue += Count * Color.Blue;
    cell.Squares += Count * WeightedSquares(Color.Red, Color.Green, Color.Blue);
    FPixels += Count;
}

// ---- Wu's cut ---------------------------------------------------------------------------------

namespace {
constexpr int kSide = 33;  // 32 levels per channel and a zero plane in front

struct TMoments {
    int64_t Count = 0, Red = 0, Green = 0, Blue = 0, Squares = 0;
    TMoments& operator+=(const TMoments& o) {
        Count += o.Count, Red += o.Red, Green += o.Green, Blue += o.Blue, Squares += o.Squares;
        return *this;
    }
    TMoments& operator-=(const TMoments& o) {
        Count -= o.Count, Red -= o.Red, Green -= o.Green, Blue -= o.Blue, Squares -= o.Squares;
        return *this;
    }
};

// The weighted squared length of a sum of colours, over the pixel count: what the pixels'
// squares lose when they are all replaced by their mean.
Wide SpreadOfSum(const TMoments& m) {
    if (m.Count <= 0) return 0;
    using namespace color_distance;
    const Wide r = m.Red, g = m.Green, b = m.Blue;
    return (kWeightRed * r * r + kWeightGreen * g * g + kWeightBlue * b * b) / m.Count;
}

// Boxes are half open below: levels Low + 1 .. High of each channel (the cumulative moments
// include the zero plane).
struct TBox {
    int Low[3], High[3];
    int64_t Volume() const {
        return int64_t(High[0] - Low[0]) * (High[1] - Low[1]) * (High[2] - Low[2]);
    }
};

class TWuCutter {
  public:
    explicit TWuCutter(const TColorHistogram& Histogram) : FMoments(size_t(kSide * kSide * kSide)) {
        for (int c : Histogram.GetOccupied()) {
            const TColorHistogram::TCell& cell = Histogram.GetCell(c);
            const int r = (c >> 12) >> 1, g = ((c >> 6) & 63) >> 1, b = (c & 63) >> 1;
            FMoments[size_t(Index(r + 1, g + 1, b + 1))] +=
                TMoments{int64_t(cell.Count), int64_t(cell.Red), int64_t(cell.Green),
                         int64_t(cell.Blue), int64_t(cell.Squares)};
        }
        Accumulate();
    }

    // At most Count boxes covering the colours, each with its moments.
    std::vector<TMoments> Cut(int Count) {
        std::vector<TBox> boxes{{{0, 0, 0}, {32, 32, 32}}};
        std::vector<Wide> variance{Variance(boxes[0])};
        boxes.reserve(size_t(Count));
        while (int(boxes.size()) < Count) {
            // The box whose split gains most is the one that holds the most error.
            const size_t next =
                size_t(std::max_element(variance.begin(), variance.end()) - variance.begin());
            if (variance[next] <= 0) break;
            TBox second{};
            if (!Split(boxes[next], second)) {
                variance[next] = 0;
                continue;
            }
            boxes.push_back(second);
            variance[next] = Variance(boxes[next]);
            variance.push_back(Variance(second));
        }
        std::vector<TMoments> moments;
        for (const TBox& box : boxes) moments.push_back(Volume(box));
        return moments;
    }

  private:
    static int Index(int r, int g, int b) { return (r * kSide + g) * kSide + b; }

    void Accumulate() {
        for (int r = 1; r < kSide; ++r)
            for (int g = 1; g < kSide; ++g)
                for (int b = 1; b < kSide; ++b) {
                    TMoments& m = FMoments[size_t(Index(r, g, b))];
                    m += FMoments[size_t(Index(r - 1, g, b))];
                    m += FMoments[size_t(Index(r, g - 1, b))];
                    m += FMoments[size_t(Index(r, g, b - 1))];
                    m -= FMoments[size_t(Index(r - 1, g - 1, b))];
                    m -= FMoments[size_t(Index(r - 1, g, b - 1))];
                    m -= FMoments[size_t(Index(r, g - 1, b - 1))];
                    m += FMoments[size_t(Index(r - 1, g - 1, b - 1))];
                }
    }

    const TMoments& At(int r, int g, int b) const { return FMoments[size_t(Index(r, g, b))]; }

    // The moments of the colours inside the box.
    TMoments Volume(const TBox& x) const {
        const int* lo = x.Low;
        const int* hi = x.High;
        TMoments m = At(hi[0], hi[1], hi[2]);
        m -= At(hi[0], hi[1], lo[2]);
        m -= At(hi[0], lo[1], hi[2]);
        m += At(hi[0], lo[1], lo[2]);
        m -= At(lo[0], hi[1], hi[2]);
        m += At(lo[0], hi[1], lo[2]);
        m += At(lo[0], lo[1], hi[2]);
        m -= At(lo[0], lo[1], lo[2]);
        return m;
    }

    // The error of replacing the box's pixels by their mean.
    Wide Variance(const TBox& box) const {
        if (box.Volume() <= 1) return 0;
        const TMoments m = Volume(box);
        return Wide(m.Squares) - SpreadOfSum(m);
    }

    // The best place to cut the box across Axis, and what the two halves then keep of the
    // spread (higher is better); Cut -1 when no place leaves pixels on both sides.
    Wide BestCut(const TBox& box, int Axis, const TMoments& Whole, int& Cut) const {
        Wide best = 0;
        Cut = -1;
        for (int at = box.Low[Axis] + 1; at < box.High[Axis]; ++at) {
            TBox lower = box;
            lower.High[Axis] = at;
            const TMoments half = Volume(lower);
            if (half.Count == 0) continue;
            TMoments rest = Whole;
            rest -= half;
            if (rest.Count == 0) continue;
            const Wide gain = SpreadOfSum(half) + SpreadOfSum(rest);
            if (gain > best) best = gain, Cut = at;
        }
        return best;
    }

    bool Split(TBox& First, TBox& Second) const {
        const TMoments whole = Volume(First);
        int cuts[3];
        Wide gains[3];
        for (int axis = 0; axis < 3; ++axis) gains[axis] = BestCut(First, axis, whole, cuts[axis]);
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (gains[a] > gains[axis]) axis = a;
        if (cuts[axis] < 0) return false;
        Second = First;
        First.High[axis] = cuts[axis];
        Second.Low[axis] = cuts[axis];
        return true;
    }

    std::vector<TMoments> FMoments;
};

TGIFColor MeanOf(uint64_t Count, uint64_t Red, uint64_t Green, uint64_t Blue) {
    const uint64_t half = Count / 2;
    return {uint8_t((Red + half) / Count), uint8_t((Green + half) / Count),
            uint8_t((Blue + half) / Count)};
}

// ---- k-means over the cells --------------------------------------------------------------------

// Moves every colour from First on to the mean of the cells nearest to it, a few times or
// until nothing moves. Colours before First stay.
void Refine(const TColorHistogram& Histogram, std::vector<TGIFColor>& Palette, size_t First) {
    struct TOccupied {
        TGIFColor Mean;
        const TColorHistogram::TCell* Cell;
    };
    // In the order of the cells, so that the sums do not depend on the order of the pixels.
    std::vector<int32_t> order = Histogram.GetOccupied();
    std::sort(order.begin(), order.end());
    std::vector<TOccupied> occupied;
    for (int c : order) {
        const TColorHistogram::TCell& cell = Histogram.GetCell(c);
        occupied.push_back({MeanOf(cell.Count, cell.Red, cell.Green, cell.Blue), &cell});
    }
    constexpr int kRounds = 8;
    // A lookup pays for itself from a few thousand cells on; fewer are searched through.
    const bool scan = occupied.size() < 4096;
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<TFastColorLookup> lookup;
        if (!scan) lookup = std::make_unique<TFastColorLookup>(Palette);
        std::vector<TColorHistogram::TCell> sums(Palette.size());
        for (const TOccupied& o : occupied) {
            const TGIFColor m = o.Mean;
            TColorHistogram::TCell& s =
                sums[scan ? NearestByScan(Palette, m) : lookup->Nearest(m.Red, m.Green, m.Blue)];
            s.Count += o.Cell->Count, s.Red += o.Cell->Red, s.Green += o.Cell->Green,
                s.Blue += o.Cell->Blue;
        }
        work_meter::Count(uint64_t(occupied.size()) * 8);
        bool moved = false;
        for (size_t k = First; k < Palette.size(); ++k) {
            const TColorHistogram::TCell& s = sums[k];
            if (!s.Count) continue;
            const TGIFColor mean = MeanOf(s.Count, s.Red, s.Green, s.Blue);
            moved |= !(mean == Palette[k]);
            Palette[k] = mean;
        }
        if (!moved) break;
    }
}
}  // namespace

std::vector<TGIFColor> QuantizePalette(const TColorHistogram& Histogram, int Colors,
                                       const std::vector<TGIFColor>& Fixed) {
    Colors = std::clamp(Colors, 1, 256);
    std::vector<TGIFColor> palette(
        Fixed.begin(), Fixed.begin() + std::min<ptrdiff_t>(ptrdiff_t(Fixed.size()), Colors));
    const int adaptive = Colors - int(palette.size());
    if (adaptive <= 0 || Histogram.GetPixelCount() == 0) return palette;
    const size_t first = palette.size();
    for (const TMoments& m : TWuCutter(Histogram).Cut(adaptive))
        palette.push_back(
            MeanOf(uint64_t(m.Count), uint64_t(m.Red), uint64_t(m.Green), uint64_t(m.Blue)));
    Refine(Histogram, palette, first);
    return palette;
}
