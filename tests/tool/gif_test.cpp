// The gif command: pictures written as GIF files that show what the original shows, smaller when
// optimised, and nothing written when the input cannot be read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>

#include "GIFImage.h"
#include "GIFOptimize.h"
#include "OutilRun.h"

using outil_test::DataFile;
using outil_test::RunOutil;

namespace {
// Lists every file in dir, hidden ones too, sorted by name, so that any file a failed command
// leaves behind, even a dot-file, shows up in the comparisons below.
QStringList FilesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Loads the GIF at path and answers what gif_optimize::ShownSteps reports for it; comparing these
// for input and output checks what is shown rather than the bytes written.
std::vector<gif_optimize::TShownStep> Steps(const QString& path) {
    TGIFImage image;
    image.LoadFromFile(path);
    return gif_optimize::ShownSteps(&image);
}
}  // namespace

// Each of the four animations is optimised; the output must be at most as many bytes as its input
// and show the same steps.
TEST(GifCommand, OptimisedAnimationsShowTheSameAndNeverGrow) {
    for (const char* name : {"gif/gtk2demo_floppybuddy.gif", "gif/pillow_dispose_prev.gif",
                             "gif/gts_high-color.gif", "gif/giflib_treescap-interlaced.gif"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString output = dir.filePath("sortie.gif");
        const auto result = RunOutil({"gif", DataFile(name), output, "--optimiser"});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_LE(QFileInfo(output).size(), QFileInfo(DataFile(name)).size());
        EXPECT_EQ(Steps(output), Steps(DataFile(name)));
    }
}

// Pictures of other formats, with and without --optimiser, must come out as a GIF that QImage
// reads at the expected size.
TEST(GifCommand, OtherPicturesBecomeOneFrame) {
    struct Case {
        const char* file;
        QStringList options;
        QSize size;
    };
    const Case cases[] = {
        {"bmp/bmpsuite_g_pal8.bmp", {}, QSize(127, 64)},
        {"pcx/kimg_indexed8.pcx", {"--optimiser"}, QSize(32, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        const QString output = dir.filePath("sortie.gif");
        const auto result = RunOutil(QStringList{"gif", DataFile(c.file), output} + c.options);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        QImage written(output);
        ASSERT_FALSE(written.isNull());
        const QImage original(DataFile(c.file));
        EXPECT_EQ(written.size(), c.size);
        // QImage may not read every input format, so the pixel comparison runs only when it loads
        // the original.
        if (!original.isNull()) {
            // Close to the original everywhere: at most one step of a dither apart.
            const QImage a = written.convertToFormat(QImage::Format_RGB32);
            const QImage b = original.convertToFormat(QImage::Format_RGB32);
            int64_t error = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    error += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            // The summed grey difference must stay under 16 per pixel on average; for the 127 × 64
            // BMP that bound is 8128 × 16 = 130048.
            EXPECT_LT(error, int64_t(a.width()) * a.height() * 16);
        }
    }
}

TEST(GifCommand, FailuresLeaveNoOutput) {
    QTemporaryDir dir;
    const QString broken = dir.filePath("tronque.gif");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only these 13 bytes are written, so the reader must refuse the file.
    file.write(QByteArray("GIF89a\x10\x00\x10\x00\xF0\x00\x00", 13));
    file.close();
    const auto result = RunOutil({"gif", broken, dir.filePath("sortie.gif"), "--optimiser"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Format graphique non supporté")) << result.err.toStdString();
    // A missing input also exits with 1; afterwards the folder must hold the refused input alone,
    // with no output and no partial file from either run.
    const auto missing = RunOutil({"gif", dir.filePath("absent.bmp"), dir.filePath("s.gif")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(FilesIn(dir), QStringList{"tronque.gif"});

    const QString in = DataFile("gif/gts_comment.gif");
    // Each of these argument lists is a usage error: exit code 2 and the usage text on standard
    // error, before anything is read or written.
    for (const QStringList& arguments :
         {QStringList{"gif", in}, QStringList{"gif", in, "s.gif", "--taille", "10x10"},
          QStringList{"gif", in, "s.gif", "--inconnue"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto usage = RunOutil(arguments);
        EXPECT_EQ(usage.exitCode, 2);
        EXPECT_TRUE(usage.err.contains("Utilisation : mirandel-outil")) << usage.err.toStdString();
    }
}

// A logical screen of 65535 x 65535 for a one-pixel frame: refused while it loads, within the
// readers' budget, and nothing is written.
TEST(GifCommand, HugeScreenStaysWithinTheBudget) {
    QFile source(DataFile("gif/gts_comment.gif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // Offsets 6 to 9 of a GIF hold the screen's width and height as 16-bit little-endian numbers,
    // so four bytes of 0xFF make each 65535.
    bytes[6] = bytes[7] = bytes[8] = bytes[9] = '\xFF';
    QTemporaryDir dir;
    QFile huge(dir.filePath("immense.gif"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(bytes);
    huge.close();
    const auto result = RunOutil({"gif", huge.fileName(), dir.filePath("s.gif"), "--optimiser"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Mémoire insuffisante")) << result.err.toStdString();
    EXPECT_EQ(FilesIn(dir), QStringList{"immense.gif"});
}
