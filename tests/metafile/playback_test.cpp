// Playback of small metafiles built byte by byte: mapping, clipping, state, paths, fills,
// bitmaps and text, checked by the colours of sampled pixels.
#include <gtest/gtest.h>
#include <cstring>

#include <sys/resource.h>

#include <QPainter>
#include <bit>
#include <functional>

#include "GdiFonts.h"
#include "MetafileBuilder.h"
#include "MetafilePicture.h"
#include "MetafileRecords.h"
#include "SysUtils.h"

namespace {

using fixture::Emf;
using fixture::Wmf;

QImage Render(const QByteArray& bytes, QSize size = QSize(100, 100)) {
    const metafile::Picture picture = metafile::Picture::Parse(bytes);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.Play(painter, QRectF(QPointF(0, 0), size));
    return image;
}

struct Probe {
    QPoint at;
    QColor expected;
};

void ExpectProbes(const QImage& image, const std::vector<Probe>& probes, const char* name) {
    for (const Probe& p : probes) {
        const QColor got = image.pixelColor(p.at);
        const int diff = std::max({std::abs(got.red() - p.expected.red()),
                                   std::abs(got.green() - p.expected.green()),
                                   std::abs(got.blue() - p.expected.blue())});
        EXPECT_LE(diff, 40) << name << " at (" << p.at.x() << "," << p.at.y() << "): got "
                            << qPrintable(got.name()) << ", expected "
                            << qPrintable(p.expected.name());
    }
}

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kGreen(0, 255, 0);

// A red solid brush in slot 0 and a null pen in slot 1, both selected.
Wmf RedBrushNullPen() {
    Wmf w;
    w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CREATEBRUSHINDIRECT: solid, COLORREF red, hatch
    w.Record(0x012D, {0});                     // SELECTOBJECT 0
    w.Record(0x02FA, {5, 0, 0, 0, 0});         // CREATEPENINDIRECT: PS_NULL, width, colour
    w.Record(0x012D, {1});                     // SELECTOBJECT 1
    return w;
}

// One playback case: records added after the common start, and what the pixels must show.
template <class Builder>
struct Case {
    const char* name;
    std::function<void(Builder&)> records;
    std::vector<Probe> probes;
};
using WmfCase = Case<Wmf>;

TEST(WmfPlayback, MappingClippingStateAndShapes) {
    const std::vector<WmfCase> cases = {
        {"rectangle in the placeable box",
         [](Wmf& w) {
             w.Record(0x041B, {50, 50, 0, 0});
         },  // RECTANGLE bottom right top left
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"window extent scales the drawing",
         [](Wmf& w) {
             w.Record(0x020B, {0, 0});      // SETWINDOWORG y x
             w.Record(0x020C, {200, 200});  // SETWINDOWEXT y x
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"window origin shifts the drawing",
         [](Wmf& w) {
             w.Record(0x020B, {-50, -50});
             w.Record(0x020C, {100, 100});
             w.Record(0x041B, {50, 50, 0, 0});
         },
         {{{75, 75}, kRed}, {{25, 25}, kWhite}}},
        {"negative window height turns y upwards",
         [](Wmf& w) {
             w.Record(0x020B, {100, 0});
             w.Record(0x020C, {-100, 100});
             w.Record(0x041B, {50, 50, 0, 0});
         },
         {{{25, 75}, kRed}, {{25, 25}, kWhite}}},
        {"viewport records do not undo the fit",
         [](Wmf& w) {
             w.Record(0x020E, {10, 10});  // SETVIEWPORTEXT
             w.Record(0x041B, {50, 50, 0, 0});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"intersect clip rectangle",
         [](Wmf& w) {
             w.Record(0x0416, {100, 25, 0, 0});  // INTERSECTCLIPRECT bottom right top left
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{10, 50}, kRed}, {{60, 50}, kWhite}}},
        {"exclude clip rectangle",
         [](Wmf& w) {
             w.Record(0x0415, {50, 50, 0, 0});  // EXCLUDECLIPRECT
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{25, 25}, kWhite}, {{75, 75}, kRed}}},
        {"restore brings the saved brush back",
         [](Wmf& w) {
             w.Record(0x001E, {});                      // SAVEDC
             w.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // blue brush, slot 2
             w.Record(0x012D, {2});
             w.Record(0x0127, {-1});  // RESTOREDC -1
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{50, 50}, kRed}}},
        {"restore ends a clip",
         [](Wmf& w) {
             w.Record(0x001E, {});
             w.Record(0x0416, {10, 10, 0, 0});
             w.Record(0x0127, {-1});
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{50, 50}, kRed}}},
        {"alternate fill leaves the inner square empty",
         [](Wmf& w) {
             // POLYPOLYGON: 2 polygons of 4 points, outer 0..100, inner 25..75, same direction
             w.Record(0x0538,
                      {2, 4, 4, 0, 0, 100, 0, 100, 100, 0, 100, 25, 25, 75, 25, 75, 75, 25, 75});
         },
         {{{10, 10}, kRed}, {{50, 50}, kWhite}}},
        {"winding fill covers the inner square",
         [](Wmf& w) {
             w.Record(0x0106, {2});  // SETPOLYFILLMODE WINDING
             w.Record(0x0538,
                      {2, 4, 4, 0, 0, 100, 0, 100, 100, 0, 100, 25, 25, 75, 25, 75, 75, 25, 75});
         },
         {{{10, 10}, kRed}, {{50, 50}, kRed}}},
        {"ellipse",
         [](Wmf& w) {
             w.Record(0x0418, {100, 100, 0, 0});
         },
         {{{50, 50}, kRed}, {{4, 4}, kWhite}, {{96, 96}, kWhite}}},
        {"pie from three o'clock to noon is the upper right quarter",
         [](Wmf& w) {
             // PIE: yEnd xEnd yStart xStart bottom right top left
             w.Record(0x081A, {0, 50, 50, 100, 100, 100, 0, 0});
         },
         {{{70, 30}, kRed}, {{30, 30}, kWhite}, {{30, 70}, kWhite}, {{70, 70}, kWhite}}},
        {"deleted brush can no longer be selected",
         [](Wmf& w) {
             w.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // blue brush, slot 2
             w.Record(0x01F0, {2});                     // DELETEOBJECT
             w.Record(0x012D, {2});                     // SELECTOBJECT of a freed slot
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{50, 50}, kRed}}},
        {"freed slot is reused by the next object",
         [](Wmf& w) {
             w.Record(0x01F0, {0});                     // free the red brush's slot
             w.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // blue brush takes slot 0
             w.Record(0x012D, {0});
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{50, 50}, kBlue}}},
        {"the lowest freed slot is taken first, whatever the order they were freed in",
         [](Wmf& w) {
             w.Record(0x02FC, {0, 0xFF00, 0x0000, 0});  // green brush, slot 2
             w.Record(0x01F0, {2});
             w.Record(0x01F0, {0});                     // the red brush goes, still selected
             w.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // blue brush takes slot 0, not 2
             w.Record(0x012D, {0});
             w.Record(0x041B, {100, 100, 0, 0});
         },
         {{{50, 50}, kBlue}}},
    };
    for (const WmfCase& c : cases) {
        Wmf w = RedBrushNullPen();
        c.records(w);
        ExpectProbes(Render(w.Placeable(QRect(0, 0, 100, 100), 1440)), c.probes, c.name);
    }
}

