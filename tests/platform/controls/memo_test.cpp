// The multi-line text control: its line list, positions where a line break counts two, keyboard
// and mouse navigation, read-only typing, WantTabs/WantReturns and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "CustomMemo.h"
#include "RichEdit.h"

namespace {

// Joins the lines with "|" after each one. A text ending in a break therefore gives "a|b|",
// because the empty line after the last break is not counted.
std::string AllText(const TMemo& memo) {
    std::string all;
    for (int64_t n = 0; n < memo.Lines->Count(); ++n) all += memo.Lines->Get(n) + "|";
    return all;
}

// Sends only a key press; text is the character the key would type, empty for keys that type
// nothing.
void Key(QWidget* widget, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
}

// ---- lines ----------------------------------------------------------------------------------

TEST(MemoLines, AddPutGetCountAndClear) {
    // Reads outside the range give an empty string, and writes outside it do nothing. A caret set
    // past the end is clamped to the text's length: "ONE!\r\ntwo\r\n" is 4 + 2 + 3 + 2 = 11.
    TMemo memo;
    EXPECT_EQ(memo.Lines->Count(), 0);
    EXPECT_EQ(memo.Lines->Get(0), "");
    memo.Lines->Add("one");
    memo.Lines->Add("two");
    EXPECT_EQ(memo.Lines->Count(), 2);  // the empty line after the last break is not counted
    EXPECT_EQ(memo.Lines->Get(1), "two");
    EXPECT_EQ(memo.Lines->Get(2), "");
    EXPECT_EQ(memo.Lines->Get(-1), "");

    memo.Lines->Put(0, "ONE!");  // the break stays
    memo.Lines->Put(2, "none");  // no such line: nothing
    memo.Lines->Put(-1, "none");
    EXPECT_EQ(AllText(memo), "ONE!|two|");
    memo.SetSelStart(1 << 20);
    EXPECT_EQ(memo.GetSelStart(), 4 + 2 + 3 + 2);

    memo.Lines->Clear();
    EXPECT_EQ(memo.Lines->Count(), 0);
    EXPECT_EQ(memo.GetSelStart(), 0);
}

// "a\r\n" is 3 positions long, so the caret at 3 is the end and typing gives "a\r\nb" with no
// final break. Add must insert the break before "c" itself.
TEST(MemoLines, AddAfterATextWithoutFinalBreakStartsANewLine) {
    TMemo memo;
    memo.Lines->Add("a");
    memo.SetSelStart(3);         // end of the text, after "a" CR LF
    Key(&memo, Qt::Key_B, "b");  // typed text has no final break
    ASSERT_EQ(memo.Lines->Count(), 2);
    memo.Lines->Add("c");
    EXPECT_EQ(AllText(memo), "a|b|c|");
    memo.SetSelStart(1 << 20);
    EXPECT_EQ(memo.GetSelStart(), 3 + 3 + 1);  // "a\r\nb\r\nc": no break after the added line
}

// ---- positions and navigation ---------------------------------------------------------------

struct Navigation : ::testing::Test {
    // One fixed-pitch memo, shown and sized, shared by the navigation tests. The line starts noted
    // below are the positions the expectations use.
    TMemo memo;
    void SetUp() override {
        memo.resize(300, 200);
        memo.SetFontPitch(fpFixed);
        memo.show();  // lays out the viewport the page and the mouse depend on
        for (const char* line : {"abc", "", "\tx", "hello"}) memo.Lines->Add(line);
        // text: "abc\r\n\r\n\tx\r\nhello\r\n"; lines start at 0, 5, 7, 11, 18
    }
    // Returns the caret position after one key press.
    int64_t After(int key, Qt::KeyboardModifiers mods = {}) {
        Key(&memo, key, {}, mods);
        return memo.GetSelStart();
    }
};

// From 3, the end of "abc", Right skips the CR LF pair to 5. The empty line is only its own break,
// so the next Right reaches 7. Left at 0 stays at 0.
TEST_F(Navigation, ArrowsStepOverLineBreaksAsTwoPositions) {
    memo.SetSelStart(3);
    EXPECT_EQ(After(Qt::Key_Right), 5);
    EXPECT_EQ(After(Qt::Key_Right), 7);
    EXPECT_EQ(After(Qt::Key_Left), 5);
    EXPECT_EQ(After(Qt::Key_Left), 3);
    memo.SetSelStart(0);
    EXPECT_EQ(After(Qt::Key_Left), 0);
}

// 13 lies inside "hello", which starts at 11, so End gives 11 + 5 = 16. Ctrl+End gives 18, after
// the final break.
TEST_F(Navigation, HomeEndAndTheTextsEnds) {
    memo.SetSelStart(13);
    EXPECT_EQ(After(Qt::Key_Home), 11);
    EXPECT_EQ(After(Qt::Key_End), 16);
    EXPECT_EQ(After(Qt::Key_End, Qt::ControlModifier), 18);
    EXPECT_EQ(After(Qt::Key_Home, Qt::ControlModifier), 0);
}

TEST_F(Navigation, UpAndDownKeepTheScreenColumn) {
    memo.SetSelStart(13);             // "hello", cell 2
    EXPECT_EQ(After(Qt::Key_Up), 7);  // "\tx": cell 2 lies in the tab, nearer its start
    EXPECT_EQ(After(Qt::Key_Up), 5);  // the empty line
    EXPECT_EQ(After(Qt::Key_Up), 2);  // back to cell 2 of "abc"
    EXPECT_EQ(After(Qt::Key_Down), 5);
    Key(&memo, Qt::Key_Down, {}, Qt::ShiftModifier);  // selects the break down to 7
    EXPECT_EQ(memo.GetSelStart(), 5);
    EXPECT_EQ(memo.GetSelLength(), 2);
}

// From 1, six steps pass 2, 3, 5, 7, 8 and 9, so the selection covers 8 positions. A longer length
// is clamped to the 18 − 1 = 17 positions left after the start.
TEST_F(Navigation, ShiftExtendsAndSelTextHasItsBreaks) {
    memo.SetSelStart(1);
    for (int i = 0; i < 6; ++i) Key(&memo, Qt::Key_Right, {}, Qt::ShiftModifier);
    EXPECT_EQ(memo.GetSelStart(), 1);
    EXPECT_EQ(memo.GetSelLength(), 8);  // "bc", two breaks, the tab
    EXPECT_EQ(memo.GetSelText(), "bc\r\n\r\n\tx");
    memo.SetSelLength(100);
    EXPECT_EQ(memo.GetSelLength(), 17);
}

TEST_F(Navigation, PagesScrollAndTheCaretStaysInView) {
    memo.Lines->Clear();
    for (int i = 0; i < 1000; ++i) memo.Lines->Add("line " + std::to_string(i));
    const int page = memo.VisibleLineCount();
    ASSERT_GE(page, 10);
    Key(&memo, Qt::Key_PageDown);
    EXPECT_EQ(memo.GetSelStart(), 10 * 8 + (page - 10) * 9);  // "line 0".."line 9", then longer
    EXPECT_EQ(memo.GetTopLine(), page);
    Key(&memo, Qt::Key_End, {}, Qt::ControlModifier);
    EXPECT_EQ(memo.GetTopLine(), 1001 - page);  // the empty last line at the bottom
    memo.SetSelStart(0);
    EXPECT_EQ(memo.GetTopLine(), 0);
}

TEST_F(Navigation, ClickPutsTheCaretUnderTheMouse) {
    const QFontMetrics metrics(memo.font());
    const int cell = metrics.horizontalAdvance('0'), line = metrics.height();
    // Line 3 ("hello"), between cells 3 and 4 -> column 3; line 2, far right -> its end.
    const auto click = [&](int x, int y, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), Qt::LeftButton,
                          Qt::LeftButton, mods);
        QApplication::sendEvent(memo.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y),
                            Qt::LeftButton, Qt::NoButton, mods);
        QApplication::sendEvent(memo.viewport(), &release);
    };
    click(2 + 3 * cell + 1, 3 * line + line / 2);
    EXPECT_EQ(memo.GetSelStart(), 11 + 3);
    click(2 + 40 * cell, 2 * line + 1, Qt::ShiftModifier);
    EXPECT_EQ(memo.GetSelStart(), 9);
    EXPECT_EQ(memo.GetSelLength(), 5);
}

