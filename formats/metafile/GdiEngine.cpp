// Device-context state, objects, transforms, shapes, paths and clipping of the playback engine.
#include "GdiEngine.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>

#include "SysUtils.h"

namespace metafile {

using namespace gdi;

namespace {

// The high bit of an object index marks a stock object; StockObject compares the remaining bits
// with its table's numbers.
constexpr uint32_t kStockFlag = 0x80000000u;
constexpr double kMaxCoordinate = 1e9;  // beyond this Qt's rasteriser gives up anyway

// The square root of the absolute determinant, the mean scale of both axes: scaling x by 2 and y
// by 8 gives 4. Pen widths are converted between spaces with it.
double Scale(const QTransform& t) {
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// Checks the six affine entries only; a transform failing it is refused by SetWorldTransform and
// makes UpdateTransforms mark drawing unusable.
bool Finite(const QTransform& t) {
    const double v[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    for (double x : v)
        if (!std::isfinite(x) || std::abs(x) > kMaxCoordinate) return false;
    return true;
}

// An axis-aligned rectangle path answers its rectangle; anything else an empty one.
std::optional<QRectF> AsRect(const QPainterPath& path) {
    // Only 4 or 5 elements qualify, every point must sit on a corner of the bounding box, and all
    // but the first must be line-to elements; a path built by addRect passes.
    const int n = path.elementCount();
    if (n != 5 && n != 4) return std::nullopt;
    QRectF r = path.boundingRect();
    for (int i = 0; i < n; ++i) {
        const auto e = path.elementAt(i);
        if ((e.x != r.left() && e.x != r.right()) || (e.y != r.top() && e.y != r.bottom()))
            return std::nullopt;
        if (i > 0 && !e.isLineTo()) return std::nullopt;
    }
    return r;
}

// Clip combinations of large paths are costly in Qt; past this many elements a combined clip
// falls back to its bounding rectangle, which draws a little too much rather than hanging.
constexpr int kMaxClipElements = 20'000;

QPainterPath Combine(const QPainterPath& a, const QPainterPath& b, int mode) {
    // Two rectangles are intersected directly, without Qt's path set operations.
    if (mode == RGN_AND) {
        const auto ra = AsRect(a), rb = AsRect(b);
        QPainterPath out;
        if (ra && rb) {
            out.addRect(ra->intersected(*rb));
            return out;
        }
    }
    // Past the element limit RGN_AND uses the intersection of the bounding rectangles and every
    // other mode their union.
    if (a.elementCount() + b.elementCount() > kMaxClipElements) {
        QPainterPath out;
        out.addRect(mode == RGN_AND ? a.boundingRect().intersected(b.boundingRect())
                                    : a.boundingRect().united(b.boundingRect()));
        return out;
    }
    switch (mode) {
        case RGN_AND:
            return a.intersected(b);
        case RGN_OR:
            return a.united(b);
        case RGN_XOR:
            // XOR is the union less the intersection.
            return a.united(b).subtracted(a.intersected(b));
        case RGN_DIFF:
            return a.subtracted(b);
        default:
            // RGN_COPY and unknown modes answer b.
            return b;
    }
}

// A null stock object gets the null style, any other a solid one; its other fields keep their
// defaults.
LogPen StockPen(uint32_t color, bool null) {
    LogPen p;
    p.style = null ? PS_NULL : PS_SOLID;
    p.color = color;
    return p;
}

LogBrush StockBrush(uint32_t color, bool null) {
    LogBrush b;
    b.style = null ? BS_NULL : BS_SOLID;
    b.color = color;
    return b;
}

}  // namespace

// A null painter makes the engine a measuring pass: drawing calls only spend work and grow the
// device bounds. The first pen is solid black and the first brush solid white, colour refs 0 and
// 0xFFFFFF as Color reads them.
GdiEngine::GdiEngine(QPainter* painter, const QTransform& deviceToOutput, const QRectF& outputClip,
                     QPointF deviceUnitsPerMm)
    : painter_(painter),
      deviceToOutput_(deviceToOutput),
      outputClip_(outputClip),
      unitsPerMm_(deviceUnitsPerMm) {
    state_.pen = StockPen(0, false);
    state_.brush = StockBrush(0xFFFFFF, false);
    if (painter_) {
        // Antialiasing starts on; Prepare sets it again for each figure from the mix mode.
        painter_->setRenderHint(QPainter::Antialiasing, true);
        painter_->setRenderHint(QPainter::TextAntialiasing, true);
    }
}

GdiEngine::~GdiEngine() = default;

// ---- objects ----------------------------------------------------------------------------------

size_t GdiEngine::FirstFreeSlot() {
    // freeSlots_ is a min-heap of indices that were once free; a slot filled since by StoreObject
    // at an explicit index stays in it, so stale fronts are popped here until the lowest truly
    // free index remains. Example: heap {2, 5} with slot 2 refilled pops 2 and answers 5; an empty
    // heap answers the index just past the end.
    while (!freeSlots_.empty() && objects_[freeSlots_.front()].kind != GdiObject::kNone) {
        std::pop_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<>());
        freeSlots_.pop_back();
    }
    return freeSlots_.empty() ? objects_.size() : freeSlots_.front();
}

void GdiEngine::FreeSlot(uint32_t index) {
    // push_heap with greater keeps the smallest index in front; an index pushed twice is harmless,
    // both entries being popped once the slot is filled.
    freeSlots_.push_back(index);
    std::push_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<>());
}

void GdiEngine::StoreObject(uint32_t index, GdiObject object) {
    // Indices at or past kMaxObjects are ignored.
    if (index >= limits::kMaxObjects) return;
    // Slots skipped when the table grows are recorded as free: storing at 6 into a table of 3
    // frees 3, 4 and 5.
    for (size_t gap = objects_.size(); gap < index; ++gap) FreeSlot(uint32_t(gap));
    if (index >= objects_.size()) objects_.resize(index + 1);
    // Storing an empty object frees its slot as well.
    if (object.kind == GdiObject::kNone) FreeSlot(index);
    objects_[index] = std::move(object);
}

const GdiObject* GdiEngine::Object(uint32_t index) const {
    if (index >= objects_.size() || objects_[index].kind == GdiObject::kNone) return nullptr;
    return &objects_[index];
}

const GdiObject* GdiEngine::StockObject(uint32_t index) {
    // An index without the stock flag, or with a number not in the table such as 9, gives null.
    if (!(index & kStockFlag)) return nullptr;
    struct Stock {
        uint32_t number;
        GdiObject::Kind kind;
        uint32_t color;
        bool null, fixedPitch;
    };
    static const Stock stocks[] = {
        {0, GdiObject::kBrush, 0xFFFFFF, false, false},   // WHITE_BRUSH
        {1, GdiObject::kBrush, 0xC0C0C0, false, false},   // LTGRAY_BRUSH
        {2, GdiObject::kBrush, 0x808080, false, false},   // GRAY_BRUSH
        {3, GdiObject::kBrush, 0x404040, false, false},   // DKGRAY_BRUSH
        {4, GdiObject::kBrush, 0x000000, false, false},   // BLACK_BRUSH
        {5, GdiObject::kBrush, 0, true, false},           // NULL_BRUSH
        {6, GdiObject::kPen, 0xFFFFFF, false, false},     // WHITE_PEN
        {7, GdiObject::kPen, 0x000000, false, false},     // BLACK_PEN
        {8, GdiObject::kPen, 0, true, false},             // NULL_PEN
        {10, GdiObject::kFont, 0, false, true},           // OEM_FIXED_FONT
        {11, GdiObject::kFont, 0, false, true},           // ANSI_FIXED_FONT
        {12, GdiObject::kFont, 0, false, false},          // ANSI_VAR_FONT
        {13, GdiObject::kFont, 0, false, false},          // SYSTEM_FONT
        {14, GdiObject::kFont, 0, false, false},          // DEVICE_DEFAULT_FONT
        {15, GdiObject::kPalette, 0, false, false},       // DEFAULT_PALETTE
        {16, GdiObject::kFont, 0, false, true},           // SYSTEM_FIXED_FONT
        {17, GdiObject::kFont, 0, false, false},          // DEFAULT_GUI_FONT
        {18, GdiObject::kBrush, 0xFFFFFF, false, false},  // DC_BRUSH
        {19, GdiObject::kPen, 0x000000, false, false},    // DC_PEN
    };
    // Built once on first use; every entry fills both pen and brush, and SelectObject reads only
    // the one its kind names. Fonts take only a fixed pitch where marked.
    static const std::vector<GdiObject> objects = [] {
        std::vector<GdiObject> all(std::size(stocks));
        for (size_t i = 0; i < all.size(); ++i) {
            const Stock& s = stocks[i];
            GdiObject& o = all[i];
            o.kind = s.kind;
            o.pen = StockPen(s.color, s.null);
            o.brush = StockBrush(s.color, s.null);
            if (s.fixedPitch) o.font.pitchAndFamily = 1;  // FIXED_PITCH
        }
        return all;
    }();
    for (size_t i = 0; i < std::size(stocks); ++i)
        if (stocks[i].number == (index & ~kStockFlag)) return &objects[i];
    return nullptr;
}

const GdiObject* GdiEngine::ObjectOrStock(uint32_t index) const {
    return index & kStockFlag ? StockObject(index) : Object(index);
}

// The object's value is copied into the state, so deleting or replacing the object later leaves
// the selection unchanged; a region replaces the clip as with RGN_COPY, and an unknown or empty
// index is ignored.
void GdiEngine::SelectObject(uint32_t index) {
    const GdiObject* o = ObjectOrStock(index);
    if (!o) return;
    switch (o->kind) {
        case GdiObject::kPen:
            state_.pen = o->pen;
            break;
        case GdiObject::kBrush:
            state_.brush = o->brush;
            break;
        case GdiObject::kFont:
            state_.font = o->font;
            break;
        case GdiObject::kPalette:
            state_.palette = o->palette;
            break;
        case GdiObject::kRegion:
            SelectClipRegion(&o->region, RGN_COPY);
            break;
        default:
            break;
    }
}

void GdiEngine::DeleteObject(uint32_t index) {
    // Empty or out-of-range slots are ignored; a deleted slot becomes reusable through
    // FirstFreeSlot.
    if (index >= objects_.size() || objects_[index].kind == GdiObject::kNone) return;
    objects_[index] = GdiObject{};
    FreeSlot(index);
}

void GdiEngine::SelectPalette(uint32_t index) {
    const GdiObject* o = ObjectOrStock(index);
    if (o && o->kind == GdiObject::kPalette) state_.palette = o->palette;
}

QColor GdiEngine::Color(uint32_t ref) const {
    // A colour ref whose top byte is 1 indexes the selected palette by its low 16 bits, giving
    // black past its end; any other ref is read as red in the low byte, then green, then blue, the
    // top byte ignored: 0x00FF8000 gives red 0, green 128, blue 255.
    if ((ref >> 24) == 1) {
        const uint32_t i = ref & 0xFFFF;
        return i < state_.palette.size() ? QColor(state_.palette[i]) : QColor(Qt::black);
    }
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// ---- state ------------------------------------------------------------------------------------

void GdiEngine::SaveDC() {
    // Past the depth limit a save is only counted, so matching relative restores use up these
    // counts instead of popping states that were really saved.
    if (int(saved_.size()) >= limits::kMaxSaveDepth) {
        ++skippedSaves_;
        return;
    }
    saved_.push_back(state_);
}

void GdiEngine::RestoreDC(int which) {
    size_t target;  // stack size after the restore
    // Negative values restore relative to the top, using up skipped saves first. Example: with 3
    // saved states and 2 skipped, RestoreDC(-3) consumes both skipped saves, pops one state and
    // restores saved_[2].
    if (which < 0) {
        int64_t pops = -int64_t(which);
        const int64_t skipped = std::min<int64_t>(pops, skippedSaves_);
        skippedSaves_ -= int(skipped);
        pops -= skipped;
        if (pops == 0) return;
        if (uint64_t(pops) > saved_.size()) return;  // GDI refuses
        target = saved_.size() - size_t(pops);
    } else if (which > 0 && size_t(which) <= saved_.size()) {
        target = size_t(which) - 1;
        skippedSaves_ = 0;
    } else {
        return;
    }
    state_ = std::move(saved_[target]);
    saved_.resize(target);
    Dirty();
    // The restored state may carry another clip, so it is applied again before the next figure.
    clipApplied_ = false;
}

void GdiEngine::SetMapMode(int mode) {
    // Modes outside MM_TEXT through MM_ANISOTROPIC are ignored.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    state_.mapMode = mode;
    Dirty();
}

void GdiEngine::SetWindowExt(QPointF e) {
    // A zero extent is refused because PageTransform divides by the window extent.
    if (e.x() == 0 || e.y() == 0) return;
    state_.windowExt = e;
    Dirty();
}

void GdiEngine::SetViewportExt(QPointF e) {
    if (e.x() == 0 || e.y() == 0) return;
    state_.viewportExt = e;
    Dirty();
}

void GdiEngine::ScaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
    // Zero denominators are ignored, and the result still goes through SetWindowExt, which refuses
    // a zero product. Example: extent (1000, 500) scaled by 1/2 and 3/1 becomes (500, 1500).
    if (xDen == 0 || yDen == 0) return;
    SetWindowExt({state_.windowExt.x() * xNum / xDen, state_.windowExt.y() * yNum / yDen});
}

void GdiEngine::ScaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
    if (xDen == 0 || yDen == 0) return;
    SetViewportExt({state_.viewportExt.x() * xNum / xDen, state_.viewportExt.y() * yNum / yDen});
}

