// Pictures: their kinds, their sizes, and where they are shown.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DocumentProbe.h"
#include "ReadFixture.h"
#include "RtfReader.h"

namespace {

// ---- pictures -----------------------------------------------------------------------------

TEST(RtfReader, PictureAppearsOnceFromShppict) {
    // The picture is 12 x 8 pixels, and \picwgoal/\pichgoal ask for it to be shown at 360 x 240
    // twips.
    const QByteArray png = Encoded(TestImage(12, 8), "PNG");
    // The same picture is given twice, as a \shppict PNG and as a \nonshppict metafile; only the
    // first may appear.
    const std::string rtf =
        "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw12\\pich8\\picwgoal360\\pichgoal240 " +
        Hex(png) + "}}{\\nonshppict{\\pict\\wmetafile8 0100090000}}b}";
    const Loaded l = Read(rtf);
    EXPECT_EQ(ImageCount(*l.doc), 1);
    EXPECT_EQ(l.Text(), u"a\uFFFCb"_qs);
    // An image sits in the text as U+FFFC, so finding that character gives a cursor whose format
    // is the image's.
    QTextCursor c = l.doc->find(QString(QChar(0xFFFC)));
    const QTextImageFormat f = c.charFormat().toImageFormat();
    // At 15 twips to the pixel, 360 twips give 24 pixels and 240 give 16.
    EXPECT_DOUBLE_EQ(f.width(), 24.0);  // 360 twips
    EXPECT_DOUBLE_EQ(f.height(), 16.0);
    // The image format's name is the URL of the decoded picture among the document's resources;
    // the picture keeps its own 12 x 8 size.
    const QImage image =
        l.doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
    EXPECT_EQ(image.size(), QSize(12, 8));
}

TEST(RtfReader, PictureKinds) {
    const QImage source = TestImage(5, 3);
    // A DIB is a BMP file without its 14-byte file header.
    const QByteArray dib = Encoded(source, "BMP").mid(14);
    const QByteArray jpeg = Encoded(source, "JPEG");
    // The PNG goes in as raw bytes after \bin, whose count is its exact byte size, so the reader
    // takes those bytes and nothing after them.
    const std::string rtf = "{\\rtf1{\\pict\\dibitmap0 " + Hex(dib) + "}{\\pict\\jpegblip " +
                            Hex(jpeg) + "}{\\pict\\pngblip\\bin" +
                            std::to_string(Encoded(source, "PNG").size()) + " " +
                            Encoded(source, "PNG").toStdString() + "}}";
    const Loaded l = Read(rtf);
    EXPECT_EQ(ImageCount(*l.doc), 3);
    // Hidden pictures, broken data and unknown kinds show nothing.
    const Loaded none = Read("{\\rtf1{\\v{\\pict\\pngblip " + Hex(Encoded(source, "PNG")) +
                             "}}{\\pict\\pngblip 0011223344}{\\pict\\macpict 0011}x}");
    // Each of the three groups fails for its own reason, and only the plain letter after them is
    // left.
    EXPECT_EQ(ImageCount(*none.doc), 0);
    EXPECT_EQ(none.Text(), "x");
}

// A bare Windows metafile (no placeable header) that fills a rectangle.
QByteArray BareWmf() {
    // Each word is written low byte first; the word at index 3 (bytes 6 and 7) starts as 0 and is
    // filled in below.
    const uint16_t words[] = {1, 9, 0x0300, 0,   0,   0,  7,  0, 0,  // header (sizes in words)
                              5, 0, 0x020C, 100, 100,                // SETWINDOWEXT 100 x 100
                              7, 0, 0x041B, 90,  90,  10, 10,        // RECTANGLE
                              3, 0, 0};                              // EOF
    QByteArray out;
    for (uint16_t w : words) out.append(char(w & 0xFF)).append(char(w >> 8));
    const uint16_t total = uint16_t(out.size() / 2);
    // With 9 + 5 + 7 + 3 = 24 words, the data has 48 bytes, so 24 is written into bytes 6 and 7,
    // low byte first.
    out[6] = char(total & 0xFF), out[7] = char(total >> 8);
    return out;
}

QByteArray PlaceableWmf() {
    const uint16_t words[] = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 1440, 0, 0};
    QByteArray out;
    uint16_t checksum = 0;
    // The comma both appends the word and folds it into an XOR checksum, which is then written
    // after the ten words.
    for (uint16_t w : words) out.append(char(w & 0xFF)).append(char(w >> 8)), checksum ^= w;
    out.append(char(checksum & 0xFF)).append(char(checksum >> 8));
    // The header and its checksum come first, followed by the whole bare metafile.
    return out + BareWmf();
}

