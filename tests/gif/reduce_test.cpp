// Colour reduction: the lookups against a plain search, every reduction mode with every dither
// mode on small pictures (palette sizes, how near the colours stay, transparency, the same bytes
// every time), pictures of any kind assigned into GIFs and read back, an animation brought onto
// one palette, and what converting a huge picture may cost.
#include <gtest/gtest.h>

#include <QPainter>
#include <climits>
#include <cmath>

#include "CostMeter.h"
#include "GIFColorLookup.h"
#include "GIFDither.h"
#include "GIFQuantize.h"
#include "GifTestSupport.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "Pcxctrl.h"

namespace {
uint32_t Mix(uint32_t v) {
    v ^= v >> 16, v *= 0x7feb352dU, v ^= v >> 15, v *= 0x846ca68bU, v ^= v >> 16;
    return v;
}

// Gradients in three directions, a disc, grain, and a transparent corner: a picture with far
// more colours than any palette.
QImage Picture(int width, int height, bool transparentCorner) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grain = int(Mix(uint32_t(y * 7919 + x)) % 17) - 8;
            const bool disc =
                (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <
                height * height / 9;
            const int r = std::clamp(x * 255 / width + grain, 0, 255);
            const int g = std::clamp(disc ? 220 - y : y * 255 / height + grain, 0, 255);
            const int b = std::clamp((x + y) * 255 / (width + height) - grain, 0, 255);
            const bool clear = transparentCorner && x < width / 6 && y < height / 5;
            image.setPixel(x, y, qRgba(r, g, b, clear ? 0 : 255));
        }
    return image;
}

uint64_t Fnv(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

uint64_t HashOf(const TReducedImage& r) {
    uint64_t h = 14695981039346656037ULL;
    h = Fnv(h, r.Indexes.data(), r.Indexes.size());
    h = Fnv(h, r.Colors.data(), r.Colors.size() * sizeof(TGIFColor));
    return Fnv(h, &r.TransparentIndex, sizeof r.TransparentIndex);
}

// Mean weighted distance of the opaque pixels from their palette colours, per channel, as the
// root of the mean square.
double RootMeanError(const QImage& picture, const TReducedImage& r) {
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) < 128) continue;
            const TGIFColor c = r.Colors[r.Indexes[size_t(y * r.Width + x)]];
            const int dr = qRed(p) - c.Red, dg = qGreen(p) - c.Green, db = qBlue(p) - c.Blue;
            sum += dr * dr + dg * dg + db * db;
            n += 3;
        }
    return std::sqrt(sum / double(std::max<int64_t>(n, 1)));
}

// The mean brightness over a block, in the picture and in the reduction: dithering keeps it.
double BlockMeanGap(const QImage& picture, const TReducedImage& r, int x0, int y0, int size) {
    double a = 0, b = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) {
            const QRgb p = picture.pixel(x, y);
            const TGIFColor c = r.Colors[r.Indexes[size_t(y * r.Width + x)]];
            a += TGrayScaleLookup::Gray(qRed(p), qGreen(p), qBlue(p));
            b += TGrayScaleLookup::Gray(c.Red, c.Green, c.Blue);
        }
    return std::abs(a - b) / double(size * size);
}
}  // namespace

TEST(GifReduce, FastLookupFindsTheNearestColourExactly) {
    // Palettes of several sizes, random colours: the answer is the lowest index among the
    // nearest, as a search through every entry finds it.
    for (int size : {1, 2, 16, 200, 256}) {
        std::vector<TGIFColor> palette;
        for (int i = 0; i < size; ++i) {
            const uint32_t v = Mix(uint32_t(i * 31 + size));
            palette.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
        }
        if (size > 2) palette[size_t(size - 1)] = palette[1];  // a duplicate: the first wins
        TFastColorLookup lookup(palette);
        // Each colour twice: the second answer comes from what the lookup remembers.
        for (uint32_t k = 0; k < 6000; ++k) {
            const uint32_t v = Mix(k % 3000 + 77);
            const int r = int(v & 255), g = int((v >> 8) & 255), b = int((v >> 16) & 255);
            const int best = NearestByScan(palette, {uint8_t(r), uint8_t(g), uint8_t(b)});
            TGIFColor c;
            ASSERT_EQ(lookup.Lookup(r, g, b, c), best) << size << " " << r << "," << g << "," << b;
            EXPECT_EQ(c, palette[size_t(best)]);
        }
    }
}

