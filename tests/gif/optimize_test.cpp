// Optimising: the LZW encoder beside giflib, tiny hand-built animations with the frames the
// optimiser must make of them, and every real file of the test data, whose composed frames
// must stay what they were (by our composition and by giflib's pixels composed the same way).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "GIFLzwEncoder.h"
#include "GIFOptimize.h"
#include "GifTestSupport.h"
#include "GiflibSteps.h"

using namespace gif_test;

namespace {

// These options leave out ooReduceColors, and the tests below expect them to leave every shown
// frame unchanged.
constexpr TGIFOptimizeOptions kLossless{ooCrop, ooMerge, ooCleanup, ooColorMap};

// Saves the image into a memory stream and copies out GetSize() bytes from its start.
Bytes Written(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(&stream);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return Bytes(p, p + stream.GetSize());
}

void ReadBack(const Bytes& bytes, TGIFImage& image) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // The position is rewound to 0 because writing left it at the end, where loading would find no
    // data.
    stream.SetPosition(0);
    image.LoadFromStream(&stream);
}

// ---- hand-built animations --------------------------------------------------------------------

// One frame of a hand-built animation: where it lies, its pixels as digits (indexes of the
// global table), its disposal, delay and transparent index.
struct HandMadeFrame {
    int left, top, width, height;
    // Each character is a digit minus '0', so a frame can only use indexes 0 to 9. The string must
    // supply width * height characters in rows of width.
    std::string pixels;
    int disposal = dmNoDisposal;
    int delay = 10;
    // -1 means no transparent index is set.
    int transparent = -1;
};

// An animation on a screen of width x height with a global table of `colors` entries (entry i
// is a colour of its own).
void Build(TGIFImage& image, int width, int height, const std::vector<HandMadeFrame>& frames,
           int colors = 4) {
    // Clear runs first so that reusing an image starts from no frames and an empty table.
    image.Clear();
    for (int i = 0; i < colors; ++i) image.GetColorMap()->Add(RGB(uint8_t(i * 60), 10, 200));
    // The screen is sized before any frame is added, so frames within it do not grow the screen or
    // raise warnings.
    image.SetWidth(width);
    image.SetHeight(height);
    for (const HandMadeFrame& made : frames) {
        // The unique_ptr owns the frame until image.Add takes the released pointer.
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->DoSetBounds(made.left, made.top, made.width, made.height);
        for (size_t i = 0; i < made.pixels.size(); ++i)
            frame->GetData()[i] = uint8_t(made.pixels[i] - '0');
        // Each frame always gets a control extension, even with the default disposal and delay, so
        // Boxes reports real values.
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDisposal(TDisposalMethod(made.disposal));
        control->SetDelay(uint16_t(made.delay));
        if (made.transparent >= 0) {
            control->SetTransparent(true);
            control->SetTransparentColorIndex(uint8_t(made.transparent));
        }
        frame->GetExtensions()->Add(std::move(control));
        image.Add(frame.release());
    }
}

// Renders each frame as "left,top WxH dN tM;", where d is the disposal and t is the delay, not the
// transparency. A frame without a control extension reports d0 t0.
std::string Boxes(TGIFImage& image) {
    std::string out;
    for (int i = 0; i < image.GetImages()->GetCount(); ++i) {
        TGIFSubImage* f = image.GetImages()->GetImage(i);
        TGIFGraphicControlExtension* c = f->GetGraphicControlExtension();
        out += QStringLiteral("%1,%2 %3x%4 d%5 t%6;")
                   .arg(f->GetLeft())
                   .arg(f->GetTop())
                   .arg(f->GetWidth())
                   .arg(f->GetHeight())
                   .arg(c ? int(c->GetDisposal()) : 0)
                   .arg(c ? int(c->GetDelay()) : 0)
                   .toStdString();
    }
    return out;
}

}  // namespace

