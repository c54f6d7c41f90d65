#include "RtfReader.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Memory.h"
#include "PlainText.h"
#include "RtfFields.h"
#include "RtfFonts.h"
#include "RtfKeywords.h"
#include "RtfPictures.h"
#include "RtfTokenizer.h"
#include "SysUtils.h"
#include "WindowsText.h"

namespace rtf {
namespace {

// Where the text of a group goes.
enum class Dest : uint8_t {
    Document,          // shown
    Discard,           // read for its control words only (shape instructions, \upr's ANSI copy)
    FontTable,         // font names
    ColorTable,        // colour entries
    Picture,           // hex or binary picture data
    FieldInstruction,  // a field's code, read for HYPERLINK
    ShapeName,         // the name of a shape's property (\sn)
};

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

inline constexpr int kMaxTabs = 64;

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
    uint8_t tabCount = 0;
    uint8_t nextTabKind = 0;  // 0 left, 1 centre, 2 right, 3 decimal
    std::array<int32_t, kMaxTabs> tabs{};
    std::array<uint8_t, kMaxTabs> tabKinds{};
    bool operator==(const ParaProps&) const = default;

    // Table nesting level of the paragraph: 0 outside tables.
    int Level() const {
        const int level = nesting > 0 ? nesting : (inTable ? 1 : 0);
        return std::min(level, kMaxTableNesting);
    }
};

struct GroupState {
    Dest dest = Dest::Document;
    int16_t uc = 1;      // bytes of fallback after each \u
    int16_t field = -1;  // depth of the enclosing \field group, -1 outside fields
    // Inside a shape's instructions, the one picture shown is its "pib" property; pictures of
    // its other properties (fills, lines) are not part of the text.
    bool inShape = false;
    bool shapePicture = false;
    CharProps chars;
    ParaProps para;
};

struct FontInfo {
    QString name;
    bool nameDone = false;
    int charset = -1;
    int codePage = 0;  // 0: the document's
    QFont::StyleHint hint = QFont::AnyStyle;
};

struct ColorEntry {
    QColor color;
    bool automatic = true;
};

// A cell of a row definition: its right edge and the properties given before its \cellx.
struct CellDef {
    int32_t right = 0;
    uint8_t hmerge = 0, vmerge = 0;  // 0 none, 1 first cell of a merge, 2 merged into the previous
    uint8_t valign = 0;              // 0 top, 1 centre, 2 bottom
    int32_t shading = -1;            // colour table index
    std::array<Border, 4> borders;   // by Side
};

struct RowDef {
    std::vector<CellDef> cells;
    CellDef next;  // properties collected for the next \cellx
    int32_t left = 0, gap = 0;
    uint8_t align = 0;
    bool border = false;
};

// A table being filled. Cells and rows are entered lazily, when content for them arrives, so
// that the end of the last row or cell never leaves an empty one behind.
struct OpenTable {
    QTextTable* table = nullptr;
    int row = 0, col = 0;
    bool cellPending = false;  // \cell seen: the next content goes to column col
    bool rowPending = false;   // \row seen: the next content starts a new row
    bool rowShaped = false;    // the current row has had its definition applied
    bool rowFitted = false;    // the current row's edges are in the grid
    // The grid: the left and right edges (twips) of the table's columns, the union of every
    // row's cell edges, so that a cell spans the columns it covers. Empty while no row has
    // defined its cells; cells then go to columns by their position.
    std::vector<int32_t> edges;
    size_t widthsFor = 0;          // edges the column widths were set for
    std::vector<int> vmergeStart;  // by column: the row a vertical merge started in, or -1
};

struct FieldInstructionBuffer {
    QString text;
    int64_t resultStart = -1;  // characters shown before the result began; -1 before \fldrslt
};

inline constexpr int kMaxFonts = 4096;
inline constexpr int kMaxColors = 4096;
inline constexpr int kMaxFieldInstruction = 2048;
inline constexpr int kMaxShapePropertyName = 64;
// Cell edges closer than this (twips) are one edge: writers round them differently row by row.
inline constexpr int32_t kEdgeTolerance = 30;
// Width given to a column made for a cell its row did not define (twips: half an inch).
inline constexpr int32_t kExtraColumnWidth = 720;
inline constexpr qreal kTwipsPerPixel = 15.0;  // 1440 twips an inch, 96 pixels an inch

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

// What a cell's format is made of: the format it had (its spans) and its row definition's look.
struct CellLook {
    QTextFormat base;
    int32_t shading = -1;
    uint8_t valign = 0;
    std::array<Border, 4> borders;
    bool operator==(const CellLook&) const = default;
};

class Reader {
  public:
    Reader(const char* data, size_t size, QTextDocument* doc, const ReadLimits& limits)
        : tz_(data, size),
          doc_(doc),
          limits_(limits),
          cursor_(doc),
          renders_(limits.maxTotalPixels) {}

    ReadResult Run();

  private:
    GroupState& State() { return states_.back(); }
    int Depth() const { return int(states_.size()) - 1; }

    // --- groups
    void OpenGroup();
    void CloseGroup();
    // Consumes tokens up to the end of the group whose opening brace was read; depth says how
    // many groups are open at the start (1: just the current one).
    void SkipGroup(int depth = 1);
    void SkipCurrentGroup() {
        SkipGroup();
        CloseGroup();
    }

    // --- tokens
    void HandleWord(const Token& t);
    void ReadDocumentWord(Keyword k, const Token& t);
    void ReadDestinationWord(Keyword k);
    void ReadCharacterWord(Keyword k, const Token& t);
    void ReadParagraphWord(Keyword k, const Token& t);
    void ReadBreakWord(Keyword k);
    void HandleStar();
    void HandleSymbol(char c);
    void HandleTextBytes(std::string_view bytes);
    void HandleHexByte(uint8_t byte);
    void HandleBinary(std::string_view bytes);
    bool SkipFallback(Token& t);
    void FinishField();

    // --- text
    void FlushBytes();
    int CurrentCodePage();
    void Emit(QStringView text);
    void EmitChar(char16_t c) { Emit(QStringView(&c, 1)); }
    void EmitUnicode(int32_t value);
    void AppendDocumentText(QStringView text);
    void BreakDisplayLine();
    void AppendFontName(QStringView text);
    void FlushRun();
    qsizetype PositionInBlock();
    bool KnowsPlace() const;
    bool Counting(int64_t characters);

    // --- destinations
    void ReadFontWord(Keyword k, const Token& t);
    void ReadColorWord(Keyword k, const Token& t);
    void ReadColorText(std::string_view bytes);
    void ReadPictureWord(Keyword k, const Token& t);
    void AppendPictureHex(std::string_view bytes);
    void FinishPicture();
    QSize RenderSize(QSize shown, qsizetype bytes);

    // --- paragraphs and tables
    bool Shows() { return State().dest == Dest::Document && !State().chars.hidden; }
    void EnsureParagraphStarted();
    void FinishParagraph();
    void EndParagraph();
    // Opens or closes tables so that what comes next lands at the given nesting level; with
    // endRow, tables deeper than that are closed even in the middle of a row.
    void EnsureTableLevel(int level, bool endRow = false);
    void OpenNestedTable();
    void CloseTable();
    void EnterPendingCell(OpenTable& t);
    void EndCell(int level);
    void EndRow(int level);
    void ShapeRow(OpenTable& t, const RowDef& def);
    void FitGrid(OpenTable& t, const RowDef& def);
    bool SplitColumn(OpenTable& t, int32_t edge);
    std::pair<int, int> CellColumns(const OpenTable& t, const RowDef& def, int cell) const;
    void FormatCell(QTextTableCell cell, const CellDef& def);
    QTextTableCellFormat CellFormat(const CellLook& look);
    RowDef& DefFor(int level) { return rowDefs_[size_t(std::clamp(level, 1, kMaxTableNesting))]; }
    void ReadTableWord(Keyword k, const Token& t);

