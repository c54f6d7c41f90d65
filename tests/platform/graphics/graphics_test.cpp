#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "ErrorTexts.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "TempFile.h"
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

QString Data(const char* name) {
    return QString(MIRANDEL_TEST_DATA) + "/" + name;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

int WorstDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32),
                 y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Loads a BMP through TBitmap from the given bytes, starting at offset `at`.
void LoadBitmap(TBitmap& bitmap, const QByteArray& bytes, int64_t at = 0) {
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    stream.SetPosition(at);
    bitmap.LoadFromStream(&stream);
}

TEST(BitmapLoad, NothingLeftGivesEmptyPictureWithoutError) {
    TBitmap bitmap;
    LoadBitmap(bitmap, ReadAll(Data("bmp/bmpsuite_g_pal8.bmp")));
    ASSERT_FALSE(bitmap.GetEmpty());
    const QByteArray bytes("0123456789");
    LoadBitmap(bitmap, bytes, bytes.size());
    EXPECT_TRUE(bitmap.GetEmpty());
}

TEST(BitmapLoad, FewerThanFourteenBytesIsAStreamReadError) {
    TBitmap bitmap;
    try {
        LoadBitmap(bitmap, QByteArray("BM\0\0\0\0\0\0", 8));
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
    }
}

TEST(BitmapLoad, BadSignatureOrBodyIsInvalidBitmap) {
    QByteArray notBmp(64, 'x');
    QByteArray corrupt = ReadAll(Data("bmp/bmpsuite_g_pal8.bmp")).left(40);  // header cut short
    for (const QByteArray& bytes : {notBmp, corrupt}) {
        TBitmap bitmap;
        try {
            LoadBitmap(bitmap, bytes);
            FAIL() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), QString("Image bitmap incorrecte"));
        }
    }
}

// A file cut short, or a header that claims more rows than the file holds, is a stream read
// error: the missing rows would otherwise show whatever the memory held before. Through a file,
// the picture keeps what it showed.
TEST(BitmapLoad, DataShorterThanTheHeaderClaimsIsAStreamReadError) {
    const QByteArray rgb24 = ReadAll(Data("bmp/bmpsuite_g_rgb24.bmp"));
    const QByteArray pal1 = ReadAll(Data("bmp/bmpsuite_g_pal1.bmp"));
    const QByteArray pal8 = ReadAll(Data("bmp/bmpsuite_g_pal8.bmp"));
    QByteArray tallerPal8 = pal8;  // the same rows, and a header claiming twice as many
    const int height = uint8_t(pal8[22]) | uint8_t(pal8[23]) << 8;
    tallerPal8[22] = char((height * 2) & 0xFF), tallerPal8[23] = char((height * 2) >> 8);
    QByteArray tallerRgb24 = rgb24;
    tallerRgb24[22] = char(0x10), tallerRgb24[23] = char(0x27);  // 10000 rows
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"24-bit cut at 200 bytes", rgb24.left(200)},
        {"1-bit cut at 600 bytes", pal1.left(600)},
        {"8-bit cut one row short", pal8.left(pal8.size() - 200)},
        {"8-bit claiming twice its rows", tallerPal8},
        {"24-bit claiming 10000 rows", tallerRgb24},
    };
    QTemporaryDir dir;
    TPicture picture;
    picture.LoadFromFile(Data("bmp/bmpsuite_g_pal8.bmp"));
    TGraphic* shown = picture.GetGraphic();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        try {
            LoadBitmap(bitmap, c.bytes);
            FAIL() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
        }
        const QString path = WriteTempFile(dir, "cut.bmp", c.bytes);
        EXPECT_THROW(picture.LoadFromFile(path), EReadError);
        EXPECT_EQ(picture.GetGraphic(), shown);
    }
    // Complete files still load, the last row without its padding too.
    for (const QByteArray& whole : {rgb24, pal1, pal8, rgb24.left(rgb24.size() - 1)}) {
        TBitmap bitmap;
        EXPECT_NO_THROW(LoadBitmap(bitmap, whole));
        EXPECT_FALSE(bitmap.GetEmpty());
    }
}

TEST(BitmapLoad, EveryCommonVariantDecodes) {
    // Each file shows the same 127 x 64 picture; where a reference rendering is at hand the
    // pixels must match it, within one level of its rounding (16-bit: of its 5-bit channels).
    struct Case {
        const char* file;
        const char* reference;
        int tolerance;
    };
    const Case cases[] = {
        {"bmp/bmpsuite_g_pal1.bmp", nullptr, 0},
        {"bmp/bmpsuite_g_pal4.bmp", "bmp/_reference/bmpsuite_g_pal4.png", 1},
        {"bmp/bmpsuite_g_pal4rle.bmp", "bmp/_reference/bmpsuite_g_pal4.png", 1},
        {"bmp/bmpsuite_g_pal8.bmp", "bmp/_reference/bmpsuite_g_pal8.png", 1},
        {"bmp/bmpsuite_g_pal8rle.bmp", "bmp/_reference/bmpsuite_g_pal8.png", 1},
        {"bmp/bmpsuite_g_pal8topdown.bmp", "bmp/_reference/bmpsuite_g_pal8.png", 1},
        {"bmp/bmpsuite_g_pal8os2.bmp", "bmp/_reference/bmpsuite_g_pal8.png", 1},
        {"bmp/bmpsuite_g_rgb16-565.bmp", "bmp/_reference/bmpsuite_g_rgb24.png", 9},
        {"bmp/bmpsuite_g_rgb24.bmp", "bmp/_reference/bmpsuite_g_rgb24.png", 1},
        {"bmp/bmpsuite_g_rgb32bf.bmp", "bmp/_reference/bmpsuite_g_rgb24.png", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap bitmap;
        LoadBitmap(bitmap, ReadAll(Data(c.file)));
        ASSERT_EQ(bitmap.GetWidth(), 127);
        ASSERT_EQ(bitmap.GetHeight(), 64);
        if (c.reference) {
            EXPECT_LE(WorstDifference(bitmap.Image(), QImage(Data(c.reference))), c.tolerance);
        }
    }
}

// Appends `bytes` bytes of v, least significant first.
void PutLe(QByteArray& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char(v >> (8 * i)));
}

