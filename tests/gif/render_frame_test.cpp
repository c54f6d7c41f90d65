// Rendering frames of real pictures: the bitmap and its colour table, the transparency mask, the
// dither decision, progress, the silent abort, errors and the caches.
#include <gtest/gtest.h>

#include "GIFRender.h"
#include "draw_support.h"

using namespace gif_draw;

namespace {

// Sets the screen's kind for one test: a palette screen dithers under the default options.
struct PaletteScreen {
    bool saved = DoAutoDither;
    explicit PaletteScreen(bool palette) { DoAutoDither = palette; }
    ~PaletteScreen() { DoAutoDither = saved; }
};

std::vector<QRgb> Row(TBitmap* bitmap, int y) {
    std::vector<QRgb> row;
    for (int x = 0; x < bitmap->GetWidth(); ++x) row.push_back(PixelOf(bitmap, x, y));
    return row;
}

struct ProgressLog {
    struct Report {
        TProgressStage stage;
        int percent;
        QString message;
        TObject* sender;
    };
    std::vector<Report> reports;
    std::function<void(const Report&)> react;
    void Attach(TGIFImage* image) {
        image->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool,
                                   const TRect&, const QString& message) {
            reports.push_back({stage, percent, message, sender});
            if (react) react(reports.back());
        };
    }
};

}  // namespace

TEST(FrameRendering, PlainFrameKeepsItsIndexesAndColourTable) {
    PaletteScreen screen(false);
    auto image = MakeImage(3, 2, BasicColors(), {Frame{0, 0, 3, 2, {0, 1, 2, 3, 4, 1}}});
    TBitmap* bitmap = image->GetImages()->GetImage(0)->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetPixelFormat(), pf8bit);
    EXPECT_EQ(bitmap->Image().pixelIndex(2, 1), 1);
    EXPECT_EQ(Row(bitmap, 0), (std::vector<QRgb>{qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0)}));
    EXPECT_EQ(Row(bitmap, 1),
              (std::vector<QRgb>{qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(255, 0, 0)}));
    // Indexes past the five colours name the zero entries of the 256-entry table.
    EXPECT_EQ(bitmap->Image().colorCount(), 256);
    EXPECT_EQ(bitmap->Image().color(200), qRgb(0, 0, 0));
}

