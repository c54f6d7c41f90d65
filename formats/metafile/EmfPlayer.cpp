// The enhanced metafile front end: decodes EMF records and drives the engine.
//
// Field offsets below count from the start of the record (its type and size included), as the
// offsets that records carry to their own bitmaps and strings do.
#include <algorithm>
#include <cmath>

#include "Dib.h"
#include "MetafilePlayers.h"

namespace metafile {

using namespace gdi;

namespace {

class EmfPlayer {
  public:
    EmfPlayer(ByteView file, GdiEngine& engine) : file_(file), e_(engine) {}

    void Play(const RecordRef& r) {
        rec_ = file_.Sub(r.offset, r.size);
        switch (r.type) {
            case 2:
                Poly(&GdiEngine::PolyBezier, true);
                break;
            case 3:
                Poly(&GdiEngine::Polygon, true);
                break;
            case 4:
                Poly(&GdiEngine::Polyline, true);
                break;
            case 5:
                Poly(&GdiEngine::PolyBezierTo, true);
                break;
            case 6:
                Poly(&GdiEngine::PolylineTo, true);
                break;
            case 85:
                Poly(&GdiEngine::PolyBezier, false);
                break;
            case 86:
                Poly(&GdiEngine::Polygon, false);
                break;
            case 87:
                Poly(&GdiEngine::Polyline, false);
                break;
            case 88:
                Poly(&GdiEngine::PolyBezierTo, false);
                break;
            case 89:
                Poly(&GdiEngine::PolylineTo, false);
                break;
            case 7:
                PolyPoly(false, true);
                break;
            case 8:
                PolyPoly(true, true);
                break;
            case 90:
                PolyPoly(false, false);
                break;
            case 91:
                PolyPoly(true, false);
                break;
            case 56:
                PolyDraw(true);
                break;
            case 92:
                PolyDraw(false);
                break;
            case 9:
                e_.SetWindowExt(Pt(8));
                break;
            case 10:
                e_.SetWindowOrg(Pt(8));
                break;
            case 11:
                e_.SetViewportExt(Pt(8));
                break;
            case 12:
                e_.SetViewportOrg(Pt(8));
                break;
            case 15:
                e_.SetPixel(Pt(8), U(16));
                break;
            case 17:
                e_.SetMapMode(I(8));
                break;
            case 18:
                e_.State().bkMode = I(8);
                break;
            case 19:
                e_.State().polyFillMode = I(8);
                break;
            case 20:
                e_.State().rop2 = I(8);
                break;
            case 21:
                e_.State().stretchMode = I(8);
                break;
            case 22:
                e_.State().textAlign = U(8);
                break;
            case 24:
                e_.State().textColor = U(8);
                break;
            case 25:
                e_.State().bkColor = U(8);
                break;
            case 26:
                e_.OffsetClip(Pt(8));
                break;
            case 27:
                e_.MoveTo(Pt(8));
                break;
            case 28:
                e_.SetMetaRegion();
                break;
            case 29:
                e_.ExcludeClipRect(Box(8));
                break;
            case 30:
                e_.IntersectClipRect(Box(8));
                break;
            case 31:
                e_.ScaleViewportExt(I(8), I(12), I(16), I(20));
                break;
            case 32:
                e_.ScaleWindowExt(I(8), I(12), I(16), I(20));
                break;
            case 33:
                e_.SaveDC();
                break;
            case 34:
                e_.RestoreDC(I(8));
                break;
            case 35:
                if (Need(32)) e_.SetWorldTransform(Xform(8));
                break;
            case 36:
                if (Need(36)) e_.ModifyWorldTransform(Xform(8), I(32));
                break;
            case 37:
                e_.SelectObject(U(8));
                break;
            case 38:
                CreatePen();
                break;
            case 39:
                CreateBrush();
                break;
            case 40:
                e_.DeleteObject(U(8));
                break;
            case 41:
                if (Need(28)) e_.AngleArc(Pt(8), U(16), rec_.F32(20), rec_.F32(24));
                break;
            case 42:
                if (Need(24)) e_.Ellipse(Box(8));
                break;
            case 43:
                if (Need(24)) e_.Rectangle(Box(8));
                break;
            case 44:
                if (Need(32)) e_.RoundRect(Box(8), QSizeF(I(24), I(28)));
                break;
            case 45:
                ArcRecord(kArc);
                break;
            case 46:
                ArcRecord(kChord);
                break;
            case 47:
                ArcRecord(kPie);
                break;
            case 55:
                ArcRecord(kArcTo);
                break;
            case 48:
                e_.SelectPalette(U(8));
                break;
            case 49:
                CreatePalette();
                break;
            case 50:
                SetPaletteEntries();
                break;
            case 54:
                e_.LineTo(Pt(8));
                break;
            case 57:
                e_.State().arcDirection = I(8);
                break;
            case 58:
                e_.State().miterLimit = U(8);
                break;
            case 59:
                e_.BeginPath();
                break;
            case 60:
                e_.EndPath();
                break;
            case 61:
                e_.CloseFigure();
                break;
            case 62:
                e_.FillPath();
                break;
            case 63:
                e_.StrokeAndFillPath();
                break;
            case 64:
                e_.StrokePath();
                break;
            case 65:
                e_.FlattenPath();
                break;
            case 66:
                e_.WidenPath();
                break;
            case 67:
                e_.SelectClipPath(I(8));
                break;
            case 68:
                e_.AbortPath();
                break;
            case 71:
                FillRegion();
                break;
            case 72:
                FrameRegion();
                break;
            case 73:
                if (auto p = Region(24, 28)) e_.InvertRegion(*p);
                break;
            case 74:
                if (auto p = Region(24, 28)) e_.PaintRegion(*p);
                break;
            case 75:
                ExtSelectClipRegion();
                break;
            case 76:
                BitBlt(false);
                break;
            case 77:
                BitBlt(true);
                break;
            case 78:
                MaskBlt();
                break;
            case 79:
                PlgBlt();
                break;
            case 80:
                SetDiBitsToDevice();
                break;
            case 81:
                StretchDiBits();
                break;
            case 82:
                CreateFont();
                break;
            case 83:
                TextRecord(36, false);
                break;
            case 84:
                TextRecord(36, true);
                break;
            case 96:
                PolyText(false);
                break;
            case 97:
                PolyText(true);
                break;
            case 108:
                SmallTextOut();
                break;
            case 93:
                CreateDibBrush(true);
                break;
            case 94:
                CreateDibBrush(false);
                break;
            case 95:
                CreateExtPen();
                break;
            case 114:
                AlphaBlend();
                break;
            case 116:
                TransparentBlt();
                break;
            case 118:
                GradientFill();
                break;
            default:
                break;  // comments (EMF+ included), colour management, escapes, OpenGL
        }
    }

