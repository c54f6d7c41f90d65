// Bit-block transfers, alpha blending and gradients of the playback engine.
#include <algorithm>
#include <cmath>

#include "GdiEngine.h"

namespace metafile {

using namespace gdi;

namespace {

// The raster operations that QPainter has, for a source drawn onto the destination.
std::optional<QPainter::CompositionMode> SourceComposition(uint32_t rop) {
    // Each listed ternary code maps to the Qt mode that combines source and destination the same
    // way; MERGECOPY, which also takes the pattern, is drawn as a plain copy, and every other code
    // yields nullopt, which StretchBlt turns into a plain copy.
    switch (rop) {
        case SRCCOPY:
        case MERGECOPY:
            return QPainter::CompositionMode_SourceOver;
        case SRCPAINT:
            return QPainter::RasterOp_SourceOrDestination;
        case SRCAND:
            return QPainter::RasterOp_SourceAndDestination;
        case SRCINVERT:
            return QPainter::RasterOp_SourceXorDestination;
        case SRCERASE:
            return QPainter::RasterOp_SourceAndNotDestination;
        case NOTSRCCOPY:
            return QPainter::RasterOp_NotSource;
        case NOTSRCERASE:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case MERGEPAINT:
            return QPainter::RasterOp_NotSourceOrDestination;
        case DSna:
            return QPainter::RasterOp_NotSourceAndDestination;
        default:
            return std::nullopt;
    }
}

bool UsesSource(uint32_t rop) {
    // A ternary raster operation uses its source when its result differs between S=0 and S=1.
    // Bit P*4 + S*2 + D of the code is the result for those inputs: the S=1 bits are 0xCC, the
    // S=0 bits 0x33. (Whether it differs with P says only whether it uses the pattern.)
    const uint8_t code = uint8_t(rop >> 16);
    // Example: a code byte of 0xCC gives 0x33 against 0x00, so it uses the source; 0xF0 gives 0x30
    // against 0x30, so it does not and StretchBlt hands it to PatBlt.
    return ((code & 0xCC) >> 2) != (code & 0x33);
}

// Averages the three colours channel by channel, alpha included, with integer division: (255,0,0),
// (0,0,0) and (0,0,0) give a red of 85. GradientFill paints each final triangle piece in this flat
// colour.
QColor Mix(const QColor& a, const QColor& b, const QColor& c) {
    return QColor((a.red() + b.red() + c.red()) / 3, (a.green() + b.green() + c.green()) / 3,
                  (a.blue() + b.blue() + c.blue()) / 3, (a.alpha() + b.alpha() + c.alpha()) / 3);
}

// The largest difference in any colour channel between any two of the three colours, alpha
// ignored; GradientFill stops cutting a piece once this falls below 6.
int Spread(const QColor& a, const QColor& b, const QColor& c) {
    auto d = [](const QColor& x, const QColor& y) {
        return std::max({std::abs(x.red() - y.red()), std::abs(x.green() - y.green()),
                         std::abs(x.blue() - y.blue())});
    };
    return std::max({d(a, b), d(b, c), d(a, c)});
}

}  // namespace

// Filling or blitting costs a little per output pixel covered, beside the call itself.
int64_t GdiEngine::OutputAreaWork(const QRectF& logical) const {
    // mapRect takes the bounding box of the mapped rectangle, so a rotated one is charged for its
    // box, and only the part inside the output clip counts: a fully covered 800 x 600 output adds
    // 60 000 units to the call's own work.
    const QRectF covered = logicalToOutput_.mapRect(logical.normalized()).intersected(outputClip_);
    return budget::kDrawCallWork + int64_t(covered.width() * covered.height() / 8);
}

void GdiEngine::BlitImage(const QRectF& dest, const QImage& image, const QRectF& source,
                          QPainter::CompositionMode mode, double opacity) {
    // A zero width or height returns before any work is spent; a negative one is kept, giving a
    // negative kx or ky below, so place mirrors the image.
    if (image.isNull() || dest.width() == 0 || dest.height() == 0) return;
    if (!Prepare(false)) return;
    // The work is spent before the measuring branch, so a measuring pass is charged as much as
    // painting.
    if (!Spend(OutputAreaWork(dest))) return;
    if (!painter_) {
        Measure(logicalToDevice_.mapRect(dest.normalized()));
        return;
    }
    // The source is clamped to the image; if none of it lies inside, the whole image is used.
    QRectF src = source.normalized().intersected(QRectF(image.rect()));
    if (src.isEmpty()) src = image.rect();
    // Example: source (0,0,100,50) onto dest (10,20,200,100) gives kx = ky = 2 and an offset of
    // (10,20), so the source corner (100,50) lands on (210,120), the far corner of dest.
    const double kx = dest.width() / src.width(), ky = dest.height() / src.height();
    const QTransform place(kx, 0, 0, ky, dest.x() - src.x() * kx, dest.y() - src.y() * ky);
    // place is applied first, then logical to output, so the painter can draw in the image's own
    // pixel coordinates.
    const QTransform total = place * logicalToOutput_;
    const bool plain = mode == QPainter::CompositionMode_SourceOver;
    // Shrunk pictures are smoothed; enlarged ones and raster operations keep exact pixels.
    const bool shrinking = std::abs(total.m11()) < 1.0 || std::abs(total.m22()) < 1.0;
    painter_->setTransform(total);
    painter_->setCompositionMode(mode);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, plain && shrinking);
    // The image's edges are antialiased only for plain drawing under a rotating transform, where
    // they fall between pixels.
    painter_->setRenderHint(QPainter::Antialiasing, plain && total.isRotating());
    painter_->setOpacity(opacity);
    // Target and source rectangles are the same because the transform alone places and scales the
    // image.
    painter_->drawImage(src, image, src);
    // Opacity is reset so later drawing is not faded; composition mode and antialiasing are left
    // as set, since each drawing call's Prepare sets them again.
    painter_->setOpacity(1.0);
}

