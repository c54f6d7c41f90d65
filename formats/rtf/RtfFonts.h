// The font table of an RTF document (\fonttbl) and the faces its fonts are drawn with.
// Documents name Windows faces (Times New Roman, MS Mincho) that a Linux desktop has under
// other names.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "RtfKeywords.h"
#include "RtfTokenizer.h"

namespace rtf {

struct FontInfo {
    QString name;
    bool nameDone = false;
    int charset = -1;
    int codePage = 0;  // 0: the document's
    QFont::StyleHint hint = QFont::AnyStyle;
};

// The fonts by number, as the font table declares them, and the document's default font.
class FontTable {
  public:
    const FontInfo* Find(int32_t number) const {
        const auto it = fonts_.find(number);
        return it == fonts_.end() ? nullptr : &it->second;
    }
    // The font of a number, -1 standing for the document's default font.
    const FontInfo* FindOrDefault(int32_t number) const {
        return Find(number < 0 ? defaultFont_ : number);
    }
    // The entry whose words and name the font table is reading, or -1.
    int32_t Current() const { return current_; }
    void SetDefault(int32_t number) { defaultFont_ = number; }
    int32_t Default() const { return defaultFont_; }

    // A word of the font table (\f starts an entry); the entry's name, up to its ';'.
    void ReadWord(Keyword k, const Token& t);
    void AppendName(QStringView text);
    // The numbers of the fonts in the order the table declares them.
    const std::vector<int32_t>& Numbers() const { return order_; }

  private:
    std::unordered_map<int32_t, FontInfo> fonts_;
    std::vector<int32_t> order_;
    int32_t current_ = -1;
    int32_t defaultFont_ = 0;
};

// The families to draw a font table entry with, best first: the face itself or what the font
// configuration substitutes for its name (the metric-compatible faces of Windows fonts);
// failing that, a face of the entry's family keyword (\froman, \fmodern...); then, for the
// East Asian character sets, a face made for that script, so that its characters take the
// shapes the document's language uses. Results are kept for the life of the process and
// shared by readers on any thread.
//
// The choice is made while the document is read rather than left to Qt's layout with the
// document's own names: for a name whose first substitute is not installed (Arial Narrow,
// Avant Garde), Qt draws the default sans face instead of the installed one further down the
// substitutes; it knows no generic family for decorative fonts; it picks the faces of East
// Asian text by the system's language instead of the font's character set; and all told its
// layout spends more on the names than the reader does here.
QStringList FontFamilies(const QString& name, QFont::StyleHint hint, int charset);

}  // namespace rtf
