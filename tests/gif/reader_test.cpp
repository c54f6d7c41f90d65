// Reading GIF streams: leniency, strictness, warnings and errors with their texts, where the
// stream is left, progress reports, and the open points (code sizes above 11, long
// application blocks, frames larger than any real picture).
#include <gtest/gtest.h>

#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// The GIF trailer byte. Cases add it themselves, so leaving it out or replacing it tests how the
// reader ends a stream.
const Bytes kTrailer = {0x3B};

// NETSCAPE2.0 looping extension with the given data sub-blocks (terminator added).
Bytes Looping(const Bytes& subBlocks) {
    // Introducer 0x21, application label 0xFF and block size 11, then eight identifier bytes and
    // three authentication bytes. Callers pass sub-blocks with their own size bytes: Looping({3,
    // 1, 5, 0}) is one three-byte sub-block holding identifier 1 and the little-endian loop count
    // 5.
    Bytes out = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    out.insert(out.end(), subBlocks.begin(), subBlocks.end());
    out.push_back(0);
    return out;
}

// One row of the table that EdgeCasesAndFailures walks; each row goes through its own Load call.
struct ReadCase {
    const char* name;
    Bytes bytes;
    int frames;            // frames in the image afterwards
    QStringList warnings;  // in order
    const char* error;     // GIFException text, or null
    int64_t position;      // where the stream stands afterwards; -1: at its end
};

// A 2 by 2 screen, one frame and the trailer. FramesHoldTheirPixelsAndTables reads its pixels, and
// its length marks where the reader stops when bytes follow the trailer.
const Bytes kSmallGif = Join({Header(2, 2), SmallFrame(), kTrailer});

// Each error row expects position 0: a failed load leaves the stream where it began, even when the
// failure comes after a good frame. Successful rows read to the end, except the one with bytes
// after the trailer.
std::vector<ReadCase> Cases() {
    const Bytes prefix = {'M', 'A', 'C', '1'};
    Bytes lower = kSmallGif;
    // Only the three signature bytes change and the version stays, so this row tests letter case
    // alone.
    lower[0] = 'g', lower[1] = 'i', lower[2] = 'f';
    Bytes version = kSmallGif;
    version[3] = 'X', version[4] = 'Y', version[5] = 'Z';
    // The extra 0x00 doubles the block terminator. The reader warns and closes an empty frame that
    // keeps the control extension, as DoubledTerminatorLeavesTheControlExtensionAlone checks.
    const Bytes doubledTerminator = Join({ControlExtension(0x01), {0x00}});
    const Bytes withTable = Header(2, 2, 4);
    // Dropping the last two bytes leaves the global colour table short, so the load fails with
    // "Premature end of data" instead of reading a smaller table.
    const Bytes cutTable(withTable.begin(), withTable.end() - 2);
    // A cut control extension only warns and keeps one frame, while a cut comment or image
    // descriptor fails the whole load.
    return {
        {"4-byte prefix", Join({prefix, kSmallGif}), 1, {}, nullptr, -1},
        {"lower-case signature", lower, 1, {}, nullptr, -1},
        {"any version text", version, 1, {}, nullptr, -1},
        {"screen descriptor only", Header(2, 2, 0), 0, {}, nullptr, -1},
        {"zero bytes between frames and before the trailer",
         Join({Header(2, 2), SmallFrame(), {0, 0}, SmallFrame(), {0}, kTrailer}),
         2,
         {},
         nullptr,
         -1},
        {"trailer then more bytes",
         Join({kSmallGif, {1, 2, 3}}),
         1,
         {},
         nullptr,
         int64_t(kSmallGif.size())},
        {"no trailer", Join({Header(2, 2), SmallFrame()}), 1, {}, nullptr, -1},
        {"trailer 0x00 then the end", Join({Header(2, 2), SmallFrame(), {0}}), 1, {}, nullptr, -1},
        {"comment after the last image",
         Join({Header(2, 2), SmallFrame(), Comment("end"), kTrailer}),
         2,
         {},
         nullptr,
         -1},
        {"doubled block terminator after a control extension",
         Join({Header(2, 2), doubledTerminator, SmallFrame(), kTrailer}),
         2,
         {"Invalid extension introducer"},
         nullptr,
         -1},
        {"unknown block type",
         Join({Header(2, 2), SmallFrame(), {0x42}}),
         1,
         {"Unknown GIF block type", "Invalid Image trailer"},
         nullptr,
         -1},
        {"invalid signature",
         {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         {},
         "Invalid GIF signature",
         0},
        {"signature cut short", {'G', 'I', 'F'}, 0, {}, "Premature end of data", 0},
        {"screen descriptor cut short",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0},
         0,
         {},
         "Premature end of data",
         0},
        {"global table cut short", cutTable, 0, {}, "Premature end of data", 0},
        {"extension label 0xF0",
         Join({Header(2, 2), {0x21, 0xF0, 0}, SmallFrame()}),
         0,
         {},
         "Unknown extension type",
         0},
        {"stream ends after the introducer",
         Join({Header(2, 2), {0x21}}),
         0,
         {},
         "Unknown extension type",
         0},
        {"application block size 5",
         Join({Header(2, 2), {0x21, 0xFF, 5, 1, 2, 3, 4, 5, 0}}),
         0,
         {},
         "Unsupported Application Extension block size",
         0},
        {"looping sub-block too short",
         Join({Header(2, 2), Looping({1, 1}), SmallFrame()}),
         0,
         {},
         "Invalid GIF data",
         0},
        {"control extension cut short",
         Join({Header(2, 2), {0x21, 0xF9, 4, 1}}),
         1,
         {"Premature end of data"},
         nullptr,
         -1},
        {"comment cut short",
         Join({Header(2, 2), {0x21, 0xFE, 5, 'a'}}),
         0,
         {},
         "Premature end of data",
         0},
        {"image descriptor cut short",
         Join({Header(2, 2), {0x2C, 0, 0}}),
         0,
         {},
         "Premature end of data",
         0},
        {"second frame fails: the first stays",
         Join({Header(2, 2), SmallFrame(), {0x2C, 0}}),
         1,
         {},
         "Premature end of data",
         0},
        {"minimum code size 12",
         Join({Header(2, 2), Descriptor(2, 2), {12, 0}}),
         0,
         {},
         "Invalid LZW minimum code size (above 11)",
         0},
        {"width 0 takes the screen's size",
         Join(
             {Header(2, 2), Descriptor(0, 5), ImageData(2, PackCodes({{4, 3}, {5, 3}})), kTrailer}),
         1,
         {"Image exceeds Logical Screen size"},
         nullptr,
         -1},
    };
}
}  // namespace