  private:
    int32_t I(size_t at) const { return rec_.I32(at); }
    uint32_t U(size_t at) const { return rec_.U32(at); }
    QPointF Pt(size_t at) const { return QPointF(I(at), I(at + 4)); }
    QRectF Box(size_t at) const { return QRectF(Pt(at), Pt(at + 8)); }
    bool Need(size_t bytes) const { return rec_.Has(0, bytes); }
    QTransform Xform(size_t at) const {
        return QTransform(rec_.F32(at), rec_.F32(at + 4), rec_.F32(at + 8), rec_.F32(at + 12),
                          rec_.F32(at + 16), rec_.F32(at + 20));
    }

    using PolyFn = void (GdiEngine::*)(const QPointF*, size_t);
    void Poly(PolyFn fn, bool wide) {
        const size_t n = U(24);
        if (!ReadPoints(rec_, 28, n, wide, points_)) return;
        (e_.*fn)(points_.data(), n);
    }

    void PolyPoly(bool polygon, bool wide) {
        const size_t polys = U(24), total = U(28);
        if (polys > rec_.size() / 4 || !rec_.Has(32, polys * 4)) return;
        std::vector<uint32_t> counts(polys);
        uint64_t sum = 0;
        for (size_t i = 0; i < polys; ++i) sum += counts[i] = U(32 + i * 4);
        if (sum != total) return;
        if (!ReadPoints(rec_, 32 + polys * 4, total, wide, points_)) return;
        if (polygon)
            e_.PolyPolygon(points_.data(), counts);
        else
            e_.PolyPolyline(points_.data(), counts);
    }

