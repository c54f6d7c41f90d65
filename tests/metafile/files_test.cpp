// Real metafiles: sizes, likeness to the reference renderings, the picture class and its
// registration, and hostile input (corrupt, truncated and mutated files).
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <random>

#include "CostMeter.h"
#include "Graphics.h"
#include "Likeness.h"
#include "Metafile.h"
#include "MetafileBuilder.h"
#include "MetafilePicture.h"
#include "SysUtils.h"

namespace {

QString DataPath(const QString& name) {
    return QStringLiteral(MIRANDEL_TEST_DATA "/") + name;
}

QByteArray ReadData(const QString& name) {
    QFile f(DataPath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
    return f.readAll();
}

QImage Render(const metafile::Picture& p, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.Play(painter, QRectF(QPointF(0, 0), size));
    return image;
}

TEST(MetafileFiles, SizesFromHeads) {
    struct Case {
        const char* file;
        metafile::Format format;
        int width, height;  // pixels at 96 dpi
    };
    const Case cases[] = {
        // placeable: box 1369 x 1369 at 1200 units per inch
        {"wmf/pillow_drawing.wmf", metafile::Format::kPlaceableWmf, 110, 110},
        // placeable: box 27093 x 19817 at 2540 units per inch (hundredths of a millimetre)
        {"wmf/lo_tdf88163_placeable.wmf", metafile::Format::kPlaceableWmf, 1024, 749},
        // EMF: the frame, in hundredths of a millimetre (A4 landscape for the second)
        {"emf/emf2svg_test-092.emf", metafile::Format::kEmf, 284, 115},
        {"emf/libuemf_mm_anisotropic.emf", metafile::Format::kEmf, 1122, 794},
    };
    for (const Case& c : cases) {
        const auto p = metafile::Picture::Parse(ReadData(c.file));
        EXPECT_EQ(p.GetFormat(), c.format) << c.file;
        EXPECT_NEAR(p.Width(), c.width, 1) << c.file;
        EXPECT_NEAR(p.Height(), c.height, 1) << c.file;
    }
}

TEST(MetafileFiles, PlainMetafileFramedByItsWindowLikeItsPlaceableTwin) {
    const auto plain = metafile::Picture::Parse(ReadData("wmf/lo_tdf88163_nonplaceable.wmf"));
    const auto placeable = metafile::Picture::Parse(ReadData("wmf/lo_tdf88163_placeable.wmf"));
    EXPECT_EQ(plain.GetFormat(), metafile::Format::kWmf);
    EXPECT_NEAR(double(plain.Width()) / plain.Height(),
                double(placeable.Width()) / placeable.Height(), 0.02);
    const QImage a = Render(plain, QSize(200, 150)), b = Render(placeable, QSize(200, 150));
    EXPECT_LT(likeness::Rmse(a, b), 12.0);
}

TEST(MetafileFiles, SniffedByKindAndGivenAPlaceableHeader) {
    const QByteArray bare = fixture::Wmf().Bytes();
    const auto sniff = [](const QByteArray& b) {
        return metafile::Picture::SniffFormat(reinterpret_cast<const uint8_t*>(b.constData()),
                                              size_t(b.size()));
    };
    EXPECT_EQ(sniff(bare), metafile::Format::kWmf);
    EXPECT_EQ(sniff(ReadData("wmf/lo_tdf88163_placeable.wmf")), metafile::Format::kPlaceableWmf);
    EXPECT_EQ(sniff(QByteArray("neither kind of metafile")), std::nullopt);
    // A bare metafile (as RTF stores it) framed as 5 x 2.5 cm: its placeable twin says so.
    const QByteArray framed = metafile::Picture::WithPlaceableHeader(bare, 5000, 2500);
    ASSERT_EQ(sniff(framed), metafile::Format::kPlaceableWmf);
    const auto p = metafile::Picture::Parse(framed);
    EXPECT_NEAR(p.SizeMm100().width(), 5000, 1);
    EXPECT_NEAR(p.SizeMm100().height(), 2500, 1);
    // The checksum is the exclusive or of the ten words before it.
    uint16_t checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= uint16_t(uint8_t(framed[i]) | uint8_t(framed[i + 1]) << 8);
    EXPECT_EQ(uint8_t(framed[20]) | uint8_t(framed[21]) << 8, checksum);
}

// Each file rendered with its own proportions must stay as close to the office suite's
// rendering as it is today; the thresholds are data, one per file.
TEST(MetafileFiles, CloseToReferenceRenderings) {
    QFile list(DataPath("metafile-reference/thresholds.tsv"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&list);
    int checked = 0;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split('\t');
        if (f.size() < 3 || f[0].startsWith('#') || f[0] == "file") continue;
        const auto picture = metafile::Picture::Parse(ReadData(f[0]));
        const QImage reference(DataPath(f[1]));
        ASSERT_FALSE(reference.isNull()) << qPrintable(f[1]);
        const double k = 512.0 / std::max(picture.Width(), picture.Height());
        const QSize size(std::max(1, int(picture.Width() * k)),
                         std::max(1, int(picture.Height() * k)));
        const double rmse = likeness::Rmse(Render(picture, size), reference);
        EXPECT_LE(rmse, f[2].toDouble()) << qPrintable(f[0]);
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// Coarse pins of files without a reference: mean grey of a 4 x 4 grid at 64 x 64.
TEST(MetafileFiles, CoarseRenderingsStayPut) {
    struct Case {
        const char* file;
        int grid[16];
    };
    const Case cases[] = {
#include "coarse_pins.inc"
    };
    for (const Case& c : cases) {
        const QImage image = Render(metafile::Picture::Parse(ReadData(c.file)), QSize(64, 64))
                                 .convertToFormat(QImage::Format_Grayscale8)
                                 .scaled(4, 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(image.constScanLine(i / 4)[i % 4], c.grid[i], 24)
                << c.file << " cell " << i;
    }
}

// Writers often declare a head longer than 88 bytes and put the description string there, where
// the size in micrometres would be. Read as a size, the text gives a scale that moves the frame
// off a picture drawn far from the origin, which then stays blank.
QByteArray WithDescriptionInTheHead(QByteArray emf, const QString& description) {
    QByteArray text;
    for (QChar c : description) fixture::Put16(text, c.unicode());
    while (text.size() % 4) text.append('\0');
    emf.insert(88, text);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) emf[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(4, uint32_t(88 + text.size()));  // head size
    put32(48, uint32_t(emf.size()));       // file size
    put32(60, uint32_t(description.size()));
    put32(64, 88);  // description offset
    return emf;
}

TEST(MetafileFiles, DrawnFarFromTheOriginWhereTheHeadSays) {
    fixture::Emf e(QRect(-1000, -1000, 100, 100));
    e.Record(39, {1, 0, 0x0000FF, 0}).Record(37, {1}).Record(37, {0x80000008});
    e.Record(43, {uint32_t(-1000), uint32_t(-1000), uint32_t(-950), uint32_t(-950)});
    const QByteArray bytes = WithDescriptionInTheHead(e.Bytes(), "Adobe Systems");
    const QImage built = Render(metafile::Picture::Parse(bytes), QSize(100, 100));
    EXPECT_EQ(built.pixelColor(25, 25), QColor(255, 0, 0));
    EXPECT_EQ(built.pixelColor(75, 75), QColor(255, 255, 255));

    // The clip-art shows a computer, a person and an envelope over most of its frame.
    const auto clipart = metafile::Picture::Parse(ReadData("emf/lo_computer_mail_clipart.emf"));
    const QImage drawn = Render(clipart, QSize(clipart.Width(), clipart.Height()));
    int ink = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) ink += qGray(drawn.pixel(x, y)) < 245;
    EXPECT_GT(ink, drawn.width() * drawn.height() / 2);
}

// EMF+ records ride in comments; a dual file also holds plain records, which are drawn (their
// likeness to the reference is checked above).
TEST(MetafileFiles, EmfPlusDualFilesAreRecognised) {
    const auto dual = metafile::Picture::Parse(ReadData("emf/emf2svg_test-185.emf"));
    EXPECT_TRUE(dual.HasEmfPlus());
    EXPECT_FALSE(dual.EmfPlusOnly());
    const auto plain = metafile::Picture::Parse(ReadData("emf/pillow_drawing.emf"));
    EXPECT_FALSE(plain.HasEmfPlus());
}

// ---- the picture class -------------------------------------------------------------------------

TEST(TMetafileClass, RegisteredForWmfAndEmf) {
    for (const char* ext : {"wmf", "emf", "WMF"}) {
        TGraphicClass cls = TPicture::FindFileFormat(ext);
        ASSERT_NE(cls, nullptr) << ext;
        std::unique_ptr<TGraphic> g(cls->create());
        EXPECT_NE(dynamic_cast<TMetafile*>(g.get()), nullptr) << ext;
    }
    TPicture picture;
    picture.LoadFromFile(DataPath("emf/emf2svg_test-092.emf"));
    auto* m = dynamic_cast<TMetafile*>(picture.GetGraphic());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->GetEnhanced());
    EXPECT_EQ(m->GetWidth(), 284);
}

TEST(TMetafileClass, DrawsStretchedIntoACanvasRectangle) {
    TMetafile m;
    m.LoadFromFile(DataPath("wmf/pillow_drawing.wmf"));
    ASSERT_FALSE(m.GetEmpty());
    QImage surface(120, 80, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::white);
    TCanvas canvas(&surface);
    canvas.StretchDraw(Rect(20, 10, 100, 70), &m);
    canvas.EndPaint();
    // Nothing outside the rectangle, something inside.
    int inside = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool ink = qGray(surface.pixel(x, y)) < 200;
            const bool in = x >= 20 && x < 100 && y >= 10 && y < 70;
            (in ? inside : outside) += ink;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST(TMetafileClass, RejectedDataKeepsThePreviousPicture) {
    TMetafile m;
    m.LoadFromFile(DataPath("emf/pillow_drawing.emf"));
    const int width = m.GetWidth();
    const QByteArray junk("not a metafile at all, just text");
    TReadOnlyMemoryStream stream(junk.constData(), junk.size());
    try {
        m.LoadFromStream(&stream);
        FAIL() << "junk accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(resstr::SInvalidMetafile)));
    }
    EXPECT_EQ(m.GetWidth(), width);
    EXPECT_FALSE(m.GetEmpty());
}

TEST(TMetafileClass, SavesTheBytesItRead) {
    const QByteArray bytes = ReadData("wmf/libwmf-arrow01.wmf");
    TMetafile m;
    TReadOnlyMemoryStream in(bytes.constData(), bytes.size());
    m.LoadFromStream(&in);
    TMemoryStream out;
    m.SaveToStream(&out);
    EXPECT_EQ(QByteArray(static_cast<const char*>(out.Memory()), qsizetype(out.GetSize())), bytes);
    TMetafile copy;
    copy.Assign(&m);
    EXPECT_EQ(copy.GetWidth(), m.GetWidth());
    EXPECT_FALSE(copy.GetEnhanced());
}

// ---- hostile input
// -------------------------------------------------------------------------------

TEST(MetafileHostile, CorruptHeadsAreRejected) {
    const QByteArray emf = fixture::Emf().Bytes();
    const QByteArray wmf = fixture::Wmf().Bytes();
    QByteArray badHeadSize = emf;
    badHeadSize[4] = 8;  // EMR_HEADER claiming 8 bytes
    QByteArray wmfHeadWords = wmf;
    wmfHeadWords[2] = 7;  // head size in words must be 9
    QByteArray emptyFrame = emf;
    for (int i = 8; i < 40; ++i) emptyFrame[i] = 0;            // frame all zero,
    for (int i = 16; i < 24; ++i) emptyFrame[i] = char(0xFF);  // bounds right and bottom -1
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello, world")},
        {"EMF head cut short", emf.left(60)},
        {"EMF head size 8", badHeadSize},
        {"placeable key alone", QByteArray::fromHex("d7cdc69a")},
        {"placeable head without the metafile head",
         fixture::Wmf().Placeable(QRect(0, 0, 10, 10), 1440).left(30)},
        {"WMF head size", wmfHeadWords},
        {"EMF with an empty frame", emptyFrame},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_THROW(metafile::Picture::Parse(bytes), EInvalidGraphic) << name;
}

// Records that lie about their counts, sizes and offsets are skipped; playback ends.
TEST(MetafileHostile, LyingRecordsAreSkipped) {
    using fixture::Emf;
    using fixture::Wmf;
    const uint32_t big = 0x7FFFFFFF;
    std::vector<std::pair<const char*, QByteArray>> cases;
    cases.push_back(
        {"EMF polygon count beyond the record", Emf().Record(86, {0, 0, 0, 0, big, 0}).Bytes()});
    cases.push_back({"EMF polypolygon counts beyond the record",
                     Emf().Record(91, {0, 0, 0, 0, 2, 6, big, big - 5, 0}).Bytes()});
    cases.push_back(
        {"EMF bitmap offsets outside the record",
         Emf()
             .Record(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, big, 40, big, 16, 0, 0x00CC0020, 10, 10})
             .Bytes()});
    cases.push_back(
        {"EMF bitmap of 2^31 x 2^31 pixels",
         Emf()
             .Record(81, {0,  0,   0, 0, 0,          0,  0,  0,  2,   2,   80,
                          40, 120, 4, 0, 0x00CC0020, 10, 10, 40, big, big, 1 | (24 << 16),
                          0,  0,   0, 0, 0,          0,  0})
             .Bytes()});
    cases.push_back(
        {"EMF objects far outside the table",
         Emf().Record(39, {0xFFFFFFF0, 0, 0, 0}).Record(37, {big}).Record(40, {big}).Bytes(65535)});
    cases.push_back({"EMF transform of NaNs", Emf()
                                                  .Record(35, {0x7FC00000, 0, 0, 0x7FC00000, 0, 0})
                                                  .Record(43, {0, 0, 50, 50})
                                                  .Bytes()});
    cases.push_back(
        {"EMF huge pen and coordinates", Emf()
                                             .Record(38, {1, 1 /* PS_DASH */, big, 0, 0})
                                             .Record(37, {1})
                                             .Record(43, {0x80000000, 0x80000000, big, big})
                                             .Record(42, {0, 0, big, 5})
                                             .Bytes()});
    const uint32_t least = 0x80000000;  // the most negative 32-bit value
    cases.push_back({"EMF most negative pen width, font sizes, escapement and restore",
                     Emf()
                         .Record(38, {1, 0, least, 0, 0})
                         .Record(37, {1})
                         .Record(43, {0, 0, 50, 50})
                         .Record(82, {2, least, least, least, least, least, 0, 0, 0, 0, 0, 0,
                                      0, 0,     0,     0,     0,     0,     0, 0, 0, 0, 0, 0})
                         .Record(37, {2})
                         .Record(22, {24})
                         .Record(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 1, 76, 0, 0, 0, 0, 0, 0, 'H'})
                         .Record(34, {least})
                         .Bytes()});
    cases.push_back(
        {"EMF text longer than its record",
         Emf().Record(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, big, 76, 0, 0, 0, 0, 0, 0}).Bytes()});
    cases.push_back({"EMF region count beyond its data",
                     Emf().Record(75, {48, 5, 32, 1, big, 16, 0, 0, 9, 9}).Bytes()});
    cases.push_back({"EMF gradient indices outside the vertices",
                     Emf().Record(118, {0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 7, big, 3}).Bytes()});
    cases.push_back(
        {"WMF polygon count beyond the record", Wmf().Record(0x0324, {30000, 1, 2}).Bytes()});
    cases.push_back({"WMF text count beyond the record",
                     Wmf().Record(0x0A32, {0, 0, 30000, 0, 65, 66}).Bytes()});
    cases.push_back(
        {"WMF region with endless scans",
         Wmf().Record(0x06FF, {0, 6, 0, 0, 0, -1, 100, 0, 0, 9, 9, 30000, 0, 5}).Bytes()});
    cases.push_back({"WMF selecting an object never made",
                     Wmf().Record(0x012D, {30000}).Record(0x01F0, {30000}).Bytes(0)});
    cases.push_back(
        {"WMF restore without save", Wmf().Record(0x0127, {-30000}).Record(0x0127, {5}).Bytes()});
    for (const auto& [name, bytes] : cases) {
        const auto picture = metafile::Picture::Parse(bytes);
        EXPECT_NO_THROW(Render(picture, QSize(64, 64))) << name;
    }
}

// Files that ask for much: each playback stays within the work budget (units counted, not
// time), decodes no bitmap its bits cannot fill, and stops with what it drew before a step
// that would pass the budget.
TEST(MetafileCost, HostileFilesStayWithinTheirBudget) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool complete;  // played to its end
        bool inked;     // something shows: what was drawn before the budget ran out stays
        int64_t bitmapPixels;
    };
    const Case cases[] = {
        {"100 bitmaps of 8192 x 8192 without bits", fixture::EmfBitmapsWithoutBits(100, 8192), true,
         false, 0},
        {"100 bitmaps of 8192 x 8192 from 64 bytes of bits",
         fixture::EmfBitmapsWithoutBits(100, 8192, 64), true, false, 0},
        {"a bitmap of 64 x 64 with its bits", fixture::EmfBitmapsWithoutBits(1, 64, 64 * 64 * 3),
         true, true, 64 * 64},
        {"a polygon of 1000 points crossing the picture", fixture::WmfCrossingPolygons(1, 1000),
         true, true, 0},
        {"a polygon of 32767 points crossing the picture", fixture::WmfCrossingPolygons(1, 32767),
         false, false, 0},
        {"four such polygons", fixture::WmfCrossingPolygons(4, 32767), false, false, 0},
        {"3.9 million short lines", fixture::WmfManyLines(3'900'000), false, true, 0},
        {"a polygon of 32767 points strewn over the picture", fixture::WmfStrewnPolygons(1, 32767),
         false, false, 0},
        {"2000 polygons of 100 points strewn over the picture",
         fixture::WmfStrewnPolygons(2000, 100, true), false, true, 0},
        {"wide dashed pens", fixture::EmfWideDashedLines(200, 300, 2), false, true, 0},
        {"text in 400 fonts up to 9000 units tall", fixture::WmfHugeText(400), false, true, 0},
    };
    for (const Case& c : cases) {
        const CostMeter meter;
        const auto picture = metafile::Picture::Parse(c.bytes);
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        const auto report = picture.Play(painter, QRectF(0, 0, 800, 600));
        painter.end();
        EXPECT_LE(report.work, metafile::budget::kWork) << c.name;
        EXPECT_EQ(report.complete, c.complete) << c.name;
        EXPECT_EQ(report.bitmapPixels, c.bitmapPixels) << c.name;
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = image.pixel(x, y) != 0xFFFFFFFF;
        EXPECT_EQ(inked, c.inked) << c.name;
        // Beside its record list (12 bytes a record, of at least 6 bytes each), the picture
        // shown and the bitmaps it may decode, a playback takes little memory of its own.
        const uint64_t bound = 4 * uint64_t(c.bytes.size()) + 4 * 800 * 600 +
                               4 * uint64_t(report.bitmapPixels) + (uint64_t(16) << 20);
        EXPECT_LT(meter.Read().peakBytes, bound) << c.name;
    }
}