void GdiEngine::SetWorldTransform(const QTransform& t) {
    // Non-finite, huge or nearly singular transforms are refused and the old one is kept.
    if (!Finite(t) || std::abs(t.determinant()) < 1e-12) return;
    state_.world = t;
    Dirty();
}

void GdiEngine::ModifyWorldTransform(const QTransform& t, int mode) {
    // Mode 1 resets to identity; 2 applies t before the current transform (Qt maps row vectors, so
    // t * world maps by t first), 3 after it, 4 replaces it; other modes are ignored. Modes 2 to 4
    // return early since SetWorldTransform checks the result and calls Dirty itself.
    switch (mode) {
        case 1:
            state_.world = QTransform();
            break;
        case 2:
            SetWorldTransform(t * state_.world);
            return;
        case 3:
            SetWorldTransform(state_.world * t);
            return;
        case 4:
            SetWorldTransform(t);
            return;
        default:
            return;
    }
    Dirty();
}

QTransform GdiEngine::PageTransform() const {
    const DcState& s = state_;
    double sx = 1, sy = 1;
    // Fixed modes turn logical units into millimetres and then device units, negating y so logical
    // y grows upward: MM_HIMETRIC with 4 device units per mm gives sx = 0.04 and sy = -0.04.
    // MM_TEXT keeps a scale of 1.
    auto fixed = [&](double mmPerUnit) {
        sx = unitsPerMm_.x() * mmPerUnit;
        sy = -unitsPerMm_.y() * mmPerUnit;
    };
    switch (s.mapMode) {
        case MM_LOMETRIC:
            fixed(0.1);
            break;
        case MM_HIMETRIC:
            fixed(0.01);
            break;
        case MM_LOENGLISH:
            fixed(0.254);
            break;
        case MM_HIENGLISH:
            fixed(0.0254);
            break;
        case MM_TWIPS:
            fixed(25.4 / 1440);
            break;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC:
            sx = s.viewportExt.x() / s.windowExt.x();
            sy = s.viewportExt.y() / s.windowExt.y();
            // Isotropic mapping uses the smaller magnitude on both axes, keeping each sign:
            // viewport (400, 300) over window (100, -100) gives 4 and -3, which become 3 and -3.
            if (s.mapMode == MM_ISOTROPIC) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default:
            break;
    }
    // The translation puts windowOrg on viewportOrg: windowOrg times the scale plus this offset
    // equals viewportOrg.
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                      s.viewportOrg.y() - s.windowOrg.y() * sy);
}