// An uncompressed indexed BMP of `bits` (4 or 8) bits per pixel; a negative height stores the
// rows top-down. `colours` is the count the header announces (0: all); the indexes run over
// every value the depth holds, also past the table.
QByteArray IndexedBmp(int bits, int width, int height, int colours) {
    const int entries = colours ? colours : 1 << bits;
    const int stride = (width * bits + 31) / 32 * 4;
    const int rows = std::abs(height);
    QByteArray bmp;
    auto put32 = [&](uint32_t v) { PutLe(bmp, v, 4); };
    auto put16 = [&](uint16_t v) { PutLe(bmp, v, 2); };
    const int offset = 14 + 40 + entries * 4;
    bmp.append("BM");
    put32(uint32_t(offset + stride * rows));
    put32(0);
    put32(uint32_t(offset));
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(1);
    put16(uint16_t(bits));
    put32(0);  // no compression
    put32(0);
    put32(0), put32(0);
    put32(uint32_t(colours)), put32(0);
    for (int i = 0; i < entries; ++i) put32(uint32_t(i * 0x010305 + 0x102030) & 0xFFFFFF);
    for (int y = 0; y < rows; ++y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const int index = (x * 7 + y * 3) % (1 << bits);
            if (bits == 8)
                row[x] = char(index);
            else
                row[x / 2] = char(row[x / 2] | (x % 2 ? index : index << 4));
        }
        bmp.append(row);
    }
    return bmp;
}

TEST(BitmapLoad, IndexedFilesReadExactlyAsQtsReaderReadsThem) {
    // Our own decoding of plain indexed files must give the image Qt's reader gives: format,
    // colour table and every index, whatever the width's padding, row order or table size.
    struct Case {
        int bits, width, height, colours;
    };
    const Case cases[] = {{4, 1, 1, 0},    {4, 7, 3, 0}, {4, 8, -5, 16}, {4, 33, 4, 3},
                          {4, 127, 64, 0}, {8, 1, 1, 0}, {8, 5, -3, 2},  {8, 33, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height
                                        << ", " << c.colours << " colours");
        const QByteArray bytes = IndexedBmp(c.bits, c.width, c.height, c.colours);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QImage expected = QImageReader(&buffer, "BMP").read();
        ASSERT_FALSE(expected.isNull());
        TBitmap bitmap;
        LoadBitmap(bitmap, bytes);
        const QImage& got = bitmap.Image();
        ASSERT_EQ(got.format(), expected.format());
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.colorTable(), expected.colorTable());
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                ASSERT_EQ(got.pixelIndex(x, y), expected.pixelIndex(x, y)) << x << ", " << y;
    }
}

TEST(BitmapLoad, EightBitFileKeepsItsColourTableAndRowsTopDown) {
    TBitmap bitmap;
    LoadBitmap(bitmap, ReadAll(Data("bmp/bmpsuite_g_pal8.bmp")));
    EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
    HPALETTE palette = bitmap.GetPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->entries.size(), 252u);
    EXPECT_THROW(bitmap.ScanLine(64), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphicOperation);
    EXPECT_NE(bitmap.ScanLine(63), nullptr);
}

TEST(BitmapLoad, IndexBeyondTheColourTableDrawsBlack) {
    // 2 x 1, 8 bits, two colours; the second pixel names entry 200, which the file lacks.
    QByteArray bmp;
    auto put32 = [&](uint32_t v) { PutLe(bmp, v, 4); };
    auto put16 = [&](uint16_t v) { PutLe(bmp, v, 2); };
    bmp.append("BM");
    put32(14 + 40 + 8 + 4);  // file size
    put32(0);                // reserved
    put32(14 + 40 + 8);      // offset of the bits
    put32(40);               // info header size
    put32(2);                // width
    put32(1);                // height, bottom-up
    put16(1);                // planes
    put16(8);                // bits per pixel
    put32(0);                // no compression
    put32(0);                // image size
    put32(0), put32(0);      // resolution
    put32(2), put32(0);      // colours used, important
    put32(0x000000FF);       // entry 0: blue (B, G, R, 0)
    put32(0x0000FF00);       // entry 1: green
    bmp.append(char(1)), bmp.append(char(200)), bmp.append(2, char(0));  // row padded to 4
    TBitmap bitmap;
    LoadBitmap(bitmap, bmp);
    EXPECT_EQ(bitmap.GetPalette()->entries.size(), 2u);
    TBitmap target;
    target.SetSize(2, 1);
    target.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &bitmap);
    EXPECT_EQ(target.Image().pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(target.Image().pixel(1, 0), qRgb(0, 0, 0));
}

