// Windows fonts on this machine: family substitution, character sets, symbol fonts.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace metafile {

struct LogFont;

// Families to ask Qt for, best first, for a Windows font that is usually not installed here:
// the face itself, then metric-compatible or look-alike families, then a generic one chosen
// from the font's pitch and family bits.
QStringList SubstituteFamilies(const LogFont& font);

// Fonts whose characters are pictures rather than letters.
enum class SymbolFont { kNone, kSymbol, kWingdings };
SymbolFont SymbolFontOf(const LogFont& font);
// Replaces a symbol font's codes (0x20-0xFF, or the same codes at U+F020-U+F0FF) with the
// Unicode characters they draw.
QString MapSymbolText(const QString& text, SymbolFont kind);

// Name of the 8-bit code page of a Windows character set ("windows-1252", "Shift_JIS", ...),
// or null for the symbol character set, whose bytes are font codes.
const char* CodePageOf(uint8_t charSet);
// True for the double-byte code pages, where one character may take two bytes.
bool IsDoubleByteCharset(uint8_t charSet);

}  // namespace metafile