void GdiEngine::UpdateTransforms() {
    // The cached transforms are rebuilt only after transformValid_ is cleared.
    if (transformValid_) return;
    // World then page gives logical to device, and deviceToOutput_ after that gives logical to
    // output pixels.
    logicalToDevice_ = state_.world * PageTransform();
    logicalToOutput_ = logicalToDevice_ * deviceToOutput_;
    // Any entry out of range or an output determinant below 1e-18 leaves transformUsable_ false,
    // and Prepare then draws nothing.
    transformUsable_ = Finite(logicalToDevice_) && Finite(logicalToOutput_) &&
                       std::abs(logicalToOutput_.determinant()) > 1e-18;
    transformValid_ = true;
}

QTransform GdiEngine::LogicalToDevice() {
    UpdateTransforms();
    return logicalToDevice_;
}

// ---- drawing plumbing -------------------------------------------------------------------------

void GdiEngine::ApplyClip() {
    // Identity first, so outputClip_ is taken in output pixels.
    painter_->setTransform(QTransform());
    painter_->setClipRect(outputClip_);
    std::optional<QPainterPath> clip = state_.clip;
    // The meta clip is intersected with the current clip; either alone is used as it is.
    if (state_.metaClip)
        clip = clip ? CombineClip(*state_.metaClip, *clip, RGN_AND) : state_.metaClip;
    clipDrawWork_ = 0;
    if (clip) {
        painter_->setTransform(deviceToOutput_);
        if (const auto r = AsRect(*clip)) {
            painter_->setClipRect(*r, Qt::IntersectClip);
        } else {
            // Qt rasterises a clip path once, and every figure drawn inside it is cut along
            // the clip's spans in each of its rows.
            Spend(PathCost(*clip, deviceToOutput_, true, nullptr).work);
            // SpendFigure adds clipDrawWork_ to the work of every later figure until the clip is
            // applied again.
            clipDrawWork_ = clip->elementCount();
            painter_->setClipPath(*clip, Qt::IntersectClip);
        }
    }
    clipApplied_ = true;
}

