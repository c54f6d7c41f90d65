// Lists: the labels the reader makes from a document's list table and legacy paragraph
// numbering when the file stores none, and the stored ones it keeps.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <string>

#include "DocumentProbe.h"
#include "ReadFixture.h"
#include "RtfLists.h"
#include "RtfReader.h"

namespace {

TEST(RtfLists, NumbersInEveryFormat) {
    struct Case {
        int32_t n;
        int format;
        const char16_t* text;
    };
    const Case cases[] = {
        {7, rtf::kDecimal, u"7"},
        {4, rtf::kUpperRoman, u"IV"},
        {1994, rtf::kLowerRoman, u"mcmxciv"},
        {0, rtf::kUpperRoman, u"0"},  // no roman zero
        {3, rtf::kLowerLetter, u"c"},
        {28, rtf::kUpperLetter, u"BB"},
        {1, rtf::kOrdinal, u"1st"},
        {12, rtf::kOrdinal, u"12th"},
        {23, rtf::kOrdinal, u"23rd"},
        {21, 10, u"二十一"},  // Kanji counting
        {110, 10, u"百十"},
        {1234, 34, u"千二百三十四"},  // Chinese counting, thousands
        {10, 28, u"十"},
        {7, rtf::kFullWidthDecimal, u"７"},
        {3, rtf::kCircledDecimal, u"③"},
        {5, rtf::kDecimalZero, u"05"},
        {2, rtf::kKoreanGanada, u"나"},
        {3, rtf::kKatakanaAiueo, u"ウ"},
        {9, rtf::kBullet, u""},
        {9, rtf::kNoNumber, u""},
        {9, 200, u"9"},  // a format the view does not know
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtf::FormatListNumber(c.n, c.format), QString::fromUtf16(c.text))
            << c.n << " in format " << c.format;
}

// Three lists: a numbered one of three levels (decimal "1.", letters "1.a" after a space,
// roman "i)" with nothing after it), a Symbol bullet, and roman numbers whose override starts
// them at 7.
const std::string kListTable =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1\\fcharset2 Symbol;}}"
    "{\\*\\listtable"
    "{\\list\\listtemplateid1"
    "{\\listlevel\\levelnfc0\\levelstartat1\\levelfollow0{\\leveltext\\'02\\'00.;}"
    "{\\levelnumbers\\'01;}\\fi-360\\li720}"
    "{\\listlevel\\levelnfc4\\levelstartat1\\levelfollow1{\\leveltext\\'03\\'00.\\'01;}"
    "{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
    "{\\listlevel\\levelnfc2\\levelfollow2{\\leveltext\\'02\\'02);}{\\levelnumbers\\'01;}}"
    "{\\listname ;}\\listid100}"
    "{\\list{\\listlevel\\levelnfc23\\levelfollow0{\\leveltext\\'01\\u-3913 ?;}\\f1\\fi-360\\li720}"
    "\\listid200}"
    "{\\list{\\listlevel\\levelnfc1\\levelstartat3{\\leveltext\\'01\\'00;}}\\listid300}}"
    "{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
    "{\\listoverride\\listid200\\listoverridecount0\\ls2}"
    "{\\listoverride\\listid300\\listoverridecount1{\\lfolevel\\listoverridestartat"
    "\\levelstartat7}\\ls3}}";

TEST(RtfLists, LabelsMadeFromTheListTable) {
    const Loaded l = Read(kListTable +
                          "\\pard\\ls1\\ilvl0 One\\par"
                          "\\pard\\ls1\\ilvl1 Sub a\\par"
                          "\\pard\\ls1\\ilvl1 Sub b\\par"
                          "\\pard\\ls1\\ilvl2 Deep\\par"
                          "\\pard\\ls1\\ilvl0 Two\\par"
                          "\\pard\\ls1\\ilvl1 Sub again\\par"
                          "\\pard\\ls2 Bullet\\par"
                          "\\pard\\ls3 Seven\\par"
                          "\\pard\\ls3 Eight\\par"
                          "\\pard Plain\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(),
              "1.\tOne\n1.a Sub a\n1.b Sub b\ni)Deep\n2.\tTwo\n2.a Sub again\n•\tBullet\n"
              "VII\tSeven\nVIII\tEight\nPlain\n");
    // The level's indents where the paragraph gives none; its tab stop at the hanging indent.
    const QTextBlockFormat sub = BlockOf(*l.doc, "Sub a");
    EXPECT_EQ(sub.leftMargin(), 1440 / 15);
    EXPECT_EQ(sub.textIndent(), -360 / 15);
}

TEST(RtfLists, StoredLabelsStayAsTheFileHasThem) {
    // Word stores the label it showed before the paragraph's properties.
    const Loaded l = Read(kListTable +
                          "{\\listtext\\pard\\plain 9)\\tab}\\pard\\ls1\\ilvl0 Stored\\par"
                          "{\\pntext\\pard\\plain (b)\\tab}\\pard{\\*\\pn\\pnlvlbody\\pndec}"
                          "Legacy stored\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(), "9)\tStored\n(b)\tLegacy stored\n");
}

TEST(RtfLists, LegacyParagraphNumbering) {
    const Loaded l = Read(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}{\\f1\\fcharset2 Symbol;}}"
        "\\pard{\\*\\pn\\pnlvlbody\\pnucltr\\pnstart1{\\pntxta )}}\\fi-360\\li360 Alpha\\par"
        "\\pard{\\*\\pn\\pnlvlbody\\pnucltr\\pnstart1{\\pntxta )}}\\fi-360\\li360 Beta\\par"
        "\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\fi-360\\li360 Dot\\par"
        "\\pard Break\\par"
        "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart3{\\pntxtb (}{\\pntxta )}}Again\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(), "A)\tAlpha\nB)\tBeta\n•\tDot\nBreak\n(3)\tAgain\n");
}

}  // namespace