TEST(BitmapCanvas, StretchDrawFillsTheWholeTargetWithCrispPixels) {
    // A 2x1 bitmap (black, white) drawn into 8x4 gives two solid halves: no blending when
    // enlarging.
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    source.SetSize(2, 1);
    TPaletteEntry entries[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    HPALETTE palette = CreatePalette(entries, 2);
    source.SetPalette(palette);
    DeleteObject(palette);
    source.ScanLine(0)[0] = 0;
    source.ScanLine(0)[1] = 1;
    TBitmap target;
    target.SetSize(8, 4);
    target.Canvas()->StretchDraw(Rect(0, 0, 8, 4), &source);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(target.Image().pixel(x, 2), x < 4 ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x;
}

TEST(BitmapCanvas, MaskedDrawKeepsTheCanvasUnderTransparentPixels) {
    TBitmap target;
    target.SetSize(4, 1);
    target.Canvas()->BrushColor = clRed;
    target.Canvas()->FillRect(Rect(0, 0, 4, 1));
    QImage source(4, 1, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const uint8_t maskBits[2] = {0x50, 0};  // pixels 1 and 3 transparent
    TMaskBitmap mask(4, 1, maskBits, 2);
    target.Canvas()->MaskedDraw(Rect(0, 0, 4, 1), source, mask);
    const QRgb expected[4] = {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.Image().pixel(x, 0), expected[x]) << x;
}

// An indexed picture drawn at its own size is looked up straight into the canvas. Every pixel
// must be what Qt gives when the picture is first converted to 32 bits and then drawn: copied,
// or composed through a mask. Tables that are full, short (indexes past their end), missing or
// translucent; surfaces of both 32-bit kinds; places that the surface cuts on every side.
struct IndexedDrawCase {
    const char* name;
    int tableSize;  // -1: a full table with one translucent colour
    QImage::Format surface;
    int left, top;
    int maskWidth, maskHeight;  // 0: no mask
};

QImage IndexedPicture(int Width, int Height, int TableSize) {
    QImage image(Width, Height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < (TableSize < 0 ? 256 : TableSize); ++i)
        table.append(qRgb(i * 7 % 256, i * 13 % 256, 255 - i));
    if (TableSize < 0) table[5] = qRgba(40, 50, 60, 128);
    image.setColorTable(table);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) image.scanLine(y)[x] = uint8_t((x * 37 + y * 11) % 256);
    return image;
}

// A surface whose pixels all differ, half of them translucent where the format holds alpha.
QImage PatternSurface(QImage::Format Format) {
    QImage surface(23, 17, Format);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            surface.setPixel(x, y,
                             qPremultiply(qRgba(x * 11, y * 15, x ^ y, (x + y) % 2 ? 255 : 90)));
    return surface;
}

// Qt's own way: a 32-bit copy of the picture (through the mask, as alpha), then drawn.
QImage DrawnByQt(const IndexedDrawCase& c, const QImage& Picture, const TMaskBitmap* Mask) {
    QImage surface = PatternSurface(c.surface);
    QImage source = Picture.convertToFormat(Mask ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (Mask)
        for (int y = 0; y < std::min(source.height(), Mask->Height()); ++y)
            for (int x = 0; x < std::min(source.width(), Mask->Width()); ++x)
                if (Mask->IsTransparent(x, y)) source.setPixel(x, y, 0);
    QPainter painter(&surface);
    painter.setCompositionMode(Mask ? QPainter::CompositionMode_SourceOver
                                    : QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(c.left, c.top), source);
    return surface;
}

TEST(BitmapCanvas, IndexedPictureAtItsOwnSizeDrawsWhatAThirtyTwoBitCopyWould) {
    const IndexedDrawCase cases[] = {
        {"full table, inside", 256, QImage::Format_RGB32, 3, 2, 0, 0},
        {"short table", 40, QImage::Format_RGB32, 3, 2, 0, 0},
        {"no table", 0, QImage::Format_RGB32, 3, 2, 0, 0},
        {"translucent colour, copied", -1, QImage::Format_RGB32, 3, 2, 0, 0},
        {"cut at the left and top", 256, QImage::Format_RGB32, -5, -4, 0, 0},
        {"cut at the right and bottom", 256, QImage::Format_RGB32, 15, 11, 0, 0},
        {"wholly outside", 256, QImage::Format_RGB32, 40, 2, 0, 0},
        {"premultiplied surface", 40, QImage::Format_ARGB32_Premultiplied, -2, 3, 0, 0},
        {"masked", 256, QImage::Format_RGB32, 3, 2, 13, 9},
        {"masked, short table", 40, QImage::Format_ARGB32_Premultiplied, 3, 2, 13, 9},
        {"masked, no table", 0, QImage::Format_RGB32, 3, 2, 13, 9},
        {"masked, cut on every side", 256, QImage::Format_RGB32, -4, -3, 13, 9},
        {"mask smaller than the picture", 256, QImage::Format_RGB32, 3, 2, 6, 4},
    };
    for (const IndexedDrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = IndexedPicture(13, 9, c.tableSize);
        std::optional<TMaskBitmap> mask;
        if (c.maskWidth > 0) {
            std::vector<uint8_t> bits(size_t(c.maskHeight) * 2);
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(0x5A ^ (i * 0x33));
            mask.emplace(c.maskWidth, c.maskHeight, bits.data(), 2);
        }
        QImage surface = PatternSurface(c.surface);
        TCanvas canvas(&surface);
        int changes = 0;
        canvas.OnChange = [&](TObject*) { ++changes; };
        ASSERT_TRUE(canvas.DrawIndexedAtOwnSize(Bounds(c.left, c.top, 13, 9), picture,
                                                mask ? &*mask : nullptr));
        EXPECT_EQ(changes, 1);
        const QImage expected = DrawnByQt(c, picture, mask ? &*mask : nullptr);
        ASSERT_EQ(surface.format(), expected.format());
        for (int y = 0; y < surface.height(); ++y)
            ASSERT_EQ(std::memcmp(surface.constScanLine(y), expected.constScanLine(y),
                                  size_t(surface.width()) * 4),
                      0)
                << "row " << y;
    }
}

TEST(BitmapCanvas, IndexedPictureGoesThroughQtWhereALookupWouldDrawOtherwise) {
    const QImage picture = IndexedPicture(13, 9, 256);
    QImage surface = PatternSurface(QImage::Format_RGB32);
    const QImage before = surface;
    TCanvas canvas(&surface);
    // Scaled, combined by a raster operation, translucent under a mask, a painter in use, a
    // surface of another depth: nothing drawn, the caller takes Qt's way.
    EXPECT_FALSE(canvas.DrawIndexedAtOwnSize(Bounds(0, 0, 26, 9), picture, nullptr));
    canvas.CopyMode = cmSrcAnd;
    EXPECT_FALSE(canvas.DrawIndexedAtOwnSize(Bounds(0, 0, 13, 9), picture, nullptr));
    canvas.CopyMode = cmSrcCopy;
    const uint8_t bits[18] = {0xFF};
    const TMaskBitmap mask(13, 9, bits, 2);
    EXPECT_FALSE(
        canvas.DrawIndexedAtOwnSize(Bounds(0, 0, 13, 9), IndexedPicture(13, 9, -1), &mask));
    canvas.Painter();
    EXPECT_FALSE(canvas.DrawIndexedAtOwnSize(Bounds(0, 0, 13, 9), picture, nullptr));
    canvas.EndPaint();
    EXPECT_EQ(surface, before);
    QImage packed(23, 17, QImage::Format_RGB16);
    TCanvas other(&packed);
    EXPECT_FALSE(other.DrawIndexedAtOwnSize(Bounds(0, 0, 13, 9), picture, nullptr));

    // Through a bitmap, a raster-op draw of the picture at its own size still combines.
    TBitmap bitmap;
    bitmap.SetImage(picture);
    surface.fill(qRgb(0x0F, 0xF0, 0x3C));
    canvas.CopyMode = cmSrcAnd;
    canvas.Draw(0, 0, &bitmap);
    const QRgb colour = picture.color(picture.pixelIndex(4, 3));
    EXPECT_EQ(surface.pixel(4, 3) & 0xFFFFFF, colour & 0x0FF03C);
}

// An indexed picture drawn smaller than itself is filtered from its indexes, with the colours a
// 32-bit copy has: the table's colours made opaque, black past the table's end, a grey ramp when
// there is no table. Every pixel drawn is the bilinear interpolation of that copy at the point
// the pixel's centre maps to (within rounding), whether both sides shrink or one side grows,
// and wherever the picture is drawn on the canvas.
double Bilinear(const QImage& Picture, double X, double Y, int Channel) {
    const int x0 = int(std::floor(X)), y0 = int(std::floor(Y));
    const double ax = X - x0, ay = Y - y0;
    auto at = [&](int x, int y) {
        const QRgb c = Picture.pixel(std::clamp(x, 0, Picture.width() - 1),
                                     std::clamp(y, 0, Picture.height() - 1));
        return double(Channel == 0 ? qRed(c) : Channel == 1 ? qGreen(c) : qBlue(c));
    };
    return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) +
           ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

TEST(BitmapCanvas, IndexedPictureShrunkIsFilteredFromTheColoursOfItsThirtyTwoBitCopy) {
    struct Case {
        const char* name;
        int tableSize;  // as IndexedPicture takes it
        int width, height, left, top;
    } const cases[] = {
        {"full table, both sides shrunk", 256, 17, 11, 0, 0},
        {"short table", 40, 17, 11, 0, 0},
        {"no table", 0, 17, 11, 0, 0},
        {"translucent colour", -1, 17, 11, 0, 0},
        {"one side shrunk, the other grown", 256, 9, 150, 0, 0},
        {"placed inside the canvas", 40, 10, 6, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap picture;
        picture.SetImage(IndexedPicture(61, 47, c.tableSize));
        const QImage copy = picture.Image().convertToFormat(QImage::Format_RGB32);
        TBitmap target;
        target.SetSize(c.left + c.width, c.top + c.height);
        target.Canvas()->StretchDraw(Bounds(c.left, c.top, c.width, c.height), &picture);
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const QRgb drawn = target.Image().pixel(c.left + x, c.top + y);
                const double sx = (x + 0.5) * 61 / c.width - 0.5,
                             sy = (y + 0.5) * 47 / c.height - 0.5;
                const int got[3] = {qRed(drawn), qGreen(drawn), qBlue(drawn)};
                for (int channel = 0; channel < 3; ++channel)
                    worst = std::max(
                        worst,
                        int(std::lround(std::abs(got[channel] - Bilinear(copy, sx, sy, channel)))));
            }
        EXPECT_LE(worst, 4);
    }
}

// ---- icons ------------------------------------------------------------------------------------

// The image of one icon entry: a bitmap head, Side x Side pixels of 32 bits in one colour, and
// the 1-bit mask (all opaque).
QByteArray IconBitmap(int Side, QRgb Colour) {
    QByteArray out;
    PutLe(out, 40, 4);                 // head size
    PutLe(out, Side, 4);               // width
    PutLe(out, Side * 2, 4);           // height: the image and its mask
    PutLe(out, 1, 2);                  // planes
    PutLe(out, 32, 2);                 // bits per pixel
    out.append(QByteArray(24, '\0'));  // no compression, sizes, resolutions, colours
    for (int i = 0; i < Side * Side; ++i) PutLe(out, Colour | 0xFF000000u, 4);
    out.append(QByteArray((Side + 31) / 32 * 4 * Side, '\0'));
    return out;
}

// An icon file whose directory has one line per entry of Entries, each naming one of Images
// by its index there.
QByteArray IconFile(const std::vector<QByteArray>& Images, const std::vector<int>& Entries) {
    QByteArray out;
    PutLe(out, 0, 2);  // reserved
    PutLe(out, 1, 2);  // type: icon
    PutLe(out, uint32_t(Entries.size()), 2);
    std::vector<uint32_t> offsets;
    uint32_t at = uint32_t(6 + 16 * Entries.size());
    for (const QByteArray& image : Images) offsets.push_back(at), at += uint32_t(image.size());
    for (int entry : Entries) {
        PutLe(out, 0, 4);   // width, height (read from the image), colours, reserved
        PutLe(out, 1, 2);   // planes
        PutLe(out, 32, 2);  // bits per pixel
        PutLe(out, uint32_t(Images[size_t(entry)].size()), 4);
        PutLe(out, offsets[size_t(entry)], 4);
    }
    for (const QByteArray& image : Images) out.append(image);
    return out;
}

QImage LoadIcon(const QByteArray& bytes) {
    TIcon icon;
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    icon.LoadFromStream(&stream);
    return icon.Image();
}

TEST(IconLoad, TheRichestEntryIsShown) {
    const QImage fromFile = LoadIcon(ReadAll(Data("ico/qt_semitransparent_9images.ico")));
    EXPECT_EQ(fromFile.size(), QSize(48, 48));
    const QByteArray built =
        IconFile({IconBitmap(16, qRgb(255, 0, 0)), IconBitmap(32, qRgb(0, 0, 255))}, {0, 1, 0});
    const QImage image = LoadIcon(built);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
    // Entries may be PNG streams; they compete like the bitmaps.
    QImage green(40, 40, QImage::Format_ARGB32);
    green.fill(qRgb(0, 255, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, "PNG"));
    const QImage withPng = LoadIcon(IconFile({IconBitmap(16, qRgb(255, 0, 0)), png}, {0, 1}));
    ASSERT_EQ(withPng.size(), QSize(40, 40));
    EXPECT_EQ(withPng.pixel(5, 5), qRgb(0, 255, 0));
}

TEST(IconLoad, DecodingStopsWhenTheDirectoryRepeatsAnEntryThousandsOfTimes) {
    // Found by fuzzing: each line of the directory was decoded, so 65535 lines naming one
    // image kept the viewer busy for a minute. 5000 lines of a 128 x 128 image are past what
    // one file may make the reader decode; the larger entry after them is not reached.
    std::vector<int> entries(5000, 0);
    entries.push_back(1);
    const QImage image = LoadIcon(
        IconFile({IconBitmap(128, qRgb(0, 255, 0)), IconBitmap(256, qRgb(255, 0, 0))}, entries));
    ASSERT_EQ(image.size(), QSize(128, 128));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 255, 0));
}

// An icon bitmap of Side x Side pixels of BitCount (24 or 32) bits in one colour, its alpha
// bytes Alpha, with the 1-bit mask marking the top-left pixel transparent, or without a mask.
QByteArray IconBitmapWithMask(int Side, int BitCount, QRgb Colour, uint8_t Alpha, bool Mask) {
    QByteArray out;
    PutLe(out, 40, 4);
    PutLe(out, Side, 4);
    PutLe(out, Side * 2, 4);
    PutLe(out, 1, 2);
    PutLe(out, BitCount, 2);
    out.append(QByteArray(24, '\0'));
    const int rowBytes = (Side * BitCount + 31) / 32 * 4;
    for (int y = 0; y < Side; ++y) {
        QByteArray row;
        for (int x = 0; x < Side; ++x) {
            row.append(char(qBlue(Colour))).append(char(qGreen(Colour))).append(char(qRed(Colour)));
            if (BitCount == 32) row.append(char(Alpha));
        }
        out.append(row.leftJustified(rowBytes, '\0'));
    }
    if (!Mask) return out;
    const int maskBytes = (Side + 31) / 32 * 4;
    for (int y = 0; y < Side; ++y) {  // stored bottom-up: the last row is the top one
        QByteArray row(maskBytes, '\0');
        if (y == Side - 1) row[0] = char(0x80);
        out.append(row);
    }
    return out;
}

// Writers fill the directory carelessly: sizes of another entry, 0 for 256, a byte count short of
// the stream. An entry is read from its own data, as other viewers read it.
TEST(IconLoad, EntriesAreReadFromTheirDataWhateverTheDirectorySays) {
    QImage green(40, 40, QImage::Format_ARGB32);
    green.fill(qRgb(0, 255, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, "PNG"));
    QByteArray saysLarger = IconFile({IconBitmap(32, qRgb(0, 0, 255))}, {0});
    saysLarger[6] = char(48), saysLarger[7] = char(48);
    QByteArray pngSaysLess = IconFile({png}, {0});
    pngSaysLess[6] = char(16), pngSaysLess[7] = char(16);
    pngSaysLess[6 + 8] = char(100), pngSaysLess[6 + 9] = 0;  // bytes in the entry: 100
    QByteArray saysOtherColours = IconFile({IconBitmap(16, qRgb(255, 0, 0))}, {0});
    saysOtherColours[6 + 2] = char(16), saysOtherColours[6 + 6] = char(4);  // 16 colours, 4 bits
    struct Case {
        const char* name;
        QByteArray file;
        QSize size;
        QRgb colour;
    } cases[] = {
        {"bitmap smaller than its line says", saysLarger, {32, 32}, qRgb(0, 0, 255)},
        {"PNG longer and larger than its line says", pngSaysLess, {40, 40}, qRgb(0, 255, 0)},
        {"256 x 256 written as 0 x 0",
         IconFile({IconBitmap(256, qRgb(0, 0, 255))}, {0}),
         {256, 256},
         qRgb(0, 0, 255)},
        {"colours and depth of another entry", saysOtherColours, {16, 16}, qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = LoadIcon(c.file);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(image.pixel(5, 5), c.colour);
    }
}

// Transparency comes from the alpha bytes of a 32-bit entry, or from its mask where they are all
// 0 and in entries of fewer bits; a 32-bit entry may leave its mask out.
TEST(IconLoad, TransparencyComesFromAlphaOrElseFromTheMask) {
    struct Case {
        const char* name;
        QByteArray image;
        int topLeftAlpha, otherAlpha;
    } cases[] = {
        {"24 bits and a mask", IconBitmapWithMask(8, 24, qRgb(200, 0, 0), 0, true), 0, 255},
        {"32 bits without alpha", IconBitmapWithMask(8, 32, qRgb(200, 0, 0), 0, true), 0, 255},
        {"32 bits with alpha", IconBitmapWithMask(8, 32, qRgb(200, 0, 0), 128, true), 128, 128},
        {"32 bits, no mask", IconBitmapWithMask(8, 32, qRgb(200, 0, 0), 255, false), 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = LoadIcon(IconFile({c.image}, {0}));
        ASSERT_EQ(image.size(), QSize(8, 8));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), c.topLeftAlpha);
        EXPECT_EQ(qAlpha(image.pixel(3, 3)), c.otherAlpha);
        EXPECT_NEAR(qRed(qUnpremultiply(image.pixel(3, 3))), 200, 2);
    }
    // A 24-bit entry needs its mask: without it the rows of the data are not all there.
    EXPECT_THROW(LoadIcon(IconFile({IconBitmapWithMask(8, 24, qRgb(200, 0, 0), 0, false)}, {0})),
                 EInvalidGraphic);
}

TEST(IconLoad, NotAnIconOrNoUsableEntryIsInvalidIcon) {
    QByteArray claimsMany = IconFile({IconBitmap(16, qRgb(0, 0, 0))}, {0});
    claimsMany[4] = char(0xFF), claimsMany[5] = char(0xFF);  // 65535 lines in a file of one
    claimsMany.truncate(6 + 16);                             // ... and no image at all
    const QByteArray inputs[] = {QByteArray(64, 'x'), claimsMany};
    for (const QByteArray& bytes : inputs) {
        try {
            LoadIcon(bytes);
            FAIL() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), QString("Icône incorrecte"));
        }
    }
}