TEST(GifOptimize, HandBuiltAnimationsBecomeTheExpectedFrames) {
    struct Case {
        const char* name;
        std::vector<HandMadeFrame> frames;
        std::string expected;  // each frame: position, size, disposal, delay
    };
    // Example: in the first case, the second frame differs only at index 7 of a 4-wide grid, which
    // is x = 3, y = 1. So the expected box is "3,1 1x1".
    const std::vector<Case> cases = {
        {"a pixel that changes is all the second frame writes",
         {{0, 0, 4, 4, "1111111111111111"}, {0, 0, 4, 4, "1111111211111111"}},
         "0,0 4x4 d0 t10;3,1 1x1 d0 t10;"},
        {"identical frames merge, their delays summed",
         {{0, 0, 2, 2, "1212", dmNoDisposal, 10},
          {0, 0, 2, 2, "1212", dmNoDisposal, 20},
          {0, 0, 2, 2, "2121", dmNoDisposal, 5}},
         "0,0 2x2 d0 t30;0,0 2x2 d0 t5;"},
        {"frames shorter than players show them are not merged",
         {{0, 0, 2, 2, "1212", dmNoDisposal, 0}, {0, 0, 2, 2, "1212", dmNoDisposal, 0}},
         "0,0 2x2 d0 t0;0,0 1x1 d0 t0;"},
        {"a small frame on a larger screen is cut to what it paints",
         {{1, 1, 3, 3, "000010000", dmNoDisposal, 10, 0}},
         "2,2 1x1 d0 t10;"},
        {"a pixel that must vanish asks the frame before to clear its box",
         {{0, 0, 3, 1, "111"},
          {0, 0, 3, 1, "222", dmBackground},
          {0, 0, 3, 1, "030", dmNone, 10, 0}},
         "0,0 3x1 d0 t10;0,0 3x1 d2 t10;1,0 1x1 d0 t10;"},
        {"or to put back the screen before it",
         {{0, 0, 3, 1, "111", dmBackground}, {0, 0, 3, 1, "010", dmNoDisposal, 10, 0}},
         "0,0 3x1 d3 t10;1,0 1x1 d0 t10;"},
        {"a frame shown over a background that returns uses disposal previous",
         {{0, 0, 8, 1, "12312312"},
          {2, 0, 1, 1, "0", dmPrevious},
          {5, 0, 1, 1, "0", dmPrevious},
          {0, 0, 8, 1, "12312312"}},
         "0,0 8x1 d0 t10;2,0 1x1 d3 t10;5,0 1x1 d0 t10;5,0 1x1 d0 t10;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        int width = 0, height = 0;
        for (const HandMadeFrame& f : c.frames)
            width = std::max(width, f.left + f.width), height = std::max(height, f.top + f.height);
        Build(image, width, height, c.frames);
        // The composed frames are recorded before optimising, so the optimised image and its
        // written-and-reloaded copy must both reproduce them.
        const auto before = gif_optimize::ShownSteps(&image);
        image.Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap});
        EXPECT_EQ(gif_optimize::ShownSteps(&image), before);
        EXPECT_EQ(Boxes(image), c.expected);
        TGIFImage copy;
        ReadBack(Written(image), copy);
        EXPECT_EQ(gif_optimize::ShownSteps(&copy), before);
    }
}

TEST(GifOptimize, CleanupDropsWhatChangesNothing) {
    TGIFImage image;
    // The frame has delay 0 and transparent index 3, which neither pixel "12" uses, plus two
    // looping extensions inserted at the front and an empty frame after it.
    Build(image, 2, 1, {{0, 0, 2, 1, "12", dmNone, 0, 3}});
    TGIFSubImage* frame = image.GetImages()->GetImage(0);
    for (int i = 0; i < 2; ++i)
        frame->GetExtensions()->Insert(0, std::make_unique<TGIFAppExtNSLoop>(frame));
    image.Add(new TGIFSubImage(&image));  // an empty frame that carries nothing
    image.Optimize({ooCleanup});
    // Cleanup removes the empty frame and one of the two looping extensions.
    ASSERT_EQ(image.GetImages()->GetCount(), 1);
    // One looping extension stays; the control extension, whose transparent index no pixel
    // uses and whose other fields are all defaults, goes.
    ASSERT_EQ(frame->GetExtensions()->GetCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(frame->GetExtensions()->GetExtension(0)), nullptr);
    EXPECT_EQ(frame->GetGraphicControlExtension(), nullptr);
}

