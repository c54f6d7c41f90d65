// The BMP that TPCXBitmap builds from small PCX files made here, and the headers it refuses.
#include <gtest/gtest.h>

#include "PcxFixture.h"
#include "Pcxctrl.h"

using namespace pcxtest;

namespace {

Bytes Convert(const Bytes& file, TPCXBitmap& bitmap) {
    BytesStream stream(file);
    std::unique_ptr<TMemoryStream> bmp = bitmap.ConvertStream(&stream);
    if (!bmp) return {};
    EXPECT_EQ(bmp->GetPosition(), 0);
    const auto* p = static_cast<const uint8_t*>(bmp->Memory());
    return Bytes(p, p + bmp->GetSize());
}

Bytes Convert(const Bytes& file) {
    TPCXBitmap bitmap;
    return Convert(file, bitmap);
}

Bytes Slice(const Bytes& b, size_t at, size_t count) {
    return Bytes(b.begin() + at, b.begin() + at + count);
}

// The 3 x 2 256-colour file: bytes per line 4, so each scan line carries one pad byte.
Bytes ThreeByTwo256() {
    PcxHeaderSpec h;
    h.xmax = 2;  // width 3
    h.ymax = 1;  // height 2
    h.bytesPerLine = 4;
    const Bytes data = {
        0x01, 0x02, 0xC1, 0xC3, 0x09,  // top line: 01 02 C3, pad 09
        0x04, 0x05, 0x06, 0x00,        // bottom line: 04 05 06, pad 00
    };
    return MakePcx(h, data, DistinctVgaPalette());
}

TEST(Convert256, ThreeByTwoFileGivesTheWholeBmp) {
    TPCXBitmap bitmap;
    const Bytes bmp = Convert(ThreeByTwo256(), bitmap);
    ASSERT_EQ(bmp.size(), 1086u);
    EXPECT_EQ(bitmap.ColorModel(), TPCXColorModel::Color256);
    const uint8_t* b = bmp.data();
    EXPECT_EQ(Le16(b, 0), 0x4D42u);  // "BM"
    EXPECT_EQ(Le32(b, 2), 1086u);    // bfSize = 14 + 1064 + 4 x 2
    EXPECT_EQ(Le32(b, 6), 0u);       // both reserved words
    EXPECT_EQ(Le32(b, 10), 1078u);   // bfOffBits
    EXPECT_EQ(Le32(b, 14), 40u);     // biSize
    EXPECT_EQ(Le32(b, 18), 3u);      // biWidth
    EXPECT_EQ(Le32(b, 22), 2u);      // biHeight, positive: bottom-up
    EXPECT_EQ(Le16(b, 26), 1u);      // biPlanes
    EXPECT_EQ(Le16(b, 28), 8u);      // biBitCount
    EXPECT_EQ(Le32(b, 30), 0u);      // biCompression
    EXPECT_EQ(Le32(b, 34), 8u);      // biSizeImage: FRowSize 4 x 2 rows
    EXPECT_EQ(Le32(b, 38), 0u);      // biXPelsPerMeter
    EXPECT_EQ(Le32(b, 42), 0u);      // biYPelsPerMeter
    EXPECT_EQ(Le32(b, 46), 256u);    // biClrUsed
    EXPECT_EQ(Le32(b, 50), 0u);      // biClrImportant
    // The colour table comes from the file's last 768 bytes, as blue, green, red, 0.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(Slice(bmp, 54 + 4 * i, 4),
                  (Bytes{uint8_t(i ^ 0x5A), uint8_t(255 - i), uint8_t(i), 0}))
            << "entry " << i;
    }
    // Bottom row first; the pad byte of each scan line is the row's fourth byte.
    EXPECT_EQ(Slice(bmp, 1078, 4), (Bytes{0x04, 0x05, 0x06, 0x00}));
    EXPECT_EQ(Slice(bmp, 1082, 4), (Bytes{0x01, 0x02, 0xC3, 0x09}));
}