    // --- formats
    QTextCharFormat CharFormat(const CharProps& c);
    QTextBlockFormat BlockFormat(const ParaProps& p);
    const FontInfo* FindFont(int32_t number) const;
    const ColorEntry* FindColor(int32_t index) const;

    Tokenizer tz_;
    QTextDocument* doc_;
    ReadLimits limits_;
    QTextCursor cursor_;
    std::vector<GroupState> states_;
    bool finished_ = false;
    bool tooLong_ = false;

    // Document-wide settings.
    int documentCodePage_ = text::kWindowsCodePage;
    int32_t defaultFont_ = 0;
    std::unordered_map<int32_t, FontInfo> fonts_;
    int32_t fontInTable_ = -1;
    std::vector<ColorEntry> colors_;
    ColorEntry nextColor_;
    text::TextDecoder decoder_;

    // Text waiting to be decoded (bytes of one code page) and to be inserted (one format).
    std::string pendingBytes_;
    int ucSkip_ = 0;
    char16_t highSurrogate_ = 0;
    QString run_;
    CharProps runProps_;
    // The cursor's place in its block as last known, with what made it true (PositionInBlock).
    struct KnownPlace {
        qsizetype inBlock = -1;
        int position = -1, blocks = -1;
    } known_;
    bool pendingBreak_ = false;  // a paragraph ended; the next content starts a new one
    int64_t characters_ = 0;
    int64_t paragraphs_ = 1;

    // Fields: the code of each open \field, by the depth of its group.
    std::vector<FieldInstructionBuffer> fieldCodes_;
    std::vector<QString> hrefs_;

    // The page header shown above the text: whether it has been, and the depth of its group
    // while it is read.
    bool titlePage_ = false;
    bool headerShown_ = false;
    int headerDepth_ = -1;

    // The name of the shape property being read.
    QString shapePropertyName_;

    // The picture being read.
    bool pictureOpen_ = false;
    int pictureDepth_ = 0;
    bool pictureHidden_ = false;
    bool pictureTooBig_ = false;
    int pictureNibble_ = -1;
    PictureProps picture_;
    QByteArray pictureBytes_;
    int pictureCount_ = 0;
    int64_t totalPixels_ = 0;
    // What the metafile pictures played into images may cost together.
    pixel_budget::PixelBudget renders_;

    // Tables, innermost last, and the row definition of each nesting level.
    std::vector<OpenTable> tables_;
    std::array<RowDef, kMaxTableNesting + 1> rowDefs_;
    // The border that the next border words (\brdrs, \brdrw, \brdrcf) describe, if any: a
    // side of the next cell or of the paragraph; the row's borders only say there are some.
    enum class BorderTarget : uint8_t { None, Paragraph, ParagraphBottom, Cell, Row };
    BorderTarget borderTarget_ = BorderTarget::None;
    Side borderSide_ = Top;
    Border* TargetBorder();