    void PolyDraw(bool wide) {
        const size_t n = U(24);
        if (!ReadPoints(rec_, 28, n, wide, points_)) return;
        const size_t typesAt = 28 + n * (wide ? 8 : 4);
        if (!rec_.Has(typesAt, n)) return;
        e_.PolyDraw(points_.data(), rec_.data() + typesAt, n);
    }

    void ArcRecord(ArcKind kind) {
        if (Need(40)) e_.Arc(kind, Box(8), Pt(24), Pt(32));
    }

    void CreatePen() {
        if (!Need(28)) return;
        GdiObject o;
        o.kind = GdiObject::kPen;
        o.pen.style = U(12);
        o.pen.width = std::abs(double(I(16)));
        o.pen.color = U(24);
        e_.StoreObject(U(8), std::move(o));
    }

    void CreateExtPen() {
        if (!Need(52)) return;
        GdiObject o;
        o.kind = GdiObject::kPen;
        LogPen& p = o.pen;
        p.extended = true;
        p.style = U(28);
        p.width = U(32);
        p.color = U(40);
        const uint32_t brushStyle = U(36);
        if (brushStyle == BS_NULL) p.style = (p.style & ~PS_STYLE_MASK) | PS_NULL;
        const size_t entries = U(48);
        for (size_t i = 0; i < entries && i < 64 && rec_.Has(52 + i * 4, 4); ++i)
            p.dashes.push_back(U(52 + i * 4));
        e_.StoreObject(U(8), std::move(o));
    }

    void CreateBrush() {
        if (!Need(24)) return;
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = U(12);
        o.brush.color = U(16);
        o.brush.hatch = U(20);
        if (o.brush.style != BS_NULL && o.brush.style != BS_HATCHED) o.brush.style = BS_SOLID;
        e_.StoreObject(U(8), std::move(o));
    }

    // The bitmap a record points at with (offBmi, cbBmi, offBits, cbBits) fields.
    QImage Bitmap(size_t offBmiField, uint32_t usage, bool keepAlpha = false) const {
        const uint32_t offBmi = U(offBmiField), cbBmi = U(offBmiField + 4);
        const uint32_t offBits = U(offBmiField + 8), cbBits = U(offBmiField + 12);
        if (cbBmi == 0 || !rec_.Has(offBmi, cbBmi) || !rec_.Has(offBits, cbBits)) return {};
        DibOptions o;
        o.paletteIndices = usage == 1;
        o.palette = &e_.State().palette;
        o.keepAlpha = keepAlpha;
        return DecodeDib(rec_.Sub(offBmi, cbBmi), rec_.Sub(offBits, cbBits), o);
    }

    bool BottomUp(size_t offBmiField) const {
        const ByteView info = rec_.Sub(U(offBmiField), U(offBmiField + 4));
        return info.U32(0) == 12 || info.I32(8) > 0;
    }

    void CreateDibBrush(bool mono) {
        if (!Need(32)) return;
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = BS_DIBPATTERN;
        o.brush.pattern = Bitmap(16, U(12));
        o.brush.monoPattern = mono && o.brush.pattern.colorCount() == 2;
        if (o.brush.pattern.isNull()) o.brush.style = BS_SOLID, o.brush.color = 0x808080;
        e_.StoreObject(U(8), std::move(o));
    }

    void CreatePalette() {
        GdiObject o;
        o.kind = GdiObject::kPalette;
        const size_t count = rec_.U16(14);
        for (size_t i = 0; i < count && rec_.Has(16 + i * 4, 4); ++i)
            o.palette.push_back(
                qRgb(rec_.U8(16 + i * 4), rec_.U8(17 + i * 4), rec_.U8(18 + i * 4)));
        e_.StoreObject(U(8), std::move(o));
    }

