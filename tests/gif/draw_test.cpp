// Drawing frames and still pictures: placement in proportion to the logical screen, the masked
// blit, tiling, and the still case of TGIFImage::Draw (no painter ever starts).
#include <gtest/gtest.h>

#include "draw_support.h"

using namespace gif_draw;

namespace {
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kWhite = qRgb(255, 255, 255), kGrey = qRgb(128, 128, 128);

std::vector<QRgb> Row(Surface& s, int y, int from, int to) {
    std::vector<QRgb> row;
    for (int x = from; x < to; ++x) row.push_back(s.Pixel(x, y));
    return row;
}
}  // namespace

TEST(FrameDrawing, ScaleRectMapsTheFrameInProportionToTheLogicalScreen) {
    Frame f = Solid(4, 2, 1);
    f.left = 2, f.top = 1;
    auto image = MakeImage(8, 4, BasicColors(), {f});
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    struct Case {
        TRect in, out;
    } cases[] = {
        {Rect(0, 0, 8, 4), Rect(2, 1, 6, 3)},
        {Rect(10, 10, 26, 18), Rect(14, 12, 22, 16)},  // twice the size, moved
        {Rect(0, 0, 3, 3), Rect(1, 1, 2, 2)},          // 0.75, 2.25 ... rounded to nearest
    };
    for (const Case& c : cases) EXPECT_EQ(frame->ScaleRect(c.in), c.out);
}

// A one-frame picture smaller than its logical screen lands at its proportional place and
// leaves the rest of the rectangle as it was; no painter starts, even with goAnimate.
TEST(FrameDrawing, StillPictureIsDrawnFromItsFrameWithoutAPainter) {
    Frame f = Solid(2, 1, 1);
    f.left = 1, f.top = 1;
    auto image = MakeImage(4, 2, BasicColors(), {f});
    ASSERT_TRUE(image->GetDrawOptions().Contains(goAnimate));
    Surface s(8, 4, kGrey);
    image->Draw(&s.canvas, Rect(0, 0, 8, 4));
    EXPECT_EQ(Row(s, 2, 0, 8),
              (std::vector<QRgb>{kGrey, kGrey, kRed, kRed, kRed, kRed, kGrey, kGrey}));
    EXPECT_EQ(s.Pixel(3, 1), kGrey);
    EXPECT_EQ(image->GetActivePainter(), nullptr);
    EXPECT_EQ(TGIFPainter::LiveCount(), 0);
}

TEST(FrameDrawing, AnimationOffShowsTheFirstFrameOnly) {
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1), Solid(2, 1, 2)});
    image->SetDrawOptions(image->GetDrawOptions() - TGIFDrawOptions{goAnimate});
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    EXPECT_EQ(s.Pixel(1, 0), kRed);
    EXPECT_EQ(TGIFPainter::LiveCount(), 0);
}

// Transparent pixels keep what the canvas held, stretched or not; without goTransparent (or
// without any transparent pixel) the frame is opaque.
TEST(FrameDrawing, TransparentFramesAreDrawnThroughTheirMask) {
    Frame f{0, 0, 2, 1, {1, 3}};
    f.transparent = 3;
    auto image = MakeImage(2, 1, BasicColors(), {f});
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    struct Case {
        const char* name;
        TRect rect;
        bool transparent;
        std::vector<QRgb> row;
    } cases[] = {
        {"same size", Rect(0, 0, 2, 1), true, {kRed, kGrey, kGrey, kGrey}},
        {"stretched", Rect(0, 0, 4, 1), true, {kRed, kRed, kGrey, kGrey}},
        {"opaque", Rect(0, 0, 4, 1), false, {kRed, kRed, kBlue, kBlue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(4, 1, kGrey);
        frame->Draw(&s.canvas, c.rect, c.transparent, false);
        EXPECT_EQ(Row(s, 0, 0, 4), c.row);
    }
}

// goTile: tiles of the logical screen's size from the rectangle's top-left corner; the last
// ones reach past the right and bottom edges.
TEST(FrameDrawing, TiledPicturesRepeatTheLogicalScreen) {
    auto image = MakeImage(2, 1, BasicColors(), {Frame{0, 0, 2, 1, {1, 2}}});
    image->SetDrawOptions(image->GetDrawOptions() + TGIFDrawOptions{goTile});
    Surface s(7, 3, kGrey);
    image->Draw(&s.canvas, Rect(1, 1, 6, 3));
    EXPECT_EQ(Row(s, 0, 0, 7), std::vector<QRgb>(7, kGrey));
    const std::vector<QRgb> tiles = {kGrey, kRed, kGreen, kRed, kGreen, kRed, kGreen};
    EXPECT_EQ(Row(s, 1, 0, 7), tiles);
    EXPECT_EQ(Row(s, 2, 0, 7), tiles);
}

TEST(FrameDrawing, TiledTransparentFramesStartAtTheirOwnPlace) {
    Frame f{1, 0, 1, 1, {3}};
    f.transparent = 2;  // not used by the pixel: drawn opaque
    auto image = MakeImage(2, 1, BasicColors(), {f});
    Surface s(5, 1, kGrey);
    image->GetImages()->GetImage(0)->Draw(&s.canvas, Rect(0, 0, 5, 1), true, true);
    EXPECT_EQ(Row(s, 0, 0, 5), (std::vector<QRgb>{kGrey, kBlue, kGrey, kBlue, kGrey}));
}

TEST(FrameDrawing, ImageBitmapOfAPictureIsItsFirstFrame) {
    Frame small = Solid(1, 1, 4);
    small.left = 1;
    auto covering = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1), Solid(2, 1, 2)});
    auto partial = MakeImage(2, 1, BasicColors(), {small, Solid(2, 1, 2)});
    EXPECT_EQ(PixelOf(covering->GetBitmap(), 0, 0), kRed);
    EXPECT_EQ(PixelOf(partial->GetBitmap(), 1, 0), kWhite);
    EXPECT_EQ(partial->GetBitmap()->GetWidth(), 2);
    EXPECT_EQ(TGIFPainter::LiveCount(), 0);
}