// A figure whose smoothed edges would cost far more than sharp ones is drawn sharp, and priced
// so: a polygon of 2000 points strewn over the picture shows only its brush, its pen and the
// background. An ordinary figure keeps its smoothed edges.
TEST(MetafileCost, DenseFiguresAreDrawnSharpAndOthersSmooth) {
    auto blended = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y) & 0xFFFFFF;
                count += p != 0xFFFFFF && p != 0xFF0000 && p != 0x000000;
            }
        return count;
    };
    const QImage dense =
        Render(metafile::Picture::Parse(fixture::WmfStrewnPolygons(1, 2000)), QSize(200, 200));
    EXPECT_EQ(blended(dense), 0);
    int red = 0;
    for (int y = 0; y < dense.height(); ++y)
        for (int x = 0; x < dense.width(); ++x) red += (dense.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 1000) << "the polygon is drawn";
    const QByteArray triangle = fixture::Wmf()
                                    .Record(0x02FC, {0, 0x00FF, 0x0000, 0})  // red brush
                                    .Record(0x012D, {0})
                                    .Record(0x0324, {3, 500, 500, 9500, 1000, 3000, 9000})
                                    .Placeable(QRect(0, 0, 10000, 10000), 1440);
    EXPECT_GT(blended(Render(metafile::Picture::Parse(triangle), QSize(200, 200))), 100);
}

