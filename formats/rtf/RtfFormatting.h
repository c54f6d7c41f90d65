// Character and paragraph state: the formatting a group carries, the words that change it, the
// colour table its colours index and the Qt formats made from it.
#pragma once

#include <QColor>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "RtfFonts.h"
#include "RtfKeywords.h"
#include "RtfReader.h"
#include "RtfTokenizer.h"

namespace rtf {

inline constexpr qreal kTwipsPerPixel = 15.0;  // 1440 twips an inch, 96 pixels an inch
inline constexpr int kMaxColors = 4096;

enum class Underline : uint8_t {
    None,
    Single,
    Double,
    Dotted,
    Dashed,
    DashDot,
    DashDotDot,
    Wave,
    Word
};
enum class Align : uint8_t { Left, Center, Right, Justify };

// Formatting of characters; part of every group's state.
struct CharProps {
    int32_t font = -1;        // font number, -1 for the document's default font
    int32_t halfPoints = 24;  // \fs
    int32_t fg = -1;          // colour table index, -1 for the automatic colour
    int32_t bg = -1;
    int32_t href = -1;  // index of the link target of a HYPERLINK field's result
    Underline underline = Underline::None;
    int8_t script = 0;  // 1 superscript, -1 subscript
    bool bold = false, italic = false, strike = false, caps = false, smallCaps = false;
    bool hidden = false;
    bool ruby = false;    // a phonetic guide: smaller, marked with kRubyProperty
    int16_t spacing = 0;  // \expnd, \expndtw: twips added after each character
    bool operator==(const CharProps&) const = default;
};

// One side of a cell's or a paragraph's border.
enum class BorderLine : uint8_t { None, Solid, Double, Dotted, Dashed };
struct Border {
    BorderLine line = BorderLine::None;
    int16_t width = 15;  // twips
    int16_t color = -1;  // colour table index, -1 for the automatic colour
    bool operator==(const Border&) const = default;
};
enum Side : uint8_t { Top, Left, Bottom, Right };

// The line a border word draws: \brdrs, \brdrth and the many other styles are solid lines.
BorderLine BorderLineOf(std::string_view word);

inline constexpr int kMaxTabs = 64;

// Where a frame (a positioned paragraph, \posx \absw...) stands across the page.
enum class FrameSide : uint8_t { AtX, Left, Center, Right };
// What a frame's vertical position is measured from.
enum class FrameAnchor : uint8_t { Paragraph, Margin, Page };

// The frame a paragraph stands in. Adjacent paragraphs with the same frame share it.
struct FrameProps {
    bool positioned = false;  // any frame word: the paragraph is in a frame
    int32_t width = 0;        // \absw, twips; 0: as wide as its text
    int32_t height = 0;       // \absh, twips: at least that high, or exactly -height
    int32_t x = 0, y = 0;     // \posx \posy, twips from the anchors
    FrameSide side = FrameSide::AtX;
    FrameAnchor anchor = FrameAnchor::Paragraph;
    bool operator==(const FrameProps&) const = default;
};

// Formatting of paragraphs. Group-scoped as in Word: {\qc ...} ends with its group.
struct ParaProps {
    int32_t left = 0, right = 0, first = 0, before = 0, after = 0;  // twips
    int32_t lineSpacing = 0;                                        // \sl, twips
    bool lineMultiple = false;                                      // \slmult1
    Align align = Align::Left;
    int32_t shading = -1;  // \cbpat: colour table index of the background
    Border bottomBorder;
    bool inTable = false;  // \intbl
    int16_t nesting = 0;   // \itap
    int32_t list = 0;      // \ls: the list override the paragraph belongs to, 0 for none
    int8_t listLevel = 0;  // \ilvl
    int16_t legacy = -1;   // the paragraph's {\*\pn} numbering, an index of the reader's
    uint8_t tabCount = 0;
    uint8_t nextTabKind = 0;  // 0 left, 1 centre, 2 right, 3 decimal
    std::array<int32_t, kMaxTabs> tabs{};
    std::array<uint8_t, kMaxTabs> tabKinds{};
    FrameProps frame;
    bool operator==(const ParaProps&) const = default;

    // Table nesting level of the paragraph: 0 outside tables.
    int Level() const {
        const int level = nesting > 0 ? nesting : (inTable ? 1 : 0);
        return std::min(level, kMaxTableNesting);
    }
};

// Applies a character or paragraph formatting word. \plain keeps the link the text is part of.
void ReadCharacterWord(CharProps& c, Keyword k, const Token& t);
void ReadParagraphWord(ParaProps& p, Keyword k, const Token& t);
// Applies a frame word (\posx, \absw, \pvpg...); any of them puts the paragraph in a frame.
void ReadFrameWord(FrameProps& f, const Token& t);

struct ColorEntry {
    QColor color;
    bool automatic = true;
};

// The document's colour table (\colortbl): entries end at each ';', an entry without colour
// words being the automatic colour.
class ColorTable {
  public:
    void Start() { next_ = ColorEntry{QColor(0, 0, 0), true}; }
    void ReadWord(Keyword k, const Token& t);
    void ReadText(std::string_view bytes);
    const ColorEntry* Find(int32_t index) const {
        if (index < 0 || size_t(index) >= colors_.size()) return nullptr;
        return &colors_[size_t(index)];
    }
    // The colour of an entry, or null when it is the automatic one or not in the table.
    const QColor* Chosen(int32_t index) const {
        const ColorEntry* e = Find(index);
        return e && !e->automatic ? &e->color : nullptr;
    }

  private:
    std::vector<ColorEntry> colors_;
    ColorEntry next_;
};

// The formats made last for a few keys: documents switch among a handful of character formats,
// and their rows repeat the same few cell looks, so a format is built once and shared.
template <class Key, class Format>
class RecentFormats {
  public:
    const Format* Find(const Key& key) const {
        for (const Entry& e : entries_)
            if (e.key == key) return &e.format;
        return nullptr;
    }
    void Remember(const Key& key, const Format& format) {
        constexpr size_t kSlots = 16;
        if (entries_.size() < kSlots) {
            entries_.push_back({key, format});
        } else {
            entries_[next_] = {key, format};
            next_ = (next_ + 1) % kSlots;
        }
    }

  private:
    struct Entry {
        Key key;
        Format format;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

// Makes the Qt formats of character and paragraph properties, with the document's fonts,
// colours and link targets.
class Formats {
  public:
    Formats(const FontTable& fonts, const ColorTable& colors) : fonts_(fonts), colors_(colors) {}

    QTextCharFormat CharFormat(const CharProps& c);
    QTextBlockFormat BlockFormat(const ParaProps& p);
    // Keeps a link target; answers the index a CharProps::href names it by.
    int32_t AddLink(const QString& target) {
        hrefs_.push_back(target);
        return int32_t(hrefs_.size() - 1);
    }

  private:
    const FontTable& fonts_;
    const ColorTable& colors_;
    std::vector<QString> hrefs_;
    RecentFormats<CharProps, QTextCharFormat> charFormats_;
    ParaProps cachedPara_;
    QTextBlockFormat cachedBlockFormat_;
    bool blockFormatCached_ = false;
};

}  // namespace rtf