    void SetPaletteEntries() {
        const size_t start = U(12), count = U(16);
        auto& palette = e_.State().palette;
        for (size_t i = 0; i < count && rec_.Has(20 + i * 4, 4); ++i) {
            if (start + i >= 4096) break;
            if (start + i >= palette.size()) palette.resize(start + i + 1, qRgb(0, 0, 0));
            palette[start + i] =
                qRgb(rec_.U8(20 + i * 4), rec_.U8(21 + i * 4), rec_.U8(22 + i * 4));
        }
    }

    void CreateFont() {
        if (!Need(104)) return;
        GdiObject o;
        o.kind = GdiObject::kFont;
        LogFont& f = o.font;
        f.height = I(12);
        f.width = I(16);
        f.escapement = I(20);
        f.orientation = I(24);
        f.weight = I(28);
        f.italic = rec_.U8(32);
        f.underline = rec_.U8(33);
        f.strikeOut = rec_.U8(34);
        f.charSet = rec_.U8(35);
        f.pitchAndFamily = rec_.U8(39);
        f.faceName = Utf16(40, 32, true);
        e_.StoreObject(U(8), std::move(o));
    }

    QString Utf16(size_t at, size_t count, bool stopAtNul) const {
        QString s;
        s.reserve(qsizetype(std::min<size_t>(count, 4096)));
        for (size_t i = 0; i < count && rec_.Has(at + i * 2, 2); ++i) {
            const uint16_t c = rec_.U16(at + i * 2);
            if (stopAtNul && c == 0) break;
            s += QChar(c);
        }
        return s;
    }

    // One EMRTEXT at `at`: reference point, length, string offset, options, rectangle, dx.
    void EmrText(size_t at, bool wide) {
        if (!rec_.Has(at, 40)) return;
        const QPointF ref = Pt(at);
        const size_t count = U(at + 8);
        const size_t offString = U(at + 12);
        const uint32_t options = U(at + 16);
        const QRectF rect = Box(at + 20);
        const size_t offDx = U(at + 36);
        const size_t charBytes = wide ? 2 : 1;
        if (count > rec_.size() || !rec_.Has(offString, count * charBytes)) return;
        std::vector<double> dx;
        const size_t dxCount = (options & ETO_PDY) ? count * 2 : count;
        if (offDx && rec_.Has(offDx, dxCount * 4)) {
            dx.resize(dxCount);
            for (size_t i = 0; i < dxCount; ++i) dx[i] = I(offDx + i * 4);
        }
        QString text;
        if (options & ETO_GLYPH_INDEX) {
            // Glyph numbers of a font that is not here mean nothing: the text is left out.
            dx.clear();
        } else if (wide) {
            text = Utf16(offString, count, false);
        } else {
            text = e_.DecodeText(rec_.data() + offString, count, &dx);
        }
        const bool hasRect = rect.width() != 0 || rect.height() != 0;
        e_.TextOut(ref, text, dx, options, hasRect ? &rect : nullptr);
    }

    void TextRecord(size_t at, bool wide) { EmrText(at, wide); }

    void PolyText(bool wide) {
        const size_t strings = U(36);
        for (size_t i = 0; i < strings && rec_.Has(40 + i * 40, 40); ++i)
            EmrText(40 + i * 40, wide);
    }

    void SmallTextOut() {
        if (!Need(36)) return;
        const QPointF ref = Pt(8);
        const size_t count = U(16);
        const uint32_t options = U(20);
        size_t at = 36;
        QRectF rect;
        const bool hasRect = !(options & 0x100);
        if (hasRect) {
            if (!Need(52)) return;
            rect = Box(36);
            at = 52;
        }
        QString text;
        if (options & 0x200) {
            if (count > rec_.size() || !rec_.Has(at, count)) return;
            text = e_.DecodeText(rec_.data() + at, count, nullptr);
        } else {
            if (count > rec_.size() || !rec_.Has(at, count * 2)) return;
            text = Utf16(at, count, false);
        }
        if (options & ETO_GLYPH_INDEX) text.clear();
        e_.TextOut(ref, text, {}, options, hasRect ? &rect : nullptr);
    }