// The object table grows as records fill it: a header that announces 65 535 objects (two bytes
// of the file) costs nothing until they come. Sized from the header, the table cleared megabytes
// on every play.
TEST(MetafileCost, AnnouncedObjectsCostNothingUntilCreated) {
    using fixture::Emf, fixture::Wmf;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"WMF", Wmf()
                    .Record(0x02FC, {0, 0x00FF, 0x0000, 0})  // CREATEBRUSHINDIRECT, slot 0
                    .Record(0x012D, {0})                     // SELECTOBJECT
                    .Record(0x041B, {100, 100, 0, 0})        // RECTANGLE
                    .Bytes(65535)},
        {"EMF", Emf()
                    .Record(39, {1, 0, 0x0000FF, 0})  // CREATEBRUSHINDIRECT, slot 1
                    .Record(37, {1})                  // SELECTOBJECT
                    .Record(43, {0, 0, 100, 100})     // RECTANGLE
                    .Bytes(65535)},
    };
    for (const auto& c : cases) {
        const auto picture = metafile::Picture::Parse(c.bytes);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        const CostMeter meter;
        QPainter painter(&image);
        picture.Play(painter, QRectF(0, 0, 64, 64));
        painter.end();
        EXPECT_EQ(image.pixel(32, 32), 0xFFFF0000) << c.name;  // the brush was found and used
        if (CostMeter::CountsHeap()) {
            EXPECT_LT(meter.Read().peakBytes, uint64_t(1) << 20) << c.name;
        }
    }
}

