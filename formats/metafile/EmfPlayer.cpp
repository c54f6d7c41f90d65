// The enhanced metafile front end: decodes EMF records and drives the engine.
//
// Field offsets below count from the start of the record (its type and size included), as the
// offsets that records carry to their own bitmaps and strings do.
#include <algorithm>
#include <cmath>

#include "MetafileDib.h"
#include "MetafilePlayers.h"
#include "MetafileRecords.h"

namespace metafile {

using namespace gdi;
using namespace emr;

namespace {

// Plays one EMF record at a time against a GdiEngine. The engine keeps all drawing state between
// records, and the player only holds the current record's bytes plus a reusable point buffer.
class EmfPlayer {
  public:
    EmfPlayer(ByteView file, GdiEngine& engine) : file_(file), e_(engine) {}

    // Pairs a record kind with its handler. Table lists them, and Index builds a lookup over that
    // list once.
    struct Entry {
        RecordKind kind;
        void (*handler)(EmfPlayer&);
    };
    static std::span<const Entry> Table();
    static const RecordIndex<Entry>& Index();

    void Play(const RecordRef& r) {
        const Entry* entry = Index().FindPlayable(r.type, r.size);
        // Records not in the table (comments, EMF+ included, colour management, escapes,
        // OpenGL) draw nothing here, nor does a record too short for its fields.
        if (!entry) return;
        // rec_ must be set before the handler runs, because every accessor below reads relative to
        // it. Each record replaces the previous view.
        rec_ = file_.Sub(r.offset, r.size);
        entry->handler(*this);
    }

  private:
    int32_t I(size_t at) const { return rec_.I32(at); }
    uint32_t U(size_t at) const { return rec_.U32(at); }
    // Reads two signed 32-bit values. 16-bit point records do not use this and go through
    // ReadPoints instead.
    QPointF Pt(size_t at) const { return QPointF(I(at), I(at + 4)); }
    // The stored left, top, right, bottom values become two corners. So (10,20,30,50) gives a
    // rectangle 20 wide and 30 high.
    QRectF Box(size_t at) const { return QRectF(Pt(at), Pt(at + 8)); }
    bool Need(size_t bytes) const { return rec_.Has(0, bytes); }
    // Six floats in the order m11, m12, m21, m22, dx, dy.
    QTransform Xform(size_t at) const {
        return QTransform(rec_.F32(at), rec_.F32(at + 4), rec_.F32(at + 8), rec_.F32(at + 12),
                          rec_.F32(at + 16), rec_.F32(at + 20));
    }

    using PolyFn = void (GdiEngine::*)(const QPointF*, size_t);
    // The count is at 24 and the points start at 28, as 32-bit pairs when wide and 16-bit pairs
    // otherwise. The draw is skipped when ReadPoints reports failure.
    void Poly(PolyFn fn, bool wide) {
        const size_t n = U(24);
        if (!ReadPoints(rec_, 28, n, wide, points_)) return;
        (e_.*fn)(points_.data(), n);
    }

    void PolyPoly(bool polygon, bool wide) {
        const size_t polys = U(24), total = U(28);
        // There can be no more counts than the record has 4-byte words. For example, a 100-byte
        // record with 30 polygons is refused before the vector is allocated.
        if (polys > rec_.Size() / 4 || !rec_.Has(32, polys * 4)) return;
        std::vector<uint32_t> counts(polys);
        uint64_t sum = 0;
        // The sum is kept in 64 bits so many large counts cannot wrap. It must equal total
        // exactly, so the counts split the points with nothing left over.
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
        // One type byte per point follows the points. With 3 wide points they start at 28 + 24 =
        // 52.
        const size_t typesAt = 28 + n * (wide ? 8 : 4);
        if (!rec_.Has(typesAt, n)) return;
        e_.PolyDraw(points_.data(), rec_.Data() + typesAt, n);
    }

    void ArcRecord(ArcKind kind) { e_.Arc(kind, Box(8), Pt(24), Pt(32)); }

    void CreatePen() {
        GdiObject o;
        o.kind = GdiObject::kPen;
        o.pen.style = U(12);
        // The width is taken as a magnitude, so a negative width draws the same as a positive one.
        o.pen.width = std::abs(double(I(16)));
        o.pen.color = U(24);
        e_.StoreObject(U(8), std::move(o));
    }

