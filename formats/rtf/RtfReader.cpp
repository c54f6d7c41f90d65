#include "RtfReader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RtfBuilder.h"
#include "RtfFields.h"
#include "RtfFonts.h"
#include "RtfFormatting.h"
#include "RtfFrames.h"
#include "RtfKeywords.h"
#include "RtfLists.h"
#include "RtfNotes.h"
#include "RtfPictures.h"
#include "RtfShapes.h"
#include "RtfTables.h"
#include "RtfTokenizer.h"
#include "WindowsText.h"
#include "WorkMeter.h"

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
    ShapeValue,        // the value of a shape's property (\sv)
    Drawing,           // a drawing object (\do), read for its control words
    LevelText,         // a list level's label (\leveltext), bytes kept raw
    LegacyBefore,      // the text before and after a legacy number (\pntxtb, \pntxta)
    LegacyAfter,
    FormFieldEntry,  // an entry of a form field's list (\ffl)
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

// The token loop and the dispatch of control words to the units that act on them: the group
// states, the destinations, and the decoding of text into the code page in force.
class Reader {
  public:
    Reader(const char* data, size_t size, QTextDocument* doc, const ReadLimits& limits)
        : tz_(data, size),
          formats_(fonts_, colors_),
          out_(doc, limits, formats_),
          tables_(out_, colors_),
          frames_(out_, colors_),
          picture_(limits) {}

    ReadResult Run();
    const FontTable& Fonts() const { return fonts_; }

  private:
    void ReadTokens();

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
    void ReadBreakWord(Keyword k);
    void HandleStar();
    void HandleSymbol(char c);
    void HandleTextBytes(std::string_view bytes);
    void HandleHexByte(uint8_t byte);
    void HandleBinary(std::string_view bytes);
    bool SkipFallback(Token& t);
    void FinishField();
    void FinishPicture();
    void StartShape();
    void FinishShape();
    void ReadListWord(Keyword k, const Token& t);
    void ReadNoteWord(Keyword k, const Token& t);
    void KeepNote();
    bool NextNoteIsEndnote() const;
    static bool NoteIsAlternate(Tokenizer ahead);
    void ReadNotes(std::vector<Note> notes);
    void EmitMark(const QString& mark);

    // --- text
    void FlushBytes();
    int CurrentCodePage();
    void Emit(QStringView text);
    void EmitChar(char16_t c) { Emit(QStringView(&c, 1)); }
    void EmitUnicode(int32_t value);
    void AppendDocumentText(QStringView text);

    // --- paragraphs
    bool Shows() { return State().dest == Dest::Document && !State().chars.hidden; }
    void EnsureParagraphStarted();
    void EndParagraph();
    void LabelParagraph();
    // The paragraph's properties, a list's indents filled in.
    const ParaProps& ParagraphProps();

    Tokenizer tz_;
    std::vector<GroupState> states_;
    bool finished_ = false;

    // Document-wide settings.
    int documentCodePage_ = text::kWindowsCodePage;
    FontTable fonts_;
    ColorTable colors_;
    text::TextDecoder decoder_;

    // The units the document is built through.
    Formats formats_;
    DocumentBuilder out_;
    TableBuilder tables_;
    FrameBuilder frames_;
    PictureReader picture_;
    ShapeProperty shapeProperty_;
    // The shape or drawing object being read (from the depth of its group on), the value of
    // the property being read, and the depth of the text box text group open.
    Shape shape_;
    int shapeDepth_ = -1;
    bool shapeShown_ = false;  // whether the text around the shape is shown
    size_t shapeStart_ = 0;    // bytes left to read when its group began
    QString shapeValue_;
    int shapeValueDepth_ = -1;
    int textBoxDepth_ = -1;
    OpenFields fields_;
    PageHeaders headers_;
    Lists lists_;
    ParaProps listPara_;
    // Whether the paragraph has its label, the file's own or one made from its list, or is in
    // no list.
    bool labelled_ = false;
    Notes notes_;
    // A \chftn mark announced the next note.
    bool markPending_ = false;
    // While a note is read: the depth of its group, and its kind and number.
    int noteDepth_ = 0;
    Note note_;

    // Text waiting to be decoded (bytes of one code page).
    std::string pendingBytes_;
    int ucSkip_ = 0;
    char16_t highSurrogate_ = 0;
};

// ------------------------------------------------------------------------------------------
// The token loop

