// The RTF reader on byte fixtures: encodings, destinations, formatting, tables, fields,
// pictures, and input built to break it.
#include <gtest/gtest.h>

#include <QBuffer>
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
#include "RtfReader.h"

namespace {

struct Loaded {
    std::unique_ptr<QTextDocument> doc = std::make_unique<QTextDocument>();
    rtf::ReadResult result = rtf::ReadResult::NotRtf;
    QString Text() const { return doc->toPlainText(); }
};

Loaded Read(const std::string& rtf, const rtf::ReadLimits& limits = rtf::ReadLimits()) {
    Loaded l;
    l.result = rtf::ReadRtf(rtf.data(), rtf.size(), l.doc.get(), limits);
    return l;
}

// Character format of the first character of the first occurrence of needle.
QTextCharFormat FormatAt(const QTextDocument& doc, const QString& needle) {
    QTextCursor c = doc.find(needle);
    EXPECT_FALSE(c.isNull()) << needle.toStdString();
    c.setPosition(c.selectionStart() + 1);
    return c.charFormat();
}

QTextBlockFormat BlockOf(const QTextDocument& doc, const QString& needle) {
    return doc.find(needle).block().blockFormat();
}

QString CellText(QTextTable* t, int row, int col) {
    const QTextTableCell cell = t->cellAt(row, col);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

std::string Hex(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage TestImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    return image;
}

// ---- text and encodings -------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string rtf;
    QString text;
};

class ReaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReaderText, ShowsTheTextOfTheDocument) {
    const Loaded l = Read(GetParam().rtf);
    EXPECT_EQ(l.result, rtf::ReadResult::Read);
    EXPECT_EQ(l.Text(), GetParam().text);
}