// ---- JPEG -------------------------------------------------------------------------------------

QImage LoadJpeg(const QString& path) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    return jpeg.Image();
}

TEST(Jpeg, RealFilesMatchAnIndependentReaderOfTheSameLibrary) {
    struct Case {
        const char* file;
        int tolerance;
        int quarterTurns = 0;
    };
    // Same libjpeg underneath: colour files must agree exactly; CMYK goes through a different
    // conversion formula in each reader, so a little rounding is allowed there. Ours turns the
    // photo upright as its Exif data asks: the last file records a quarter turn clockwise (as
    // a signed long, which Qt's reader does not take), done to Qt's picture here.
    const Case cases[] = {{"jpeg/go_video-001.jpeg", 0},
                          {"jpeg/go_video-001.progressive.jpeg", 0},
                          {"jpeg/go_video-005.gray.jpeg", 0},
                          {"jpeg/go_video-001.cmyk.jpeg", 3},
                          {"jpeg/pillow_pil_sample_cmyk_ycck.jpg", 3},
                          {"jpeg/gdkpixbuf_comment.jpg", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage ours = LoadJpeg(Data(c.file));
        QImageReader reader(Data(c.file), "jpeg");
        reader.setAutoTransform(false);
        const QImage theirs = reader.read().transformed(QTransform().rotate(90 * c.quarterTurns));
        ASSERT_FALSE(theirs.isNull());
        EXPECT_LE(WorstDifference(ours, theirs), c.tolerance);
    }
}

TEST(Jpeg, GreyscaleFileStaysGrey) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(Data("jpeg/go_video-005.gray.jpeg"));
    EXPECT_TRUE(jpeg.Grayscale());
    EXPECT_EQ(jpeg.GetWidth(), 150);
    EXPECT_EQ(jpeg.GetHeight(), 103);
}