TEST(Convert256, RowsArePaddedWithZerosToFourBytes) {
    PcxHeaderSpec h;
    h.xmax = 4;  // width 5: rows of 8 bytes, 3 of them padding
    h.ymax = 0;
    h.bytesPerLine = 5;
    const Bytes bmp = Convert(MakePcx(h, {0xC5, 0x2A}, DistinctVgaPalette()));
    ASSERT_EQ(bmp.size(), 1078u + 8u);
    EXPECT_EQ(Slice(bmp, 1078, 8), (Bytes{0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0, 0, 0}));
}

TEST(Convert256, RunPastTheScanLineLeavesNoTrace) {
    PcxHeaderSpec h;
    h.xmax = 3;  // 4 x 2
    h.ymax = 1;
    h.bytesPerLine = 4;
    // Top line: a run of 6 (2 too many); bottom line: the four literals after it.
    const Bytes bmp = Convert(MakePcx(h, {0xC6, 0x07, 0x01, 0x02, 0x03, 0x04}, {}));
    EXPECT_EQ(Slice(bmp, 1078, 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Slice(bmp, 1082, 4), (Bytes{0x07, 0x07, 0x07, 0x07}));
}

TEST(Convert256, WithoutItsTableTheFileGetsAGreyRamp) {
    PcxHeaderSpec h;
    h.xmax = 3;
    h.bytesPerLine = 4;
    Bytes noMarker = MakePcx(h, {1, 2, 3, 4}, DistinctVgaPalette());
    noMarker[noMarker.size() - 769] = 13;              // the marker byte is not 12
    const Bytes shortFile = MakePcx(h, {1, 2, 3, 4});  // far fewer than 769 bytes
    for (const Bytes& file : {noMarker, shortFile}) {
        const Bytes bmp = Convert(file);
        ASSERT_EQ(bmp.size(), 1078u + 4u);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Slice(bmp, 54 + 4 * i, 4), (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 0}))
                << "entry " << i << " of a file of " << file.size() << " bytes";
    }
}

TEST(Convert256, VersionAndEncodingBytesChangeNothing) {
    const Bytes reference = Convert(ThreeByTwo256());
    for (uint8_t value : {0, 1, 2, 3, 5, 0xFF}) {
        Bytes file = ThreeByTwo256();
        file[1] = value;  // version
        file[2] = value;  // encoding
        EXPECT_EQ(Convert(file), reference) << int(value);
    }
}

// The 16-colour colour map: entry i = (16 i, 255 - i, i).
PcxHeaderSpec Header16(int width, int height, int bytesPerLine) {
    PcxHeaderSpec h;
    h.bitsPerPixel = 1;
    h.planes = 4;
    h.xmax = int16_t(width - 1);
    h.ymax = int16_t(height - 1);
    h.bytesPerLine = int16_t(bytesPerLine);
    for (int i = 0; i < 16; ++i) {
        h.colorMap[3 * i] = uint8_t(16 * i);
        h.colorMap[3 * i + 1] = uint8_t(255 - i);
        h.colorMap[3 * i + 2] = uint8_t(i);
    }
    return h;
}

TEST(Convert16, PlanesArePackedIntoFourBitPixels) {
    // Width 8, bytes per line 2; planes FF 00, 0F 00, 00 00, 00 00.
    const Bytes data = {0xC1, 0xFF, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};
    TPCXBitmap bitmap;
    const Bytes bmp = Convert(MakePcx(Header16(8, 1, 2), data), bitmap);
    EXPECT_EQ(bitmap.ColorModel(), TPCXColorModel::Color16);
    ASSERT_EQ(bmp.size(), 122u);
    const uint8_t* b = bmp.data();
    EXPECT_EQ(Le32(b, 2), 122u);   // bfSize = 14 + 104 + 4
    EXPECT_EQ(Le32(b, 10), 118u);  // bfOffBits
    EXPECT_EQ(Le32(b, 18), 8u);    // biWidth
    EXPECT_EQ(Le32(b, 22), 1u);    // biHeight
    EXPECT_EQ(Le16(b, 28), 4u);    // biBitCount
    EXPECT_EQ(Le32(b, 34), 4u);    // biSizeImage
    EXPECT_EQ(Le32(b, 46), 0u);    // biClrUsed
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Slice(bmp, 54 + 4 * i, 4),
                  (Bytes{uint8_t(i), uint8_t(255 - i), uint8_t(16 * i), 0}))
            << "entry " << i;
    // Pixels 0 to 3 of colour 1, 4 to 7 of colour 3.
    EXPECT_EQ(Slice(bmp, 118, 4), (Bytes{0x11, 0x11, 0x33, 0x33}));
}