bool GdiEngine::Prepare(bool deviceSpace) {
    UpdateTransforms();
    if (!transformUsable_ || !Alive()) return false;
    if (!painter_) return true;
    if (!clipApplied_) ApplyClip();
    // ApplyClip can spend the budget on a path clip, so Alive is checked again after it.
    if (!Alive()) return false;
    // deviceSpace selects the transform for figures already in device units, as DrawDeviceFigure
    // and InvertRegion pass them.
    painter_->setTransform(deviceSpace ? deviceToOutput_ : logicalToOutput_);
    painter_->setCompositionMode(PenComposition());
    // Smoothing stays on only for mix modes whose result does not depend on the destination (copy
    // pen, black, white); the others draw sharp.
    painter_->setRenderHint(QPainter::Antialiasing, state_.rop2 == R2_COPYPEN ||
                                                        state_.rop2 == R2_BLACK ||
                                                        state_.rop2 == R2_WHITE);
    painter_->setBackgroundMode(state_.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_->setBackground(Color(state_.bkColor));
    return true;
}

// R2_COPYPEN, R2_BLACK, R2_WHITE, R2_NOP and unknown modes draw normally; black and white come
// from the colour overrides in MakePen and MakeBrush, and R2_NOP from their drawing nothing.
QPainter::CompositionMode GdiEngine::PenComposition() const {
    switch (state_.rop2) {
        case R2_XORPEN:
            return QPainter::RasterOp_SourceXorDestination;
        case R2_NOTXORPEN:
            return QPainter::RasterOp_NotSourceXorDestination;
        case R2_MASKPEN:
            return QPainter::RasterOp_SourceAndDestination;
        case R2_MERGEPEN:
            return QPainter::RasterOp_SourceOrDestination;
        case R2_NOTCOPYPEN:
            return QPainter::RasterOp_NotSource;
        case R2_NOT:
            return QPainter::RasterOp_NotDestination;
        case R2_MASKPENNOT:
            return QPainter::RasterOp_SourceAndNotDestination;
        case R2_MASKNOTPEN:
            return QPainter::RasterOp_NotSourceAndDestination;
        case R2_NOTMERGEPEN:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case R2_MERGENOTPEN:
            return QPainter::RasterOp_NotSourceOrDestination;
        case R2_MERGEPENNOT:
            return QPainter::RasterOp_SourceOrNotDestination;
        case R2_NOTMASKPEN:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        default:
            return QPainter::CompositionMode_SourceOver;
    }
}

// Returns false when no line is to be drawn. logicalToPainter turns a logical width into the
// painter's units: 1 when the painter works in logical units, the logical-to-device scale when it
// works in device units.
bool GdiEngine::MakePen(QPen& pen, double logicalToPainter) {
    const LogPen& lp = state_.pen;
    const uint32_t style = lp.style & PS_STYLE_MASK;
    if (style == PS_NULL || state_.rop2 == R2_NOP) return false;
    QColor color = Color(lp.color);
    if (state_.rop2 == R2_BLACK) color = Qt::black;
    if (state_.rop2 == R2_WHITE) color = Qt::white;
    const double outputScale = Scale(logicalToOutput_);
    const double outputWidth = std::abs(lp.width) * outputScale;
    // A pen is cosmetic, one output pixel wide, when its width is 0, narrower than an output
    // pixel, or an extended pen not marked geometric. Example: width 3 at an output scale of 0.2
    // is 0.6 pixels, so it is drawn cosmetic.
    const bool cosmetic =
        lp.width == 0 || outputWidth < 1.0 || (lp.extended && !(lp.style & PS_GEOMETRIC));
    pen = QPen(color);
    if (cosmetic) {
        pen.setCosmetic(true);
        pen.setWidthF(1.0);
    } else {
        // A width beyond a few times the output is as good as infinite and costs far more.
        const double maxWidth = 4.0 * std::max(outputClip_.width(), outputClip_.height()) + 64;
        // The limit is in output pixels, divided by the scale to give logical units: a 1000 x 800
        // output allows 4064 pixels, which is 2032 logical units at a scale of 2.
        const double width =
            std::min(std::abs(lp.width), maxWidth / outputScale) * logicalToPainter;
        // A width that still comes out non-finite, zero or huge falls back to a cosmetic pen.
        if (std::isfinite(width) && width > 0 && width < 1e9) {
            pen.setWidthF(width);
        } else {
            pen.setCosmetic(true);
            pen.setWidthF(1.0);
        }
    }
    switch (lp.style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE:
            pen.setCapStyle(Qt::SquareCap);
            break;
        case PS_ENDCAP_FLAT:
            pen.setCapStyle(Qt::FlatCap);
            break;
        default:
            pen.setCapStyle(Qt::RoundCap);
            break;
    }
    switch (lp.style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL:
            pen.setJoinStyle(Qt::BevelJoin);
            break;
        case PS_JOIN_MITER:
            pen.setJoinStyle(Qt::MiterJoin);
            // The miter limit is kept within 1 to 100.
            pen.setMiterLimit(std::clamp(state_.miterLimit, 1.0, 100.0));
            break;
        default:
            pen.setJoinStyle(Qt::RoundJoin);
            break;
    }
    // Plain pens wider than a pixel are always solid; extended pens keep their style.
    const bool styled = lp.extended || cosmetic;
    if (styled) {
        // Qt measures dashes in pen widths; GDI in device pixels for cosmetic pens.
        switch (style) {
            case PS_DASH:
                pen.setDashPattern({18, 6});
                break;
            case PS_DOT:
            case PS_ALTERNATE:
                pen.setDashPattern({3, 3});
                break;
            case PS_DASHDOT:
                pen.setDashPattern({9, 6, 3, 6});
                break;
            case PS_DASHDOTDOT:
                pen.setDashPattern({9, 3, 3, 3, 3, 3});
                break;
            case PS_USERSTYLE: {
                QList<qreal> dashes;
                // User dash lengths are divided by the pen width, since Qt multiplies them by it;
                // at most 32 are kept, each clamped to 0.1..10 000, and an odd count repeats its
                // last value so dashes and gaps pair up. Example: width 4 and dashes {8, 4, 2}
                // give {2, 1, 0.5, 0.5}.
                const double unit = cosmetic ? 1.0 : std::max(std::abs(lp.width), 1e-9);
                for (size_t i = 0; i < lp.dashes.size() && i < 32; ++i)
                    dashes.append(std::clamp(lp.dashes[i] / unit, 0.1, 1e4));
                if (dashes.size() % 2) dashes.append(dashes.back());
                if (!dashes.isEmpty()) pen.setDashPattern(dashes);
                break;
            }
            default:
                break;
        }
        // Wide pens with a built-in dash style get flat caps, so round or square caps do not
        // lengthen each dash by the pen width.
        if (!cosmetic && style != PS_SOLID && style != PS_USERSTYLE && style != PS_INSIDEFRAME)
            pen.setCapStyle(Qt::FlatCap);
    }
    return true;
}

QBrush GdiEngine::MakeBrush(const LogBrush& lb) {
    // R2_NOP gives no fill at all, and R2_BLACK and R2_WHITE override the brush whatever its
    // style.
    if (state_.rop2 == R2_NOP) return Qt::NoBrush;
    QColor color = Color(lb.color);
    if (state_.rop2 == R2_BLACK) return QBrush(Qt::black);
    if (state_.rop2 == R2_WHITE) return QBrush(Qt::white);
    switch (lb.style) {
        case BS_NULL:
            return Qt::NoBrush;
        case BS_HATCHED: {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                     Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
            // A hatch number past the six Qt patterns falls back to a solid brush.
            return QBrush(color, lb.hatch < 6 ? hatches[lb.hatch] : Qt::SolidPattern);
        }
        case BS_PATTERN:
        case BS_DIBPATTERN:
        case BS_DIBPATTERNPT:
        case BS_DIBPATTERN8X8:
        case BS_PATTERN8X8: {
            // A pattern brush without an image fills with its solid colour.
            if (lb.pattern.isNull()) return QBrush(color);
            QImage image = lb.pattern;
            // A two-colour pattern takes the text colour for index 0 and the background colour for
            // index 1.
            if (lb.monoPattern && image.format() == QImage::Format_Mono) {
                image.setColor(0, Color(state_.textColor).rgb());
                image.setColor(1, Color(state_.bkColor).rgb());
            }
            QBrush brush(image);
            if (painter_) {
                // The pattern keeps its size in device pixels, whatever the transforms.
                bool ok = false;
                // The brush transform undoes the painter's current transform and applies device to
                // output, so MakeBrush must run after Prepare has set the painter's transform for
                // the figure.
                const QTransform inverse = painter_->transform().inverted(&ok);
                if (ok) brush.setTransform(deviceToOutput_ * inverse);
            }
            return brush;
        }
        default:
            return QBrush(color);
    }
}

void GdiEngine::Measure(const QRectF& deviceRect) {
    if (!deviceRect.isValid() && deviceRect.isNull()) return;
    const QRectF r = deviceRect.normalized();
    // bounds_ gathers the union of everything measured, in device units; the first rectangle
    // starts it.
    bounds_ = bounds_.isNull() ? r : bounds_.united(r);
}

bool GdiEngine::AllowBitmap(int64_t width, int64_t height, size_t bitsBytes) {
    // A record without bits has nothing to draw: nothing is allocated for it.
    if (bitsBytes == 0 || width <= 0 || height <= 0) return false;
    // Run-length bits yield the most pixels per byte of any coding a bitmap record has. What
    // the bits could not fill is drawn from the playback's small allowance for short data.
    if (!pixels_.TryClaimCoded(width, height, bitsBytes, pixel_budget::Coding::kRunLength, 4))
        return false;
    // Besides the pixel claim, time work is spent in proportion to the pixel count.
    return Spend(width * height / budget::kBitmapPixelsPerUnit);
}

void GdiEngine::DrawFigure(const QPainterPath& logical, bool fill, bool stroke) {
    // Inside a path bracket figures are collected into path_ in device units and not drawn.
    if (inPath_) {
        AddToPath(logical);
        return;
    }
    if (!Prepare(false)) return;
    if (!painter_) {
        // A measuring pass spends one unit per element and records the figure's device bounds.
        if (Spend(logical.elementCount())) Measure(logicalToDevice_.map(logical).boundingRect());
        return;
    }
    QPainterPath p = logical;
    // The fill rule matters only for fills, so it is set only then.
    if (fill) p.setFillRule(FillRule());
    DrawInk(p, fill, stroke, 1.0);
}

void GdiEngine::DrawDeviceFigure(const QPainterPath& device, bool fill, bool stroke) {
    if (!Prepare(true)) return;
    if (!painter_) {
        if (Spend(device.elementCount())) Measure(device.boundingRect());
        return;
    }
    // Pen widths are logical, so for a painter in device units they are scaled by the
    // logical-to-device scale: a scale of 2 turns a width of 3 into 6.
    DrawInk(device, fill, stroke, Scale(logicalToDevice_));
}

void GdiEngine::DrawInk(const QPainterPath& path, bool fill, bool stroke, double penScale) {
    QPen pen;
    const bool hasPen = stroke && MakePen(pen, penScale);
    const QBrush brush = fill ? MakeBrush(state_.brush) : QBrush(Qt::NoBrush);
    const bool hasBrush = brush.style() != Qt::NoBrush;
    if (!hasPen && !hasBrush) {
        // A figure with neither pen nor brush still spends its element count.
        Spend(path.elementCount());
        return;
    }
    // Costed with the painter's current transform, which Prepare set; SpendFigure may turn
    // antialiasing off where smoothing would cost too much.
    if (!SpendFigure(PathCost(path, painter_->transform(), hasBrush, hasPen ? &pen : nullptr)))
        return;
    painter_->setPen(hasPen ? pen : QPen(Qt::NoPen));
    painter_->setBrush(brush);
    painter_->drawPath(path);
}

void GdiEngine::AddToPath(const QPainterPath& logical) {
    UpdateTransforms();
    if (!transformUsable_) return;
    // Points are counted even past the limit, so once kMaxPathPoints is exceeded every later
    // addition is dropped until BeginPath or AbortPath resets the count.
    pathPoints_ += size_t(logical.elementCount());
    if (pathPoints_ > limits::kMaxPathPoints) return;
    path_.addPath(logicalToDevice_.map(logical));
}

// ---- lines and shapes -------------------------------------------------------------------------

void GdiEngine::MoveTo(QPointF p) {
    // The current position moves even when the transform is unusable or the path is full.
    state_.currentPos = p;
    if (inPath_) {
        UpdateTransforms();
        if (transformUsable_ && ++pathPoints_ <= limits::kMaxPathPoints)
            path_.moveTo(logicalToDevice_.map(p));
    }
}

void GdiEngine::LineTo(QPointF p) {
    PolylineTo(&p, 1);
}

void GdiEngine::PolylineTo(const QPointF* points, size_t count) {
    if (count == 0) return;
    if (inPath_) {
        UpdateTransforms();
        pathPoints_ += count;
        if (transformUsable_ && pathPoints_ <= limits::kMaxPathPoints) {
            // An empty path starts at the current position, so the first segment comes from there.
            if (path_.elementCount() == 0) path_.moveTo(logicalToDevice_.map(state_.currentPos));
            for (size_t i = 0; i < count; ++i) path_.lineTo(logicalToDevice_.map(points[i]));
        }
    } else {
        QPainterPath p(state_.currentPos);
        for (size_t i = 0; i < count; ++i) p.lineTo(points[i]);
        DrawFigure(p, false, true);
    }
    // The current position becomes the last point whether the line was drawn or collected.
    state_.currentPos = points[count - 1];
}

void GdiEngine::Polyline(const QPointF* points, size_t count) {
    if (count < 2) return;
    // Paths and measuring passes go through DrawFigure; painting draws the points directly, costed
    // as an open figure. The current position is left where it was.
    if (inPath_ || !painter_) {
        QPainterPath p(points[0]);
        for (size_t i = 1; i < count; ++i) p.lineTo(points[i]);
        DrawFigure(p, false, true);
        return;
    }
    if (!Prepare(false)) return;
    QPen pen;
    if (!MakePen(pen, 1.0)) {
        // Without a pen the points still spend their count.
        Spend(int64_t(count));
        return;
    }
    if (!SpendFigure(PolygonCost(points, count, false, logicalToOutput_, false, &pen))) return;
    painter_->setPen(pen);
    painter_->drawPolyline(points, int(count));
}

void GdiEngine::Polygon(const QPointF* points, size_t count) {
    if (count < 2) return;
    if (inPath_ || !painter_) {
        QPainterPath p(points[0]);
        for (size_t i = 1; i < count; ++i) p.lineTo(points[i]);
        p.closeSubpath();
        DrawFigure(p, true, true);
        return;
    }
    if (!Prepare(false)) return;
    QPen pen;
    const bool hasPen = MakePen(pen, 1.0);
    const QBrush brush = MakeBrush(state_.brush);
    const bool hasBrush = brush.style() != Qt::NoBrush;
    if (!hasPen && !hasBrush) {
        Spend(int64_t(count));
        return;
    }
    if (!SpendFigure(
            PolygonCost(points, count, true, logicalToOutput_, hasBrush, hasPen ? &pen : nullptr)))
        return;
    painter_->setPen(hasPen ? pen : QPen(Qt::NoPen));
    painter_->setBrush(brush);
    // drawPolygon closes the figure itself.
    painter_->drawPolygon(points, int(count), FillRule());
}

void GdiEngine::PolyPolygon(const QPointF* points, const std::vector<uint32_t>& counts) {
    QPainterPath p;
    size_t at = 0;
    // counts walk consecutive runs of points; a run under 2 points is skipped but still advances,
    // and the caller must supply as many points as the counts add up to.
    for (uint32_t n : counts) {
        if (n >= 2) {
            p.moveTo(points[at]);
            for (size_t i = 1; i < n; ++i) p.lineTo(points[at + i]);
            p.closeSubpath();
        }
        at += n;
    }
    DrawFigure(p, true, true);
}

void GdiEngine::PolyPolyline(const QPointF* points, const std::vector<uint32_t>& counts) {
    QPainterPath p;
    size_t at = 0;
    for (uint32_t n : counts) {
        if (n >= 2) {
            p.moveTo(points[at]);
            for (size_t i = 1; i < n; ++i) p.lineTo(points[at + i]);
        }
        at += n;
    }
    DrawFigure(p, false, true);
}

void GdiEngine::PolyBezier(const QPointF* points, size_t count) {
    if (count < 4) return;
    QPainterPath p(points[0]);
    // After the first point, each full group of three makes a curve and points after the last
    // group are ignored: with 6 points, points 1 to 3 make one curve and 4 and 5 are dropped.
    for (size_t i = 1; i + 2 < count; i += 3) p.cubicTo(points[i], points[i + 1], points[i + 2]);
    DrawFigure(p, false, true);
}

void GdiEngine::PolyBezierTo(const QPointF* points, size_t count) {
    if (count < 3) return;
    // The count is cut to whole groups of three, so 7 points use 6 and the current position
    // becomes points[5].
    count -= count % 3;
    if (inPath_) {
        UpdateTransforms();
        pathPoints_ += count;
        if (transformUsable_ && pathPoints_ <= limits::kMaxPathPoints) {
            const QTransform& t = logicalToDevice_;
            if (path_.elementCount() == 0) path_.moveTo(t.map(state_.currentPos));
            for (size_t i = 0; i + 2 < count; i += 3)
                path_.cubicTo(t.map(points[i]), t.map(points[i + 1]), t.map(points[i + 2]));
        }
    } else {
        QPainterPath p(state_.currentPos);
        for (size_t i = 0; i + 2 < count; i += 3)
            p.cubicTo(points[i], points[i + 1], points[i + 2]);
        DrawFigure(p, false, true);
    }
    state_.currentPos = points[count - 1];
}

void GdiEngine::PolyDraw(const QPointF* points, const uint8_t* types, size_t count) {
    QPainterPath p(state_.currentPos);
    for (size_t i = 0; i < count; ++i) {
        // The low bit of a type closes the figure; of the rest, 6 moves, 2 draws a line and 4
        // starts a Bézier with the next two points, skipped when fewer than three points remain;
        // other values add nothing.
        const uint8_t type = types[i] & ~1;
        if (type == 6) {
            p.moveTo(points[i]);
        } else if (type == 2) {
            p.lineTo(points[i]);
        } else if (type == 4 && i + 2 < count) {
            p.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        }
        // After a Bézier, i points at its last point, so that point's close bit is the one read.
        if (types[i] & 1) p.closeSubpath();
    }
    // The path starts at the current position, and the current position becomes the last point
    // even if that point was skipped.
    if (count) state_.currentPos = points[count - 1];
    DrawFigure(p, false, true);
}

void GdiEngine::Rectangle(const QRectF& box) {
    QPainterPath p;
    p.addRect(box.normalized());
    DrawFigure(p, true, true);
}

void GdiEngine::RoundRect(const QRectF& box, QSizeF corner) {
    QPainterPath p;
    const QRectF r = box.normalized();
    // The corner size is a full ellipse, halved to radii and limited to half the box: a 100 x 40
    // box with corner (30, 60) gets radii 15 and 20.
    p.addRoundedRect(r, std::min(std::abs(corner.width()) / 2, r.width() / 2),
                     std::min(std::abs(corner.height()) / 2, r.height() / 2));
    DrawFigure(p, true, true);
}

void GdiEngine::Ellipse(const QRectF& box) {
    QPainterPath p;
    p.addEllipse(box.normalized());
    DrawFigure(p, true, true);
}

QPainterPath GdiEngine::ArcPath(ArcKind kind, const QRectF& rawBox, QPointF start, QPointF end,
                                QPointF* arcStart, QPointF* arcEnd) {
    const QRectF box = rawBox.normalized();
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    QPainterPath p;
    // A box with no width or height gives an empty path, which Arc then ignores.
    if (!(rx > 0 && ry > 0)) return p;
    // Qt measures angles on the ellipse's parameter, counter-clockwise on screen.
    auto angleOf = [&](QPointF q) {
        // Each point is scaled onto a unit circle first, so any point along the ray from the
        // centre gives the same angle; y is negated because Qt's angles run counter-clockwise with
        // y down.
        return qRadiansToDegrees(std::atan2(-(q.y() - c.y()) / ry, (q.x() - c.x()) / rx));
    };
    const double a1 = angleOf(start), a2 = angleOf(end);
    if (!std::isfinite(a1) || !std::isfinite(a2)) return p;
    UpdateTransforms();
    bool counterClockwise = state_.arcDirection != 2;
    // An arcDirection of 2 draws clockwise, and a mirroring logical-to-device transform reverses
    // the direction as seen on the device.
    if (logicalToDevice_.determinant() < 0) counterClockwise = !counterClockwise;
    double sweep = std::fmod(a2 - a1, 360.0);
    // The sweep is brought into (0, 360] counter-clockwise or [-360, 0) clockwise, so equal start
    // and end give a full ellipse. Example: from 0 to 90 degrees sweeps 90 counter-clockwise and
    // -270 clockwise.
    if (counterClockwise) {
        if (sweep <= 1e-9) sweep += 360;
    } else {
        if (sweep >= -1e-9) sweep -= 360;
    }
    auto pointAt = [&](double deg) {
        const double r = qDegreesToRadians(deg);
        return QPointF(c.x() + rx * std::cos(r), c.y() - ry * std::sin(r));
    };
    // The actual start and end on the ellipse are reported, which ArcTo uses for its joining line
    // and new current position.
    if (arcStart) *arcStart = pointAt(a1);
    if (arcEnd) *arcEnd = pointAt(a1 + sweep);
    // A pie runs from the centre out and closes back to it; a chord closes across the arc; a plain
    // arc stays open.
    if (kind == kPie) {
        p.moveTo(c);
        p.arcTo(box, a1, sweep);
        p.closeSubpath();
    } else {
        p.arcMoveTo(box, a1);
        p.arcTo(box, a1, sweep);
        if (kind == kChord) p.closeSubpath();
    }
    return p;
}

void GdiEngine::Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end) {
    QPointF from, to;
    QPainterPath p = ArcPath(kind, box, start, end, &from, &to);
    if (p.isEmpty()) return;
    // ArcTo draws a line from the current position to the arc's start, then the arc, and moves the
    // current position to the arc's end.
    if (kind == kArcTo) {
        QPainterPath joined(state_.currentPos);
        joined.lineTo(from);
        joined.connectPath(p);
        if (inPath_) {
            UpdateTransforms();
            if (transformUsable_) {
                if (path_.elementCount() == 0)
                    path_.moveTo(logicalToDevice_.map(state_.currentPos));
                path_.connectPath(logicalToDevice_.map(joined));
            }
        } else {
            DrawFigure(joined, false, true);
        }
        state_.currentPos = to;
        return;
    }
    DrawFigure(p, kind != kArc, true);
}