// A picture view repaints often: the picture is played once for the size it is shown at.
TEST(TMetafileClass, RepaintsAtOneSizeReuseThePlayback) {
    TMetafile m;
    m.LoadFromFile(DataPath("emf/pillow_drawing.emf"));
    QImage surface(120, 80, QImage::Format_ARGB32_Premultiplied);
    TCanvas canvas(&surface);
    auto paint = [&](TRect where) {
        surface.fill(Qt::white);
        canvas.StretchDraw(where, &m);
        canvas.EndPaint();
        return surface.copy();
    };
    const QImage first = paint(Rect(10, 10, 110, 70));
    const QImage second = paint(Rect(10, 10, 110, 70));
    EXPECT_EQ(m.Plays(), 1);
    EXPECT_EQ(first, second);
    QImage direct(120, 80, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    QPainter painter(&direct);
    m.Picture().Play(painter, QRectF(10, 10, 100, 60));
    painter.end();
    EXPECT_EQ(first, direct) << "the cached image looks like the picture played directly";
    paint(Rect(0, 0, 60, 40));
    EXPECT_EQ(m.Plays(), 2) << "another size plays again";
    m.LoadFromFile(DataPath("wmf/pillow_drawing.wmf"));
    paint(Rect(0, 0, 60, 40));
    EXPECT_EQ(m.Plays(), 3) << "another picture plays again";
}

// Saves far beyond the nesting limit are counted, not stored; restores still pair up.
TEST(MetafileHostile, DeepSaveNestingIsBounded) {
    fixture::Emf e;
    e.Record(39, {1, 0, 0x0000FF, 0}).Record(37, {1}).Record(37, {0x80000008});
    for (int i = 0; i < 5000; ++i) e.Record(33, {});
    e.Record(39, {2, 0, 0xFF0000, 0}).Record(37, {2});  // blue while deeply nested
    for (int i = 0; i < 5000; ++i) e.Record(34, {uint32_t(-1)});
    e.Record(43, {0, 0, 100, 100});
    const QImage image = Render(metafile::Picture::Parse(e.Bytes()), QSize(20, 20));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));
}