TEST(GifOptimize, ColorTablesKeepWhatIsUsedOrderedByUse) {
    TGIFImage image;
    // Colours 7 and 200 of 256, 200 the more used; a second frame with a table of its own that
    // holds the same two colours.
    Build(image, 4, 1, {{0, 0, 4, 1, "0000"}}, 256);
    TGIFSubImage* frame = image.GetImages()->GetImage(0);
    // Index 7 is used once and index 200 three times, so 200 becomes entry 0 and 7 becomes entry
    // 1. The pixels are rewritten to {1, 0, 0, 0}.
    const uint8_t pixels[4] = {7, 200, 200, 200};
    std::copy_n(pixels, 4, frame->GetData());
    image.OptimizeColorMap();
    TGIFColorMap* global = image.GetColorMap();
    ASSERT_EQ(global->GetCount(), 2);
    EXPECT_EQ(global->GetColor(0), RGB(uint8_t(200 * 60), 10, 200));
    EXPECT_EQ(global->GetColor(1), RGB(uint8_t(7 * 60), 10, 200));
    EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + 4),
              (std::vector<uint8_t>{1, 0, 0, 0}));

    // The table of one frame: unused entries dropped, equal colours merged.
    TGIFLocalColorMap* local = frame->GetColorMap();
    for (TColor c : {RGB(1, 1, 1), RGB(2, 2, 2), RGB(1, 1, 1), RGB(3, 3, 3)}) local->Add(c);
    // Entry 1 is unused, and entries 0 and 2 hold equal colours. So 0 and 2 both map to the new
    // index 0, entry 3 maps to 1, and the pixels become {0, 0, 1, 1}.
    const uint8_t indexes[4] = {0, 2, 3, 3};
    std::copy_n(indexes, 4, frame->GetData());
    local->Optimize();
    ASSERT_EQ(local->GetCount(), 2);
    EXPECT_EQ(local->GetColor(0), RGB(1, 1, 1));  // used twice: index 0 and 2 alike
    EXPECT_EQ(local->GetColor(1), RGB(3, 3, 3));
    EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + 4),
              (std::vector<uint8_t>{0, 0, 1, 1}));
}

TEST(GifOptimize, EncoderRoundTripsThroughGiflib) {
    struct Case {
        const char* name;
        int width, height;
        bool interlaced;
        std::function<uint8_t(int, int)> pixel;
        int codeSize;
    };
    uint32_t seed = 12345;
    // A linear congruential generator whose state is shared across cases, so each case's noise
    // depends on the cases before it.
    auto random = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
    // The expected first byte is the minimum code size: 2 even for a single value, 5 when values
    // stay below 32 and 4 for x * y % 9.
    const std::vector<Case> cases = {
        {"one pixel", 1, 1, false, [](int, int) { return uint8_t(0); }, 2},
        {"three values: two-bit codes", 40, 30, false,
         [](int x, int y) { return uint8_t((x / 3 + y) % 3); }, 2},
        {"noise fills the table many times", 300, 200, false, [&](int, int) { return random(); },
         8},
        {"noise then calm: a clear pays", 256, 256, false,
         [&](int x, int y) { return y < 128 ? uint8_t(random() & 31) : uint8_t((x / 8) & 31); }, 5},
        {"interlaced, odd height", 17, 13, true, [](int x, int y) { return uint8_t(x * y % 9); },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixels are stored row by row, width bytes per row, matching the frame data they are
        // compared with.
        std::vector<uint8_t> pixels(size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) pixels[size_t(y) * c.width + x] = c.pixel(x, y);
        const std::vector<uint8_t> data =
            gif_lzw::EncodeFrame(pixels.data(), c.width, c.height, c.interlaced);
        EXPECT_EQ(data[0], c.codeSize);
        // A 256-entry header and a descriptor wrap the encoder's output into a whole file. Both
        // our decoder and giflib must then give back the same pixels.
        const Bytes file = Join({Header(c.width, c.height, 256),
                                 Descriptor(c.width, c.height, c.interlaced),
                                 Bytes(data.begin(), data.end()),
                                 {0x3B}});
        TGIFImage ours;
        ReadBack(file, ours);
        TGIFSubImage* frame = ours.GetImages()->GetImage(0);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frame->GetData()));
        EXPECT_EQ(gif_test::GiflibSteps(file), gif_optimize::ShownSteps(&ours));
    }
}

