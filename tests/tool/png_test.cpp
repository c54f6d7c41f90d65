// The png and vignette commands draw what the picture view draws, and leave no file behind when
// they fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

#include "ExtCtrls.h"
#include "OutilRun.h"

using outil_test::DataFile;
using outil_test::RunOutil;

namespace {

// What the picture view shows of a file at that size (the view stretches pictures to its whole
// client area).
QImage ViewPicture(const QString& path, int width, int height) {
    TImage view;
    view.resize(width, height);
    view.SetStretch(true);
    view.Picture()->LoadFromFile(path);
    view.show();
    // The grab is turned into RGB32, the format OnBackground produces, so both sides are opaque
    // pixels of one format.
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The tool's picture laid on the view's background, as the view lays a picture on it.
QImage OnBackground(const QImage& picture, QColor background) {
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(background);
    // SourceOver, QPainter's default, blends the picture's translucent pixels onto the filled
    // background; fully transparent ones leave the background as it is.
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    return out;
}

// Pixels whose channels differ by more than a rounding step.
int DifferentPixels(const QImage& a, const QImage& b) {
    // A size mismatch counts as more differences than there are pixels, more than any case's
    // tolerance allows.
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            // A channel may differ by up to 2 without counting, which leaves room for rounding
            // between the two drawing paths.
            count += d > 2;
        }
    return count;
}

QStringList FilesIn(const QTemporaryDir& dir) {
    // Hidden files are listed too, so a leftover whose name starts with a dot also fails the
    // check; sorting by name makes the list comparable with a fixed one.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct ViewCase {
    const char* file;
    int width, height;
    // Metafiles draw smoothed edges: a half-covered pixel laid on transparency and then on the
    // background rounds differently from one drawn on the background at once.
    bool smoothEdges = false;
};

TEST(PngCommand, DrawsWhatThePictureViewShows) {
    const ViewCase cases[] = {
        {"bmp/bmpsuite_g_pal8rle.bmp", 127, 64},
        {"bmp/bmpsuite_g_rgb24.bmp", 200, 90},
        {"ico/wx_horse_4bpp.ico", 64, 64},
        {"jpeg/go_video-001.q50.420.jpeg", 150, 100},
        {"pcx/kimg_16color_1bit4planes.pcx", 90, 70},
        {"pcx/kimg_indexed8.pcx", 300, 200},
        {"wmf/libwmf-ant.wmf", 240, 180, true},
        {"emf/lo_sine_wave_chart.emf", 320, 200, true},
        {"gif/gts_transparent.gif", 40, 30},
        {"gif/giflib_treescap-interlaced.gif", 80, 60},
        {"gif/gtk2demo_floppybuddy.gif", 152, 124},  // an animation: its first frame
    };
    QTemporaryDir dir;
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case writes to the same output path in one temporary directory.
        const QString output = dir.filePath("sortie.png");
        const QString size = QStringLiteral("%1x%2").arg(c.width).arg(c.height);
        // --taille asks for the picture drawn at that size, e.g. "127x64", matching the view's
        // client area.
        const auto result = RunOutil({"png", DataFile(c.file), output, "--taille", size});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QImage drawn(output);
        ASSERT_EQ(drawn.size(), QSize(c.width, c.height));
        TImage probe;
        // The view's background colour, read from a TImage's palette, is what the picture's
        // transparent parts show through.
        const QColor background = probe.palette().color(probe.backgroundRole());
        // Exact agreement is required except for metafiles, which may differ in one pixel per
        // thousand: for 240x180 that is 43200 / 1000 = 43 pixels.
        EXPECT_LE(DifferentPixels(OnBackground(drawn, background),
                                  ViewPicture(DataFile(c.file), c.width, c.height)),
                  c.smoothEdges ? c.width * c.height / 1000 : 0);
    }
}