ReadResult Reader::Run() {
    states_.reserve(16);              // deeper documents are rare; the stack grows for them
    states_.push_back(GroupState{});  // the state outside the outermost group
    // One edit for the whole document: each table operation outside an edit block makes Qt
    // scan every frame of the document again, which turns many tables into quadratic time.
    out_.Cursor().beginEditBlock();
    ReadTokens();
    // Whatever is still open ends here: a truncated file shows what it had.
    FlushBytes();
    if (picture_.Open()) FinishPicture();
    out_.FlushRun();
    if (!out_.TooLong()) {
        tables_.CloseAll();
        // Notes follow the text, each kind after a rule.
        ReadNotes(notes_.TakeFootnotes());
        ReadNotes(notes_.TakeEndnotes());
        if (!out_.BreakPending()) out_.FinishParagraph(ParagraphProps(), State().chars);
    }
    out_.Cursor().endEditBlock();
    return out_.TooLong() ? ReadResult::TooLong : ReadResult::Read;
}

void Reader::ReadTokens() {
    while (!finished_ && !out_.TooLong()) {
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
                // A note's last paragraph ends with it.
                if (int(states_.size()) == noteDepth_ && !out_.BreakPending()) EndParagraph();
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
    if (picture_.Open() && Depth() == picture_.Depth()) FinishPicture();
    if (State().field == Depth() && Depth() > 0) FinishField();
    if (Depth() == shapeValueDepth_) {
        FlushBytes();
        SetShapeProperty(shape_, shapeProperty_.Name(), shapeValue_);
        shapeValueDepth_ = -1;
    }
    if (Depth() == textBoxDepth_) {
        FlushBytes();
        out_.FlushRun();
        textBoxDepth_ = -1;
        frames_.CloseTextBox();
    }
    if (Depth() == shapeDepth_) FinishShape();
    if (lists_.Reading()) {
        const int legacy = lists_.CloseGroup(
            Depth(), State().para, State().chars, [this](std::string_view bytes, int32_t font) {
                QString text;
                const FontInfo* f = fonts_.FindOrDefault(font);
                decoder_.Decode(f && f->codePage != 0 ? f->codePage : documentCodePage_, bytes,
                                text);
                return text;
            });
        // A paragraph's numbering is a property of the paragraph it stands in.
        if (legacy >= 0 && states_.size() >= 2)
            states_[states_.size() - 2].para.legacy = int16_t(legacy);
    }
    if (headers_.Closes(Depth())) {
        // The header's last paragraph ends with it.
        FlushBytes();
        out_.FlushRun();
        if (Shows() && !out_.BreakPending() && out_.Cursor().block().length() > 1) EndParagraph();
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
    const FieldCode& field = fields_.At(Depth());
    if (field.resultStart >= 0 && field.resultStart != out_.Characters()) return;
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
        case Dest::ShapeValue:
            pendingBytes_.append(bytes);
            break;
        case Dest::ColorTable:
            colors_.ReadText(bytes);
            break;
        case Dest::LevelText:
            lists_.AppendLevelBytes(bytes);
            break;
        case Dest::LegacyBefore:
        case Dest::LegacyAfter:
        case Dest::FormFieldEntry:
            pendingBytes_.append(bytes);
            break;
        case Dest::Picture:
            picture_.AppendHex(bytes);
            break;
        case Dest::Discard:
        case Dest::Drawing:
            break;
    }
}

void Reader::HandleHexByte(uint8_t byte) {
    const char c = char(byte);
    if (State().dest == Dest::LevelText)
        lists_.AppendLevelBytes(std::string_view(&c, 1));
    else if (State().dest != Dest::Picture && State().dest != Dest::ColorTable)
        pendingBytes_ += c;
}

void Reader::HandleBinary(std::string_view bytes) {
    FlushBytes();
    if (State().dest == Dest::Picture) picture_.AppendBinary(bytes);
}

// ------------------------------------------------------------------------------------------
// Text

int Reader::CurrentCodePage() {
    const GroupState& s = State();
    int32_t font = s.chars.font;
    if (s.dest == Dest::FontTable) font = fonts_.Current();
    if (font < 0 && s.dest != Dest::FontTable) font = fonts_.Default();
    const FontInfo* f = fonts_.Find(font);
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
            fonts_.AppendName(text);
            break;
        case Dest::ShapeName:
            shapeProperty_.AppendName(text);
            break;
        case Dest::ShapeValue:
            if (shapeValue_.size() < 64) shapeValue_ += text.left(64);
            break;
        case Dest::LevelText:
            for (const QChar c : text) lists_.AppendLevelChar(c.unicode());
            break;
        case Dest::LegacyBefore:
        case Dest::LegacyAfter:
            lists_.AppendLegacyText(State().dest == Dest::LegacyBefore, text);
            break;
        case Dest::FormFieldEntry:
            if (State().field >= 0) fields_.AppendEntry(State().field, text);
            break;
        case Dest::FieldInstruction: {
            if (State().field >= 0) fields_.AppendCode(State().field, text);
            break;
        }
        default:
            break;
    }
}

