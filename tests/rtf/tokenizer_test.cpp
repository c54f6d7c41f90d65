// The tokenizer on byte fixtures: the rules that naive RTF readers get wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RtfTokenizer.h"

using rtf::Token;
using rtf::Tokenizer;

namespace {

// One line per token: "{", "}", "\name", "\name=param", "sym:c", "hex:hh", "text:...", "bin:N".
std::vector<std::string> Tokens(std::string_view input) {
    Tokenizer tz(input.data(), input.size());
    std::vector<std::string> out;
    for (Token t = tz.Next(); t.kind != Token::End; t = tz.Next()) {
        switch (t.kind) {
            case Token::GroupStart:
                out.push_back("{");
                break;
            case Token::GroupEnd:
                out.push_back("}");
                break;
            case Token::Word:
                out.push_back("\\" + std::string(t.text) +
                              (t.hasParam ? "=" + std::to_string(t.param) : ""));
                break;
            case Token::Symbol:
                out.push_back(std::string("sym:") + t.symbol);
                break;
            case Token::Hex: {
                char buf[8];
                snprintf(buf, sizeof buf, "hex:%02x", t.byte);
                out.push_back(buf);
                break;
            }
            case Token::Text:
                out.push_back("text:" + std::string(t.text));
                break;
            case Token::Binary:
                out.push_back("bin:" + std::to_string(t.text.size()));
                break;
            case Token::End:
                break;
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> tokens;
};

class TokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerCases, SplitsAsRtfSays) {
    EXPECT_EQ(Tokens(GetParam().input), GetParam().tokens);
}

const Case kCases[] = {
    // Only the one space after a control word is its delimiter; the next is text.
    {"delimiting_space", "\\b  bold", {"\\b", "text: bold"}},
    {"no_space_before_brace", "\\b{x}", {"\\b", "{", "text:x", "}"}},
    // Parameters are signed; a hyphen without a digit is text.
    {"signed_parameter", "\\u-3913 ?", {"\\u=-3913", "text:?"}},
    {"hyphen_without_digit", "\\li-x", {"\\li", "text:-x"}},
    {"digits_end_word", "\\fs24x", {"\\fs=24", "text:x"}},
    // A parameter beyond 32 bits saturates instead of overflowing.
    {"huge_parameter", "\\u99999999999999 ", {"\\u=2147483647"}},
    {"huge_negative_parameter", "\\u-99999999999999", {"\\u=-2147483648"}},
    {"control_symbols",
     "\\~\\-\\_\\{\\}\\\\\\*",
     {"sym:~", "sym:-", "sym:_", "sym:{", "sym:}", "sym:\\", "sym:*"}},
    // \'hh takes exactly two hex digits; what follows is text even if it looks hex.
    {"hex_byte", "\\'e9t\\'E9abc", {"hex:e9", "text:t", "hex:e9", "text:abc"}},
    {"hex_cut_short", "\\'e", {"hex:0e"}},
    {"hex_without_digits", "\\'zz", {"sym:'", "text:zz"}},
    // Line breaks of the file are not text, and do not end a word's delimiter rule.
    {"line_breaks_ignored", "ab\r\ncd\ne", {"text:ab", "text:cd", "text:e"}},
    // A backslash before a line break is a paragraph mark.
    {"backslash_newline", "a\\\r\nb", {"text:a", "\\par", "text:b"}},
    // \binN hands over N raw bytes, braces and backslashes included.
    {"binary", std::string("\\bin4 {\\}\0x", 11), {"bin:4", "text:x"}},
    // A count beyond the data takes what there is, never more.
    {"binary_beyond_end", "\\bin2000000000 abc", {"bin:3"}},
    {"binary_negative", "\\bin-5 abc", {"bin:0", "text:abc"}},
    {"lone_backslash_at_end", "ab\\", {"text:ab"}},
};

INSTANTIATE_TEST_SUITE_P(Rtf, TokenizerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
