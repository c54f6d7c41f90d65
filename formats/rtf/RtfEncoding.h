// Character sets of RTF text: the document's code page (\ansi, \mac, \ansicpgN), each font's
// \fcharset or \cpg, and the symbol fonts, whose bytes are pictures rather than letters.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace rtf {

// Pseudo code pages for the fonts whose bytes no real code page describes.
inline constexpr int kSymbolCodePage = -1;     // the Symbol font: Greek letters, maths signs
inline constexpr int kWingdingsCodePage = -2;  // Wingdings: only its list bullets are mapped
inline constexpr int kDefaultCodePage = 1252;  // Windows Western, the program's own

// The code page a font's \fcharsetN stands for; 0 when the charset says "use the document's".
int CodePageOfCharset(int charset);

// Maps a byte of a symbol font to Unicode. Under Word, symbol fonts also show up as \uN in the
// private range U+F020..U+F0FF; those go through here too (low byte).
char16_t SymbolFontChar(int codePage, uint8_t byte);

// Decodes byte runs in any code page into UTF-16. Decoders are made once per code page and
// reused; an unknown code page falls back to Windows-1252 so text always comes out.
class TextDecoder {
  public:
    TextDecoder();
    ~TextDecoder();
    // Appends the decoding of bytes to out. A double-byte character cut at the end of bytes is
    // dropped: each call is a run of its own.
    void Decode(int codePage, std::string_view bytes, QString& out);
    // Whether a code page is known to the decoder library.
    bool Supports(int codePage);

  private:
    QStringDecoder* DecoderFor(int codePage);
    struct Entry {
        int codePage;
        std::unique_ptr<QStringDecoder> decoder;
    };
    std::vector<Entry> decoders_;
};

}  // namespace rtf