    RecentFormats<CharProps, QTextCharFormat> charFormats_;
    RecentFormats<CellLook, QTextTableCellFormat> cellFormats_;
    ParaProps cachedPara_;
    QTextBlockFormat cachedBlockFormat_;
    bool blockFormatCached_ = false;
};

// ------------------------------------------------------------------------------------------
// The token loop

ReadResult Reader::Run() {
    states_.reserve(16);              // deeper documents are rare; the stack grows for them
    states_.push_back(GroupState{});  // the state outside the outermost group
    // One edit for the whole document: each table operation outside an edit block makes Qt
    // scan every frame of the document again, which turns many tables into quadratic time.
    cursor_.beginEditBlock();
    while (!finished_ && !tooLong_) {
        Token t = tz_.Next();
        if (t.kind == Token::End) break;
        if (ucSkip_ > 0 && SkipFallback(t)) continue;
        switch (t.kind) {
            case Token::GroupStart:
                FlushBytes();
                OpenGroup();
                break;
            case Token::GroupEnd:
                FlushBytes();
                CloseGroup();
                break;
            case Token::Word:
                FlushBytes();
                HandleWord(t);
                break;
            case Token::Symbol:
                HandleSymbol(t.symbol);
                break;
            case Token::Hex:
                HandleHexByte(t.byte);
                break;
            case Token::Text:
                HandleTextBytes(t.text);
                break;
            case Token::Binary:
                HandleBinary(t.text);
                break;
            case Token::End:
                break;
        }
    }
    // Whatever is still open ends here: a truncated file shows what it had.
    FlushBytes();
    if (pictureOpen_) FinishPicture();
    FlushRun();
    if (!tooLong_) {
        while (!tables_.empty()) CloseTable();
        if (!pendingBreak_) FinishParagraph();
    }
    cursor_.endEditBlock();
    return tooLong_ ? ReadResult::TooLong : ReadResult::Read;
}

// The characters that follow \uN stand in for it in readers that do not know Unicode; skip
// as many as \uc says. Text bytes, \'hh and whole control words count one each; a group
// boundary ends the skipping. Answers whether the whole token was consumed.
bool Reader::SkipFallback(Token& t) {
    switch (t.kind) {
        case Token::GroupStart:
        case Token::GroupEnd:
            ucSkip_ = 0;
            return false;
        case Token::Text: {
            const size_t n = std::min(t.text.size(), size_t(ucSkip_));
            ucSkip_ -= int(n);
            t.text.remove_prefix(n);
            return t.text.empty();
        }
        default:
            --ucSkip_;
            return true;
    }
}

void Reader::OpenGroup() {
    if (int(states_.size()) > kMaxGroupDepth) {
        // Far deeper than any writer goes: skip this group whole instead of keeping state.
        SkipGroup();
        return;
    }
    states_.push_back(states_.back());
}

void Reader::CloseGroup() {
    if (pictureOpen_ && Depth() == pictureDepth_) FinishPicture();
    if (State().field == Depth() && Depth() > 0) FinishField();
    if (Depth() == headerDepth_) {
        // The header's last paragraph ends with it.
        headerDepth_ = -1;
        FlushBytes();
        FlushRun();
        if (Shows() && !pendingBreak_ && cursor_.block().length() > 1) EndParagraph();
    }
    states_.pop_back();
    // The brace that closes the outermost group ends the document; what follows is not RTF.
    if (states_.size() <= 1) finished_ = true;
}

void Reader::SkipGroup(int depth) {
    while (depth > 0) {
        const Token t = tz_.Next();
        if (t.kind == Token::End) return;
        if (t.kind == Token::GroupStart) ++depth;
        if (t.kind == Token::GroupEnd) --depth;
    }
}

// A field whose saved result showed nothing shows what its code means, where that is text.
void Reader::FinishField() {
    FieldInstructionBuffer& field = fieldCodes_[size_t(Depth())];
    if (field.resultStart >= 0 && field.resultStart != characters_) return;
    if (!Shows()) return;
    FlushBytes();
    const CharProps base = State().chars;
    for (const FieldPiece& piece : FieldTextWithoutResult(field.text)) {
        State().chars = base;
        if (piece.ruby) {
            State().chars.ruby = true;
            AppendDocumentText(QString(u'(' + piece.text + u')'));
        } else {
            AppendDocumentText(piece.text);
        }
    }
    State().chars = base;
}

// \* marks a destination that readers may skip when they do not know it.
void Reader::HandleStar() {
    Token next = tz_.Next();
    if (next.kind == Token::Word) {
        const KeywordInfo* k = FindKeyword(next.text);
        if (k && k->readableAfterStar) {
            HandleWord(next);
            return;
        }
    }
    if (next.kind == Token::GroupEnd) {
        CloseGroup();
        return;
    }
    SkipGroup(next.kind == Token::GroupStart ? 2 : 1);
    CloseGroup();
}

void Reader::HandleSymbol(char c) {
    switch (c) {
        case '\\':
        case '{':
        case '}':
            HandleTextBytes(std::string_view(&c, 1));
            return;
        default:
            break;
    }
    FlushBytes();
    switch (c) {
        case '*':
            HandleStar();
            break;
        case '~':
            EmitChar(0x00A0);
            break;
        case '-':
            EmitChar(0x00AD);
            break;
        case '_':
            EmitChar(0x2011);
            break;
        case '\t':
            EmitChar(u'\t');
            break;
        default:
            break;  // \: \| and the rest belong to index entries and formulas
    }
}

void Reader::HandleTextBytes(std::string_view bytes) {
    switch (State().dest) {
        case Dest::Document:
        case Dest::FontTable:
        case Dest::FieldInstruction:
        case Dest::ShapeName:
            pendingBytes_.append(bytes);
            break;
        case Dest::ColorTable:
            ReadColorText(bytes);
            break;
        case Dest::Picture:
            AppendPictureHex(bytes);
            break;
        case Dest::Discard:
            break;
    }
}

void Reader::HandleHexByte(uint8_t byte) {
    const char c = char(byte);
    if (State().dest != Dest::Picture && State().dest != Dest::ColorTable) pendingBytes_ += c;
}

void Reader::HandleBinary(std::string_view bytes) {
    FlushBytes();
    if (State().dest != Dest::Picture || pictureTooBig_) return;
    if (pictureBytes_.size() + int64_t(bytes.size()) > limits_.maxPictureBytes) {
        pictureTooBig_ = true;
        return;
    }
    pictureBytes_.append(bytes.data(), qsizetype(bytes.size()));
}

// ------------------------------------------------------------------------------------------
// Text

int Reader::CurrentCodePage() {
    const GroupState& s = State();
    int32_t font = s.chars.font;
    if (s.dest == Dest::FontTable) font = fontInTable_;
    if (font < 0 && s.dest != Dest::FontTable) font = defaultFont_;
    const FontInfo* f = FindFont(font);
    if (!f || f->codePage == 0) return documentCodePage_;
    // Names of symbol fonts are written in letters like any other.
    if (s.dest == Dest::FontTable && f->codePage < 0) return documentCodePage_;
    return f->codePage;
}

void Reader::FlushBytes() {
    if (pendingBytes_.empty()) return;
    QString text;
    decoder_.Decode(CurrentCodePage(), pendingBytes_, text);
    pendingBytes_.clear();
    // Raw control characters are not text in RTF; a literal tab is, as Word reads it.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
    Emit(text);
}

void Reader::EmitUnicode(int32_t value) {
    // \u takes a signed 16-bit value: Word writes U+8000..U+FFFF as negative numbers. Values
    // outside that range, and U+0000, name no character: they show as the replacement
    // character rather than wrapping round to some other code.
    if (value < -32768 || value > 0xFFFF || value == 0) {
        EmitChar(0xFFFD);
        return;
    }
    const char16_t unit = char16_t(value < 0 ? value + 65536 : value);
    const int cp = CurrentCodePage();
    if ((cp == text::kSymbolCodePage || cp == text::kWingdingsCodePage) && unit >= 0xF020 &&
        unit <= 0xF0FF) {
        Emit(text::MapSymbolText(QStringView(&unit, 1), cp));
        return;
    }
    if (QChar::isHighSurrogate(unit)) {
        if (highSurrogate_) {
            highSurrogate_ = 0;
            EmitChar(0xFFFD);
        }
        highSurrogate_ = unit;
        return;
    }
    if (QChar::isLowSurrogate(unit) && highSurrogate_) {
        const char16_t pair[2] = {highSurrogate_, unit};
        highSurrogate_ = 0;
        Emit(QStringView(pair, 2));
        return;
    }
    EmitChar(QChar::isLowSurrogate(unit) ? char16_t(0xFFFD) : unit);
}

void Reader::Emit(QStringView text) {
    if (text.isEmpty()) return;
    if (highSurrogate_) {
        // A high surrogate that no low one follows is not a character.
        highSurrogate_ = 0;
        EmitChar(0xFFFD);
    }
    switch (State().dest) {
        case Dest::Document:
            AppendDocumentText(text);
            break;
        case Dest::FontTable:
            AppendFontName(text);
            break;
        case Dest::ShapeName:
            if (shapePropertyName_.size() < kMaxShapePropertyName) shapePropertyName_ += text;
            break;
        case Dest::FieldInstruction: {
            const int field = State().field;
            if (field < 0) break;
            QString& code = fieldCodes_[size_t(field)].text;
            if (code.size() < kMaxFieldInstruction)
                code += text.left(kMaxFieldInstruction - code.size());
            break;
        }
        default:
            break;
    }
}

void Reader::AppendDocumentText(QStringView text) {
    if (State().chars.hidden) return;
    EnsureParagraphStarted();
    if (!run_.isEmpty() && !(runProps_ == State().chars)) FlushRun();
    runProps_ = State().chars;
    if (!Counting(text.size())) return;
    // A paragraph of megabytes would be laid out as one block: it is shown as several.
    qsizetype used = PositionInBlock() + run_.size();
    while (used + text.size() > text::kMaxDisplayLine && !tooLong_) {
        const qsizetype piece =
            text::DisplayLineLength(text, std::max<qsizetype>(text::kMaxDisplayLine - used, 0));
        run_ += text.left(piece);
        text = text.sliced(piece);
        BreakDisplayLine();
        used = 0;
    }
    run_ += text;
}

void Reader::BreakDisplayLine() {
    FinishParagraph();
    if (++paragraphs_ > limits_.maxParagraphs) {
        tooLong_ = true;
        return;
    }
    cursor_.insertBlock();
}

bool Reader::Counting(int64_t characters) {
    characters_ += characters;
    if (characters_ > limits_.maxCharacters) tooLong_ = true;
    return !tooLong_;
}

// Asking the cursor for its place in its block searches the document's blocks, and text
// arrives a word at a time: the answer stays true while the cursor is where it was left and no
// block has come or gone (FlushRun moves it along with the text it inserts).
qsizetype Reader::PositionInBlock() {
    if (!KnowsPlace()) known_ = {cursor_.positionInBlock(), cursor_.position(), doc_->blockCount()};
    return known_.inBlock;
}

bool Reader::KnowsPlace() const {
    return known_.inBlock >= 0 && cursor_.position() == known_.position &&
           doc_->blockCount() == known_.blocks;
}

void Reader::FlushRun() {
    if (run_.isEmpty()) return;
    const bool known = KnowsPlace();
    const int from = cursor_.position();
    cursor_.insertText(run_, CharFormat(runProps_));
    run_.clear();
    // Text without a paragraph separator stays in the block.
    if (known && doc_->blockCount() == known_.blocks)
        known_ = {known_.inBlock + (cursor_.position() - from), cursor_.position(), known_.blocks};
}

// ------------------------------------------------------------------------------------------
// Font and colour tables

const FontInfo* Reader::FindFont(int32_t number) const {
    const auto it = fonts_.find(number);
    return it == fonts_.end() ? nullptr : &it->second;
}

const ColorEntry* Reader::FindColor(int32_t index) const {
    if (index < 0 || size_t(index) >= colors_.size()) return nullptr;
    return &colors_[size_t(index)];
}

void Reader::ReadFontWord(Keyword k, const Token& t) {
    if (k == Keyword::F) {
        fontInTable_ = -1;
        if (fonts_.size() >= kMaxFonts && !fonts_.count(t.param)) return;
        fontInTable_ = t.param;
        fonts_[t.param] = FontInfo{};
        return;
    }
    auto it = fonts_.find(fontInTable_);
    if (it == fonts_.end()) return;
    FontInfo& f = it->second;
    switch (k) {
        case Keyword::FCharset:
            f.charset = t.param;
            if (f.codePage == 0) f.codePage = text::CodePageOfCharset(t.param);
            break;
        case Keyword::Cpg:
            if (t.param > 0 && decoder_.Supports(t.param)) f.codePage = t.param;
            break;
        case Keyword::FRoman:
            f.hint = QFont::Serif;
            break;
        case Keyword::FSwiss:
            f.hint = QFont::SansSerif;
            break;
        case Keyword::FModern:
            f.hint = QFont::TypeWriter;
            break;
        case Keyword::FScript:
            f.hint = QFont::Cursive;
            break;
        case Keyword::FDecor:
            f.hint = QFont::Decorative;
            break;
        default:
            break;
    }
}

void Reader::AppendFontName(QStringView text) {
    auto it = fonts_.find(fontInTable_);
    if (it == fonts_.end()) return;
    FontInfo& f = it->second;
    for (QChar c : text) {
        if (f.nameDone) break;
        if (c == u';') {
            f.nameDone = true;
            f.name = f.name.trimmed();
            // Symbol fonts carry their own meaning in each byte. Only two are common enough
            // to map; other symbol fonts keep Windows-1252 and show whatever the font has.
            if (const int symbolFont = text::SymbolCodePageOfFace(f.name)) {
                f.codePage = symbolFont;
            } else if (f.codePage == text::kSymbolCodePage) {
                f.codePage = text::kWindowsCodePage;
            }
        } else if (f.name.size() < 256) {
            f.name += c;
        }
    }
}

void Reader::ReadColorWord(Keyword k, const Token& t) {
    const int v = std::clamp(t.param, 0, 255);
    switch (k) {
        case Keyword::Red:
            nextColor_.color.setRed(v);
            break;
        case Keyword::Green:
            nextColor_.color.setGreen(v);
            break;
        case Keyword::Blue:
            nextColor_.color.setBlue(v);
            break;
        default:
            return;
    }
    nextColor_.automatic = false;
}

void Reader::ReadColorText(std::string_view bytes) {
    for (char c : bytes) {
        if (c != ';') continue;
        if (colors_.size() < kMaxColors) colors_.push_back(nextColor_);
        nextColor_ = ColorEntry{QColor(0, 0, 0), true};
    }
}

// ------------------------------------------------------------------------------------------
// Pictures

void Reader::ReadPictureWord(Keyword k, const Token& t) {
    switch (k) {
        case Keyword::PngBlip:
            picture_.kind = PictureKind::Png;
            break;
        case Keyword::JpegBlip:
            picture_.kind = PictureKind::Jpeg;
            break;
        case Keyword::DiBitmap:
            picture_.kind = PictureKind::Dib;
            break;
        case Keyword::WMetafile:
            picture_.kind = PictureKind::Wmf;
            break;
        case Keyword::EmfBlip:
            picture_.kind = PictureKind::Emf;
            break;
        case Keyword::PicW:
            picture_.width = t.param;
            break;
        case Keyword::PicH:
            picture_.height = t.param;
            break;
        case Keyword::PicWGoal:
            picture_.goalWidth = t.param;
            break;
        case Keyword::PicHGoal:
            picture_.goalHeight = t.param;
            break;
        case Keyword::PicScaleX:
            picture_.scaleX = t.param;
            break;
        case Keyword::PicScaleY:
            picture_.scaleY = t.param;
            break;
        default:
            break;
    }
}

namespace {
constexpr std::array<int8_t, 256> MakeNibbleTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = int8_t(c - 'A' + 10);
    return t;
}
constexpr std::array<int8_t, 256> kNibble = MakeNibbleTable();
}  // namespace

