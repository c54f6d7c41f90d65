// The font the windows were designed with.
#pragma once

#include <QFont>

enum TFontStyle { fsNone = 0, fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// "MS Sans Serif" at 11 pixels (8 points at 96 pixels per inch). Where that family is missing,
// as on most Linux desktops, the font matcher picks the closest sans-serif face at the same size.
QFont WindowFont(int Styles = fsNone);
