// The JPEG reader turns a photo upright as its Exif orientation asks, for all eight values, in
// colour and in grey, and reads damaged Exif data as no orientation.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTransform>
#include <cstdlib>

#include "ExifOrientation.h"
#include "Jpeg.h"

namespace {

// 3 x 2 blocks of 8 x 8 pixels, each block its own colour (and its own grey level): whatever
// way the picture is turned, the blocks say where each part went.
QImage Blocks(QImage::Format format) {
    const QRgb colours[6] = {qRgb(230, 20, 20),   qRgb(20, 200, 20), qRgb(20, 20, 230),
                             qRgb(240, 240, 240), qRgb(10, 10, 10),  qRgb(200, 200, 20)};
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) image.setPixel(x, y, colours[(y / 8) * 3 + x / 8]);
    return image.convertToFormat(format);
}

QByteArray AsJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", 100));
    return bytes;
}

// An APP1 segment holding Exif data in either byte order, whose first directory has a tag
// before the orientation (so the reader walks the entries).
QByteArray ExifSegment(int orientation, bool bigEndian) {
    QByteArray tiff;
    const auto u16 = [&](int v) {
        if (bigEndian)
            tiff.append(char(v >> 8)).append(char(v));
        else
            tiff.append(char(v)).append(char(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        if (bigEndian)
            u16(int(v >> 16)), u16(int(v & 0xFFFF));
        else
            u16(int(v & 0xFFFF)), u16(int(v >> 16));
    };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(2);
    u16(0x010F), u16(2), u32(4), tiff.append("Cam", 4);  // the maker, in place
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

QByteArray WithSegment(const QByteArray& jpeg, const QByteArray& segment) {
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// What the upright picture is, turned the way each value describes, built by Qt's transforms.
QImage Expected(const QImage& stored, int orientation) {
    const QTransform quarter = QTransform().rotate(90), back = QTransform().rotate(270);
    switch (orientation) {
        case 2:
            return stored.mirrored(true, false);
        case 3:
            return stored.mirrored(true, true);
        case 4:
            return stored.mirrored(false, true);
        case 5:
            return stored.transformed(quarter).mirrored(true, false);
        case 6:
            return stored.transformed(quarter);
        case 7:
            return stored.transformed(quarter).mirrored(false, true);
        case 8:
            return stored.transformed(back);
        default:
            return stored;
    }
}

// Whether the centre of every block has the block's colour, within what JPEG coding changes.
void ExpectSameBlocks(const QImage& decoded, const QImage& expected) {
    ASSERT_EQ(decoded.size(), expected.size());
    for (int y = 4; y < expected.height(); y += 8)
        for (int x = 4; x < expected.width(); x += 8) {
            const QRgb a = decoded.pixel(x, y), b = expected.pixel(x, y);
            EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b)),
                      40)
                << "block at " << x << "," << y;
        }
}

TEST(JpegOrientation, EveryOrientationInBothByteOrdersColourAndGrey) {
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        const QImage stored = Blocks(format);
        const QByteArray jpeg = AsJpeg(stored);
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (const bool bigEndian : {true, false}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", orientation "
                                                << orientation << ", big endian " << bigEndian);
                const QByteArray file = WithSegment(jpeg, ExifSegment(orientation, bigEndian));
                const QImage decoded =
                    DecodeJpeg(reinterpret_cast<const uint8_t*>(file.constData()), file.size());
                EXPECT_EQ(decoded.format(), stored.format());
                ExpectSameBlocks(decoded, Expected(stored, orientation));
            }
    }
}

TEST(JpegOrientation, DamagedOrForeignDataIsUpright) {
    const QByteArray good = ExifSegment(6, true).mid(4);
    ASSERT_EQ(ExifOrientation(reinterpret_cast<const uint8_t*>(good.constData()), good.size()), 6);
    // Offsets into the TIFF data, which starts after "Exif\0\0": the directory's place at 4, its
    // count of entries at 8, the orientation's entry at 22 (tag, type at 24, value at 30).
    QByteArray farDirectory = good, manyEntries = good, wrongType = good, outOfRange = good;
    farDirectory[6 + 7] = '\x7F';  // the first directory past the end
    manyEntries[6 + 9] = '\xFF';   // more entries than the segment holds, none the orientation
    manyEntries[6 + 23] = '\x13';
    wrongType[6 + 25] = 2;  // the orientation as text
    outOfRange[6 + 31] = 9;
    const QByteArray cases[] = {
        good.left(20),           // cut inside the first entry
        good.left(6 + 10 + 12),  // cut before the orientation's entry
        farDirectory,
        manyEntries,
        wrongType,
        outOfRange,
        QByteArray("Exif\0\0XX\0\x2A\0\0\0\x08", 14),  // neither byte order
        QByteArray("JFXX\0\0MM\0\x2A\0\0\0\x08\0\0", 16),
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toHex().toStdString());
        EXPECT_EQ(ExifOrientation(reinterpret_cast<const uint8_t*>(data.constData()), data.size()),
                  kUpright);
    }
}

}  // namespace
