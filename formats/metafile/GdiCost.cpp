// What each drawing step of the playback engine costs Qt's rasteriser, in work units (about
// 50 ns each, see GdiEngine.h), so that the playback's budget holds in time as well.
//
// Measured on Qt 6's raster engine (thread CPU time, output of 200 x 200 to 1024 x 768):
// - A smoothed (antialiased) fill keeps, for each row of the output, a list of the cells its
//   edges touch, sorted by x, and walks that list from its start for every cell an edge visits.
//   Its cost is therefore the sum, over rows, of the cells visited in the row times the cells in
//   the row's list (at most the output's width): 0.3 to 3 ns for each. A polygon whose edges
//   cross the output back and forth has thousands of visits in every row, and 32 767 such points
//   took 34 s at 667 x 667, where its edges are 15 million pixels long.
// - A sharp (aliased) fill sorts the edges crossing each row instead: 50 to 90 ns for each row
//   an edge crosses, and about 300 ns for each edge, whatever the figure.
// - A pen wider than a pixel is drawn as the fill of its outline (two sides for each segment,
//   joins, and two ends for each dash), smoothed or sharp as the figure is; a dash cost 1.3 us
//   sharp and 15 us smoothed. A one-pixel (cosmetic) pen costs about 25 ns for each pixel of its
//   length, dashed or not.
// - A smoothed fill or wide pen also follows its whole outline, on the output or not: 70 to
//   100 ns for each pixel of it (an ellipse of 3300 pixels' radius around the output took 4 ms
//   with a pen of 3 pixels, sharp 0.02 ms).
// - Covering pixels costs 0.2 to 0.5 ns each, whatever the brush.
// - A character costs 20 to 30 us where its glyph must be rendered, more for larger glyphs, up to
//   150 us for glyphs filled as outlines.
// So a figure is priced by the rows and cells its outline visits, and where smoothing would cost
// far more than sharp edges, it is drawn sharp: the cost of a self-crossing figure then grows
// with its edges times the rows they cross, and a dense figure looks much the same either way.
#include <algorithm>
#include <climits>
#include <cmath>

#include "GdiEngine.h"

namespace metafile {

namespace {

// Units of work, from the measures above.
constexpr double kSmoothVisitsPerUnit = 6;  // cell visits times list length
constexpr double kSharpCrossingWork = 2;    // a row an edge crosses, sharp
constexpr double kSharpEdgeWork = 8;
constexpr double kSmoothEdgeWork = 2;
constexpr double kSmoothLengthWork = 2;  // a pixel of outline, on the output or not
constexpr double kPixelsPerUnit = 64;    // pixels covered
constexpr double kCosmeticPixelWork = 1;
constexpr double kDashEndWork = 8;  // beside its edges
// Smoothed edges are kept while they cost at most this many times sharp ones, plus this much.
constexpr double kSmoothFactor = 4;
constexpr double kSmoothAllowance = 65536;
// Rows of the output are counted in bands of several rows beyond this many bands: a band counts
// every edge that touches it, in each of its rows (an upper bound), and the bands a figure spans
// are walked for each figure, which must stay cheap beside drawing it.
constexpr int kMaxBands = 256;

// The rows and cells the edges of one rasterisation visit.
class Tally {
  public:
    Tally(const QRectF& output, std::vector<double>& visits)
        : left_(output.left()),
          right_(output.right()),
          top_(std::floor(output.top())),
          width_(std::max(output.width(), 1.0)),
          visits_(visits) {
        rows_ = std::max(1, int(std::ceil(output.bottom()) - top_));
        band_ = (rows_ + kMaxBands - 1) / kMaxBands;
        perBand_ = 1.0 / band_;
        const size_t bands = size_t(rows_ / band_ + 2);
        if (visits_.size() < bands) visits_.assign(bands, 0.0);
    }

    // An edge from a to b, `copies` times; `widen` pixels more in both directions (the
    // outline of a pen that wide along it).
    void Edge(QPointF a, QPointF b, double widen = 0, double copies = 1) {
        edges_ += copies;
        const double length = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
        length_ += copies * (length < 1e12 ? length : 1e12);
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y())) {
            Visit(top_, top_ + rows_, copies * (width_ + 1) * rows_, copies);
            return;
        }
        const double y0 = std::min(a.y(), b.y()) - widen / 2;
        const double y1 = std::max(a.y(), b.y()) + widen / 2;
        // Cells left or right of the output are gathered at its edge.
        const double ax = std::clamp(a.x(), left_ - 1, right_ + 1);
        const double bx = std::clamp(b.x(), left_ - 1, right_ + 1);
        const double across = std::abs(bx - ax) + widen;
        Visit(y0, y1, copies * across, copies);
    }

