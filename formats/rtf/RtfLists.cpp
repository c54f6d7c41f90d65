/*
 * Turns list numbers into text in many number formats, and reads RTF list tables, list overrides
 * and older paragraph numbering into the Lists class. The reader calls a Start method with the
 * depth of each group it opens, passes each control word to ReadWord and each piece of level text
 * to the Append methods, and calls CloseGroup with every depth that closes; CloseGroup compares
 * that depth with each part being read to finish it. After the tables are read, NextLabel counts
 * each numbered paragraph in per-override counters and builds its label from the level's text
 * pattern.
 */
#include "RtfLists.h"

#include <algorithm>

namespace rtf {
namespace {

// Raw bytes of a level's text are kept among its \u characters in a private-use block: the
// length and the level numbers are bytes below 0x20, which are no characters.
constexpr char16_t kRawByte = 0xF700;

// Greedy subtraction over the value table, largest first: 1994 takes m, cm, xc, iv and gives
// "mcmxciv". FormatListNumber calls it only for 1 to 3999.
QString Roman(int32_t n, bool upper) {
    static constexpr struct {
        int value;
        const char* digits;
    } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                   {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                   {5, "v"},    {4, "iv"},   {1, "i"}};
    QString out;
    for (const auto& d : kDigits)
        for (; n >= d.value; n -= d.value) out += QLatin1String(d.digits);
    return upper ? out.toUpper() : out;
}

// A, B, ... Z, then AA, BB, ... as word processors letter their lists.
QString Letters(int32_t n, bool upper) {
    // n = 27 gives repeat (26 / 26) + 1 = 2 and letter index 26 % 26 = 0, so "aa"; n = 28 gives
    // "bb". At most 64 copies of the letter are made.
    const int32_t repeat = (n - 1) / 26 + 1;
    const QChar letter(char16_t((upper ? u'A' : u'a') + (n - 1) % 26));
    return QString(std::min<int32_t>(repeat, 64), letter);
}

QString Ordinal(int32_t n) {
    // tens is the last two digits, so 11, 12, 13, 111 and 112 keep "th" while 21 gets "st" and 102
    // gets "nd".
    const int32_t tens = n % 100, units = n % 10;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (units == 1) suffix = "st";
        if (units == 2) suffix = "nd";
        if (units == 3) suffix = "rd";
    }
    return QString::number(n) + QLatin1String(suffix);
}

// The counting systems of Chinese and Japanese: 一 二 ... 十 十一 ... 二十 ... 百 ... 千.
QString EastAsianCounting(int32_t n) {
    static constexpr char16_t kDigits[] = u"〇一二三四五六七八九";
    static constexpr char16_t kUnits[] = {u'千', u'百', u'十'};
    // From 10000 up there is no unit to write, so the number falls back to decimal.
    if (n >= 10000) return QString::number(n);
    QString out;
    int32_t scale = 1000;
    for (int i = 0; i < 3; ++i, scale /= 10) {
        // The digit of each place from thousands to tens is written as that digit's ideograph and
        // the place's unit, with the digit left out when it is 1. So 215 gives the digit 2 with
        // the hundred, the ten alone, then the digit 5.
        const int32_t digit = n / scale % 10;
        if (digit == 0) continue;
        if (digit > 1) out += QChar(kDigits[digit]);
        out += QChar(kUnits[i]);
    }
    // The units digit is added only when it is not 0, or when nothing else was written.
    if (n % 10 || out.isEmpty()) out += QChar(kDigits[n % 10]);
    return out;
}

QString FromSequence(int32_t n, std::u16string_view sequence) {
    const auto count = int32_t(sequence.size());
    // The sequence wraps around: with 14 entries, n = 15 gives the first entry again. n is at
    // least 1 here because FormatListNumber answers n <= 0 itself.
    return QString(QChar(sequence[size_t((n - 1) % count)]));
}

}  // namespace