    void CreateExtPen() {
        GdiObject o;
        o.kind = GdiObject::kPen;
        LogPen& p = o.pen;
        p.extended = true;
        p.style = U(28);
        p.width = U(32);
        p.color = U(40);
        const uint32_t brushStyle = U(36);
        // A null brush makes the pen invisible. The style bits are swapped for PS_NULL while the
        // other pen flags are kept.
        if (brushStyle == BS_NULL) p.style = (p.style & ~PS_STYLE_MASK) | PS_NULL;
        const size_t entries = U(48);
        // At most 64 dash entries are read, and never past the record's end.
        for (size_t i = 0; i < entries && i < 64 && rec_.Has(52 + i * 4, 4); ++i)
            p.dashes.push_back(U(52 + i * 4));
        e_.StoreObject(U(8), std::move(o));
    }

    void CreateBrush() {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = U(12);
        o.brush.color = U(16);
        o.brush.hatch = U(20);
        // Every style other than null or hatched is treated as solid using the colour at 16.
        if (o.brush.style != BS_NULL && o.brush.style != BS_HATCHED) o.brush.style = BS_SOLID;
        e_.StoreObject(U(8), std::move(o));
    }

    // The bitmap a record points at with (offBmi, cbBmi, offBits, cbBits) fields.
    QImage Bitmap(size_t offBmiField, uint32_t usage, bool keepAlpha = false) const {
        // The offsets count from the record start. A zero info size, or either part extending past
        // the record, yields a null image, and AllowDib can refuse the decode before any work is
        // done.
        const uint32_t offBmi = U(offBmiField), cbBmi = U(offBmiField + 4);
        const uint32_t offBits = U(offBmiField + 8), cbBits = U(offBmiField + 12);
        if (cbBmi == 0 || !rec_.Has(offBmi, cbBmi) || !rec_.Has(offBits, cbBits)) return {};
        if (!AllowDib(e_, rec_.Sub(offBmi, cbBmi), cbBits)) return {};
        DibOptions o;
        // Usage 1 means the colour table holds indices, resolved against the engine's current
        // palette.
        o.paletteIndices = usage == 1;
        o.palette = &e_.State().palette;
        o.keepAlpha = keepAlpha;
        return DecodeDib(rec_.Sub(offBmi, cbBmi), rec_.Sub(offBits, cbBits), o);
    }

    bool BottomUp(size_t offBmiField) const {
        // The bitmap header tells the source-rectangle code whether the rows are flipped.
        return DibBottomUp(rec_.Sub(U(offBmiField), U(offBmiField + 4)));
    }

    // The usage is at 12 and the bitmap fields start at 16. A pattern counts as mono only when it
    // decoded to exactly two colours.
    void CreateDibBrush(bool mono) {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = BS_DIBPATTERN;
        o.brush.pattern = Bitmap(16, U(12));
        o.brush.monoPattern = mono && o.brush.pattern.colorCount() == 2;
        // When decoding fails a solid grey brush is stored, so the handle still exists for later
        // selection.
        if (o.brush.pattern.isNull()) o.brush.style = BS_SOLID, o.brush.color = 0x808080;
        e_.StoreObject(U(8), std::move(o));
    }

    void CreatePalette() {
        GdiObject o;
        o.kind = GdiObject::kPalette;
        // The 16-bit entry count is at 14. Each 4-byte entry from 16 is read as red, green, blue,
        // and reading stops at the record's end.
        const size_t count = rec_.U16(14);
        for (size_t i = 0; i < count && rec_.Has(16 + i * 4, 4); ++i)
            o.palette.push_back(
                qRgb(rec_.U8(16 + i * 4), rec_.U8(17 + i * 4), rec_.U8(18 + i * 4)));
        e_.StoreObject(U(8), std::move(o));
    }

    // Writes into the engine's current palette, not into a palette object. Indices stop at 4095,
    // and the palette grows with black as needed: start 10 and count 3 on an empty palette give 13
    // entries with 0..9 black.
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
        // The face name is a fixed field of 32 UTF-16 units and ends at the first NUL.
        f.faceName = Utf16(40, 32, true);
        e_.StoreObject(U(8), std::move(o));
    }