TEST(FrameRendering, FrameBitmapsOutliveTheirImageAndCopiesStayApart) {
    // The rendered rows share memory with the frames; a picture taken from a frame's bitmap
    // keeps its pixels after the image is gone, and a change to the bitmap leaves it alone.
    PaletteScreen screen(false);
    QImage taken, kept;
    {
        auto image =
            MakeImage(3, 2, BasicColors(), {Frame{0, 0, 3, 2, {0, 1, 2, 3, 4, 1}}, Solid(3, 2, 2)});
        TBitmap* first = image->GetImages()->GetImage(0)->GetBitmap();
        TBitmap* second = image->GetImages()->GetImage(1)->GetBitmap();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        taken = first->Image();
        kept = second->Image();
        first->ScanLine(0)[0] = 4;
        EXPECT_EQ(first->Image().pixelIndex(0, 0), 4);
        EXPECT_EQ(kept.pixelIndex(2, 1), 2);  // the neighbouring slice is untouched
    }
    EXPECT_EQ(taken.pixelIndex(0, 0), 0);
    EXPECT_EQ(taken.pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(kept.pixel(0, 0), qRgb(0, 255, 0));
}

TEST(FrameRendering, MaskOnlyForTransparentFramesThatUseTheirTransparentIndex) {
    PaletteScreen screen(false);
    Frame opaque{0, 0, 2, 1, {1, 2}};
    Frame unused{0, 0, 2, 1, {1, 2}};
    unused.transparent = 3;
    Frame used{0, 0, 2, 1, {1, 3}};
    used.transparent = 3;
    auto image = MakeImage(2, 1, BasicColors(), {opaque, unused, used});
    struct Case {
        int frame;
        bool mask;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        TGIFSubImage* frame = image->GetImages()->GetImage(c.frame);
        ASSERT_NE(frame->GetBitmap(), nullptr);
        EXPECT_EQ(frame->GetMask() != nullptr, c.mask);
        EXPECT_EQ(frame->HasMask(), c.mask);
    }
    const TMaskBitmap* mask = image->GetImages()->GetImage(2)->GetMask();
    EXPECT_FALSE(mask->IsTransparent(0, 0));
    EXPECT_TRUE(mask->IsTransparent(1, 0));
}

TEST(FrameRendering, HasMaskRendersAgainWhenTheMaskIsDue) {
    PaletteScreen screen(false);
    Frame f{0, 0, 2, 1, {3, 1}};
    f.transparent = 3;
    auto image = MakeImage(2, 1, BasicColors(), {f});
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    ASSERT_NE(frame->GetBitmap(), nullptr);
    frame->FreeMask();  // the mask is due again; the bitmap is still there
    EXPECT_EQ(frame->GetMask(), nullptr);
    EXPECT_TRUE(frame->HasMask());
    EXPECT_TRUE(frame->GetMask()->IsTransparent(0, 0));
}

// Above 500 000 pixels the fresh bitmap is switched to 1 bit before anything else: seen on a
// frame without pixels, which keeps that bitmap.
TEST(FrameRendering, LargeFramesStartFromAOneBitBitmap) {
    struct Case {
        int width, height;
        bool oneBit;
    } cases[] = {{640, 800, true}, {700, 700, false}};
    for (const Case& c : cases) {
        Frame f;
        f.width = c.width, f.height = c.height, f.empty = true;
        auto image = MakeImage(c.width, c.height, BasicColors(), {f});
        std::unique_ptr<TBitmap> bitmap = image->GetImages()->GetImage(0)->DoGetBitmap();
        EXPECT_EQ(bitmap->GetWidth(), c.width);
        EXPECT_EQ(bitmap->GetHeight(), c.height);
        EXPECT_EQ(bitmap->GetPixelFormat() == pf1bit, c.oneBit) << c.width << "x" << c.height;
    }
}

TEST(FrameRendering, DithersExactlyOnPaletteScreensWithTheDefaultOptions) {
    // Colour 1 is (255, 0, 0): web index 5 x 36 = 180 when dithered.
    for (bool palette : {false, true}) {
        SCOPED_TRACE(palette ? "palette screen" : "true-colour screen");
        PaletteScreen screen(palette);
        auto image = MakeImage(2, 1, BasicColors(), {Frame{0, 0, 2, 1, {1, 1}}});
        EXPECT_EQ(image->GetDoDither(), palette);
        TBitmap* bitmap = image->GetImages()->GetImage(0)->GetBitmap();
        EXPECT_EQ(bitmap->Image().pixelIndex(0, 0), palette ? 180 : 1);
        EXPECT_EQ(PixelOf(bitmap, 0, 0), qRgb(255, 0, 0));
        // The dither mode of the image plays no part.
        image->SetDitherMode(dmStucki);
        EXPECT_EQ(image->GetDoDither(), palette);
    }
}

TEST(FrameRendering, ChangingTheDitherOptionTakesEffectAtTheNextRender) {
    PaletteScreen screen(true);
    auto image = MakeImage(2, 1, BasicColors(), {Frame{0, 0, 2, 1, {1, 2}}});
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    EXPECT_EQ(frame->GetBitmap()->Image().pixelIndex(1, 0), 30);  // green: 5 x 6
    image->SetDrawOptions(image->GetDrawOptions() - TGIFDrawOptions{goDither});
    EXPECT_FALSE(frame->GetHasBitmap());
    EXPECT_EQ(frame->GetBitmap()->Image().pixelIndex(1, 0), 2);
    image->SetDrawOptions(image->GetDrawOptions() + TGIFDrawOptions{goDither});
    EXPECT_EQ(frame->GetBitmap()->Image().pixelIndex(1, 0), 30);
}

// A transparent frame of pure white dithered: transparent pixels hold index 216, past the web
// palette, whose table entry is black; the mask hides them.
TEST(FrameRendering, DitheredTransparentPixelsHoldTheFillIndex) {
    PaletteScreen screen(true);
    Frame f{0, 0, 3, 1, {4, 1, 4}};
    f.transparent = 4;  // white
    auto image = MakeImage(3, 1, BasicColors(), {f});
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    TBitmap* bitmap = frame->GetBitmap();
    EXPECT_EQ(bitmap->Image().pixelIndex(0, 0), 216);
    EXPECT_EQ(bitmap->Image().pixelIndex(1, 0), 180);
    EXPECT_EQ(bitmap->Image().pixelIndex(2, 0), 216);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), qRgb(0, 0, 0));
    EXPECT_TRUE(frame->GetMask()->IsTransparent(0, 0));
    EXPECT_FALSE(frame->GetMask()->IsTransparent(1, 0));
}

