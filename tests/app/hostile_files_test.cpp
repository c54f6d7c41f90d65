// Small files that declare huge pictures, ask for huge renderings or much work: each is loaded
// and painted through the view the program would use, and what that costs is held to one
// rule that grows with the file's size, never with the sizes the file declares:
//
//   no file of N bytes costs more than kMemory.For(N) bytes of memory held at once, nor
//   kWork.For(N) units of work (WorkMeter.h) nor kAllocations.For(N) heap allocations.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "../metafile/MetafileBuilder.h"
#include "HostileFiles.h"

namespace {
const QString kData = QStringLiteral(MIRANDEL_TEST_DATA);
constexpr uint64_t kMiB = uint64_t(1) << 20;

// The rule. The constants are what loading and painting any small file costs: the reader's
// tables, the painter, Qt's fonts and surfaces, a view of 320 x 240 painted, and for a metafile
// the player's whole budget of 16 million units for one playback. The multiples are what a
// byte of the file may cost beyond that.
constexpr CostBound kMemory{24 * kMiB, 64};
constexpr CostBound kWork{24'000'000, 8};
constexpr CostBound kAllocations{20'000, 1};

void Put16(QByteArray& b, int v) {
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& b, uint32_t v) {
    Put16(b, int(v & 0xFFFF));
    Put16(b, int(v >> 16));
}

// ---- GIF ----

struct GifFrame {
    int left, top, width, height;
    bool transparent;
    QByteArray data;  // LZW data bytes, cut into sub-blocks here
};

// Two-colour code size 2: a clear code then the end code, and nothing else.
const QByteArray kNoPixels = QByteArray::fromHex("2C");

QByteArray Gif(int width, int height, const std::vector<GifFrame>& frames) {
    QByteArray b("GIF89a");
    Put16(b, width);
    Put16(b, height);
    b.append(char(0x80)).append('\0').append('\0');  // a global table of two colours
    b.append(QByteArray::fromHex("000000FFFFFF"));
    for (const GifFrame& f : frames) {
        if (f.transparent) b.append(QByteArray::fromHex("21F90401000000") + QByteArray(1, 0));
        b.append(char(0x2C));
        Put16(b, f.left), Put16(b, f.top), Put16(b, f.width), Put16(b, f.height);
        b.append('\0').append(char(2));
        for (qsizetype at = 0; at < f.data.size(); at += 255) {
            const QByteArray block = f.data.mid(at, 255);
            b.append(char(block.size())).append(block);
        }
        b.append('\0');
    }
    return b.append(char(0x3B));
}

// ---- JPEG and BMP ----

QByteArray ReadData(const QString& name) {
    QFile file(kData + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A real JPEG whose frame header is patched to declare another size.
QByteArray PatchedJpeg(const QString& name, int width, int height) {
    QByteArray b = ReadData(name);
    for (qsizetype at = 2; at + 9 < b.size();) {
        const uint8_t marker = uint8_t(b[at + 1]);
        // Any frame header: 0xC4, 0xC8 and 0xCC in that range are other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            b[at + 5] = char(height >> 8), b[at + 6] = char(height);
            b[at + 7] = char(width >> 8), b[at + 8] = char(width);
            return b;
        }
        at += 2 + (uint8_t(b[at + 2]) << 8 | uint8_t(b[at + 3]));
    }
    return {};
}

QByteArray BmpHeader(int width, int height, int bits, uint32_t compression, int colours) {
    QByteArray b("BM");
    const uint32_t offBits = 14 + 40 + uint32_t(colours) * 4;
    Put32(b, 0), Put16(b, 0), Put16(b, 0), Put32(b, offBits);
    Put32(b, 40), Put32(b, uint32_t(width)), Put32(b, uint32_t(height));
    Put16(b, 1), Put16(b, bits), Put32(b, compression);
    Put32(b, 0), Put32(b, 2835), Put32(b, 2835), Put32(b, uint32_t(colours)), Put32(b, 0);
    for (int i = 0; i < colours; ++i) Put32(b, uint32_t(i * 0x010101));
    return b;
}

// ---- PCX ----

QByteArray Pcx(int width, int height, const QByteArray& data) {
    QByteArray b(128, '\0');
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    b[8] = char((width - 1) & 0xFF), b[9] = char((width - 1) >> 8);
    b[10] = char((height - 1) & 0xFF), b[11] = char((height - 1) >> 8);
    b[65] = 1;
    b[66] = char(width & 0xFF), b[67] = char((width >> 8) & 0xFF);
    return b + data + QByteArray(1, 12) + QByteArray(768, '\0');
}

// A small metafile: a filled rectangle.
QByteArray SmallWmf() {
    return fixture::Wmf()
        .Record(0x02FC, {0, 0x00FF, 0x0000, 0})  // red brush
        .Record(0x012D, {0})
        .Record(0x041B, {90, 90, 10, 10})  // RECTANGLE
        .Placeable(QRect(0, 0, 100, 100), 1440);
}

// An RTF document holding `count` copies of a metafile picture shown at side x side pixels.
QByteArray RtfWithPictures(const QByteArray& metafile, int count, int side) {
    QByteArray b("{\\rtf1\\ansi ");
    const QByteArray twips = QByteArray::number(side * 15);
    for (int i = 0; i < count; ++i)
        b += "{\\pict\\wmetafile8\\picwgoal" + twips + "\\pichgoal" + twips + " " +
             metafile.toHex() + "}";
    return b + "}";
}

// One line of text, without a line break.
QByteArray OneLine(qsizetype length) {
    QByteArray b(length, 'a');
    for (qsizetype at = 7; at < length; at += 8) b[at] = ' ';
    return b;
}

// RTF whose \u values lie outside Unicode, or name surrogate halves and U+0000.
QByteArray RtfBadUnicode(int count) {
    QByteArray b("{\\rtf1 ");
    for (int i = 0; i < count; ++i) b += "\\u70000?\\u-2147483648?\\u-10179?\\u0?";
    return b + "}";
}

const HostileFile kRows[] = {
    // Eight transparent frames of 16384 x 16384 without data: refused at the first frame.
    {"eight-empty-frames.gif",
     [] {
         return Gif(16384, 16384, std::vector<GifFrame>(8, {0, 0, 16384, 16384, true, kNoPixels}));
     },
     Outcome::kRefused},
    // A frame of 17993 x 14648 wholly outside a logical screen of 1 x 1.
    {"frame-outside-screen.gif",
     [] {
         return Gif(1, 1, {{5, 5, 17993, 14648, false, kNoPixels}});
     }},
    // The same outside the screen, with enough data to fill it: still nothing kept for it.
    {"full-frame-outside-screen.gif",
     [] {
         return Gif(1, 1, {{1, 0, 8000, 8000, false, QByteArray(20000, '\0')}});
     }},
    // Frames small enough each, many of them, without data: the image's allowance runs out.
    {"many-empty-frames.gif",
     [] {
         return Gif(2000, 2000, std::vector<GifFrame>(200, {0, 0, 2000, 2000, true, kNoPixels}));
     },
     Outcome::kRefused},
    // Two frames of one pixel on a screen of 16384 x 16384: the frames fit, but the screen the
    // animation is composed on would take a gigabyte.
    {"huge-screen-animation.gif",
     [] {
         return Gif(16384, 16384, std::vector<GifFrame>(2, {0, 0, 1, 1, false, kNoPixels}));
     },
     Outcome::kRefused},
    // A 2 KB JPEG patched to 16000 x 16000, baseline and progressive.
    {"patched.jpg",
     [] { return PatchedJpeg("jpeg/pillow_hopper_16bit_qtables.jpg", 16000, 16000); },
     Outcome::kRefused},
    {"patched-progressive.jpg",
     [] { return PatchedJpeg("jpeg/go_video-001.progressive.jpeg", 16000, 16000); },
     Outcome::kRefused},
    // Sizes a sixteenth of the data could fill, or within the 4-megapixel allowance for short
    // data: a progressive file keeps two bytes for each coefficient of the whole picture besides
    // its pixels (a fuzzed 1.6 KB file of 150 x 65354 held 86 MB), and any complete file has a
    // bit for every block of every component, whatever its size.
    {"tall-progressive.jpg",
     [] { return PatchedJpeg("jpeg/go_video-001.progressive.jpeg", 150, 65354); },
     Outcome::kRefused},
    {"square-progressive.jpg",
     [] { return PatchedJpeg("jpeg/go_video-001.progressive.jpeg", 2048, 2048); },
     Outcome::kRefused},
    {"square.jpg", [] { return PatchedJpeg("jpeg/pillow_hopper_16bit_qtables.jpg", 3600, 3600); },
     Outcome::kRefused},
    {"small-square.jpg",
     [] { return PatchedJpeg("jpeg/pillow_hopper_16bit_qtables.jpg", 1024, 1024); },
     Outcome::kRefused},
    // Arithmetic coding spends next to nothing on a flat picture: 214 bytes of 4000 x 3000 are
    // refused, and the same shrunk to 2000 x 2000 shows.
    {"flat-arithmetic.jpg", [] { return ReadData("jpeg/flat-4000x3000-arithmetic.jpg"); },
     Outcome::kRefused},
    {"small-flat-arithmetic.jpg",
     [] { return PatchedJpeg("jpeg/flat-4000x3000-arithmetic.jpg", 2000, 2000); }},
    // BMP headers declaring far more than the file holds, plain and run-length coded.
    {"rows-missing.bmp", [] { return BmpHeader(30000, 30000, 24, 0, 0) + QByteArray(200, '\x7F'); },
     Outcome::kRefused},
    {"short-rle.bmp",
     [] { return BmpHeader(16000, 16000, 8, 1, 2) + QByteArray::fromHex("FF01FF010001"); },
     Outcome::kRefused},
    // A PCX header of 16000 x 16000 with a few bytes of data.
    {"huge.pcx", [] { return Pcx(16000, 16000, QByteArray(64, '\xC1')); }, Outcome::kRefused},
    // A hundred bitmaps of 8192 x 8192 that carry no pixels: nothing decoded, nothing allocated.
    {"bitmaps-without-bits.emf", [] { return fixture::EmfBitmapsWithoutBits(100, 8192); },
     Outcome::kLoads},
    // One self-intersecting polygon of 32767 points, and four of them: playback stops at its
    // budget with what it drew.
    {"crossing-polygon.wmf", [] { return fixture::WmfCrossingPolygons(1, 32767); },
     Outcome::kLoads},
    {"four-crossing-polygons.wmf", [] { return fixture::WmfCrossingPolygons(4, 32767); },
     Outcome::kLoads},
    // Polygons whose edges go anywhere, one of 32767 points and 2000 of 100: a smoothed fill of
    // such outlines costs far more than their edges' length (34 s for the first at 667 x 667),
    // so they are drawn sharp, each priced by the rows its edges cross.
    {"strewn-polygon.wmf", [] { return fixture::WmfStrewnPolygons(1, 32767); }, Outcome::kLoads},
    {"many-strewn-polygons.wmf", [] { return fixture::WmfStrewnPolygons(2000, 100, true); },
     Outcome::kLoads},
    // Wide dashed pens, each dash filled with its ends: priced by their dashes.
    {"wide-dashed-pens.emf", [] { return fixture::EmfWideDashedLines(200, 300, 2); },
     Outcome::kLoads},
    // 3.9 million short records.
    {"many-records.wmf", [] { return fixture::WmfManyLines(3'900'000); }, Outcome::kLoads},
    // Metafile pictures of a few bytes in RTF shown at 8192 x 8192: rendered at the size their
    // bytes justify (a gigabyte at full size), and shown scaled up.
    {"metafile-pictures.rtf", [] { return RtfWithPictures(SmallWmf(), 4, 8192); }, Outcome::kLoads},
    // Unicode escapes outside Unicode: each becomes one replacement character.
    {"bad-unicode.rtf", [] { return RtfBadUnicode(100'000); }, Outcome::kLoads},
    // Ten million paragraph marks in 50 MB: more paragraphs than a text document may hold,
    // refused from one pass over the tokens instead of after building a million of them.
    {"ten-million-paragraphs.rtf",
     [] { return QByteArray("{\\rtf1") + QByteArray("\\par ").repeated(10'000'000); },
     Outcome::kRefusedOnceRead},
    // 32 MiB of text on one line, under the character limit: shown as display lines.
    {"one-line.txt", [] { return OneLine(int64_t(32) << 20); }, Outcome::kLoads},
    // 200 MB of text: refused from its size, before it is read.
    {"huge.txt", [] { return QByteArray("text"); }, Outcome::kRefused, int64_t(200) << 20},
};

TEST(HostileFiles, LoadAndOnePaintStayWithinTheRule) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const HostileFile& row : kRows) {
        SCOPED_TRACE(row.name);
        uint64_t size = 0;
        const QString path = WriteHostileFile(dir, row, &size);
        ASSERT_GT(size, 0u);
        const LoadAndPaint got = MeasureLoadAndPaint(path);
        // The refused ones must be refused with nothing allocated for their size.
        const uint64_t n = row.outcome == Outcome::kRefused ? 0 : size;
        const std::string outcome =
            got.loaded ? std::string("loaded") : "error " + got.error.toStdString();
        EXPECT_LE(got.cost.peakBytes, kMemory.For(n)) << outcome;
        EXPECT_LE(got.cost.work, kWork.For(n)) << outcome;
        EXPECT_LE(got.cost.allocations, kAllocations.For(n)) << outcome;
        if (row.outcome != Outcome::kEither) {
            EXPECT_EQ(got.loaded, row.outcome == Outcome::kLoads) << outcome;
        }
        std::printf("%-30s %10llu bytes: peak %7.1f MiB, work %11llu, %8llu allocations, %s\n",
                    row.name, (unsigned long long)size, double(got.cost.peakBytes) / kMiB,
                    (unsigned long long)got.cost.work, (unsigned long long)got.cost.allocations,
                    outcome.c_str());
    }
}

// The meter sees what a real picture costs, so that the bounds above measure something.
TEST(HostileFiles, TheMeterSeesTheCostOfARealPicture) {
    QTemporaryDir dir;
    const HostileFile plain{
        "plain.bmp", [] { return BmpHeader(1024, 1024, 24, 0, 0) + QByteArray(3 << 20, 'x'); }};
    uint64_t size = 0;
    const LoadAndPaint got = MeasureLoadAndPaint(WriteHostileFile(dir, plain, &size));
    EXPECT_TRUE(got.loaded) << got.error.toStdString();
    EXPECT_GE(got.cost.peakBytes, uint64_t(3) << 20);
    EXPECT_GE(got.cost.allocatedBytes, uint64_t(3) << 20);
    EXPECT_GT(got.cost.allocations, 0u);
    EXPECT_GE(got.cost.work, uint64_t(1024) * 1024) << "the decoded pixels are counted";
}
}  // namespace
