// Windows text: character sets to code pages, and the symbol fonts' codes to Unicode.
#include <gtest/gtest.h>

#include <string>

#include "WindowsText.h"

namespace {

using namespace Qt::StringLiterals;

QString Decode(int codePage, const std::string& bytes) {
    QString out;
    text::TextDecoder().Decode(codePage, bytes, out);
    return out;
}

struct CharsetCase {
    const char* name;
    int charset;
    std::string bytes;
    QString text;
};

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, DecodeInTheirCodePage) {
    int codePage = text::CodePageOfCharset(GetParam().charset);
    if (codePage == 0) codePage = text::kWindowsCodePage;  // what every reader does with 0
    EXPECT_EQ(Decode(codePage, GetParam().bytes), GetParam().text);
}

const CharsetCase kCharsetCases[] = {
    {"ansi_follows_the_default", 0, "\x80\xE9", u"€é"_s},
    {"default_follows_the_default", 1, "\x80", u"€"_s},
    {"unknown_follows_the_default", 99, "\x80", u"€"_s},
    {"symbol", 2, "a\xB3", u"α≥"_s},
    {"mac_roman", 77, "caf\x8E", u"café"_s},
    // Windows' own Shift_JIS: the NEC circled digits and IBM small roman numerals are in it.
    {"shift_jis_is_windows_932", 128, "\x82\xA0\x87\x40\xFA\x40", u"あ①ⅰ"_s},
    {"gbk", 134, "\xC4\xE3", u"你"_s},
    {"big5", 136, "\xA4\xA4", u"中"_s},
    {"greek", 161, "\xE1", u"α"_s},
    {"cyrillic", 204, "\xC4\xE0", u"Да"_s},
    {"central_european", 238, "\x8A", u"Š"_s},
    {"thai", 222, "\xA1", u"ก"_s},
    {"pc437", 254, "\x9B", u"¢"_s},
    // OEM text of the Western European systems: 0x9B is ø in 850 where 437 has ¢.
    {"oem_is_850", 255, "\x9B\x82", u"øé"_s},
    // Johab has no decoder here: its text still comes out, as Windows-1252.
    {"missing_decoder_falls_back", 130, "\x80", u"€"_s},
};