// Turns a two-tone source into a mask image: the pixels that take the pattern become the
// brush colour, the others transparent.
QImage GdiEngine::PrepareMonoMask(const QImage& image, const QRectF& source, bool blackIsPattern) {
    // Converted to premultiplied ARGB32 so each pixel is one QRgb word; a pixel counts as black
    // when its gray value is under 128, pattern pixels get the brush's opaque colour and the rest
    // become 0, fully transparent. Example: with blackIsPattern, a pixel of gray 40 takes the
    // brush colour.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb brush = Color(state_.brush.color).rgb();
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const bool black = qGray(row[x]) < 128;
            row[x] = black == blackIsPattern ? brush : 0;
        }
    }
    (void)source;
    return out;
}

void GdiEngine::StretchBlt(const QRectF& dest, const QImage& image, const QRectF& source,
                           uint32_t rop) {
    if (rop == NOP) return;
    // Codes that ignore the source are pattern fills, handled by PatBlt even when no image came
    // with the record.
    if (!UsesSource(rop)) {
        PatBlt(dest, rop);
        return;
    }
    if (image.isNull()) return;  // a source that is missing or refused draws nothing
    // These two codes draw the brush only through the source's two-tone mask: PSDPxax where the
    // source is black, DSPDxax where it is white; the rest of the destination is left as it was.
    if (rop == PSDPxax || rop == DSPDxax) {
        BlitImage(dest, PrepareMonoMask(image, source, rop == PSDPxax), source,
                  QPainter::CompositionMode_SourceOver, 1.0);
        return;
    }
    const auto mode = SourceComposition(rop);
    // An alpha channel is dropped (RGB32 is opaque), so the blit combines colour values instead of
    // blending by the image's alpha.
    const QImage opaque =
        image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    // Codes without a Qt equivalent are drawn as a plain copy.
    BlitImage(dest, opaque, source, mode.value_or(QPainter::CompositionMode_SourceOver), 1.0);
}

void GdiEngine::PatBlt(const QRectF& dest, uint32_t rop) {
    if (rop == NOP || dest.width() == 0 || dest.height() == 0) return;
    if (!Prepare(false)) return;
    if (!Spend(OutputAreaWork(dest))) return;
    if (!painter_) {
        Measure(logicalToDevice_.mapRect(dest.normalized()));
        return;
    }
    QBrush brush;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // BLACKNESS and WHITENESS ignore the selected brush; DSTINVERT needs some brush only so the
    // check below does not return, NotDestination never reading its colour; PATINVERT XORs the
    // brush into the destination.
    switch (rop) {
        case BLACKNESS:
            brush = QBrush(Qt::black);
            break;
        case WHITENESS:
            brush = QBrush(Qt::white);
            break;
        case DSTINVERT:
            brush = QBrush(Qt::black);
            mode = QPainter::RasterOp_NotDestination;
            break;
        case PATINVERT:
            // MakeBrush reads the painter's transform, set by Prepare above, to keep pattern
            // brushes in device pixels.
            brush = MakeBrush(state_.brush);
            mode = QPainter::RasterOp_SourceXorDestination;
            break;
        default:
            brush = MakeBrush(state_.brush);
            break;  // PATCOPY and the like
    }
    // A null brush, or one suppressed by the R2_NOP mix mode, draws nothing, though its work is
    // already spent.
    if (brush.style() == Qt::NoBrush) return;
    painter_->setCompositionMode(mode);
    // Edges stay sharp so each pixel is either covered or not, which keeps XOR and inversion from
    // acting on partly covered pixels.
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(brush);
    painter_->drawRect(dest.normalized());
}

void GdiEngine::AlphaBlend(const QRectF& dest, const QImage& image, const QRectF& source,
                           int constantAlpha, bool perPixelAlpha) {
    // Without per-pixel alpha the image is made opaque, so only constantAlpha fades it.
    const QImage src = perPixelAlpha ? image : image.convertToFormat(QImage::Format_RGB32);
    // constantAlpha is clamped to 0..255 and scaled to an opacity: 128 gives about 0.502.
    BlitImage(dest, src, source, QPainter::CompositionMode_SourceOver,
              std::clamp(constantAlpha, 0, 255) / 255.0);
}