void Reader::AppendPictureHex(std::string_view bytes) {
    if (pictureTooBig_) return;
    const int64_t room = limits_.maxPictureBytes - pictureBytes_.size();
    if (int64_t(bytes.size() / 2) > room + 1) {
        pictureTooBig_ = true;
        return;
    }
    const qsizetype start = pictureBytes_.size();
    pictureBytes_.resize(start + qsizetype(bytes.size() / 2) + 1);
    char* out = pictureBytes_.data() + start;
    int nibble = pictureNibble_;
    for (char c : bytes) {
        const int v = kNibble[static_cast<unsigned char>(c)];
        if (v < 0) continue;  // spaces and tabs between the digits
        if (nibble < 0) {
            nibble = v;
        } else {
            *out++ = char(nibble << 4 | v);
            nibble = -1;
        }
    }
    pictureNibble_ = nibble;
    pictureBytes_.resize(out - pictureBytes_.data());
}

void Reader::FinishPicture() {
    pictureOpen_ = false;
    const QByteArray bytes = std::move(pictureBytes_);
    pictureBytes_ = QByteArray();
    if (pictureHidden_ || pictureTooBig_ || bytes.isEmpty()) return;
    if (const PictureKind sniffed = SniffPictureKind(bytes); sniffed != PictureKind::Unknown)
        picture_.kind = sniffed;
    if (picture_.kind == PictureKind::Unknown) return;
    QImage image;
    QSize size;
    if (IsMetafile(picture_.kind)) {
        size = PictureDisplaySize(picture_, QSize());
        const QSize rendered = RenderSize(size, bytes.size());
        if (rendered.isEmpty() ||
            totalPixels_ + int64_t(rendered.width()) * rendered.height() > limits_.maxTotalPixels)
            return;
        image = RenderMetafilePicture(picture_.kind, bytes, picture_, rendered);
    } else {
        const int64_t left = limits_.maxTotalPixels - totalPixels_;
        image = DecodeBitmapPicture(picture_.kind, bytes, std::min(left, limits_.maxPicturePixels));
        size = PictureDisplaySize(picture_, image.size());
    }
    if (image.isNull()) return;
    totalPixels_ += int64_t(image.width()) * image.height();

    // The picture is a character of the paragraph it stands in, with the group's formatting.
    EnsureParagraphStarted();
    FlushRun();
    if (!Counting(1)) return;
    const QString name = QStringLiteral("rtf-picture:%1").arg(++pictureCount_);
    doc_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(size.width());
    format.setHeight(size.height());
    cursor_.insertImage(format);
}

// A metafile picture is played into an image of the size it is shown at when the budget grants
// it. A picture whose records could not justify so large an image (a few bytes shown at 8192
// pixels square) is played at half the size, or a quarter, as far as the budget grants, and
// shown scaled up: never left out for its size alone, never costing more than its bytes allow.
QSize Reader::RenderSize(QSize shown, qsizetype bytes) {
    const int64_t sources =
        pixel_budget::MostPixelsFrom(uint64_t(bytes), pixel_budget::Coding::kRunLength);
    for (QSize size = shown; !size.isEmpty(); size = QSize(size.width() / 2, size.height() / 2)) {
        try {
            renders_.ClaimRendered(size.width(), size.height(), sources, 4);
            return size;
        } catch (const EOutOfMemory&) {
        }
    }
    return {};
}

// ------------------------------------------------------------------------------------------
// Paragraphs and tables