    std::optional<QPainterPath> Region(size_t sizeField, size_t dataAt) const {
        const size_t size = U(sizeField);
        if (size < 32 || !rec_.Has(dataAt, size)) return std::nullopt;
        const ByteView data = rec_.Sub(dataAt, size);
        const size_t count = data.U32(8);
        if (count > (size - 32) / 16) return std::nullopt;
        std::vector<QRect> rects;
        rects.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = 32 + i * 16;
            const int l = data.I32(at), t = data.I32(at + 4), r = data.I32(at + 8),
                      b = data.I32(at + 12);
            if (r > l && b > t && int64_t(r) - l < INT32_MAX && int64_t(b) - t < INT32_MAX)
                rects.emplace_back(QPoint(l, t), QPoint(r - 1, b - 1));
        }
        return RegionPath(rects);
    }

    const LogBrush* Brush(uint32_t index) const {
        if (index & 0x80000000u) return nullptr;
        const GdiObject* o = e_.Object(index);
        return o && o->kind == GdiObject::kBrush ? &o->brush : nullptr;
    }

    LogBrush BrushOrStock(uint32_t index) const {
        if (const LogBrush* b = Brush(index)) return *b;
        LogBrush stock;  // stock brushes by number
        static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        const uint32_t n = index & 0x7FFFFFFF;
        if (n < 5)
            stock.color = greys[n];
        else
            stock.style = BS_NULL;
        return stock;
    }

    void FillRegion() {
        if (auto p = Region(24, 32)) e_.FillRegion(*p, BrushOrStock(U(28)));
    }

    void FrameRegion() {
        if (auto p = Region(24, 40)) e_.FrameRegion(*p, BrushOrStock(U(28)), QSizeF(I(32), I(36)));
    }

    void ExtSelectClipRegion() {
        const int mode = I(12);
        if (U(8) < 32) {
            e_.SelectClipRegion(nullptr, mode);
            return;
        }
        if (auto p = Region(8, 16)) e_.SelectClipRegion(&*p, mode);
    }

    // Source rectangle of a blit, through the source's world transform.
    QRectF SourceRect(double x, double y, double w, double h, size_t xformAt) const {
        const QTransform t = Xform(xformAt);
        QRectF r(x, y, w, h);
        if (t.isInvertible() && std::isfinite(t.m11()) && std::isfinite(t.dx())) r = t.mapRect(r);
        return r;
    }

    void BitBlt(bool stretch) {
        if (!Need(stretch ? 108 : 100)) return;
        const QRectF dest(I(24), I(28), I(32), I(36));
        const uint32_t rop = U(40);
        const QImage image = Bitmap(84, U(80));
        const double cx = stretch ? I(100) : I(32), cy = stretch ? I(104) : I(36);
        e_.StretchBlt(dest, image, SourceRect(I(44), I(48), cx, cy, 52), rop);
    }