    // Reads up to count UTF-16 units and never past the record. The reservation is capped at 4096,
    // so a huge count does not preallocate.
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
        // An EMRTEXT is 40 bytes. Its string and dx offsets count from the record start, like
        // every other offset here.
        if (!rec_.Has(at, 40)) return;
        const QPointF ref = Pt(at);
        const size_t count = U(at + 8);
        const size_t offString = U(at + 12);
        const uint32_t options = U(at + 16);
        const QRectF rect = Box(at + 20);
        const size_t offDx = U(at + 36);
        const size_t charBytes = wide ? 2 : 1;
        // Checking count against the record size first keeps count * charBytes from overflowing.
        if (count > rec_.Size() || !rec_.Has(offString, count * charBytes)) return;
        std::vector<double> dx;
        // With ETO_PDY the array holds x and y advances in pairs: 5 characters give 10 values.
        const size_t dxCount = (options & ETO_PDY) ? count * 2 : count;
        // A dx array that is absent or cut short leaves dx empty, and the text is still drawn.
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
            text = e_.DecodeText(rec_.Data() + offString, count, &dx);
        }
        // A rectangle with zero width and zero height is treated as no rectangle.
        const bool hasRect = rect.width() != 0 || rect.height() != 0;
        e_.TextOut(ref, text, dx, options, hasRect ? &rect : nullptr);
    }

    void PolyText(bool wide) {
        // The count of EMRTEXT structures is at 36. They follow from 40, 40 bytes each, and each
        // is drawn on its own.
        const size_t strings = U(36);
        for (size_t i = 0; i < strings && rec_.Has(40 + i * 40, 40); ++i)
            EmrText(40 + i * 40, wide);
    }

    void SmallTextOut() {
        const QPointF ref = Pt(8);
        const size_t count = U(16);
        const uint32_t options = U(20);
        size_t at = 36;
        QRectF rect;
        // When bit 0x100 is clear a rectangle sits at 36 and the text moves to 52.
        const bool hasRect = !(options & 0x100);
        if (hasRect) {
            if (!Need(52)) return;
            rect = Box(36);
            at = 52;
        }
        QString text;
        // With bit 0x200 the text is one byte per character and decoded by the engine; otherwise
        // it is UTF-16.
        if (options & 0x200) {
            if (count > rec_.Size() || !rec_.Has(at, count)) return;
            text = e_.DecodeText(rec_.Data() + at, count, nullptr);
        } else {
            if (count > rec_.Size() || !rec_.Has(at, count * 2)) return;
            text = Utf16(at, count, false);
        }
        // Glyph indices are dropped here, as in EmrText.
        if (options & ETO_GLYPH_INDEX) text.clear();
        e_.TextOut(ref, text, {}, options, hasRect ? &rect : nullptr);
    }

    std::optional<QPainterPath> Region(size_t sizeField, size_t dataAt) const {
        const size_t size = U(sizeField);
        // The region data is a 32-byte header with the rectangle count at 8, followed by 16-byte
        // rectangles. The count is bounded by what the data size can hold.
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
            // Empty or inverted rectangles are skipped, and so are spans too wide for int. QRect's
            // inclusive corners need r-1 and b-1: (0,0,10,5) becomes a 10x5 QRect.
            if (r > l && b > t && int64_t(r) - l < INT32_MAX && int64_t(b) - t < INT32_MAX)
                rects.emplace_back(QPoint(l, t), QPoint(r - 1, b - 1));
        }
        return RegionPath(rects);
    }

    // A brush by handle: one the file made, or a stock brush.
    LogBrush BrushOrStock(uint32_t index) const {
        // An unknown handle, or one that is not a brush, gives a null brush, so the fill draws
        // nothing.
        const GdiObject* o = e_.ObjectOrStock(index);
        if (o && o->kind == GdiObject::kBrush) return o->brush;
        LogBrush none;
        none.style = BS_NULL;
        return none;
    }

    void FillRegion() {
        // The region size is at 24, the brush handle at 28 and the region data at 32.
        if (auto p = Region(24, 32)) e_.FillRegion(*p, BrushOrStock(U(28)));
    }

    void FrameRegion() {
        // The frame's width and height are at 32 and 36, so the region data starts at 40.
        if (auto p = Region(24, 40)) e_.FrameRegion(*p, BrushOrStock(U(28)), QSizeF(I(32), I(36)));
    }

    void ExtSelectClipRegion() {
        const int mode = I(12);
        // A region size below 32 means no region, and the mode is applied to a null region.
        if (U(8) < 32) {
            e_.SelectClipRegion(nullptr, mode);
            return;
        }
        if (auto p = Region(8, 16)) e_.SelectClipRegion(&*p, mode);
    }

    // Source rectangle of a blit, through the source's world transform.
    QRectF SourceRect(double x, double y, double w, double h, size_t xformAt) const {
        // Transforms that cannot be inverted or are not finite leave the rectangle as it is. Only
        // m11 and dx are tested for finiteness.
        const QTransform t = Xform(xformAt);
        QRectF r(x, y, w, h);
        if (t.isInvertible() && std::isfinite(t.m11()) && std::isfinite(t.dx())) r = t.mapRect(r);
        return r;
    }

    void BitBlt(bool stretch) {
        // Destination x, y, cx, cy are at 24..36, the raster op at 40, the source origin at 44 and
        // the source transform at 52. Plain BitBlt uses the destination size as the source size,
        // while stretch reads 100 and 104. A null image still reaches the engine with its raster
        // op.
        const QRectF dest(I(24), I(28), I(32), I(36));
        const uint32_t rop = U(40);
        const QImage image = Bitmap(84, U(80));
        const double cx = stretch ? I(100) : I(32), cy = stretch ? I(104) : I(36);
        e_.StretchBlt(dest, image, SourceRect(I(44), I(48), cx, cy, 52), rop);
    }

    void MaskBlt() {
        const QRectF dest(I(24), I(28), I(32), I(36));
        // The mask's bitmap fields are at 112 with its usage at 108, and its origin is at 100 and
        // 104.
        QImage image = Bitmap(84, U(80));
        const QImage mask = Bitmap(112, U(108));
        if (!image.isNull() && !mask.isNull()) {
            // Where the mask is set the source is drawn; elsewhere the destination stays.
            image = image.convertToFormat(QImage::Format_ARGB32);
            // dx and dy map a source pixel onto the mask. With a source x of 10 and a mask x of 0,
            // dx is -10, so source pixel 10 reads mask pixel 0.
            const int dx = I(100) - I(44), dy = I(104) - I(48);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int mx = x + dx, my = y + dy;
                    const bool set = mask.valid(mx, my) && qGray(mask.pixel(mx, my)) >= 128;
                    // Clearing a pixel to 0 makes it fully transparent, so the per-pixel
                    // AlphaBlend below leaves the destination there.
                    if (!set) row[x] = 0;
                }
            }
            e_.AlphaBlend(dest, image, SourceRect(I(44), I(48), I(32), I(36), 52), 255, true);
            return;
        }
        // Without both bitmaps this falls back to a plain blit with the record's raster op.
        e_.StretchBlt(dest, image, SourceRect(I(44), I(48), I(32), I(36), 52), U(40));
    }

    void PlgBlt() {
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
        // The original transform is restored so later records are unaffected.
        e_.SetWorldTransform(saved);
    }

    void SetDiBitsToDevice() {
        // The bitmap fields are at 48, the usage at 64 and the first scan line at 68.
        const QImage image = Bitmap(48, U(64));
        if (image.isNull()) return;
        const double xSrc = I(32), ySrc = I(36), w = I(40), h = I(44);
        // Only the scan lines the record holds are in the bitmap; they count from the bottom.
        const QRectF source = BottomUp(48) ? QRectF(xSrc, image.height() - (ySrc - U(68)) - h, w, h)
                                           : QRectF(xSrc, ySrc, w, h);
        // The size is in device pixels: through the transform backwards to logical units.
        const QTransform toDevice = e_.LogicalToDevice();
        // Each axis scale is the length of a transformed unit vector. With sx 2, a width of 100
        // device pixels becomes 50 logical units.
        const double sx = std::hypot(toDevice.m11(), toDevice.m12());
        const double sy = std::hypot(toDevice.m21(), toDevice.m22());
        // The negated test also rejects NaN scales.
        if (!(sx > 0 && sy > 0)) return;
        e_.StretchBlt(QRectF(I(24), I(28), w / sx, h / sy), image, source, SRCCOPY);
    }

    void StretchDiBits() {
        const QImage image = Bitmap(48, U(64));
        const double xSrc = I(32), ySrc = I(36), w = I(40), h = I(44);
        QRectF source(xSrc, ySrc, w, h);
        // A bottom-up bitmap has its source flipped: height 100, ySrc 10 and h 20 give a top of
        // 70. The destination size is at 72 and 76, and the raster op at 68.
        if (!image.isNull() && BottomUp(48)) source = QRectF(xSrc, image.height() - ySrc - h, w, h);
        e_.StretchBlt(QRectF(I(24), I(28), I(72), I(76)), image, source, U(68));
    }

    void AlphaBlend() {
        const uint32_t blend = U(40);
        // The blend function is packed into one field: constant alpha in bits 16..23, and the
        // per-pixel flag in bit 24. 0x01FF0000 gives constant 255 with per-pixel alpha.
        const int constant = int((blend >> 16) & 0xFF);
        const bool perPixel = (blend >> 24) & 1;  // AC_SRC_ALPHA
        // Alpha is kept only when it is used per pixel, so other bitmaps decode as opaque RGB.
        const QImage image = Bitmap(84, U(80), perPixel);
        if (image.isNull()) return;
        e_.AlphaBlend(QRectF(I(24), I(28), I(32), I(36)), image,
                      SourceRect(I(44), I(48), I(100), I(104), 52), constant, perPixel);
    }

    void TransparentBlt() {
        // The transparent colour is read from 40. The source size is at 100 and 104.
        const QImage image = Bitmap(84, U(80));
        e_.TransparentBlt(QRectF(I(24), I(28), I(32), I(36)), image,
                          SourceRect(I(44), I(48), I(100), I(104), 52), U(40));
    }

    void GradientFill() {
        const size_t vertices = U(24), pieces = U(28);
        const int mode = I(32);
        // Vertices are 16 bytes each: x and y, then 16-bit colour channels. The count is bounded
        // by the record size before the multiplication.
        if (vertices > rec_.Size() / 16 || !rec_.Has(36, vertices * 16)) return;
        std::vector<GdiEngine::Vertex> v(vertices);
        for (size_t i = 0; i < vertices; ++i) {
            const size_t at = 36 + i * 16;
            v[i].p = Pt(at);
            // Keeping the high byte maps 0xFF00 to 255.
            v[i].c = QColor(rec_.U16(at + 8) >> 8, rec_.U16(at + 10) >> 8, rec_.U16(at + 12) >> 8);
        }
        // Mode 2 uses three indices per piece (triangles); any other mode uses two.
        const size_t perPiece = mode == 2 ? 3 : 2;
        const size_t indicesAt = 36 + vertices * 16;
        // The division check comes first, so pieces * perPiece * 4 cannot overflow.
        if (pieces > rec_.Size() / (perPiece * 4) || !rec_.Has(indicesAt, pieces * perPiece * 4))
            return;
        std::vector<uint32_t> indices(pieces * perPiece);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = U(indicesAt + i * 4);
        e_.GradientFill(v, indices, mode);
    }

    // The whole file. RecordRef offsets are relative to it.
    ByteView file_;
    GdiEngine& e_;
    ByteView rec_;
    // Reused by every point record, so its contents are valid only during one handler.
    std::vector<QPointF> points_;
};

