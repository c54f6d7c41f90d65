// Lists: the list table (\listtable) and the overrides paragraphs name (\listoverridetable,
// \ls with \ilvl), the paragraph numbering of older writers (\pn), and the labels ("1.", "iv)",
// a bullet) made from them for paragraphs whose file stores none (\listtext, \pntext).
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RtfFormatting.h"
#include "RtfKeywords.h"
#include "RtfTokenizer.h"

namespace rtf {

inline constexpr int kListLevels = 9;

// Number formats (\levelnfc), as Word numbers them.
enum NumberFormat : uint8_t {
    kDecimal = 0,
    kUpperRoman = 1,
    kLowerRoman = 2,
    kUpperLetter = 3,
    kLowerLetter = 4,
    kOrdinal = 5,
    kKatakanaAiueo = 12,
    kKatakanaIroha = 13,
    kFullWidthDecimal = 14,
    kCircledDecimal = 18,
    kFullWidthDecimal2 = 19,
    kDecimalZero = 22,
    kBullet = 23,
    kKoreanGanada = 24,
    kKoreanChosung = 25,
    kNoNumber = 255,
};

// n written in a number format. The East Asian counting systems write it with the ideographs
// for the digits and for ten, a hundred and a thousand; formats the view does not know, and
// numbers a format cannot write (0 in roman), are written in decimal.
QString FormatListNumber(int32_t n, int format);

// A level of a list: how its label is made and where its paragraphs stand.
struct ListLevel {
    int format = kDecimal;  // \levelnfc, \levelnfcn
    int32_t startAt = 1;
    uint8_t follow = 0;  // after the label: 0 a tab, 1 a space, 2 nothing
    bool legal = false;  // \levellegal: the numbers of higher levels in decimal
    bool noRestart = false;
    // The label's text: characters below kListLevels stand for the number of that level.
    QString text;
    int32_t font = -1;
    int32_t left = 0, first = 0;
    bool indents = false;  // the level gives the indents (\li, \fi)
};

struct ListDefinition {
    int32_t id = 0;
    std::vector<ListLevel> levels;
};

// Paragraph numbering of older writers, as a paragraph's {\*\pn ...} describes it.
struct LegacyNumbering {
    int level = 0;  // 1-9 outline levels, 0 the body, 10 a bullet, 11 a continued paragraph
    int format = kDecimal;
    int32_t start = 1;
    int32_t font = -1;
    QString before, after;  // \pntxtb, \pntxta
};

// A label made for a paragraph, and the font it is drawn in (-1: the paragraph's).
struct ListLabel {
    QString text;
    int32_t font = -1;
};

class Lists {
  public:
    // Decodes the bytes of a level's text in the code page of a font (-1: the document's).
    using Decode = std::function<QString(std::string_view bytes, int32_t font)>;

    // --- reading the tables: each Start names the depth of the group the part is read in
    void StartList(int depth);
    void StartLevel(int depth);
    void StartOverride(int depth);
    void StartOverrideLevel(int depth);
    void StartLegacy(int depth);
    // Reads a word of the part being read; false when no part takes it (a paragraph's \ls,
    // \ilvl).
    bool ReadWord(Keyword k, const Token& t);
    // Text of a level's \leveltext: raw bytes (below 0x20 they are its length and the places
    // of the level numbers) and characters given by \u.
    void AppendLevelBytes(std::string_view bytes);
    void AppendLevelChar(char16_t c);
    // Text of a legacy numbering's \pntxtb or \pntxta group.
    void AppendLegacyText(bool before, QStringView text);
    // Whether a part of the tables is being read.
    bool Reading() const { return listDepth_ >= 0 || overrideDepth_ >= 0 || legacyDepth_ >= 0; }
    // A group closes at depth, with the formatting its words set. Answers the index of a legacy
    // numbering that ends with it (for the paragraph it stands in), or -1.
    int CloseGroup(int depth, const ParaProps& para, const CharProps& chars, const Decode& decode);

    // --- labels
    // The paragraph's level gives the indents a paragraph of a list left at 0.
    void ApplyIndents(ParaProps& para) const;
    // Counts a paragraph of a list and answers its label; an empty label for a paragraph in
    // no list this document defines.
    ListLabel NextLabel(const ParaProps& para);
    // A paragraph outside any legacy numbering interrupts it: the next starts again.
    void InterruptLegacy() { legacyCounters_.fill(0); }

  private:
    struct Override {
        int32_t listId = 0;
        std::array<int32_t, kListLevels> startAt;  // kUnset where the list's own holds
    };
    static constexpr int32_t kUnset = INT32_MIN;
    const ListLevel* Level(int32_t ls, int ilvl, const ListDefinition** list = nullptr,
                           const Override** override = nullptr) const;
    ListLabel ListParagraphLabel(int32_t ls, int ilvl);
    ListLabel LegacyLabel(int index);

    std::vector<ListDefinition> lists_;
    std::unordered_map<int32_t, Override> overrides_;  // by \ls
    std::vector<LegacyNumbering> legacy_;
    // What is being read, by the depth of its group (-1: nothing).
    int listDepth_ = -1, levelDepth_ = -1, overrideDepth_ = -1, overrideLevelDepth_ = -1;
    int legacyDepth_ = -1;
    int32_t overrideLs_ = 0;
    Override override_;
    int overrideLevel_ = 0;
    // The level's text being read: its \u characters, and its bytes as raw units among them.
    QString levelChars_;
    // The numbers given last, by list override and level; kUnset for a level not yet counted.
    std::unordered_map<int32_t, std::array<int32_t, kListLevels>> counters_;
    std::array<int32_t, 12> legacyCounters_{};
};

}  // namespace rtf
