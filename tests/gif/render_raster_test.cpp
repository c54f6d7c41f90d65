// The pieces of frame rasterisation that need no frame object: the bitmap writer, the web-palette
// lookup, the Floyd-Steinberg ditherer and the row loops with their transparency masks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "GIFRender.h"

namespace {

uint32_t U16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return U16(p) | (U16(p + 2) << 16);
}

// A palette of Count entries whose entry i is (i, 2i, 3i).
HPALETTE RampPalette(int Count) {
    std::vector<TPaletteEntry> entries(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i)
        entries[size_t(i)] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
    return CreatePalette(entries.data(), Count);
}

struct PaletteHolder {
    HPALETTE palette;
    ~PaletteHolder() { DeleteObject(palette); }
};

// 256 colours: the colour table of a frame as the ditherer reads it.
std::array<TGIFColor, 256> GreyRamp() {
    std::array<TGIFColor, 256> colors{};
    for (int i = 0; i < 256; ++i) colors[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return colors;
}

}  // namespace

// ---- TDIBWriter ---------------------------------------------------------------------------------

TEST(DIBWriter, RefusesFormatsAndSizesItCannotWrite) {
    TBitmap bitmap;
    struct Case {
        const char* name;
        TPixelFormat format;
        int width, height;
        const char* message;
    } cases[] = {
        {"4 bits", pf4bit, 4, 4, "Unsupported PixelFormat"},
        {"32 bits", pf32bit, 4, 4, "Unsupported PixelFormat"},
        {"zero width", pf8bit, 0, 4, "Invalid image dimensions"},
        {"zero height", pf24bit, 4, 0, "Invalid image dimensions"},
        {"negative width", pf8bit, -3, 4, "Invalid image dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TDIBWriter writer(&bitmap, c.format, c.width, c.height, nullptr);
            FAIL() << "accepted";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(DIBWriter, ScanLinesOutsideThePictureAndAMissingDIBAreErrors) {
    TBitmap bitmap;
    TDIBWriter writer(&bitmap, pf8bit, 3, 2, nullptr);
    TMemoryStream stream;
    // Nothing is allocated before the first scan line.
    EXPECT_FALSE(writer.HasDIB());
    try {
        writer.SaveToStream(&stream);
        FAIL() << "saved without a DIB";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Image has no DIB");
    }
    for (int row : {-1, 2}) {
        try {
            writer.GetScanline(row);
            FAIL() << "row " << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "Indice ligne hors limites");
        }
    }
    EXPECT_TRUE(writer.HasDIB());
}

// Width 13 at 8 bits: stored rows of 16 bytes, bottom row first; the file image the writer
// stands for is a complete BMP with a 256-entry colour table.
TEST(DIBWriter, WritesAPaddedBottomUpEightBitFileImage) {
    PaletteHolder palette{RampPalette(5)};
    TBitmap bitmap;
    TMemoryStream stream;
    {
        TDIBWriter writer(&bitmap, pf8bit, 13, 3, palette.palette);
        EXPECT_EQ(writer.GetRowSize(), 16);
        EXPECT_EQ(writer.GetInfoSize(), 1064);
        EXPECT_EQ(writer.GetBitsSize(), 48u);
        for (int y = 0; y < 3; ++y) std::memset(writer.GetScanline(y), 10 + y, 13);
        writer.SaveToStream(&stream);
    }
    const auto* b = static_cast<const uint8_t*>(stream.Memory());
    ASSERT_EQ(stream.GetSize(), 14 + 1064 + 48);
    // File header: "BM", file size, two reserved words, offset of the bits.
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b + 2), 14u + 1064 + 48);
    EXPECT_EQ(U32(b + 6), 0u);
    EXPECT_EQ(U32(b + 10), 14u + 1064);
    // Information header.
    const uint8_t* info = b + 14;
    EXPECT_EQ(U32(info + 0), 40u);    // size
    EXPECT_EQ(U32(info + 4), 13u);    // width
    EXPECT_EQ(U32(info + 8), 3u);     // height, positive: bottom-up
    EXPECT_EQ(U16(info + 12), 1u);    // planes
    EXPECT_EQ(U16(info + 14), 8u);    // bits per pixel
    EXPECT_EQ(U32(info + 16), 0u);    // no compression
    EXPECT_EQ(U32(info + 20), 0u);    // image size
    EXPECT_EQ(U32(info + 32), 256u);  // colours used
    EXPECT_EQ(U32(info + 36), 5u);    // colours important: the palette's entries
    // Colour table: blue, green, red, 0 for the palette's entries, zeros after them.
    const uint8_t* quads = info + 40;
    EXPECT_EQ(std::vector<uint8_t>(quads + 4 * 4, quads + 5 * 4),
              (std::vector<uint8_t>{12, 8, 4, 0}));
    for (int i = 5; i < 256; ++i) EXPECT_EQ(U32(quads + 4 * i), 0u) << i;
    // Stored row 0 is the bottom row (scan line 2); each row is 13 bytes and 3 zero bytes.
    const uint8_t* bits = b + 14 + 1064;
    for (int stored = 0; stored < 3; ++stored) {
        const uint8_t* row = bits + 16 * stored;
        for (int x = 0; x < 13; ++x) EXPECT_EQ(row[x], 10 + (2 - stored)) << stored;
        for (int x = 13; x < 16; ++x) EXPECT_EQ(row[x], 0) << stored;
    }
}