void Reader::EnsureParagraphStarted() {
    EnsureTableLevel(State().para.Level());
    if (!pendingBreak_) return;
    FlushRun();
    pendingBreak_ = false;
    if (++paragraphs_ > limits_.maxParagraphs) {
        tooLong_ = true;
        return;
    }
    cursor_.insertBlock();
}

// Gives the paragraph the cursor is in the paragraph formatting in force now, as RTF means it:
// the properties at the paragraph mark are those of the whole paragraph.
void Reader::FinishParagraph() {
    FlushRun();
    cursor_.setBlockFormat(BlockFormat(State().para));
    // An empty paragraph still takes the height of its font.
    if (cursor_.block().length() <= 1) cursor_.setBlockCharFormat(CharFormat(State().chars));
}

void Reader::EndParagraph() {
    EnsureParagraphStarted();
    FinishParagraph();
    pendingBreak_ = true;
    Counting(1);
}

void Reader::EnsureTableLevel(int level, bool endRow) {
    const int have = int(tables_.size());
    const bool settled = have == 0 || (!tables_.back().cellPending && !tables_.back().rowPending);
    // A row ends at \row, not at a paragraph outside the table: until then, what comes goes
    // into the current cell, as Word reads it.
    if (settled && (have == level || (have > level && !endRow))) return;
    FlushRun();
    while (int(tables_.size()) > level && (endRow || tables_.back().rowPending)) CloseTable();
    level = std::max(level, int(tables_.size()));
    for (;;) {
        if (!tables_.empty()) EnterPendingCell(tables_.back());
        if (int(tables_.size()) >= level || tooLong_) break;
        OpenNestedTable();
    }
}

void Reader::OpenNestedTable() {
    const RowDef& def = DefFor(int(tables_.size()) + 1);
    // The first row's edges make the first grid; later rows add theirs.
    std::vector<int32_t> edges{def.left};
    for (const CellDef& c : def.cells)
        if (c.right > edges.back() + kEdgeTolerance && int(edges.size()) <= kMaxTableColumns)
            edges.push_back(c.right);
    if (edges.size() < 2) edges.clear();
    const int columns = std::max(int(edges.size()) - 1, 1);
    paragraphs_ += columns;
    if (paragraphs_ > limits_.maxParagraphs) {
        tooLong_ = true;
        return;
    }
    QTextTableFormat format;
    format.setCellSpacing(0);
    format.setCellPadding(2);
    format.setBorder(0);
    // A table that starts a paragraph goes after the previous one, not after an empty one.
    pendingBreak_ = false;
    OpenTable t;
    t.table = cursor_.insertTable(1, columns, format);
    t.edges = std::move(edges);
    t.rowFitted = !t.edges.empty();
    cursor_ = t.table->cellAt(0, 0).firstCursorPosition();
    tables_.push_back(std::move(t));
}

void Reader::CloseTable() {
    FlushRun();
    OpenTable& t = tables_.back();
    if (!t.rowShaped && !t.rowPending) ShapeRow(t, DefFor(int(tables_.size())));
    cursor_ = t.table->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    tables_.pop_back();
    pendingBreak_ = false;
}

void Reader::EnterPendingCell(OpenTable& t) {
    if (t.rowPending) {
        t.rowPending = false;
        t.rowShaped = false;
        paragraphs_ += t.table->columns();
        if (paragraphs_ > limits_.maxParagraphs) {
            tooLong_ = true;
            return;
        }
        t.table->appendRows(1);
        ++t.row;
        t.col = 0;
        t.cellPending = true;
        t.rowFitted = false;
    }
    if (!t.cellPending) return;
    t.cellPending = false;
    pendingBreak_ = false;
    // The row's definition comes before its cells (and again after them): its edges place
    // the cell in the grid.
    const RowDef& def = DefFor(int(tables_.size()));
    if (!t.rowFitted) {
        FitGrid(t, def);
        t.rowFitted = true;
    }
    const int column = CellColumns(t, def, t.col).first;
    const int columns = t.table->columns();
    if (column >= columns && columns < kMaxTableColumns) {
        const int add = std::min(column, kMaxTableColumns - 1) - columns + 1;
        paragraphs_ += int64_t(add) * t.table->rows();
        if (paragraphs_ > limits_.maxParagraphs) {
            tooLong_ = true;
            return;
        }
        t.table->appendColumns(add);
        // Cells past the defined ones get columns of their own at the right.
        if (!t.edges.empty())
            for (int i = 0; i < add; ++i) t.edges.push_back(t.edges.back() + kExtraColumnWidth);
    }
    if (column >= t.table->columns()) {
        // More cells than a table may have: the rest joins the last cell.
        cursor_ = t.table->cellAt(t.row, t.table->columns() - 1).lastCursorPosition();
        pendingBreak_ = true;
        return;
    }
    cursor_ = t.table->cellAt(t.row, column).firstCursorPosition();
}

// Adds the edges of a row's cells to the table's grid: an edge between two columns splits the
// column it falls in, and the cells of earlier rows that covered it cover both halves.
void Reader::FitGrid(OpenTable& t, const RowDef& def) {
    if (def.cells.empty()) return;
    if (t.edges.empty()) {
        // A table whose first row had no definition: its cells went to columns by position.
        if (t.table->columns() != int(def.cells.size())) return;
        t.edges.push_back(def.left);
        for (const CellDef& c : def.cells) t.edges.push_back(std::max(c.right, t.edges.back() + 1));
        return;
    }
    if (!SplitColumn(t, def.left)) return;
    for (const CellDef& c : def.cells)
        if (!SplitColumn(t, c.right)) return;
}

// Makes edge one of the grid's edges. Answers false when the table may grow no further.
bool Reader::SplitColumn(OpenTable& t, int32_t edge) {
    std::vector<int32_t>& edges = t.edges;
    const auto at = std::lower_bound(edges.begin(), edges.end(), edge - kEdgeTolerance);
    if (at != edges.end() && *at <= edge + kEdgeTolerance) return true;  // already an edge
    QTextTable* table = t.table;
    if (table->columns() >= kMaxTableColumns) return true;  // snapped to the nearest edge
    paragraphs_ += table->rows();
    if (paragraphs_ > limits_.maxParagraphs) {
        tooLong_ = true;
        return false;
    }
    const int index = int(at - edges.begin());  // the new edge's index
    edges.insert(at, edge);
    if (index == 0) {
        table->insertColumns(0, 1);
    } else if (index == int(edges.size()) - 1) {
        table->appendColumns(1);
    } else {
        // Column index - 1 splits in two; a new column comes in at index.
        table->insertColumns(index, 1);
        for (int r = 0; r < t.row; ++r) {
            const QTextTableCell cell = table->cellAt(r, index - 1);
            if (cell.row() == r && cell.column() + cell.columnSpan() == index)
                table->mergeCells(r, cell.column(), cell.rowSpan(), cell.columnSpan() + 1);
        }
    }
    if (size_t(index) <= t.vmergeStart.size())
        t.vmergeStart.insert(t.vmergeStart.begin() + index, -1);
    t.widthsFor = 0;
    return true;
}

// The columns [first, last) a cell of a row definition covers in the grid. Cells past the
// definition, or in a table without a grid, take one column each after the defined ones.
std::pair<int, int> Reader::CellColumns(const OpenTable& t, const RowDef& def, int cell) const {
    const std::vector<int32_t>& edges = t.edges;
    auto nearest = [&](int32_t x) {
        const auto at = std::lower_bound(edges.begin(), edges.end(), x);
        if (at == edges.end()) return int(edges.size()) - 1;
        if (at != edges.begin() && x - *(at - 1) < *at - x) return int(at - edges.begin()) - 1;
        return int(at - edges.begin());
    };
    const int defined = int(def.cells.size());
    if (edges.size() < 2 || defined == 0) return {cell, cell + 1};
    if (cell >= defined) {
        const int end = std::max(nearest(def.cells.back().right), 1);
        return {end + cell - defined, end + cell - defined + 1};
    }
    const int first = nearest(cell == 0 ? def.left : def.cells[size_t(cell - 1)].right);
    const int last = nearest(def.cells[size_t(cell)].right);
    const int columns = int(edges.size()) - 1;
    const int begin = std::clamp(first, 0, columns - 1);
    return {begin, std::clamp(last, begin + 1, columns)};
}

