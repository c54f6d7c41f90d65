// The RTF reader on byte fixtures: text and its encodings, destinations, and input built to
// break it.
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
#include "WorkMeter.h"

namespace {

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
    // More paragraph marks than the limit: refused before anything is built, where reading
    // them all would have built the paragraphs to throw away.
    many += " text}";
    const uint64_t before = work_meter::Total();
    const Loaded refused = Read(many, limits);
    EXPECT_EQ(refused.result, rtf::ReadResult::TooLong);
    EXPECT_TRUE(refused.doc->isEmpty());
    EXPECT_EQ(work_meter::Total() - before, many.size()) << "one pass over the bytes, no more";
    // Marks inside binary data are bytes, not marks.
    std::string binary = "{\\rtf1 {\\pict\\pngblip\\bin800 ";
    for (int i = 0; i < 200; ++i) binary += "\\par";
    EXPECT_EQ(Read(binary + "} text}", limits).result, rtf::ReadResult::Read);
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
