// The 16-bit metafile front end: decodes WMF records and drives the engine.
//
// Parameters of most 16-bit records are stored last-first (y before x, bottom before top); the
// accessors below name each field where it is read.
#include <QRegion>
#include <algorithm>

#include "Dib.h"
#include "MetafileDib.h"
#include "MetafilePlayers.h"
#include "MetafileRecords.h"

namespace metafile {

using namespace gdi;
using namespace wmf;

// Clears out first, so a false answer leaves it empty. Each point takes 8 bytes when wide and 4
// when not: three narrow points at offset 2 need bytes 2 to 13 of view.
bool ReadPoints(ByteView view, size_t offset, size_t count, bool wide, std::vector<QPointF>& out) {
    out.clear();
    const size_t each = wide ? 8 : 4;
    // Comparing count with Size() / each before multiplying keeps count * each from wrapping
    // round, so a huge count fails here instead of passing Has with a small product.
    if (count > view.Size() / each || !view.Has(offset, count * each)) return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + i * each;
        out[i] = wide ? QPointF(view.I32(at), view.I32(at + 4))
                      : QPointF(view.I16(at), view.I16(at + 2));
    }
    return true;
}

// False when the header cannot be read; otherwise the engine's bitmap budget decides from the
// declared width and height and the byte count the caller passes.
bool AllowDib(GdiEngine& engine, ByteView info, size_t bitsBytes) {
    dib::DibHeader header;
    return dib::ReadHeader(info.Data(), info.Size(), header) &&
           engine.AllowBitmap(header.width, header.height, bitsBytes);
}