TEST(GifOptimize, RealFilesShowTheSameAndShrink) {
    QDir dir(TestData("gif"));
    for (const QString& name : dir.entryList({"*.gif"}, QDir::Files, QDir::Name)) {
        // These two files are skipped by name and are not checked.
        if (name == "gts_unknown-extension.gif" || name == "gts_max-codes.gif") continue;
        SCOPED_TRACE(name.toStdString());
        TGIFImage image;
        image.LoadFromFile(dir.filePath(name));
        // The image is written once before optimising, so the size comparison and giflib's reading
        // both use our own output.
        const Bytes original = Written(image);
        const auto steps = gif_optimize::ShownSteps(&image);
        EXPECT_EQ(gif_test::GiflibSteps(original), steps);
        image.Optimize(kLossless);
        const Bytes optimised = Written(image);
        // Optimising may keep the size but never grow the file.
        EXPECT_LE(optimised.size(), original.size());
        EXPECT_EQ(gif_optimize::ShownSteps(&image), steps);
        EXPECT_EQ(gif_test::GiflibSteps(optimised), steps);
        TGIFImage copy;
        ReadBack(optimised, copy);
        EXPECT_EQ(gif_optimize::ShownSteps(&copy), steps);
    }
}

TEST(GifOptimize, OptimizingOnWriteWhenAsked) {
    TGIFImage image;
    Build(image, 4, 4, {{0, 0, 4, 4, "1111111111111111"}, {0, 0, 4, 4, "1111111211111111"}});
    TMemoryStream plain, optimised;
    image.WriteData(&plain);
    // The flag is global and applies to every later write, so it is reset right after use. Writing
    // with it set also optimises the image in place, which shrinks frame 1 to width 1.
    GIFImageOptimizeOnStream = true;
    image.WriteData(&optimised);
    GIFImageOptimizeOnStream = false;
    EXPECT_LT(optimised.GetSize(), plain.GetSize());
    EXPECT_EQ(image.GetImages()->GetImage(1)->GetWidth(), 1);
}

TEST(GifOptimize, MergingAloneKeepsTheFramesAsTheyAre) {
    TGIFImage image;
    Build(image, 2, 2,
          {{0, 0, 2, 2, "1212", dmNone, 10},
           {0, 0, 2, 2, "1212", dmNone, 20},
           {0, 0, 1, 1, "3", dmNone, 5}});
    const auto before = gif_optimize::ShownSteps(&image);
    // Merging alone sums the two identical frames' delays (10 + 20 = 30). Because ooCrop is not
    // given, the remaining frames are not cut down.
    image.Optimize({ooMerge});
    EXPECT_EQ(Boxes(image), "0,0 2x2 d0 t30;0,0 1x1 d0 t5;");
    EXPECT_EQ(gif_optimize::ShownSteps(&image), before);
}
