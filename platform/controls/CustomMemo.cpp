/*
 * A scrolling text control that draws and edits single-byte text kept in a replaceable line store,
 * laid out in fixed character cells with tabs to eight-cell stops. Positions are offsets into the
 * whole text, where a line break counts as "\r\n". anchor_ and caret_ hold the selection, topLine_
 * and hOffset_ hold the view, and desiredCell_ holds the column kept across vertical moves. Keys
 * pass through event, keyPressEvent, HandleKey and TypeCharacter. Every edit goes through
 * ReplaceSelection or, through TMemoStrings, AfterEdit, and both then update the scroll range so
 * the selection and scroll bars follow the new length.
 */
#include "CustomMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "Application.h"
#include "WindowsText.h"

// ---- shared helpers -------------------------------------------------------------------------

namespace {
constexpr int kTabCells = 8;  // the default tab stops: every eight character cells
constexpr int kMargin = 2;    // pixels between the frame and the first cell
constexpr int kCaretBlinkMs = 500;

// Events run behind the application's barrier: nothing they raise unwinds into Qt.
template <class F>
void RunEvent(F&& run) {
    Application->Guard(std::forward<F>(run));
}

// The cells a line takes on screen: cells[i] is where column i starts, cells[size] where the line
// ends. Tabs run to the next stop; every other character takes one cell.
void LayoutCells(const std::string& text, std::vector<int>& cells) {
    // Example: for "a\tb", 'a' sits at cell 0, and the tab at cell 1 runs to the stop at 8. 'b'
    // then starts at 8, so cells becomes {0, 1, 8, 9}.
    cells.resize(text.size() + 1);
    int cell = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        cells[i] = cell;
        cell = text[i] == '\t' ? (cell / kTabCells + 1) * kTabCells : cell + 1;
    }
    cells[text.size()] = cell;
}

// Column of a line nearest to a cell.
int ColumnAtCell(const std::vector<int>& cells, double cell) {
    // Walks to the first boundary more than half a cell past the point and takes whichever of it
    // and the one before is nearer; a tie goes to the earlier one. With cells {0, 1, 8, 9} and
    // cell 5.0, boundary 8 is the first past 5.5. Since 5 - 1 = 4 is more than 8 - 5 = 3, the
    // answer is column 2. A point past the line's end gives its last column, and a negative one
    // gives column 0.
    int best = 0;
    for (size_t i = 1; i < cells.size(); ++i) {
        if (cells[i] > cell + 0.5) {
            if (cell - cells[i - 1] > cells[i] - cell) best = int(i);
            return best;
        }
        best = int(i);
    }
    return best;
}

bool IsMonospaced(const QFont& font) {
    // Compares the advances of a narrow and a wide letter, which differ in a proportional face.
    const QFontMetrics m(font);
    return m.horizontalAdvance(QLatin1Char('i')) == m.horizontalAdvance(QLatin1Char('W'));
}

std::vector<int>& CellBuffer() {
    // One layout buffer per thread, shared by every LayoutCells caller, so its capacity is kept
    // between lines. Each call overwrites what the previous caller left there.
    static thread_local std::vector<int> cells;
    return cells;
}
}  // namespace

// ---- lines ----------------------------------------------------------------------------------

int64_t TMemoStrings::Count() const {
    return memo_.store_->Count();
}

std::string TMemoStrings::Get(int64_t Index) const {
    std::string line;
    GetLine(Index, line);
    return line;
}

void TMemoStrings::GetLine(int64_t Index, std::string& Out) const {
    memo_.store_->ReadLine(Index, Out);  // a missing line reads as empty
}

void TMemoStrings::Put(int64_t Index, std::string_view S) {
    TMemoLineStore& store = *memo_.store_;
    if (Index < 0 || Index >= store.Count()) return;
    // Start, length and total length are taken before SetLine, so AfterEdit can move the selection
    // by the change in length.
    const int64_t pos = store.LineStart(Index);
    const int64_t removed = store.LineLength(Index);
    const int64_t oldLength = store.TextLength();
    store.SetLine(Index, S);
    memo_.AfterEdit(pos, removed, oldLength);
}