std::span<const EmfPlayer::Entry> EmfPlayer::Table() {
    using P = EmfPlayer;
    // Built once on first use. Each lambda receives the player that has just set rec_ for the
    // record.
    static const Entry table[] = {
        {{EMR_POLYBEZIER, "POLYBEZIER", 28}, [](P& p) { p.Poly(&GdiEngine::PolyBezier, true); }},
        {{EMR_POLYGON, "POLYGON", 28}, [](P& p) { p.Poly(&GdiEngine::Polygon, true); }},
        {{EMR_POLYLINE, "POLYLINE", 28}, [](P& p) { p.Poly(&GdiEngine::Polyline, true); }},
        {{EMR_POLYBEZIERTO, "POLYBEZIERTO", 28},
         [](P& p) { p.Poly(&GdiEngine::PolyBezierTo, true); }},
        {{EMR_POLYLINETO, "POLYLINETO", 28}, [](P& p) { p.Poly(&GdiEngine::PolylineTo, true); }},
        {{EMR_POLYBEZIER16, "POLYBEZIER16", 28},
         [](P& p) { p.Poly(&GdiEngine::PolyBezier, false); }},
        {{EMR_POLYGON16, "POLYGON16", 28}, [](P& p) { p.Poly(&GdiEngine::Polygon, false); }},
        {{EMR_POLYLINE16, "POLYLINE16", 28}, [](P& p) { p.Poly(&GdiEngine::Polyline, false); }},
        {{EMR_POLYBEZIERTO16, "POLYBEZIERTO16", 28},
         [](P& p) { p.Poly(&GdiEngine::PolyBezierTo, false); }},
        {{EMR_POLYLINETO16, "POLYLINETO16", 28},
         [](P& p) { p.Poly(&GdiEngine::PolylineTo, false); }},
        {{EMR_POLYPOLYLINE, "POLYPOLYLINE", 32}, [](P& p) { p.PolyPoly(false, true); }},
        {{EMR_POLYPOLYGON, "POLYPOLYGON", 32}, [](P& p) { p.PolyPoly(true, true); }},
        {{EMR_POLYPOLYLINE16, "POLYPOLYLINE16", 32}, [](P& p) { p.PolyPoly(false, false); }},
        {{EMR_POLYPOLYGON16, "POLYPOLYGON16", 32}, [](P& p) { p.PolyPoly(true, false); }},
        {{EMR_POLYDRAW, "POLYDRAW", 28}, [](P& p) { p.PolyDraw(true); }},
        {{EMR_POLYDRAW16, "POLYDRAW16", 28}, [](P& p) { p.PolyDraw(false); }},
        {{EMR_SETWINDOWEXTEX, "SETWINDOWEXTEX", 16}, [](P& p) { p.e_.SetWindowExt(p.Pt(8)); }},
        {{EMR_SETWINDOWORGEX, "SETWINDOWORGEX", 16}, [](P& p) { p.e_.SetWindowOrg(p.Pt(8)); }},
        {{EMR_SETVIEWPORTEXTEX, "SETVIEWPORTEXTEX", 16},
         [](P& p) { p.e_.SetViewportExt(p.Pt(8)); }},
        {{EMR_SETVIEWPORTORGEX, "SETVIEWPORTORGEX", 16},
         [](P& p) { p.e_.SetViewportOrg(p.Pt(8)); }},
        {{EMR_SETPIXELV, "SETPIXELV", 20}, [](P& p) { p.e_.SetPixel(p.Pt(8), p.U(16)); }},
        {{EMR_SETMAPMODE, "SETMAPMODE", 12}, [](P& p) { p.e_.SetMapMode(p.I(8)); }},
        {{EMR_SETBKMODE, "SETBKMODE", 12}, [](P& p) { p.e_.State().bkMode = p.I(8); }},
        {{EMR_SETPOLYFILLMODE, "SETPOLYFILLMODE", 12},
         [](P& p) { p.e_.State().polyFillMode = p.I(8); }},
        {{EMR_SETROP2, "SETROP2", 12}, [](P& p) { p.e_.State().rop2 = p.I(8); }},
        {{EMR_SETSTRETCHBLTMODE, "SETSTRETCHBLTMODE", 12},
         [](P& p) { p.e_.State().stretchMode = p.I(8); }},
        {{EMR_SETTEXTALIGN, "SETTEXTALIGN", 12}, [](P& p) { p.e_.State().textAlign = p.U(8); }},
        {{EMR_SETTEXTCOLOR, "SETTEXTCOLOR", 12}, [](P& p) { p.e_.State().textColor = p.U(8); }},
        {{EMR_SETBKCOLOR, "SETBKCOLOR", 12}, [](P& p) { p.e_.State().bkColor = p.U(8); }},
        {{EMR_OFFSETCLIPRGN, "OFFSETCLIPRGN", 16}, [](P& p) { p.e_.OffsetClip(p.Pt(8)); }},
        {{EMR_MOVETOEX, "MOVETOEX", 16}, [](P& p) { p.e_.MoveTo(p.Pt(8)); }},
        {{EMR_SETMETARGN, "SETMETARGN", 8}, [](P& p) { p.e_.SetMetaRegion(); }},
        {{EMR_EXCLUDECLIPRECT, "EXCLUDECLIPRECT", 24},
         [](P& p) { p.e_.ExcludeClipRect(p.Box(8)); }},
        {{EMR_INTERSECTCLIPRECT, "INTERSECTCLIPRECT", 24},
         [](P& p) { p.e_.IntersectClipRect(p.Box(8)); }},
        {{EMR_SCALEVIEWPORTEXTEX, "SCALEVIEWPORTEXTEX", 24},
         [](P& p) { p.e_.ScaleViewportExt(p.I(8), p.I(12), p.I(16), p.I(20)); }},
        {{EMR_SCALEWINDOWEXTEX, "SCALEWINDOWEXTEX", 24},
         [](P& p) { p.e_.ScaleWindowExt(p.I(8), p.I(12), p.I(16), p.I(20)); }},
        {{EMR_SAVEDC, "SAVEDC", 8}, [](P& p) { p.e_.SaveDC(); }},
        {{EMR_RESTOREDC, "RESTOREDC", 12}, [](P& p) { p.e_.RestoreDC(p.I(8)); }},
        {{EMR_SETWORLDTRANSFORM, "SETWORLDTRANSFORM", 32},
         [](P& p) { p.e_.SetWorldTransform(p.Xform(8)); }},
        {{EMR_MODIFYWORLDTRANSFORM, "MODIFYWORLDTRANSFORM", 36},
         [](P& p) { p.e_.ModifyWorldTransform(p.Xform(8), p.I(32)); }},
        {{EMR_SELECTOBJECT, "SELECTOBJECT", 12}, [](P& p) { p.e_.SelectObject(p.U(8)); }},
        {{EMR_CREATEPEN, "CREATEPEN", 28}, [](P& p) { p.CreatePen(); }},
        {{EMR_CREATEBRUSHINDIRECT, "CREATEBRUSHINDIRECT", 24}, [](P& p) { p.CreateBrush(); }},
        {{EMR_DELETEOBJECT, "DELETEOBJECT", 12}, [](P& p) { p.e_.DeleteObject(p.U(8)); }},
        {{EMR_ANGLEARC, "ANGLEARC", 28},
         [](P& p) { p.e_.AngleArc(p.Pt(8), p.U(16), p.rec_.F32(20), p.rec_.F32(24)); }},
        {{EMR_ELLIPSE, "ELLIPSE", 24}, [](P& p) { p.e_.Ellipse(p.Box(8)); }},
        {{EMR_RECTANGLE, "RECTANGLE", 24}, [](P& p) { p.e_.Rectangle(p.Box(8)); }},
        {{EMR_ROUNDRECT, "ROUNDRECT", 32},
         [](P& p) { p.e_.RoundRect(p.Box(8), QSizeF(p.I(24), p.I(28))); }},
        {{EMR_ARC, "ARC", 40}, [](P& p) { p.ArcRecord(kArc); }},
        {{EMR_CHORD, "CHORD", 40}, [](P& p) { p.ArcRecord(kChord); }},
        {{EMR_PIE, "PIE", 40}, [](P& p) { p.ArcRecord(kPie); }},
        {{EMR_ARCTO, "ARCTO", 40}, [](P& p) { p.ArcRecord(kArcTo); }},
        {{EMR_SELECTPALETTE, "SELECTPALETTE", 12}, [](P& p) { p.e_.SelectPalette(p.U(8)); }},
        {{EMR_CREATEPALETTE, "CREATEPALETTE", 16}, [](P& p) { p.CreatePalette(); }},
        {{EMR_SETPALETTEENTRIES, "SETPALETTEENTRIES", 20}, [](P& p) { p.SetPaletteEntries(); }},
        {{EMR_LINETO, "LINETO", 16}, [](P& p) { p.e_.LineTo(p.Pt(8)); }},
        {{EMR_SETARCDIRECTION, "SETARCDIRECTION", 12},
         [](P& p) { p.e_.State().arcDirection = p.I(8); }},
        {{EMR_SETMITERLIMIT, "SETMITERLIMIT", 12}, [](P& p) { p.e_.State().miterLimit = p.U(8); }},
        {{EMR_BEGINPATH, "BEGINPATH", 8}, [](P& p) { p.e_.BeginPath(); }},
        {{EMR_ENDPATH, "ENDPATH", 8}, [](P& p) { p.e_.EndPath(); }},
        {{EMR_CLOSEFIGURE, "CLOSEFIGURE", 8}, [](P& p) { p.e_.CloseFigure(); }},
        {{EMR_FILLPATH, "FILLPATH", 24}, [](P& p) { p.e_.FillPath(); }},
        {{EMR_STROKEANDFILLPATH, "STROKEANDFILLPATH", 24}, [](P& p) { p.e_.StrokeAndFillPath(); }},
        {{EMR_STROKEPATH, "STROKEPATH", 24}, [](P& p) { p.e_.StrokePath(); }},
        {{EMR_FLATTENPATH, "FLATTENPATH", 8}, [](P& p) { p.e_.FlattenPath(); }},
        {{EMR_WIDENPATH, "WIDENPATH", 8}, [](P& p) { p.e_.WidenPath(); }},
        {{EMR_SELECTCLIPPATH, "SELECTCLIPPATH", 12}, [](P& p) { p.e_.SelectClipPath(p.I(8)); }},
        {{EMR_ABORTPATH, "ABORTPATH", 8}, [](P& p) { p.e_.AbortPath(); }},
        {{EMR_FILLRGN, "FILLRGN", 32}, [](P& p) { p.FillRegion(); }},
        {{EMR_FRAMERGN, "FRAMERGN", 40}, [](P& p) { p.FrameRegion(); }},
        {{EMR_INVERTRGN, "INVERTRGN", 28},
         [](P& p) {
             // The region size is at 24 and its data starts at 28.
             if (auto r = p.Region(24, 28)) p.e_.InvertRegion(*r);
         }},
        {{EMR_PAINTRGN, "PAINTRGN", 28},
         [](P& p) {
             if (auto r = p.Region(24, 28)) p.e_.PaintRegion(*r);
         }},
        {{EMR_EXTSELECTCLIPRGN, "EXTSELECTCLIPRGN", 16}, [](P& p) { p.ExtSelectClipRegion(); }},
        {{EMR_BITBLT, "BITBLT", 100}, [](P& p) { p.BitBlt(false); }},
        {{EMR_STRETCHBLT, "STRETCHBLT", 108}, [](P& p) { p.BitBlt(true); }},
        {{EMR_MASKBLT, "MASKBLT", 128}, [](P& p) { p.MaskBlt(); }},
        {{EMR_PLGBLT, "PLGBLT", 140}, [](P& p) { p.PlgBlt(); }},
        {{EMR_SETDIBITSTODEVICE, "SETDIBITSTODEVICE", 76}, [](P& p) { p.SetDiBitsToDevice(); }},
        {{EMR_STRETCHDIBITS, "STRETCHDIBITS", 80}, [](P& p) { p.StretchDiBits(); }},
        {{EMR_EXTCREATEFONTINDIRECTW, "EXTCREATEFONTINDIRECTW", 104}, [](P& p) { p.CreateFont(); }},
        {{EMR_EXTTEXTOUTA, "EXTTEXTOUTA", 76}, [](P& p) { p.EmrText(36, false); }},
        {{EMR_EXTTEXTOUTW, "EXTTEXTOUTW", 76}, [](P& p) { p.EmrText(36, true); }},
        {{EMR_POLYTEXTOUTA, "POLYTEXTOUTA", 40}, [](P& p) { p.PolyText(false); }},
        {{EMR_POLYTEXTOUTW, "POLYTEXTOUTW", 40}, [](P& p) { p.PolyText(true); }},
        {{EMR_SMALLTEXTOUT, "SMALLTEXTOUT", 36}, [](P& p) { p.SmallTextOut(); }},
        {{EMR_CREATEMONOBRUSH, "CREATEMONOBRUSH", 32}, [](P& p) { p.CreateDibBrush(true); }},
        {{EMR_CREATEDIBPATTERNBRUSHPT, "CREATEDIBPATTERNBRUSHPT", 32},
         [](P& p) { p.CreateDibBrush(false); }},
        {{EMR_EXTCREATEPEN, "EXTCREATEPEN", 52}, [](P& p) { p.CreateExtPen(); }},
        {{EMR_ALPHABLEND, "ALPHABLEND", 108}, [](P& p) { p.AlphaBlend(); }},
        {{EMR_TRANSPARENTBLT, "TRANSPARENTBLT", 108}, [](P& p) { p.TransparentBlt(); }},
        {{EMR_GRADIENTFILL, "GRADIENTFILL", 36}, [](P& p) { p.GradientFill(); }},
    };
    return table;
}

const RecordIndex<EmfPlayer::Entry>& EmfPlayer::Index() {
    // Built from Table on the first call and shared from then on.
    static const RecordIndex<Entry> index(Table());
    return index;
}

}  // namespace

// Lists the record kinds that the table handles.
std::vector<RecordKind> EmfRecordKinds() {
    return EmfPlayer::Index().Kinds();
}

// Plays the records in order and stops as soon as the engine is no longer alive. Work is counted
// for every record before it is played, including records that draw nothing.
void PlayEmf(ByteView file, const std::vector<RecordRef>& records, GdiEngine& engine) {
    EmfPlayer player(file, engine);
    for (const RecordRef& r : records) {
        if (!engine.Alive()) break;
        engine.AddWork(1);
        player.Play(r);
    }
}

}  // namespace metafile
