// tests/platform/graphics: the picture framework and the DIB unit.
//
// DIB and BMP headers: every form of header read back, and the BMP files made around bare DIBs
// decoded to the pixels they hold.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "Dib.h"
#include "Graphics.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16);
}

// A header of headerSize bytes (40 or more) with the given fields, then `extra` zero bytes.
Bytes Info(uint32_t headerSize, int32_t width, int32_t height, uint16_t bitCount,
           uint32_t compression = dib::BI_RGB, uint32_t colorsUsed = 0, size_t extra = 0) {
    Bytes b(headerSize + extra, 0);
    Put32(b, 0, headerSize);
    Put32(b, 4, uint32_t(width));
    Put32(b, 8, uint32_t(height));
    Put16(b, 12, 1);
    Put16(b, 14, bitCount);
    Put32(b, 16, compression);
    Put32(b, 32, colorsUsed);
    return b;
}

Bytes Core(uint16_t width, uint16_t height, uint16_t bitCount, size_t extra = 0) {
    Bytes b(12 + extra, 0);
    Put32(b, 0, 12);
    Put16(b, 4, width);
    Put16(b, 6, height);
    Put16(b, 8, 1);
    Put16(b, 10, bitCount);
    return b;
}

Bytes WithMasks(Bytes b, size_t at, std::initializer_list<uint32_t> masks) {
    for (uint32_t m : masks) Put32(b, at, m), at += 4;
    return b;
}

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    bool valid;
    int32_t width = 0, height = 0;
    bool topDown = false;
    size_t colorCount = 0;   // entries the table holds
    size_t pixelColors = 0;  // entries a pixel can name
    size_t infoSize = 0;     // header, masks and table
    uint32_t masks[4] = {0, 0, 0, 0};
};

class DibHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DibHeaders, SayWhatTheBitmapIs) {
    const HeaderCase& c = GetParam();
    dib::DibHeader h;
    ASSERT_EQ(dib::ReadHeader(c.bytes.data(), c.bytes.size(), h), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.topDown, c.topDown);
    EXPECT_EQ(h.colorCount, c.colorCount);
    EXPECT_EQ(h.PixelColors(), c.pixelColors);
    EXPECT_EQ(h.InfoSize(), c.infoSize);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.masks[i], c.masks[i]) << "mask " << i;
}