void TMemoStrings::Add(std::string_view S) {
    TMemoLineStore& store = *memo_.store_;
    const int64_t oldLength = store.TextLength();
    store.AddLine(S);
    // An appended line is an insertion at the old end with nothing removed. A caret at that end
    // therefore stays where it was, before the new line.
    memo_.AfterEdit(oldLength, 0, oldLength);
}

void TMemoStrings::Clear() {
    memo_.Clear();
}

// ---- the control ----------------------------------------------------------------------------

TCustomMemo::TCustomMemo(QWidget* Parent)
    : QAbstractScrollArea(Parent),
      Lines(&lines_),
      store_(std::make_unique<TStringLineStore>()),
      lines_(*this) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    SetScrollBars(ssNone);
    ApplyFont();
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetLineStore(std::unique_ptr<TMemoLineStore> Store) {
    // Offsets from the old store mean nothing in the new one, so the selection and top line
    // restart at zero before TextChanged recomputes the range.
    store_ = std::move(Store);
    anchor_ = caret_ = 0;
    topLine_ = 0;
    TextChanged();
}

void TCustomMemo::Clear() {
    store_->Clear();
    anchor_ = caret_ = 0;
    hOffset_ = 0;
    desiredCell_ = -1;
    topLine_ = 0;
    TextChanged();
}

void TCustomMemo::TextChanged() {
    const int64_t length = store_->TextLength();
    // Clamping keeps both ends of the selection inside the text after any change of length,
    // including a shrink that bypassed AfterEdit.
    anchor_ = std::clamp<int64_t>(anchor_, 0, length);
    caret_ = std::clamp<int64_t>(caret_, 0, length);
    UpdateScrollRange();
    viewport()->update();
}

void TCustomMemo::AfterEdit(int64_t pos, int64_t removed, int64_t oldLength) {
    // Example: replacing 3 bytes at 10 with 5 bytes (delta +2) moves a caret at 15 to 17. A caret
    // at 12, inside the replaced bytes, goes to 10. For an insertion (removed 0), a caret exactly
    // at 10 stays at 10.
    const int64_t delta = store_->TextLength() - oldLength;
    // A position after the replaced text moves with it; one where an insertion lands stays.
    const auto follow = [&](int64_t at) {
        if (at >= pos + removed && at > pos) return at + delta;
        return std::min(at, pos);
    };
    anchor_ = follow(anchor_);
    caret_ = follow(caret_);
    TextChanged();
}

int64_t TCustomMemo::GetSelStart() const {
    return std::min(anchor_, caret_);
}
int64_t TCustomMemo::GetSelLength() const {
    return std::max(anchor_, caret_) - GetSelStart();
}

void TCustomMemo::SetSelStart(int64_t Value) {
    // Collapses the selection to one clamped point and forgets the column kept by vertical moves.
    anchor_ = caret_ = std::clamp<int64_t>(Value, 0, store_->TextLength());
    desiredCell_ = -1;
    EnsureCaretVisible();
    RestartCaretBlink();
}

void TCustomMemo::SetSelLength(int64_t Value) {
    const int64_t start = GetSelStart();
    anchor_ = start;
    // The anchor stays at the current start and the caret goes to its end. A negative length
    // counts as zero.
    caret_ = std::clamp<int64_t>(start + std::max<int64_t>(Value, 0), 0, store_->TextLength());
    EnsureCaretVisible();
    viewport()->update();
}

void TCustomMemo::SelectAll() {
    anchor_ = 0;
    caret_ = store_->TextLength();
    viewport()->update();
}