TEST(DIBWriter, TwentyFourBitRowsArePaddedAndHaveNoColourTable) {
    TBitmap bitmap;
    TMemoryStream stream;
    TDIBWriter writer(&bitmap, pf24bit, 13, 2, nullptr);
    EXPECT_EQ(writer.GetRowSize(), 40);
    EXPECT_EQ(writer.GetInfoSize(), 40);
    uint8_t* top = writer.GetScanline(0);
    for (int x = 0; x < 13; ++x) top[3 * x] = 1, top[3 * x + 1] = 2, top[3 * x + 2] = 3;
    std::memset(writer.GetScanline(1), 0, 39);
    writer.SaveToStream(&stream);
    const auto* b = static_cast<const uint8_t*>(stream.Memory());
    ASSERT_EQ(stream.GetSize(), 14 + 40 + 80);
    EXPECT_EQ(U16(b + 14 + 14), 24u);
    EXPECT_EQ(U32(b + 14 + 32), 0u);
    EXPECT_EQ(U32(b + 14 + 36), 0u);
    // The top row is the second stored row, in blue-green-red order as written.
    EXPECT_EQ(b[14 + 40 + 40], 1);
    EXPECT_EQ(b[14 + 40 + 40 + 2], 3);
}

// The bitmap receives the very rows the writer filled: no copy between writer and bitmap.
TEST(DIBWriter, HandsItsRowsToTheBitmapWithoutCopying) {
    PaletteHolder palette{RampPalette(3)};
    TBitmap bitmap;
    const uint8_t* written;
    {
        TDIBWriter writer(&bitmap, pf8bit, 13, 2, palette.palette);
        std::memset(writer.GetScanline(0), 1, 13);
        std::memset(writer.GetScanline(1), 2, 13);
        written = writer.GetScanline(0);
        EXPECT_TRUE(bitmap.GetEmpty());
    }
    const QImage& image = bitmap.Image();
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.constScanLine(0), written);
    EXPECT_EQ(image.size(), QSize(13, 2));
    EXPECT_EQ(image.pixelIndex(12, 1), 2);
    ASSERT_EQ(image.colorCount(), 256);
    EXPECT_EQ(image.color(2), qRgb(2, 4, 6));
    EXPECT_EQ(image.color(3), qRgb(0, 0, 0));  // past the palette: the zero entries
    EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
}

TEST(DIBWriter, AnErrorPassingLeavesTheBitmapAlone) {
    TBitmap bitmap;
    try {
        TDIBWriter writer(&bitmap, pf8bit, 4, 4, nullptr);
        writer.GetScanline(0);
        throw GIFException("render failed");
    } catch (const GIFException&) {
    }
    EXPECT_TRUE(bitmap.GetEmpty());
}

// ---- web palette lookup -------------------------------------------------------------------------

TEST(NetscapeColorLookup, RoundsEachChannelToOneOfSixLevels) {
    struct Case {
        int r, g, b;
        int index;
        int pr, pg, pb;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0},       {255, 255, 255, 215, 255, 255, 255},
        {47, 48, 0, 6, 0, 51, 0},  // 47 + 3 < 51, 48 + 3 = 51
        {255, 0, 0, 180, 255, 0, 0}, {100, 150, 200, 2 * 36 + 3 * 6 + 3, 102, 153, 153},
    };
    for (const Case& c : cases) {
        int r, g, b;
        EXPECT_EQ(TNetscapeColorLookup::Lookup(c.r, c.g, c.b, r, g, b), c.index);
        EXPECT_EQ(r, c.pr);
        EXPECT_EQ(g, c.pg);
        EXPECT_EQ(b, c.pb);
    }
}

