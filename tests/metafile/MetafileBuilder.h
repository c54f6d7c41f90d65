// Small metafiles built in tests, record by record, so that each case shows its bytes.
#pragma once

#include <QByteArray>
#include <QRect>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fixture {

inline void Put16(QByteArray& b, uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline void Put32(QByteArray& b, uint32_t v) {
    Put16(b, uint16_t(v & 0xFFFF));
    Put16(b, uint16_t(v >> 16));
}

// 16-bit metafile. Parameters are given in the order the record stores them (for most records
// last-first: y before x, bottom before top).
class Wmf {
  public:
    Wmf& Record(uint16_t function, std::initializer_list<int> words) {
        Put32(body_, uint32_t(3 + words.size()));
        Put16(body_, function);
        for (int w : words) Put16(body_, uint16_t(int16_t(w)));
        return *this;
    }
    Wmf& Raw(const QByteArray& bytes) {
        body_ += bytes;
        return *this;
    }
    // objects: the object table size the header announces.
    QByteArray Bytes(int objects = 8) const { return Head(objects) + body_ + End(); }
    // With the placeable head: bounding box in logical units and units per inch.
    QByteArray Placeable(QRect box, int unitsPerInch, int objects = 8) const {
        QByteArray p;
        Put32(p, 0x9AC6CDD7);  // key
        Put16(p, 0);           // handle
        Put16(p, uint16_t(box.left()));
        Put16(p, uint16_t(box.top()));
        Put16(p, uint16_t(box.left() + box.width()));
        Put16(p, uint16_t(box.top() + box.height()));
        Put16(p, uint16_t(unitsPerInch));
        Put32(p, 0);  // reserved
        Put16(p, 0);  // checksum (not checked)
        return p + Bytes(objects);
    }

  private:
    QByteArray Head(int objects) const {
        QByteArray h;
        Put16(h, 1);                                      // in memory
        Put16(h, 9);                                      // head size in words
        Put16(h, 0x300);                                  // version
        Put32(h, uint32_t((18 + body_.size() + 6) / 2));  // file size in words
        Put16(h, uint16_t(objects));
        Put32(h, 64);  // largest record
        Put16(h, 0);
        return h;
    }
    static QByteArray End() {
        QByteArray e;
        Put32(e, 3);
        Put16(e, 0);
        return e;
    }
    QByteArray body_;
};

// Enhanced metafile on a device of 4 pixels per millimetre; frame 0..100 device pixels
// (25 mm) unless given.
class Emf {
  public:
    explicit Emf(QRect framePixels = QRect(0, 0, 100, 100)) : frame_(framePixels) {}
    Emf& Record(uint32_t type, std::initializer_list<uint32_t> fields) {
        Put32(body_, type);
        Put32(body_, uint32_t(8 + fields.size() * 4));
        for (uint32_t f : fields) Put32(body_, f);
        ++records_;
        return *this;
    }
    // A record whose fields are given as raw bytes (padded to 4).
    Emf& RecordBytes(uint32_t type, QByteArray fields) {
        while (fields.size() % 4) fields.append('\0');
        Put32(body_, type);
        Put32(body_, uint32_t(8 + fields.size()));
        body_ += fields;
        ++records_;
        return *this;
    }
    QByteArray Bytes(uint16_t handles = 8) const {
        QByteArray h;
        Put32(h, 1);                        // EMR_HEADER
        Put32(h, 88);                       // its size
        Put32(h, uint32_t(frame_.left()));  // bounds, device pixels, inclusive
        Put32(h, uint32_t(frame_.top()));
        Put32(h, uint32_t(frame_.right()));
        Put32(h, uint32_t(frame_.bottom()));
        Put32(h, uint32_t(frame_.left() * 25));  // frame, 0.01 mm (4 px/mm = 25 per px)
        Put32(h, uint32_t(frame_.top() * 25));
        Put32(h, uint32_t((frame_.left() + frame_.width()) * 25));
        Put32(h, uint32_t((frame_.top() + frame_.height()) * 25));
        Put32(h, 0x464D4520);                        // " EMF"
        Put32(h, 0x10000);                           // version
        Put32(h, uint32_t(88 + body_.size() + 20));  // bytes
        Put32(h, uint32_t(records_ + 2));            // records
        Put16(h, handles);
        Put16(h, 0);
        Put32(h, 0);     // description length
        Put32(h, 0);     // description offset
        Put32(h, 0);     // palette entries
        Put32(h, 1000);  // device, pixels
        Put32(h, 1000);
        Put32(h, 250);  // device, millimetres
        Put32(h, 250);
        QByteArray eof;
        Put32(eof, 14);
        Put32(eof, 20);
        Put32(eof, 0);
        Put32(eof, 0);
        Put32(eof, 20);
        return h + body_ + eof;
    }

  private:
    QRect frame_;
    QByteArray body_;
    int records_ = 0;
};

}  // namespace fixture

