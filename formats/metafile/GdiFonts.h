// Fonts of pictures made on Windows, shown with the fonts at hand: each Windows face gets the
// families that look and measure most like it. Character sets and symbol fonts are Windows text
// knowledge, shared with the RTF reader (WindowsText.h).
#pragma once

#include <QString>
#include <QStringList>

namespace metafile {

struct LogFont;

// Families to ask Qt for, best first, for a Windows font that Linux systems seldom have:
// the face itself, then metric-compatible or look-alike families, then a generic one chosen
// from the font's pitch and family bits.
QStringList SubstituteFamilies(const LogFont& font);

}  // namespace metafile
