// Splits RTF bytes into tokens: group braces, control words, control symbols, hex bytes, runs of
// plain text and the raw payload of \binN. It keeps no state beyond its position, so a reader
// drives it in one flat loop and the nesting of the input never becomes recursion here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtf {

struct Token {
    enum Kind : uint8_t {
        End,         // no more input
        GroupStart,  // {
        GroupEnd,    // }
        Word,        // \letters with an optional signed parameter
        Symbol,      // \ followed by one non-letter (\~ \- \_ \{ \} \\ \* ...)
        Hex,         // \'hh: one byte given in hexadecimal
        Text,        // a run of plain bytes (line breaks of the file are not part of it)
        Binary,      // the bytes of \binN
    };
    Kind kind = End;
    bool hasParam = false;
    char symbol = 0;        // Symbol: the character after the backslash
    uint8_t byte = 0;       // Hex: the byte
    int32_t param = 0;      // Word: the parameter (0 when absent), clamped to 32 bits
    std::string_view text;  // Word: its name; Text and Binary: the bytes

    bool Is(std::string_view name) const { return kind == Word && text == name; }
};

class Tokenizer {
  public:
    Tokenizer(const char* data, size_t size) : p_(data), end_(data + size) {}
    Token Next();
    // Bytes not yet consumed.
    size_t Remaining() const { return size_t(end_ - p_); }
    // Where the next token starts: a later tokenizer may read again from there.
    const char* Position() const { return p_; }

  private:
    Token ReadControl();
    Token ReadText();

    const char* p_;
    const char* end_;
};

// The paragraph marks of RTF data (\par, \sect, \cell, \nestcell and a backslash before a line
// break), wherever they stand, counted up to most + 1: a reader learns from one pass over the
// tokens, before it builds anything, whether a document is more than it may hold.
int64_t CountParagraphMarks(const char* data, size_t size, int64_t most);

}  // namespace rtf