const TextCase kTextCases[] = {
    {"delimiting_space_only_one", "{\\rtf1 \\b  bold}", " bold"},
    {"hex_in_document_code_page", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", u"café"_qs},
    {"mac_roman", "{\\rtf1\\mac caf\\'8e}", u"café"_qs},
    // \u with its fallback: \ucN skips N characters, a \'hh counting as one.
    {"unicode_skips_one_fallback", "{\\rtf1\\uc1\\u8364 Ex}", u"€x"_qs},
    {"unicode_fallback_hex_counts_one", "{\\rtf1\\uc1\\u8364\\'80x}", u"€x"_qs},
    {"unicode_uc2_two_hex", "{\\rtf1\\uc2\\u12354\\'82\\'a0x}", u"あx"_qs},
    {"unicode_uc0", "{\\rtf1\\uc0\\u233 x}", u"éx"_qs},
    // The fallback count belongs to the group: outside it \uc1 holds again.
    {"uc_is_group_scoped", "{\\rtf1{\\uc2\\u233 ab}\\u233 cd}", u"ééd"_qs},
    // Word writes code points above U+7FFF as negative numbers.
    {"signed_unicode", "{\\rtf1\\u-4064 ?}", QString(QChar(0xF020))},
    {"surrogate_pair", "{\\rtf1\\u-10179?\\u-8704?}", u"😀"_qs},
    {"lone_high_surrogate", "{\\rtf1\\u-10179?x}", u"\uFFFDx"_qs},
    // Values that name no UTF-16 character are replaced, not wrapped round or kept as U+0000.
    {"unicode_above_range", "{\\rtf1\\u70000?\\u65536?\\u2147483647?x}", u"\uFFFD\uFFFD\uFFFDx"_qs},
    {"unicode_below_range", "{\\rtf1\\u-32769?\\u-2147483648?x}", u"\uFFFD\uFFFDx"_qs},
    {"unicode_zero", "{\\rtf1 a\\u0?b}", u"a\uFFFDb"_qs},
    {"unicode_range_ends", "{\\rtf1\\u65535?\\u-32768?}", u"\uFFFF\u8000"_qs},
    // Double-byte code pages: two \'hh make one character.
    {"cp932_pairs", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}", u"あい"_qs},
    {"font_charset_gbk",
     "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 SimSun;}}\\f1 "
     "\\'c4\\'e3\\f0 a}",
     u"你a"_qs},
    {"font_charset_cyrillic", "{\\rtf1{\\fonttbl{\\f2\\fcharset204 Arial;}}\\f2 \\'c4\\'e0}",
     u"Да"_qs},
    {"symbol_font", "{\\rtf1{\\fonttbl{\\f3\\fcharset2 Symbol;}}\\f3 a\\'b7\\u61623 ?}", u"α••"_qs},
    // Wingdings pictures, one outside the basic plane, as bytes and as \u; Wingdings 2 is
    // another font, whose codes are shown as they are.
    {"wingdings_font",
     "{\\rtf1{\\fonttbl{\\f4\\fcharset2 Wingdings;}{\\f5\\fcharset2 Wingdings 2;}}"
     "\\f4 \\'fc$\\u61476 ?\\f5 P}",
     u"✓👓👓P"_qs},
    {"upr_takes_unicode_copy", "{\\rtf1 {\\upr{\\ansi x}{\\*\\ud{\\uc0\\u233 y}}}}", u"éy"_qs},
    {"escaped_specials", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
    {"special_characters",
     "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\_}",
     u"—–•‘’“” ‑"_qs},
    // (a line break inside a paragraph reads as "\n" in the plain text)
    {"tab_and_line", "{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
    {"paragraphs", "{\\rtf1 a\\par b\\par\\par c}", "a\nb\n\nc"},
    {"final_par_adds_no_empty_line", "{\\rtf1 a\\par}", "a"},
    // Hidden text and skipped destinations do not show.
    {"hidden_text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", "abd"},
    {"plain_ends_hidden", "{\\rtf1 \\v x\\plain y}", "y"},
    {"skipped_destinations",
     "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s1 H;}}"
     "{\\info{\\title T}}{\\footer F}{\\headerl L}{\\*\\unknown U}{\\*\\listtable L}x}",
     "x"},
    {"unknown_words_ignored", "{\\rtf1 \\foo\\bar12 x}", "x"},
    // The view has no pages: the first page's header shows once, above the text.
    {"header_once_above_the_text",
     "{\\rtf1{\\header\\qr p.\\chpgn\\par}{\\footer F}x\\par{\\header H2}y}", "p.1\nx\ny"},
    {"title_page_header", "{\\rtf1\\titlepg{\\header H}{\\headerf F}x}", "F\nx"},
    {"header_after_text_not_shown", "{\\rtf1 x{\\header H}}", "x"},
    {"list_text_is_literal", "{\\rtf1{\\listtext 1.\\tab}Item}", "1.\tItem"},
    {"field_result_shown", "{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 4}}}", "4"},
    // A field whose saved result is empty shows what its code means where that is text.
    {"page_fields_without_result",
     "{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt }}/{\\field{\\*\\fldinst  NUMPAGES }}}", "1/1"},
    {"date_shows_its_saved_result",
     "{\\rtf1 {\\field{\\*\\fldinst DATE \\\\@ \"d MMMM yyyy\"}{\\fldrslt 16 d\\'e9cembre}}"
     "{\\field{\\*\\fldinst SAVEDATE}{\\fldrslt }}.}",
     u"16 décembre."_qs},
    {"eq_phonetic_guide",
     "{\\rtf1 {\\field{\\*\\fldinst EQ \\\\* jc2 \\\\* \"Font:x y\" \\\\* hps10 "
     "\\\\o\\\\ad(\\\\s\\\\up 10(\\u12365?\\u12418?\\u12435?),\\u39740?\\u38272?{\n)}}"
     "{\\fldrslt }}\\u12398?}",
     u"鬼門(きもん)の"_qs},
    {"eq_with_result_shows_the_result",
     "{\\rtf1 {\\field{\\*\\fldinst EQ \\\\f(1,2)}{\\fldrslt half}}}", "half"},
    {"eq_fraction_radical_escapes",
     "{\\rtf1 {\\field{\\*\\fldinst EQ \\\\f(1,2) \\\\r(3,x) \\\\b(a\\\\,b)}}}", u"1/2 √x a,b"_qs},
    {"eq_nested_past_the_limit",
     "{\\rtf1 {\\field{\\*\\fldinst EQ " +
         [] {
             std::string deep;
             for (int i = 0; i < 50; ++i) deep += "\\\\s\\\\up(";
             return deep + "x";
         }() +
         "}}y}",
     u"(x)y"_qs},
    {"symbol_field",
     "{\\rtf1 5{\\field{\\*\\fldinst SYMBOL 180 \\\\f \"Symbol\"}{\\fldrslt\\f1 x}}4}", u"5×4"_qs},
    {"wingdings_symbol_field",
     "{\\rtf1 {\\field{\\*\\fldinst SYMBOL 36 \\\\f \"Wingdings\"}{\\fldrslt x}}}", u"👓"_qs},
    // Unbalanced braces: text after the document's last brace is not RTF; missing closing
    // braces end at the end of the data.
    {"extra_closing_braces", "{\\rtf1 a}}}b", "a"},
    {"missing_closing_braces", "{\\rtf1 a{\\b b{\\i c", "abc"},
    {"raw_control_characters_dropped", std::string("{\\rtf1 a\x01\0b}", 12), "ab"},
};

INSTANTIATE_TEST_SUITE_P(Rtf, ReaderText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, RefusesDataThatIsNotRtf) {
    QTextDocument doc;
    doc.setPlainText("old");
    const std::string data = "hello {\\rtf1 x}";
    EXPECT_EQ(rtf::ReadRtf(data.data(), data.size(), &doc), rtf::ReadResult::NotRtf);
    EXPECT_EQ(doc.toPlainText(), "old");
    EXPECT_TRUE(rtf::IsRtf("{\\rtf1", 6));
    EXPECT_FALSE(rtf::IsRtf("{\\rt", 4));
}

// ---- formatting ---------------------------------------------------------------------------

TEST(RtfReader, CharacterFormatting) {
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
    EXPECT_EQ(QFontInfo(FormatAt(d, "bold").font()).family(), "Liberation Serif");
    EXPECT_EQ(QFontInfo(FormatAt(d, "big").font()).family(), "Liberation Mono");
    EXPECT_DOUBLE_EQ(FormatAt(d, "big").fontPointSize(), 20.0);
    EXPECT_DOUBLE_EQ(FormatAt(d, "bold").fontPointSize(), 12.0);
    EXPECT_EQ(FormatAt(d, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(d, "marked").background().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatAt(d, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatAt(d, "down").verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_NE(FormatAt(d, "plain").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatAt(d, "plain").fontItalic());
    EXPECT_EQ(FormatAt(d, "small").fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(FormatAt(d, "none").underlineStyle(), QTextCharFormat::NoUnderline);
    // The automatic colour (an empty first entry) sets no colour at all.
    const Loaded a = Read("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf0 auto}");
    EXPECT_FALSE(FormatAt(*a.doc, "auto").hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RtfReader, ParagraphFormatting) {
    const Loaded l = Read(
        "{\\rtf1\\pard\\qc centre\\par\\pard\\qr right\\par\\pard\\qj just\\par"
        "\\pard\\li1440\\ri720\\fi-360\\sb240\\sa120 indented\\par"
        "\\pard\\tx720\\tqr\\tx2880 tabs\\par\\pard\\sl360\\slmult1 spaced\\par"
        "{\\pard\\qc scoped\\par}after\\par}");
    const QTextDocument& d = *l.doc;
    EXPECT_EQ(BlockOf(d, "centre").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(BlockOf(d, "right").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(BlockOf(d, "just").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    const QTextBlockFormat ind = BlockOf(d, "indented");
    EXPECT_DOUBLE_EQ(ind.leftMargin(), 96.0);  // 1440 twips = one inch = 96 pixels
    EXPECT_DOUBLE_EQ(ind.rightMargin(), 48.0);
    EXPECT_DOUBLE_EQ(ind.textIndent(), -24.0);
    EXPECT_DOUBLE_EQ(ind.topMargin(), 16.0);
    EXPECT_DOUBLE_EQ(ind.bottomMargin(), 8.0);
    // The hanging first line gets a tab stop at the indent, as list bullets need.
    ASSERT_EQ(ind.tabPositions().size(), 1);
    EXPECT_DOUBLE_EQ(ind.tabPositions()[0].position, 96.0);
    const QList<QTextOption::Tab> tabs = BlockOf(d, "tabs").tabPositions();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_DOUBLE_EQ(tabs[0].position, 48.0);
    EXPECT_EQ(tabs[1].type, QTextOption::RightTab);
    const QTextBlockFormat spaced = BlockOf(d, "spaced");
    EXPECT_EQ(spaced.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_DOUBLE_EQ(spaced.lineHeight(), 150.0);
    // Paragraph properties end with their group.
    EXPECT_EQ(BlockOf(d, "after").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST(RtfReader, PhoneticGuideIsASmallerMarkedAnnotation) {
    const Loaded l = Read(
        "{\\rtf1\\fs40 {\\field{\\*\\fldinst EQ \\\\o\\\\ad(\\\\s\\\\up 10(kana),base)}"
        "{\\fldrslt }}}");
    EXPECT_EQ(l.Text(), "base(kana)");
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "base").fontPointSize(), 20.0);
    EXPECT_FALSE(FormatAt(*l.doc, "base").hasProperty(rtf::kRubyProperty));
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "(kana)").fontPointSize(), 10.0);
    EXPECT_TRUE(FormatAt(*l.doc, "(kana)").boolProperty(rtf::kRubyProperty));
}

// Fonts are drawn by their name first (through the font configuration's substitutes for
// Windows faces), then by their family keyword, then by their character set.
TEST(RtfReader, FontsResolveByNameThenKeywordThenCharset) {
    struct Case {
        const char* entry;
        QString drawn;      // the face drawn, or
        QString drawnPart;  // a part of the name of a face asked for
    };
    const Case cases[] = {
        {"Times New Roman;", "Liberation Serif", {}},
        {"\\fmodern Courier New;", "Liberation Mono", {}},
        // The name wins over a wrong family keyword.
        {"\\froman Arial;", "Liberation Sans", {}},
        {"\\fswiss Calibri;", "Carlito", {}},
        {"\\froman No Such Face;", {}, "Serif"},
        {"\\fmodern No Such Face;", {}, "Mono"},
        // East Asian text takes the forms of its language.
        {"\\fnil\\fcharset128 MS Mincho;", {}, " JP"},
        {"\\fnil\\fcharset129 Batang;", {}, " KR"},
        {"\\fnil\\fcharset136 PMingLiU;", {}, " TC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const Loaded l = Read(std::string("{\\rtf1{\\fonttbl{\\f1") +
                              (c.entry[0] == '\\' ? "" : " ") + c.entry + "}}\\f1 text}");
        const QTextCharFormat f = FormatAt(*l.doc, "text");
        const QFontInfo info(f.font());
        if (!c.drawn.isEmpty()) {
            EXPECT_EQ(info.family(), c.drawn);
        }
        if (!c.drawnPart.isEmpty()) {
            EXPECT_TRUE(f.fontFamilies().toStringList().join(u',').contains(c.drawnPart))
                << f.fontFamilies().toStringList().join(u',').toStdString();
        }
    }
}

// Documents read on several threads at once share what the font configuration answered: each
// thread names faces of its own and faces the others name too, and every one of its words gets
// the families a reader alone gets (a race on what they share shows under ThreadSanitizer).
TEST(RtfReader, FontsResolveTheSameOnConcurrentReaders) {
    constexpr int kThreads = 4, kFonts = 24;
    const auto document = [](int thread) {
        std::string table = "{\\rtf1{\\fonttbl", text;
        for (int i = 0; i < kFonts; ++i) {
            // Even entries are shared by every thread, odd ones are this thread's own.
            const std::string name =
                i % 2 ? "Face " + std::to_string(thread) + "-" + std::to_string(i)
                      : "Shared Face " + std::to_string(i);
            const char* keyword = i % 3 == 0 ? "\\froman" : i % 3 == 1 ? "\\fswiss" : "\\fmodern";
            table += "{\\f" + std::to_string(i) + keyword + " " + name + ";}";
            text += "{\\f" + std::to_string(i) + " w" + std::to_string(i) + "x}";
        }
        return table + "}" + text + "}";
    };
    const auto families = [](const std::string& rtf) {
        const Loaded l = Read(rtf);
        QStringList out;
        for (int i = 0; i < kFonts; ++i)
            out << FormatAt(*l.doc, QStringLiteral("w%1x").arg(i))
                       .fontFamilies()
                       .toStringList()
                       .join(u',');
        return out;
    };
    std::vector<QStringList> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { got[t] = families(document(t)); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const QStringList alone = families(document(t));
        EXPECT_EQ(got[t], alone);
        for (const QString& f : alone) EXPECT_FALSE(f.isEmpty());
    }
}

TEST(RtfReader, HyperlinkFieldBecomesAnAnchor) {
    const Loaded l = Read(
        "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://example.org/a\" }}"
        "{\\fldrslt{\\ul site}}} and {\\field{\\*\\fldinst HYPERLINK \\\\l \"sec\"}{\\fldrslt "
        "here}} end}");
    EXPECT_EQ(l.Text(), "see site and here end");
    const QTextCharFormat site = FormatAt(*l.doc, "site");
    EXPECT_TRUE(site.isAnchor());
    EXPECT_EQ(site.anchorHref(), "http://example.org/a");
    EXPECT_EQ(FormatAt(*l.doc, "here").anchorHref(), "#sec");
    EXPECT_FALSE(FormatAt(*l.doc, "end").isAnchor());
}

// ---- tables -------------------------------------------------------------------------------

TEST(RtfReader, TableRowsAndCells) {
    const Loaded l = Read(
        "{\\rtf1 before\\par"
        "\\trowd\\trgaph108\\cellx1440\\cellx2880\\pard\\intbl a1\\cell a2\\cell\\row"
        "\\trowd\\trgaph108\\cellx1440\\cellx2880\\pard\\intbl b1\\par more\\cell b2\\cell\\row"
        "\\pard after\\par}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(CellText(t, 0, 0), "a1");
    EXPECT_EQ(CellText(t, 0, 1), "a2");
    EXPECT_EQ(CellText(t, 1, 0), u"b1\u2029more"_qs);
    EXPECT_EQ(CellText(t, 1, 1), "b2");
    EXPECT_DOUBLE_EQ(t->format().columnWidthConstraints().value(0).rawValue(), 96.0);
    EXPECT_TRUE(l.Text().startsWith("before\n"));
    EXPECT_TRUE(l.Text().endsWith("\nafter"));
}

TEST(RtfReader, WordRepeatsTheRowDefinitionAfterItsCells) {
    // Word 2000 and later write each row's definition before its cells and again before
    // \row; some writers give it only after the cells. Either way the row has its cells.
    const Loaded l = Read(
        "{\\rtf1\\pard\\intbl x\\cell y\\cell z\\cell"
        "{\\trowd\\clbrdrt\\brdrs\\cellx1000\\cellx2000\\cellx3000\\row}\\pard end}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->rows(), 1);
    EXPECT_EQ(tables[0]->columns(), 3);
    EXPECT_EQ(CellText(tables[0], 0, 2), "z");
    EXPECT_GT(tables[0]->cellAt(0, 0).format().toTableCellFormat().topBorder(), 0);
}

// The grid of a table is the union of every row's cell edges: a cell spans the columns its
// edges cover, whichever row defines them first.
struct GridCell {
    int row, column, rowSpan, columnSpan;
    QString text;
};

struct GridCase {
    const char* name;
    std::string rows;  // the rows, inside the document's group
    int columns;
    std::vector<int> widths;  // pixels
    std::vector<GridCell> cells;
};

class ReaderTableGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(ReaderTableGrid, CellsSpanTheColumnsTheirEdgesCover) {
    const Loaded l = Read("{\\rtf1 " + GetParam().rows + "\\pard after}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->columns(), GetParam().columns);
    std::vector<int> widths;
    for (const QTextLength& w : t->format().columnWidthConstraints())
        widths.push_back(qRound(w.rawValue()));
    EXPECT_EQ(widths, GetParam().widths);
    for (const GridCell& c : GetParam().cells) {
        SCOPED_TRACE(c.text.toStdString());
        const QTextTableCell cell = t->cellAt(c.row, c.column);
        EXPECT_EQ(cell.row(), c.row);
        EXPECT_EQ(cell.column(), c.column);
        EXPECT_EQ(cell.rowSpan(), c.rowSpan);
        EXPECT_EQ(cell.columnSpan(), c.columnSpan);
        EXPECT_EQ(CellText(t, c.row, c.column), c.text);
    }
    EXPECT_TRUE(l.Text().endsWith("after"));
}

const GridCase kGridCases[] = {
    {"header_cells_over_two_columns",
     "\\trowd\\cellx1500\\cellx4500\\cellx7500\\pard\\intbl Mode\\cell Single\\cell "
     "Multiple\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\cellx4500\\cellx6000\\cellx7500\\pard\\intbl "
     "\\cell Bin\\cell PBN\\cell Bin\\cell PBN\\cell\\row",
     5,
     {100, 100, 100, 100, 100},
     {{0, 0, 1, 1, "Mode"},
      {0, 1, 1, 2, "Single"},
      {0, 3, 1, 2, "Multiple"},
      {1, 1, 1, 1, "Bin"},
      {1, 4, 1, 1, "PBN"}}},
    {"wide_cell_of_a_later_row",
     "\\trowd\\cellx1500\\cellx3000\\cellx4500\\pard\\intbl a\\cell b\\cell c\\cell\\row"
     "\\trowd\\cellx1500\\cellx4500\\pard\\intbl d\\cell wide\\cell\\row",
     3,
     {100, 100, 100},
     {{0, 2, 1, 1, "c"}, {1, 0, 1, 1, "d"}, {1, 1, 1, 2, "wide"}}},
    // A later row's edge inside a column splits it; the earlier rows' cells cover both parts.
    {"later_row_splits_a_column",
     "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell b\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\cellx6000\\pard\\intbl c\\cell d\\cell e\\cell\\row",
     3,
     {100, 100, 200},
     {{0, 0, 1, 2, "a"}, {0, 2, 1, 1, "b"}, {1, 0, 1, 1, "c"}, {1, 1, 1, 1, "d"}}},
    // Writers round edges differently from row to row.
    {"nearly_equal_edges_are_one",
     "\\trowd\\cellx1500\\cellx3000\\pard\\intbl a\\cell b\\cell\\row"
     "\\trowd\\cellx1510\\cellx2995\\pard\\intbl c\\cell d\\cell\\row",
     2,
     {100, 100},
     {{1, 0, 1, 1, "c"}, {1, 1, 1, 1, "d"}}},
    {"row_reaching_further_right",
     "\\trowd\\cellx1500\\pard\\intbl a\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\pard\\intbl b\\cell c\\cell\\row",
     2,
     {100, 100},
     {{0, 0, 1, 1, "a"}, {0, 1, 1, 1, ""}, {1, 1, 1, 1, "c"}}},
    {"merged_cells_over_the_grid",
     "\\trowd\\clmgf\\cellx1500\\clmrg\\cellx3000\\clvmgf\\cellx4500"
     "\\pard\\intbl wide\\cell\\cell tall\\cell\\row"
     "\\trowd\\cellx750\\cellx3000\\clvmrg\\cellx4500\\pard\\intbl c\\cell d\\cell\\cell\\row",
     4,
     {50, 50, 100, 100},
     {{0, 0, 1, 3, "wide"}, {0, 3, 2, 1, "tall"}, {1, 0, 1, 1, "c"}, {1, 1, 1, 2, "d"}}},
};

INSTANTIATE_TEST_SUITE_P(Rtf, ReaderTableGrid, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a text document can draw of a paragraph's border and shading, and of character
// spacing: the shading, a rule for the bottom border, letter spacing.
TEST(RtfReader, ParagraphShadingBottomBorderAndCharacterSpacing) {
    const Loaded l = Read(
        "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;}"
        "\\pard\\cbpat1 shaded\\par\\pard\\brdrb\\brdrs\\brdrw10 ruled\\par"
        "\\pard\\box\\brdrdb boxed\\par\\pard\\brdrt\\brdrs plain {\\expnd8 wide}{\\expndtw-15 "
        "tight}\\par}");
    EXPECT_EQ(BlockOf(*l.doc, "shaded").background().color(), QColor(255, 255, 0));
    EXPECT_FALSE(
        BlockOf(*l.doc, "shaded").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_TRUE(
        BlockOf(*l.doc, "ruled").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_TRUE(
        BlockOf(*l.doc, "boxed").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_FALSE(
        BlockOf(*l.doc, "plain").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_EQ(BlockOf(*l.doc, "plain").background().style(), Qt::NoBrush);
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "wide").fontLetterSpacing(), 40.0 / 15);  // 2 points
    EXPECT_EQ(FormatAt(*l.doc, "wide").fontLetterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "tight").fontLetterSpacing(), -1.0);
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "plain").fontLetterSpacing(), 0.0);
}

TEST(RtfReader, CellBordersBySideAndShading) {
    const Loaded l = Read(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\trowd\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrb\\brdrdb\\clcbpat2\\cellx1500"
        "\\clbrdrl\\brdrdot\\clbrdrr\\brdrnone\\cellx3000"
        "\\pard\\intbl a\\cell b\\cell\\row}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    const QTextTableCellFormat a = tables[0]->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_DOUBLE_EQ(a.topBorder(), 2.0);  // 30 twips
    EXPECT_EQ(a.topBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
    EXPECT_EQ(a.topBorderBrush().color(), QColor(255, 0, 0));
    EXPECT_EQ(a.bottomBorderStyle(), QTextFrameFormat::BorderStyle_Double);
    EXPECT_EQ(a.leftBorder(), 0);
    EXPECT_EQ(a.background().color(), QColor(0, 0, 255));
    const QTextTableCellFormat b = tables[0]->cellAt(0, 1).format().toTableCellFormat();
    EXPECT_EQ(b.leftBorderStyle(), QTextFrameFormat::BorderStyle_Dotted);
    EXPECT_EQ(b.topBorder(), 0);
    EXPECT_EQ(b.rightBorder(), 0);
    EXPECT_TRUE(tables[0]->format().borderCollapse());
}

TEST(RtfReader, MergedCells) {
    const Loaded l = Read(
        "{\\rtf1\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\clvmgf\\cellx3000"
        "\\pard\\intbl wide\\cell\\cell tall\\cell\\row"
        "\\trowd\\cellx1000\\cellx2000\\clvmrg\\cellx3000\\pard\\intbl c\\cell "
        "d\\cell\\cell\\row}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(t->cellAt(0, 2).rowSpan(), 2);
    EXPECT_EQ(CellText(t, 0, 2), "tall");
    EXPECT_EQ(CellText(t, 1, 1), "d");
}

TEST(RtfReader, NestedTables) {
    const Loaded l = Read(
        "{\\rtf1\\trowd\\cellx2000\\cellx4000"
        "\\pard\\intbl outer\\cell"
        "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx900\\cellx1800\\nestrow}"
        "\\pard\\intbl\\itap1 tail\\cell"
        "{\\trowd\\cellx2000\\cellx4000\\row}\\pard after}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 2u);
    QTextTable* outer = tables[0]->parentFrame() == l.doc->rootFrame() ? tables[0] : tables[1];
    QTextTable* inner = outer == tables[0] ? tables[1] : tables[0];
    EXPECT_EQ(outer->rows(), 1);
    EXPECT_EQ(outer->columns(), 2);
    EXPECT_EQ(inner->rows(), 1);
    EXPECT_EQ(inner->columns(), 2);
    EXPECT_EQ(CellText(inner, 0, 1), "in2");
    // The nested table sits in the outer table's second cell, before "tail".
    EXPECT_EQ(outer->cellAt(inner->firstPosition()).column(), 1);
    EXPECT_TRUE(l.Text().endsWith("after"));
}

// ---- pictures -----------------------------------------------------------------------------

TEST(RtfReader, PictureAppearsOnceFromShppict) {
    const QByteArray png = Encoded(TestImage(12, 8), "PNG");
    const std::string rtf =
        "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw12\\pich8\\picwgoal360\\pichgoal240 " +
        Hex(png) + "}}{\\nonshppict{\\pict\\wmetafile8 0100090000}}b}";
    const Loaded l = Read(rtf);
    EXPECT_EQ(ImageCount(*l.doc), 1);
    EXPECT_EQ(l.Text(), u"a\uFFFCb"_qs);
    QTextCursor c = l.doc->find(QString(QChar(0xFFFC)));
    const QTextImageFormat f = c.charFormat().toImageFormat();
    EXPECT_DOUBLE_EQ(f.width(), 24.0);  // 360 twips
    EXPECT_DOUBLE_EQ(f.height(), 16.0);
    const QImage image =
        l.doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
    EXPECT_EQ(image.size(), QSize(12, 8));
}

TEST(RtfReader, PictureKinds) {
    const QImage source = TestImage(5, 3);
    // A DIB is a BMP file without its 14-byte file header.
    const QByteArray dib = Encoded(source, "BMP").mid(14);
    const QByteArray jpeg = Encoded(source, "JPEG");
    const std::string rtf = "{\\rtf1{\\pict\\dibitmap0 " + Hex(dib) + "}{\\pict\\jpegblip " +
                            Hex(jpeg) + "}{\\pict\\pngblip\\bin" +
                            std::to_string(Encoded(source, "PNG").size()) + " " +
                            Encoded(source, "PNG").toStdString() + "}}";
    const Loaded l = Read(rtf);
    EXPECT_EQ(ImageCount(*l.doc), 3);
    // Hidden pictures, broken data and unknown kinds show nothing.
    const Loaded none = Read("{\\rtf1{\\v{\\pict\\pngblip " + Hex(Encoded(source, "PNG")) +
                             "}}{\\pict\\pngblip 0011223344}{\\pict\\macpict 0011}x}");
    EXPECT_EQ(ImageCount(*none.doc), 0);
    EXPECT_EQ(none.Text(), "x");
}

// A bare Windows metafile (no placeable header) that fills a rectangle.
QByteArray BareWmf() {
    const uint16_t words[] = {1, 9, 0x0300, 0,   0,   0,  7,  0, 0,  // header (sizes in words)
                              5, 0, 0x020C, 100, 100,                // SETWINDOWEXT 100 x 100
                              7, 0, 0x041B, 90,  90,  10, 10,        // RECTANGLE
                              3, 0, 0};                              // EOF
    QByteArray out;
    for (uint16_t w : words) out.append(char(w & 0xFF)).append(char(w >> 8));
    const uint16_t total = uint16_t(out.size() / 2);
    out[6] = char(total & 0xFF), out[7] = char(total >> 8);
    return out;
}

QByteArray PlaceableWmf() {
    const uint16_t words[] = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 1440, 0, 0};
    QByteArray out;
    uint16_t checksum = 0;
    for (uint16_t w : words) out.append(char(w & 0xFF)).append(char(w >> 8)), checksum ^= w;
    out.append(char(checksum & 0xFF)).append(char(checksum >> 8));
    return out + BareWmf();
}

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

const std::string kGoal = "\\picw12\\pich8\\picwgoal360\\pichgoal240 ";
const QString kPictureText = u"a\uFFFCb"_qs;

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

INSTANTIATE_TEST_SUITE_P(Rtf, ReaderPictures, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hostile input ------------------------------------------------------------------------

TEST(RtfReader, DeepNestingEndsWithTheTextAroundIt) {
    const int depth = 100000;
    const std::string rtf =
        "{\\rtf1 start" + std::string(depth, '{') + "deep" + std::string(depth, '}') + " end}";
    const Loaded l = Read(rtf);
    EXPECT_EQ(l.result, rtf::ReadResult::Read);
    EXPECT_TRUE(l.Text().startsWith("start"));
    EXPECT_TRUE(l.Text().endsWith(" end"));
    // Never closed at all: ends at the end of the data.
    const Loaded open = Read("{\\rtf1 x" + std::string(depth, '{') + "y");
    EXPECT_TRUE(open.Text().startsWith("x"));
}

TEST(RtfReader, HugeBinaryCountsAndSizesStayBounded) {
    const Loaded bin = Read("{\\rtf1 a{\\pict\\pngblip\\bin2147483647 xyz}");
    EXPECT_EQ(bin.result, rtf::ReadResult::Read);
    EXPECT_EQ(bin.Text(), "a");
    // A picture that claims enormous sizes is drawn within the side limit.
    const std::string png = Hex(Encoded(TestImage(2, 2), "PNG"));
    const Loaded big =
        Read("{\\rtf1{\\pict\\pngblip\\picwgoal2147483647\\pichgoal-5\\picscalex2147483647 " + png +
             "}}");
    QTextCursor c = big.doc->find(QString(QChar(0xFFFC)));
    ASSERT_FALSE(c.isNull());
    EXPECT_LE(c.charFormat().toImageFormat().width(), 8192.0);
    // Picture data over the limit is dropped, not kept.
    rtf::ReadLimits small;
    small.maxPictureBytes = 16;
    const Loaded over = Read("{\\rtf1{\\pict\\pngblip " + png + "}x}", small);
    EXPECT_EQ(ImageCount(*over.doc), 0);
    EXPECT_EQ(over.Text(), "x");
}

TEST(RtfReader, TextOverTheLimitIsReported) {
    rtf::ReadLimits limits;
    limits.maxCharacters = 10;
    EXPECT_EQ(Read("{\\rtf1 0123456789abcdef}", limits).result, rtf::ReadResult::TooLong);
    EXPECT_EQ(Read("{\\rtf1 012345678}", limits).result, rtf::ReadResult::Read);
    limits.maxCharacters = 1 << 20;
    limits.maxParagraphs = 100;
    std::string many = "{\\rtf1 ";
    for (int i = 0; i < 200; ++i) many += "\\par";
    EXPECT_EQ(Read(many + "}", limits).result, rtf::ReadResult::TooLong);
    std::string cells = "{\\rtf1\\intbl ";
    for (int i = 0; i < 200; ++i) cells += "x\\cell\\row ";
    EXPECT_EQ(Read(cells + "}", limits).result, rtf::ReadResult::TooLong);
}

TEST(RtfReader, RandomBytesAfterTheSignatureNeverCrash) {
    // Random bytes weighted towards RTF's own syntax, so that every path gets its share.
    static const char* const kPieces[] = {
        "{",         "}",     "\\",      "\\'",     "\\u",     "\\bin",  "\\pict",     "\\*",
        "\\cell",    "\\row", "\\trowd", "\\cellx", "\\intbl", "\\itap", "\\nestcell", "\\par",
        "\\fonttbl", "\\f",   "-",       "9",       "a",       " ",      "\\pngblip"};
    QRandomGenerator random(20240611);
    for (int round = 0; round < 200; ++round) {
        std::string data = "{\\rtf1";
        const int n = random.bounded(2000);
        for (int i = 0; i < n; ++i) {
            if (random.bounded(3) == 0)
                data += char(random.bounded(256));
            else
                data += kPieces[random.bounded(int(std::size(kPieces)))];
        }
        const Loaded l = Read(data);
        EXPECT_NE(l.result, rtf::ReadResult::NotRtf);
    }
}

}  // namespace