    void MaskBlt() {
        if (!Need(128)) return;
        const QRectF dest(I(24), I(28), I(32), I(36));
        QImage image = Bitmap(84, U(80));
        const QImage mask = Bitmap(112, U(108));
        if (!image.isNull() && !mask.isNull()) {
            // Where the mask is set the source is drawn; elsewhere the destination stays.
            image = image.convertToFormat(QImage::Format_ARGB32);
            const int dx = I(100) - I(44), dy = I(104) - I(48);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int mx = x + dx, my = y + dy;
                    const bool set = mask.valid(mx, my) && qGray(mask.pixel(mx, my)) >= 128;
                    if (!set) row[x] = 0;
                }
            }
            e_.AlphaBlend(dest, image, SourceRect(I(44), I(48), I(32), I(36), 52), 255, true);
            return;
        }
        e_.StretchBlt(dest, image, SourceRect(I(44), I(48), I(32), I(36), 52), U(40));
    }

    void PlgBlt() {
        if (!Need(140)) return;
        const QPointF p0 = Pt(24), p1 = Pt(32), p2 = Pt(40);
        const QImage image = Bitmap(96, U(92));
        if (image.isNull()) return;
        // The unit square onto the parallelogram p0, p1, p2.
        const QTransform shape(p1.x() - p0.x(), p1.y() - p0.y(), p2.x() - p0.x(), p2.y() - p0.y(),
                               p0.x(), p0.y());
        const QTransform saved = e_.State().world;
        e_.SetWorldTransform(shape * saved);
        e_.StretchBlt(QRectF(0, 0, 1, 1), image, SourceRect(I(48), I(52), I(56), I(60), 64),
                      SRCCOPY);
        e_.SetWorldTransform(saved);
    }

    void SetDiBitsToDevice() {
        if (!Need(76)) return;
        const QImage image = Bitmap(48, U(64));
        if (image.isNull()) return;
        const double xSrc = I(32), ySrc = I(36), w = I(40), h = I(44);
        // Only the scan lines the record holds are in the bitmap; they count from the bottom.
        const QRectF source = BottomUp(48) ? QRectF(xSrc, image.height() - (ySrc - U(68)) - h, w, h)
                                           : QRectF(xSrc, ySrc, w, h);
        // The size is in device pixels: through the transform backwards to logical units.
        const QTransform toDevice = e_.LogicalToDevice();
        const double sx = std::hypot(toDevice.m11(), toDevice.m12());
        const double sy = std::hypot(toDevice.m21(), toDevice.m22());
        if (!(sx > 0 && sy > 0)) return;
        e_.StretchBlt(QRectF(I(24), I(28), w / sx, h / sy), image, source, SRCCOPY);
    }

    void StretchDiBits() {
        if (!Need(80)) return;
        const QImage image = Bitmap(48, U(64));
        const double xSrc = I(32), ySrc = I(36), w = I(40), h = I(44);
        QRectF source(xSrc, ySrc, w, h);
        if (!image.isNull() && BottomUp(48)) source = QRectF(xSrc, image.height() - ySrc - h, w, h);
        e_.StretchBlt(QRectF(I(24), I(28), I(72), I(76)), image, source, U(68));
    }

    void AlphaBlend() {
        if (!Need(108)) return;
        const uint32_t blend = U(40);
        const int constant = int((blend >> 16) & 0xFF);
        const bool perPixel = (blend >> 24) & 1;  // AC_SRC_ALPHA
        const QImage image = Bitmap(84, U(80), perPixel);
        if (image.isNull()) return;
        e_.AlphaBlend(QRectF(I(24), I(28), I(32), I(36)), image,
                      SourceRect(I(44), I(48), I(100), I(104), 52), constant, perPixel);
    }

    void TransparentBlt() {
        if (!Need(108)) return;
        const QImage image = Bitmap(84, U(80));
        e_.TransparentBlt(QRectF(I(24), I(28), I(32), I(36)), image,
                          SourceRect(I(44), I(48), I(100), I(104), 52), U(40));
    }

    void GradientFill() {
        if (!Need(36)) return;
        const size_t vertices = U(24), pieces = U(28);
        const int mode = I(32);
        if (vertices > rec_.size() / 16 || !rec_.Has(36, vertices * 16)) return;
        std::vector<GdiEngine::Vertex> v(vertices);
        for (size_t i = 0; i < vertices; ++i) {
            const size_t at = 36 + i * 16;
            v[i].p = Pt(at);
            v[i].c = QColor(rec_.U16(at + 8) >> 8, rec_.U16(at + 10) >> 8, rec_.U16(at + 12) >> 8);
        }
        const size_t perPiece = mode == 2 ? 3 : 2;
        const size_t indicesAt = 36 + vertices * 16;
        if (pieces > rec_.size() / (perPiece * 4) || !rec_.Has(indicesAt, pieces * perPiece * 4))
            return;
        std::vector<uint32_t> indices(pieces * perPiece);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = U(indicesAt + i * 4);
        e_.GradientFill(v, indices, mode);
    }

    ByteView file_;
    GdiEngine& e_;
    ByteView rec_;
    std::vector<QPointF> points_;
};

}  // namespace

void PlayEmf(ByteView file, const std::vector<RecordRef>& records, GdiEngine& engine) {
    EmfPlayer player(file, engine);
    for (const RecordRef& r : records) {
        if (!engine.Alive()) break;
        engine.AddWork(1);
        player.Play(r);
    }
}

}  // namespace metafile