void GdiEngine::AngleArc(QPointF c, double radius, double startDeg, double sweepDeg) {
    if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
    // The sweep is limited to ten turns either way.
    sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    const double r0 = qDegreesToRadians(startDeg), r1 = qDegreesToRadians(startDeg + sweepDeg);
    const QPointF from(c.x() + radius * std::cos(r0), c.y() - radius * std::sin(r0));
    const QPointF to(c.x() + radius * std::cos(r1), c.y() - radius * std::sin(r1));
    // The figure starts with a line from the current position to the arc's start.
    QPainterPath p(state_.currentPos);
    p.lineTo(from);
    p.arcTo(box.normalized(), startDeg, sweepDeg);
    if (inPath_) {
        UpdateTransforms();
        if (transformUsable_) {
            if (path_.elementCount() == 0) path_.moveTo(logicalToDevice_.map(state_.currentPos));
            path_.connectPath(logicalToDevice_.map(p));
        }
    } else {
        DrawFigure(p, false, true);
    }
    state_.currentPos = to;
}

void GdiEngine::SetPixel(QPointF p, uint32_t colorRef) {
    if (!Prepare(false)) return;
    const QPointF d = logicalToDevice_.map(p);
    // The point is snapped to the device pixel containing it and filled in device units.
    const QRectF pixel(std::floor(d.x()), std::floor(d.y()), 1, 1);
    if (!painter_) {
        Measure(pixel);
        return;
    }
    painter_->setTransform(deviceToOutput_);
    painter_->fillRect(pixel, Color(colorRef));
}

