// The GIF object model: a new image, frame geometry and pixels, the image's size rules, sets,
// copies, ownership and the unit's registration with the picture framework.
#include <gtest/gtest.h>

#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// A frame of the given size appended to the image through the model (not through a file).
TGIFSubImage* AddFrame(TGIFImage& image, int left, int top, int width, int height) {
    // The frame is created with the image as its owner and sized before it joins the list, so the
    // image's size check sees the final bounds. The unique_ptr passes ownership to the list, and
    // the returned raw pointer stays valid only while the list holds the frame.
    auto* frame = new TGIFSubImage(&image);
    frame->DoSetBounds(left, top, width, height);
    image.GetImages()->Add(std::unique_ptr<TGIFSubImage>(frame));
    return frame;
}

// Installs a handler that records the sender and text of each warning into `into`, which is
// captured by reference and must outlive any warning the image raises. Each callback also checks
// that the severity is gsWarning. The returned list is always empty, and callers ignore it.
QStringList CollectWarnings(TGIFImage& image, std::vector<Warning>& into) {
    image.OnWarning = [&into](TObject* sender, TGIFSeverity severity, const QString& text) {
        EXPECT_EQ(severity, gsWarning);
        into.push_back({sender, text});
    };
    return {};
}
}  // namespace

// A default-constructed image has no frames, a 0 x 0 screen, an unknown version, the default draw
// options, speed 100 and no background override.
TEST(GifModel, NewImageIsEmpty) {
    TGIFImage image;
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetImages()->GetCount(), 0);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetVersion(), gvUnknown);
    EXPECT_EQ(image.GetDrawOptions(), GIFImageDefaultDrawOptions);
    EXPECT_EQ(image.GetAnimationSpeed(), 100);
    EXPECT_EQ(image.GetBackgroundOverride(), clNone);
}

TEST(GifModel, DrawOptionsAreBitsOfSixteen) {
    // goAsync, goTransparent, goAnimate, goLoop are bits 0-3; goDither, goAutoDither 9 and 10.
    EXPECT_EQ(GIFImageDefaultDrawOptions.Bits(), 0x060F);
    TGIFDrawOptions options{goTile};
    // goTile alone is bit 8 (256), which lies outside the default mask 0x060F.
    EXPECT_EQ(options.Bits(), 1 << 8);
    EXPECT_TRUE((options + TGIFDrawOptions{goAsync}).Contains(goAsync));
    EXPECT_EQ(TGIFOptimizeOptions{ooReduceColors}.Bits(), 1 << 4);
}

// Every out-of-range read throws GIFException, and the message is compared exactly. A frame of
// size 0 has no valid scan line at all, while asking it for pixels reports an empty image instead.
TEST(GifModel, PixelCoordinateErrors) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, 0, 0, 3, 2);
    TGIFSubImage* empty = AddFrame(image, 0, 0, 0, 0);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // x = 3 on a width of 3 and y = 2 on a height of 2 are each one past the last valid index.
    const Case cases[] = {
        {"pixel at x = width", [&] { frame->GetPixel(3, 0); }, "Invalid pixel coordinates"},
        {"pixel at x = -1", [&] { frame->GetPixel(-1, 0); }, "Invalid pixel coordinates"},
        {"pixel at y = height", [&] { frame->GetPixel(0, 2); }, "Invalid pixel coordinates"},
        {"scan line = height", [&] { frame->GetScanline(2); }, "Invalid pixel coordinates"},
        {"scan line of a frame of size 0", [&] { empty->GetScanline(0); },
         "Invalid pixel coordinates"},
        {"pixels of a frame of size 0", [&] { empty->NeedImage(); }, "Image is empty"},
    };
    // Each call must throw, so reaching ADD_FAILURE means the error was not raised.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    EXPECT_EQ(frame->GetScanline(1) - frame->GetScanline(0), 3);  // rows are width bytes apart
    // A freshly sized frame reads as index 0 everywhere.
    EXPECT_EQ(frame->GetPixel(2, 1), 0);
}

// GetBoundsRect reports right and bottom as left + width and top + height (2 + 10 = 12, 3 + 20 =
// 23). SetBoundsRect counts both edges, so feeding the same rect back gives width 11 and height
// 21. The right edge becomes 13, and the data becomes 11 * 21 = 231 bytes. Index 5 reads as 0, and
// writing to it changes nothing.
TEST(GifModel, BoundsRectCountsBothEdgesWhenSet) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, 2, 3, 10, 20);
    EXPECT_EQ(frame->GetBoundsRect(), Rect(2, 3, 12, 23));
    frame->SetBoundsRect(frame->GetBoundsRect());
    EXPECT_EQ(frame->GetBoundsRect(), Rect(2, 3, 13, 24));
    EXPECT_EQ(frame->GetDataSize(), 11u * 21u);
    EXPECT_EQ(frame->GetBounds(5), 0);
    frame->SetBounds(5, 99);  // nothing
    EXPECT_EQ(frame->GetBoundsRect(), Rect(2, 3, 13, 24));
}

