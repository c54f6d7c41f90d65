// Character and paragraph formatting, as the reader makes it from the words of a fixture.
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

// ---- formatting ---------------------------------------------------------------------------

TEST(RtfReader, CharacterFormatting) {
    // \f0\fs24 stands before every group, so each group starts from it. \fs counts half points: 24
    // gives 12 and 40 gives 20. The colour table's first entry is empty, so \cf1 is red and
    // \highlight2 is blue.
    const Loaded l = Read(
        "{\\rtf1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern Courier New;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\f0\\fs24 {\\b bold}{\\i ital}{\\ul under}{\\uldb dbl}{\\ulwave wave}{\\strike struck}"
        "{\\f1\\fs40 big}{\\cf1 red}{\\highlight2 marked}{\\super up}{\\sub down}{\\b\\i\\plain "
        "plain}"
        "{\\scaps small}{\\ul\\ulnone none}}");
    const QTextDocument& d = *l.doc;
    EXPECT_EQ(FormatAt(d, "bold").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatAt(d, "ital").fontItalic());
    EXPECT_EQ(FormatAt(d, "under").underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(FormatAt(d, "dbl").underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(FormatAt(d, "wave").underlineStyle(), QTextCharFormat::WaveUnderline);
    EXPECT_TRUE(FormatAt(d, "struck").fontStrikeOut());
    // The Windows faces are expected to be drawn through the font configuration's substitutes, so
    // the families checked are the substitutes, not the names in the table.
    EXPECT_EQ(QFontInfo(FormatAt(d, "bold").font()).family(), "Liberation Serif");
    EXPECT_EQ(QFontInfo(FormatAt(d, "big").font()).family(), "Liberation Mono");
    EXPECT_DOUBLE_EQ(FormatAt(d, "big").fontPointSize(), 20.0);
    EXPECT_DOUBLE_EQ(FormatAt(d, "bold").fontPointSize(), 12.0);
    EXPECT_EQ(FormatAt(d, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(d, "marked").background().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatAt(d, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatAt(d, "down").verticalAlignment(), QTextCharFormat::AlignSubScript);
    // \plain inside the group drops the \b and \i set just before it.
    EXPECT_NE(FormatAt(d, "plain").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatAt(d, "plain").fontItalic());
    EXPECT_EQ(FormatAt(d, "small").fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(FormatAt(d, "none").underlineStyle(), QTextCharFormat::NoUnderline);
    // The automatic colour (an empty first entry) sets no colour at all.
    const Loaded a = Read("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf0 auto}");
    EXPECT_FALSE(FormatAt(*a.doc, "auto").hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RtfReader, ParagraphFormatting) {
    // Each \pard starts a paragraph from default properties, so nothing carries from one paragraph
    // to the next. The last group sets \qc only inside its own braces.
    const Loaded l = Read(
        "{\\rtf1\\pard\\qc centre\\par\\pard\\qr right\\par\\pard\\qj just\\par"
        "\\pard\\li1440\\ri720\\fi-360\\sb240\\sa120 indented\\par"
        "\\pard\\tx720\\tqr\\tx2880 tabs\\par\\pard\\sl360\\slmult1 spaced\\par"
        "{\\pard\\qc scoped\\par}after\\par}");
    const QTextDocument& d = *l.doc;
    EXPECT_EQ(BlockOf(d, "centre").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(BlockOf(d, "right").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(BlockOf(d, "just").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    // Twips become pixels divided by 15: 720 gives 48, -360 gives -24, 240 gives 16 and 120 gives
    // 8.
    const QTextBlockFormat ind = BlockOf(d, "indented");
    EXPECT_DOUBLE_EQ(ind.leftMargin(), 96.0);  // 1440 twips = one inch = 96 pixels
    EXPECT_DOUBLE_EQ(ind.rightMargin(), 48.0);
    EXPECT_DOUBLE_EQ(ind.textIndent(), -24.0);
    EXPECT_DOUBLE_EQ(ind.topMargin(), 16.0);
    EXPECT_DOUBLE_EQ(ind.bottomMargin(), 8.0);
    // The hanging first line gets a tab stop at the indent, as list bullets need.
    ASSERT_EQ(ind.tabPositions().size(), 1);
    EXPECT_DOUBLE_EQ(ind.tabPositions()[0].position, 96.0);
    // \tx720 gives a left tab at 48. \tqr sets the kind of the \tx that follows it, so the stop at
    // 2880 twips, 192 pixels, is a right tab.
    const QList<QTextOption::Tab> tabs = BlockOf(d, "tabs").tabPositions();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_DOUBLE_EQ(tabs[0].position, 48.0);
    EXPECT_EQ(tabs[1].type, QTextOption::RightTab);
    const QTextBlockFormat spaced = BlockOf(d, "spaced");
    // With \slmult1, \sl counts against 240 twips of single spacing, so 360 gives 360 / 240 = 150
    // percent, proportional.
    EXPECT_EQ(spaced.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_DOUBLE_EQ(spaced.lineHeight(), 150.0);
    // Paragraph properties end with their group.
    EXPECT_EQ(BlockOf(d, "after").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

// The EQ field's \o\ad puts the guide over the base. The reader writes the base text and then the
// guide in parentheses after it. \fs40 makes the base 20 points, and the guide is expected at half
// of that.
TEST(RtfReader, PhoneticGuideIsASmallerMarkedAnnotation) {
    const Loaded l = Read(
        "{\\rtf1\\fs40 {\\field{\\*\\fldinst EQ \\\\o\\\\ad(\\\\s\\\\up 10(kana),base)}"
        "{\\fldrslt }}}");
    EXPECT_EQ(l.Text(), "base(kana)");
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "base").fontPointSize(), 20.0);
    EXPECT_FALSE(FormatAt(*l.doc, "base").hasProperty(rtf::kRubyProperty));
    // "(kana)" is found from its opening parenthesis, so the parentheses carry the guide's size
    // and marking too. The marking is what ShownText uses to leave the guide out.
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "(kana)").fontPointSize(), 10.0);
    EXPECT_TRUE(FormatAt(*l.doc, "(kana)").boolProperty(rtf::kRubyProperty));
}

// Fonts are drawn by their name first (through the font configuration's substitutes for
// Windows faces), then by their family keyword, then by their character set.

}  // namespace