TEST(NetscapeColorLookup, TransparentFillIndexFollowsTheColourAndCanPassThePalette) {
    EXPECT_EQ(DitherFillIndex({255, 255, 255}), 216);  // past the 216 entries: black
    EXPECT_EQ(DitherFillIndex({0, 0, 0}), 1);
    EXPECT_EQ(DitherFillIndex({51, 51, 51}), 36 + 6 + 1 + 1);
    EXPECT_EQ(DitherFillIndex({26, 0, 0}), 18 + 0 + 0 + 1);  // MulDiv rounds 18.35 to 18
}

// ---- Floyd-Steinberg ----------------------------------------------------------------------------

namespace {
// The ditherer as the algorithm reads, on a whole picture held in plain arrays: errors destined
// for each pixel per channel, a running share per row, skipped pixels left alone.
std::vector<uint8_t> ReferenceDither(const std::vector<uint8_t>& pixels, int width, int height,
                                     const TGIFColor* colors, int transparent, uint8_t fill) {
    std::vector<uint8_t> out(pixels.size(), fill);
    std::vector<std::array<int, 3>> error(size_t(width) * size_t(height + 1), {0, 0, 0});
    for (int y = 0; y < height; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        std::array<int, 3> share{0, 0, 0};
        for (int n = 0; n < width; ++n) {
            const int x = dir > 0 ? n : width - 1 - n;
            const uint8_t index = pixels[size_t(y * width + x)];
            if (index == transparent) continue;
            const uint8_t source[3] = {colors[index].Red, colors[index].Green, colors[index].Blue};
            int v[3], e[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = source[c] +
                       (share[size_t(c)] + error[size_t(y * width + x)][size_t(c)] + 8) / 16;
                v[c] = std::min(255, std::max(0, v[c]));
            }
            int p[3];
            out[size_t(y * width + x)] =
                TNetscapeColorLookup::Lookup(v[0], v[1], v[2], p[0], p[1], p[2]);
            for (int c = 0; c < 3; ++c) {
                e[c] = v[c] - p[c];
                share[size_t(c)] = 7 * e[c];
                auto spread = [&](int tx, int weight) {
                    if (tx >= 0 && tx < width)
                        error[size_t((y + 1) * width + tx)][size_t(c)] += weight * e[c];
                };
                spread(x - dir, 3);
                spread(x, 5);
                spread(x + dir, 1);
            }
        }
    }
    return out;
}

// Dithers a whole picture through the writer and the ditherer.
std::vector<uint8_t> DitherPicture(const std::vector<uint8_t>& pixels, int width, int height,
                                   const TGIFColor* colors, int transparent, uint8_t fill,
                                   std::vector<uint8_t>* mask = nullptr, bool* any = nullptr) {
    TBitmap bitmap;
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(width, lookup);
    TMaskBuffer maskBuffer(width, height);
    std::vector<uint8_t> out;
    {
        TDIBWriter writer(&bitmap, pf8bit, width, height, nullptr);
        const bool found =
            RenderDitheredRows(pixels.data(), width, height, colors, writer, ditherer,
                               transparent >= 0 ? &maskBuffer : nullptr, transparent, fill, {});
        if (any) *any = found;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = writer.GetScanline(y);
            out.insert(out.end(), row, row + width);
        }
    }
    if (mask)
        mask->assign(maskBuffer.Data(),
                     maskBuffer.Data() + size_t(height) * size_t(maskBuffer.GetStride()));
    return out;
}
}  // namespace

// A small grey gradient, 8 x 4 (value 32 x + 4 y), pinned: serpentine error diffusion to the
// six grey levels (index 43 k for level k, grey 51 k). Each row rises from left to right.
TEST(FloydSteinbergDitherer, DithersAGreyGradientAsPinned) {
    const auto grey = GreyRamp();
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back(uint8_t(x * 32 + y * 4));
    const std::vector<uint8_t> pinned = {
        0, 0,  43, 86, 86,  129, 172, 172,  // left to right
        0, 43, 43, 86, 129, 129, 172, 172,  // right to left
        0, 43, 43, 86, 129, 129, 172, 172,  //
        0, 43, 86, 86, 129, 129, 172, 172,  //
    };
    EXPECT_EQ(DitherPicture(pixels, 8, 4, grey.data(), -1, 0), pinned);
}

TEST(FloydSteinbergDitherer, WalksSerpentineAndSkipsTransparentPixelsAsTheAlgorithmSays) {
    std::mt19937 random(7);
    std::array<TGIFColor, 256> colors{};
    for (auto& c : colors) c = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    struct Case {
        int width, height, transparent;
    } cases[] = {{1, 5, -1}, {10, 7, -1}, {10, 7, 3}, {33, 9, 0}, {64, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " t=" << c.transparent);
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width * c.height));
        for (auto& p : pixels) p = uint8_t(random() % 8);  // indexes 0..7: many transparent
        const uint8_t fill = 200;
        EXPECT_EQ(DitherPicture(pixels, c.width, c.height, colors.data(), c.transparent, fill),
                  ReferenceDither(pixels, c.width, c.height, colors.data(), c.transparent, fill));
    }
}