TEST(GifModel, FramesWidenTheLogicalScreen) {
    TGIFImage image;
    std::vector<Warning> warnings;
    CollectWarnings(image, warnings);
    // The screen of an empty image takes the first frame's extent, 10 x 8, without warning.
    AddFrame(image, 0, 0, 10, 8);  // an empty image grows silently
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 8);
    EXPECT_TRUE(warnings.empty());

    TGIFSubImage* frame = AddFrame(image, 5, 0, 10, 4);  // sticks out on the right
    // The second frame reaches 5 + 10 = 15, so the width grows to 15. Its height of 4 fits within
    // 8, so the height stays at 8.
    EXPECT_EQ(image.GetWidth(), 15);
    EXPECT_EQ(image.GetHeight(), 8);
    // There are exactly two warnings in this order: the first is sent by the frame that stuck out,
    // and the second follows it.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].text, "Image width too small for contained frames");
    EXPECT_EQ(warnings[0].sender, frame);
    EXPECT_EQ(warnings[1].text, "Image exceeds Logical Screen size");

    try {
        // 14 is one less than the right edge 15 of the second frame, so the shrink is refused.
        // Together with the failed SetHeight(7), this leaves the width at 15.
        image.SetWidth(14);
        ADD_FAILURE() << "no error";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Image width too small for contained frames");
    }
    EXPECT_THROW(image.SetHeight(7), GIFException);
    EXPECT_EQ(image.GetWidth(), 15);
}

TEST(GifModel, AnimationSpeedIsClamped) {
    TGIFImage image;
    // The stored speed is clamped to the range 0 to 1000, so -5 becomes 0 and 5000 becomes 1000.
    // In-range values, including the bound 1000, are kept.
    const std::pair<int, int> cases[] = {{-5, 0}, {5000, 1000}, {250, 250}, {1000, 1000}};
    for (auto [given, stored] : cases) {
        image.SetAnimationSpeed(given);
        EXPECT_EQ(image.GetAnimationSpeed(), stored) << given;
    }
}

TEST(GifModel, ReductionBitsAcceptThreeToEight) {
    TGIFImage image;
    // 3 and 8 are the accepted ends of the range, and 2 and 9 are the first values outside it on
    // each side.
    for (int bits : {3, 8}) {
        image.SetReductionBits(bits);
        EXPECT_EQ(image.GetReductionBits(), bits);
    }
    for (int bits : {2, 9}) {
        try {
            image.SetReductionBits(bits);
            ADD_FAILURE() << bits;
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Invalid Bits Per Pixel value");
        }
    }
}

TEST(GifModel, GIFExceptionIsAnInvalidGraphic) {
    // The exception is caught through its EInvalidGraphic base, while ClassName still names the
    // derived class. If nothing is thrown, control falls through to ADD_FAILURE.
    TGIFImage image;
    try {
        image.SetReductionBits(0);
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.ClassName(), "GIFException");
        return;
    }
    ADD_FAILURE() << "not caught as EInvalidGraphic";
}

TEST(GifModel, AddTakesFramesAndRefusesOtherObjects) {
    TGIFImage image;
    int changes = 0;
    image.OnChange = [&changes](TObject*) { ++changes; };
    auto* frame = new TGIFSubImage(&image);
    // The first frame added lands at index 0, and adding it fires OnChange at least once.
    EXPECT_EQ(image.Add(frame), 0);
    EXPECT_EQ(image.GetImages()->GetImage(0), frame);
    EXPECT_GE(changes, 1);
    TGIFColorMap* notAPicture = image.GetColorMap();
    try {
        // A colour map is not a picture, so Add throws and the frame count stays at 1.
        image.Add(notAPicture);
        ADD_FAILURE() << "no error";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Object type not supported for operation");
    }
    EXPECT_EQ(image.GetImages()->GetCount(), 1);
}