// ---- typing ---------------------------------------------------------------------------------

TEST(MemoTyping, ReadOnlyRaisesKeyPressButKeepsTheText) {
    // Printable keys, Backspace and characters outside ASCII reach OnKeyPress as code-page bytes.
    // Delete types no character, so it raises nothing. The read-only text and the caret stay as
    // they were.
    TMemo memo;
    memo.Lines->Add("abc");
    memo.SetReadOnly(true);
    std::vector<int> keys;
    memo.OnKeyPress = [&](TObject* sender, char& key) {
        EXPECT_EQ(sender, &memo);
        keys.push_back(static_cast<unsigned char>(key));
    };
    memo.SetSelStart(1);
    Key(&memo, Qt::Key_X, "x");
    Key(&memo, Qt::Key_Backspace, "\b");
    Key(&memo, Qt::Key_Delete);
    Key(&memo, Qt::Key_E, QString(QChar(0xE9)));          // é is 0xE9 in the code page
    Key(&memo, Qt::Key_unknown, QString(QChar(0x20AC)));  // € is 0x80
    EXPECT_EQ(keys, (std::vector<int>{'x', 8, 0xE9, 0x80}));
    EXPECT_EQ(AllText(memo), "abc|");
    EXPECT_EQ(memo.GetSelStart(), 1);
}

