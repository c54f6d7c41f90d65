// Shapes and frames: drawing objects (\do) and shapes without text (\shp) drawn where they are
// anchored, compared with small expected pictures; text boxes and positioned paragraphs in
// frames of their width, border and shading, floated beside the text that follows.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <string>
#include <vector>

#include "DocumentProbe.h"
#include "ReadFixture.h"
#include "RtfReader.h"
#include "WorkMeter.h"

namespace {

// The pictures of the document, in document order, with the size each is shown at.
struct ShownPicture {
    QImage image;
    QSizeF size;
};
std::vector<ShownPicture> Pictures(const QTextDocument& doc) {
    std::vector<ShownPicture> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                out.push_back({doc.resource(QTextDocument::ImageResource, image.name())
                                   .value<QImage>()
                                   .convertToFormat(QImage::Format_ARGB32),
                               QSizeF(image.width(), image.height())});
            }
    return out;
}

// Pixels of two pictures of one size that differ by more than a few levels in any channel.
int DifferingPixels(const QImage& got, const QImage& expected) {
    if (got.size() != expected.size()) return got.width() * got.height() + 1;
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
            const int most =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            differing += most > 8;
        }
    return differing;
}

// A box of w x h pixels filled with fill inside a one-pixel outline.
QImage Box(int w, int h, QColor fill, QColor outline) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(outline);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) image.setPixelColor(x, y, fill);
    return image;
}

TEST(RtfShapes, DrawingObjectRectangleIsDrawnWhereItIsAnchored) {
    // 600 x 300 twips (40 x 20 pixels), red fill, blue outline of 15 twips (one pixel).
    const Loaded l = Read(
        "{\\rtf1 Avant {\\*\\do\\dobxcolumn\\dobypara\\dodhgt8192\\dprect\\dpx0\\dpy0"
        "\\dpxsize600\\dpysize300\\dpfillfgcr255\\dpfillfgcg0\\dpfillfgcb0\\dpfillbgcr255"
        "\\dpfillbgcg255\\dpfillbgcb255\\dpfillpat1\\dplinecor0\\dplinecog0\\dplinecob255"
        "\\dplinew15\\dplinesolid}apr\\'e8s\\par}");
    EXPECT_EQ(ShownText(*l.doc).trimmed(), u"Avant apr\u00e8s"_qs);
    const std::vector<ShownPicture> pictures = Pictures(*l.doc);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].size, QSizeF(40, 20));
    EXPECT_EQ(DifferingPixels(pictures[0].image, Box(40, 20, Qt::red, Qt::blue)), 0);
    // It stands between the words around its anchor.
    EXPECT_EQ(l.doc->begin().text().indexOf(QChar::ObjectReplacementCharacter), 6);
}

TEST(RtfShapes, DrawingObjectsWithoutFillOrOutline) {
    // A clear fill shows what is behind; a hollow line draws none; a line has two points.
    const Loaded l = Read(
        "{\\rtf1{\\*\\do\\dprect\\dpxsize300\\dpysize300\\dpfillpat0\\dplinecor0\\dplinecog128"
        "\\dplinecob0\\dplinew15}"
        "{\\*\\do\\dpline\\dpptx0\\dppty0\\dpptx300\\dppty300\\dpxsize300\\dpysize300"
        "\\dplinew30\\dplinecor0\\dplinecog0\\dplinecob0}"
        "{\\*\\do\\dprect\\dpxsize300\\dpysize300\\dplinehollow\\dpfillpat0}x\\par}");
    const std::vector<ShownPicture> pictures = Pictures(*l.doc);
    ASSERT_EQ(pictures.size(), 2u) << "the shape that draws nothing is left out";
    EXPECT_EQ(DifferingPixels(pictures[0].image, Box(20, 20, Qt::transparent, QColor(0, 128, 0))),
              0);
    const QImage& line = pictures[1].image;
    EXPECT_EQ(qAlpha(line.pixel(10, 10)), 255) << "the diagonal";
    EXPECT_EQ(qAlpha(line.pixel(18, 2)), 0);
    EXPECT_EQ(qAlpha(line.pixel(2, 18)), 0);
}

std::string ShapeOf(const std::string& properties, const std::string& rest = "") {
    return "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1500\\shpbottom750\\shpz2" +
           properties + rest + "}{\\shprslt{\\*\\do\\dprect\\dpxsize1500\\dpysize750}}}";
}

