// The simple controls: the default button and the Enter key, glyphs, labels, panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "Buttons.h"
#include "StdCtrls.h"

namespace {

// Only a key press is sent, with no release. sendEvent delivers it synchronously, so the click
// counters can be checked as soon as this returns.
void PressEnter(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers);
    QApplication::sendEvent(target, &press);
}

// A window with a list (which leaves Enter alone), a default button and another button.
struct Window {
    Window() {
        list = new QListWidget(&window);
        list->addItems({"a", "b"});
        defaultButton = new TBitBtn(&window);
        defaultButton->SetDefault(true);
        // The handlers capture this and count into the struct's own fields, which works because
        // Window is built in place on the test's stack.
        defaultButton->OnClick = [this](TObject*) { ++defaultClicks; };
        other = new TBitBtn(&window);
        other->OnClick = [this](TObject*) { ++otherClicks; };
        window.show();
    }
    QWidget window;
    QListWidget* list;
    TBitBtn* defaultButton;
    TBitBtn* other;
    int defaultClicks = 0, otherClicks = 0;
};

// Counts traced: plain Return and keypad Return each click the default button (1, then 2).
// Control+Return is ignored, and Return on the focused other button clicks only that one. Once the
// default button is disabled, Return no longer clicks it, so its count stays at 2.
TEST(BitBtn, EnterThatNoControlTakesPressesTheDefaultButton) {
    Window w;
    PressEnter(w.list);
    EXPECT_EQ(w.defaultClicks, 1);
    PressEnter(w.list, Qt::KeypadModifier);  // the keypad's Enter too
    EXPECT_EQ(w.defaultClicks, 2);
    PressEnter(w.list, Qt::ControlModifier);  // not with a modifier held
    EXPECT_EQ(w.defaultClicks, 2);
    PressEnter(w.other);  // a button with the focus takes Enter itself
    EXPECT_EQ(w.otherClicks, 1);
    EXPECT_EQ(w.defaultClicks, 2);
    w.defaultButton->setEnabled(false);
    PressEnter(w.list);
    EXPECT_EQ(w.defaultClicks, 2);
}

// The strip is 8 pixels wide and is split into 2 pictures, so each is 4 x 4. Strip pixel (5, 1)
// becomes pixel (1, 1) of the second, disabled picture. The teal fill is the corner colour, so
// pixels that keep it, such as (0, 0) and (3, 3), must come out fully transparent.
TEST(BitBtn, GlyphStripGivesNormalAndDisabledPicturesWithTheCornerColourTransparent) {
    // Two 4 x 4 pictures side by side, without alpha: the bottom-left colour is the background.
    QImage strip(8, 4, QImage::Format_RGB32);
    strip.fill(qRgb(0, 128, 128));
    strip.setPixel(1, 1, qRgb(255, 0, 0));
    strip.setPixel(5, 1, qRgb(128, 128, 128));
    TBitBtn button;
    button.SetGlyph(strip, 2);
    EXPECT_EQ(button.iconSize(), QSize(4, 4));
    const QImage normal = button.icon().pixmap(QSize(4, 4), QIcon::Normal).toImage();
    const QImage disabled = button.icon().pixmap(QSize(4, 4), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0);
    EXPECT_EQ(disabled.pixel(1, 1), qRgb(128, 128, 128));
    EXPECT_EQ(qAlpha(disabled.pixel(3, 3)), 0);
}

TEST(Label, SizesItselfToItsCaptionAndReportsClicks) {
    QWidget window;
    TLabel label(&window);
    int clicks = 0;
    label.OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &label);
        ++clicks;
    };
    label.SetCaption("court");
    const int shortWidth = label.width();
    label.SetCaption("une légende nettement plus longue");
    EXPECT_GT(label.width(), shortWidth);
    // After each caption change, the label's size must match its size hint exactly.
    EXPECT_EQ(label.size(), label.sizeHint());
    label.SetCaption("<b>pas de balise</b>");  // shown as written
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    const QPointF inside(1, 1), outside(-5, -5);
    // Only the release at (1, 1) lies inside the label. The one at (-5, -5) must not count, so the
    // total is 1.
    for (QPointF at : {inside, outside}) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, label.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &release);
    }
    EXPECT_EQ(clicks, 1);
}

TEST(Panel, RaisedBevelSurroundsTheClientArea) {
    TPanel panel;
    panel.resize(449, 177);
    panel.SetBevelOuter(bvRaised);
    panel.SetBevelWidth(1);
    // A bevel width of 1 takes one pixel from each side: 449 - 2 = 447 and 177 - 2 = 175, with the
    // client area starting at (1, 1).
    EXPECT_EQ(panel.ClientRect(), QRect(1, 1, 447, 175));
    const QImage shown = panel.grab().toImage();
    const QRgb light = panel.palette().color(QPalette::Light).rgb();
    const QRgb dark = panel.palette().color(QPalette::Dark).rgb();
    // A raised bevel is drawn light on the top and left edges and dark on the bottom and right.
    // (448, 176) is the last pixel of the panel.
    EXPECT_EQ(shown.pixel(0, 0), light);
    EXPECT_EQ(shown.pixel(448, 176), dark);
    EXPECT_EQ(shown.pixel(100, 0), light);
    EXPECT_EQ(shown.pixel(100, 176), dark);
    panel.SetBevelOuter(bvNone);
    EXPECT_EQ(panel.ClientRect(), QRect(0, 0, 449, 177));
}

}  // namespace