    // Rows from y0 to y1, crossed `copies` times, with `across` cell visits beyond one per row
    // spread over them.
    void Visit(double y0, double y1, double across, double copies) {
        const double c0 = std::max(y0, top_), c1 = std::min(y1, top_ + rows_);
        if (!(c1 >= c0)) return;  // outside the output's rows (or not a number)
        const double part = y1 - y0 > c1 - c0 ? (c1 - c0) / (y1 - y0) : 1.0;
        const double last = rows_ - 1;
        const double r0 = std::min(std::floor(c0 - top_), last);
        const double r1 = std::max(std::min(std::floor(c1 - top_), last), r0);
        const double rows = r1 - r0 + 1;
        crossings_ += copies * rows;
        const double perRow = copies + across * part / rows;
        const int b0 = int(r0 * perBand_), b1 = int(r1 * perBand_ + 1e-9) + 1;
        visits_[size_t(b0)] += perRow;
        visits_[size_t(b1)] -= perRow;
        lo_ = std::min(lo_, b0);
        hi_ = std::max(hi_, b1);
    }

    // Work of a smoothed and of a sharp rasterisation; clears the scratch.
    double Smooth() {
        double sum = 0, v = 0;
        for (int b = lo_; b < hi_; ++b) {
            v += visits_[size_t(b)];
            visits_[size_t(b)] = 0;
            sum += band_ * v * std::min(v, width_ + 2);
        }
        if (hi_ >= 0) visits_[size_t(hi_)] = 0;
        lo_ = INT_MAX, hi_ = -1;
        return sum / kSmoothVisitsPerUnit + kSmoothEdgeWork * edges_ + kSmoothLengthWork * length_;
    }
    double Sharp() const { return kSharpCrossingWork * crossings_ + kSharpEdgeWork * edges_; }

  private:
    double left_, right_, top_, width_;
    int rows_ = 1, band_ = 1;
    double perBand_ = 1;
    std::vector<double>& visits_;
    int lo_ = INT_MAX, hi_ = -1;
    double crossings_ = 0, edges_ = 0, length_ = 0;
};

// Dashes a pen of this width (output pixels) draws along a pixel of line.
double DashesPerPixel(const QPen& pen, double width) {
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen) return 0;
    const QList<qreal> pattern = pen.dashPattern();
    double period = 0;
    for (qreal d : pattern) period += std::max(d, 0.0);
    if (pattern.size() < 2 || !(period > 0)) return 0;
    return double(pattern.size() / 2) / (period * std::max(width, 1.0));
}

}  // namespace

