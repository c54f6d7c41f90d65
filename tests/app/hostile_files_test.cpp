// Small files that declare huge pictures: each is loaded and painted through the picture
// control, and what that costs is held to a bound that grows with the file's size, never with
// the sizes the file declares. The rule they share: no file of N bytes costs more than
// kBase + a per-format multiple of N in memory, and as much again in bytes allocated.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "HostileFiles.h"

namespace {
const QString kData = QStringLiteral(MIRANDEL_TEST_DATA);
constexpr uint64_t kMiB = uint64_t(1) << 20;
// What loading and painting any small picture costs: the reader's tables, the painter, Qt.
constexpr uint64_t kBase = 24 * kMiB;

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
        if (marker >= 0xC0 && marker <= 0xC2) {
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

const HostileFile kRows[] = {
    // Eight transparent frames of 16384 x 16384 without data: refused at the first frame.
    {"eight-empty-frames.gif",
     [] {
         return Gif(16384, 16384, std::vector<GifFrame>(8, {0, 0, 16384, 16384, true, kNoPixels}));
     },
     {kBase, 64},
     {kBase, 64}},
    // A frame of 17993 x 14648 wholly outside a logical screen of 1 x 1.
    {"frame-outside-screen.gif",
     [] {
         return Gif(1, 1, {{5, 5, 17993, 14648, false, kNoPixels}});
     },
     {kBase, 64},
     {kBase, 64}},
    // The same outside the screen, with enough data to fill it: still nothing kept for it.
    {"full-frame-outside-screen.gif",
     [] {
         return Gif(1, 1, {{1, 0, 8000, 8000, false, QByteArray(20000, '\0')}});
     },
     {kBase, 64},
     {kBase, 64}},
    // Frames small enough each, many of them, without data: the image's allowance runs out.
    {"many-empty-frames.gif",
     [] {
         return Gif(2000, 2000, std::vector<GifFrame>(200, {0, 0, 2000, 2000, true, kNoPixels}));
     },
     {kBase, 64},
     {kBase, 64}},
    // A 2 KB JPEG patched to 16000 x 16000, baseline and progressive.
    {"patched.jpg",
     [] { return PatchedJpeg("jpeg/pillow_hopper_16bit_qtables.jpg", 16000, 16000); },
     {kBase, 64},
     {kBase, 64}},
    {"patched-progressive.jpg",
     [] { return PatchedJpeg("jpeg/go_video-001.progressive.jpeg", 16000, 16000); },
     {kBase, 64},
     {kBase, 64}},
    // BMP headers declaring far more than the file holds, plain and run-length coded.
    {"rows-missing.bmp",
     [] { return BmpHeader(30000, 30000, 24, 0, 0) + QByteArray(200, '\x7F'); },
     {kBase, 64},
     {kBase, 64}},
    {"short-rle.bmp",
     [] { return BmpHeader(16000, 16000, 8, 1, 2) + QByteArray::fromHex("FF01FF010001"); },
     {kBase, 64},
     {kBase, 64}},
    // A PCX header of 16000 x 16000 with a few bytes of data.
    {"huge.pcx",
     [] { return Pcx(16000, 16000, QByteArray(64, '\xC1')); },
     {kBase, 64},
     {kBase, 64}},
};

TEST(HostileFiles, LoadAndOnePaintStayWithinTheirBound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const HostileFile& row : kRows) {
        SCOPED_TRACE(row.name);
        QByteArray bytes;
        const QString path = WriteHostileFile(dir, row, &bytes);
        ASSERT_FALSE(bytes.isEmpty());
        const LoadAndPaint got = MeasureLoadAndPaint(path);
        const uint64_t size = uint64_t(bytes.size());
        EXPECT_LE(got.cost.peakBytes, row.memory.For(size))
            << "loaded " << got.loaded << ", error " << got.error.toStdString();
        EXPECT_LE(got.cost.allocatedBytes, row.work.For(size))
            << "loaded " << got.loaded << ", error " << got.error.toStdString();
        std::printf("%-32s %8lld bytes: peak %8.1f MiB, allocated %8.1f MiB in %llu blocks, %s\n",
                    row.name, (long long)size, double(got.cost.peakBytes) / kMiB,
                    double(got.cost.allocatedBytes) / kMiB,
                    (unsigned long long)got.cost.allocations,
                    got.loaded ? "loaded" : got.error.toUtf8().constData());
    }
}

// The meter sees what a real picture costs, so that the bounds above measure something.
TEST(HostileFiles, TheMeterSeesTheCostOfARealPicture) {
    QTemporaryDir dir;
    const HostileFile plain{
        "plain.bmp",
        [] { return BmpHeader(1024, 1024, 24, 0, 0) + QByteArray(3 << 20, 'x'); },
        {kBase, 64},
        {kBase, 64}};
    QByteArray bytes;
    const LoadAndPaint got = MeasureLoadAndPaint(WriteHostileFile(dir, plain, &bytes));
    EXPECT_TRUE(got.loaded) << got.error.toStdString();
    EXPECT_GE(got.cost.peakBytes, uint64_t(3) << 20);
    EXPECT_GE(got.cost.allocatedBytes, uint64_t(3) << 20);
    EXPECT_GT(got.cost.allocations, 0u);
}
}  // namespace