void Reader::EndCell(int level) {
    EnsureTableLevel(level, true);
    FinishParagraph();
    pendingBreak_ = false;
    if (tables_.empty()) return;
    OpenTable& t = tables_.back();
    ++t.col;
    t.cellPending = true;
    Counting(1);
}

void Reader::EndRow(int level) {
    FlushRun();
    while (int(tables_.size()) > level) CloseTable();
    if (int(tables_.size()) != level) return;  // \row without its cells
    OpenTable& t = tables_.back();
    if (t.rowPending) return;  // a second \row for the same row
    ShapeRow(t, DefFor(level));
    t.rowPending = true;
    t.cellPending = false;
    t.col = 0;
    pendingBreak_ = false;
}

// Applies a row definition (as in force at the row's end: Word repeats it there) to the row
// just filled: column widths, borders, shading, vertical alignment and merged cells.
void Reader::ShapeRow(OpenTable& t, const RowDef& def) {
    t.rowShaped = true;
    QTextTable* table = t.table;
    FitGrid(t, def);
    if (tooLong_) return;
    const QTextTableFormat before = table->format();
    QTextTableFormat format = before;
    if (t.edges.size() >= 2 && t.widthsFor != t.edges.size() &&
        int(t.edges.size()) - 1 == table->columns()) {
        QList<QTextLength> widths;
        for (size_t i = 1; i < t.edges.size(); ++i)
            widths.append(QTextLength(QTextLength::FixedLength,
                                      (t.edges[i] - t.edges[i - 1]) / kTwipsPerPixel));
        format.setColumnWidthConstraints(widths);
        t.widthsFor = t.edges.size();
    }
    bool cellBorders = false;
    for (const CellDef& c : def.cells)
        for (const Border& b : c.borders) cellBorders = cellBorders || b.line != BorderLine::None;
    if ((def.border || cellBorders) && !format.borderCollapse()) {
        // Cells draw their own borders; the table's frame only where the row asks for one.
        format.setBorder(def.border ? 1 : 0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(Qt::black));
        format.setBorderCollapse(true);
    }
    if (def.gap > 0) format.setCellPadding(std::min<int32_t>(def.gap, 1440) / kTwipsPerPixel);
    if (def.align == 1) format.setAlignment(Qt::AlignHCenter);
    if (def.align == 2) format.setAlignment(Qt::AlignRight);
    if (format != before) table->setFormat(format);  // rows mostly repeat the one before

    // Each cell, joined with the cells merged into it (\clmrg), covers the columns its edges
    // span.
    struct Span {
        int first, last;
        size_t cell;
    };
    std::vector<Span> spans;
    const int defined = std::min(int(def.cells.size()), kMaxTableColumns);
    for (int i = 0; i < defined; ++i) {
        const auto [first, last] = CellColumns(t, def, i);
        if (last > table->columns()) break;
        if (def.cells[size_t(i)].hmerge == 2 && !spans.empty() && first >= spans.back().first)
            spans.back().last = std::max(spans.back().last, last);
        else
            spans.push_back({first, last, size_t(i)});
    }
    const int row = t.row;
    t.vmergeStart.resize(size_t(table->columns()), -1);
    for (const Span& span : spans) {
        // A cell over one column needs no merge (asking a cell where it is costs a search).
        if (span.last - span.first > 1) {
            const QTextTableCell cell = table->cellAt(row, span.first);
            if (cell.row() == row && cell.column() == span.first &&
                cell.columnSpan() < span.last - span.first)
                table->mergeCells(row, span.first, 1, span.last - span.first);
            known_ = {};  // merged cells move their text
        }
        const CellDef& c = def.cells[span.cell];
        FormatCell(table->cellAt(row, span.first), c);
        // Vertical merges reach back to the row where the merge started.
        int& start = t.vmergeStart[size_t(span.first)];
        if (c.vmerge == 1) {
            start = row;
        } else if (c.vmerge == 2 && start >= 0 && start < row) {
            table->mergeCells(start, span.first, row - start + 1, span.last - span.first);
            known_ = {};
        } else {
            start = -1;
        }
    }
}

void Reader::FormatCell(QTextTableCell cell, const CellDef& c) {
    const CellLook look{cell.format(), c.shading, c.valign, c.borders};
    const QTextTableCellFormat* cached = cellFormats_.Find(look);
    const QTextTableCellFormat f = cached ? *cached : CellFormat(look);
    if (!cached) cellFormats_.Remember(look, f);
    // A cell without a look of its own keeps the format it has.
    if (f != look.base) cell.setFormat(f);
}

QTextTableCellFormat Reader::CellFormat(const CellLook& c) {
    static constexpr QTextFrameFormat::BorderStyle kStyles[] = {
        QTextFrameFormat::BorderStyle_None, QTextFrameFormat::BorderStyle_Solid,
        QTextFrameFormat::BorderStyle_Double, QTextFrameFormat::BorderStyle_Dotted,
        QTextFrameFormat::BorderStyle_Dashed};
    QTextTableCellFormat f = c.base.toTableCellFormat();
    const ColorEntry* shading = FindColor(c.shading);
    if (shading && !shading->automatic) f.setBackground(shading->color);
    if (c.valign == 1) f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (c.valign == 2) f.setVerticalAlignment(QTextCharFormat::AlignBottom);
    for (int side = Top; side <= Right; ++side) {
        const Border& b = c.borders[size_t(side)];
        if (b.line == BorderLine::None) continue;
        const qreal width = std::max(std::clamp<int>(b.width, 1, 255) / kTwipsPerPixel, 1.0);
        const ColorEntry* color = FindColor(b.color);
        const QBrush brush(color && !color->automatic ? color->color : QColor(Qt::black));
        const auto style = kStyles[size_t(b.line)];
        switch (side) {
            case Top:
                f.setTopBorder(width), f.setTopBorderStyle(style), f.setTopBorderBrush(brush);
                break;
            case Left:
                f.setLeftBorder(width), f.setLeftBorderStyle(style), f.setLeftBorderBrush(brush);
                break;
            case Bottom:
                f.setBottomBorder(width), f.setBottomBorderStyle(style),
                    f.setBottomBorderBrush(brush);
                break;
            default:
                f.setRightBorder(width), f.setRightBorderStyle(style), f.setRightBorderBrush(brush);
                break;
        }
    }
    return f;
}

// The line a border word draws: \brdrs, \brdrth and the many other styles are solid lines.
BorderLine BorderLineOf(std::string_view word) {
    if (word == "brdrnone" || word == "brdrnil") return BorderLine::None;
    if (word == "brdrdb") return BorderLine::Double;
    if (word == "brdrdot") return BorderLine::Dotted;
    if (word.substr(0, 8) == "brdrdash") return BorderLine::Dashed;
    return BorderLine::Solid;
}

Border* Reader::TargetBorder() {
    switch (borderTarget_) {
        case BorderTarget::Cell:
            return &DefFor(State().para.Level()).next.borders[borderSide_];
        case BorderTarget::ParagraphBottom:
            return &State().para.bottomBorder;
        default:
            return nullptr;
    }
}