uint32_t F(float f) {
    return std::bit_cast<uint32_t>(f);
}

// A red brush (object 1) and the stock null pen, selected.
Emf RedBrushNullPenEmf() {
    Emf e;
    e.Record(39, {1, 0, 0x0000FF, 0});  // CREATEBRUSHINDIRECT ih, style, colour, hatch
    e.Record(37, {1});                  // SELECTOBJECT
    e.Record(37, {0x80000008});         // SELECTOBJECT stock NULL_PEN
    return e;
}

using EmfCase = Case<Emf>;

TEST(EmfPlayback, TransformsPathsClippingAndRegions) {
    const std::vector<EmfCase> cases = {
        {"rectangle in device pixels",
         [](Emf& e) {
             e.Record(43, {0, 0, 50, 50});
         },  // RECTANGLE left top right bottom
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"world transform scales",
         [](Emf& e) {
             e.Record(35, {F(2), 0, 0, F(2), 0, 0});  // SETWORLDTRANSFORM
             e.Record(43, {0, 0, 25, 25});
         },
         {{{40, 40}, kRed}, {{75, 75}, kWhite}}},
        {"modify world transform multiplies",
         [](Emf& e) {
             e.Record(35, {F(2), 0, 0, F(2), 0, 0});
             e.Record(36, {F(1), 0, 0, F(1), F(25), 0, 2});  // translate, then the world
             e.Record(43, {0, 0, 10, 10});
         },
         {{{60, 10}, kRed}, {{40, 10}, kWhite}}},
        {"a world transform without inverse is refused",
         [](Emf& e) {
             e.Record(35, {0, 0, 0, 0, 0, 0});
             e.Record(43, {0, 0, 50, 50});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"anisotropic window and viewport",
         [](Emf& e) {
             e.Record(17, {8});         // SETMAPMODE MM_ANISOTROPIC
             e.Record(9, {200, 200});   // SETWINDOWEXTEX
             e.Record(11, {100, 100});  // SETVIEWPORTEXTEX
             e.Record(43, {0, 0, 100, 100});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"filled path",
         [](Emf& e) {
             e.Record(59, {});        // BEGINPATH
             e.Record(27, {0, 0});    // MOVETOEX
             e.Record(54, {100, 0});  // LINETO
             e.Record(54, {0, 100});
             e.Record(61, {});            // CLOSEFIGURE
             e.Record(60, {});            // ENDPATH
             e.Record(62, {0, 0, 0, 0});  // FILLPATH bounds
         },
         {{{20, 20}, kRed}, {{80, 80}, kWhite}}},
        {"drawing inside a path bracket only builds the path",
         [](Emf& e) {
             e.Record(59, {});
             e.Record(43, {0, 0, 100, 100});
             e.Record(60, {});
         },
         {{{50, 50}, kWhite}}},
        {"clip path",
         [](Emf& e) {
             e.Record(59, {});
             e.Record(43, {0, 0, 50, 50});
             e.Record(60, {});
             e.Record(67, {5});  // SELECTCLIPPATH RGN_COPY
             e.Record(43, {0, 0, 100, 100});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"clip region from rectangles",
         [](Emf& e) {
             // EXTSELECTCLIPRGN: size of RGNDATA, mode, RGNDATAHEADER, one rectangle
             e.Record(75, {48, 5, 32, 1, 1, 16, 50, 50, 100, 100, 50, 50, 100, 100});
             e.Record(43, {0, 0, 100, 100});
         },
         {{{75, 75}, kRed}, {{25, 25}, kWhite}}},
        {"empty region resets the clip",
         [](Emf& e) {
             e.Record(30, {0, 0, 10, 10});  // INTERSECTCLIPRECT
             e.Record(75, {0, 5});
             e.Record(43, {0, 0, 100, 100});
         },
         {{{50, 50}, kRed}}},
        {"fill region with its own brush",
         [](Emf& e) {
             e.Record(39, {2, 0, 0xFF0000, 0});  // blue brush, object 2
             // FILLRGN: bounds, region size, brush, RGNDATA with one rectangle
             e.Record(71, {0, 0, 0, 0, 48, 2, 32, 1, 1, 16, 0, 0, 50, 50, 0, 0, 50, 50});
         },
         {{{25, 25}, kBlue}, {{75, 75}, kWhite}}},
        {"save and restore keep the transform",
         [](Emf& e) {
             e.Record(33, {});  // SAVEDC
             e.Record(35, {F(4), 0, 0, F(4), 0, 0});
             e.Record(34, {uint32_t(-1)});  // RESTOREDC -1
             e.Record(43, {0, 0, 50, 50});
         },
         {{{25, 25}, kRed}, {{75, 75}, kWhite}}},
        {"gradient rectangle runs from one colour to the other",
         [](Emf& e) {
             // GRADIENTFILL: bounds, 2 vertices, 1 rectangle, horizontal; TRIVERTEX x y r g b a
             // (red and green share a field, as do blue and alpha)
             e.Record(118, {0, 0, 0, 0, 2, 1, 0,  //
                            0, 0, 0xFF00, 0,      // red at (0, 0)
                            100, 100, 0, 0xFF00,  // blue at (100, 100)
                            0, 1});
         },
         {{{3, 50}, kRed}, {{97, 50}, QColor(0, 0, 255)}}},
    };
    for (const EmfCase& c : cases) {
        Emf e = RedBrushNullPenEmf();
        c.records(e);
        ExpectProbes(Render(e.Bytes()), c.probes, c.name);
    }
}

// Every record the players know, cut one field short, is skipped: the picture is the same as
// without it. Fields that are there hold 30, a coordinate inside the frame, a handle and a
// mode, so that a record played from the zeros of its missing fields would show.
TEST(MetafileRecords, TruncatedRecordOfEachKindIsSkipped) {
    auto setup = [](Emf& e) {
        e.Record(39, {1, 0, 0x0000FF, 0});  // red brush, object 1
        e.Record(37, {1});
        e.Record(38, {2, 0, 3, 0, 0xFF0000});  // blue pen 3 wide, object 2
        e.Record(37, {2});
    };
    for (const metafile::RecordKind& kind : metafile::EmfRecordKinds()) {
        if (kind.minimumSize <= 8) continue;
        Emf with, without;
        setup(with), setup(without);
        QByteArray fields;
        for (uint32_t at = 8; at + 4 < kind.minimumSize; at += 4) fixture::Put32(fields, 30);
        with.RecordBytes(kind.type, fields);
        with.Record(43, {10, 10, 60, 60}), without.Record(43, {10, 10, 60, 60});
        EXPECT_EQ(Render(with.Bytes()), Render(without.Bytes())) << kind.name;
    }
    auto setupWmf = [](Wmf& w) {
        w.Record(0x020B, {0, 0});      // SETWINDOWORG
        w.Record(0x020C, {100, 100});  // SETWINDOWEXT
        w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});
        w.Record(0x012D, {0});
        w.Record(0x02FA, {0, 3, 0, 0x0000, 0x00FF});  // blue pen 3 wide
        w.Record(0x012D, {1});
    };
    for (const metafile::RecordKind& kind : metafile::WmfRecordKinds()) {
        if (kind.minimumSize <= 8) continue;
        Wmf with, without;
        setupWmf(with), setupWmf(without);
        std::vector<int> words((kind.minimumSize - 6) / 2 - 1, 30);
        QByteArray record;
        fixture::Put32(record, uint32_t(3 + words.size()));
        fixture::Put16(record, uint16_t(kind.type));
        for (int w : words) fixture::Put16(record, uint16_t(w));
        with.Raw(record);
        with.Record(0x041B, {60, 60, 10, 10}), without.Record(0x041B, {60, 60, 10, 10});
        EXPECT_EQ(Render(with.Bytes()), Render(without.Bytes())) << kind.name;
    }
}

// A 2 x 2 bitmap, 24 bits, stored bottom-up: bottom row blue, green; top row red, white.
QByteArray TwoByTwoDib(int height = 2) {
    QByteArray b;
    fixture::Put32(b, 40);                                     // header size
    fixture::Put32(b, 2);                                      // width
    fixture::Put32(b, uint32_t(height));                       // height (negative: top-down)
    fixture::Put16(b, 1);                                      // planes
    fixture::Put16(b, 24);                                     // bits per pixel
    for (int i = 0; i < 6; ++i) fixture::Put32(b, 0);          // compression .. important colours
    const char bottom[] = {'\xFF', 0, 0, 0, '\xFF', 0, 0, 0};  // blue, green, pad
    const char top[] = {0, 0, '\xFF', '\xFF', '\xFF', '\xFF', 0, 0};  // red, white, pad
    if (height > 0) {
        b.append(bottom, 8).append(top, 8);
    } else {
        b.append(top, 8).append(bottom, 8);
    }
    return b;
}

TEST(EmfPlayback, StretchDiBitsKeepsRowOrder) {
    for (int height : {2, -2}) {
        const QByteArray dib = TwoByTwoDib(height);
        QByteArray fields;
        auto put = [&](uint32_t v) { fixture::Put32(fields, v); };
        for (int i = 0; i < 4; ++i) put(0);   // bounds
        put(0), put(0);                       // xDest, yDest
        put(0), put(0), put(2), put(2);       // xSrc, ySrc, cxSrc, cySrc
        put(80), put(40), put(120), put(16);  // offBmi, cbBmi, offBits, cbBits
        put(0), put(0x00CC0020);              // usage, SRCCOPY
        put(100), put(100);                   // cxDest, cyDest
        fields += dib;
        Emf e;
        e.RecordBytes(81, fields);  // STRETCHDIBITS
        ExpectProbes(Render(e.Bytes()),
                     {{{25, 25}, kRed}, {{75, 25}, kWhite}, {{25, 75}, kBlue}, {{75, 75}, kGreen}},
                     height > 0 ? "bottom-up" : "top-down");
    }
}

// A blit whose raster operation ignores the source needs no bitmap: it paints with the brush.
TEST(EmfPlayback, BlitsWithoutASourcePaintWithTheBrush) {
    struct Case {
        uint32_t rop;
        QColor expected;  // over a white page, with a grey brush
        const char* name;
    } cases[] = {
        {0x00F00021, QColor(128, 128, 128), "PATCOPY"},
        {0x005A0049, QColor(127, 127, 127), "PATINVERT"},
        {0x00000042, QColor(0, 0, 0), "BLACKNESS"},
        {0x00550009, QColor(0, 0, 0), "DSTINVERT"},
    };
    for (const Case& c : cases) {
        Emf e;
        e.Record(39, {1, 0, 0x00808080, 0});  // CREATEBRUSHINDIRECT: object 1, solid grey
        e.Record(37, {1});                    // SELECTOBJECT
        QByteArray fields;
        auto put = [&](uint32_t v) { fixture::Put32(fields, v); };
        for (int i = 0; i < 4; ++i) put(0);              // bounds
        put(0), put(0), put(100), put(100), put(c.rop);  // destination, rop
        put(0), put(0);                                  // source origin
        for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits);  // source transform
        }
        put(0), put(0);                  // background colour, usage
        put(0), put(0), put(0), put(0);  // no bitmap
        e.RecordBytes(76, fields);       // BITBLT
        ExpectProbes(Render(e.Bytes()), {{{25, 25}, c.expected}, {{75, 75}, c.expected}}, c.name);
    }
}

