// Fields (\field): what their codes mean where the reader shows something of its own instead
// of, or beside, the result the writer saved.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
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

// The code of a field being read, and where its result began.
struct FieldCode {
    QString text;
    int64_t resultStart = -1;  // characters shown before the result began; -1 before \fldrslt
    // A form field's list entries (\ffl), the one chosen (\ffres) and the default (\ffdefres).
    std::vector<QString> entries;
    int32_t chosen = -1, chosenByDefault = -1;
};

// The entry a FORMDROPDOWN field shows: the chosen one, else the default, else the first; a
// null string for other fields and for a list without entries. Word writes no result for it.
QString DropdownChoice(const FieldCode& field);

// The fields being read, by the depth of their \field group.
class OpenFields {
  public:
    FieldCode& Open(int depth) {
        // Grown as deep as fields are opened: most documents have none.
        if (codes_.size() <= size_t(depth)) codes_.resize(size_t(depth) + 1);
        return codes_[size_t(depth)] = FieldCode{};
    }
    FieldCode& At(int depth) { return codes_[size_t(depth)]; }
    // Adds text to a field's code, which is kept to the length any field code needs.
    void AppendCode(int depth, QStringView text) {
        QString& code = codes_[size_t(depth)].text;
        if (code.size() < kMaxCode) code += text.left(kMaxCode - code.size());
    }

    // Starts a form field's list entry; text is added to the last one.
    void AddEntry(int depth) {
        std::vector<QString>& entries = codes_[size_t(depth)].entries;
        if (entries.size() < kMaxEntries) entries.emplace_back();
    }
    void AppendEntry(int depth, QStringView text) {
        std::vector<QString>& entries = codes_[size_t(depth)].entries;
        if (!entries.empty() && entries.back().size() < kMaxCode) entries.back() += text;
    }

  private:
    static constexpr qsizetype kMaxCode = 2048;
    static constexpr size_t kMaxEntries = 256;
    std::vector<FieldCode> codes_;
};

}  // namespace rtf