std::string TCustomMemo::GetSelText() const {
    const int64_t from = GetSelStart(), to = from + GetSelLength();
    // The length is checked before reserve, so a huge selection raises OutOfMemoryError instead of
    // reserving it.
    if (to - from > kMaxSelText) OutOfMemoryError();
    std::string out, line;
    out.reserve(size_t(to - from));
    const int64_t last = store_->DisplayLineCount() - 1;
    for (int64_t l = store_->LineAt(from); l <= last; ++l) {
        const int64_t start = store_->LineStart(l);
        if (start >= to) break;
        store_->ReadLine(l, line);
        // Each line but the last is read with its "\r\n", so a selection that spans a break copies
        // the break. lo and hi are the selected part of that line in its own offsets. Example: a
        // line starting at 10 read as "abc\r\n", with a selection from 12 to 20, gives lo 2 and hi
        // 5, so "c\r\n" is appended.
        if (l < last) line += "\r\n";
        const int64_t lo = std::max(from, start) - start;
        const int64_t hi = std::min<int64_t>(to - start, int64_t(line.size()));
        if (hi > lo) out.append(line, size_t(lo), size_t(hi - lo));
    }
    return out;
}

void TCustomMemo::CopyToClipboard() const {
    if (GetSelLength() == 0) return;
    // The clipboard on this system takes LF line ends.
    QString text = text::Cp1252ToString(GetSelText());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(text);
}

