// Real GIF files: every frame decodes to the same colour indexes as giflib gives, and what the
// writer makes of a loaded picture reads back to the same model.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QDir>

#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// Only files directly in the data folder, sorted by name so that failures come in a stable order.
QStringList GifFiles() {
    QDir dir(TestData("gif"));
    QStringList files;
    for (const QString& name : dir.entryList({"*.gif"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The files where this reader deliberately differs from giflib, and how.
const char* DeliberateDifference(const QString& file) {
    // An extension label that no class is registered for ends the load here; giflib skips
    // the block.
    if (file.endsWith("gts_unknown-extension.gif")) return "Unknown extension type";
    // giflib refuses minimum code sizes above 8 (see MaxCodeSizeMatchesItsTwin).
    if (file.endsWith("gts_max-codes.gif")) return "";
    // nullptr means the file is compared with giflib; an empty string means it is skipped there;
    // any other text is the load error expected instead.
    return nullptr;
}

struct GiflibFrame {
    int left, top, width, height;
    std::vector<uint8_t> pixels;
};

// Returns no frames when giflib cannot open the file or fails to read it all; the file is closed
// in both cases.
std::vector<GiflibFrame> DecodeWithGiflib(const QString& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.toLocal8Bit().constData(), &error);
    if (!gif) return {};
    std::vector<GiflibFrame> frames;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            const GifImageDesc& d = image.ImageDesc;
            // RasterBits holds width times height indexes for the frame, so copying exactly that
            // many gives the frame's pixels.
            frames.push_back({d.Left, d.Top, d.Width, d.Height,
                              std::vector<uint8_t>(image.RasterBits,
                                                   image.RasterBits + size_t(d.Width) * d.Height)});
        }
    }
    DGifCloseFile(gif, &error);
    return frames;
}

// Leaves out frames without pixel data, so the count lines up with giflib's image count.
std::vector<TGIFSubImage*> FramesWithPixels(TGIFImage& image) {
    std::vector<TGIFSubImage*> frames;
    for (int i = 0; i < image.GetImages()->GetCount(); ++i)
        if (!image.GetImages()->GetImage(i)->GetEmpty())
            frames.push_back(image.GetImages()->GetImage(i));
    return frames;
}

std::vector<uint8_t> PixelsOf(const TGIFSubImage* frame) {
    return std::vector<uint8_t>(frame->GetData(), frame->GetData() + frame->GetDataSize());
}
}  // namespace

TEST(GifFiles, SameIndexesAsGiflib) {
    const QStringList files = GifFiles();
    // A floor on the file count, so that a missing or emptied data folder cannot pass as success.
    ASSERT_GE(files.size(), 20);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QStringList warnings;
        TGIFImage image;
        image.OnWarning = [&](TObject*, TGIFSeverity, const QString& text) { warnings << text; };
        if (const char* difference = DeliberateDifference(file)) {
            // An empty difference skips the file entirely; otherwise the load must throw exactly
            // the named message.
            if (!*difference) continue;
            try {
                image.LoadFromFile(file);
                ADD_FAILURE() << "loaded";
            } catch (const GIFException& e) {
                EXPECT_EQ(e.Message(), difference);
            }
            continue;
        }
        image.LoadFromFile(file);
        const std::vector<GiflibFrame> expected = DecodeWithGiflib(file);
        const std::vector<TGIFSubImage*> frames = FramesWithPixels(image);
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i]->GetLeft(), expected[i].left);
            EXPECT_EQ(frames[i]->GetTop(), expected[i].top);
            EXPECT_EQ(frames[i]->GetWidth(), expected[i].width);
            EXPECT_EQ(frames[i]->GetHeight(), expected[i].height);
            EXPECT_TRUE(PixelsOf(frames[i]) == expected[i].pixels);
        }
    }
}

TEST(GifFiles, InterlacedAndPlainTwinsDecodeAlike) {
    const std::pair<const char*, const char*> twins[] = {
        {"gif/go_video-001.gif", "gif/go_video-001.interlaced.gif"},
        {"gif/giflib_treescap.gif", "gif/giflib_treescap-interlaced.gif"},
    };
    for (auto [plain, interlaced] : twins) {
        TGIFImage a, b;
        a.LoadFromFile(TestData(plain));
        b.LoadFromFile(TestData(interlaced));
        // Both twins must decode to the same top-down pixels, so the interlaced file's rows are
        // placed back in display order.
        EXPECT_FALSE(a.GetImages()->GetImage(0)->GetInterlaced());
        EXPECT_TRUE(b.GetImages()->GetImage(0)->GetInterlaced());
        EXPECT_TRUE(PixelsOf(a.GetImages()->GetImage(0)) == PixelsOf(b.GetImages()->GetImage(0)))
            << plain;
    }
}

