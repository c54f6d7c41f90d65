// Windows text: the code page each Windows character set stands for, decoders for those code
// pages, and the characters the two common symbol fonts draw for their codes. Documents and
// pictures made on Windows name their text this way; every reader of them decodes through here.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace text {

inline constexpr int kWindowsCodePage = 1252;  // Windows Western, the program's own
// Windows-1252, the program's code page, byte by byte: the character a byte stands for (the five
// codes the code page leaves undefined stand for the C1 controls, as the system's conversion maps
// them), and back (0 and *ok false when the character has no byte). For text that is edited or
// searched a byte at a time, such as the hex view's character column.
QChar Cp1252ToChar(unsigned char byte);
char CharToCp1252(QChar ch, bool* ok);
QString Cp1252ToString(std::string_view text);

// Pseudo code pages of the symbol fonts, whose codes stand for pictures that no real code page
// describes. A font of any other face in the symbol character set shows its codes as they are.
inline constexpr int kSymbolCodePage = -1;     // the Symbol font: Greek letters, maths signs
inline constexpr int kWingdingsCodePage = -2;  // Wingdings: bullets, arrows, office signs

// The code page of a Windows character set (the charset byte of a font); kSymbolCodePage for
// the symbol set; 0 for the ANSI and default sets and unknown ones, which follow the reader's
// own default.
int CodePageOfCharset(int charset);

// True for the code pages where one character may take two bytes.
bool IsDoubleByteCodePage(int codePage);

// kSymbolCodePage or kWingdingsCodePage for the faces "Symbol" and "Wingdings" (in any case,
// blanks around them ignored), 0 for any other face.
int SymbolCodePageOfFace(QStringView face);

// The Unicode character a symbol font draws for a code 0x00-0xFF, or for the same code at
// U+F000-U+F0FF, where Unicode text puts symbol font codes. Codes below 0x20 stay as they are;
// codes the font leaves empty become U+FFFD. symbolCodePage is a pseudo code page above.
char32_t SymbolFontChar(int symbolCodePage, char32_t code);

// text with each symbol code (0x20-0xFF, U+F020-U+F0FF) replaced by the character the font
// draws for it; the rest stays as it is.
QString MapSymbolText(QStringView text, int symbolCodePage);

// A decoder for a real code page; Windows-1252 for a code page the decoder library lacks, so
// that text always comes out.
QStringDecoder MakeDecoder(int codePage);

// Decodes byte runs of any code page, the symbol fonts' pseudo ones included, into UTF-16.
// Decoders are made once per code page and reused.
class TextDecoder {
  public:
    TextDecoder();
    ~TextDecoder();
    // Appends the decoding of bytes to out. A double-byte character cut at the end of bytes is
    // dropped: each call is a run of its own.
    void Decode(int codePage, std::string_view bytes, QString& out);
    // Whether a code page is known to the decoder library.
    static bool Supports(int codePage);

  private:
    QStringDecoder* DecoderFor(int codePage);
    struct Entry {
        int codePage;
        std::unique_ptr<QStringDecoder> decoder;
    };
    std::vector<Entry> decoders_;
};

}  // namespace text
