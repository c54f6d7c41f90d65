// PNG and JPEG streams inside other files: decoded as Qt's own reader and the JPEG reader decode
// them when sound, refused without a word on the terminal when damaged, and never decoded
// beyond what the pixel budget grants.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include "CaughtStderr.h"
#include "EmbeddedPicture.h"
#include "Jpeg.h"

namespace {

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QImage Gradient(QImage::Format format, int width = 23, int height = 17) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 11, y * 15, (x * y) % 256, 255 - x * 5));
    return image.convertToFormat(format);
}

// The checksum of PNG chunks (type and data).
uint32_t Crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QImage Decoded(const QByteArray& bytes, int64_t limit = pixel_budget::kMaxImagePixels) {
    pixel_budget::PixelBudget budget(limit);
    return DecodeEmbeddedPicture(bytes, budget);
}

// The PNG reader's answer for the same bytes, as 32-bit pixels with alpha.
QImage QtPng(const QByteArray& bytes) {
    return QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST(EmbeddedPicture, SoundPngStreamsOfEveryKindDecodeAsThePngReaderDecodesThem) {
    QImage mono = Gradient(QImage::Format_Mono);
    QImage grey = Gradient(QImage::Format_Grayscale8);
    QImage indexed = Gradient(QImage::Format_Indexed8);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"1-bit", Encoded(mono, "PNG")},
        {"8-bit grey", Encoded(grey, "PNG")},
        {"palette", Encoded(indexed, "PNG")},
        {"RGB", Encoded(Gradient(QImage::Format_RGB32), "PNG")},
        {"RGBA", Encoded(Gradient(QImage::Format_ARGB32), "PNG")},
        {"16 bits a channel", Encoded(Gradient(QImage::Format_RGBA64), "PNG")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Decoded(c.bytes);
        ASSERT_FALSE(image.isNull());
        const QImage expected = QtPng(c.bytes);
        ASSERT_EQ(image.size(), expected.size());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
}

TEST(EmbeddedPicture, JpegStreamsDecodeAsTheJpegReaderDecodesThem) {
    const QByteArray jpeg = Encoded(Gradient(QImage::Format_RGB32, 40, 30), "JPEG");
    const QImage image = Decoded(jpeg);
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image,
              DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size())));
    EXPECT_EQ(
        JpegDeclaredSize(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size())),
        QSize(40, 30));
}

// Damage as found in files: a chunk type overwritten (a metafile whose bitmap printed
// "libpng error: [00]IEN: invalid chunk type"), a checksum wrong, data cut short, bytes that are
// no picture. Each is refused, costs nothing of the budget and writes nothing on the terminal.
TEST(EmbeddedPicture, DamagedStreamsAreRefusedSilentlyAndCostNothing) {
    const QByteArray png = Encoded(Gradient(QImage::Format_ARGB32), "PNG");
    const QByteArray jpeg = Encoded(Gradient(QImage::Format_RGB32, 40, 30), "JPEG");
    const qsizetype iend = png.lastIndexOf("IEND");
    const qsizetype idat = png.indexOf("IDAT");
    QByteArray badType = png;
    badType[iend] = 0;  // "\0END"
    QByteArray badChecksum = png;
    badChecksum[idat + 6] = char(badChecksum[idat + 6] ^ 0x55);  // inside the compressed data
    // Compressed data that does not inflate, under a checksum that matches it.
    QByteArray badData = png;
    const uint32_t length = qFromBigEndian<uint32_t>(png.constData() + idat - 4);
    for (uint32_t i = 2; i < length; ++i) badData[idat + 4 + i] = char(0xFF);
    qToBigEndian<uint32_t>(Crc32(badData.mid(idat, 4 + length)),
                           badData.data() + idat + 4 + length);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"chunk type", badType},
        {"checksum", badChecksum},
        {"compressed data", badData},
        {"PNG cut short", png.left(png.size() - 20)},
        {"PNG header only", png.left(33)},
        {"JPEG cut short", jpeg.left(jpeg.size() / 2)},
        {"JPEG header only", jpeg.left(4)},
        {"no picture", QByteArray("not a picture at all")},
        {"nothing", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixel_budget::PixelBudget budget;
        CaughtStderr caught;
        const QImage image = DecodeEmbeddedPicture(c.bytes, budget);
        const QByteArray said = caught.Text();
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(budget.Used(), 0);
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
}

// The size is read from the stream's header first and asked of the budget: a picture declaring
// more than the budget grants is not decoded at all.
TEST(EmbeddedPicture, APictureBeyondTheBudgetIsNotDecoded) {
    const QByteArray png = Encoded(Gradient(QImage::Format_RGB32, 40, 30), "PNG");
    const QByteArray jpeg = Encoded(Gradient(QImage::Format_RGB32, 40, 30), "JPEG");
    for (const QByteArray& bytes : {png, jpeg}) {
        EXPECT_TRUE(Decoded(bytes, 40 * 30 - 1).isNull());
        pixel_budget::PixelBudget budget(40 * 30);
        EXPECT_FALSE(DecodeEmbeddedPicture(bytes, budget).isNull());
        EXPECT_EQ(budget.Used(), 40 * 30);
    }
    // A header declaring 100 000 x 100 000 pixels in a few bytes.
    QByteArray huge = png;
    qToBigEndian<uint32_t>(100000, huge.data() + 16);
    qToBigEndian<uint32_t>(100000, huge.data() + 20);
    EXPECT_TRUE(Decoded(huge).isNull());
}

}  // namespace