QString FormatListNumber(int32_t n, int format) {
    // Bullets and "no number" give no text. Any other format writes zero and negative numbers in
    // decimal.
    if (format == kNoNumber || format == kBullet) return {};
    if (n <= 0) return QString::number(n);
    switch (format) {
        case kUpperRoman:
        case kLowerRoman:
            return n < 4000 ? Roman(n, format == kUpperRoman) : QString::number(n);
        case kUpperLetter:
        case kLowerLetter:
            return Letters(n, format == kUpperLetter);
        case kOrdinal:
            return Ordinal(n);
        case kKatakanaAiueo:
            return FromSequence(
                n,
                u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメ"
                u"モヤユヨラリルレロワヲン");
        case kKatakanaIroha:
            return FromSequence(n,
                                u"イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケ"
                                u"フコエテアサキユメミシヱヒモセス");
        case kFullWidthDecimal:
        case kFullWidthDecimal2: {
            QString out = QString::number(n);
            // Each ASCII digit moves to the full-width digit block starting at U+FF10. n > 0
            // leaves no minus sign to map.
            for (QChar& c : out) c = QChar(char16_t(c.unicode() - u'0' + 0xFF10));
            return out;
        }
        case kCircledDecimal:
            // Circled digits exist for 1 to 20 as one run from U+2460; larger numbers are written
            // in decimal.
            return n <= 20 ? QString(QChar(char16_t(0x2460 + n - 1))) : QString::number(n);
        case kDecimalZero:
            // Pads to two digits: 7 gives "07" and 12 stays "12".
            return n < 10 ? u'0' + QString::number(n) : QString::number(n);
        case kKoreanGanada:
            return FromSequence(n, u"가나다라마바사아자차카타파하");
        case kKoreanChosung:
            return FromSequence(n, u"ㄱㄴㄷㄹㅁㅂㅅㅇㅈㅊㅋㅌㅍㅎ");
        case 10:  // Kanji numbering and the Chinese counting systems
        case 11:
        case 16:
        case 28:
        case 29:
        case 30:
        case 33:
        case 34:
        case 35:
        case 37:
        case 38:
        case 39:
            return EastAsianCounting(n);
        default:
            return QString::number(n);
    }
}

// ------------------------------------------------------------------------------------------
// Reading the tables

void Lists::StartList(int depth) {
    // Once 1024 lists are held, listDepth_ becomes -1, so the list is not read and StartLevel
    // drops its levels as well.
    constexpr size_t kMaxLists = 1024;
    listDepth_ = lists_.size() < kMaxLists ? depth : -1;
    if (listDepth_ >= 0) lists_.emplace_back();
}

void Lists::StartLevel(int depth) {
    // A list keeps at most kListLevels levels. Extra \listlevel groups leave levelDepth_ unset, so
    // their words are not read.
    if (listDepth_ < 0 || lists_.back().levels.size() >= size_t(kListLevels)) return;
    levelDepth_ = depth;
    lists_.back().levels.emplace_back();
    levelChars_.clear();
}

void Lists::StartOverride(int depth) {
    overrideDepth_ = depth;
    overrideLs_ = 0;
    // startAt is filled with kUnset so that every level this override gives no start for keeps the
    // list's own.
    override_ = Override{};
    override_.startAt.fill(kUnset);
    overrideLevel_ = 0;
}

void Lists::StartOverrideLevel(int depth) {
    // \lfolevel counts only inside a \listoverride being read.
    if (overrideDepth_ < 0) return;
    overrideLevelDepth_ = depth;
}

void Lists::StartLegacy(int depth) {
    constexpr size_t kMaxLegacy = 4096;
    legacyDepth_ = legacy_.size() < kMaxLegacy ? depth : -1;
    if (legacyDepth_ >= 0) legacy_.emplace_back();
}

void Lists::AppendLevelBytes(std::string_view bytes) {
    for (const char b : bytes) {
        if (levelDepth_ < 0 || levelChars_.size() >= 256) return;
        levelChars_ += QChar(char16_t(kRawByte + uint8_t(b)));
    }
}

void Lists::AppendLevelChar(char16_t c) {
    if (levelDepth_ < 0 || levelChars_.size() >= 256) return;
    // Symbol fonts' characters are written at U+F020-U+F0FF: they are the font's bytes.
    levelChars_ += QChar(c >= 0xF020 && c <= 0xF0FF ? char16_t(kRawByte + (c & 0xFF)) : c);
}

void Lists::AppendLegacyText(bool before, QStringView text) {
    if (legacyDepth_ < 0) return;
    QString& to = before ? legacy_.back().before : legacy_.back().after;
    // Each of the before and after texts keeps at most 32 units; the excess is cut off.
    if (to.size() < 32) to += text.left(32 - to.size());
}