TEST(GifModel, FramesOutsideTheScreenLeaveQuietly) {
    // A file may place a frame beyond the logical screen; clearing the image for the next
    // load must neither warn about it nor resize anything on the way.
    const Bytes outside = {0x2C,           // image separator
                           9,    0, 0, 0,  // left 9 on a screen 2 pixels wide
                           1,    0, 1, 0,  // 1 x 1
                           0};             // packed fields
    // Loading keeps the header's screen width of 2, even though the frame lies at left 9. The
    // warning handler is installed only after loading, so only warnings raised by Clear are
    // recorded.
    LoadResult r = Load(
        Join({Header(2, 2), outside, ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}})), {0x3B}}));
    ASSERT_EQ(r.FrameCount(), 1);
    EXPECT_EQ(r.image->GetWidth(), 2);
    std::vector<Warning> warnings;
    CollectWarnings(*r.image, warnings);
    r.image->Clear();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(r.image->GetWidth(), 0);
}

TEST(GifModel, ListOwnsItsItems) {
    TGIFImage image;
    TGIFSubImage* a = AddFrame(image, 0, 0, 1, 1);
    TGIFSubImage* b = AddFrame(image, 0, 0, 1, 1);
    TGIFImageList* frames = image.GetImages();
    // A frame destroyed while the list holds it leaves the list.
    delete a;
    // The destructor of `a` took it out of the list, so `b` moves to index 0.
    ASSERT_EQ(frames->GetCount(), 1);
    EXPECT_EQ(frames->GetImage(0), b);
    // Remove hands the frame back without destroying it.
    EXPECT_EQ(frames->Remove(b), 0);
    EXPECT_EQ(frames->GetCount(), 0);
    // `b` is no longer in the list, so Remove reports -1.
    EXPECT_EQ(frames->Remove(b), -1);
    // After Remove the caller owns `b`, and the unique_ptr frees it at the end of the test.
    std::unique_ptr<TGIFSubImage> owned(b);
    // Indexing an empty list throws EListError.
    EXPECT_THROW(frames->GetItem(0), EListError);
}

TEST(GifModel, ClearKeepsBackgroundIndexAndAspectRatio) {
    LoadResult r = Load(Join({Header(4, 4), SmallFrame(), {0x3B}}));
    ASSERT_FALSE(r.error);
    r.image->SetBackgroundColorIndex(3);
    r.image->SetAspectRatio(49);
    // Clear drops the frames, the screen size and the global colour table, but leaves the
    // background index and aspect ratio as they were set.
    r.image->Clear();
    EXPECT_EQ(r.image->GetImages()->GetCount(), 0);
    EXPECT_EQ(r.image->GetWidth(), 0);
    EXPECT_EQ(r.image->GetColorMap()->GetCount(), 0);
    EXPECT_EQ(r.image->GetBackgroundColorIndex(), 3);
    EXPECT_EQ(r.image->GetAspectRatio(), 49);
}

TEST(GifModel, BackgroundIndexBeyondTheTableIsRefused) {
    LoadResult r = Load(Join({Header(4, 4, 4), SmallFrame()}));
    std::vector<Warning> warnings;
    CollectWarnings(*r.image, warnings);
    // With a 4-entry table, index 4 is one past the end. It is refused, the index stays 0, and the
    // warning comes from the header object.
    r.image->SetBackgroundColorIndex(4);
    EXPECT_EQ(r.image->GetBackgroundColorIndex(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Invalid color index");
    EXPECT_EQ(warnings[0].sender, r.image->GetHeader());
    r.image->SetBackgroundColor(RGB(9, 9, 9));  // a new colour goes to the table
    // The new colour was appended as entry 4, so the background index now points at it.
    EXPECT_EQ(r.image->GetBackgroundColorIndex(), 4);
    EXPECT_EQ(r.image->GetBackgroundColor(), RGB(9, 9, 9));
}

TEST(GifModel, VersionFollowsFramesNotTheHeader) {
    LoadResult plain = Load(Join({Header(2, 2), SmallFrame()}));
    // A file with no extensions reports gv87a.
    EXPECT_EQ(plain.image->GetVersion(), gv87a);
    plain.image->SetAspectRatio(10);  // the header's own answer is not consulted
    EXPECT_EQ(plain.image->GetHeader()->GetVersion(), gv89a);
    EXPECT_EQ(plain.image->GetVersion(), gv87a);
    // A comment extension before the frame raises the image's version to gv89a.
    LoadResult extended = Load(Join({Header(2, 2), Comment("hi"), SmallFrame()}));
    EXPECT_EQ(extended.image->GetVersion(), gv89a);
}

TEST(GifModel, PackMovesALoneFramesTableToTheHeader) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, 0, 0, 1, 1);
    frame->GetColorMap()->Add(clRed);
    frame->GetColorMap()->Add(clBlue);
    // With a single frame, Pack moves that frame's own table into the global table in the same
    // order (blue stays at index 1) and leaves the frame's table empty.
    image.Pack();
    EXPECT_EQ(image.GetColorMap()->GetCount(), 2);
    EXPECT_EQ(image.GetColorMap()->GetColor(1), clBlue);
    EXPECT_EQ(frame->GetColorMap()->GetCount(), 0);
}