// The handler's result is what the memo types: 0 swallows the key, and lower-case letters become
// upper-case, so "x" inserts "X". Return splits "aXbc" at 2 into "aX\r\nbc" with the caret at 4.
// Backspace there removes both halves of the break and goes back to 2.
TEST(MemoTyping, EditableMemoTakesTheKeyAsTheHandlerLeavesIt) {
    TMemo memo;
    memo.Lines->Add("abc");
    memo.OnKeyPress = [](TObject*, char& key) {
        if (key == 'q') key = 0;  // swallowed
        if (key >= 'a' && key <= 'z') key = char(key - 32);
    };
    memo.SetSelStart(1);
    Key(&memo, Qt::Key_X, "x");
    Key(&memo, Qt::Key_Q, "q");
    EXPECT_EQ(AllText(memo), "aXbc|");
    Key(&memo, Qt::Key_Return, "\r");
    EXPECT_EQ(AllText(memo), "aX|bc|");
    EXPECT_EQ(memo.GetSelStart(), 4);
    Key(&memo, Qt::Key_Backspace, "\b");  // joins the lines again
    EXPECT_EQ(AllText(memo), "aXbc|");
    EXPECT_EQ(memo.GetSelStart(), 2);
}

// A parent that records the keys its child leaves alone.
struct KeyRecorder : QWidget {
    std::vector<int> keys;
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// With WantReturns off, Return is neither typed nor given to OnKeyPress; it reaches the parent
// instead.
TEST(MemoTyping, WithoutWantReturnsEnterGoesToTheWindow) {
    KeyRecorder window;
    auto* memo = new TMemo(&window);
    memo->Lines->Add("abc");
    memo->SetWantReturns(false);
    bool raised = false;
    memo->OnKeyPress = [&](TObject*, char&) { raised = true; };
    Key(memo, Qt::Key_Return, "\r");
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Return});
    EXPECT_FALSE(raised);
    EXPECT_EQ(AllText(*memo), "abc|");
}

TEST(MemoTyping, WantTabsKeepsTabInTheMemo) {
    QWidget window;
    auto* memo = new TMemo(&window);
    auto* next = new TMemo(&window);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    for (bool want : {true, false}) {
        memo->SetWantTabs(want);
        memo->SetFocus();
        ASSERT_TRUE(memo->Focused());
        char typed = 0;
        memo->OnKeyPress = [&](TObject*, char& key) { typed = key; };
        Key(memo, Qt::Key_Tab, "\t");
        EXPECT_EQ(typed, want ? '\t' : 0) << want;
        EXPECT_EQ(memo->Focused(), want) << want;
        EXPECT_EQ(next->Focused(), !want) << want;
    }
    EXPECT_EQ(memo->Lines->Get(0), "\t");
}