bool Lists::ReadWord(Keyword k, const Token& t) {
    // Level words are tried first. So \levelstartat inside a \listlevel sets the level's start,
    // and only outside a level can it reach the override below.
    if (levelDepth_ >= 0) {
        ListLevel& level = lists_.back().levels.back();
        switch (k) {
            case Keyword::LevelNfc:
                level.format = t.param;
                return true;
            case Keyword::LevelStartAt:
                level.startAt = t.param;
                return true;
            case Keyword::LevelFollow:
                // Values outside 0 to 2 are clamped, so any other value still gives a known
                // follow.
                level.follow = uint8_t(std::clamp(t.param, 0, 2));
                return true;
            case Keyword::LevelLegal:
                // A bare \levellegal, or one with a nonzero parameter, turns it on; \levellegal0
                // turns it off.
                level.legal = !t.hasParam || t.param != 0;
                return true;
            case Keyword::LevelNoRestart:
                level.noRestart = !t.hasParam || t.param != 0;
                return true;
            default:
                break;
        }
    }
    if (listDepth_ >= 0 && k == Keyword::ListId) {
        lists_.back().id = t.param;
        return true;
    }
    if (overrideDepth_ >= 0) {
        switch (k) {
            case Keyword::ListId:
                override_.listId = t.param;
                return true;
            case Keyword::Ls:
                overrideLs_ = t.param;
                return true;
            case Keyword::LevelStartAt:
            case Keyword::ListOverrideStartAt:
                // \lfolevel groups come in level order; a start given in one restarts it.
                if (overrideLevelDepth_ >= 0 && k == Keyword::LevelStartAt)
                    override_.startAt[size_t(overrideLevel_)] = t.param;
                return true;
            default:
                break;
        }
    }
    if (legacyDepth_ >= 0) {
        LegacyNumbering& n = legacy_.back();
        static constexpr struct {
            Keyword keyword;
            int format;
        } kFormats[] = {{Keyword::PnDec, kDecimal},          {Keyword::PnUcRoman, kUpperRoman},
                        {Keyword::PnLcRoman, kLowerRoman},   {Keyword::PnUcLetter, kUpperLetter},
                        {Keyword::PnLcLetter, kLowerLetter}, {Keyword::PnOrdinal, kOrdinal}};
        for (const auto& f : kFormats)
            if (f.keyword == k) {
                n.format = f.format;
                return true;
            }
        switch (k) {
            case Keyword::PnLevel:
                // Outline levels are held to 1-9 so that they stay inside legacyCounters_ and
                // clear of the reserved values 0, 10 and 11.
                n.level = std::clamp(t.param, 1, 9);
                return true;
            case Keyword::PnLevelBody:
                n.level = 0;
                return true;
            case Keyword::PnLevelBullet:
                n.level = 10;
                n.format = kBullet;
                return true;
            case Keyword::PnLevelCont:
                n.level = 11;
                return true;
            case Keyword::PnStart:
                n.start = t.param;
                return true;
            case Keyword::PnFont:
                n.font = t.param;
                return true;
            default:
                break;
        }
    }
    return false;
}

int Lists::CloseGroup(int depth, const ParaProps& para, const CharProps& chars,
                      const Decode& decode) {
    // The level takes its font and indents from the formatting in force when its group closes.
    if (depth == levelDepth_) {
        levelDepth_ = -1;
        ListLevel& level = lists_.back().levels.back();
        level.font = chars.font;
        level.left = para.left;
        level.first = para.first;
        level.indents = para.left != 0 || para.first != 0;
        // Bytes first, as the text was written: runs of bytes decode in the level's font.
        QString text;
        std::string run;
        auto flush = [&] {
            if (!run.empty()) text += decode(run, level.font);
            run.clear();
        };
        qsizetype byte = 0;
        for (const QChar c : levelChars_) {
            if (c.unicode() < kRawByte || c.unicode() > kRawByte + 0xFF) {
                flush();
                text += c;
                continue;
            }
            const char b = char(c.unicode() - kRawByte);
            // The first unit is the length; the level numbers' places are bytes below 0x20.
            if (byte == 0 || uint8_t(b) < 0x20) {
                flush();
                text += QChar(char16_t(uint8_t(b)));
            } else {
                run += b;
            }
            ++byte;
        }
        flush();
        if (!text.isEmpty()) {
            // The first unit is the length, so mid keeps that many units after it: [2][0]["."]
            // gives the level-0 placeholder followed by ".". With no text at all, level.text stays
            // empty.
            const qsizetype length = text.front().unicode();
            level.text = text.mid(1, length);
        }
    }
    if (depth == listDepth_) listDepth_ = -1;
    if (depth == overrideLevelDepth_) {
        overrideLevelDepth_ = -1;
        // The index stops at the last level, so extra \lfolevel groups all write into level 8.
        overrideLevel_ = std::min(overrideLevel_ + 1, kListLevels - 1);
    }
    if (depth == overrideDepth_) {
        overrideDepth_ = -1;
        constexpr size_t kMaxOverrides = 4096;
        // An override with \ls 0 is dropped. Once 4096 overrides are held, only an \ls already
        // present can be replaced; a repeated \ls always replaces the earlier one.
        if (overrideLs_ != 0 &&
            (overrides_.size() < kMaxOverrides || overrides_.count(overrideLs_)))
            overrides_[overrideLs_] = override_;
    }
    if (depth == legacyDepth_) {
        legacyDepth_ = -1;
        // The legacy numbering's index is handed back so the reader can store it in the paragraph.
        return int(legacy_.size()) - 1;
    }
    return -1;
}