// libjpeg's English messages reach the user in French; data that ends before the picture is a
// file that could not be read (EInOutError), anything else a picture refused (EJPEG).
TEST(Jpeg, FailuresSayWhatWentWrongInFrench) {
    const QByteArray whole = ReadAll(Data("jpeg/go_video-001.jpeg"));
    QByteArray scrambled = whole;
    for (int i = 2; i < 40; ++i) scrambled[i] = char(0x5A);
    const struct {
        QByteArray bytes;
        bool truncated;
        const char* message;
    } cases[] = {
        {whole.left(whole.size() / 2), true, "Fichier JPEG tronqué"},
        {QByteArray("\xFF\xD8", 2), true, "Fichier JPEG tronqué"},
        {QByteArray("not a jpeg at all"), false, "Ce n'est pas un fichier JPEG"},
        {QByteArray("\xFF\xD8\xFF\xD8", 4), false,
         "Structure de fichier JPEG incorrecte : deux marqueurs SOI"},
        {scrambled, false, nullptr},  // whichever libjpeg meets first, in French
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(c.bytes.constData(), c.bytes.size());
        try {
            jpeg.LoadFromStream(&stream);
            ADD_FAILURE() << "loaded";
        } catch (const EJPEG& e) {
            EXPECT_FALSE(c.truncated) << e.what();
            if (c.message) {
                EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
            }
            for (const auto& text : {"JPEG file", "Invalid", "Bogus", "Corrupt", "Unsupported"})
                EXPECT_FALSE(e.Message().contains(QLatin1String(text))) << e.what();
        } catch (const EInOutError& e) {
            EXPECT_TRUE(c.truncated) << e.what();
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_TRUE(jpeg.GetEmpty());
    }
}

TEST(Jpeg, DeclaredSizeIsReadWithoutDecoding) {
    const QByteArray whole = ReadAll(Data("jpeg/go_video-005.gray.jpeg"));
    const auto* data = reinterpret_cast<const uint8_t*>(whole.constData());
    EXPECT_EQ(JpegDeclaredSize(data, size_t(whole.size())), QSize(150, 103));
    // The headers are all it needs: data cut after them still declares the size.
    EXPECT_EQ(JpegDeclaredSize(data, size_t(whole.size()) * 3 / 4), QSize(150, 103));
    // Neither a stream cut inside its headers nor other data declares one.
    EXPECT_TRUE(JpegDeclaredSize(data, 20).isEmpty());
    const QByteArray other("not a jpeg at all");
    EXPECT_TRUE(
        JpegDeclaredSize(reinterpret_cast<const uint8_t*>(other.constData()), size_t(other.size()))
            .isEmpty());
}

// The table words libjpeg's messages by their English formats: each must be one the library
// really has, or it would never be found.
TEST(Jpeg, EveryTranslatedMessageIsOneOfLibjpegs) {
    jpeg_error_mgr err;
    jpeg_std_error(&err);
    std::set<std::string> formats;
    for (int code = 0; code <= err.last_jpeg_message; ++code)
        if (err.jpeg_message_table[code]) formats.insert(err.jpeg_message_table[code]);
    for (size_t i = 0; i < resstr::kLibjpegTextCount; ++i) {
        const resstr::TTranslatedText& text = resstr::kLibjpegTexts[i];
        EXPECT_TRUE(formats.count(text.english)) << text.english;
        EXPECT_EQ(LibjpegMessageText(text.english), QString::fromUtf8(text.french));
    }
    EXPECT_EQ(LibjpegMessageText("Some message of a later version"),
              QString::fromUtf8("Données JPEG incorrectes"));
}

TEST(Jpeg, LargeFlatPicturesOfLittleDataStillLoad) {
    // A flat picture compresses to a few bits a block, the least any complete file has: the
    // rule against sizes the data cannot fill must let it through, in one scan and in many.
    QImage flat(3000, 2000, QImage::Format_RGB32);
    flat.fill(qRgb(200, 120, 40));
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        ASSERT_TRUE(writer.write(flat));
        ASSERT_LT(bytes.size(), 200 * 1024) << "not the flat picture meant";
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        ASSERT_NO_THROW(jpeg.LoadFromStream(&stream));
        EXPECT_EQ(jpeg.GetWidth(), 3000);
        EXPECT_LE(WorstDifference(jpeg.Image(), flat), 2);
    }
}