// Load gathers the frames, the warning texts, any error with its exception class name, the stream
// position and the stream size into one LoadResult.
TEST(GifReader, EdgeCasesAndFailures) {
    for (const ReadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        LoadResult r = Load(c.bytes);
        EXPECT_EQ(r.FrameCount(), c.frames);
        EXPECT_EQ(r.WarningTexts(), c.warnings);
        if (c.error) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(*r.error, c.error);
            EXPECT_EQ(r.errorClass, "GIFException");
        } else {
            // The streamed text is built only when the check fails, that is when r.error holds a
            // message, so the dereference runs only then.
            EXPECT_FALSE(r.error) << r.error->toStdString();
        }
        // A position of -1 in a row stands for r.size, the stream's length.
        EXPECT_EQ(r.position, c.position < 0 ? r.size : c.position);
    }
}

// Three junk bytes come first and reading starts at offset 3. The unknown label 0xF0 fails the
// load, and the position must return to 3, not to 0.
TEST(GifReader, FailedLoadPutsTheStreamBackWhereItBegan) {
    const Bytes bytes = Join({{9, 9, 9}, Header(2, 2), {0x21, 0xF0, 0}});
    TReadOnlyMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(3);
    TGIFImage image;
    EXPECT_THROW(image.LoadFromStream(&stream), GIFException);
    EXPECT_EQ(stream.GetPosition(), 3);
}

TEST(GifReader, FramesHoldTheirPixelsAndTables) {
    LoadResult r = Load(kSmallGif);
    ASSERT_EQ(r.FrameCount(), 1);
    // Indices are in row order: top row 1, 2; bottom row 3, 0.
    EXPECT_EQ(r.Pixels(0), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(r.image->GetColorMap()->GetCount(), 4);
    EXPECT_FALSE(r.image->GetColorMap()->GetSortFlag());
    EXPECT_EQ(r.image->GetWidth(), 2);
}

// The screen is 3 by 2 and the descriptor gives width 0, so the frame takes both sides from the
// screen.
TEST(GifReader, ScreenSizeStandsInForAZeroWidth) {
    const Bytes bytes = Join({Header(3, 2), Descriptor(0, 5),
                              ImageData(2, PackCodes({{4, 3}, {1, 3}, {1, 3}, {5, 3}})), kTrailer});
    // With minimum code size 2 the clear code is 4 and the end code 5, read as 3-bit codes. Clear,
    // 1, 1, end gives two pixels of index 1, and the other four stay 0.
    LoadResult r = Load(bytes);
    ASSERT_EQ(r.FrameCount(), 1);
    EXPECT_EQ(r.Frame(0)->GetWidth(), 3);
    EXPECT_EQ(r.Frame(0)->GetHeight(), 2);
    EXPECT_EQ(r.Pixels(0), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));  // the end code comes third
}