TEST(WmfPlayback, StretchDibAndRasterOperations) {
    const QByteArray dib = TwoByTwoDib();
    auto stretchDib = [&](uint32_t rop) {
        // STRETCHDIB: rop, usage, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth, yDest,
        // xDest
        Wmf w;
        QByteArray rec;
        fixture::Put32(rec, uint32_t(3 + 11 + dib.size() / 2));
        fixture::Put16(rec, 0x0F43);
        fixture::Put32(rec, rop);
        for (int v : {0, 2, 2, 0, 0, 100, 100, 0, 0}) fixture::Put16(rec, uint16_t(v));
        rec += dib;
        w.Raw(rec);
        return w.Placeable(QRect(0, 0, 100, 100), 1440);
    };
    ExpectProbes(Render(stretchDib(0x00CC0020)),
                 {{{25, 25}, kRed}, {{75, 25}, kWhite}, {{25, 75}, kBlue}, {{75, 75}, kGreen}},
                 "SRCCOPY");
    // SRCAND over white leaves the source; NOTSRCCOPY inverts it; DSTINVERT ignores it.
    ExpectProbes(Render(stretchDib(0x008800C6)), {{{25, 25}, kRed}, {{75, 75}, kGreen}}, "SRCAND");
    ExpectProbes(Render(stretchDib(0x00330008)),
                 {{{25, 25}, QColor(0, 255, 255)}, {{75, 25}, QColor(0, 0, 0)}}, "NOTSRCCOPY");
    ExpectProbes(Render(stretchDib(0x00550009)), {{{25, 25}, QColor(0, 0, 0)}}, "DSTINVERT");
    const QImage xored = Render(stretchDib(0x00660046));  // SRCINVERT over white
    ExpectProbes(xored, {{{25, 25}, QColor(0, 255, 255)}}, "SRCINVERT");
    EXPECT_EQ(qAlpha(xored.pixel(25, 25)), 255) << "raster operations keep the surface opaque";
}