TEST(PngCommand, NaturalSizeWithoutTaille) {
    QTemporaryDir dir;
    const QString output = dir.filePath("sortie.png");
    const struct {
        const char* file;
        QSize size;
    } cases[] = {{"bmp/bmpsuite_g_pal8.bmp", {127, 64}},
                 {"gif/gtk2demo_floppybuddy.gif", {80, 70}},
                 {"rtf/rtfwriter_la_dame_fr.rtf", {794, 1123}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Without --taille the output takes the file's own size; for the animated GIF that is
        // 80x70, smaller than the 152x124 that the view case stretched it to.
        ASSERT_EQ(RunOutil({"png", DataFile(c.file), output}).exitCode, 0);
        EXPECT_EQ(QImage(output).size(), c.size);
    }
}

// Every frame of an animation, numbered; a frame alone is the same picture as in the series.
TEST(PngCommand, AllFramesOfAnAnimation) {
    QTemporaryDir dir;
    // --toutes writes one file per frame, numbered from 1 after a dash placed before the
    // extension.
    const auto all = RunOutil(
        {"png", DataFile("gif/gtk2demo_floppybuddy.gif"), dir.filePath("f.png"), "--toutes"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(FilesIn(dir),
              QStringList({"f-1.png", "f-2.png", "f-3.png", "f-4.png", "f-5.png", "f-6.png"}));
    // --image is one-based: 3 picks the frame that the series wrote as f-3.png.
    const auto third = RunOutil({"png", DataFile("gif/gtk2demo_floppybuddy.gif"),
                                 dir.filePath("trois.png"), "--image", "3"});
    ASSERT_EQ(third.exitCode, 0);
    EXPECT_EQ(QImage(dir.filePath("trois.png")), QImage(dir.filePath("f-3.png")));
    // The frames must differ, otherwise the equality above would prove nothing about picking the
    // third.
    EXPECT_NE(QImage(dir.filePath("f-3.png")), QImage(dir.filePath("f-4.png")));
}

// An RTF document is laid out as a page: text shows on white.
TEST(PngCommand, DocumentAsItsFirstPage) {
    QTemporaryDir dir;
    const QString output = dir.filePath("page.png");
    const auto result =
        RunOutil({"png", DataFile("rtf/rtfwriter_la_dame_fr.rtf"), output, "--taille", "397x561"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QImage page = QImage(output).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(397, 561));
    // The bottom-right corner is expected to show the page's white.
    EXPECT_EQ(page.pixel(page.width() - 1, page.height() - 1), qRgb(255, 255, 255));
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 100;
    // More than 500 pixels darker than grey 100 show that text was drawn on the page rather than
    // left blank.
    EXPECT_GT(dark, 500);
}

struct Broken {
    const char* name;
    QByteArray bytes;
    const char* message;
};

TEST(PngCommand, UnreadableFilesExitWithTheViewersTextAndNoOutput) {
    // Each entry is a file name, bytes the readers are expected to refuse, and the viewer's text
    // the error must contain; plain text named .rtf is expected to give the read failure rather
    // than the unsupported-format one.
    const Broken cases[] = {
        {"tronque.gif", QByteArray("GIF89a\x10\x00\x10\x00\xF0\x00\x00", 13),
         "Format graphique non supporté"},
        {"faux.pcx", QByteArray(200, '\x55'), "Format graphique non supporté"},
        {"faux.bmp", QByteArray("BM\x10\x00\x00\x00garbage garbage garbage", 30),
         "Format graphique non supporté"},
        {"faux.wmf", QByteArray("\xD7\xCD\xC6\x9A\x00\x00", 6), "Format graphique non supporté"},
        {"inconnu.xyz", QByteArray("rien de connu ici"), "Format graphique non supporté"},
        {"pas-rtf.rtf", QByteArray("du texte simple"), "Impossible de lire le fichier"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so the only file expected afterwards is the input itself.
        QTemporaryDir dir;
        const QString input = dir.filePath(c.name);
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // The same file is tried with png, png --toutes and vignette, each expected to fail the
        // same way.
        for (const QStringList& command :
             {QStringList{"png", input, dir.filePath("sortie.png")},
              QStringList{"png", input, dir.filePath("sortie.png"), "--toutes"},
              QStringList{"vignette", "-s", "128", input, dir.filePath("sortie.png")}}) {
            const auto result = RunOutil(command);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message)))
                << result.err.toStdString();
            // No output, not even a partial or hidden one, may remain beside the input.
            EXPECT_EQ(FilesIn(dir), QStringList{c.name});
        }
    }
    QTemporaryDir dir;
    // A path that does not exist gives the read failure, and no output may appear in the empty
    // directory.
    const auto missing = RunOutil({"png", dir.filePath("absent.gif"), dir.filePath("s.png")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Impossible de lire le fichier")) << missing.err.toStdString();
    EXPECT_TRUE(FilesIn(dir).isEmpty());
}

// A GIF whose logical screen claims 65535 x 65535 pixels for a one-pixel frame: the reader
// refuses the screen its frame cannot justify, before any surface of sixteen gigabytes is tried.
TEST(PngCommand, HugeScreenIsRefusedWithoutOutput) {
    QFile source(DataFile("gif/gts_comment.gif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // Bytes 6 to 9 of a GIF hold the logical screen's width and height, two bytes each,
    // little-endian; setting all four to 0xFF makes both 65535.
    bytes[6] = bytes[7] = bytes[8] = bytes[9] = '\xFF';
    QTemporaryDir dir;
    QFile huge(dir.filePath("immense.gif"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(bytes);
    huge.close();
    for (const QStringList& command :
         {QStringList{"png", huge.fileName(), dir.filePath("s.png")},
          QStringList{"vignette", "-s", "256", huge.fileName(), dir.filePath("s.png")}}) {
        const auto result = RunOutil(command);
        EXPECT_EQ(result.exitCode, 1);
        // Both commands must report the memory failure and leave only the input file behind.
        EXPECT_TRUE(result.err.contains("Mémoire insuffisante")) << result.err.toStdString();
        EXPECT_EQ(FilesIn(dir), QStringList{"immense.gif"});
    }
}

TEST(PngCommand, FrameBeyondTheLastIsAFailureWithoutOutput) {
    QTemporaryDir dir;
    // The BMP holds one picture, so frame 2 is beyond the last.
    const auto result = RunOutil(
        {"png", DataFile("bmp/bmpsuite_g_pal8.bmp"), dir.filePath("s.png"), "--image", "2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Image 2 absente")) << result.err.toStdString();
    EXPECT_TRUE(FilesIn(dir).isEmpty());
}

TEST(PngCommand, BadUsage) {
    const QString in = DataFile("bmp/bmpsuite_g_pal8.bmp");
    // Each case is expected to be refused as a usage error: no output name, frame 0 (numbering is
    // one-based), --image with --toutes, a zero side, a missing height, a size too large, vignette
    // without -s, and a size that is not a single side.
    const QStringList cases[] = {
        {"png", in},
        {"png", in, "s.png", "--image", "0"},
        {"png", in, "s.png", "--image", "2", "--toutes"},
        {"png", in, "s.png", "--taille", "0x5"},
        {"png", in, "s.png", "--taille", "100x"},
        {"png", in, "s.png", "--taille", "20000x20000"},
        {"vignette", in, "s.png"},
        {"vignette", "-s", "128x64", in, "s.png"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto result = RunOutil(arguments);
        // Usage errors exit with 2, distinct from the 1 of file failures.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains("Utilisation : mirandel-outil"))
            << result.err.toStdString();
    }
}

// Thumbnails fit the square asked for; metafiles and documents are drawn at that size, pictures
// smaller than the square keep their own size (a GIF's is its logical screen's). The input may be a
// file URI.
TEST(VignetteCommand, FitsTheSquare) {
    // size gives the sides expected: 0 means that side is not checked, and {0, 0} means only that
    // the longer side fills the square.
    const struct {
        const char* file;
        int square;
        QSize size;
    } cases[] = {
        {"wmf/rtfjs-car1.wmf", 128, {128, 0}},
        {"emf/lo_sine_wave_chart.emf", 256, {256, 0}},
        {"pcx/kimg_indexed8.pcx", 128, {32, 32}},
        {"rtf/lo_tdf112507_fr_tables.rtf", 128, {0, 128}},
        {"gif/gtk2demo_floppybuddy.gif", 256, {80, 70}},
        {"jpeg/gdkpixbuf_comment.jpg", 64, {0, 0}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString output = dir.filePath("vignette.png");
        // Removed first so that a thumbnail left by the previous case cannot pass for this one.
        QFile::remove(output);
        const QString uri = QStringLiteral("file://") + DataFile(c.file);
        const auto result = RunOutil({"vignette", "-s", QString::number(c.square), uri, output});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QImage thumbnail(output);
        ASSERT_FALSE(thumbnail.isNull());
        // No side may exceed the square, whichever sides are checked below.
        EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), c.square);
        if (c.size.width() > 0) {
            EXPECT_EQ(thumbnail.width(), c.size.width());
        }
        if (c.size.height() > 0) {
            EXPECT_EQ(thumbnail.height(), c.size.height());
        }
        if (c.size.isNull()) {
            EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), c.square);
        }
    }
}

}  // namespace