void TCustomMemo::SetScrollBars(TScrollStyle Value) {
    scrollBars_ = Value;
    // A bar the style asks for stays on screen, greyed while the text fits, as it does for the
    // class library's memo.
    const bool vertical = Value == ssVertical || Value == ssBoth;
    const bool horizontal = Value == ssHorizontal || Value == ssBoth;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetFontName(const QString& Value) {
    fontName_ = Value;
    ApplyFont();
}

void TCustomMemo::SetFontPitch(TFontPitch Value) {
    fontPitch_ = Value;
    ApplyFont();
}

void TCustomMemo::ApplyFont() {
    QFont f = QApplication::font();
    if (!fontName_.isEmpty()) f.setFamilies({fontName_});
    if (fontPitch_ == fpFixed) {
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
        // Font names of another system (such as "System") may lead to a proportional face here:
        // the pitch is what matters, so fall back to the system's fixed font. The face's own
        // fixed-pitch flag is not trusted (some monospaced faces leave it unset): the widths are.
        if (!IsMonospaced(f))
            f.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    }
    setFont(f);
    // Painting takes glyph indexes from rawFont_, so it is rebuilt from the font actually set;
    // otherwise the old face would be drawn.
    rawFont_ = QRawFont::fromFont(font());
    UpdateScrollRange();
    viewport()->update();
}

int TCustomMemo::CellWidth() const {
    // The width of the digit zero is one cell. It is at least 1 because scrolling and hit-testing
    // divide by it.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}
int TCustomMemo::LineHeight() const {
    return std::max(1, fontMetrics().height());
}

int TCustomMemo::VisibleLineCount() const {
    // Even a viewport shorter than one line counts one row, so page moves and the scroll range
    // never work with zero.
    return std::max(1, viewport()->height() / LineHeight());
}

void TCustomMemo::UpdateScrollRange() {
    const int64_t lines = store_->DisplayLineCount();
    const int page = VisibleLineCount();
    // The top line may go down to the start of the last full page: with 100 lines and a page of
    // 30, it is clamped to 0..70. The int range of the scroll bar caps this at INT_MAX.
    const int64_t maxTop = std::clamp<int64_t>(lines - page, 0, INT_MAX);
    topLine_ = std::clamp<int64_t>(topLine_, 0, maxTop);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, int(maxTop));
    bar->setValue(int(topLine_));
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(std::max(1, viewport()->width() / CellWidth()));
    across->setValue(hOffset_);
}

void TCustomMemo::SetTopLine(int64_t Line) {
    // Uses the bar's maximum, so it relies on UpdateScrollRange having run for the current text
    // and size.
    const int64_t maxTop = verticalScrollBar()->maximum();
    topLine_ = std::clamp<int64_t>(Line, 0, maxTop);
    verticalScrollBar()->setValue(int(topLine_));
    viewport()->update();
}

void TCustomMemo::scrollContentsBy(int, int) {
    // QAbstractScrollArea calls this whenever a bar's value changes, whether the user drags it or
    // setValue is called. The bars' values are copied back, and the pixel deltas go unused because
    // paintEvent redraws everything from topLine_ and hOffset_.
    topLine_ = verticalScrollBar()->value();
    hOffset_ = horizontalScrollBar()->value();
    viewport()->update();
}

void TCustomMemo::EnsureCaretVisible() {
    const int64_t line = store_->LineAt(caret_);
    const int page = VisibleLineCount();
    // Scrolls only as far as needed: a caret above the view becomes the top line, and one below it
    // becomes the bottom line.
    if (line < topLine_)
        SetTopLine(line);
    else if (line >= topLine_ + page)
        SetTopLine(line - page + 1);

    // Sideways the view jumps by a quarter of its width, so that typing along a line does not
    // scroll at every key.
    std::string& text = lineBuffer_;
    store_->ReadLine(line, text);
    std::vector<int>& cells = CellBuffer();
    LayoutCells(text, cells);
    const int column =
        int(std::clamp<int64_t>(caret_ - store_->LineStart(line), 0, int64_t(text.size())));
    const int cell = cells[size_t(column)];
    const int width = std::max(1, (viewport()->width() - 2 * kMargin) / CellWidth());
    // Example: with 80 cells across and hOffset_ at 0, a caret reaching cell 80 sets hOffset_ to
    // 80 - 80 + 1 + 20 = 21.
    if (cell < hOffset_)
        hOffset_ = std::max(0, cell - width / 4);
    else if (cell >= hOffset_ + width)
        hOffset_ = cell - width + 1 + width / 4;
    QScrollBar* across = horizontalScrollBar();
    // The horizontal maximum is only raised here, so setValue does not clamp the chosen offset
    // back.
    if (across->maximum() < hOffset_) across->setMaximum(hOffset_);
    across->setValue(hOffset_);
    viewport()->update();
}

void TCustomMemo::MoveCaret(int64_t pos, bool extend) {
    caret_ = std::clamp<int64_t>(pos, 0, store_->TextLength());
    if (!extend) anchor_ = caret_;
    EnsureCaretVisible();
    RestartCaretBlink();
}

int64_t TCustomMemo::VerticalMove(int64_t pos, int64_t lines) {
    const int64_t line = store_->LineAt(pos);
    std::string& text = lineBuffer_;
    std::vector<int>& cells = CellBuffer();
    // The wanted cell is measured only when no vertical move is under way. Later moves reuse it,
    // so passing through a short line does not lose the column: from cell 20 past a 5-cell line,
    // the caret returns to cell 20 on the next long line.
    if (desiredCell_ < 0) {
        store_->ReadLine(line, text);
        LayoutCells(text, cells);
        const int64_t column =
            std::clamp<int64_t>(pos - store_->LineStart(line), 0, int64_t(text.size()));
        desiredCell_ = cells[size_t(column)];
    }
    // The target line is clamped, so moving past either end stops on the first or last line.
    const int64_t target = std::clamp<int64_t>(line + lines, 0, store_->DisplayLineCount() - 1);
    store_->ReadLine(target, text);
    LayoutCells(text, cells);
    return store_->LineStart(target) + ColumnAtCell(cells, desiredCell_);
}

void TCustomMemo::SetFocus() {
    setFocus(Qt::OtherFocusReason);
}

void TCustomMemo::Update() {
    // Repaints at once rather than queueing, and does nothing while hidden.
    if (isVisible()) viewport()->repaint();
}
void TCustomMemo::Repaint() {
    Invalidate();
    Update();
}
void TCustomMemo::Invalidate() {
    viewport()->update();
}

void TCustomMemo::KeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}

// ---- painting -------------------------------------------------------------------------------