// A greyscale progressive JPEG of Side x Side pixels made of Scans empty DC scans: each one
// makes the decoder visit every block once more.
QByteArray RepeatedScanJpeg(int Side, int Scans) {
    auto segment = [](uint8_t marker, const QByteArray& body) {
        QByteArray out("\xFF", 1);
        out.append(char(marker));
        out.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
        return out + body;
    };
    QByteArray out("\xFF\xD8", 2);                               // SOI
    out += segment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));  // DQT: table 0, all ones
    QByteArray frame;
    frame.append(char(8));                                    // precision
    frame.append(char(Side >> 8)).append(char(Side & 0xFF));  // height
    frame.append(char(Side >> 8)).append(char(Side & 0xFF));  // width
    frame.append("\x01\x01\x11\x00", 4);  // one component: id 1, sampling 1x1, table 0
    out += segment(0xC2, frame);          // SOF2: progressive
    QByteArray table(1, 0);               // DC table 0
    table += QByteArray(1, 1) + QByteArray(15, 0) + QByteArray(1, 0);  // one 1-bit code: 0
    out += segment(0xC4, table);                                       // DHT
    // SOS: component 1 with DC table 0, spectral 0..0, no approximation; then two bytes of
    // data that end in the next marker.
    const QByteArray scan =
        segment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + QByteArray(2, 0);
    for (int i = 0; i < Scans; ++i) out += scan;
    return out + QByteArray("\xFF\xD9", 2);  // EOI
}