// ---- paths ------------------------------------------------------------------------------------

void GdiEngine::BeginPath() {
    // Starting a path discards any path still open.
    path_ = QPainterPath();
    pathPoints_ = 0;
    inPath_ = true;
}

void GdiEngine::AbortPath() {
    path_ = QPainterPath();
    pathPoints_ = 0;
    inPath_ = false;
}

void GdiEngine::CloseFigure() {
    if (inPath_ && path_.elementCount() > 0) path_.closeSubpath();
}

Qt::FillRule GdiEngine::FillRule() const {
    return state_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
}

QPainterPath GdiEngine::TakePath() {
    // Taking the path ends the bracket; the path keeps the fill mode current at this moment.
    QPainterPath p = std::move(path_);
    AbortPath();
    p.setFillRule(FillRule());
    return p;
}

void GdiEngine::DrawPath(bool fill, bool stroke) {
    DrawDeviceFigure(TakePath(), fill, stroke);
}

void GdiEngine::FlattenPath() {
    if (path_.isEmpty()) return;
    QPainterPath flat;
    // Curves become straight segments, each subpath its own polygon.
    for (const QPolygonF& poly : path_.toSubpathPolygons()) flat.addPolygon(poly);
    path_ = flat;
}

void GdiEngine::WidenPath() {
    UpdateTransforms();
    QPen pen;
    if (path_.isEmpty() || !MakePen(pen, Scale(logicalToDevice_))) return;
    // A cosmetic pen is made one output pixel wide in device units: with device to output at a
    // scale of 0.5 it becomes 2 device units.
    if (pen.isCosmetic()) pen.setWidthF(1.0 / std::max(Scale(deviceToOutput_), 1e-9));
    QPainterPathStroker stroker(pen);
    // The path is replaced by the outline of its stroke, which a later fill or clip then uses.
    path_ = stroker.createStroke(path_);
}