void TCustomMemo::paintEvent(QPaintEvent*) {
    RunEvent([&] {
        QPainter painter(viewport());
        const QPalette& pal = palette();
        painter.fillRect(viewport()->rect(), pal.base());
        // Glyphs are put at their cells one by one, so that every column stands where the caret
        // and the mouse expect it, whatever a glyph's own advance.
        const QRawFont& raw = rawFont_;
        // xOf turns a cell into pixels after the sideways scroll: with hOffset_ at 4 and cells 8
        // pixels wide, cell 6 is drawn at x 2 + 16 = 18.
        const int cw = CellWidth(), lh = LineHeight(), ascent = fontMetrics().ascent();
        const int height = viewport()->height(), width = viewport()->width();
        const int64_t selFrom = GetSelStart(), selTo = selFrom + GetSelLength();
        const int64_t lines = store_->DisplayLineCount();
        const bool active = hasFocus();
        std::string& text = lineBuffer_;
        std::vector<int>& cells = CellBuffer();
        QList<QPointF> positions;
        const auto xOf = [&](int cell) { return kMargin + (cell - hOffset_) * cw; };

        // Rows stop at the viewport's bottom or at the last line, whichever comes first.
        for (int row = 0; row * lh < height && topLine_ + row < lines; ++row) {
            const int64_t line = topLine_ + row;
            const int y = row * lh;
            store_->ReadLine(line, text);
            LayoutCells(text, cells);
            const int64_t start = store_->LineStart(line);
            const int64_t end = start + int64_t(text.size());

            // Selection: the selected columns, and one cell more when the line break is selected.
            QRect selRect;
            // selFrom <= end + 1 also lets in a selection that begins inside this line's break.
            // Such a selection, or one running past end, is drawn one cell wider than the text
            // when a following line exists.
            if (selTo > selFrom && selFrom <= end + 1 && selTo > start) {
                const int lo = int(std::clamp<int64_t>(selFrom - start, 0, int64_t(text.size())));
                const int hi = int(std::clamp<int64_t>(selTo - start, 0, int64_t(text.size())));
                const bool breakSelected = selTo > end && line + 1 < lines;
                const int right = cells[size_t(hi)] + (breakSelected ? 1 : 0);
                selRect = QRect(xOf(cells[size_t(lo)]), y, (right - cells[size_t(lo)]) * cw, lh);
                painter.fillRect(selRect, pal.brush(active ? QPalette::Active : QPalette::Inactive,
                                                    QPalette::Highlight));
            }

            QString shown;
            positions.clear();
            for (size_t i = 0; i < text.size(); ++i) {
                // Blanks are skipped because the background already shows them. positions stays
                // parallel to shown, one point per glyph.
                if (text[i] == '\t' || text[i] == ' ') continue;
                const int x = xOf(cells[i]);
                // Glyphs wholly outside the viewport are dropped before shaping.
                if (x + cw < 0 || x > width) continue;
                shown += text::Cp1252ToChar(static_cast<unsigned char>(text[i]));
                positions.append(QPointF(x, 0));
            }
            if (!shown.isEmpty() && raw.isValid()) {
                QGlyphRun run;
                run.setRawFont(raw);
                run.setGlyphIndexes(raw.glyphIndexesForString(shown));
                run.setPositions(positions);
                painter.setPen(pal.color(QPalette::Text));
                // The run is drawn twice: first clipped to everything but the selection, in the
                // text colour, then clipped to the selection in the highlighted-text colour. A
                // glyph cut by the selection's edge shows both colours.
                if (selRect.isValid()) painter.setClipRegion(QRegion(viewport()->rect()) - selRect);
                painter.drawGlyphRun(QPointF(0, y + ascent), run);
                if (selRect.isValid()) {
                    painter.setClipRect(selRect);
                    painter.setPen(pal.color(active ? QPalette::Active : QPalette::Inactive,
                                             QPalette::HighlightedText));
                    painter.drawGlyphRun(QPointF(0, y + ascent), run);
                }
                // Clipping is switched off so the next row's fills are not limited to this
                // selection.
                painter.setClipping(false);
            }

            // A position inside the break could belong to two rows. The LineAt test leaves it to
            // the line the store assigns, and the column is capped at the line's end.
            if (active && caretShown_ && caret_ >= start && caret_ <= end + 1 &&
                store_->LineAt(caret_) == line) {
                const int column = int(std::min<int64_t>(caret_ - start, int64_t(text.size())));
                painter.fillRect(QRect(xOf(cells[size_t(column)]), y, 2, lh),
                                 pal.color(QPalette::Text));
            }
        }
        // The caret blinks and a read-only text may have no selection: the frame shows at every
        // moment which control the keys go to.
        if (active) DrawFocusFrame(painter, viewport()->rect(), pal.color(QPalette::Highlight));
    });
}