TEST(GifReduce, FixedLookupsAnswerTheirOwnPalettes) {
    TGIFColor c;
    TWebColorLookup web;
    EXPECT_EQ(web.Lookup(26, 25, 255, c), 0 * 36 + 0 * 6 + 5 + 36);  // 26 is nearer 51 than 0
    EXPECT_EQ(c, (TGIFColor{51, 0, 255}));
    EXPECT_EQ(web.GetPalette().size(), 216u);
    TGrayScaleLookup grey(4);
    EXPECT_EQ(grey.Lookup(255, 255, 255, c), 3);
    EXPECT_EQ(grey.Lookup(90, 90, 90, c), 1);
    EXPECT_EQ(c, (TGIFColor{85, 85, 85}));
    TMonochromeLookup mono;
    EXPECT_EQ(mono.Lookup(0, 255, 0, c), 1);  // green alone is bright
    EXPECT_EQ(mono.Lookup(0, 0, 255, c), 0);  // blue alone is dark
    EXPECT_EQ(fixed_palette::Windows20().size(), 20u);
    const std::vector<TGIFColor> windows = fixed_palette::Windows256();
    ASSERT_EQ(windows.size(), 256u);
    for (size_t i = 0; i < windows.size(); ++i)
        for (size_t j = i + 1; j < windows.size(); ++j) EXPECT_FALSE(windows[i] == windows[j]);
}

TEST(GifReduce, EveryReductionWithEveryDitherMode) {
    const QImage picture = Picture(48, 40, true);
    struct Case {
        TColorReduction reduction;
        int colors;
        size_t paletteSize;  // the transparent entry included
        double tolerance;    // root mean error of the opaque pixels, nearest colour
    };
    const Case cases[] = {
        {rmNone, 256, 256, 6},           {rmWindows20, 256, 21, 60},  {rmWindows256, 256, 256, 20},
        {rmWindowsGray, 256, 5, 80},     {rmMonochrome, 256, 3, 110}, {rmGrayScale, 16, 16, 80},
        {rmNetscape, 256, 217, 20},      {rmQuantize, 16, 16, 20},    {rmQuantize, 8, 8, 28},
        {rmQuantizeWindows, 64, 64, 12}, {rmPalette, 256, 4, 110},
    };
    const TDitherMode dithers[] = {dmNearest, dmFloydSteinberg, dmStucki, dmSierra,
                                   dmJaJuNI,  dmSteveArche,     dmBurkes};
    uint64_t all = 0;
    for (const Case& c : cases)
        for (TDitherMode dither : dithers) {
            SCOPED_TRACE(testing::Message() << "reduction " << int(c.reduction) << " colours "
                                            << c.colors << " dither " << int(dither));
            TReductionOptions options;
            options.Reduction = c.reduction;
            options.Colors = c.colors;
            options.DitherMode = dither;
            options.Palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
            const TReducedImage r = ReduceColors(picture, options);
            ASSERT_EQ(r.Colors.size(), c.paletteSize);
            ASSERT_EQ(r.TransparentIndex, int(c.paletteSize) - 1);
            for (int y = 0; y < r.Height; ++y)
                for (int x = 0; x < r.Width; ++x) {
                    const uint8_t index = r.Indexes[size_t(y * r.Width + x)];
                    ASSERT_LT(index, r.Colors.size());
                    ASSERT_EQ(qAlpha(picture.pixel(x, y)) == 0, index == r.TransparentIndex);
                }
            // Dithering trades the error of each pixel for the right mean over an area.
            EXPECT_LT(RootMeanError(picture, r), c.tolerance * (dither == dmNearest ? 1 : 1.8));
            if (dither != dmNearest && c.reduction != rmPalette) {
                EXPECT_LT(BlockMeanGap(picture, r, 24, 16, 16), std::max(12.0, c.tolerance * 0.3));
            }
            all = all * 31 + HashOf(r);
        }
    // The same bytes on every run and machine: integer arithmetic throughout.
    EXPECT_EQ(all, 2695474553418691520u);
}

TEST(GifReduce, FewColoursAreKeptExactly) {
    QImage picture(20, 10, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(1, 2, 3), qRgb(250, 10, 10), qRgb(10, 250, 10), qRgb(7, 7, 7)};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) picture.setPixel(x, y, colours[(x / 3 + y) % 4]);
    for (TColorReduction reduction : {rmNone, rmQuantize, rmQuantizeWindows})
        for (TDitherMode dither : {dmNearest, dmFloydSteinberg, dmSteveArche}) {
            TReductionOptions options;
            options.Reduction = reduction;
            options.Colors = 4;
            options.DitherMode = dither;
            const TReducedImage r = ReduceColors(picture, options);
            EXPECT_EQ(r.TransparentIndex, -1);
            EXPECT_EQ(RootMeanError(picture, r), 0) << int(reduction) << " " << int(dither);
        }
}