void GdiEngine::SelectClipPath(int mode) {
    const QPainterPath p = TakePath();
    SelectClipRegion(&p, mode);
}

// ---- clipping and regions ---------------------------------------------------------------------

QPainterPath GdiEngine::ClipOrAll() const {
    // With no clip the whole output, in device units, serves as the clip.
    if (state_.clip) return *state_.clip;
    // Everything the output can show, in device space, with a margin.
    bool ok = false;
    const QTransform toDevice = deviceToOutput_.inverted(&ok);
    QPainterPath all;
    // If device to output cannot be inverted, a fixed square of 2e6 device units is used.
    QRectF r = ok ? toDevice.mapRect(outputClip_) : QRectF(-1e6, -1e6, 2e6, 2e6);
    // The rectangle grows by its own size plus 16 on each side: an output mapping to (0, 0, 100,
    // 50) becomes (-116, -66) with size 332 x 182.
    all.addRect(r.adjusted(-r.width() - 16, -r.height() - 16, r.width() + 16, r.height() + 16));
    return all;
}

QPainterPath GdiEngine::CombineClip(const QPainterPath& a, const QPainterPath& b, int mode) {
    // Qt's set operations on paths cost about 1.5 us for each element of the two; a clip cut
    // by many rectangles in turn grows with each, and a thousand of them took seconds.
    if (!(mode == RGN_AND && AsRect(a) && AsRect(b)) &&
        !Spend(budget::kDrawCallWork + 48 * int64_t(a.elementCount() + b.elementCount())))
        return a;
    return Combine(a, b, mode);
}