// One case: a test name suffix, the RTF to read, the number of images expected and the plain text
// expected.
struct PictureCase {
    const char* name;
    std::string rtf;
    int images;
    QString text;
};

class ReaderPictures : public ::testing::TestWithParam<PictureCase> {};

// Pictures are recognised by their bytes whatever keyword labels them, and a shape shows its
// picture and its text box where it is anchored.
TEST_P(ReaderPictures, ShowTheRightPictures) {
    const Loaded l = Read(GetParam().rtf);
    EXPECT_EQ(ImageCount(*l.doc), GetParam().images);
    EXPECT_EQ(l.Text(), GetParam().text);
    // Every fragment of every block is visited; those that are not images give an invalid image
    // format and are skipped.
    for (QTextBlock b = l.doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
            if (!f.isValid()) continue;
            const QImage image =
                l.doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
            EXPECT_FALSE(image.isNull());
            // Every test picture is drawn in a frame of 24 x 16 pixels.
            EXPECT_EQ(QSize(int(f.width()), int(f.height())), QSize(24, 16));
        }
}

// With 12 x 8 pixels drawn at 360 x 240 twips, every case's picture is shown at 24 x 16; the
// closing space ends the control word so that the data follows.
const std::string kGoal = "\\picw12\\pich8\\picwgoal360\\pichgoal240 ";
const QString kPictureText = u"a\uFFFCb"_qs;

// Most cases label their bytes with a keyword of another kind; a shape's fill picture and a text
// box add no image.
const PictureCase kPictureCases[] = {
    {"png_under_wmetafile",
     "{\\rtf1 a{\\pict\\wmetafile8" + kGoal + Hex(Encoded(TestImage(12, 8), "PNG")) + "}b}", 1,
     kPictureText},
    {"jpeg_under_pngblip",
     "{\\rtf1 a{\\pict\\pngblip" + kGoal + Hex(Encoded(TestImage(12, 8), "JPEG")) + "}b}", 1,
     kPictureText},
    {"bmp_file_under_dibitmap",
     "{\\rtf1 a{\\pict\\dibitmap0" + kGoal + Hex(Encoded(TestImage(12, 8), "BMP")) + "}b}", 1,
     kPictureText},
    {"dib_under_pngblip",
     "{\\rtf1 a{\\pict\\pngblip" + kGoal + Hex(Encoded(TestImage(12, 8), "BMP").mid(14)) + "}b}", 1,
     kPictureText},
    {"bare_wmf_under_pngblip", "{\\rtf1 a{\\pict\\pngblip" + kGoal + Hex(BareWmf()) + "}b}", 1,
     kPictureText},
    {"placeable_wmf_under_emfblip",
     "{\\rtf1 a{\\pict\\emfblip" + kGoal + Hex(PlaceableWmf()) + "}b}", 1, kPictureText},
    {"unknown_bytes_under_pngblip", "{\\rtf1 a{\\pict\\pngblip" + kGoal + "0011223344}b}", 0, "ab"},
    {"shape_picture",
     "{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft0\\shpright360{\\sp{\\sn shapeType}{\\sv 75}}"
     "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip" +
         kGoal + Hex(Encoded(TestImage(12, 8), "PNG")) + "}}}}{\\shprslt{\\pict\\wmetafile8" +
         kGoal + Hex(BareWmf()) + "}}}b}",
     1, kPictureText},
    // A fill picture is the shape's background, not a picture of the text.
    {"shape_fill_picture",
     "{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip" + kGoal +
         Hex(Encoded(TestImage(12, 8), "PNG")) + "}}}}}b}",
     0, "ab"},
    {"text_box",
     "{\\rtf1 a\\par{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}"
     "{\\shptxt\\pard box {\\b text}\\par}}{\\shprslt{\\*\\do\\dobxcolumn box text}}}b}",
     0, "a\nbox text\nb"},
};

// Each test is named after its case's name, so names must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Rtf, ReaderPictures, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