void Reader::AppendDocumentText(QStringView text) {
    if (State().chars.hidden) return;
    EnsureParagraphStarted();
    out_.AppendText(text, State().chars, State().para);
}

// ------------------------------------------------------------------------------------------
// Paragraphs

void Reader::EnsureParagraphStarted() {
    const int level = State().para.Level();
    tables_.EnsureLevel(level);
    if (level == 0) frames_.Enter(State().para);
    out_.StartPendingParagraph();
    if (!labelled_) LabelParagraph();
}

void Reader::EndParagraph() {
    EnsureParagraphStarted();
    out_.FinishParagraph(ParagraphProps(), State().chars);
    out_.SetBreakPending(true);
    out_.Counting(1);
    labelled_ = false;
}

// A paragraph of a list whose file stores no label (\listtext, \pntext) gets the one its list
// makes, in the list level's font.
void Reader::LabelParagraph() {
    labelled_ = true;
    const ParaProps& para = State().para;
    if (para.list == 0 && para.legacy < 0) {
        lists_.InterruptLegacy();
        return;
    }
    const ListLabel label = lists_.NextLabel(para);
    if (label.text.isEmpty()) return;
    CharProps chars = State().chars;
    if (label.font >= 0) chars.font = label.font;
    out_.AppendText(label.text, chars, para);
}

const ParaProps& Reader::ParagraphProps() {
    if (State().para.list == 0) return State().para;
    listPara_ = State().para;
    lists_.ApplyIndents(listPara_);
    return listPara_;
}

// A picture is a character of the paragraph it stands in, with the group's formatting.
void Reader::FinishPicture() {
    const PictureReader::Shown shown = picture_.Finish();
    if (shown.image.isNull()) return;
    EnsureParagraphStarted();
    out_.FlushRun();
    if (!out_.Counting(1)) return;
    out_.InsertImage(shown.image, shown.size);
}

// A shape (\shp) or drawing object (\do) starts: its words are read from here to its group's end.
void Reader::StartShape() {
    if (shapeDepth_ >= 0) return;  // the shapes of a group are read as the group's first
    shape_ = Shape{};
    shapeDepth_ = Depth();
    shapeShown_ = Shows();
    shapeStart_ = tz_.Remaining();
}

// A shape without text is drawn as a picture where it is anchored; a text box's text was shown
// in a frame drawn as the box; a picture's shape showed its picture.
void Reader::FinishShape() {
    shapeDepth_ = -1;
    if (shape_.kind == ShapeKind::TextBox || !DrawsSomething(shape_) || !shapeShown_) return;
    const PictureReader::Shown shown =
        picture_.DrawShapePicture(shape_, qsizetype(shapeStart_ - tz_.Remaining()));
    if (shown.image.isNull()) return;
    EnsureParagraphStarted();
    out_.FlushRun();
    if (!out_.Counting(1)) return;
    out_.InsertImage(shown.image, shown.size);
}

// ------------------------------------------------------------------------------------------
// Lists and notes

// Words of the list table, and a paragraph's place in a list.
void Reader::ReadListWord(Keyword k, const Token& t) {
    if (lists_.ReadWord(k, t)) {
        // A legacy number's texts are written in its font: a bullet in Symbol is a Symbol code.
        if (k == Keyword::PnFont) State().chars.font = t.param;
        return;
    }
    ParaProps& p = State().para;
    if (k == Keyword::Ls) p.list = t.param;
    if (k == Keyword::Ilvl) p.listLevel = int8_t(std::clamp(t.param, 0, kListLevels - 1));
}

void Reader::ReadNoteWord(Keyword k, const Token& t) {
    switch (k) {
        case Keyword::EndnotesOnly:
            notes_.SetEndnotesOnly(t.param == 1);
            break;
        case Keyword::Chftn:
            // Inside a note, its own number; in the text, the number of the note that follows.
            if (!Shows()) break;
            if (noteDepth_ > 0) {
                if (note_.number > 0) EmitMark(notes_.Mark(note_.endnote, note_.number));
            } else {
                markPending_ = true;
                EmitMark(notes_.NextMark(NextNoteIsEndnote()));
            }
            break;
        default:
            break;
    }
}