// walk(visit) calls visit(point, startsFigure) for each point of the figure, in order.
template <class Walk>
GdiEngine::FigureCost GdiEngine::FigureCostOf(Walk walk, const QTransform& toOutput, bool brush,
                                              const QPen* pen) {
    FigureCost cost;
    if (!painter_) {
        walk([&](QPointF, bool) { ++cost.work; });
        return cost;
    }
    // Each point and edge of the figures, in output pixels; closed: each figure's last point
    // joins its first, as in a fill.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    auto edges = [&](bool closed, auto&& point, auto&& edge) {
        QPointF first, previous;
        bool any = false;
        walk([&](QPointF logical, bool starts) {
            // The engine's transforms are affine: mapped here without QTransform's dispatch.
            const QPointF p(
                toOutput.m11() * logical.x() + toOutput.m21() * logical.y() + toOutput.dx(),
                toOutput.m12() * logical.x() + toOutput.m22() * logical.y() + toOutput.dy());
            minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
            point(p);
            if (starts || !any) {
                if (any && closed) edge(previous, first);
                first = p;
            } else {
                edge(previous, p);
            }
            previous = p, any = true;
        });
        if (any && closed) edge(previous, first);
    };
    const double cap = outputClip_.width() + outputClip_.height() + 2;
    // What smoothing changes, and what costs the same either way.
    double smooth = 0, sharp = 0, both = 0, width = 0;
    const bool cosmetic = pen && pen->isCosmetic();
    if (brush || cosmetic) {
        // The fill's edges, and the length of a one-pixel pen along them (one pass for both).
        Tally tally(outputClip_, rowVisits_);
        double length = 0, points = 0;
        edges(
            brush, [&](QPointF) { ++points; },
            [&](QPointF a, QPointF b) {
                if (brush) tally.Edge(a, b);
                const double d = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
                length += d < cap ? d : cap;
            });
        if (brush) {
            sharp += tally.Sharp();
            smooth += tally.Smooth();
        }
        if (cosmetic) both += kCosmeticPixelWork * length + kSharpEdgeWork * points;
    }
    if (pen && !cosmetic) {
        const double maxWidth = 4.0 * std::max(outputClip_.width(), outputClip_.height()) + 64;
        width =
            std::clamp(pen->widthF() * std::sqrt(std::abs(toOutput.determinant())), 1.0, maxWidth);
        const double dashes = DashesPerPixel(*pen, width);
        double dashWork = 0;
        Tally tally(outputClip_, rowVisits_);
        edges(
            false, [&](QPointF p) { tally.Edge(p, p, width); },  // its join or end
            [&](QPointF a, QPointF b) {
                tally.Edge(a, b, width, 2);  // both sides
                const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
                const double count = std::isfinite(length) ? length * dashes : 1e12;
                if (count < 1) return;
                // Each dash adds its two ends across the pen, over the rows of the segment.
                tally.Visit(std::min(a.y(), b.y()) - width / 2, std::max(a.y(), b.y()) + width / 2,
                            count * 2 * width, 0);
                dashWork += count * (4 * kSharpEdgeWork + kDashEndWork);
            });
        sharp += tally.Sharp();
        smooth += tally.Smooth();
        both += dashWork;
    }
    const double coveredWidth =
        std::min(maxX + width, outputClip_.right()) - std::max(minX - width, outputClip_.left());
    const double coveredHeight =
        std::min(maxY + width, outputClip_.bottom()) - std::max(minY - width, outputClip_.top());
    const double area = coveredWidth > 0 && coveredHeight > 0 ? coveredWidth * coveredHeight : 0;
    cost.antialias = smooth <= kSmoothFactor * sharp + kSmoothAllowance;
    const double work =
        (cost.antialias ? smooth : sharp) + both + area / kPixelsPerUnit + budget::kDrawCallWork;
    cost.work = work < double(INT64_MAX / 2) ? int64_t(work) : INT64_MAX / 2;
    return cost;
}

GdiEngine::FigureCost GdiEngine::PolygonCost(const QPointF* points, size_t count, bool closed,
                                             const QTransform& toOutput, bool brush,
                                             const QPen* pen) {
    return FigureCostOf(
        [&](auto&& visit) {
            for (size_t i = 0; i < count; ++i) visit(points[i], i == 0);
            if (closed && count > 0 && pen) visit(points[0], false);
        },
        toOutput, brush, pen);
}

GdiEngine::FigureCost GdiEngine::PathCost(const QPainterPath& path, const QTransform& toOutput,
                                          bool brush, const QPen* pen) {
    return FigureCostOf(
        [&](auto&& visit) {
            for (int i = 0; i < path.elementCount(); ++i) {
                const QPainterPath::Element e = path.elementAt(i);
                visit(QPointF(e), e.isMoveTo());
            }
        },
        toOutput, brush, pen);
}

bool GdiEngine::SpendFigure(const FigureCost& cost) {
    if (!Spend(cost.work + clipDrawWork_)) return false;
    if (painter_ && !cost.antialias) painter_->setRenderHint(QPainter::Antialiasing, false);
    return true;
}

// A character costs its glyph's rendering, which grows with its size up to where glyphs are
// clipped to the output or filled as outlines.
int64_t GdiEngine::TextWork(qsizetype characters, double pixelHeight) const {
    const double perCharacter = 128 + 8 * std::clamp(pixelHeight, 0.0, 1024.0);
    return budget::kDrawCallWork +
           int64_t(double(std::max<qsizetype>(characters, 0)) * perCharacter);
}

}  // namespace metafile