void GdiEngine::TransparentBlt(const QRectF& dest, const QImage& image, const QRectF& source,
                               uint32_t transparentColorRef) {
    if (image.isNull()) return;
    // Non-premultiplied ARGB32 keeps the colour bits intact, so the key is compared with alpha
    // masked off and matching pixels become 0, fully transparent. Example: a key of 0x0000FF is
    // red 255, masked 0xFF0000, which matches an opaque pixel 0xFFFF0000.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = Color(transparentColorRef).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
    }
    BlitImage(dest, out, source, QPainter::CompositionMode_SourceOver, 1.0);
}

void GdiEngine::GradientFill(const std::vector<Vertex>& v, const std::vector<uint32_t>& indices,
                             int mode) {
    if (!Prepare(false)) return;
    // Out-of-range vertex indices give null, and the rectangle or triangle using them is skipped.
    auto vertex = [&](uint32_t i) -> const Vertex* { return i < v.size() ? &v[i] : nullptr; };
    if (!painter_) {
        for (uint32_t i : indices)
            if (const Vertex* p = vertex(i))
                Measure(QRectF(logicalToDevice_.map(p->p), QSizeF(0, 0)));
        return;
    }
    painter_->setPen(Qt::NoPen);
    // Modes 0 and 1 read index pairs as opposite corners of a rectangle shaded along x or along y;
    // an odd last index is ignored.
    if (mode == 0 || mode == 1) {
        painter_->setRenderHint(QPainter::Antialiasing, false);
        for (size_t k = 0; k + 1 < indices.size(); k += 2) {
            const Vertex *a = vertex(indices[k]), *b = vertex(indices[k + 1]);
            if (!a || !b) continue;
            const QRectF r = QRectF(a->p, b->p).normalized();
            // Once the budget is spent the remaining rectangles are dropped.
            if (!Spend(OutputAreaWork(r))) return;
            // The gradient runs from a's coordinate to b's, so with a right of b, a's colour still
            // sits at a's side; the coordinate along the other axis does not matter.
            QLinearGradient g(mode == 0 ? QPointF(a->p.x(), 0) : QPointF(0, a->p.y()),
                              mode == 0 ? QPointF(b->p.x(), 0) : QPointF(0, b->p.y()));
            g.setColorAt(0, a->c);
            g.setColorAt(1, b->c);
            painter_->setBrush(g);
            painter_->drawRect(r);
        }
        return;
    }
    // Triangles shade linearly between their corners; QPainter has no such fill, so each one
    // is cut into smaller triangles until the colours across a piece are close.
    painter_->setRenderHint(QPainter::Antialiasing, false);
    struct Piece {
        Vertex a, b, c;
        int depth;
    };
    // Other modes read the indices in triples, one triangle each; leftover indices are ignored.
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        const Vertex *a = vertex(indices[k]), *b = vertex(indices[k + 1]),
                     *c = vertex(indices[k + 2]);
        if (!a || !b || !c) continue;
        // An explicit stack replaces recursion; with the depth cap of 6, one triangle yields at
        // most 4^6 = 4096 drawn pieces, and every piece popped, whether cut or drawn, spends a
        // call's work first.
        std::vector<Piece> stack{{*a, *b, *c, 0}};
        while (!stack.empty()) {
            const Piece p = stack.back();
            stack.pop_back();
            if (!Spend(budget::kDrawCallWork)) return;
            // Example: corners with red 255 and 0 differ by 255; each cut halves the differences
            // along the edges, 127, 63, 31, 15, 7, 3, so such a piece stops near depth 6, which is
            // also the cap.
            if (p.depth >= 6 || Spread(p.a.c, p.b.c, p.c.c) < 6) {
                const QPointF pts[3] = {p.a.p, p.b.p, p.c.p};
                if (!Spend(PolygonCost(pts, 3, true, logicalToOutput_, true, nullptr).work)) return;
                painter_->setBrush(Mix(p.a.c, p.b.c, p.c.c));
                painter_->drawPolygon(pts, 3);
                continue;
            }
            auto mid = [](const Vertex& x, const Vertex& y) {
                return Vertex{
                    (x.p + y.p) / 2,
                    QColor((x.c.red() + y.c.red()) / 2, (x.c.green() + y.c.green()) / 2,
                           (x.c.blue() + y.c.blue()) / 2, (x.c.alpha() + y.c.alpha()) / 2)};
            };
            // Each midpoint averages position and colour, the colour with integer division.
            const Vertex ab = mid(p.a, p.b), bc = mid(p.b, p.c), ca = mid(p.c, p.a);
            const int d = p.depth + 1;
            // The three corner triangles and the middle one between the midpoints together cover
            // the parent exactly.
            stack.push_back({p.a, ab, ca, d});
            stack.push_back({ab, p.b, bc, d});
            stack.push_back({ca, bc, p.c, d});
            stack.push_back({ab, bc, ca, d});
        }
    }
}

}  // namespace metafile
