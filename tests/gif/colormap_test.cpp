// Colour tables: capacity, lookups, bits per pixel, conversions, and the palette chain of
// frames and images.
#include <gtest/gtest.h>

#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// Adds one 1 x 1 frame, so the picture has a frame but neither a global nor a local colour table.
TGIFImage& ImageWithOneFrame(TGIFImage& image) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->DoSetBounds(0, 0, 1, 1);
    image.GetImages()->Add(std::move(frame));
    return image;
}

// Answers the message of an Exception thrown by the call, or an empty string when nothing is
// thrown. Exceptions of other types pass through.
QString RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}
}  // namespace

// The cases fix each step: 1 to 16 give 16, 17 gives 32, 200 gives 224, and anything above 256
// stays at 256. The second SetCapacity asks for less and must change nothing.
TEST(GifColorMap, CapacityGrowsInSteps) {
    const std::pair<int, int> cases[] = {{1, 16},  {2, 16},    {16, 16},   {17, 32},
                                         {33, 64}, {200, 224}, {256, 256}, {300, 256}};
    for (auto [asked, allocated] : cases) {
        TGIFImage image;
        TGIFColorMap* map = image.GetColorMap();
        map->SetCapacity(asked);
        EXPECT_EQ(map->GetCapacity(), allocated) << asked;
        map->SetCapacity(10);  // tables never shrink
        EXPECT_EQ(map->GetCapacity(), allocated) << asked;
    }
}

// Add answers each new entry's index. The 257th colour throws, and neither the count nor the last
// entry changes.
TEST(GifColorMap, FullTableOverflows) {
    TGIFImage image;
    TGIFColorMap* map = image.GetColorMap();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(map->Add(RGB(uint8_t(i), 0, 0)), i);
    EXPECT_EQ(map->GetBitsPerPixel(), 8);
    EXPECT_EQ(RaisedBy([&] { map->Add(clWhite); }), "Color table overflow");
    EXPECT_EQ(map->GetCount(), 256);
    EXPECT_EQ(map->GetColor(255), RGB(255, 0, 0));
}

// Bits per pixel is the smallest b of at least 1 with 2^b not below the count, and 0 when empty.
// For example, 5 entries give 3, since 4 < 5 <= 8. The header's colour resolution follows as bits
// − 1.
TEST(GifColorMap, BitsPerPixelFromEntryCount) {
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},  {2, 1},  {3, 2},   {4, 2},
                                         {5, 3},  {8, 3},  {9, 4},  {16, 4},  {17, 5},
                                         {33, 6}, {64, 6}, {65, 7}, {129, 8}, {256, 8}};
    for (auto [count, bits] : cases) {
        TGIFImage image;
        TGIFColorMap* map = image.GetColorMap();
        for (int i = 0; i < count; ++i) map->Add(RGB(uint8_t(i), 1, 2));
        EXPECT_EQ(map->GetBitsPerPixel(), bits) << count;
        EXPECT_EQ(image.GetHeader()->GetColorResolution(), bits - 1) << count;
    }
}

// Red sits at 0 and 2. AddUnique of blue finds entry 1 and adds nothing, while lime is appended at
// 3.
TEST(GifColorMap, LookupOrderFollowsTheSortFlag) {
    TGIFImage image;
    TGIFColorMap* map = image.GetColorMap();
    map->Add(clRed);
    map->Add(clBlue);
    map->Add(clRed);
    EXPECT_EQ(map->IndexOf(clRed), 2);  // unsorted: the last match
    map->SetSortFlag(true);
    EXPECT_EQ(map->IndexOf(clRed), 0);  // sorted: the first match
    EXPECT_EQ(map->IndexOf(clLime), -1);
    EXPECT_EQ(map->AddUnique(clBlue), 1);
    EXPECT_EQ(map->AddUnique(clLime), 3);
    EXPECT_FALSE(map->GetSortFlag());  // adding clears it
}

// On an empty table, GetColor warns first and then throws. On a filled table, an index past the
// end warns and answers entry 0. SetColor and Delete with a bad index throw. Delete(1) moves later
// entries down, so blue moves to 1.
TEST(GifColorMap, ColorOutOfRange) {
    TGIFImage image;
    std::vector<QString> warnings;
    image.OnWarning = [&](TObject* sender, TGIFSeverity, const QString& text) {
        EXPECT_EQ(sender, image.GetColorMap());
        warnings.push_back(text);
    };
    TGIFColorMap* map = image.GetColorMap();
    EXPECT_EQ(RaisedBy([&] { map->GetColor(0); }), "Color table is empty");
    EXPECT_EQ(warnings, std::vector<QString>{"Invalid color index"});
    for (TColor c : {clRed, clLime, clBlue, clWhite}) map->Add(c);
    warnings.clear();
    EXPECT_EQ(map->GetColor(5), clRed);  // entry 0 instead
    EXPECT_EQ(warnings, std::vector<QString>{"Invalid color index"});
    EXPECT_EQ(RaisedBy([&] { map->SetColor(4, clBlack); }), "Invalid color index");
    EXPECT_EQ(RaisedBy([&] { map->Delete(-1); }), "Invalid color index");
    map->Delete(1);
    EXPECT_EQ(map->GetCount(), 3);
    EXPECT_EQ(map->GetColor(1), clBlue);
}