TEST(FloydSteinbergDitherer, TurnsRoundAtTheEndOfEachRow) {
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(4, lookup);
    const auto grey = GreyRamp();
    const uint8_t source[4] = {1, 2, 3, 4};
    uint8_t dest[4];
    EXPECT_EQ(ditherer.GetDirection(), 1);
    ditherer.DitherRow(source, grey.data(), dest, -1, nullptr);
    EXPECT_EQ(ditherer.GetDirection(), -1);
    ditherer.DitherRow(source, grey.data(), dest, -1, nullptr);
    EXPECT_EQ(ditherer.GetDirection(), 1);
}

// ---- masks --------------------------------------------------------------------------------------

TEST(TransparencyMask, RowsAreAlignedTo16BitsAndPixelZeroIsTheHighBit) {
    EXPECT_EQ(TMaskBuffer::Stride(1), 2);
    EXPECT_EQ(TMaskBuffer::Stride(16), 2);
    EXPECT_EQ(TMaskBuffer::Stride(17), 4);
    // A frame one pixel wide: every row is two bytes, the pixel is bit 7 of the first.
    const std::vector<uint8_t> pixels = {5, 1, 5};
    TBitmap bitmap;
    TMaskBuffer mask(1, 3);
    bool any;
    {
        TDIBWriter writer(&bitmap, pf8bit, 1, 3, nullptr);
        any = RenderPlainRows(pixels.data(), 1, 3, writer, &mask, 5, {});
    }
    EXPECT_TRUE(any);
    EXPECT_EQ(std::vector<uint8_t>(mask.Data(), mask.Data() + 6),
              (std::vector<uint8_t>{0x80, 0, 0, 0, 0x80, 0}));
}

TEST(TransparencyMask, PlainRowsMarkEveryTransparentPixelAndReportNoneWhenNoneIs) {
    // 10 pixels: the mask's second byte holds pixels 8 and 9 in its two high bits.
    const std::vector<uint8_t> pixels = {7, 0, 7, 0, 0, 0, 0, 0, 0, 7};
    TBitmap bitmap;
    TMaskBuffer mask(10, 1);
    {
        TDIBWriter writer(&bitmap, pf8bit, 10, 1, nullptr);
        EXPECT_TRUE(RenderPlainRows(pixels.data(), 10, 1, writer, &mask, 7, {}));
    }
    EXPECT_EQ(mask.Data()[0], 0xA0);
    EXPECT_EQ(mask.Data()[1], 0x40);
    TMaskBuffer unused(10, 1);
    TDIBWriter writer(&bitmap, pf8bit, 10, 1, nullptr);
    EXPECT_FALSE(RenderPlainRows(pixels.data(), 10, 1, writer, &unused, 9, {}));
}

// Width 10, dithered: the second row runs right to left, starting at pixel 9 (byte 1, bit 6).
TEST(TransparencyMask, RightToLeftRowsStartAtTheLastPixel) {
    const auto grey = GreyRamp();
    std::vector<uint8_t> pixels(20, 100);
    pixels[10 + 9] = 1;  // row 1, last pixel
    std::vector<uint8_t> mask;
    bool any = false;
    const auto out = DitherPicture(pixels, 10, 2, grey.data(), 1, 216, &mask, &any);
    EXPECT_TRUE(any);
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 0x40}));
    EXPECT_EQ(out[19], 216);  // the transparent pixel keeps the fill
    // Every pixel transparent: whole bytes, then the two bits of pixels 8 and 9.
    std::vector<uint8_t> clear(20, 1);
    DitherPicture(clear, 10, 2, grey.data(), 1, 216, &mask, &any);
    EXPECT_EQ(mask, (std::vector<uint8_t>{0xFF, 0xC0, 0xFF, 0xC0}));
}

TEST(TransparencyMask, ProgressIsAskedEvery32Rows) {
    std::vector<uint8_t> pixels(size_t(3 * 70), 0);
    std::vector<int> rows;
    TBitmap bitmap;
    TDIBWriter writer(&bitmap, pf8bit, 3, 70, nullptr);
    RenderPlainRows(pixels.data(), 3, 70, writer, nullptr, -1, [&](int y) { rows.push_back(y); });
    EXPECT_EQ(rows, (std::vector<int>{0, 32, 64}));
}