const HeaderCase kHeaderCases[] = {
    {"info_8_bits_full_table", Info(40, 3, 2, 8), true, 3, 2, false, 256, 256, 40 + 1024},
    {"info_top_down", Info(40, 5, -4, 24), true, 5, 4, true, 0, 0, 40},
    {"info_4_bits_few_colours", Info(40, 7, 1, 4, dib::BI_RGB, 3), true, 7, 1, false, 3, 3, 52},
    // More colours said used than the pixels can name: the table still holds them (at most
    // 256), so the rows start after it.
    {"info_4_bits_colours_beyond_pixels", Info(40, 1, 1, 4, dib::BI_RGB, 300), true, 1, 1, false,
     256, 16, 40 + 1024},
    // A table before the rows of a 24-bit bitmap: a palette for displays of 256 colours.
    {"info_24_bits_optimal_palette", Info(40, 2, 2, 24, dib::BI_RGB, 2), true, 2, 2, false, 2, 0,
     48},
    {"info_rle8", Info(40, 9, 9, 8, dib::BI_RLE8, 16), true, 9, 9, false, 16, 16, 40 + 64},
    {"core_1_bit", Core(10, 20, 1), true, 10, 20, false, 2, 2, 12 + 6},
    {"core_8_bits", Core(1, 1, 8), true, 1, 1, false, 256, 256, 12 + 768},
    {"bitfields_after_40_byte_header",
     WithMasks(Info(40, 4, 4, 16, dib::BI_BITFIELDS), 40, {0xF800, 0x07E0, 0x001F}),
     true,
     4,
     4,
     false,
     0,
     0,
     52,
     {0xF800, 0x07E0, 0x001F, 0}},
    {"alpha_bitfields_after_40_byte_header",
     WithMasks(Info(40, 4, 4, 32, dib::BI_ALPHABITFIELDS), 40,
               {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
     true,
     4,
     4,
     false,
     0,
     0,
     56,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"bitfields_inside_v5_header",
     WithMasks(Info(124, 2, -2, 32, dib::BI_BITFIELDS), 40, {0xFF, 0xFF00, 0xFF0000}),
     true,
     2,
     2,
     true,
     0,
     0,
     124,
     {0xFF, 0xFF00, 0xFF0000, 0}},
    // Masks the data does not hold read as 0.
    {"bitfields_masks_cut_off", Info(40, 1, 1, 32, dib::BI_BITFIELDS), true, 1, 1, false, 0, 0, 52},
    {"header_cut_short", Cut(Info(40, 1, 1, 8), 39), false},
    {"header_of_no_known_size", Info(20, 1, 1, 8, dib::BI_RGB, 0, 20), false},
    {"header_longer_than_any", Info(2000, 1, 1, 8), false},
    {"fewer_than_four_bytes", Bytes{40, 0}, false},
    {"no_width", Info(40, 0, 1, 8), false},
    {"negative_width", Info(40, -1, 1, 8), false},
    {"no_height", Info(40, 1, 0, 8), false},
    {"most_negative_height", Info(40, 1, INT32_MIN, 8), false},
    {"core_no_height", Core(1, 0, 8), false},
};

INSTANTIATE_TEST_SUITE_P(Dib, DibHeaders, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes of no stated format are taken for a DIB only with a header of a size Windows writes.
TEST(Dib, BareBytesStartWithAHeaderOfAWindowsVersionOnly) {
    Bytes noPlane = Info(40, 1, 1, 8);
    Put16(noPlane, 12, 0);
    const struct {
        const char* name;
        Bytes bytes;
        bool header;
    } cases[] = {
        {"core", Core(2, 2, 1), true},
        {"info", Info(40, 2, 2, 24), true},
        {"v4", Info(108, 2, 2, 32), true},
        {"v5", Info(124, 2, 2, 32), true},
        {"size_of_no_version", Info(100, 2, 2, 24), false},
        {"no_plane", noPlane, false},
        {"cut_short", Cut(Info(124, 2, 2, 32), 100), false},
        {"no_pixels", Info(40, 0, 2, 24), false},
        {"text",
         Bytes{'{', '\\', 'r', 't', 'f', '1', ' ', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dib::StartsWithHeader(c.bytes.data(), c.bytes.size()), c.header) << c.name;
}

// Decodes as the bitmap class does: own forms by the DIB unit, the rest by Qt's reader.
QImage DecodeFile(const QByteArray& file) {
    return DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
}

TEST(Dib, WrittenHeadersMakeAFileTheBmpReaderTakes) {
    // Two rows of two 8-bit pixels, stored bottom-up with rows padded to 4 bytes.
    const uint32_t infoSize = dib::kInfoHeaderSize + 2 * 4;
    const uint32_t imageSize = 2 * 4;
    const TBitmapFileHeader file = dib::MakeFileHeader(infoSize, imageSize);
    const TBitmapInfoHeader info = dib::MakeInfoHeader(2, 2, 8, 2, imageSize);
    const TRGBQuad colors[2] = {dib::Quad(qRgb(255, 0, 0)), dib::Quad(qRgb(0, 0, 255))};
    const uint8_t rows[8] = {1, 1, 0, 0, 0, 1, 0, 0};  // bottom row first
    QByteArray bytes;
    bytes.append(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes.append(reinterpret_cast<const char*>(colors), sizeof colors);
    bytes.append(reinterpret_cast<const char*>(rows), sizeof rows);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(uint32_t(file.bfSize), uint32_t(bytes.size()));
    dib::DibHeader h;
    ASSERT_TRUE(dib::ReadHeader(reinterpret_cast<const uint8_t*>(bytes.constData()) + 14,
                                size_t(bytes.size()) - 14, h));
    EXPECT_EQ(h.InfoSize(), infoSize);
    const QImage image = DecodeFile(bytes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
}

TEST(Dib, PackedDibRowsStartAfterItsWholeTable) {
    // A 24-bit bitmap of one green pixel behind a two-entry display palette.
    Bytes packed = Info(40, 1, 1, 24, dib::BI_RGB, 2, 2 * 4 + 4);
    packed[40] = 0xFF;                                        // palette entry 0: blue
    packed[48] = 0x00, packed[49] = 0xFF, packed[50] = 0x00;  // the pixel: green
    const QByteArray file = dib::BmpFileOfPackedDib(
        QByteArrayView(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size())));
    ASSERT_EQ(file.size(), qsizetype(14 + packed.size()));
    EXPECT_EQ(DecodeFile(file).pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_TRUE(dib::BmpFileOfPackedDib(QByteArrayView("\x05\0\0\0", 4)).isEmpty());
}

TEST(Dib, PlainFileOfACoreHeaderWithMissingRows) {
    // 1-bit, 2 x 3 pixels, colours in 3-byte entries; the bits hold the bottom row only.
    Bytes info = Core(2, 3, 1, 6);
    info[12] = 0x00, info[13] = 0x00, info[14] = 0xFF;  // entry 0: red
    info[15] = 0xFF, info[16] = 0xFF, info[17] = 0xFF;  // entry 1: white
    dib::DibHeader h;
    ASSERT_TRUE(dib::ReadHeader(info.data(), info.size(), h));
    const QList<QRgb> colors = dib::ReadColorTable(info.data(), info.size(), h);
    ASSERT_EQ(colors, QList<QRgb>({qRgb(255, 0, 0), qRgb(255, 255, 255)}));
    const char bits[4] = {char(0x40), 0, 0, 0};  // bottom row: red, white
    const QByteArray file = dib::BmpFile(h, colors, QByteArrayView(bits, 4));
    EXPECT_EQ(file.size(), 14 + 40 + 2 * 4 + 3 * 4);
    const QImage image = DecodeFile(file);
    ASSERT_EQ(image.size(), QSize(2, 3));
    EXPECT_EQ(image.pixel(0, 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 2), qRgb(255, 255, 255));
    // Rows the bits do not hold are index 0.
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
}

TEST(Dib, BitFieldsComeOutAtFullRange) {
    // 16-bit 5-6-5 pixels: the largest value of a channel is 255, as the system draws it; and
    // 32-bit with masks missing, which read as 8-8-8.
    Bytes info =
        WithMasks(Info(40, 1, 1, 16, dib::BI_ALPHABITFIELDS), 40, {0xF800, 0x07E0, 0x001F, 0});
    dib::DibHeader h;
    ASSERT_TRUE(dib::ReadHeader(info.data(), info.size(), h));
    const char pixel565[4] = {char(0xE0), char(0x07), 0, 0};  // pure green
    EXPECT_EQ(DecodeFile(dib::BmpFile(h, {}, QByteArrayView(pixel565, 4))).pixel(0, 0),
              qRgb(0, 255, 0));
    info = Info(40, 1, 1, 32, dib::BI_BITFIELDS);
    ASSERT_TRUE(dib::ReadHeader(info.data(), info.size(), h));
    const char pixel888[4] = {0x10, 0x20, 0x30, 0};
    EXPECT_EQ(DecodeFile(dib::BmpFile(h, {}, QByteArrayView(pixel888, 4))).pixel(0, 0),
              qRgb(0x30, 0x20, 0x10));
    // 10 bits a channel: the top 8 of each.
    info = WithMasks(Info(40, 1, 1, 32, dib::BI_BITFIELDS), 40, {0x3FF00000, 0x000FFC00, 0x3FF});
    ASSERT_TRUE(dib::ReadHeader(info.data(), info.size(), h));
    const char pixel101010[4] = {char(0xFF), char(0x03), char(0xF0), char(0x3F)};
    EXPECT_EQ(DecodeFile(dib::BmpFile(h, {}, QByteArrayView(pixel101010, 4))).pixel(0, 0),
              qRgb(255, 0, 255));
}

TEST(Dib, RunLengthPixelsTheDataSkipsOrNeverReachesAreIndexZero) {
    // 4 x 3 at 8 bits, colours red, green, blue. Bottom row: two green by a run, then a delta
    // of one pixel right and one row up, one blue; then the data ends.
    Bytes info = Info(40, 4, 3, 8, dib::BI_RLE8, 3, 12);
    Put32(info, 40, 0xFF0000), Put32(info, 44, 0x00FF00), Put32(info, 48, 0x0000FF);
    dib::DibHeader h;
    ASSERT_TRUE(dib::ReadHeader(info.data(), info.size(), h));
    const char rle[] = {2, 1, 0, 2, 1, 1, 1, 2};
    for (size_t cut : {sizeof rle, sizeof rle - 2}) {
        const QImage image = DecodeFile(dib::BmpFile(
            h, dib::ReadColorTable(info.data(), info.size(), h), QByteArrayView(rle, cut)));
        ASSERT_EQ(image.size(), QSize(4, 3));
        EXPECT_EQ(image.pixel(0, 2), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(1, 2), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(3, 1), cut == sizeof rle ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    }
}

// The rules of run-length data read one pixel at a time, as plainly as they can be written: the
// indexes of a width x height picture, row 0 at the top.
std::vector<uint8_t> RunLengthPixels(const Bytes& data, int width, int height, bool rle4,
                                     bool topDown) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
    auto byte = [&](size_t at) -> uint8_t { return at < data.size() ? data[at] : 0; };
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t v) {
        if (x < width && y < height) pixels[size_t((topDown ? y : height - 1 - y) * width + x)] = v;
        ++x;
    };
    auto half = [](uint8_t b, int i) { return uint8_t(i % 2 ? b & 15 : b >> 4); };
    size_t p = 0;
    while (p + 1 < data.size() && y < height) {
        const uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {  // a run ends at the row's end
            for (int i = 0; i < count && x < width; ++i) put(rle4 ? half(value, i) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += byte(p), y += byte(p + 1), p += 2;
        } else {
            for (int i = 0; i < value; ++i)
                put(rle4 ? half(byte(p + size_t(i) / 2), i) : byte(p + size_t(i)));
            p += ((rle4 ? (value + 1) / 2 : value) + 1) & ~1;
        }
    }
    return pixels;
}

// Run-length data of random commands: runs, ends of line, deltas, absolute runs (sometimes
// longer than the data left), now and then the end of the bitmap; cut anywhere.
Bytes RandomRunLengthData(uint32_t& seed, size_t commands) {
    auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    Bytes data;
    for (size_t c = 0; c < commands; ++c) {
        switch (next(8)) {
            case 0:
                data.insert(data.end(), {0, 0});
                break;
            case 1:
                data.insert(data.end(), {0, 2, uint8_t(next(12)), uint8_t(next(2))});
                break;
            case 2: {
                const uint8_t n = uint8_t(3 + next(40));
                data.insert(data.end(), {0, n});
                for (int i = 0; i < n; ++i) data.push_back(uint8_t(next(256)));
                break;
            }
            case 3:
                if (next(6) == 0) data.insert(data.end(), {0, 1});
                break;
            default:
                data.insert(data.end(), {uint8_t(1 + next(60)), uint8_t(next(256))});
        }
    }
    data.resize(next(uint32_t(data.size()) + 1) + data.size() / 2);
    return data;
}

TEST(Dib, RunLengthDataDecodesAsReadPixelByPixel) {
    // Each stream decoded at 8 and at 4 bits, rows bottom-up and top-down, at widths that cut
    // runs, deltas and absolute runs at the row's end and past it.
    struct Case {
        const char* name;
        Bytes data;
        int width, height;
    };
    std::vector<Case> cases = {
        {"run across the row's end", {9, 0x37, 0, 0, 3, 0x21}, 5, 3},
        {"delta past the row's end, then a run", {2, 1, 0, 2, 9, 0, 3, 5, 0, 0, 1, 7}, 6, 2},
        {"delta down past the last row", {1, 1, 0, 2, 0, 9, 1, 2}, 4, 3},
        {"absolute run past the row's end", {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 2, 8}, 5, 2},
        {"absolute run past the data's end", {0, 9, 1, 2, 3}, 12, 1},
        {"end of bitmap", {2, 4, 0, 1, 3, 5}, 4, 2},
        {"odd last byte", {3, 6, 0}, 4, 1},
    };
    uint32_t seed = 12345;
    for (int i = 0; i < 40; ++i)
        cases.push_back(
            {"random", RandomRunLengthData(seed, 30), int(1 + seed % 37), int(1 + seed % 7)});
    for (const Case& c : cases)
        for (bool rle4 : {false, true})
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (rle4 ? ", 4 bits" : ", 8 bits") +
                             (topDown ? ", top-down" : ", bottom-up"));
                dib::DibHeader h;
                h.headerSize = 40, h.width = c.width, h.height = c.height, h.topDown = topDown;
                h.bitCount = rle4 ? 4 : 8;
                h.compression = rle4 ? dib::BI_RLE4 : dib::BI_RLE8;
                const QImage image =
                    dib::DecodeOwnForm(h, {},
                                       QByteArrayView(reinterpret_cast<const char*>(c.data.data()),
                                                      qsizetype(c.data.size())));
                ASSERT_EQ(image.size(), QSize(c.width, c.height));
                const std::vector<uint8_t> expected =
                    RunLengthPixels(c.data, c.width, c.height, rle4, topDown);
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x)
                        ASSERT_EQ(image.pixelIndex(x, y), expected[size_t(y * c.width + x)])
                            << x << "," << y;
            }
}

}  // namespace