// Flags 0x05 set the transparency bit and a disposal field of 1, read as dmNoDisposal. All three
// extensions before the image go to it in stream order.
TEST(GifReader, ExtensionsBelongToTheFollowingImage) {
    const Bytes bytes = Join({Header(2, 2), ControlExtension(0x05, 20, 3), Comment("between"),
                              Looping({3, 1, 5, 0}), SmallFrame(), Comment("after"), kTrailer});
    LoadResult r = Load(bytes);
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.FrameCount(), 2);
    TGIFSubImage* image = r.Frame(0);
    ASSERT_EQ(image->GetExtensions()->GetCount(), 3);
    ASSERT_NE(image->GetGraphicControlExtension(), nullptr);
    EXPECT_EQ(image->GetGraphicControlExtension()->GetDelay(), 20);
    EXPECT_EQ(image->GetGraphicControlExtension()->GetDisposal(), dmNoDisposal);
    EXPECT_TRUE(image->GetTransparent());
    auto* comment = dynamic_cast<TGIFCommentExtension*>(image->GetExtensions()->GetExtension(1));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->GetComment(), QStringList{"between"});
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(image->GetExtensions()->GetExtension(2));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetLoopCount(), 5);

    // The comment before the trailer is a frame of its own, without pixels.
    TGIFSubImage* tail = r.Frame(1);
    EXPECT_TRUE(tail->GetEmpty());
    ASSERT_EQ(tail->GetExtensions()->GetCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFCommentExtension*>(tail->GetExtensions()->GetExtension(0)), nullptr);
}

TEST(GifReader, DoubledTerminatorLeavesTheControlExtensionAlone) {
    // Flags 0x01 set only the transparency bit. Because the extra terminator closes the first
    // frame, that bit must not reach frame 1.
    const Bytes bytes =
        Join({Header(2, 2), ControlExtension(0x01, 0, 2), {0x00}, SmallFrame(), kTrailer});
    LoadResult r = Load(bytes);
    ASSERT_EQ(r.FrameCount(), 2);
    EXPECT_TRUE(r.Frame(0)->GetEmpty());
    EXPECT_NE(r.Frame(0)->GetGraphicControlExtension(), nullptr);
    EXPECT_EQ(r.Frame(1)->GetGraphicControlExtension(), nullptr);
    EXPECT_FALSE(r.Frame(1)->GetTransparent());
    // The warning's sender is frame 0's extension list, where the stray byte was met.
    EXPECT_EQ(r.warnings[0].sender, r.Frame(0)->GetExtensions());
}

TEST(GifReader, ApplicationExtensions) {
    // The reader does not know identifier "XYZZY001" with authentication "1.0", so it keeps the
    // block raw with both data sub-blocks, of sizes 3 and 1.
    const Bytes unknown = {0x21, 0xFF, 11,  'X', 'Y', 'Z', 'Z', 'Y', '0',
                           '0',  '1',  '1', '.', '0', 3,   'a', 'b', 'c',  // first data sub-block
                           1,    'd',                                      // second
                           0};                                             // terminator
    // Block size 10 fills the eight identifier bytes and only two of the three authentication
    // bytes.
    const Bytes shortIdentifier = {0x21, 0xFF, 10,  'S', 'H', 'O', 'R',
                                   'T',  'I',  'D', 'E', 'N', 'T', 0};
    // Block size 12: the identifier is the first 11 bytes, the twelfth is skipped.
    const Bytes longBlock = {0x21, 0xFF, 12,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                             'E',  '2',  '.', '0', '!', 3,   1,   7,   0,   0};
    // Buffer-size sub-block (identifier 2) then the loop count, both read.
    const Bytes animexts = {0x21, 0xFF, 11, 'A',  'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.',
                            '0',  5,    2,  0x10, 0,   0,   0,   3,   1,   2,   0,   0};
    LoadResult r = Load(Join(
        {Header(2, 2), unknown, shortIdentifier, longBlock, animexts, SmallFrame(), kTrailer}));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    TGIFExtensionList* list = r.Frame(0)->GetExtensions();
    ASSERT_EQ(list->GetCount(), 4);
    auto* raw = dynamic_cast<TGIFUnknownAppExtension*>(list->GetExtension(0));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetIdentifier(), "XYZZY001");
    ASSERT_EQ(raw->GetBlocks().size(), 2u);
    EXPECT_EQ(raw->GetBlocks()[0]->GetSize(), 3);
    EXPECT_EQ(raw->GetBlocks()[1]->GetData()[0], 'd');
    auto* ten = dynamic_cast<TGIFUnknownAppExtension*>(list->GetExtension(1));
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->GetIdentifier(), "SHORTIDE");
    EXPECT_EQ(ten->GetAuthentication(), "NT");  // the eleventh byte stays 0
    EXPECT_EQ(ten->GetRec().Authentication[2], 0);
    // The twelve-byte block still yields NETSCAPE2.0 from its first eleven bytes, so the sub-block
    // 3, 1, 7, 0 is read as loop count 7.
    auto* looping = dynamic_cast<TGIFAppExtNSLoop*>(list->GetExtension(2));
    ASSERT_NE(looping, nullptr);
    EXPECT_EQ(looping->GetLoopCount(), 7);
    // ANIMEXTS1.0 is read with the same loop class. Its first sub-block, identifier 2, holds 16 as
    // the little-endian bytes 0x10 0 0 0, and the second gives the loop count 2.
    auto* buffered = dynamic_cast<TGIFAppExtNSLoop*>(list->GetExtension(3));
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->GetBufferSize(), 16);
    EXPECT_EQ(buffered->GetLoopCount(), 2);
}