void TCustomMemo::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The page step and the highest top line depend on the viewport height, so both are recomputed
    // after each resize.
    RunEvent([&] { UpdateScrollRange(); });
}

// ---- keyboard -------------------------------------------------------------------------------

int CtrlTabMove(const QEvent* e) {
    // Gives +1 for a forward move, -1 for a backward one, and 0 when the event is not one.
    // Shift+Tab usually arrives as Key_Backtab, so both forms count as backward.
    if (e->type() != QEvent::KeyPress) return 0;
    const auto* key = static_cast<const QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier)) return 0;
    if (key->key() == Qt::Key_Backtab) return -1;
    if (key->key() == Qt::Key_Tab) return mods & Qt::ShiftModifier ? -1 : 1;
    return 0;
}

void DrawFocusFrame(QPainter& painter, const QRect& area, const QColor& color) {
    constexpr int kWidth = 2;
    // QRect's right() and bottom() are inclusive, hence the "- kWidth + 1" that puts the two-pixel
    // bands flush with the far edges.
    painter.fillRect(QRect(area.left(), area.top(), area.width(), kWidth), color);
    painter.fillRect(QRect(area.left(), area.bottom() - kWidth + 1, area.width(), kWidth), color);
    painter.fillRect(QRect(area.left(), area.top(), kWidth, area.height()), color);
    painter.fillRect(QRect(area.right() - kWidth + 1, area.top(), kWidth, area.height()), color);
}

bool TCustomMemo::event(QEvent* e) {
    // Ctrl+Tab and Ctrl+Shift+Tab always move the focus on, as in Qt's own text editors: a memo
    // that wants tabs keeps Tab for itself, and without this a keyboard user could not leave it.
    if (const int move = CtrlTabMove(e)) {
        // Answered here, before QAbstractScrollArea::event, because the base class would otherwise
        // take Tab for its own focus handling first.
        focusNextPrevChild(move > 0);
        return true;
    }
    // With WantTabs the Tab key is the memo's own character, not a move to the next control.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && wantTabs_ &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TCustomMemo::keyPressEvent(QKeyEvent* e) {
    // Accepted first, so HandleKey's ignore() calls are what hand a key on to the parent window,
    // for instance Enter to the default button.
    e->accept();
    RunEvent([&] { HandleKey(e); });
}

bool TCustomMemo::HandleNavigationKey(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int64_t line = store_->LineAt(caret_);
    const int64_t start = store_->LineStart(line);
    const int64_t end = store_->LineEnd(line);
    const int64_t lastLine = store_->DisplayLineCount() - 1;
    const int page = VisibleLineCount();
    switch (e->key()) {
        case Qt::Key_Left:
            desiredCell_ = -1;
            // A caret past end sits inside the line break, and Left puts it at the line's end. At
            // a line start, Left jumps to the end of the line above, skipping the break. At the
            // very start, the caret stays but an unshifted press still collapses the selection.
            if (caret_ > end)
                MoveCaret(end, shift);
            else if (caret_ > start)
                MoveCaret(caret_ - 1, shift);
            else if (line > 0)
                MoveCaret(store_->LineEnd(line - 1), shift);
            else
                MoveCaret(caret_, shift);
            return true;
        case Qt::Key_Right:
            desiredCell_ = -1;
            if (caret_ < end)
                MoveCaret(caret_ + 1, shift);
            else if (line < lastLine)
                MoveCaret(store_->LineStart(line + 1), shift);
            else
                MoveCaret(caret_, shift);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int cell = desiredCell_;
            // The wanted cell is kept through MoveCaret, so a run of Up and Down presses holds its
            // column; each horizontal move sets it back to -1.
            const int64_t to = VerticalMove(caret_, e->key() == Qt::Key_Up ? -1 : 1);
            const int keep = desiredCell_ >= 0 ? desiredCell_ : cell;
            MoveCaret(to, shift);
            desiredCell_ = keep;
            return true;
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int64_t step = e->key() == Qt::Key_PageUp ? -page : page;
            const int64_t to = VerticalMove(caret_, step);
            const int keep = desiredCell_;
            // The view scrolls by the same page the caret moves, so the caret keeps its row on
            // screen wherever the text allows; SetTopLine clamps at both ends.
            SetTopLine(topLine_ + step);
            MoveCaret(to, shift);
            desiredCell_ = keep;
            return true;
        }
        case Qt::Key_Home:
            desiredCell_ = -1;
            MoveCaret(ctrl ? 0 : start, shift);
            return true;
        case Qt::Key_End:
            desiredCell_ = -1;
            MoveCaret(ctrl ? store_->TextLength() : end, shift);
            return true;
        default:
            return false;
    }
}