// A note's mark stands in superscript, whatever the text around it.
void Reader::EmitMark(const QString& mark) {
    const CharProps base = State().chars;
    State().chars.script = 1;
    Emit(mark);
    FlushBytes();
    State().chars = base;
}

// Whether the note a mark announces is an endnote: its group, which follows the mark, says so
// among its first words.
bool Reader::NextNoteIsEndnote() const {
    // The mark's group closes and the note's opens within a few tokens; its kind is among
    // its first words. Looking no further keeps a file of marks alone as cheap as its text.
    Tokenizer ahead = tz_;
    for (int i = 0; i < 8; ++i) {
        const Token t = ahead.Next();
        if (t.Is("footnote")) return notes_.IsEndnote(NoteIsAlternate(ahead));
        if (t.kind != Token::GroupStart && t.kind != Token::GroupEnd && t.kind != Token::Word &&
            t.kind != Token::Symbol)
            break;
    }
    return notes_.IsEndnote(false);
}

// Whether the note whose group the tokenizer is in says, among its first words, that it is
// the other kind (\ftnalt).
bool Reader::NoteIsAlternate(Tokenizer ahead) {
    for (int i = 0; i < 16; ++i) {
        const Token t = ahead.Next();
        if (t.kind != Token::Word) return false;
        if (t.Is("ftnalt")) return true;
    }
    return false;
}

// A note is kept with its place in the file and read again where it is shown.
void Reader::KeepNote() {
    const GroupState& s = State();
    if (noteDepth_ > 0 || s.dest != Dest::Document || s.chars.hidden) {
        SkipCurrentGroup();
        return;
    }
    Note note;
    note.start = tz_.Position();
    note.chars = s.chars;
    note.para = s.para;
    note.para.inTable = false;  // a note in a table cell is not part of the table
    note.para.nesting = 0;
    note.uc = s.uc;
    note.endnote = notes_.IsEndnote(NoteIsAlternate(tz_));
    SkipGroup();
    note.size = size_t(tz_.Position() - note.start);
    notes_.Add(note, markPending_);
    markPending_ = false;
    CloseGroup();
}

// Reads kept notes after a rule, each from its own paragraph, in the formatting it had where
// it stood.
void Reader::ReadNotes(std::vector<Note> notes) {
    if (notes.empty() || out_.TooLong()) return;
    FlushBytes();
    if (!out_.BreakPending()) EndParagraph();
    GroupState rule;
    rule.para.bottomBorder.line = BorderLine::Solid;
    states_.push_back(rule);
    EndParagraph();
    states_.pop_back();

    const Tokenizer resume = tz_;
    const bool finished = finished_;
    for (const Note& note : notes) {
        if (out_.TooLong()) break;
        tz_ = Tokenizer(note.start, note.size);
        GroupState state;
        state.chars = note.chars;
        state.para = note.para;
        state.uc = note.uc;
        states_.push_back(state);
        noteDepth_ = int(states_.size());
        note_ = note;
        finished_ = false;
        ReadTokens();
        FlushBytes();
        ucSkip_ = 0;
        // A note cut short by the end of the file ends here.
        if (int(states_.size()) >= noteDepth_ && !out_.BreakPending()) EndParagraph();
        while (int(states_.size()) >= noteDepth_) CloseGroup();
    }
    noteDepth_ = 0;
    tz_ = resume;
    finished_ = finished;
}

// ------------------------------------------------------------------------------------------
// Control words