void GdiEngine::SetClip(std::optional<QPainterPath> clip) {
    state_.clip = std::move(clip);
    // The clip reaches the painter lazily, at the next Prepare.
    clipApplied_ = false;
}

void GdiEngine::IntersectClipRect(const QRectF& logical) {
    UpdateTransforms();
    if (!transformUsable_) return;
    QPainterPath r;
    r.addRect(logical.normalized());
    // The rectangle is mapped into device units; under a rotation it becomes a general path and
    // loses the cheap rectangle case.
    SetClip(CombineClip(ClipOrAll(), logicalToDevice_.map(r), RGN_AND));
}

void GdiEngine::ExcludeClipRect(const QRectF& logical) {
    UpdateTransforms();
    if (!transformUsable_) return;
    QPainterPath r;
    r.addRect(logical.normalized());
    SetClip(CombineClip(ClipOrAll(), logicalToDevice_.map(r), RGN_DIFF));
}

void GdiEngine::OffsetClip(QPointF logical) {
    UpdateTransforms();
    if (!state_.clip || !transformUsable_) return;
    // Mapping both the offset and the origin and subtracting leaves only the linear part: a scale
    // of 2 with any translation turns an offset of (3, 4) into (6, 8).
    const QPointF d = logicalToDevice_.map(logical) - logicalToDevice_.map(QPointF(0, 0));
    SetClip(state_.clip->translated(d));
}

void GdiEngine::SelectClipRegion(const QPainterPath* region, int mode) {
    if (!region) {
        // A null region only clears the clip with RGN_COPY; with other modes it is ignored.
        if (mode == RGN_COPY) SetClip(std::nullopt);
        return;
    }
    if (mode == RGN_COPY) {
        SetClip(*region);
        return;
    }
    // Modes outside RGN_AND through RGN_DIFF are ignored; the others combine with the current
    // clip, or with the whole output when there is none.
    if (mode < RGN_AND || mode > RGN_DIFF) return;
    SetClip(CombineClip(ClipOrAll(), *region, mode));
}

void GdiEngine::SetMetaRegion() {
    if (!state_.clip) return;
    // The current clip is folded into the meta clip and then cleared; with no clip nothing
    // changes.
    state_.metaClip =
        state_.metaClip ? CombineClip(*state_.metaClip, *state_.clip, RGN_AND) : state_.clip;
    SetClip(std::nullopt);
}

void GdiEngine::FillRegion(const QPainterPath& region, const LogBrush& brush) {
    const LogBrush saved = state_.brush;
    // The brush is swapped only for this fill and restored after it.
    state_.brush = brush;
    DrawDeviceFigure(region, true, false);
    state_.brush = saved;
}

void GdiEngine::PaintRegion(const QPainterPath& region) {
    DrawDeviceFigure(region, true, false);
}

void GdiEngine::FrameRegion(const QPainterPath& region, const LogBrush& brush, QSizeF size) {
    const LogPen saved = state_.pen;
    state_.pen = LogPen{};
    state_.pen.color = brush.color;
    // The frame is a geometric pen as wide as the larger of the two sizes, mitred with flat ends
    // and stroked along the region's outline; the previous pen is restored after it.
    state_.pen.width = std::max(std::abs(size.width()), std::abs(size.height()));
    state_.pen.style = PS_SOLID | PS_JOIN_MITER | PS_ENDCAP_FLAT;
    state_.pen.extended = true;
    state_.pen.style |= PS_GEOMETRIC;
    DrawDeviceFigure(region, false, true);
    state_.pen = saved;
}

void GdiEngine::InvertRegion(const QPainterPath& region) {
    if (!Prepare(true)) return;
    if (!painter_) {
        Measure(region.boundingRect());
        return;
    }
    if (!SpendFigure(PathCost(region, deviceToOutput_, true, nullptr))) return;
    // The region inverts the destination whatever the mix mode, with sharp edges.
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(Qt::black);
    painter_->drawPath(region);
}

}  // namespace metafile
