// The PNG encoder writes the colour type each picture needs, and what it writes reads back as
// the same pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "PngEncoder.h"

namespace {

// A picture of that format whose pixel (x, y) is colour(x, y).
QImage Picture(int width, int height, QImage::Format format,
               const std::function<QRgb(int, int)>& colour) {
    // The image starts uninitialised, so every pixel is set below; setPixel converts each QRgb
    // into the given format.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, colour(x, y));
    return image;
}

QImage Indexed(int width, int height, const QList<QRgb>& table,
               const std::function<int(int, int)>& index) {
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(table);
    // Written in place: setPixel refuses indexes past the table, which files may hold.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.scanLine(y)[x] = uint8_t(index(x, y));
    return image;
}

QList<QRgb> GreyRamp(int count) {
    QList<QRgb> ramp;
    // Entry i is grey level i, so a table of 256 maps each byte to the same grey; the test expects
    // such a picture to be written as grey, colour type 0.
    for (int i = 0; i < count; ++i) ramp.append(qRgb(i, i, i));
    return ramp;
}

QRgb Scattered(int x, int y) {
    // Multiplying the mixed coordinates by a large odd constant gives neighbouring pixels
    // unrelated colours, far too many for a palette. Red, green and blue come from the top three
    // bytes of the 32-bit product.
    const uint32_t h = uint32_t(x * 7919 + y * 104729) * 2654435761u;
    return qRgb(int(h >> 24), int(h >> 16) & 255, int(h >> 8) & 255);
}

// One encoding expectation. colourType and bitDepth are the values the IHDR chunk must carry, in
// PNG's numbering: 0 grey, 2 RGB, 3 palette, 6 RGB with alpha.
struct Case {
    const char* what;
    QImage picture;
    int colourType, bitDepth;
};

// Every pixel as a straight colour (premultiplied ones made straight as qUnpremultiply makes
// them), fully transparent ones all alike.
QImage Straight(const QImage& image) {
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    // Premultiplied pictures are read as they are so that qUnpremultiply can undo them; anything
    // else, indexed and grey included, becomes straight ARGB32 through Qt's conversion.
    const QImage in = premultiplied ? image : image.convertToFormat(QImage::Format_ARGB32);
    QImage out(in.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = premultiplied ? qUnpremultiply(from[x]) : from[x];
            // A fully transparent pixel's colour channels carry nothing visible, so two pictures
            // that differ only there still compare equal.
            to[x] = qAlpha(c) == 0 ? 0 : c;
        }
    }
    return out;
}

TEST(PngEncoder, WritesTheColourTypeThePictureNeeds) {
    const QList<QRgb> two{qRgb(200, 10, 10), qRgb(10, 10, 200)};
    QList<QRgb> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.append(qRgb(i * 15, 255 - i * 15, 7));
    // The expected depths follow the number of colours. Two table entries need 1 bit. Seventeen
    // exceed the 16 that 4 bits hold and take 8. Three used indexes, the third drawn black, take
    // 2. The few-translucent case holds ten alpha levels at y*20 plus one opaque green, eleven
    // colours, hence 4 bits.
    const Case cases[] = {
        {"indexes of two colours, odd width",
         Indexed(13, 5, two, [](int x, int y) { return (x + y) % 2; }), 3, 1},
        {"indexes of seventeen colours",
         Indexed(9, 9, seventeen, [](int x, int y) { return (x * 9 + y) % 17; }), 3, 8},
        {"indexes past a short table draw black",
         Indexed(6, 2, two, [](int x, int) { return x % 3; }), 3, 2},
        {"indexes of a grey ramp",
         Indexed(40, 7, GreyRamp(256), [](int x, int y) { return x * 6 + y; }), 0, 8},
        {"grey bytes",
         Picture(33, 4, QImage::Format_Grayscale8,
                 [](int x, int y) { return qRgb(x * 7, x * 7, x * 7); }),
         0, 8},
        {"opaque photograph", Picture(31, 17, QImage::Format_RGB32, Scattered), 2, 8},
        {"opaque photograph in three bytes", Picture(31, 17, QImage::Format_RGB888, Scattered), 2,
         8},
        {"three colours",
         Picture(11, 3, QImage::Format_RGB32, [](int x, int) { return qRgb(x % 3 * 100, 50, 0); }),
         3, 2},
        {"many grey levels",
         Picture(30, 10, QImage::Format_RGB32,
                 [](int x, int y) { return qRgb(x * 8 + y, x * 8 + y, x * 8 + y); }),
         0, 8},
        {"translucent colours, few",
         Picture(10, 10, QImage::Format_ARGB32_Premultiplied,
                 [](int x, int y) {
                     return x < 5 ? qPremultiply(qRgba(200, 100, 50, y * 20)) : qRgb(0, 90, 0);
                 }),
         3, 4},
        {"translucent photograph",
         Picture(20, 20, QImage::Format_ARGB32_Premultiplied,
                 [](int x, int y) {
                     const QRgb c = Scattered(x, y);
                     return qPremultiply((c & 0xFFFFFF) | uint32_t(x * 12) << 24);
                 }),
         6, 8},
        {"straight alpha, many colours",
         Picture(
             20, 20, QImage::Format_ARGB32,
             [](int x, int y) { return (Scattered(x, y) & 0xFFFFFF) | uint32_t(255 - y) << 24; }),
         6, 8},
        {"opaque in a translucent format, many colours",
         Picture(25, 25, QImage::Format_ARGB32_Premultiplied, Scattered), 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = outil::EncodePngBytes(c.picture);
        // 33 bytes are the 8-byte signature plus the whole IHDR chunk (length, type, 13 data
        // bytes, CRC), so the bytes read below exist: byte 24 is the bit depth and byte 25 the
        // colour type.
        ASSERT_GT(png.size(), 33);
        EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1A\n", 8));
        EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(int(uint8_t(png[24])), c.bitDepth);
        EXPECT_EQ(int(uint8_t(png[25])), c.colourType);
        // Qt's own PNG reader decodes the result, so the check covers the file's validity as well
        // as its header.
        const QImage read = QImage::fromData(png, "PNG");
        ASSERT_EQ(read.size(), c.picture.size());
        QImage expected = c.picture;
        if (expected.format() == QImage::Format_Indexed8) {
            // Drawn, indexes past the table are black and every colour is opaque.
            QList<QRgb> table = expected.colorTable();
            while (table.size() < 256) table.append(qRgb(0, 0, 0));
            expected.setColorTable(table);
        }
        EXPECT_EQ(Straight(read), Straight(expected));
    }
}

TEST(PngEncoder, NullPictureGivesNothing) {
    EXPECT_TRUE(outil::EncodePngBytes(QImage()).isEmpty());
}

}  // namespace