int DarkPixels(const QImage& image, const QRect& area, QColor near) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - near.red()) < 90 && std::abs(c.green() - near.green()) < 90 &&
                std::abs(c.blue() - near.blue()) < 90 && c != kWhite)
                ++n;
        }
    return n;
}

// EXTCREATEFONTINDIRECTW of object 1, then SELECTOBJECT of it.
void SelectFont(Emf& e, int height, int width, const QString& face) {
    QByteArray font;
    fixture::Put32(font, 1);                              // object
    fixture::Put32(font, uint32_t(height));               // negative: the em
    fixture::Put32(font, uint32_t(width));                // average character width
    for (int i = 0; i < 2; ++i) fixture::Put32(font, 0);  // escapement, orientation
    fixture::Put32(font, 700);                            // weight
    font.append(QByteArray(8, '\0'));                     // italic .. pitch and family
    for (QChar c : face) fixture::Put16(font, c.unicode());
    font.append(QByteArray(64 - 2 * face.size(), '\0'));
    e.RecordBytes(82, font);  // EXTCREATEFONTINDIRECTW
    e.Record(37, {1});
}

// EXTTEXTOUTW of text at the reference point; advances when given, one per character.
void ExtTextOut(Emf& e, QPoint at, const QString& text, const std::vector<int>& advances) {
    QByteArray t;
    for (int i = 0; i < 4; ++i) fixture::Put32(t, 0);                          // bounds
    fixture::Put32(t, 1);                                                      // graphics mode
    fixture::Put32(t, 0), fixture::Put32(t, 0);                                // scales
    fixture::Put32(t, uint32_t(at.x())), fixture::Put32(t, uint32_t(at.y()));  // reference
    fixture::Put32(t, uint32_t(text.size()));                                  // characters
    fixture::Put32(t, 76);                                                     // string offset
    fixture::Put32(t, 0);                                                      // options
    for (int i = 0; i < 4; ++i) fixture::Put32(t, 0);                          // rectangle
    const uint32_t dxAt = uint32_t(76 + (text.size() * 2 + 3) / 4 * 4);
    fixture::Put32(t, advances.empty() ? 0 : dxAt);  // dx offset
    for (QChar c : text) fixture::Put16(t, c.unicode());
    while (8 + t.size() < int(dxAt)) t.append('\0');
    for (int dx : advances) fixture::Put32(t, uint32_t(dx));
    e.RecordBytes(84, t);  // EXTTEXTOUTW
}