void Reader::HandleWord(const Token& t) {
    // A shape's position and a drawing object's words are many and read only there.
    if (shapeDepth_ >= 0 &&
        (State().dest == Dest::Drawing ? ReadDrawingWord(shape_, t.text, t.param)
                                       : ReadShapePositionWord(shape_, t.text, t.param)))
        return;
    const KeywordInfo* info = FindKeyword(t.text);
    if (!info) return;  // unknown words are ignored, as RTF asks
    const Keyword k = info->keyword;
    const Dest dest = State().dest;
    switch (info->group) {
        case KeywordGroup::SkippedDestination:
            SkipCurrentGroup();
            break;
        case KeywordGroup::Font:
            if (dest == Dest::FontTable) fonts_.ReadWord(k, t);
            break;
        case KeywordGroup::Color:
            if (dest == Dest::ColorTable) colors_.ReadWord(k, t);
            break;
        case KeywordGroup::Picture:
            if (dest == Dest::Picture) picture_.ReadWord(k, t);
            break;
        case KeywordGroup::Table:
            tables_.ReadWord(k, t, State().para);
            break;
        case KeywordGroup::Special:
            if (info->character) EmitChar(info->character);
            break;
        case KeywordGroup::Destination:
            ReadDestinationWord(k);
            break;
        case KeywordGroup::Character:
            if (k == Keyword::F && dest == Dest::FontTable)
                fonts_.ReadWord(k, t);
            else
                ReadCharacterWord(State().chars, k, t);
            break;
        case KeywordGroup::Paragraph:
            ReadParagraphWord(State().para, k, t);
            break;
        case KeywordGroup::Break:
            ReadBreakWord(k);
            break;
        case KeywordGroup::List:
            ReadListWord(k, t);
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
            fonts_.SetDefault(t.param);
            break;
        case Keyword::Uc:
            State().uc = int16_t(std::clamp(t.param, 0, 16));
            break;
        case Keyword::U:
            EmitUnicode(t.param);
            ucSkip_ = State().uc;
            break;
        case Keyword::TitlePage:
            headers_.SetTitlePage();
            break;
        case Keyword::Shp:
            StartShape();
            break;
        case Keyword::ListText:
        case Keyword::PnText:
            labelled_ = true;  // the file stores the paragraph's label
            break;
        case Keyword::Chftn:
        case Keyword::FtnAlt:
        case Keyword::EndnotesOnly:
            ReadNoteWord(k, t);
            break;
        case Keyword::FfRes:
            if (State().field >= 0) fields_.At(State().field).chosen = t.param;
            break;
        case Keyword::FfDefRes:
            if (State().field >= 0) fields_.At(State().field).chosenByDefault = t.param;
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
            colors_.Start();
            break;
        case Keyword::Pict:
            if (picture_.Open() || (s.inShape && !s.shapePicture)) {
                SkipCurrentGroup();
                return;
            }
            picture_.Start(Depth(), c.hidden);
            s.dest = Dest::Picture;
            break;
        case Keyword::Field:
            s.field = int16_t(Depth());
            fields_.Open(Depth());
            break;
        case Keyword::FldInst:
            s.dest = Dest::FieldInstruction;
            break;
        case Keyword::FldRslt:
            if (s.field >= 0) {
                FieldCode& code = fields_.At(s.field);
                code.resultStart = out_.Characters();
                if (const char32_t symbol = SymbolFieldChar(code.text)) {
                    Emit(QString::fromUcs4(&symbol, 1));
                    s.dest = Dest::Discard;
                    break;
                }
                if (const QString choice = DropdownChoice(code); !choice.isNull()) {
                    Emit(choice);
                    s.dest = Dest::Discard;
                    break;
                }
                const QString target = HyperlinkTarget(code.text);
                if (!target.isEmpty()) c.href = formats_.AddLink(target);
            }
            break;
        case Keyword::Header:
        case Keyword::HeaderFirst:
            if (noteDepth_ > 0 ||
                !headers_.Opens(k == Keyword::HeaderFirst, out_.Characters(), Depth())) {
                SkipCurrentGroup();
                return;
            }
            break;
        case Keyword::ListTable:
        case Keyword::ListOverrideTable:
            s.dest = Dest::Discard;
            break;
        case Keyword::ListDef:
            lists_.StartList(Depth());
            break;
        case Keyword::ListLevel:
            lists_.StartLevel(Depth());
            break;
        case Keyword::LevelText:
            s.dest = Dest::LevelText;
            break;
        case Keyword::ListOverride:
            lists_.StartOverride(Depth());
            break;
        case Keyword::LfoLevel:
            lists_.StartOverrideLevel(Depth());
            break;
        case Keyword::Pn:
            s.dest = Dest::Discard;
            lists_.StartLegacy(Depth());
            break;
        case Keyword::PnTextBefore:
            s.dest = Dest::LegacyBefore;
            break;
        case Keyword::PnTextAfter:
            s.dest = Dest::LegacyAfter;
            break;
        case Keyword::Footnote:
            KeepNote();
            return;
        case Keyword::FormField:
            if (s.field >= 0) s.dest = Dest::Discard;
            break;
        case Keyword::FfList:
            if (s.field >= 0) {
                fields_.AddEntry(s.field);
                s.dest = Dest::FormFieldEntry;
            }
            break;
        case Keyword::ShpInst:
            s.inShape = true;
            s.dest = Dest::Discard;
            break;
        case Keyword::Upr:
            s.dest = Dest::Discard;
            break;
        case Keyword::ShpTxt:
            // A text box's text is shown where its shape is anchored, pictures and all, in a
            // frame drawn as the box is.
            s.inShape = false;
            if (s.dest == Dest::Discard) s.dest = Dest::Document;
            if (textBoxDepth_ < 0 && shapeDepth_ >= 0 && !frames_.InTextBox() &&
                s.para.Level() == 0 && Shows()) {
                tables_.EnsureLevel(0);
                frames_.OpenTextBox(shape_);
                textBoxDepth_ = Depth();
            }
            break;
        case Keyword::Ud:
            if (s.dest == Dest::Discard) s.dest = Dest::Document;
            break;
        case Keyword::ShapePropertyName:
            if (s.inShape) {
                s.dest = Dest::ShapeName;
                shapeProperty_.StartName();
            }
            break;
        case Keyword::ShapePropertyValue:
            if (s.inShape) {
                s.shapePicture = shapeProperty_.NamesPicture();
                if (!s.shapePicture && shapeValueDepth_ < 0) {
                    s.dest = Dest::ShapeValue;
                    shapeValue_.clear();
                    shapeValueDepth_ = Depth();
                }
            }
            break;
        case Keyword::DrawingObject:
            StartShape();
            s.dest = Dest::Drawing;
            break;

        default:
            break;
    }
}