TEST(GifModel, AssignCopiesAnotherGIF) {
    LoadResult r = Load(Join(
        {Header(2, 2), ControlExtension(0x01, 7, 2), Comment("copy me"), SmallFrame(), {0x3B}}));
    ASSERT_FALSE(r.error);
    TGIFImage copy;
    std::vector<int> percents;
    // The handler is installed on the source image, yet it sees the copy's progress. The copy
    // borrows it only for the duration of Assign.
    r.image->OnProgress = [&percents](TObject*, TProgressStage, uint8_t percent, bool, const TRect&,
                                      const QString& message) {
        EXPECT_EQ(message, "Copying...");
        percents.push_back(percent);
    };
    copy.Assign(r.image.get());
    // Progress is reported as 0 followed by 100 twice, each time with the "Copying..." message.
    EXPECT_EQ(percents, (std::vector<int>{0, 100, 100}));
    EXPECT_FALSE(copy.OnProgress);  // the borrowed handlers are gone afterwards
    ASSERT_EQ(copy.GetImages()->GetCount(), 1);
    TGIFSubImage* frame = copy.GetImages()->GetImage(0);
    EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + 4), r.Pixels(0));
    // Both the control extension and the comment extension are copied to the frame, as are the
    // delay of 7, the transparency flag and the 4-entry global table.
    ASSERT_EQ(frame->GetExtensions()->GetCount(), 2);
    ASSERT_NE(frame->GetGraphicControlExtension(), nullptr);
    EXPECT_EQ(frame->GetGraphicControlExtension()->GetDelay(), 7);
    EXPECT_TRUE(frame->GetTransparent());
    EXPECT_EQ(copy.GetColorMap()->GetCount(), 4);
    EXPECT_TRUE(copy.GetIsTransparent());
}

TEST(GifModel, AssignFromABitmapMakesAnIndexedFrame) {
    TBitmap bitmap;
    // A 3 x 2 red bitmap with one blue pixel at (1, 1) becomes a single indexed frame. Looking
    // each pixel's index up in the active colour map gives back the original colour.
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(qRgb(255, 0, 0));
    pixels.setPixel(1, 1, qRgb(0, 0, 255));
    bitmap.SetImage(pixels);
    TGIFImage image;
    image.Assign(&bitmap);
    ASSERT_EQ(image.GetImages()->GetCount(), 1);
    TGIFSubImage* frame = image.GetImages()->GetImage(0);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 2);
    TGIFColorMap* map = frame->GetActiveColorMap();
    EXPECT_EQ(map->GetColor(frame->GetPixel(0, 0)), clRed);
    EXPECT_EQ(map->GetColor(frame->GetPixel(1, 1)), clBlue);
}

TEST(GifModel, UnitRegistersTheGIFPictureClass) {
    // The format is looked up as "GIF" and described as "gif", so both lookups find the same
    // registration.
    TGraphicClass cls = TPicture::FindFileFormat("GIF");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(TPicture::FileFormatDescription("gif"), "GIF Image");
    std::unique_ptr<TGraphic> graphic(cls->create());
    EXPECT_NE(dynamic_cast<TGIFImage*>(graphic.get()), nullptr);
    EXPECT_NE(CF_GIF, 0);
    // Registering the name "GIF Image" again returns the clipboard format id that the unit already
    // registered.
    EXPECT_EQ(CF_GIF, TPicture::RegisterClipboardFormatName("GIF Image"));
    // The test platform's screen has more than 8 bits per pixel.
    EXPECT_FALSE(PaletteDevice);
    EXPECT_FALSE(DoAutoDither);
}

TEST(GifModel, PictureLoadsAGIFFileByExtension) {
    TPicture picture;
    // TPicture chooses the GIF class from the file extension, and the resulting graphic must be a
    // TGIFImage that is 40 wide with one frame.
    picture.LoadFromFile(TestData("gif/giflib_treescap.gif"));
    auto* gif = dynamic_cast<TGIFImage*>(picture.GetGraphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->GetWidth(), 40);
    EXPECT_EQ(gif->GetImages()->GetCount(), 1);
}