// rects is taken by reference because the banded branch removes its empty rectangles in place. An
// empty vector counts as sorted, gives an empty region and so an empty path.
QPainterPath RegionPath(std::vector<QRect>& rects) {
    QRegion region;
    // Regions from GDI arrive sorted in bands, which QRegion takes at once; anything else is
    // merged rectangle by rectangle, up to a bound, then approximated by its outline box.
    const bool banded =
        std::is_sorted(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
            // Orders by top edge, then by left edge within equal tops.
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
    if (banded) {
        rects.erase(
            std::remove_if(rects.begin(), rects.end(), [](const QRect& r) { return r.isEmpty(); }),
            rects.end());
        region.setRects(rects.data(), int(rects.size()));
    } else if (rects.size() <= 4096) {
        for (const QRect& r : rects) region += r;
    } else {
        QRect box;
        for (const QRect& r : rects) box |= r;
        region = box;
    }
    QPainterPath path;
    path.addRegion(region);
    return path;
}

namespace {

// Plays one record at a time: Play points body_ at the record's parameters and calls the table's
// handler, which reads fixed words with W, Pt and Box and calls the engine.
class WmfPlayer {
  public:
    WmfPlayer(ByteView file, GdiEngine& engine) : file_(file), e_(engine) {}

    // The lambdas in Table capture nothing, so each converts to this plain function pointer.
    struct Entry {
        RecordKind kind;
        void (*handler)(WmfPlayer&);
    };
    static std::span<const Entry> Table();
    static const RecordIndex<Entry>& Index();

    // FindPlayable guarantees r.size is at least the entry's minimumSize, which counts the 6-byte
    // head: SETMAPMODE's 8 leaves a 2-byte body, enough for W(0).
    void Play(const RecordRef& r) {
        const Entry* entry = Index().FindPlayable(r.type, r.size);
        // Records not in the table (escapes, flood fills, device-bitmap blits, palette
        // animation) draw nothing here, nor does a record too short for its fields.
        if (!entry) return;
        // Every table minimum is 6 or more, so r.size - 6 cannot wrap.
        body_ = file_.Sub(r.offset + 6, r.size - 6);
        entry->handler(*this);
    }

  private:
    // Word i of the body as a signed 16-bit value. Pt(1, 0) therefore takes x from word 1 and y
    // from word 0, matching the last-first order.
    int W(size_t i) const { return body_.I16(i * 2); }
    QPointF Pt(size_t xIndex, size_t yIndex) const { return QPointF(W(xIndex), W(yIndex)); }
    // A rectangle stored bottom, right, top, left from index first-3 to first.
    QRectF Box(size_t leftIndex) const {
        return QRectF(QPointF(W(leftIndex), W(leftIndex - 1)),
                      QPointF(W(leftIndex - 2), W(leftIndex - 3)));
    }
    // True when the body holds at least bytes bytes from its start.
    bool Need(size_t bytes) const { return body_.Has(0, bytes); }

    // More objects than the header announced take the next slot, as lenient players do; the
    // engine refuses slots past its limit.
    void StoreObject(GdiObject object) {
        // Every create handler ends here, even on a failed decode, so each creation record takes a
        // slot and later object indices in the file keep pointing where the file meant.
        e_.StoreObject(uint32_t(e_.FirstFreeSlot()), std::move(object));
    }

    // Bounding box in words 7 to 4, then the point in words 3 and 2 and the point in words 1 and
    // 0, in that order; ARC, PIE and CHORD's minimum of 22 covers all eight words.
    void ArcRecord(ArcKind kind) { e_.Arc(kind, Box(7), Pt(3, 2), Pt(1, 0)); }

    // Word 0 is the point count and the narrow points follow from byte 2: n = 3 needs a body of at
    // least 14 bytes, or nothing is drawn.
    void PolyRecord(bool polygon) {
        const size_t n = body_.U16(0);
        if (!ReadPoints(body_, 2, n, false, points_)) return;
        if (polygon)
            e_.Polygon(points_.data(), n);
        else
            e_.Polyline(points_.data(), n);
    }

    // Word 0 counts the polygons, a table of their point counts follows, then all points together.
    // Two polygons of 3 and 4 points: counts at bytes 2 to 5, seven points at bytes 6 to 33.
    void PolyPolygonRecord() {
        const size_t polys = body_.U16(0);
        // Checks that the whole count table is present before reading it.
        if (!body_.Has(2, polys * 2)) return;
        std::vector<uint32_t> counts(polys);
        size_t total = 0;
        // Sums of 16-bit counts cannot overflow size_t; ReadPoints then refuses a total the body
        // cannot hold.
        for (size_t i = 0; i < polys; ++i) total += counts[i] = body_.U16(2 + i * 2);
        if (!ReadPoints(body_, 2 + polys * 2, total, false, points_)) return;
        e_.PolyPolygon(points_.data(), counts);
    }

    // The string starts at byte 2, padded to an even length, and y then x follow it.
    void TextOutRecord() {
        const size_t count = body_.U16(0);
        // Rounds count up to even: count 5 puts y at byte 8 and x at byte 10.
        const size_t after = 2 + ((count + 1) & ~size_t(1));
        if (!body_.Has(2, count) || !body_.Has(after, 4)) return;
        std::vector<double> dx;
        const QString text = e_.DecodeText(body_.Data() + 2, count, &dx);
        e_.TextOut(QPointF(body_.I16(after + 2), body_.I16(after)), text, dx, 0, nullptr);
    }

    // y in word 0, x in word 1, the character count at byte 4 and options at byte 6. With
    // ETO_OPAQUE or ETO_CLIPPED a rectangle (left, top, right, bottom in that order, not
    // last-first) occupies bytes 8 to 15 and the string moves from byte 8 to byte 16.
    void ExtTextOutRecord() {
        const QPointF ref(W(1), W(0));
        const size_t count = body_.U16(4);
        const uint16_t options = body_.U16(6);
        size_t at = 8;
        QRectF rect;
        const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
        if (hasRect) {
            if (!Need(16)) return;
            rect = QRectF(QPointF(W(4), W(5)), QPointF(W(6), W(7)));
            at = 16;
        }
        if (!body_.Has(at, count)) return;
        // The advance widths follow the even-padded string: three characters after a rectangle put
        // them at bytes 20 to 25.
        const size_t dxAt = at + ((count + 1) & ~size_t(1));
        std::vector<double> dx;
        // Widths are read only when all of them are present; otherwise dx goes to DecodeText
        // empty.
        if (body_.Has(dxAt, count * 2)) {
            dx.resize(count);
            for (size_t i = 0; i < count; ++i) dx[i] = body_.I16(dxAt + i * 2);
        }
        const QString text = e_.DecodeText(body_.Data() + at, count, &dx);
        e_.TextOut(ref, text, dx, options, hasRect ? &rect : nullptr);
    }

    // Style at byte 0, width taken as the absolute value of the signed word at byte 2 (the word at
    // byte 4 is not read), colour at byte 6; the minimum of 16 covers these 10 body bytes.
    void CreatePen() {
        GdiObject o;
        o.kind = GdiObject::kPen;
        o.pen.style = body_.U16(0);
        o.pen.width = std::abs(body_.I16(2));
        o.pen.color = body_.U32(6);
        StoreObject(std::move(o));
    }

    void CreateBrush() {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = body_.U16(0);
        o.brush.color = body_.U32(2);
        o.brush.hatch = body_.U16(6);
        // Pattern brushes cannot be made from this record; they draw as their colour.
        if (o.brush.style != BS_NULL && o.brush.style != BS_HATCHED) o.brush.style = BS_SOLID;
        StoreObject(std::move(o));
    }

    // Fixed fields by byte offset; bytes 14 to 16 are not read. The face name is read up to 32
    // Latin-1 bytes from byte 18, stopping at a zero byte or the body's end, so the minimum of 24
    // allows an empty name.
    void CreateFont() {
        GdiObject o;
        o.kind = GdiObject::kFont;
        LogFont& f = o.font;
        f.height = body_.I16(0);
        f.width = body_.I16(2);
        f.escapement = body_.I16(4);
        f.orientation = body_.I16(6);
        f.weight = body_.I16(8);
        f.italic = body_.U8(10);
        f.underline = body_.U8(11);
        f.strikeOut = body_.U8(12);
        f.charSet = body_.U8(13);
        f.pitchAndFamily = body_.U8(17);
        QByteArray face;
        for (size_t i = 18; i < 18 + 32 && i < body_.Size() && body_.U8(i); ++i)
            face += char(body_.U8(i));
        f.faceName = QString::fromLatin1(face);
        StoreObject(std::move(o));
    }

    // Word 0 is not read; the count is at byte 2 and each 4-byte entry gives red, green, blue and
    // an unread fourth byte. A short body yields only the entries that fit.
    void CreatePalette() {
        GdiObject o;
        o.kind = GdiObject::kPalette;
        const size_t count = body_.U16(2);
        for (size_t i = 0; i < count && body_.Has(4 + i * 4, 4); ++i)
            o.palette.push_back(
                qRgb(body_.U8(4 + i * 4), body_.U8(5 + i * 4), body_.U8(6 + i * 4)));
        StoreObject(std::move(o));
    }

    // Writes into the current state's palette, not into a palette object. Start 10 and count 2 on
    // an empty palette grow it to 12 entries, with 0 to 9 black; no index of 4096 or more is
    // written.
    void SetPaletteEntries() {
        const size_t start = body_.U16(0), count = body_.U16(2);
        auto& palette = e_.State().palette;
        for (size_t i = 0; i < count && body_.Has(4 + i * 4, 4); ++i) {
            if (start + i >= 4096) break;
            if (start + i >= palette.size()) palette.resize(start + i + 1, qRgb(0, 0, 0));
            palette[start + i] =
                qRgb(body_.U8(4 + i * 4), body_.U8(5 + i * 4), body_.U8(6 + i * 4));
        }
    }

    // Usage 1 makes the colour table's entries indices into the current palette. o.palette points
    // into the engine state, so the options are for immediate use.
    DibOptions Options(uint16_t usage) const {
        DibOptions o;
        o.paletteIndices = usage == 1;
        o.palette = &e_.State().palette;
        return o;
    }

    // The bitmap of a record, packed (header, colour table, bits) from offset at to the end.
    QImage PackedDib(size_t at, uint16_t usage) const {
        const ByteView packed = body_.Sub(at, body_.Size());
        const size_t infoSize = DibInfoSize(packed, usage == 1);
        if (infoSize == 0 || infoSize >= packed.Size() ||
            !AllowDib(e_, packed, packed.Size() - infoSize))
            return {};
        return DecodePackedDib(packed, Options(usage));
    }

    // Usage at byte 2, bitmap from byte 4; a bitmap that cannot be decoded still stores a grey
    // solid brush.
    void CreateDibPatternBrush() {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = BS_DIBPATTERN;
        o.brush.pattern = PackedDib(4, body_.U16(2));
        if (o.brush.pattern.isNull()) o.brush.style = BS_SOLID, o.brush.color = 0x808080;
        StoreObject(std::move(o));
    }

    // A device-dependent pattern: a Bitmap16 head, reserved bytes, then the bits.
    void CreatePatternBrush() {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = BS_SOLID;
        o.brush.color = 0x808080;
        const int w = body_.I16(2), h = body_.I16(4), stride = body_.I16(6);
        const int planes = body_.U8(8), bits = body_.U8(9);
        if (w > 0 && h > 0 && w <= 256 && h <= 256 && planes == 1 && bits == 1 &&
            stride >= (w + 7) / 8 && body_.Has(32, size_t(stride) * size_t(h))) {
            QImage image(w, h, QImage::Format_Indexed8);
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            for (int y = 0; y < h; ++y) {
                uint8_t* row = image.scanLine(y);
                // Pixel x of row y is bit 7 - x % 8 of byte y * stride + x / 8: x = 10 reads bit 5
                // of the row's byte 1, giving index 0 (black) or 1 (white).
                for (int x = 0; x < w; ++x)
                    row[x] =
                        (body_.U8(32 + size_t(y) * size_t(stride) + size_t(x / 8)) >> (7 - x % 8)) &
                        1;
            }
            o.brush.style = BS_PATTERN;
            o.brush.pattern = image;
            o.brush.monoPattern = true;
        }
        StoreObject(std::move(o));
    }

    // A region: a head with its bounds, then scans of (left, right) pairs between a top and a
    // bottom. Coordinates are logical; they are fixed in device space when the region is made.
    void CreateRegion() {
        GdiObject o;
        o.kind = GdiObject::kRegion;
        const size_t scans = body_.U16(12);
        std::vector<QRect> rects;
        size_t at = 22;
        for (size_t s = 0; s < scans && body_.Has(at, 6); ++s) {
            const size_t count = body_.U16(at);
            const int top = body_.I16(at + 2), bottom = body_.I16(at + 4);
            const size_t pairsAt = at + 6;
            if (!body_.Has(pairsAt, count * 2 + 2)) break;
            // Pairs are read two words at a time; an odd last word is ignored.
            for (size_t k = 0; k + 1 < count; k += 2) {
                const int left = body_.I16(pairsAt + k * 2), right = body_.I16(pairsAt + k * 2 + 2);
                // QRect corners are inclusive, hence the - 1: top 0, bottom 10, left 5, right 20
                // gives a 15 by 10 rectangle from (5, 0) to (19, 9).
                if (right > left && bottom > top)
                    rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
            }
            at = pairsAt + count * 2 + 2;
        }
        // The bounds at bytes 14 to 21 stand in only when the record declares no scans at all;
        // scans that all came out empty leave the region empty.
        if (rects.empty() && body_.Has(14, 8)) {
            const QRect box(QPoint(body_.I16(14), body_.I16(16)),
                            QPoint(body_.I16(18) - 1, body_.I16(20) - 1));
            if (!box.isEmpty() && scans == 0) rects.push_back(box);
        }
        o.region = e_.LogicalToDevice().map(RegionPath(rects));
        StoreObject(std::move(o));
    }

    // Null when the slot is empty or holds another kind of object, so handlers never use a pen as
    // a region.
    const GdiObject* ObjectOfKind(uint32_t index, GdiObject::Kind kind) const {
        const GdiObject* o = e_.Object(index);
        return o && o->kind == kind ? o : nullptr;
    }

    // what: 0 fill, 1 frame, 2 invert, 3 paint. The region index is word 0; fill and frame take a
    // brush index from word 1, and a frame its width from word 3 and its height from word 2.
    void RegionRecord(int what) {
        const GdiObject* region = ObjectOfKind(body_.U16(0), GdiObject::kRegion);
        if (!region) return;
        if (what == 2) return e_.InvertRegion(region->region);
        if (what == 3) return e_.PaintRegion(region->region);
        const GdiObject* brush = ObjectOfKind(body_.U16(2), GdiObject::kBrush);
        if (!brush) return;
        if (what == 0) return e_.FillRegion(region->region, brush->brush);
        e_.FrameRegion(region->region, brush->brush, QSizeF(W(3), W(2)));
    }

    // An index naming no region passes null with RGN_COPY to the engine.
    void SelectClipRegion() {
        const GdiObject* region = ObjectOfKind(body_.U16(0), GdiObject::kRegion);
        e_.SelectClipRegion(region ? &region->region : nullptr, RGN_COPY);
    }

    // The source rectangle of a DIB whose y runs from its bottom row.
    static QRectF FromBottom(const QImage& image, double x, double y, double w, double h) {
        return QRectF(x, image.height() - y - h, w, h);
    }

    // The raster operation fills bytes 0 to 3. A body of 18 bytes or less has no bitmap and is
    // treated as a pattern blit, x, y, width and height in words 8 to 5; a 17-byte body draws
    // nothing.
    void DibBitBlt() {
        const uint32_t rop = body_.U32(0);
        if (body_.Size() <= 18) {  // no bitmap: a pattern blit
            if (Need(18)) e_.PatBlt(QRectF(W(8), W(7), W(6), W(5)), rop);
            return;
        }
        // With a bitmap at byte 16, the destination is x, y, width and height in words 7 to 4, and
        // the source, of the same size, starts at words 3 and 2.
        const QImage image = PackedDib(16, 0);
        const double w = W(5), h = W(4);
        e_.StretchBlt(QRectF(W(7), W(6), w, h), image, QRectF(W(3), W(2), w, h), rop);
    }

    // As DibBitBlt with 4 more bytes: a pattern blit reads words 10 to 7, and with a bitmap at
    // byte 20 the destination is words 9 to 6 and the source x, y, width and height words 5 to 2.
    void DibStretchBlt() {
        const uint32_t rop = body_.U32(0);
        if (body_.Size() <= 22) {
            if (Need(22)) e_.PatBlt(QRectF(W(10), W(9), W(8), W(7)), rop);
            return;
        }
        const QImage image = PackedDib(20, 0);
        e_.StretchBlt(QRectF(W(9), W(8), W(7), W(6)), image, QRectF(W(5), W(4), W(3), W(2)), rop);
    }

    // Raster operation at bytes 0 to 3, usage at byte 4, the source in words 6 to 3 (x, y, width,
    // height), the destination in words 10 to 7, the bitmap from byte 22.
    void StretchDib() {
        const ByteView dib = body_.Sub(22, body_.Size());
        const QImage image = PackedDib(22, body_.U16(4));
        if (image.isNull()) return;
        const double srcH = W(3), srcW = W(4), ySrc = W(5), xSrc = W(6);
        // The source y is counted from the bitmap's bottom row when the bitmap is stored
        // bottom-up.
        const QRectF source = DibBottomUp(dib) ? FromBottom(image, xSrc, ySrc, srcW, srcH)
                                               : QRectF(xSrc, ySrc, srcW, srcH);
        e_.StretchBlt(QRectF(W(10), W(9), W(8), W(7)), image, source, body_.U32(0));
    }

    // Usage in word 0; words 1 and 2 are not read. The source origin is in words 4 and 3, the size
    // in words 6 and 5, the destination origin in words 8 and 7; the copy is always SRCCOPY at the
    // source's size.
    void SetDibToDevice() {
        const ByteView dib = body_.Sub(18, body_.Size());
        const QImage image = PackedDib(18, body_.U16(0));
        if (image.isNull()) return;
        const double h = W(5), w = W(6), yDib = W(3), xDib = W(4);
        const QRectF source =
            DibBottomUp(dib) ? FromBottom(image, xDib, yDib, w, h) : QRectF(xDib, yDib, w, h);
        e_.StretchBlt(QRectF(W(8), W(7), w, h), image, source, SRCCOPY);
    }

    ByteView file_;
    GdiEngine& e_;
    // The current record's parameters, repointed by Play before each handler runs.
    ByteView body_;
    // Scratch points reused from record to record.
    std::vector<QPointF> points_;
};

// The viewport belongs to whoever plays the picture: it is set to the output, and the picture's
// own viewport records are not in the table (obeyed, they would undo the fit).
std::span<const WmfPlayer::Entry> WmfPlayer::Table() {
    using P = WmfPlayer;
    // Built once, on the first call. Each minimum is the 6-byte head plus the bytes of the fixed
    // words the handler reads. A new entry's function must differ from every other entry's in its
    // low byte, or RecordIndex gives the later entry that byte's slot and the earlier one can no
    // longer be found.
    static const Entry table[] = {
        {{META_SETMAPMODE, "SETMAPMODE", 8}, [](P& p) { p.e_.SetMapMode(p.W(0)); }},
        {{META_SETBKMODE, "SETBKMODE", 8}, [](P& p) { p.e_.State().bkMode = p.W(0); }},
        {{META_SETBKCOLOR, "SETBKCOLOR", 10}, [](P& p) { p.e_.State().bkColor = p.body_.U32(0); }},
        {{META_SETTEXTCOLOR, "SETTEXTCOLOR", 10},
         [](P& p) { p.e_.State().textColor = p.body_.U32(0); }},
        {{META_SETPOLYFILLMODE, "SETPOLYFILLMODE", 8},
         [](P& p) { p.e_.State().polyFillMode = p.W(0); }},
        {{META_SETROP2, "SETROP2", 8}, [](P& p) { p.e_.State().rop2 = p.W(0); }},
        {{META_SETSTRETCHBLTMODE, "SETSTRETCHBLTMODE", 8},
         [](P& p) { p.e_.State().stretchMode = p.W(0); }},
        {{META_SETTEXTALIGN, "SETTEXTALIGN", 8},
         [](P& p) { p.e_.State().textAlign = p.body_.U16(0); }},
        {{META_SETTEXTCHAREXTRA, "SETTEXTCHAREXTRA", 8},
         [](P& p) { p.e_.State().charExtra = p.W(0); }},
        {{META_SETWINDOWORG, "SETWINDOWORG", 10}, [](P& p) { p.e_.SetWindowOrg(p.Pt(1, 0)); }},
        {{META_SETWINDOWEXT, "SETWINDOWEXT", 10}, [](P& p) { p.e_.SetWindowExt(p.Pt(1, 0)); }},
        {{META_OFFSETWINDOWORG, "OFFSETWINDOWORG", 10},
         [](P& p) { p.e_.OffsetWindowOrg(p.Pt(1, 0)); }},
        {{META_SCALEWINDOWEXT, "SCALEWINDOWEXT", 14},
         [](P& p) { p.e_.ScaleWindowExt(p.W(3), p.W(2), p.W(1), p.W(0)); }},
        {{META_MOVETO, "MOVETO", 10}, [](P& p) { p.e_.MoveTo(p.Pt(1, 0)); }},
        {{META_LINETO, "LINETO", 10, true}, [](P& p) { p.e_.LineTo(p.Pt(1, 0)); }},
        {{META_EXCLUDECLIPRECT, "EXCLUDECLIPRECT", 14},
         [](P& p) { p.e_.ExcludeClipRect(p.Box(3)); }},
        {{META_INTERSECTCLIPRECT, "INTERSECTCLIPRECT", 14},
         [](P& p) { p.e_.IntersectClipRect(p.Box(3)); }},
        {{META_OFFSETCLIPRGN, "OFFSETCLIPRGN", 10}, [](P& p) { p.e_.OffsetClip(p.Pt(1, 0)); }},
        {{META_ARC, "ARC", 22, true}, [](P& p) { p.ArcRecord(kArc); }},
        {{META_PIE, "PIE", 22, true}, [](P& p) { p.ArcRecord(kPie); }},
        {{META_CHORD, "CHORD", 22, true}, [](P& p) { p.ArcRecord(kChord); }},
        {{META_ELLIPSE, "ELLIPSE", 14, true}, [](P& p) { p.e_.Ellipse(p.Box(3)); }},
        {{META_RECTANGLE, "RECTANGLE", 14, true}, [](P& p) { p.e_.Rectangle(p.Box(3)); }},
        {{META_ROUNDRECT, "ROUNDRECT", 18, true},
         [](P& p) { p.e_.RoundRect(p.Box(5), QSizeF(p.W(1), p.W(0))); }},
        {{META_PATBLT, "PATBLT", 18, true},
         [](P& p) { p.e_.PatBlt(QRectF(p.W(5), p.W(4), p.W(3), p.W(2)), p.body_.U32(0)); }},
        {{META_SAVEDC, "SAVEDC", 6}, [](P& p) { p.e_.SaveDC(); }},
        {{META_RESTOREDC, "RESTOREDC", 8}, [](P& p) { p.e_.RestoreDC(p.W(0)); }},
        {{META_SETPIXEL, "SETPIXEL", 14, true},
         [](P& p) { p.e_.SetPixel(p.Pt(3, 2), p.body_.U32(0)); }},
        {{META_TEXTOUT, "TEXTOUT", 12, true}, [](P& p) { p.TextOutRecord(); }},
        {{META_EXTTEXTOUT, "EXTTEXTOUT", 14, true}, [](P& p) { p.ExtTextOutRecord(); }},
        {{META_POLYGON, "POLYGON", 8, true}, [](P& p) { p.PolyRecord(true); }},
        {{META_POLYLINE, "POLYLINE", 8, true}, [](P& p) { p.PolyRecord(false); }},
        {{META_POLYPOLYGON, "POLYPOLYGON", 8, true}, [](P& p) { p.PolyPolygonRecord(); }},
        {{META_SELECTOBJECT, "SELECTOBJECT", 8}, [](P& p) { p.e_.SelectObject(p.body_.U16(0)); }},
        {{META_DELETEOBJECT, "DELETEOBJECT", 8}, [](P& p) { p.e_.DeleteObject(p.body_.U16(0)); }},
        {{META_SELECTPALETTE, "SELECTPALETTE", 8},
         [](P& p) { p.e_.SelectPalette(p.body_.U16(0)); }},
        {{META_SETPALENTRIES, "SETPALENTRIES", 10}, [](P& p) { p.SetPaletteEntries(); }},
        {{META_CREATEPALETTE, "CREATEPALETTE", 10}, [](P& p) { p.CreatePalette(); }},
        {{META_CREATEPENINDIRECT, "CREATEPENINDIRECT", 16}, [](P& p) { p.CreatePen(); }},
        {{META_CREATEBRUSHINDIRECT, "CREATEBRUSHINDIRECT", 14}, [](P& p) { p.CreateBrush(); }},
        {{META_CREATEFONTINDIRECT, "CREATEFONTINDIRECT", 24}, [](P& p) { p.CreateFont(); }},
        {{META_DIBCREATEPATTERNBRUSH, "DIBCREATEPATTERNBRUSH", 10},
         [](P& p) { p.CreateDibPatternBrush(); }},
        {{META_CREATEPATTERNBRUSH, "CREATEPATTERNBRUSH", 38}, [](P& p) { p.CreatePatternBrush(); }},
        {{META_CREATEREGION, "CREATEREGION", 28}, [](P& p) { p.CreateRegion(); }},
        {{META_FILLREGION, "FILLREGION", 10, true}, [](P& p) { p.RegionRecord(0); }},
        {{META_FRAMEREGION, "FRAMEREGION", 14, true}, [](P& p) { p.RegionRecord(1); }},
        {{META_INVERTREGION, "INVERTREGION", 8}, [](P& p) { p.RegionRecord(2); }},
        {{META_PAINTREGION, "PAINTREGION", 8, true}, [](P& p) { p.RegionRecord(3); }},
        {{META_SELECTCLIPREGION, "SELECTCLIPREGION", 8}, [](P& p) { p.SelectClipRegion(); }},
        {{META_DIBBITBLT, "DIBBITBLT", 22, true}, [](P& p) { p.DibBitBlt(); }},
        {{META_DIBSTRETCHBLT, "DIBSTRETCHBLT", 26, true}, [](P& p) { p.DibStretchBlt(); }},
        {{META_STRETCHDIB, "STRETCHDIB", 28, true}, [](P& p) { p.StretchDib(); }},
        {{META_SETDIBTODEV, "SETDIBTODEV", 24, true}, [](P& p) { p.SetDibToDevice(); }},
    };
    return table;
}

const RecordIndex<WmfPlayer::Entry>& WmfPlayer::Index() {
    // A static built on first use from the static table; both live until the program ends.
    static const RecordIndex<Entry> index(Table());
    return index;
}

}  // namespace

std::vector<RecordKind> WmfRecordKinds() {
    // Copies of every entry's kind, in table order.
    return WmfPlayer::Index().Kinds();
}

const RecordKind* FindWmfRecord(uint32_t function) {
    const WmfPlayer::Entry* entry = WmfPlayer::Index().Find(function);
    // Points into the static table, so the pointer stays valid for the rest of the program.
    return entry ? &entry->kind : nullptr;
}

// One player serves all records, in order; playing stops as soon as the engine reports it is no
// longer alive.
void PlayWmf(ByteView file, const std::vector<RecordRef>& records, GdiEngine& engine) {
    WmfPlayer player(file, engine);
    for (const RecordRef& r : records) {
        if (!engine.Alive()) break;
        // Counts one unit of work per record, including records the table does not play.
        engine.AddWork(1);
        player.Play(r);
    }
}

}  // namespace metafile