TEST(MetafileHostile, BrokenRecordChainKeepsWhatCameBefore) {
    fixture::Emf e;
    e.Record(39, {1, 0, 0x0000FF, 0}).Record(37, {1}).Record(43, {0, 0, 50, 50});
    QByteArray bytes = e.Bytes();
    // Overwrite the end-of-file record's size with 0: the chain breaks there.
    bytes[bytes.size() - 16] = 0;
    const auto picture = metafile::Picture::Parse(bytes);
    EXPECT_EQ(picture.RecordCount(), 3u);
    EXPECT_EQ(Render(picture, QSize(100, 100)).pixelColor(25, 25), QColor(255, 0, 0));
}

// Every real test file, cut short at many points and with bytes changed at random, loads or
// is rejected cleanly and then plays to its end.
TEST(MetafileHostile, TruncatedAndMutatedRealFiles) {
    const char* files[] = {
        "wmf/pillow_drawing.wmf",  "wmf/lo_TestBigPPI.wmf",          "wmf/libwmf-ant.wmf",
        "emf/pillow_drawing.emf",  "emf/libuemf_mm_anisotropic.emf", "emf/emf2svg_test-167.emf",
        "emf/emf2svg_test-185.emf"};
    std::mt19937 random(20261216);
    int loaded = 0, rejected = 0;
    auto attempt = [&](const QByteArray& bytes) {
        try {
            const auto picture = metafile::Picture::Parse(bytes);
            Render(picture, QSize(48, 48));
            ++loaded;
        } catch (const EInvalidGraphic&) {
            ++rejected;
        }
    };
    for (const char* file : files) {
        const QByteArray whole = ReadData(file);
        for (int cut = 1; cut < 24; ++cut) attempt(whole.left(whole.size() * cut / 24));
        for (int round = 0; round < 24; ++round) {
            QByteArray mutated = whole;
            for (int k = 0; k < 12; ++k)
                mutated[int(random() % uint32_t(mutated.size()))] = char(random() & 0xFF);
            attempt(mutated);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(rejected, 0);
}

}  // namespace
