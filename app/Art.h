// The program's own pictures, and the "&Fermer" button that carries one on both windows.
#pragma once

#include <QImage>

#include "Classes.h"

class QWidget;
class TBitBtn;

// The window icon: 32 x 32, 16 colours, transparent around the page and the glass.
QImage MirandelIcon();
// The "&Fermer" glyph: 36 x 18, two 18 x 18 pictures (normal, disabled) of an open door.
QImage DoorGlyph();
// The "A &Propos..." glyph: 12 x 12, a blue question mark.
QImage QuestionGlyph();

// The windows' "&Fermer" button: 75 x 25 at (Left, Top), the door glyph, the default button of its
// window, OnClick bound. Both windows close with the same button.
TBitBtn* MakeCloseButton(QWidget* Parent, int Left, int Top, TNotifyEvent OnClick);