void TCustomMemo::HandleKey(QKeyEvent* e) {
    if (HandleNavigationKey(e)) return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = e->key();

    // The classic keys: Ctrl+Insert copies, Shift+Insert pastes, and Shift+Delete cuts.
    if (key == Qt::Key_Insert && ctrl) return CopyToClipboard();
    if (key == Qt::Key_Insert && shift) return readOnly_ ? void() : PasteFromClipboard();
    if (key == Qt::Key_Delete) {
        if (readOnly_) return;
        if (shift) CopyToClipboard();
        return DeleteAround(true);
    }

    char ch = 0;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (!wantTabs_) return e->ignore();
        ch = '\t';
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Without WantReturns, Enter belongs to the window (its default button).
        if (!wantReturns_) return e->ignore();
        ch = '\r';
    } else if (key == Qt::Key_Escape) {
        return e->ignore();
    } else if (key == Qt::Key_Backspace) {
        ch = '\b';
    } else if (ctrl && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Example: Ctrl+C gives 0x03, which TypeCharacter turns into a copy.
        ch = char(key - Qt::Key_A + 1);  // Ctrl+letter types the letter's control code
    } else {
        const QString typed = e->text();
        bool ok = false;
        if (typed.isEmpty()) return e->ignore();
        ch = text::CharToCp1252(typed.at(0), &ok);
        // A character with no single-byte form is swallowed: the key stays accepted and nothing is
        // typed.
        if (!ok) return;
    }
    TypeCharacter(ch);
}

void TCustomMemo::TypeCharacter(char key) {
    // OnKeyPress may change the character, and setting it to zero cancels the key.
    KeyPress(key);
    const unsigned char c = static_cast<unsigned char>(key);
    if (c == 0) return;
    switch (c) {
        // Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+X act before the read-only test, so selecting and
        // copying still work in a read-only memo.
        case 0x01:
            return SelectAll();
        case 0x03:
            return CopyToClipboard();
        case 0x16:
            return readOnly_ ? void() : PasteFromClipboard();
        case 0x18:
            if (readOnly_) return;
            CopyToClipboard();
            return ReplaceSelection({});
        default:
            break;
    }
    if (readOnly_) return;
    if (c == '\b') return DeleteAround(false);
    if (c == '\r') return ReplaceSelection("\r\n");
    // Any other control code below 0x20 inserts nothing.
    if (c == '\t' || c >= 0x20) return ReplaceSelection(std::string_view(&key, 1));
}

void TCustomMemo::ReplaceSelection(std::string_view text) {
    const int64_t from = GetSelStart(), length = GetSelLength();
    const int64_t oldLength = store_->TextLength();
    // A store that refuses the edit leaves the selection and view untouched.
    if (!store_->Replace(from, length, text)) return;
    // The caret goes after what was put in, wherever the store had to widen the edit.
    const int64_t after = store_->TextLength() - (oldLength - from - length);
    anchor_ = caret_ = std::clamp<int64_t>(after, 0, store_->TextLength());
    desiredCell_ = -1;
    UpdateScrollRange();
    EnsureCaretVisible();
}

