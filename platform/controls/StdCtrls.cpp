/*
 * Implements the label and the panel. A label shows its caption as plain text and, while AutoSize
 * is on, resizes to its size hint whenever the caption or font changes, including a font it
 * inherits. A left-button release inside the label raises OnClick through Application->Guard. A
 * panel with a bevel paints bevelWidth_ one-pixel rings, and ClientRect insets by the same width,
 * so children placed in it stay clear of the edge.
 */
#include "StdCtrls.h"

#include <QMouseEvent>
#include <QPainter>

#include "Application.h"

namespace {
// Going through ColorToRGB lets negative system colours resolve as well; the channels are then
// unpacked from the 0x00BBGGRR layout.
QColor QColorOf(TColor Value) {
    const TColor rgb = ColorToRGB(Value);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}
}  // namespace

// ---- TLabel -----------------------------------------------------------------------------------

TLabel::TLabel(QWidget* Parent) : QLabel(Parent) {
    setTextFormat(Qt::PlainText);  // a caption is shown as written, never as markup
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
}

void TLabel::SetCaption(const QString& Value) {
    setText(Value);
    FitCaption();
}

void TLabel::SetAutoSize(bool Value) {
    autoSize_ = Value;
    FitCaption();
}

void TLabel::SetFontColor(TColor Value) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColorOf(Value));
    setPalette(colours);
}

void TLabel::SetLabelFont(const QFont& Value) {
    setFont(Value);
    FitCaption();
}

void TLabel::FitCaption() {
    // With AutoSize off, nothing is resized, so the label keeps whatever size it had when it was
    // switched off.
    if (autoSize_) resize(sizeHint());
}

// A font inherited from the window, or changed afterwards, sizes the label again too.
void TLabel::changeEvent(QEvent* Event) {
    QLabel::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) FitCaption();
}

void TLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    // A release outside the label's rect, as when the press is dragged off it, raises no click.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        OnClick)
        Application->Guard([&] { OnClick(this); });
}

// ---- TPanel -----------------------------------------------------------------------------------

TPanel::TPanel(QWidget* Parent) : QFrame(Parent) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetBevelOuter(TBevelCut Value) {
    bevelOuter_ = Value;
    update();
}

void TPanel::SetBevelWidth(int Value) {
    // The width never drops below 1, so ClientRect insets by at least one pixel unless the bevel
    // is bvNone.
    bevelWidth_ = Value < 1 ? 1 : Value;
    update();
}

QRect TPanel::ClientRect() const {
    const int inset = bevelOuter_ == bvNone ? 0 : bevelWidth_;
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::paintEvent(QPaintEvent*) {
    if (bevelOuter_ == bvNone) return;
    QPainter painter(this);
    // A raised edge is lit from the top left: light there, shadow at the bottom right.
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor topLeft = bevelOuter_ == bvRaised ? light : shadow;
    const QColor bottomRight = bevelOuter_ == bvRaised ? shadow : light;
    const int w = width(), h = height();
    // Ring i is inset by i on every side; for w = 100 and a width of 2, ring 0's top row spans x
    // 0..99 and ring 1's spans x 1..98. The bottom and right fills come last, so they win at the
    // two corners they share with the top and left.
    for (int i = 0; i < bevelWidth_; ++i) {
        painter.fillRect(i, i, w - 2 * i, 1, topLeft);
        painter.fillRect(i, i, 1, h - 2 * i, topLeft);
        painter.fillRect(i, h - 1 - i, w - 2 * i, 1, bottomRight);
        painter.fillRect(w - 1 - i, i, 1, h - 2 * i, bottomRight);
    }
}