// The comment attaches to the second frame, so three frames give five reports: a start at 0, one
// running report per frame, and an end at 100 with redraw set.
TEST(GifReader, ProgressReports) {
    const Bytes bytes =
        Join({Header(2, 2), SmallFrame(), Comment("x"), SmallFrame(), SmallFrame(), kTrailer});
    LoadResult r = Load(bytes);
    ASSERT_EQ(r.FrameCount(), 3);
    ASSERT_EQ(r.progress.size(), 5u);
    EXPECT_EQ(r.progress.front().stage, psStarting);
    EXPECT_EQ(r.progress.front().percent, 0);
    EXPECT_FALSE(r.progress.front().redraw);
    int last = 0;
    // Running percentages must never fall; of them, only the last is checked for an exact value.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(r.progress[i].stage, psRunning);
        EXPECT_GE(r.progress[i].percent, last);
        EXPECT_FALSE(r.progress[i].redraw);
        last = r.progress[i].percent;
    }
    EXPECT_EQ(r.progress[3].percent, 99);  // only the trailer byte is left
    EXPECT_EQ(r.progress.back().stage, psEnding);
    EXPECT_EQ(r.progress.back().percent, 100);
    EXPECT_TRUE(r.progress.back().redraw);
    for (const ProgressReport& p : r.progress) EXPECT_EQ(p.message, "Loading...");

    // A load that fails right after the header reports only its start and an end at 0 percent.
    LoadResult failed = Load(Join({Header(2, 2), {0x21, 0xF0}}));
    ASSERT_EQ(failed.progress.size(), 2u);
    EXPECT_EQ(failed.progress.back().stage, psEnding);
    EXPECT_EQ(failed.progress.back().percent, 0);
}

// The error class is EOutOfMemory rather than GIFException, yet the stream still goes back to 0
// and no frame is kept. 65535 by 65535 is about 4.29 billion pixels.
TEST(GifReader, FrameLargerThanAnyPictureIsRefusedBeforeAllocating) {
    // 65535 x 65535 pixels from a file of a few dozen bytes.
    const Bytes bytes = Join({Header(2, 2), Descriptor(65535, 65535),
                              ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}})), kTrailer});
    LoadResult r = Load(bytes);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorClass, "EOutOfMemory");
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.FrameCount(), 0);
}

// GetImages also counts frames without pixels, so only the six frames that have pixels are
// compared.
TEST(GifReader, RealFilesLoadThroughLoadFromFile) {
    TGIFImage image;
    image.LoadFromFile(TestData("gif/gtk2demo_floppybuddy.gif"));
    EXPECT_EQ(image.GetWidth(), 80);
    EXPECT_EQ(image.GetHeight(), 70);
    int withPixels = 0;
    for (int i = 0; i < image.GetImages()->GetCount(); ++i)
        withPixels += !image.GetImages()->GetImage(i)->GetEmpty();
    EXPECT_EQ(withPixels, 6);
    // A missing file throws EFOpenError, not GIFException.
    EXPECT_THROW(image.LoadFromFile(TestData("gif/no such file.gif")), EFOpenError);
}