// TColor keeps red in its low byte: 0x00FF8040 splits into red 0x40, green 0x80 and blue 0xFF.
TEST(GifColorMap, ConversionsKeepTheBytes) {
    const TGIFColor c = TGIFColorMap::Color2RGB(TColor(0x00FF8040));
    EXPECT_EQ(c.Red, 0x40);
    EXPECT_EQ(c.Green, 0x80);
    EXPECT_EQ(c.Blue, 0xFF);
    EXPECT_EQ(TGIFColorMap::RGB2Color(c), 0x00FF8040);
    // System colour codes are not translated: only the low three bytes count.
    EXPECT_EQ(TGIFColorMap::Color2RGB(clBtnFace), (TGIFColor{0x0F, 0x00, 0x00}));

    TGIFImage image;
    // Each quad reads blue, green, red, so the second quad (4, 5, 6) becomes red 6, green 5, blue
    // 4.
    const uint8_t quads[] = {1, 2, 3, 0, 4, 5, 6, 0};  // blue, green, red, reserved
    image.GetColorMap()->ImportColorTable(quads, 2);
    EXPECT_EQ(image.GetColorMap()->Entry(1), (TGIFColor{6, 5, 4}));
}

// An empty table exports no palette. Each exported entry carries 4 in its fourth field.
TEST(GifColorMap, ExportedPaletteHasNoCollapseEntries) {
    TGIFImage image;
    EXPECT_EQ(image.GetColorMap()->ExportPalette(), nullptr);
    image.GetColorMap()->Add(RGB(1, 2, 3));
    std::unique_ptr<TLogPalette> palette(image.GetColorMap()->ExportPalette());
    ASSERT_EQ(palette->entries.size(), 1u);
    EXPECT_EQ(palette->entries[0], (TPaletteEntry{1, 2, 3, 4}));
}

// Without goDither, GetPalette throws, and a second call throws the same way.
TEST(GifColorMap, ImageWithoutAnyTable) {
    TGIFImage image;
    ImageWithOneFrame(image);
    image.SetDrawOptions(image.GetDrawOptions().Exclude(goDither));
    EXPECT_EQ(RaisedBy([&] { image.GetPalette(); }), "No global or local color table defined");
    EXPECT_EQ(RaisedBy([&] { image.GetPalette(); }), "No global or local color table defined");

    // Dithering without the screen test answers the web palette.
    image.SetDrawOptions(TGIFDrawOptions{goDither});
    HPALETTE web = image.GetPalette();
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->entries.size(), 216u);
    // The 216 = 6 x 6 x 6 entries are indexed red * 36 + green * 6 + blue in steps of 51. Step (1,
    // 2, 3) is therefore 51, 102, 153.
    EXPECT_EQ(web->entries[1 * 36 + 2 * 6 + 3], (TPaletteEntry{51, 102, 153, 0}));
}

// A frame with no local table resolves to the picture's table and shares its palette. SetColor
// drops the cached palette, so the next GetPalette sees the new entry.
TEST(GifColorMap, FrameWithoutLocalTableUsesTheGlobalOne) {
    LoadResult r = Load(Join({Header(2, 2, 4), SmallFrame()}));
    ASSERT_FALSE(r.error);
    r.image->SetDrawOptions(TGIFDrawOptions{});
    TGIFSubImage* frame = r.Frame(0);
    EXPECT_EQ(frame->GetActiveColorMap(), r.image->GetColorMap());
    EXPECT_EQ(frame->GetPalette(), r.image->GetPalette());
    EXPECT_EQ(frame->GetPalette()->entries.size(), 4u);
    // A change of the table drops the cached palette.
    r.image->GetColorMap()->SetColor(3, RGB(200, 100, 50));
    EXPECT_EQ(r.image->GetPalette()->entries[3], (TPaletteEntry{200, 100, 50, 4}));
}

// Twenty entries need a capacity of 32, as 17 does in the capacity test. Assigning from an object
// that is not a colour table throws EConvertError.
TEST(GifColorMap, AssignCopiesEntriesAndSortFlag) {
    TGIFImage image;
    TGIFColorMap* from = image.GetColorMap();
    for (int i = 0; i < 20; ++i) from->Add(RGB(uint8_t(i), 0, 0));
    from->SetSortFlag(true);
    TGIFSubImage frame(&image);
    frame.GetColorMap()->Assign(from);
    EXPECT_EQ(frame.GetColorMap()->GetCount(), 20);
    EXPECT_EQ(frame.GetColorMap()->GetCapacity(), 32);
    EXPECT_TRUE(frame.GetColorMap()->GetSortFlag());
    EXPECT_EQ(frame.GetColorMap()->GetColor(19), RGB(19, 0, 0));
    EXPECT_THROW(frame.GetColorMap()->Assign(&image), EConvertError);
}