TEST(GifReduce, AdaptivePaletteFollowsThePicture) {
    // Two clusters far apart and one small: with two colours each big cluster gets one, and
    // more colours lower the error.
    const QImage picture = Picture(64, 48, false);
    double previous = 1e9;
    for (int colors : {2, 4, 16, 64, 256}) {
        TReductionOptions options;
        options.Colors = colors;
        const TReducedImage r = ReduceColors(picture, options);
        EXPECT_LE(r.Colors.size(), size_t(colors));
        const double error = RootMeanError(picture, r);
        EXPECT_LT(error, previous) << colors;
        previous = error;
    }
    EXPECT_LT(previous, 6);
}

TEST(GifReduce, RefusesOptionsItCannotHonour) {
    const QImage picture = Picture(8, 8, false);
    for (int colors : {0, 1, 257}) {
        TReductionOptions options;
        options.Colors = colors;
        try {
            ReduceColors(picture, options);
            ADD_FAILURE() << colors;
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), QString("Invalid Bits Per Pixel value"));
        }
    }
    TReductionOptions options;
    options.Reduction = rmPalette;
    EXPECT_THROW(ReduceColors(picture, options), GIFException);
    EXPECT_THROW(ReduceColors(QImage(), TReductionOptions{}), GIFException);
}

namespace {
// Writes the image and reads it back with our reader.
std::unique_ptr<TGIFImage> WrittenAndRead(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(&stream);
    stream.SetPosition(0);
    auto read = std::make_unique<TGIFImage>();
    read->LoadFromStream(&stream);
    return read;
}

// The colour of every pixel of frame 0, alpha 0 where transparent.
QImage FramePixels(TGIFImage& image) {
    TGIFSubImage* frame = image.GetImages()->GetImage(0);
    QImage out(frame->GetWidth(), frame->GetHeight(), QImage::Format_ARGB32);
    const TGIFColorMap* map = frame->GetActiveColorMap();
    const int transparent = frame->GetTransparent()
                                ? frame->GetGraphicControlExtension()->GetTransparentColorIndex()
                                : -1;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const uint8_t i = frame->GetPixel(x, y);
            const TGIFColor c = map->Entry(i);
            out.setPixel(x, y, i == transparent ? 0u : qRgb(c.Red, c.Green, c.Blue));
        }
    return out;
}

double RootMeanGap(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::pow(qRed(p) - qRed(q), 2) + std::pow(qGreen(p) - qGreen(q), 2) +
                   std::pow(qBlue(p) - qBlue(q), 2);
        }
    return std::sqrt(sum / (3.0 * a.width() * a.height()));
}
}  // namespace

TEST(GifReduce, PicturesAssignedIntoAGifSurviveWritingAndReading) {
    TBitmap bitmap;
    bitmap.SetImage(Picture(40, 30, true));
    TIcon icon;
    icon.LoadFromFile(MIRANDEL_TEST_DATA "/ico/qt_trolltechlogo_103x16.ico");
    TJPEGImage jpeg;
    jpeg.LoadFromFile(MIRANDEL_TEST_DATA "/jpeg/gdkpixbuf_comment.jpg");
    TPCXBitmap pcx;  // 256 colours: kept exactly
    pcx.LoadFromFile(MIRANDEL_TEST_DATA "/pcx/kimg_indexed8.pcx");
    TMetafile metafile;
    metafile.LoadFromFile(MIRANDEL_TEST_DATA "/wmf/libwmf-ant.wmf");
    struct Case {
        const char* name;
        TGraphic* graphic;
        TColorReduction reduction;
        TDitherMode dither;
        double tolerance;
    };
    const Case cases[] = {
        {"bitmap", &bitmap, rmQuantize, dmFloydSteinberg, 12},
        {"icon", &icon, rmNetscape, dmNearest, 20},
        {"jpeg", &jpeg, rmQuantize, dmNearest, 8},
        {"pcx", &pcx, rmQuantize, dmStucki, 0.001},
        {"metafile", &metafile, rmQuantizeWindows, dmBurkes, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        gif.SetColorReduction(c.reduction);
        gif.SetDitherMode(c.dither);
        gif.Assign(c.graphic);
        ASSERT_EQ(gif.GetImages()->GetCount(), 1);
        EXPECT_EQ(gif.GetWidth(), c.graphic->GetWidth());
        const QImage original = GraphicToImage(c.graphic).convertToFormat(QImage::Format_ARGB32);
        const QImage assigned = FramePixels(gif);
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x)
                ASSERT_EQ(qAlpha(original.pixel(x, y)) < 128, qAlpha(assigned.pixel(x, y)) == 0);
        EXPECT_LT(RootMeanGap(original, assigned), c.tolerance);
        const std::unique_ptr<TGIFImage> read = WrittenAndRead(gif);
        EXPECT_EQ(FramePixels(*read), assigned);
    }
}