// The colour index of pixel x, from the four planes of one scan line, bit by bit.
int PlanarIndex(const Bytes& line, int bytesPerLine, int x) {
    int index = 0;
    for (int plane = 0; plane < 4; ++plane)
        if (line[plane * bytesPerLine + x / 8] & (0x80 >> (x % 8))) index |= 1 << plane;
    return index;
}

TEST(Convert16, WidthHundredKeepsTheFirstFiftyTwoPackedBytes) {
    // Bytes per line 14 give 112 pixels, of which the BMP row (52 bytes) keeps 104.
    const int bpl = 14;
    Bytes lines[2];
    Bytes data;
    for (int y = 0; y < 2; ++y) {
        for (int k = 0; k < 4 * bpl; ++k) {
            const uint8_t v = uint8_t(37 * k + 11 * y + 5);
            lines[y].push_back(v);
            if (v >= 0xC0) data.push_back(0xC1);
            data.push_back(v);
        }
    }
    const Bytes bmp = Convert(MakePcx(Header16(100, 2, bpl), data));
    ASSERT_EQ(bmp.size(), 118u + 2 * 52u);
    EXPECT_EQ(Le32(bmp.data(), 34), 104u);  // FRowSize 52 x 2
    for (int y = 0; y < 2; ++y) {
        const size_t row = 118 + 52 * (1 - y);
        for (int x = 0; x < 104; ++x) {
            const uint8_t packed = bmp[row + x / 2];
            const int index = x % 2 ? packed & 0x0F : packed >> 4;
            ASSERT_EQ(index, PlanarIndex(lines[y], bpl, x)) << "line " << y << " pixel " << x;
        }
    }
}

TEST(ConvertStream, OtherKindsAreNotConverted) {
    struct Kind {
        uint8_t manufacturer, bits, planes;
    };
    const Kind kinds[] = {{10, 8, 3}, {10, 1, 1}, {10, 2, 1}, {10, 4, 1},
                          {10, 8, 4}, {11, 8, 1}, {0, 1, 4}};
    for (const Kind& k : kinds) {
        PcxHeaderSpec h;
        h.manufacturer = k.manufacturer;
        h.bitsPerPixel = k.bits;
        h.planes = k.planes;
        h.xmax = 7;
        h.bytesPerLine = 8;
        const Bytes file = MakePcx(h, Bytes(8, 1));
        BytesStream stream(file);
        TPCXBitmap bitmap;
        EXPECT_EQ(bitmap.ConvertStream(&stream), nullptr)
            << int(k.manufacturer) << " " << int(k.bits) << "x" << int(k.planes);
        EXPECT_EQ(stream.GetPosition(), 70);  // left after the header
    }
}

TEST(ConvertStream, ShortStreamKeepsTheRestOfThePreviousHeader) {
    TPCXBitmap bitmap;
    Convert(ThreeByTwo256(), bitmap);
    const Bytes tiny = {0x00, 0x07, 0x08};
    BytesStream stream(tiny);
    EXPECT_EQ(bitmap.ConvertStream(&stream), nullptr);
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(bitmap.PcxHeader().Manufacturer, 0);
    EXPECT_EQ(bitmap.PcxHeader().Version, 7);
    EXPECT_EQ(bitmap.PcxHeader().Encoding, 8);
    EXPECT_EQ(bitmap.PcxHeader().BitsPerPixel, 8);  // from the previous file
    EXPECT_EQ(bitmap.PcxHeader().BytesPerLine, 4);
}

struct BadHeader {
    const char* name;
    int16_t xmin, xmax, ymin, ymax, bytesPerLine;
    uint8_t bits, planes;
};