void Reader::ReadTableWord(Keyword k, const Token& t) {
    RowDef& def = DefFor(State().para.Level());
    switch (k) {
        case Keyword::Trowd:
            def = RowDef{};
            break;
        case Keyword::Cellx:
            if (def.cells.size() < size_t(kMaxTableColumns)) {
                def.next.right = t.param;
                def.cells.push_back(def.next);
            }
            def.next = CellDef{};
            break;
        case Keyword::Clmgf:
            def.next.hmerge = 1;
            break;
        case Keyword::Clmrg:
            def.next.hmerge = 2;
            break;
        case Keyword::Clvmgf:
            def.next.vmerge = 1;
            break;
        case Keyword::Clvmrg:
            def.next.vmerge = 2;
            break;
        case Keyword::Clvertalc:
            def.next.valign = 1;
            break;
        case Keyword::Clvertalb:
            def.next.valign = 2;
            break;
        case Keyword::Clvertalt:
            def.next.valign = 0;
            break;
        case Keyword::Clcbpat:
            def.next.shading = t.param;
            break;
        case Keyword::Trgaph:
            def.gap = t.param;
            break;
        case Keyword::Trleft:
            def.left = t.param;
            break;
        case Keyword::Trql:
            def.align = 0;
            break;
        case Keyword::Trqc:
            def.align = 1;
            break;
        case Keyword::Trqr:
            def.align = 2;
            break;
        case Keyword::ParaBorder:
            borderTarget_ = BorderTarget::Paragraph;
            break;
        case Keyword::ParaBorderBottom:
            borderTarget_ = BorderTarget::ParagraphBottom;
            State().para.bottomBorder = Border{};
            break;
        case Keyword::CellBorderTop:
        case Keyword::CellBorderLeft:
        case Keyword::CellBorderBottom:
        case Keyword::CellBorderRight:
            borderTarget_ = BorderTarget::Cell;
            borderSide_ = Side(int(k) - int(Keyword::CellBorderTop));
            def.next.borders[borderSide_] = Border{};
            break;
        case Keyword::RowBorder:
            borderTarget_ = BorderTarget::Row;
            break;
        case Keyword::BorderStyle:
        case Keyword::BorderNone:
            if (borderTarget_ == BorderTarget::Row) def.border = k == Keyword::BorderStyle;
            if (Border* b = TargetBorder()) b->line = BorderLineOf(t.text);
            break;
        case Keyword::BorderWidth:
            if (Border* b = TargetBorder()) b->width = int16_t(std::clamp(t.param, 0, 255));
            break;
        case Keyword::BorderColor:
            if (Border* b = TargetBorder()) b->color = int16_t(std::clamp(t.param, -1, kMaxColors));
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------------------------------
// Formats

QTextCharFormat Reader::CharFormat(const CharProps& c) {
    if (const QTextCharFormat* cached = charFormats_.Find(c)) return *cached;
    QTextCharFormat f;
    if (const FontInfo* font = FindFont(c.font < 0 ? defaultFont_ : c.font)) {
        // Symbol fonts are mapped to Unicode: their letters come from whatever font has them.
        if (font->codePage >= 0) {
            const QStringList families = FontFamilies(font->name, font->hint, font->charset);
            if (!families.isEmpty()) f.setFontFamilies(families);
        }
        if (font->hint != QFont::AnyStyle) f.setFontStyleHint(font->hint);
    }
    f.setFontPointSize(std::clamp(c.halfPoints, 2, 3276) / (c.ruby ? 4.0 : 2.0));
    if (c.ruby) f.setProperty(kRubyProperty, true);
    if (c.bold) f.setFontWeight(QFont::Bold);
    if (c.italic) f.setFontItalic(true);
    if (c.strike) f.setFontStrikeOut(true);
    if (c.caps) f.setFontCapitalization(QFont::AllUppercase);
    if (c.smallCaps) f.setFontCapitalization(QFont::SmallCaps);
    switch (c.underline) {
        case Underline::None:
            break;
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
    if (const ColorEntry* fg = FindColor(c.fg); fg && !fg->automatic) f.setForeground(fg->color);
    if (const ColorEntry* bg = FindColor(c.bg); bg && !bg->automatic) f.setBackground(bg->color);
    if (c.href >= 0 && size_t(c.href) < hrefs_.size()) {
        f.setAnchor(true);
        f.setAnchorHref(hrefs_[size_t(c.href)]);
    }
    charFormats_.Remember(c, f);
    return f;
}

QTextBlockFormat Reader::BlockFormat(const ParaProps& p) {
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
    auto px = [](int32_t twips) { return std::clamp(twips, -31680, 31680) / kTwipsPerPixel; };
    f.setLeftMargin(std::max<qreal>(px(p.left), 0));
    f.setRightMargin(std::max<qreal>(px(p.right), 0));
    // A hanging first line may not start left of the page.
    f.setTextIndent(std::max(px(p.first), -std::max<qreal>(px(p.left), 0)));
    f.setTopMargin(std::max<qreal>(px(p.before), 0));
    f.setBottomMargin(std::max<qreal>(px(p.after), 0));
    if (p.lineSpacing != 0) {
        if (p.lineMultiple && p.lineSpacing > 0)
            f.setLineHeight(std::min(p.lineSpacing, 2400) * 100.0 / 240,
                            QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    if (const ColorEntry* shading = FindColor(p.shading); shading && !shading->automatic)
        f.setBackground(shading->color);
    if (p.bottomBorder.line != BorderLine::None) {
        // A rule under the paragraph, the one side of a border a text document draws.
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                      QTextLength(QTextLength::PercentageLength, 100));
    }
    QList<QTextOption::Tab> tabs;
    for (int i = 0; i < p.tabCount; ++i) {
        static constexpr QTextOption::TabType kTypes[] = {
            QTextOption::LeftTab, QTextOption::CenterTab, QTextOption::RightTab,
            QTextOption::DelimiterTab};
        const uint8_t kind = p.tabKinds[size_t(i)] & 3;
        tabs.append(QTextOption::Tab(std::max<qreal>(px(p.tabs[size_t(i)]), 0), kTypes[kind],
                                     kind == 3 ? QChar(u'.') : QChar()));
    }
    // A hanging first line has a tab stop at the left indent, where Word puts the text that
    // follows a list's bullet and its tab.
    if (p.first < 0 && p.left > 0) {
        const qreal hang = px(p.left);
        auto at = std::find_if(tabs.begin(), tabs.end(),
                               [&](const QTextOption::Tab& t) { return t.position >= hang; });
        if (at == tabs.end() || at->position != hang)
            tabs.insert(at, QTextOption::Tab(hang, QTextOption::LeftTab));
    }
    if (!tabs.isEmpty()) {
        std::stable_sort(tabs.begin(), tabs.end(),
                         [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
                             return a.position < b.position;
                         });
        f.setTabPositions(tabs);
    }
    cachedPara_ = p;
    cachedBlockFormat_ = f;
    blockFormatCached_ = true;
    return f;
}

// ------------------------------------------------------------------------------------------
// Control words

void Reader::HandleWord(const Token& t) {
    const KeywordInfo* info = FindKeyword(t.text);
    if (!info) return;  // unknown words are ignored, as RTF asks
    const Keyword k = info->keyword;
    const Dest dest = State().dest;
    switch (info->group) {
        case KeywordGroup::SkippedDestination:
            SkipCurrentGroup();
            break;
        case KeywordGroup::Font:
            if (dest == Dest::FontTable) ReadFontWord(k, t);
            break;
        case KeywordGroup::Color:
            if (dest == Dest::ColorTable) ReadColorWord(k, t);
            break;
        case KeywordGroup::Picture:
            if (dest == Dest::Picture) ReadPictureWord(k, t);
            break;
        case KeywordGroup::Table:
            ReadTableWord(k, t);
            break;
        case KeywordGroup::Special:
            if (info->character) EmitChar(info->character);
            break;
        case KeywordGroup::Destination:
            ReadDestinationWord(k);
            break;
        case KeywordGroup::Character:
            if (k == Keyword::F && dest == Dest::FontTable)
                ReadFontWord(k, t);
            else
                ReadCharacterWord(k, t);
            break;
        case KeywordGroup::Paragraph:
            ReadParagraphWord(k, t);
            break;
        case KeywordGroup::Break:
            ReadBreakWord(k);
            break;
        case KeywordGroup::Other:
            ReadDocumentWord(k, t);
            break;
    }
}

void Reader::ReadDocumentWord(Keyword k, const Token& t) {
    switch (k) {
        case Keyword::Ansi:
            documentCodePage_ = 1252;
            break;
        case Keyword::Mac:
            documentCodePage_ = 10000;
            break;
        case Keyword::Pc:
            documentCodePage_ = 437;
            break;
        case Keyword::Pca:
            documentCodePage_ = 850;
            break;
        case Keyword::AnsiCpg:
            if (t.param > 0 && decoder_.Supports(t.param)) documentCodePage_ = t.param;
            break;
        case Keyword::Deff:
            defaultFont_ = t.param;
            break;
        case Keyword::Uc:
            State().uc = int16_t(std::clamp(t.param, 0, 16));
            break;
        case Keyword::U:
            EmitUnicode(t.param);
            ucSkip_ = State().uc;
            break;
        case Keyword::TitlePage:
            titlePage_ = true;
            break;
        case Keyword::PageNumber:
            if (Shows()) EmitChar(u'1');
            break;
        default:
            break;
    }
}

// Words that say where the text of their group goes.
void Reader::ReadDestinationWord(Keyword k) {
    GroupState& s = State();
    CharProps& c = s.chars;
    switch (k) {
        case Keyword::FontTable:
            s.dest = Dest::FontTable;
            break;
        case Keyword::ColorTable:
            s.dest = Dest::ColorTable;
            nextColor_ = ColorEntry{QColor(0, 0, 0), true};
            break;
        case Keyword::Pict:
            if (pictureOpen_ || (s.inShape && !s.shapePicture)) {
                SkipCurrentGroup();
                return;
            }
            pictureOpen_ = true;
            pictureDepth_ = Depth();
            pictureHidden_ = c.hidden;
            pictureTooBig_ = false;
            pictureNibble_ = -1;
            picture_ = PictureProps{};
            pictureBytes_.clear();
            s.dest = Dest::Picture;
            break;
        case Keyword::Field:
            s.field = int16_t(Depth());
            // Grown as deep as fields are opened: most documents have none.
            if (fieldCodes_.size() <= size_t(Depth())) fieldCodes_.resize(size_t(Depth()) + 1);
            fieldCodes_[size_t(Depth())] = FieldInstructionBuffer{};
            break;
        case Keyword::FldInst:
            s.dest = Dest::FieldInstruction;
            break;
        case Keyword::FldRslt:
            if (s.field >= 0) {
                fieldCodes_[size_t(s.field)].resultStart = characters_;
                if (const char32_t symbol = SymbolFieldChar(fieldCodes_[size_t(s.field)].text)) {
                    Emit(QString::fromUcs4(&symbol, 1));
                    s.dest = Dest::Discard;
                    break;
                }
                const QString target = HyperlinkTarget(fieldCodes_[size_t(s.field)].text);
                if (!target.isEmpty()) {
                    hrefs_.push_back(target);
                    c.href = int32_t(hrefs_.size() - 1);
                }
            }
            break;
        case Keyword::Header:
        case Keyword::HeaderFirst:
            // The view has no pages: the header of the first page is shown once, above the
            // text, and no other.
            if (headerShown_ || characters_ > 0 || (k == Keyword::HeaderFirst) != titlePage_) {
                SkipCurrentGroup();
                return;
            }
            headerShown_ = true;
            headerDepth_ = Depth();
            break;
        case Keyword::ShpInst:
            s.inShape = true;
            s.dest = Dest::Discard;
            break;
        case Keyword::Upr:
            s.dest = Dest::Discard;
            break;
        case Keyword::ShpTxt:
            // A text box's text is shown where its shape is anchored, pictures and all.
            s.inShape = false;
            if (s.dest == Dest::Discard) s.dest = Dest::Document;
            break;
        case Keyword::Ud:
            if (s.dest == Dest::Discard) s.dest = Dest::Document;
            break;
        case Keyword::ShapePropertyName:
            if (s.inShape) {
                s.dest = Dest::ShapeName;
                shapePropertyName_.clear();
            }
            break;
        case Keyword::ShapePropertyValue:
            if (s.inShape) s.shapePicture = shapePropertyName_.trimmed() == u"pib";
            break;

        default:
            break;
    }
}

namespace {

// Character words that switch a property on (or off with a parameter of 0).
struct CharacterFlag {
    Keyword keyword;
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

void Reader::ReadCharacterWord(Keyword k, const Token& t) {
    CharProps& c = State().chars;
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
            const int32_t href = c.href;
            c = CharProps{};
            c.href = href;
            break;
        }
        case Keyword::F:
            c.font = t.param;
            break;
        case Keyword::Fs:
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
            c.spacing = int16_t(std::clamp(t.param, -1000, 1000) * 5);
            break;
        case Keyword::ExpandTwips:
            c.spacing = int16_t(std::clamp(t.param, -5000, 5000));
            break;
        default:
            break;
    }
}

void Reader::ReadParagraphWord(Keyword k, const Token& t) {
    ParaProps& p = State().para;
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
            p.nextTabKind = 1;
            break;
        case Keyword::Tqr:
            p.nextTabKind = 2;
            break;
        case Keyword::Tqdec:
            p.nextTabKind = 3;
            break;
        case Keyword::Tx:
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
        default:
            break;
    }
}

void Reader::ReadBreakWord(Keyword k) {
    const bool inDocument = State().dest == Dest::Document;
    switch (k) {
        case Keyword::Par:
        case Keyword::Sect:
            if (Shows()) EndParagraph();
            break;
        case Keyword::Page:
            // A page break shows as the end of the paragraph it stands in, if it has any text.
            if (Shows() && !pendingBreak_) {
                EnsureParagraphStarted();
                FlushRun();
                if (cursor_.block().length() > 1) EndParagraph();
            }
            break;
        case Keyword::Line:
            if (Shows()) EmitChar(QChar::LineSeparator);
            break;
        case Keyword::Tab:
            EmitChar(u'\t');
            break;
        case Keyword::Cell:
            if (inDocument) EndCell(1);
            break;
        case Keyword::NestCell:
            if (inDocument) EndCell(std::max(2, State().para.Level()));
            break;
        case Keyword::Row:
            if (inDocument) EndRow(1);
            break;
        case Keyword::NestRow:
            if (inDocument) EndRow(std::max(2, State().para.Level()));
            break;
        default:
            break;
    }
}

}  // namespace

bool IsRtf(const char* data, size_t size) {
    return size >= 5 && std::memcmp(data, "{\\rtf", 5) == 0;
}

ReadResult ReadRtf(const char* data, size_t size, QTextDocument* doc, const ReadLimits& limits) {
    if (!IsRtf(data, size)) return ReadResult::NotRtf;
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    Reader reader(data, size, doc, limits);
    const ReadResult result = reader.Run();
    doc->setUndoRedoEnabled(undo);
    return result;
}

}  // namespace rtf
