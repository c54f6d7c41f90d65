// The multi-line text control, written for very long texts.
//
// The text is 8-bit text in the program's code page (Windows-1252), as the views that use the memo
// produce it; it is shown through that code page. The memo reads its lines from a line store
// (MemoLineStore.h) and paints only the lines in view, so its cost on screen does not depend on the
// length of the text. Lines are never wrapped; tabs stop every eight character cells of the
// fixed-pitch font.
//
// Positions (SelStart, SelLength) count characters of the whole text, a tab as one and each line
// break as two, and are 64-bit: a dump of a 2 GiB file is over ten billion characters long.
//
// As in the class library, TCustomMemo keeps the settings a form would publish (ReadOnly, WantTabs,
// WantReturns, ScrollBars, the font, OnKeyPress) protected, so a descendant decides which of them
// its users may change; TMemo publishes them all.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Classes.h"
#include "MemoLineStore.h"

class QColor;
class QPainter;
class QRect;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TCustomMemo;

// The memo's lines, as the class library's line list offers them.
class TMemoStrings {
  public:
    explicit TMemoStrings(TCustomMemo& memo) : memo_(memo) {}

    // Lines of the text; an empty last line after the final break is not counted.
    int64_t Count() const;
    // Text of line Index; empty for a line that does not exist.
    std::string Get(int64_t Index) const;
    // The same into a string whose capacity is reused, for callers that read many lines.
    void GetLine(int64_t Index, std::string& Out) const;
    // Replaces the text of line Index, keeping its line break; nothing if the line does not exist.
    void Put(int64_t Index, std::string_view S);
    // Adds a line at the first line beyond the counted ones.
    void Add(std::string_view S);
    void Clear();

  private:
    TCustomMemo& memo_;
};

class TCustomMemo : public QAbstractScrollArea, public TObject {
    Q_OBJECT

  public:
    explicit TCustomMemo(QWidget* Parent = nullptr);
    ~TCustomMemo() override;

    TMemoStrings* const Lines;

    void Clear();
    int64_t GetSelStart() const;
    // Puts the caret at Value (clamped to the text), empties the selection and scrolls the caret
    // into view.
    void SetSelStart(int64_t Value);
    int64_t GetSelLength() const;
    // Selects Value characters from SelStart.
    void SetSelLength(int64_t Value);
    // The selected text, line breaks as CR LF. Raises EOutOfMemory beyond kMaxSelText.
    std::string GetSelText() const;
    void SelectAll();
    void CopyToClipboard() const;

    bool GetReadOnly() const { return readOnly_; }
    bool GetWantTabs() const { return wantTabs_; }
    bool GetWantReturns() const { return wantReturns_; }
    TScrollStyle GetScrollBars() const { return scrollBars_; }
    QString GetFontName() const { return fontName_; }
    TFontPitch GetFontPitch() const { return fontPitch_; }

    // The control's own update: paints what is waiting to be painted. Descendants may take its
    // place; Repaint calls it after invalidating the control.
    virtual void Update();
    void Repaint();
    void Invalidate();

    void SetFocus();
    bool Focused() const { return hasFocus(); }
    void SetBounds(int Left, int Top, int Width, int Height) {
        setGeometry(Left, Top, Width, Height);
    }
    bool GetVisible() const { return !isHidden(); }
    void SetVisible(bool Value) { setVisible(Value); }

    // First display line in view, and how many whole lines the view holds.
    int64_t GetTopLine() const { return topLine_; }
    void SetTopLine(int64_t Line);
    int VisibleLineCount() const;

    // A selection copied or read as text is refused above this many characters.
    static constexpr int64_t kMaxSelText = int64_t(64) << 20;

  protected:
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    void SetWantTabs(bool Value) { wantTabs_ = Value; }
    void SetWantReturns(bool Value) { wantReturns_ = Value; }
    void SetScrollBars(TScrollStyle Value);
    void SetFontName(const QString& Value);
    void SetFontPitch(TFontPitch Value);

    TKeyPressEvent OnKeyPress;
    // A character typed into the control: raises OnKeyPress, which may change or clear (0) Key.
    virtual void KeyPress(char& Key);

    // Descendants that derive their text from other data bring their own store.
    void SetLineStore(std::unique_ptr<TMemoLineStore> Store);
    TMemoLineStore& LineStore() const { return *store_; }
    // Tells the control its store changed other than through Lines: the caret is kept within the
    // text, the scroll bar follows and the view is repainted.
    void TextChanged();

    // Qt's side of the control. Every override runs its work behind the exception barrier.
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    friend class TMemoStrings;

    // Where Lines' edits land: a replacement of `removed` characters at `pos`.
    void AfterEdit(int64_t pos, int64_t removed, int64_t oldLength);
    void ApplyFont();
    void UpdateScrollRange();
    void MoveCaret(int64_t pos, bool extend);
    void EnsureCaretVisible();
    void HandleKey(QKeyEvent* e);
    bool HandleNavigationKey(QKeyEvent* e);
    void TypeCharacter(char key);
    void ReplaceSelection(std::string_view text);
    void DeleteAround(bool forward);
    void PasteFromClipboard();
    int64_t PositionAt(QPoint point) const;
    int64_t VerticalMove(int64_t pos, int64_t lines);
    void RestartCaretBlink();
    int CellWidth() const;
    int LineHeight() const;

    std::unique_ptr<TMemoLineStore> store_;
    TMemoStrings lines_;
    int64_t anchor_ = 0;  // the selection runs from anchor_ to caret_
    int64_t caret_ = 0;
    int64_t topLine_ = 0;
    int hOffset_ = 0;       // character cells scrolled off to the left
    int desiredCell_ = -1;  // cell the caret keeps aiming for on vertical moves
    bool readOnly_ = false;
    bool wantTabs_ = false;
    bool wantReturns_ = true;
    bool caretShown_ = true;
    bool dragging_ = false;
    TScrollStyle scrollBars_ = ssNone;
    QString fontName_;
    TFontPitch fontPitch_ = fpDefault;
    QRawFont rawFont_;  // the font's glyphs, placed cell by cell when painting
    QBasicTimer caretTimer_;
    mutable std::string lineBuffer_;  // reused by painting and hit testing
};

// The memo with every setting public, as a form would use it.
class TMemo : public TCustomMemo {
    Q_OBJECT

  public:
    using TCustomMemo::OnKeyPress;
    using TCustomMemo::SetFontName;
    using TCustomMemo::SetFontPitch;
    using TCustomMemo::SetReadOnly;
    using TCustomMemo::SetScrollBars;
    using TCustomMemo::SetWantReturns;
    using TCustomMemo::SetWantTabs;
    using TCustomMemo::TCustomMemo;
};

// Keyboard focus, shared by the text controls: the direction in which Ctrl+Tab (1) or
// Ctrl+Shift+Tab (-1) moves the focus, 0 for any other event; and the frame a focused text
// control draws inside its area.
int CtrlTabMove(const QEvent* e);
void DrawFocusFrame(QPainter& painter, const QRect& area, const QColor& color);