void Reader::ReadBreakWord(Keyword k) {
    const bool inDocument = State().dest == Dest::Document;
    switch (k) {
        case Keyword::Par:
            if (Shows()) EndParagraph();
            break;
        case Keyword::Sect:
            if (!Shows()) break;
            EndParagraph();
            // A section's footnotes follow its text; the next section may bring its header.
            if (noteDepth_ == 0) {
                ReadNotes(notes_.TakeFootnotes());
                headers_.SectionStarts(out_.Characters());
            }
            break;
        case Keyword::Page:
            // A page break shows as the end of the paragraph it stands in, if it has any text.
            if (Shows() && !out_.BreakPending()) {
                EnsureParagraphStarted();
                out_.FlushRun();
                if (out_.Cursor().block().length() > 1) EndParagraph();
            }
            break;
        case Keyword::Line:
            if (Shows()) EmitChar(QChar::LineSeparator);
            break;
        case Keyword::Tab:
            EmitChar(u'\t');
            break;
        case Keyword::Cell:
            if (inDocument) tables_.EndCell(1, ParagraphProps(), State().chars), labelled_ = false;
            break;
        case Keyword::NestCell:
            if (inDocument)
                tables_.EndCell(std::max(2, State().para.Level()), ParagraphProps(), State().chars),
                    labelled_ = false;
            break;
        case Keyword::Row:
            if (inDocument) tables_.EndRow(1);
            break;
        case Keyword::NestRow:
            if (inDocument) tables_.EndRow(std::max(2, State().para.Level()));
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
    // A paragraph costs the text document far more than a character: a file of more paragraph
    // marks than the document may hold (ten million \par fit in 50 MB) is refused after one pass
    // over its tokens, instead of after building a million paragraphs to throw away. The
    // shortest mark takes two bytes (a backslash before a line break): a smaller file cannot
    // hold too many, and is spared the pass.
    if (int64_t(size / 2) > limits.maxParagraphs) {
        work_meter::Count(size);
        if (CountParagraphMarks(data, size, limits.maxParagraphs) > limits.maxParagraphs) {
            doc->setUndoRedoEnabled(undo);
            return ReadResult::TooLong;
        }
    }
    Reader reader(data, size, doc, limits);
    const ReadResult result = reader.Run();
    doc->setUndoRedoEnabled(undo);
    return result;
}

std::vector<FontTableEntry> ReadFontTable(const char* data, size_t size) {
    if (!IsRtf(data, size)) return {};
    // The reader itself reads the table, so that the names are those it draws with; it stops
    // at the first character of text, which may not be shown.
    QTextDocument scratch;
    ReadLimits limits;
    limits.maxCharacters = 0;
    Reader reader(data, size, &scratch, limits);
    reader.Run();
    std::vector<FontTableEntry> entries;
    const FontTable& fonts = reader.Fonts();
    for (const int32_t number : fonts.Numbers()) {
        const FontInfo* f = fonts.Find(number);
        entries.push_back({number, f->charset, f->name});
    }
    return entries;
}

}  // namespace rtf