// ------------------------------------------------------------------------------------------
// Labels

const ListLevel* Lists::Level(int32_t ls, int ilvl, const ListDefinition** list,
                              const Override** override) const {
    const auto o = overrides_.find(ls);
    if (o == overrides_.end()) return nullptr;
    // The first list with the override's \listid and at least one level is used. An unknown \ls or
    // list id gives null.
    const auto l = std::find_if(lists_.begin(), lists_.end(), [&](const ListDefinition& d) {
        return d.id == o->second.listId && !d.levels.empty();
    });
    if (l == lists_.end()) return nullptr;
    if (list) *list = &*l;
    if (override) *override = &o->second;
    // ilvl is clamped into the list's levels, so a level past the last uses the last one.
    return &l->levels[size_t(std::clamp(ilvl, 0, int(l->levels.size()) - 1))];
}

void Lists::ApplyIndents(ParaProps& para) const {
    // Only a list paragraph whose left and first indents are both 0 takes them, and only from a
    // level that set a nonzero one.
    if (para.list == 0 || para.left != 0 || para.first != 0) return;
    if (const ListLevel* level = Level(para.list, para.listLevel); level && level->indents) {
        para.left = level->left;
        para.first = level->first;
    }
}

ListLabel Lists::NextLabel(const ParaProps& para) {
    // A \ls paragraph takes precedence over legacy numbering, and a legacy index that was never
    // recorded gives no label.
    if (para.list != 0) return ListParagraphLabel(para.list, para.listLevel);
    if (para.legacy >= 0 && size_t(para.legacy) < legacy_.size()) return LegacyLabel(para.legacy);
    return {};
}

ListLabel Lists::ListParagraphLabel(int32_t ls, int ilvl) {
    const ListDefinition* list = nullptr;
    const Override* override = nullptr;
    if (!Level(ls, ilvl, &list, &override)) return {};
    const int levels = int(list->levels.size());
    const int at = std::clamp(ilvl, 0, levels - 1);
    auto start = [&](int l) {
        const int32_t given = override->startAt[size_t(l)];
        return given != kUnset ? given : list->levels[size_t(l)].startAt;
    };
    auto [it, fresh] = counters_.try_emplace(ls);
    std::array<int32_t, kListLevels>& counters = it->second;
    if (fresh) counters.fill(kUnset);
    // The first paragraph counted at a level takes the start value, from the override if it gives
    // one or else from the level; each later one adds 1. With start 1 this gives 1, 2, 3.
    counters[size_t(at)] = counters[size_t(at)] == kUnset ? start(at) : counters[size_t(at)] + 1;
    // The levels below start again, unless they say they go on.
    for (int l = at + 1; l < levels; ++l)
        if (!list->levels[size_t(l)].noRestart) counters[size_t(l)] = kUnset;

    const ListLevel& level = list->levels[size_t(at)];
    ListLabel label{{}, level.font};
    for (const QChar c : level.text) {
        const int n = c.unicode();
        // Units at or above kListLevels are literal text. Placeholders for levels the list lacks
        // are dropped, and a level not yet counted shows its start value.
        if (n >= kListLevels) {
            label.text += c;
            continue;
        }
        if (n >= levels) continue;
        const int32_t value = counters[size_t(n)] == kUnset ? start(n) : counters[size_t(n)];
        // With \levellegal, the numbers of higher levels (n < at) are written in decimal. With a
        // text pattern of [0] "." [1] ".", counters 2 and 3 give "2.3.".
        const int format = level.legal && n < at ? kDecimal : list->levels[size_t(n)].format;
        label.text += FormatListNumber(value, format);
    }
    if (level.follow == 0) label.text += u'\t';
    if (level.follow == 1) label.text += u' ';
    return label;
}

ListLabel Lists::LegacyLabel(int index) {
    const LegacyNumbering& n = legacy_[size_t(index)];
    // Continued paragraphs get no label and leave the counters alone. Bullets count nothing and
    // get their before-text and a tab.
    if (n.level == 11) return {};  // a paragraph that goes on with the item before it
    if (n.format == kBullet) return {n.before + u'\t', n.font};
    int32_t& counter = legacyCounters_[size_t(n.level)];
    // 0 means not yet counted, so the first item takes start and later items add 1.
    counter = counter == 0 ? n.start : counter + 1;
    // Deeper outline levels start again under a new item.
    for (int l = n.level + 1; l <= 9 && n.level > 0; ++l) legacyCounters_[size_t(l)] = 0;
    return {n.before + FormatListNumber(counter, n.format) + n.after + u'\t', n.font};
}

}  // namespace rtf