TEST(GifReduce, AnAnimationIsBroughtOntoOnePalette) {
    // Two frames with tables of their own, one with a transparent colour: few colours in all,
    // so one global table keeps every one of them exactly.
    TGIFImage gif;
    for (int f = 0; f < 2; ++f) {
        auto* frame = new TGIFSubImage(&gif);
        frame->DoSetBounds(f * 2, 0, 6, 4);
        for (int i = 0; i < 4; ++i)
            frame->GetColorMap()->Add(RGB(uint8_t(f * 100 + i * 10), uint8_t(i), 0));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) frame->GetScanline(y)[x] = uint8_t((x + y + f) % 4);
        gif.Add(frame);
    }
    auto* control = new TGIFGraphicControlExtension(gif.GetImages()->GetImage(1));
    gif.GetImages()->GetImage(1)->GetExtensions()->Add(
        std::unique_ptr<TGIFGraphicControlExtension>(control));
    control->SetTransparentColorIndex(2);
    control->SetTransparent(true);
    TGIFImage copy;
    copy.Assign(&gif);
    gif.SetColorReduction(rmQuantize);
    gif.SetReductionBits(3);
    gif.ReduceColors();
    EXPECT_EQ(gif.GetColorMap()->GetCount(), 8);  // 4 + 3 opaque colours and the transparent one
    for (int f = 0; f < 2; ++f) {
        TGIFSubImage* a = gif.GetImages()->GetImage(f);
        TGIFSubImage* b = copy.GetImages()->GetImage(f);
        EXPECT_EQ(a->GetColorMap()->GetCount(), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool clearA = a->GetTransparent() &&
                                    a->GetPixel(x, y) ==
                                        a->GetGraphicControlExtension()->GetTransparentColorIndex();
                const bool clearB = b->GetTransparent() &&
                                    b->GetPixel(x, y) ==
                                        b->GetGraphicControlExtension()->GetTransparentColorIndex();
                ASSERT_EQ(clearA, clearB);
                if (!clearA) {
                    EXPECT_EQ(a->GetActiveColorMap()->Entry(a->GetPixel(x, y)),
                              b->GetActiveColorMap()->Entry(b->GetPixel(x, y)));
                }
            }
    }
}

TEST(GifReduce, AHugePictureStaysWithinTheBudgets) {
    TBitmap bitmap;
    bitmap.SetImage(Picture(64, 64, false));
    // Drawn at a size beyond the pixel budget: refused before a byte is spent on it.
    {
        CostMeter meter;
        EXPECT_THROW(GraphicToImage(&bitmap, 30000, 30000), EOutOfMemory);
        EXPECT_LT(meter.Read().peakBytes, 1u << 20);
    }
    // A metafile drawn at a size of its own: transparent where it draws nothing.
    {
        TMetafile metafile;
        metafile.LoadFromFile(MIRANDEL_TEST_DATA "/wmf/libwmf-arrow01.wmf");
        const QImage drawn = GraphicToImage(&metafile, 90, 60);
        EXPECT_EQ(drawn.size(), QSize(90, 60));
        EXPECT_THROW(GraphicToImage(&metafile, 40000, 40000), EOutOfMemory);
    }
    // Wider than a GIF frame can be.
    TGIFSubImage frame(nullptr);
    EXPECT_THROW(frame.AssignPicture(QImage(70000, 1, QImage::Format_RGB32), {}), GIFException);
    // A large picture costs its indexes and fixed tables, and a few units of work a pixel.
    const QImage large = Picture(1024, 768, false);
    CostMeter meter;
    const TReducedImage r = ReduceColors(large, TReductionOptions{});
    const Cost cost = meter.Read();
    const uint64_t pixels = 1024 * 768;
    EXPECT_LT(cost.work, 8 * pixels);
    EXPECT_GT(cost.work, 2 * pixels);
    if (CostMeter::CountsHeap()) {
        EXPECT_LT(cost.peakBytes, pixels + (24u << 20));
    }
}