// Ctrl+Tab and Ctrl+Shift+Tab leave every text control, whether it wants tabs or not, and type
// nothing; the focused control shows a frame in the highlight colour that the others lack.
TEST(MemoFocus, CtrlTabMovesOnAndTheFocusedControlShowsAFrame) {
    // The frame check compares two viewport pixels, the left edge at mid-height and the
    // bottom-right corner, with the palette's highlight colour. Each move starts with the control
    // focused and framed, must land on the expected neighbour, and leaves the control unframed and
    // its text unchanged.
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        std::function<QString(QWidget*)> text;
    } cases[] = {
        {"memo wanting tabs",
         [](QWidget* w) {
             auto* memo = new TMemo(w);
             memo->SetWantTabs(true);
             memo->Lines->Add("abc");
             return memo;
         },
         [](QWidget* m) { return QString::fromStdString(AllText(*static_cast<TMemo*>(m))); }},
        {"memo without tabs",
         [](QWidget* w) {
             auto* memo = new TMemo(w);
             memo->Lines->Add("abc");
             return memo;
         },
         [](QWidget* m) { return QString::fromStdString(AllText(*static_cast<TMemo*>(m))); }},
        {"rich text, editable",
         [](QWidget* w) {
             auto* edit = new TRichEdit(w);
             edit->setPlainText("abc");
             return edit;
         },
         [](QWidget* e) { return static_cast<TRichEdit*>(e)->toPlainText(); }},
        {"rich text, read-only",
         [](QWidget* w) {
             auto* edit = new TRichEdit(w);
             edit->setPlainText("abc");
             edit->SetReadOnly(true);
             return edit;
         },
         [](QWidget* e) { return static_cast<TRichEdit*>(e)->toPlainText(); }},
    };
    const auto framed = [](QAbstractScrollArea* area) {
        const QImage shot = area->viewport()->grab().toImage();
        const QColor highlight = area->palette().color(QPalette::Highlight);
        return shot.pixelColor(0, shot.height() / 2) == highlight &&
               shot.pixelColor(shot.width() - 1, shot.height() - 1) == highlight;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* before = new TMemo(&window);
        QWidget* control = c.make(&window);
        auto* after = new TMemo(&window);
        before->setGeometry(0, 0, 200, 60);
        control->setGeometry(0, 70, 200, 60);
        after->setGeometry(0, 140, 200, 60);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        const QString text = c.text(control);
        const struct {
            int key;
            Qt::KeyboardModifiers mods;
            QWidget* lands;
        } moves[] = {
            {Qt::Key_Tab, Qt::ControlModifier, after},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before},
            {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, before},
        };
        for (const auto& move : moves) {
            control->setFocus();
            ASSERT_TRUE(control->hasFocus());
            EXPECT_TRUE(framed(static_cast<QAbstractScrollArea*>(control)));
            Key(control, move.key, "\t", move.mods);
            EXPECT_TRUE(move.lands->hasFocus()) << "key " << move.key << " mods " << move.mods;
            EXPECT_FALSE(framed(static_cast<QAbstractScrollArea*>(control)));
        }
        EXPECT_EQ(c.text(control), text);
    }
}

// ---- clipboard ------------------------------------------------------------------------------

TEST(MemoClipboard, CtrlCCopiesTheSelectionInTheCodePage) {
    // Position 2 is "f". The 9 positions then run over "f", the 0xE9 byte, the space, the 0x80
    // byte, the two-position break and "fin". The clipboard receives them as Unicode, with the
    // break as a single "\n".
    TMemo memo;
    memo.SetReadOnly(true);
    memo.Lines->Add("caf\xE9 \x80");
    memo.Lines->Add("fin");
    memo.SetSelStart(2);
    memo.SetSelLength(9);
    QGuiApplication::clipboard()->clear();
    Key(&memo, Qt::Key_C, "c", Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("fé €\nfin"));
}

// ---- painting -------------------------------------------------------------------------------

TEST(MemoPaint, PaintsSelectionsAcrossLinesAndLongLines) {
    // The selection from 490 to 510 spans the end of the 500-character line, its break, and the
    // second line's tab and control bytes. Only that painting yields an image is checked.
    TMemo memo;
    memo.resize(200, 80);
    memo.SetScrollBars(ssBoth);
    memo.Lines->Add(std::string(500, 'w'));
    memo.Lines->Add("\t\x7F\x81\x01");
    memo.SetSelStart(490);
    memo.SetSelLength(20);
    EXPECT_FALSE(memo.grab().isNull());
}

}  // namespace