TEST(Jpeg, EndlesslyRepeatedScansAreRefused) {
    // 10000 empty scans over a large picture (120 KB of file) kept the decoder busy for
    // minutes. A small picture may have 1000 scans, far beyond any real file.
    for (int scans : {10, 1000}) {
        const QByteArray bytes = RepeatedScanJpeg(16, scans);
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        ASSERT_NO_THROW(jpeg.LoadFromStream(&stream)) << scans;
        EXPECT_EQ(jpeg.GetWidth(), 16);
    }
    const QByteArray bytes = RepeatedScanJpeg(16, 1001);
    TJPEGImage jpeg;
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    try {
        jpeg.LoadFromStream(&stream);
        FAIL() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), QString("Image JPEG en trop de passes"));
    }
    EXPECT_TRUE(jpeg.GetEmpty());
}

// ---- the picture registry ---------------------------------------------------------------------

struct TFirst : TBitmap {};
struct TSecond : TBitmap {};

TEST(PictureRegistry, NewestRegistrationWinsAndExtensionsIgnoreCase) {
    TPicture::RegisterFileFormat("ZZT", "first", GraphicClassOf<TFirst>("TFirst"));
    TPicture::RegisterFileFormat("zzt", "second", GraphicClassOf<TSecond>("TSecond"));
    EXPECT_EQ(TPicture::FindFileFormat("zZt"), GraphicClassOf<TSecond>("TSecond"));
    TPicture::UnregisterGraphicClass(GraphicClassOf<TSecond>("TSecond"));
    EXPECT_EQ(TPicture::FindFileFormat("zzt"), GraphicClassOf<TFirst>("TFirst"));
    TPicture::UnregisterGraphicClass(GraphicClassOf<TFirst>("TFirst"));
    EXPECT_EQ(TPicture::FindFileFormat("zzt"), nullptr);
}