TEST(RtfShapes, ShapeEllipseAndLinesTakeTheirProperties) {
    const Loaded l = Read(
        "{\\rtf1 a" +
        ShapeOf("{\\sp{\\sn shapeType}{\\sv 3}}{\\sp{\\sn fillColor}{\\sv 65280}}"
                "{\\sp{\\sn lineColor}{\\sv 255}}") +
        "b" +
        ShapeOf("{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fFlipH}{\\sv 1}}"
                "{\\sp{\\sn lineWidth}{\\sv 38100}}") +
        "c" + ShapeOf("{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFilled}{\\sv 0}}") + "\\par}");
    EXPECT_EQ(ShownText(*l.doc).trimmed(), u"abc"_qs) << "the result's drawing object is not shown";
    const std::vector<ShownPicture> pictures = Pictures(*l.doc);
    ASSERT_EQ(pictures.size(), 3u);
    // The ellipse: 100 x 50, green inside a red outline, nothing at the corners.
    const QImage& ellipse = pictures[0].image;
    EXPECT_EQ(pictures[0].size, QSizeF(100, 50));
    EXPECT_EQ(ellipse.pixel(50, 25), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(ellipse.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(ellipse.pixel(98, 48)), 0);
    EXPECT_GT(qRed(ellipse.pixel(50, 0)), 128);
    // The line, flipped: from the top right to the bottom left, 3 points wide.
    const QImage& line = pictures[1].image;
    EXPECT_GT(qAlpha(line.pixel(97, 2)), 200);
    EXPECT_GT(qAlpha(line.pixel(2, 47)), 200);
    EXPECT_EQ(qAlpha(line.pixel(2, 2)), 0);
    // The rectangle without fill: the outline only, black by default.
    EXPECT_EQ(DifferingPixels(pictures[2].image, Box(100, 50, Qt::transparent, Qt::black)), 0);
}

TEST(RtfShapes, ShapesCountTheirPixelsAndHugeOnesAreDrawnSmaller) {
    const uint64_t before = work_meter::Total();
    const Loaded small = Read("{\\rtf1 " + ShapeOf("{\\sp{\\sn shapeType}{\\sv 1}}") + "}");
    EXPECT_GE(work_meter::Total() - before, uint64_t(100 * 50));
    // A few bytes asking for a shape larger than any page are shown 45 inches square at most,
    // drawn at the size their bytes justify and scaled up.
    const Loaded huge = Read(
        "{\\rtf1{\\shp{\\*\\shpinst\\shpright999999\\shpbottom999999"
        "{\\sp{\\sn shapeType}{\\sv 3}}}}}");
    const std::vector<ShownPicture> pictures = Pictures(*huge.doc);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].size, QSizeF(4320, 4320));
    EXPECT_LT(pictures[0].image.width(), 4320);
}

// The frames of the document that are not tables, in document order.
std::vector<QTextFrame*> Frames(const QTextDocument& doc) {
    std::vector<QTextFrame*> out;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (!qobject_cast<QTextTable*>(f)) out.push_back(f);
    return out;
}

QString FrameText(QTextFrame* frame) {
    QString text;
    for (auto it = frame->begin(); !it.atEnd(); ++it)
        if (it.currentBlock().isValid()) text += it.currentBlock().text() + u'\n';
    return text.trimmed();
}

TEST(RtfShapes, TextBoxShowsItsTextInAFrameDrawnAsTheBox) {
    const Loaded l =
        Read("{\\rtf1 Avant" +
             ShapeOf("{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fillColor}{\\sv 16776960}}"
                     "{\\sp{\\sn lineColor}{\\sv 16711680}}{\\sp{\\sn lineWidth}{\\sv 25400}}",
                     "{\\shptxt \\pard Dans la bo\\'eete\\par}") +
             "apr\\'e8s\\par}");
    const std::vector<QTextFrame*> frames = Frames(*l.doc);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(FrameText(frames[0]), u"Dans la bo\u00eete"_qs);
    const QTextFrameFormat f = frames[0]->frameFormat();
    EXPECT_EQ(f.width().rawValue(), 100);
    EXPECT_NEAR(f.border(), 25400 / 635 / 15.0, 0.01);  // two points
    EXPECT_EQ(f.borderBrush().color(), QColor(0, 0, 255));
    EXPECT_EQ(f.background().color(), QColor(0, 255, 255));
    EXPECT_EQ(ImageCount(*l.doc), 0) << "a text box is not drawn as a picture";
    const QString shown = ShownText(*l.doc).simplified();
    EXPECT_EQ(shown, u"Avant Dans la bo\u00eete apr\u00e8s"_qs);
}

TEST(RtfShapes, PositionedParagraphsShareAFrameFloatedAtItsSide) {
    const Loaded l = Read(
        "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;}"
        "\\pard\\phmrg\\pvpara\\posx0\\posy0\\absw2000\\box\\brdrs\\brdrw30\\cbpat1 "
        "Premier\\par Second\\par"
        "\\pard\\phmrg\\posxr\\absw1500\\absh-600 Droite\\par"
        "\\pard Le texte qui suit les cadres, assez long pour passer \\'e0 c\\'f4t\\'e9.\\par}");
    const std::vector<QTextFrame*> frames = Frames(*l.doc);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(FrameText(frames[0]), "Premier\nSecond");
    EXPECT_EQ(FrameText(frames[1]), "Droite");
    const QTextFrameFormat left = frames[0]->frameFormat(), right = frames[1]->frameFormat();
    EXPECT_EQ(left.position(), QTextFrameFormat::FloatLeft);
    EXPECT_NEAR(left.width().rawValue(), 2000 / 15.0, 0.01);
    EXPECT_NEAR(left.border(), 2, 0.01);
    EXPECT_EQ(left.background().color(), QColor(255, 255, 0));
    EXPECT_EQ(right.position(), QTextFrameFormat::FloatRight);
    EXPECT_EQ(right.height().rawValue(), 40) << "a negative height is the exact height";
    // Laid out, the text that follows stands beside the left frame, not under it.
    l.doc->setTextWidth(600);
    QAbstractTextDocumentLayout* layout = l.doc->documentLayout();
    const QRectF frame = layout->frameBoundingRect(frames[0]);
    const QTextBlock follows = l.doc->find("Le texte").block();
    const QRectF text = layout->blockBoundingRect(follows);
    ASSERT_GT(follows.layout()->lineCount(), 0);
    const QTextLine firstLine = follows.layout()->lineAt(0);
    EXPECT_GE(text.left() + firstLine.x() + 1, frame.right());
    EXPECT_LT(text.top() + firstLine.y(), frame.bottom());
}

}  // namespace