void TCustomMemo::DeleteAround(bool forward) {
    // A selection is deleted as a whole, whichever direction was pressed.
    if (GetSelLength() > 0) return ReplaceSelection({});
    const int64_t line = store_->LineAt(caret_);
    const int64_t start = store_->LineStart(line), end = store_->LineEnd(line);
    if (forward) {
        if (caret_ >= store_->TextLength()) return;
        // At or past a line's end, Delete takes the whole break up to the next line's start.
        // Backspace at a line start takes it back to the previous line's end. The range is set as
        // the selection and removed by ReplaceSelection.
        anchor_ = caret_ >= end ? store_->LineStart(line + 1) : caret_ + 1;
    } else {
        if (caret_ == 0) return;
        anchor_ = caret_ <= start ? store_->LineEnd(line - 1) : caret_ - 1;
    }
    ReplaceSelection({});
}

void TCustomMemo::PasteFromClipboard() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.size() > kMaxSelText) OutOfMemoryError();
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    for (QChar ch : text) {
        bool ok = false;
        const char c = text::CharToCp1252(ch, &ok);
        // Characters with no single-byte form become '?', so the pasted length matches the
        // clipboard's character count.
        bytes += ok ? c : '?';
    }
    ReplaceSelection(bytes);
}

// ---- mouse and focus ------------------------------------------------------------------------

int64_t TCustomMemo::PositionAt(QPoint point) const {
    const int lh = LineHeight();
    // Rounds towards minus infinity, so a point just above the viewport (y -1) falls on the line
    // above the top. Dragging upwards therefore reaches earlier lines.
    const int row = point.y() >= 0 ? point.y() / lh : -1 - (-point.y() / lh);
    const int64_t line = std::clamp<int64_t>(topLine_ + row, 0, store_->DisplayLineCount() - 1);
    std::string& text = lineBuffer_;
    store_->ReadLine(line, text);
    std::vector<int>& cells = CellBuffer();
    LayoutCells(text, cells);
    // The cell is fractional, so ColumnAtCell can choose the nearer side of a glyph.
    const double cell = hOffset_ + double(point.x() - kMargin) / CellWidth();
    return store_->LineStart(line) + ColumnAtCell(cells, cell);
}

void TCustomMemo::mousePressEvent(QMouseEvent* e) {
    RunEvent([&] {
        if (e->button() != Qt::LeftButton) return;
        desiredCell_ = -1;
        // Shift+click extends the selection from the existing anchor.
        MoveCaret(PositionAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
        dragging_ = true;
    });
}

void TCustomMemo::mouseMoveEvent(QMouseEvent* e) {
    RunEvent([&] {
        // Moves extend the selection only while a drag started here and the left button is still
        // held. MoveCaret scrolls the view as the pointer leaves it.
        if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
        MoveCaret(PositionAt(e->position().toPoint()), true);
    });
}

void TCustomMemo::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

void TCustomMemo::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    RestartCaretBlink();
}

void TCustomMemo::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // Losing the focus ends any drag and stops the blink. The caret itself is only painted while
    // the control has the focus.
    caretTimer_.stop();
    dragging_ = false;
    viewport()->update();
}

void TCustomMemo::RestartCaretBlink() {
    // The caret shows at once and the timer starts over, so it stays solid right after each move
    // instead of blinking mid-edit.
    caretShown_ = true;
    if (hasFocus()) caretTimer_.start(kCaretBlinkMs, this);
    viewport()->update();
}

void TCustomMemo::timerEvent(QTimerEvent* e) {
    // Timers other than the caret's go on to the base class.
    if (e->timerId() != caretTimer_.timerId()) return QAbstractScrollArea::timerEvent(e);
    caretShown_ = !caretShown_;
    viewport()->update();
}