class RefusedHeaders : public testing::TestWithParam<BadHeader> {};

TEST_P(RefusedHeaders, EndInInvalidGraphicBeforeAnyDataIsRead) {
    const BadHeader& c = GetParam();
    PcxHeaderSpec h;
    h.xmin = c.xmin, h.xmax = c.xmax, h.ymin = c.ymin, h.ymax = c.ymax;
    h.bytesPerLine = c.bytesPerLine;
    h.bitsPerPixel = c.bits;
    h.planes = c.planes;
    const Bytes file = MakePcx(h, Bytes(4000, 0xC0), DistinctVgaPalette());
    RecordingStream stream(file);
    TPCXBitmap bitmap;
    EXPECT_THROW(bitmap.ConvertStream(&stream), EInvalidGraphic);
    ASSERT_EQ(stream.reads.size(), 1u);  // the header, nothing else
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedHeaders,
    testing::Values(BadHeader{"zero_width", 5, 4, 0, 9, 16, 8, 1},
                    BadHeader{"negative_width", 10, 0, 0, 9, 16, 8, 1},
                    BadHeader{"zero_height", 0, 9, 3, 2, 16, 8, 1},
                    BadHeader{"negative_height", 0, 9, 0, -5, 16, 8, 1},
                    BadHeader{"widest_window_wrapping", 32767, -32768, 0, 0, 16, 8, 1},
                    BadHeader{"zero_bytes_per_line", 0, 9, 0, 9, 0, 8, 1},
                    BadHeader{"negative_bytes_per_line", 0, 9, 0, 9, -16, 8, 1},
                    BadHeader{"line_shorter_than_width_256", 0, 9, 0, 9, 9, 8, 1},
                    BadHeader{"line_shorter_than_width_16", 0, 16, 0, 9, 2, 1, 4},
                    BadHeader{"more_pixels_than_any_picture", -32768, 32767, -32768, 32767, 32767,
                              1, 4}),
    [](const testing::TestParamInfo<BadHeader>& info) { return std::string(info.param.name); });

TEST(ConvertStream, HeaderPromisingMoreThanTheDataCanHoldIsRefusedUnread) {
    // 16000 x 16000 pixels (256 MB of BMP) from 200 bytes of data: two bytes give at most 63.
    PcxHeaderSpec h;
    h.xmax = 15999;
    h.ymax = 15999;
    h.bytesPerLine = 16000;
    const Bytes file = MakePcx(h, Bytes(200, 0xFF), DistinctVgaPalette());
    RecordingStream stream(file);
    TPCXBitmap bitmap;
    try {
        bitmap.ConvertStream(&stream);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
    }
    EXPECT_EQ(stream.reads.size(), 1u);  // neither the colour table nor the data was read
}

TEST(ConvertStream, DataJustLongEnoughInRunsIsDecoded) {
    // 63 x 2 pixels from exactly two runs of 63: the bound above must not refuse it.
    PcxHeaderSpec h;
    h.xmax = 62;
    h.ymax = 1;
    h.bytesPerLine = 63;
    const Bytes bmp = Convert(MakePcx(h, {0xFF, 0x21, 0xFF, 0x22}));
    ASSERT_EQ(bmp.size(), 1078u + 2 * 64u);
    EXPECT_EQ(bmp[1078], 0x22);
    EXPECT_EQ(bmp[1078 + 64], 0x21);
}

TEST(ConvertStream, TruncatedDataIsAStreamReadError) {
    PcxHeaderSpec h;
    h.xmax = 99;
    h.ymax = 99;
    h.bytesPerLine = 100;
    // 100 lines promised, 4 given (enough for the bound on runs, not for the picture); then
    // no data at all.
    const Bytes file = MakePcx(h, Bytes(400, 0x05));
    for (const Bytes& data : {file, Bytes(file.begin(), file.begin() + 128)}) {
        BytesStream stream(data);
        TPCXBitmap bitmap;
        try {
            bitmap.ConvertStream(&stream);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
        }
    }
}

}  // namespace
