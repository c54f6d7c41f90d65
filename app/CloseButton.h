// The "&Fermer" button both windows close with.
#pragma once

#include "Classes.h"

class QWidget;
class TBitBtn;

// 75 x 25 at (Left, Top), the door glyph, the default button of its window, OnClick bound.
TBitBtn* MakeCloseButton(QWidget* Parent, int Left, int Top, TNotifyEvent OnClick);