// A small grey gradient frame dithered, pinned as data (web indexes; 43 k is grey 51 k).
TEST(FrameRendering, DitheredGradientFrameAsPinned) {
    PaletteScreen screen(true);
    std::vector<TGIFColor> greys;
    for (int i = 0; i < 256; ++i) greys.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    Frame f{0, 0, 6, 3, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) f.pixels.push_back(uint8_t(20 + 40 * x + 5 * y));
    auto image = MakeImage(6, 3, greys, {f});
    TBitmap* bitmap = image->GetImages()->GetImage(0)->GetBitmap();
    std::vector<int> indexes;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) indexes.push_back(bitmap->Image().pixelIndex(x, y));
    // Row 0 by hand: 20 -> 0 (error 20); 60 + 9 -> 51 (18); 100 + 8 -> 102 (6);
    // 140 + 3 -> 102 (41); 180 + 18 -> 153 (45); 220 + 20 -> 204.
    const std::vector<int> pinned = {
        0,  43, 86, 86,  129, 172,  // left to right
        43, 43, 86, 129, 172, 172,  // right to left
        0,  43, 86, 129, 172, 172,  //
    };
    EXPECT_EQ(indexes, pinned);
}

TEST(FrameRendering, ReportsProgressEvery32RowsAndRendersOnce) {
    PaletteScreen screen(false);
    auto image = MakeImage(2, 70, BasicColors(), {Solid(2, 70, 1)});
    ProgressLog log;
    log.Attach(image.get());
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    TBitmap* first = frame->GetBitmap();
    EXPECT_EQ(frame->GetBitmap(), first);  // cached: no second rendering
    std::vector<std::pair<TProgressStage, int>> seen;
    for (const auto& r : log.reports) {
        seen.emplace_back(r.stage, r.percent);
        EXPECT_EQ(r.message, "Rendering...");
        EXPECT_EQ(r.sender, frame);
    }
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<TProgressStage, int>>{
            {psStarting, 0}, {psRunning, 0}, {psRunning, 46}, {psRunning, 91}, {psEnding, 100}}));
}

TEST(FrameRendering, AnAbortFromProgressIsSilentAndTheNextRequestRendersAgain) {
    PaletteScreen screen(false);
    auto image = MakeImage(2, 40, BasicColors(), {Solid(2, 40, 1)});
    ProgressLog log;
    log.Attach(image.get());
    log.react = [](const ProgressLog::Report& r) {
        if (r.stage == psRunning && r.percent > 0) throw EAbort();
    };
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    EXPECT_EQ(frame->GetBitmap(), nullptr);
    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ(log.reports.back().stage, psEnding);
    EXPECT_EQ(log.reports.back().percent, 0);
    log.react = nullptr;
    EXPECT_NE(frame->GetBitmap(), nullptr);
}

TEST(FrameRendering, AnErrorPassesOnAfterTheEndingReportAndLeavesNoBitmap) {
    PaletteScreen screen(false);
    auto image = MakeImage(2, 40, BasicColors(), {Solid(2, 40, 1)});
    ProgressLog log;
    log.Attach(image.get());
    log.react = [](const ProgressLog::Report& r) {
        if (r.stage == psRunning && r.percent > 0) throw GIFException("stop here");
    };
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    EXPECT_THROW(frame->GetBitmap(), GIFException);
    EXPECT_FALSE(frame->GetHasBitmap());
    EXPECT_EQ(log.reports.back().stage, psEnding);
    EXPECT_EQ(log.reports.back().percent, 0);
}

TEST(FrameRendering, EmptyFramesHaveNoBitmap) {
    Frame f;
    f.width = 4, f.height = 4, f.empty = true;
    auto image = MakeImage(4, 4, BasicColors(), {f});
    EXPECT_EQ(image->GetImages()->GetImage(0)->GetBitmap(), nullptr);
}
