#include "RtfTokenizer.h"

#include <algorithm>
#include <array>

namespace rtf {
namespace {

// Bytes that end a run of text: the three RTF specials and the line breaks of the file, which
// RTF ignores (a writer may break lines anywhere, even inside a run of hex digits).
constexpr std::array<bool, 256> MakeStopTable() {
    std::array<bool, 256> t{};
    t['{'] = t['}'] = t['\\'] = t['\r'] = t['\n'] = true;
    return t;
}
constexpr std::array<bool, 256> kStop = MakeStopTable();

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Token Tokenizer::Next() {
    while (p_ < end_) {
        const char c = *p_;
        if (c == '\r' || c == '\n') {
            ++p_;
            continue;
        }
        Token t;
        if (c == '{') {
            ++p_;
            t.kind = Token::GroupStart;
            return t;
        }
        if (c == '}') {
            ++p_;
            t.kind = Token::GroupEnd;
            return t;
        }
        if (c == '\\') return ReadControl();
        return ReadText();
    }
    return Token{};
}

Token Tokenizer::ReadText() {
    const char* start = p_;
    while (p_ < end_ && !kStop[static_cast<unsigned char>(*p_)]) ++p_;
    Token t;
    t.kind = Token::Text;
    t.text = std::string_view(start, size_t(p_ - start));
    return t;
}

Token Tokenizer::ReadControl() {
    ++p_;  // the backslash
    Token t;
    if (p_ >= end_) return t;  // a lone backslash at the very end: nothing more to read
    const char c = *p_;
    if (IsLetter(c)) {
        const char* name = p_;
        while (p_ < end_ && IsLetter(*p_)) ++p_;
        t.kind = Token::Word;
        t.text = std::string_view(name, size_t(p_ - name));
        const bool negative = p_ + 1 < end_ && *p_ == '-' && IsDigit(p_[1]);
        if (negative) ++p_;
        if (p_ < end_ && IsDigit(*p_)) {
            // Saturate instead of overflowing: a hostile \u99999999999 must stay defined.
            int64_t value = 0;
            while (p_ < end_ && IsDigit(*p_)) {
                value = std::min<int64_t>(value * 10 + (*p_ - '0'), int64_t(INT32_MAX) + 1);
                ++p_;
            }
            t.hasParam = true;
            t.param = negative ? int32_t(-value) : int32_t(std::min<int64_t>(value, INT32_MAX));
        }
        if (p_ < end_ && *p_ == ' ') ++p_;  // the delimiting space belongs to the word
        if (t.text == "bin" && t.hasParam) {
            // The payload is raw bytes that may hold braces and backslashes: hand it over whole,
            // never more than the input has.
            const size_t count = std::min(size_t(std::max<int32_t>(t.param, 0)), Remaining());
            t.kind = Token::Binary;
            t.text = std::string_view(p_, count);
            p_ += count;
        }
        return t;
    }
    if (c == '\'') {
        ++p_;
        int value = 0, digits = 0;
        while (digits < 2 && p_ < end_ && HexValue(*p_) >= 0)
            value = value * 16 + HexValue(*p_++), ++digits;
        if (digits == 0) {  // "\'" without digits carries nothing; readers ignore the symbol
            t.kind = Token::Symbol;
            t.symbol = '\'';
            return t;
        }
        t.kind = Token::Hex;
        t.byte = uint8_t(value);
        return t;
    }
    if (c == '\r' || c == '\n') {
        // A backslash before a line break of the file is a paragraph mark.
        ++p_;
        if (c == '\r' && p_ < end_ && *p_ == '\n') ++p_;
        t.kind = Token::Word;
        t.text = "par";
        return t;
    }
    ++p_;
    t.kind = Token::Symbol;
    t.symbol = c;
    return t;
}

int64_t CountParagraphMarks(const char* data, size_t size, int64_t most) {
    Tokenizer tokens(data, size);
    int64_t marks = 0;
    for (Token t = tokens.Next(); t.kind != Token::End && marks <= most; t = tokens.Next()) {
        if (t.kind != Token::Word) continue;
        const std::string_view w = t.text;
        if (w == "par" || w == "cell" || w == "sect" || w == "nestcell") ++marks;
    }
    return marks;
}

}  // namespace rtf