TEST(EmfPlayback, TextAlignmentColourAndBackground) {
    auto text = [](uint32_t align, uint32_t bkMode) {
        Emf e(QRect(0, 0, 200, 100));
        SelectFont(e, -40, 0, "Arial");  // em of 40
        e.Record(24, {0x0000FF});        // SETTEXTCOLOR red
        e.Record(25, {0xFF0000});        // SETBKCOLOR blue
        e.Record(18, {bkMode});          // SETBKMODE
        e.Record(22, {align});           // SETTEXTALIGN
        ExtTextOut(e, QPoint(100, 50), "HH", {30, 30});
        return Render(e.Bytes(), QSize(200, 100));
    };
    const QImage top = text(0, 1);  // TA_TOP | TA_LEFT, transparent
    EXPECT_GT(DarkPixels(top, QRect(100, 52, 60, 40), kRed), 100) << "below and right of the point";
    EXPECT_EQ(DarkPixels(top, QRect(0, 0, 200, 48), kRed), 0);
    EXPECT_EQ(DarkPixels(top, QRect(0, 0, 98, 100), kRed), 0);

    const QImage baseline = text(24 | 6, 1);  // TA_BASELINE | TA_CENTER
    EXPECT_GT(DarkPixels(baseline, QRect(60, 10, 80, 38), kRed), 100) << "above the point, centred";
    EXPECT_EQ(DarkPixels(baseline, QRect(0, 53, 200, 47), kRed), 0);
    EXPECT_EQ(DarkPixels(baseline, QRect(150, 0, 50, 100), kRed), 0);

    const QImage opaque = text(0, 2);  // OPAQUE background behind the text
    ExpectProbes(opaque, {{{101, 55}, kBlue}}, "opaque background");
    ExpectProbes(top, {{{101, 55}, kWhite}}, "transparent background");
}