namespace fixture {

// Hostile metafiles: small files that ask for much work or memory.

// count STRETCHDIBITS records, each of a side x side 24-bit bitmap of which the record holds
// only bitsBytes bytes of bits.
inline QByteArray EmfBitmapsWithoutBits(int count, int side, int bitsBytes = 0) {
    Emf e;
    for (int i = 0; i < count; ++i) {
        QByteArray fields;
        auto put = [&](uint32_t v) { Put32(fields, v); };
        for (int k = 0; k < 4; ++k) put(0);                        // bounds
        put(0), put(0);                                            // xDest, yDest
        put(0), put(0), put(uint32_t(side)), put(uint32_t(side));  // source
        put(80), put(40), put(120), put(uint32_t(bitsBytes));      // offBmi, cbBmi, offBits, cbBits
        put(0), put(0x00CC0020);                                   // usage, SRCCOPY
        put(100), put(100);                                        // destination size
        put(40), put(uint32_t(side)), put(uint32_t(side));         // BITMAPINFOHEADER
        Put16(fields, 1), Put16(fields, 24);
        for (int k = 0; k < 6; ++k) put(0);
        fields.append(QByteArray(bitsBytes, '\x55'));
        e.RecordBytes(81, fields);
    }
    return e.Bytes();
}

// polygons polygons of count points each, whose edges cross the whole picture back and forth.
inline QByteArray WmfCrossingPolygons(int polygons, int count) {
    QByteArray record;
    Put32(record, uint32_t(3 + 1 + 2 * count));
    Put16(record, 0x0324);  // POLYGON
    Put16(record, uint16_t(count));
    for (int i = 0; i < count; ++i) {
        Put16(record, uint16_t(i % 2 ? 10000 : 0));
        Put16(record, uint16_t(int64_t(i) * 9973 % 10000));
    }
    Wmf w;
    w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // red brush
    w.Record(0x012D, {0});
    for (int i = 0; i < polygons; ++i) w.Raw(record);
    return w.Placeable(QRect(0, 0, 10000, 10000), 1440);
}

// polygons self-intersecting polygons of count points strewn over the picture (each edge goes
// anywhere), ALTERNATE or WINDING filled. Such a polygon visits thousands of cells in every row
// of the output, where a smoothed fill walks each row's cells for every visit.
inline QByteArray WmfStrewnPolygons(int polygons, int count, bool winding = false) {
    Wmf w;
    w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // red brush
    w.Record(0x012D, {0});
    w.Record(0x0106, {winding ? 2 : 1});  // SETPOLYFILLMODE
    uint32_t seed = 1;
    auto next = [&] { return int((seed = seed * 1103515245u + 12345u) >> 8) % 10000; };
    for (int k = 0; k < polygons; ++k) {
        QByteArray record;
        Put32(record, uint32_t(3 + 1 + 2 * count));
        Put16(record, 0x0324);  // POLYGON
        Put16(record, uint16_t(count));
        for (int i = 0; i < 2 * count; ++i) Put16(record, uint16_t(next()));
        w.Raw(record);
    }
    return w.Placeable(QRect(0, 0, 10000, 10000), 1440);
}

// lines polylines of points points strewn over a 100 x 100 picture, drawn with a geometric
// pen `width` units wide, dashed, with mitred joins.
inline QByteArray EmfWideDashedLines(int lines, int points, int width) {
    Emf e;
    e.Record(95, {1, 0, 0, 0, 0, 0x00012201, uint32_t(width), 0, 0x0000FF, 0, 0});  // EXTCREATEPEN
    e.Record(37, {1});                                                              // select
    uint32_t seed = 7;
    auto next = [&] { return uint16_t(((seed = seed * 1103515245u + 12345u) >> 8) % 100); };
    for (int k = 0; k < lines; ++k) {
        QByteArray fields;
        for (int i = 0; i < 4; ++i) Put32(fields, 0);  // bounds
        Put32(fields, uint32_t(points));
        for (int i = 0; i < 2 * points; ++i) Put16(fields, next());
        e.RecordBytes(87, fields);  // POLYLINE16
    }
    return e.Bytes();
}

// count lines of text, each in a font of its own up to 9000 units tall, 58 letters each.
inline QByteArray WmfHugeText(int count) {
    Wmf w;
    for (int i = 0; i < count; ++i) {
        QByteArray font;
        Put32(font, 3 + 9 + 16);
        Put16(font, 0x02FB);  // CREATEFONTINDIRECT
        for (int v : {-(200 + i * 23 % 9000), 0, 0, 0, 400}) Put16(font, uint16_t(int16_t(v)));
        font.append(QByteArray(8, '\0')).append(QByteArray("Arial").leftJustified(32, '\0'));
        w.Raw(font);
        w.Record(0x012D, {0});  // SELECTOBJECT
        QByteArray text;
        Put32(text, 3 + 1 + 29 + 2);
        Put16(text, 0x0521);  // TEXTOUT
        Put16(text, 58);
        for (int c = 0; c < 58; ++c) text.append(char('A' + c));
        Put16(text, uint16_t(i * 91 % 9000)), Put16(text, uint16_t(i * 37 % 8000));  // y, x
        w.Raw(text);
        w.Record(0x01F0, {0});  // DELETEOBJECT
    }
    return w.Placeable(QRect(0, 0, 10000, 10000), 1440);
}

// count short lines, each one record.
inline QByteArray WmfManyLines(int count) {
    QByteArray body;
    body.reserve(count * 10);
    for (int i = 0; i < count; ++i) {
        Put32(body, 5);
        Put16(body, 0x0213);  // LINETO y x
        Put16(body, uint16_t(i * 7 % 1000));
        Put16(body, uint16_t(i * 13 % 1000));
    }
    Wmf w;
    w.Raw(body);
    return w.Placeable(QRect(0, 0, 1000, 1000), 1440);
}

}  // namespace fixture
