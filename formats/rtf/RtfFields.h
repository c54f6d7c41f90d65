// Fields (\field): what their codes mean where the reader shows something of its own instead
// of, or beside, the result the writer saved.
#pragma once

#include <QString>
#include <vector>

namespace rtf {

// The link target of a HYPERLINK field code, or an empty string.
QString HyperlinkTarget(const QString& code);

// The character a SYMBOL field stands for ("SYMBOL 215 \f "Symbol" \s 12"), or 0. Word
// computes such a field from its code and writes an empty or stale result.
char32_t SymbolFieldChar(const QString& code);

// A piece of the text a field shows when its saved result is empty. A phonetic guide (ruby)
// belongs above its base text, which a text document cannot do: it follows the base instead,
// in parentheses and a smaller size.
struct FieldPiece {
    QString text;
    bool ruby = false;
};

// What a field shows when the writer saved no result: the text of an EQ formula (phonetic
// guides, fractions, radicals, brackets, reduced to their text), 1 for PAGE and NUMPAGES (the
// view has one page). Nothing for other fields: dates and the rest show their saved result.
std::vector<FieldPiece> FieldTextWithoutResult(const QString& code);

}  // namespace rtf