INSTANTIATE_TEST_SUITE_P(WindowsText, Charsets, ::testing::ValuesIn(kCharsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SymbolCase {
    const char* name;
    int font;
    char32_t code;
    char32_t character;
};

class SymbolFonts : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolFonts, DrawTheirPictures) {
    const SymbolCase& c = GetParam();
    EXPECT_EQ(text::SymbolFontChar(c.font, c.code), c.character);
    const char32_t code = c.code;
    const char32_t character = c.character;
    if (code >= 0x20) {
        EXPECT_EQ(text::MapSymbolText(QString::fromUcs4(&code, 1), c.font),
                  QString::fromUcs4(&character, 1));
    }
}

constexpr int kSymbol = text::kSymbolCodePage;
constexpr int kWingdings = text::kWingdingsCodePage;

const SymbolCase kSymbolCases[] = {
    {"symbol_greek", kSymbol, 'a', U'α'},
    {"symbol_capital_greek", kSymbol, 'W', U'Ω'},
    {"symbol_for_all", kSymbol, '"', U'∀'},
    {"symbol_digit", kSymbol, '7', U'7'},
    {"symbol_greater_equal", kSymbol, 0xB3, U'≥'},
    {"symbol_private_use_code", kSymbol, 0xF061, U'α'},
    // Mathematical angle brackets: U+2329/U+232A would normalise to CJK ones.
    {"symbol_left_angle", kSymbol, 0xE1, U'⟨'},
    {"symbol_right_angle", kSymbol, 0xF1, U'⟩'},
    // Codes the font leaves empty show as missing, not as some Latin-1 letter.
    {"symbol_empty_7f", kSymbol, 0x7F, 0xFFFD},
    {"symbol_empty_80", kSymbol, 0x80, 0xFFFD},
    {"symbol_empty_9f", kSymbol, 0x9F, 0xFFFD},
    {"symbol_empty_f0", kSymbol, 0xF0, 0xFFFD},
    {"symbol_empty_ff", kSymbol, 0xFF, 0xFFFD},
    {"symbol_empty_private_use", kSymbol, 0xF0F0, 0xFFFD},
    {"control_code_kept", kSymbol, 0x09, 0x09},
    {"beyond_the_font_kept", kSymbol, 0x3B1, 0x3B1},
    {"wingdings_scissors", kWingdings, '"', U'✂'},
    {"wingdings_outside_basic_plane", kWingdings, '$', U'👓'},
    {"wingdings_bullet", kWingdings, 0x6C, U'●'},
    {"wingdings_small_square", kWingdings, 0xA7, U'▪'},
    // The font draws a light X and a light check mark (Unicode's BALLOT SCRIPT X and LIGHT
    // CHECK MARK); their basic-plane kin are U+2717 and U+2713, not the heavy U+2718/U+2714.
    {"wingdings_ballot_x", kWingdings, 0xFB, U'✗'},
    {"wingdings_check_mark", kWingdings, 0xFC, U'✓'},
    {"wingdings_check_private_use", kWingdings, 0xF0FC, U'✓'},
    {"wingdings_box_with_check", kWingdings, 0xFE, U'☑'},
    {"wingdings_empty_7f", kWingdings, 0x7F, 0xFFFD},
};

INSTANTIATE_TEST_SUITE_P(WindowsText, SymbolFonts, ::testing::ValuesIn(kSymbolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The byte-by-byte table of the program's code page (the hex view edits and searches with it)
// must read every byte as the decoder of whole texts does, and give each byte back.
TEST(WindowsText, CodePageTableAgreesWithTheDecoderAndRoundTrips) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, char(byte));
        const QChar ch = text::Cp1252ToChar(uint8_t(byte));
        EXPECT_EQ(QString(ch),
                  text::MakeDecoder(text::kWindowsCodePage).decode(QByteArray::fromStdString(one)))
            << "byte " << byte;
        bool ok = false;
        EXPECT_EQ(static_cast<unsigned char>(text::CharToCp1252(ch, &ok)), byte);
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    text::CharToCp1252(QChar(0x0416), &ok);  // a Cyrillic letter has no byte
    EXPECT_FALSE(ok);
}

TEST(WindowsText, SymbolFontsAreKnownByTheirFaceAlone) {
    EXPECT_EQ(text::SymbolCodePageOfFace(u"Symbol"), kSymbol);
    EXPECT_EQ(text::SymbolCodePageOfFace(u" symbol "), kSymbol);
    EXPECT_EQ(text::SymbolCodePageOfFace(u"WINGDINGS"), kWingdings);
    // Wingdings 2 and 3 put other pictures on the same codes.
    EXPECT_EQ(text::SymbolCodePageOfFace(u"Wingdings 2"), 0);
    EXPECT_EQ(text::SymbolCodePageOfFace(u"Arial"), 0);
    EXPECT_EQ(text::SymbolCodePageOfFace(u""), 0);
}

TEST(WindowsText, TextRunsDecodeWhole) {
    // Symbol and Wingdings runs, a picture outside the basic plane among them.
    EXPECT_EQ(Decode(kSymbol, "abp"), u"αβπ"_s);
    EXPECT_EQ(Decode(kWingdings, "$\xFC"), u"👓✓"_s);
    EXPECT_EQ(text::MapSymbolText(u"p=\xF070 \x03C0", kSymbol), u"π=π π"_s);
    // A double-byte character cut at the end of its run is dropped, not guessed.
    EXPECT_EQ(Decode(932, "\x82\xA0\x82"), u"あ"_s);
    EXPECT_TRUE(text::IsDoubleByteCodePage(932));
    EXPECT_FALSE(text::IsDoubleByteCodePage(1252));
    EXPECT_FALSE(text::TextDecoder::Supports(1361));
    EXPECT_TRUE(text::TextDecoder::Supports(850));
}

}  // namespace