TEST(PictureRegistry, StartUpFormatsAreInPlace) {
    for (const char* ext : {"bmp", "ico", "jpg", "jpeg"})
        EXPECT_NE(TPicture::FindFileFormat(ext), nullptr) << ext;
    EXPECT_EQ(TPicture::FileFormatDescription("jpg"), QString("JPEG Image File"));
}

TEST(PictureLoad, UnknownExtensionNamesItLowerCased) {
    TPicture picture;
    for (auto [path, shown] : {std::pair{"/tmp/x.XYZ", "xyz"}, {"/tmp/noextension", ""}}) {
        try {
            picture.LoadFromFile(path);
            FAIL() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(),
                      QString("Extension de fichier graphique inconnue (.%1)").arg(shown));
        }
    }
}

TEST(PictureLoad, FailedLoadKeepsThePreviousPicture) {
    QTemporaryDir dir;
    const QString bad =
        WriteTempFile(dir, "broken.bmp", "BM this is not a bitmap at all, just text");

    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.LoadFromFile(Data("jpeg/go_video-001.jpeg"));
    TGraphic* before = picture.GetGraphic();
    ASSERT_NE(dynamic_cast<TJPEGImage*>(before), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(picture.LoadFromFile(bad), EInvalidGraphic);
    EXPECT_THROW(picture.LoadFromFile(dir.filePath("missing.bmp")), EFOpenError);
    EXPECT_EQ(picture.GetGraphic(), before);
    EXPECT_EQ(changes, 1);
    picture.LoadFromFile(Data("ico/wx_horse_4bpp.ico"));
    EXPECT_EQ(picture.GetWidth(), 32);  // the larger of the icon's two images
}

}  // namespace