// A character beyond the basic plane is two UTF-16 units; drawn directly or gathered into a
// path, with advances per unit, it stays one glyph (its halves alone draw nothing or a box).
TEST(EmfPlayback, CharactersBeyondTheBasicPlaneStayWhole) {
    const QString text = QString::fromUtf8("\xF0\x9D\x90\x80\xF0\x9D\x90\x80");  // two bold A
    auto render = [&](bool inPath) {
        Emf e(QRect(0, 0, 200, 100));
        SelectFont(e, -60, 0, "DejaVu Serif");
        e.Record(24, {0x0000FF});           // SETTEXTCOLOR red
        e.Record(39, {2, 0, 0x0000FF, 0});  // red brush, object 2
        e.Record(37, {2});
        e.Record(37, {0x80000008});  // NULL_PEN
        if (inPath) e.Record(59, {});
        ExtTextOut(e, QPoint(20, 20), text, {60, 0, 60, 0});
        if (inPath) e.Record(60, {}).Record(62, {0, 0, 0, 0});  // ENDPATH, FILLPATH
        return Render(e.Bytes(), QSize(200, 100));
    };
    const int direct = DarkPixels(render(false), QRect(0, 0, 200, 100), kRed);
    const int path = DarkPixels(render(true), QRect(0, 0, 200, 100), kRed);
    EXPECT_GT(direct, 800);
    EXPECT_NEAR(path, direct, direct * 0.3);
}

