/*
 * Turns RTF control words into the reader's character, paragraph and frame properties, and turns
 * those properties into Qt text formats. The Read*Word functions change the props the caller
 * holds: small tables catch the simple words first, then a switch handles the rest. ColorTable
 * fills a pending entry from \red, \green and \blue and commits it at each ';'.
 * Formats::CharFormat and BlockFormat build formats from the current props, resolving font numbers
 * through the font table, color indexes through the color table and link indexes through hrefs_,
 * and keep earlier results so repeated runs reuse them.
 */
#include "RtfFormatting.h"

#include <QTextOption>
#include <algorithm>

namespace rtf {

// The line a border word draws: \brdrs, \brdrth and the many other styles are solid lines.
BorderLine BorderLineOf(std::string_view word) {
    if (word == "brdrdb") return BorderLine::Double;
    if (word == "brdrdot") return BorderLine::Dotted;
    // A prefix match, so every word beginning with brdrdash counts as dashed; substr on a shorter
    // word just yields the whole word.
    if (word.substr(0, 8) == "brdrdash") return BorderLine::Dashed;
    return BorderLine::Solid;
}

namespace {

// Character words that switch a property on (or off with a parameter of 0).
struct CharacterFlag {
    Keyword keyword;
    // A pointer to member lets one loop set whichever bool field a word names; \strike and
    // \striked both set the same field.
    bool CharProps::*flag;
};
constexpr CharacterFlag kCharacterFlags[] = {
    {Keyword::B, &CharProps::bold},        {Keyword::I, &CharProps::italic},
    {Keyword::Strike, &CharProps::strike}, {Keyword::Striked, &CharProps::strike},
    {Keyword::Caps, &CharProps::caps},     {Keyword::Scaps, &CharProps::smallCaps},
    {Keyword::V, &CharProps::hidden},
};

struct UnderlineWord {
    Keyword keyword;
    Underline underline;
};
constexpr UnderlineWord kUnderlines[] = {
    {Keyword::Uld, Underline::Dotted},      {Keyword::Uldash, Underline::Dashed},
    {Keyword::Uldashd, Underline::DashDot}, {Keyword::Uldashdd, Underline::DashDotDot},
    {Keyword::Uldb, Underline::Double},     {Keyword::Ulw, Underline::Word},
    {Keyword::Ulwave, Underline::Wave},     {Keyword::Ulnone, Underline::None},
};

// Paragraph words whose parameter is a length in twips.
struct ParagraphLength {
    Keyword keyword;
    int32_t ParaProps::*length;
};
constexpr ParagraphLength kParagraphLengths[] = {
    {Keyword::Li, &ParaProps::left},  {Keyword::Ri, &ParaProps::right},
    {Keyword::Fi, &ParaProps::first}, {Keyword::Sb, &ParaProps::before},
    {Keyword::Sa, &ParaProps::after}, {Keyword::Sl, &ParaProps::lineSpacing},
};

struct AlignmentWord {
    Keyword keyword;
    Align align;
};
constexpr AlignmentWord kAlignments[] = {
    {Keyword::Ql, Align::Left},
    {Keyword::Qc, Align::Center},
    {Keyword::Qr, Align::Right},
    {Keyword::Qj, Align::Justify},
};

template <typename Entry, size_t N>
const Entry* Find(const Entry (&table)[N], Keyword k) {
    for (const Entry& e : table)
        if (e.keyword == k) return &e;
    return nullptr;
}

}  // namespace

void ReadCharacterWord(CharProps& c, Keyword k, const Token& t) {
    // A word with no parameter, or a nonzero one, switches on: \b is on, \b0 is off.
    const bool on = !t.hasParam || t.param != 0;
    if (const CharacterFlag* e = Find(kCharacterFlags, k)) {
        c.*(e->flag) = on;
        return;
    }
    if (const UnderlineWord* e = Find(kUnderlines, k)) {
        c.underline = e->underline;
        return;
    }
    switch (k) {
        case Keyword::Plain: {
            // \plain resets every character property except the link, so text inside a hyperlink
            // keeps its anchor after a \plain.
            const int32_t href = c.href;
            c = CharProps{};
            c.href = href;
            break;
        }
        case Keyword::F:
            c.font = t.param;
            break;
        case Keyword::Fs:
            // \fs0 and negative sizes are ignored, keeping the previous size.
            if (t.param > 0) c.halfPoints = t.param;
            break;
        case Keyword::Ul:
            c.underline = on ? Underline::Single : Underline::None;
            break;
        case Keyword::Cf:
            c.fg = t.param;
            break;
        case Keyword::Cb:
        case Keyword::Chcbpat:
            c.bg = t.param;
            break;
        case Keyword::Highlight:
            // \highlight0 means no highlight: it becomes -1 rather than selecting color 0 of the
            // table.
            c.bg = t.param > 0 ? t.param : -1;
            break;
        case Keyword::Super:
            c.script = 1;
            break;
        case Keyword::Sub:
            c.script = -1;
            break;
        case Keyword::NoSuperSub:
            c.script = 0;
            break;
        case Keyword::Expand:  // quarter points
            // A quarter point is 5 twips, so \expnd4 gives 20 twips; clamping before multiplying
            // keeps the result within ±5000, which fits int16_t.
            c.spacing = int16_t(std::clamp(t.param, -1000, 1000) * 5);
            break;
        case Keyword::ExpandTwips:
            c.spacing = int16_t(std::clamp(t.param, -5000, 5000));
            break;
        default:
            break;
    }
}

void ReadParagraphWord(ParaProps& p, Keyword k, const Token& t) {
    if (const ParagraphLength* e = Find(kParagraphLengths, k)) {
        p.*(e->length) = t.param;
        return;
    }
    if (const AlignmentWord* e = Find(kAlignments, k)) {
        p.align = e->align;
        return;
    }
    switch (k) {
        case Keyword::Pard:
            p = ParaProps{};
            break;
        case Keyword::SlMult:
            p.lineMultiple = !t.hasParam || t.param != 0;
            break;
        case Keyword::Tqc:
            // The tab kind applies only to the next \tx; kinds 0 to 3 index the left, center,
            // right and decimal types in BlockFormat.
            p.nextTabKind = 1;
            break;
        case Keyword::Tqr:
            p.nextTabKind = 2;
            break;
        case Keyword::Tqdec:
            p.nextTabKind = 3;
            break;
        case Keyword::Tx:
            // Stops past kMaxTabs are dropped, but the pending kind is still reset so it cannot
            // leak into a later paragraph.
            if (p.tabCount < kMaxTabs) {
                p.tabs[p.tabCount] = t.param;
                p.tabKinds[p.tabCount] = p.nextTabKind;
                ++p.tabCount;
            }
            p.nextTabKind = 0;
            break;
        case Keyword::Intbl:
            p.inTable = true;
            break;
        case Keyword::Itap:
            p.nesting = int16_t(std::clamp(t.param, 0, kMaxTableNesting));
            break;
        case Keyword::ParaShading:
            p.shading = t.param;
            break;
        case Keyword::FrameWord:
            ReadFrameWord(p.frame, t);
            break;
        default:
            break;
    }
}

void ReadFrameWord(FrameProps& f, const Token& t) {
    // 31680 twips is 22 inches at 1440 twips per inch.
    static constexpr int32_t kMaxTwips = 31680;  // 22 inches: no page is larger
    const int32_t v = std::clamp(t.param, -kMaxTwips, kMaxTwips);
    const std::string_view w = t.text;
    // Any frame word, recognised or not, marks the paragraph as positioned, which also suppresses
    // its bottom rule in BlockFormat.
    f.positioned = true;
    if (w == "absw") {
        // A negative width is treated as zero; the height keeps its sign.
        f.width = std::max(v, 0);
    } else if (w == "absh") {
        f.height = v;
    } else if (w == "posx" || w == "posnegx") {
        f.x = v, f.side = FrameSide::AtX;
    } else if (w == "posy" || w == "posnegy") {
        f.y = v;
    } else if (w == "posxl" || w == "posxi") {
        f.side = FrameSide::Left;
    } else if (w == "posxc") {
        f.side = FrameSide::Center;
    } else if (w == "posxr" || w == "posxo") {
        f.side = FrameSide::Right;
    } else if (w == "pvpg") {
        f.anchor = FrameAnchor::Page;
    } else if (w == "pvmrg") {
        f.anchor = FrameAnchor::Margin;
    } else if (w == "pvpara") {
        f.anchor = FrameAnchor::Paragraph;
    }
}

void ColorTable::ReadWord(Keyword k, const Token& t) {
    // The parameter is clamped before the switch; words other than the three color words return
    // before the entry is marked explicit.
    const int v = std::clamp(t.param, 0, 255);
    switch (k) {
        case Keyword::Red:
            next_.color.setRed(v);
            break;
        case Keyword::Green:
            next_.color.setGreen(v);
            break;
        case Keyword::Blue:
            next_.color.setBlue(v);
            break;
        default:
            return;
    }
    // An entry stays automatic unless a color word set it, so an empty slot such as a table's
    // leading ';' yields an automatic entry.
    next_.automatic = false;
}

// Each ';' commits the pending entry, even one with no color words, then starts the next one as
// automatic black.
void ColorTable::ReadText(std::string_view bytes) {
    for (char c : bytes) {
        if (c != ';') continue;
        // Entries past kMaxColors are dropped, so indexes beyond them find no color.
        if (colors_.size() < kMaxColors) colors_.push_back(next_);
        next_ = ColorEntry{QColor(0, 0, 0), true};
    }
}

QTextCharFormat Formats::CharFormat(const CharProps& c) {
    // Results are cached by the whole CharProps value, so runs with identical properties share a
    // format.
    if (const QTextCharFormat* cached = charFormats_.Find(c)) return *cached;
    QTextCharFormat f;
    if (const FontInfo* font = fonts_.FindOrDefault(c.font)) {
        // Symbol fonts are mapped to Unicode: their letters come from whatever font has them.
        if (font->codePage >= 0) {
            const QStringList families = FontFamilies(font->name, font->hint, font->charset);
            if (!families.isEmpty()) f.setFontFamilies(families);
        }
        if (font->hint != QFont::AnyStyle) f.setFontStyleHint(font->hint);
    }
    // Half points clamp to 1..1638 pt; ruby text is halved again, so \fs24 gives 12 pt, or 6 pt
    // for ruby.
    f.setFontPointSize(std::clamp(c.halfPoints, 2, 3276) / (c.ruby ? 4.0 : 2.0));
    if (c.ruby) f.setProperty(kRubyProperty, true);
    if (c.bold) f.setFontWeight(QFont::Bold);
    if (c.italic) f.setFontItalic(true);
    if (c.strike) f.setFontStrikeOut(true);
    if (c.caps) f.setFontCapitalization(QFont::AllUppercase);
    // Set after caps, so small caps wins when a run has both.
    if (c.smallCaps) f.setFontCapitalization(QFont::SmallCaps);
    switch (c.underline) {
        case Underline::None:
            break;
        // Qt has no double or words-only underline; both are drawn as a single line.
        case Underline::Single:
        case Underline::Double:
        case Underline::Word:
            f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            break;
        case Underline::Dotted:
            f.setUnderlineStyle(QTextCharFormat::DotLine);
            break;
        case Underline::Dashed:
            f.setUnderlineStyle(QTextCharFormat::DashUnderline);
            break;
        case Underline::DashDot:
            f.setUnderlineStyle(QTextCharFormat::DashDotLine);
            break;
        case Underline::DashDotDot:
            f.setUnderlineStyle(QTextCharFormat::DashDotDotLine);
            break;
        case Underline::Wave:
            f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            break;
    }
    if (c.spacing != 0)
        f.setFontLetterSpacing(c.spacing / kTwipsPerPixel),
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    if (c.script > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (c.script < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (const QColor* fg = colors_.Chosen(c.fg)) f.setForeground(*fg);
    if (const QColor* bg = colors_.Chosen(c.bg)) f.setBackground(*bg);
    // A link index outside hrefs_ leaves the run without an anchor.
    if (c.href >= 0 && size_t(c.href) < hrefs_.size()) {
        f.setAnchor(true);
        f.setAnchorHref(hrefs_[size_t(c.href)]);
    }
    charFormats_.Remember(c, f);
    return f;
}

QTextBlockFormat Formats::BlockFormat(const ParaProps& p) {
    // Only the last paragraph's props are remembered, which covers the common run of paragraphs
    // sharing one style.
    if (blockFormatCached_ && cachedPara_ == p) return cachedBlockFormat_;
    QTextBlockFormat f;
    switch (p.align) {
        case Align::Left:
            f.setAlignment(Qt::AlignLeft);
            break;
        case Align::Center:
            f.setAlignment(Qt::AlignHCenter);
            break;
        case Align::Right:
            f.setAlignment(Qt::AlignRight);
            break;
        case Align::Justify:
            f.setAlignment(Qt::AlignJustify);
            break;
    }
    // Lengths are clamped to ±22 inches before converting, so bad values cannot give huge margins.
    auto px = [](int32_t twips) { return std::clamp(twips, -31680, 31680) / kTwipsPerPixel; };
    f.setLeftMargin(std::max<qreal>(px(p.left), 0));
    f.setRightMargin(std::max<qreal>(px(p.right), 0));
    // A hanging first line may not start left of the page.
    f.setTextIndent(std::max(px(p.first), -std::max<qreal>(px(p.left), 0)));
    f.setTopMargin(std::max<qreal>(px(p.before), 0));
    f.setBottomMargin(std::max<qreal>(px(p.after), 0));
    if (p.lineSpacing != 0) {
        // With \slmult, 240 means single spacing, so \sl360 gives 150%, capped at 2400 (1000%); a
        // positive \sl alone is a minimum height and a negative one an exact height.
        if (p.lineMultiple && p.lineSpacing > 0)
            f.setLineHeight(std::min(p.lineSpacing, 2400) * 100.0 / 240,
                            QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    if (const QColor* shading = colors_.Chosen(p.shading)) f.setBackground(*shading);
    // A framed paragraph's border is its frame's.
    if (p.bottomBorder.line != BorderLine::None && !p.frame.positioned) {
        // A rule under the paragraph, the one side of a border a text document draws.
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                      QTextLength(QTextLength::PercentageLength, 100));
    }
    QList<QTextOption::Tab> tabs;
    for (int i = 0; i < p.tabCount; ++i) {
        static constexpr QTextOption::TabType kTypes[] = {
            QTextOption::LeftTab, QTextOption::CenterTab, QTextOption::RightTab,
            QTextOption::DelimiterTab};
        // Masking with 3 keeps the kind a valid index into kTypes.
        const uint8_t kind = p.tabKinds[size_t(i)] & 3;
        // Decimal tabs align on '.', the delimiter Qt's DelimiterTab needs.
        tabs.append(QTextOption::Tab(std::max<qreal>(px(p.tabs[size_t(i)]), 0), kTypes[kind],
                                     kind == 3 ? QChar(u'.') : QChar()));
    }
    // A hanging first line has a tab stop at the left indent, where Word puts the text that
    // follows a list's bullet and its tab.
    if (p.first < 0 && p.left > 0) {
        // For \li720\fi-360 a stop is added at px(720) unless a stop already sits exactly there,
        // placed before the first stop at or past it.
        const qreal hang = px(p.left);
        auto at = std::find_if(tabs.begin(), tabs.end(),
                               [&](const QTextOption::Tab& t) { return t.position >= hang; });
        if (at == tabs.end() || at->position != hang)
            tabs.insert(at, QTextOption::Tab(hang, QTextOption::LeftTab));
    }
    if (!tabs.isEmpty()) {
        // \tx stops may arrive in any order; a stable sort orders them by position, and stops at
        // equal positions keep their order.
        std::stable_sort(tabs.begin(), tabs.end(),
                         [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
                             return a.position < b.position;
                         });
        f.setTabPositions(tabs);
    }
    // The format is stored only after it is complete, so the cache never holds a partly built
    // format.
    cachedPara_ = p;
    cachedBlockFormat_ = f;
    blockFormatCached_ = true;
    return f;
}

}  // namespace rtf
