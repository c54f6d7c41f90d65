// The program's own pictures.
#pragma once

#include <QImage>

// The window icon: 32 x 32, 16 colours, transparent around the page and the glass.
QImage MirandelIcon();
// The "&Fermer" glyph: 36 x 18, two 18 x 18 pictures (normal, disabled) of an open door.
QImage DoorGlyph();
// The "A &Propos..." glyph: 12 x 12, a blue question mark.
QImage QuestionGlyph();