int64_t PeakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(EmfPlayback, LargeTextIsFilledWithoutAGlyphCacheOfItsSize) {
    // Large text is filled as outlines: it still shows, where it belongs.
    Emf big(QRect(0, 0, 200, 100));
    SelectFont(big, -60, 0, "Arial");
    big.Record(24, {0x0000FF});  // SETTEXTCOLOR red
    ExtTextOut(big, QPoint(20, 10), "HH", {});
    const QImage large = Render(big.Bytes(), QSize(1000, 500));  // an em of 300 pixels
    EXPECT_GT(DarkPixels(large, QRect(100, 50, 400, 300), kRed), 10000);
    EXPECT_EQ(DarkPixels(large, QRect(0, 0, 1000, 40), kRed), 0);

    // Found by fuzzing: a character no font has is drawn as a box glyph, which Qt caches at
    // its full size. At an em of 8192 pixels stretched twenty times that took gigabytes.
    Emf hostile;
    SelectFont(hostile, -8192, 1000000, "Arial");
    ExtTextOut(hostile, QPoint(0, 0), QString(QChar(0x0C8C)), {});
    const int64_t before = PeakMemoryKb();
    Render(hostile.Bytes());
    EXPECT_LT(PeakMemoryKb() - before, 512 * 1024);
}

TEST(MetafileFonts, MissingWindowsFontsGetLookAlikes) {
    metafile::LogFont f;
    f.faceName = "Times New Roman";
    EXPECT_EQ(metafile::SubstituteFamilies(f).first(), "Times New Roman");
    EXPECT_TRUE(metafile::SubstituteFamilies(f).contains("DejaVu Serif"));
    f.faceName = "Courier New";
    EXPECT_TRUE(metafile::SubstituteFamilies(f).contains("DejaVu Sans Mono"));
    f.faceName = "Some Unknown Face";
    f.pitchAndFamily = 0x10;  // FF_ROMAN
    EXPECT_TRUE(metafile::SubstituteFamilies(f).contains("DejaVu Serif"));
}

}  // namespace