// The same picture coded with a minimum code size of 11 (12-bit codes from the start, the table
// full after 2046 codes) and with 4: the same colours pixel for pixel.
TEST(GifFiles, MaxCodeSizeMatchesItsTwin) {
    TGIFImage wide, narrow;
    wide.LoadFromFile(TestData("gif/gts_max-codes.gif"));
    narrow.LoadFromFile(TestData("gif/gts_4095-codes.gif"));
    TGIFSubImage* a = wide.GetImages()->GetImage(0);
    TGIFSubImage* b = narrow.GetImages()->GetImage(0);
    // The picture is 100 by 100, one index byte per pixel.
    ASSERT_EQ(a->GetDataSize(), 100u * 100u);
    ASSERT_EQ(b->GetDataSize(), a->GetDataSize());
    int differences = 0;
    // Colours, not indexes, are compared through each frame's active table, so the two files need
    // not order their palettes alike.
    for (uint32_t i = 0; i < a->GetDataSize(); ++i)
        differences += a->GetActiveColorMap()->GetColor(a->GetData()[i]) !=
                       b->GetActiveColorMap()->GetColor(b->GetData()[i]);
    EXPECT_EQ(differences, 0);
}

TEST(GifFiles, WrittenFilesReadBackToTheSameModel) {
    for (const QString& file : GifFiles()) {
        // Only files expected to fail loading are skipped; the file giflib refuses is still saved
        // and read back.
        if (const char* difference = DeliberateDifference(file); difference && *difference)
            continue;
        SCOPED_TRACE(file.toStdString());
        TGIFImage original;
        original.LoadFromFile(file);
        TMemoryStream written;
        original.SaveToStream(&written);
        // Rewound so that the copy reads from the start of what was written.
        written.SetPosition(0);
        QStringList warnings;
        TGIFImage copy;
        copy.OnWarning = [&](TObject*, TGIFSeverity, const QString& text) { warnings << text; };
        copy.LoadFromStream(&written);
        EXPECT_EQ(warnings, QStringList());
        // The reader must consume exactly the written bytes, nothing left over.
        EXPECT_EQ(written.GetPosition(), written.GetSize());
        EXPECT_EQ(copy.GetWidth(), original.GetWidth());
        EXPECT_EQ(copy.GetHeight(), original.GetHeight());
        EXPECT_EQ(copy.GetVersion(), original.GetVersion());
        ASSERT_EQ(copy.GetColorMap()->GetCount(), original.GetColorMap()->GetCount());
        for (int c = 0; c < copy.GetColorMap()->GetCount(); ++c)
            EXPECT_EQ(copy.GetColorMap()->Entry(c), original.GetColorMap()->Entry(c));
        ASSERT_EQ(copy.GetImages()->GetCount(), original.GetImages()->GetCount());
        for (int i = 0; i < copy.GetImages()->GetCount(); ++i) {
            TGIFSubImage* a = original.GetImages()->GetImage(i);
            TGIFSubImage* b = copy.GetImages()->GetImage(i);
            EXPECT_EQ(b->GetBoundsRect(), a->GetBoundsRect());
            EXPECT_EQ(b->GetInterlaced(), a->GetInterlaced());
            EXPECT_EQ(b->GetColorMap()->GetCount(), a->GetColorMap()->GetCount());
            EXPECT_TRUE(PixelsOf(a) == PixelsOf(b)) << i;
            ASSERT_EQ(b->GetExtensions()->GetCount(), a->GetExtensions()->GetCount());
            // Extensions are compared by class record, so each must be read back as the same class
            // it was written from.
            for (int e = 0; e < a->GetExtensions()->GetCount(); ++e)
                EXPECT_EQ(b->GetExtensions()->GetExtension(e)->ClassType(),
                          a->GetExtensions()->GetExtension(e)->ClassType());
            EXPECT_EQ(b->GetTransparent(), a->GetTransparent());
        }
    }
}

TEST(GifFiles, FramesKeepTheirPixelsWhileOtherPicturesComeAndGo) {
    // Small frames of different pictures share pixel memory: dropping some pictures and loading
    // others must leave every remaining frame as it was decoded.
    QStringList files;
    // Only files with no difference at all, so that each one has a giflib decoding to compare
    // against.
    for (const QString& file : GifFiles())
        if (!DeliberateDifference(file)) files << file;
    std::vector<std::unique_ptr<TGIFImage>> images;
    const auto loadAll = [&] {
        for (const QString& file : files) {
            images.push_back(std::make_unique<TGIFImage>());
            images.back()->LoadFromFile(file);
        }
    };
    loadAll();
    // Frees every picture at an even index from the first load, giving their pixel memory back
    // while the rest stay alive.
    for (size_t i = 0; i < images.size(); i += 2) images[i].reset();
    // The second load appends, so `images` now holds two entries per file.
    loadAll();
    for (size_t i = 0; i < images.size(); ++i) {
        if (!images[i]) continue;
        // Image i came from file i modulo the file count: with 30 files, image 31 is file 1 of the
        // second load.
        const QString& file = files[qsizetype(i % size_t(files.size()))];
        SCOPED_TRACE(file.toStdString());
        const std::vector<GiflibFrame> expected = DecodeWithGiflib(file);
        const std::vector<TGIFSubImage*> frames = FramesWithPixels(*images[i]);
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t k = 0; k < frames.size(); ++k)
            EXPECT_TRUE(PixelsOf(frames[k]) == expected[k].pixels);
    }
}
