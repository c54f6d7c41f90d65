// The faces the fonts of an RTF font table are drawn with. Documents name Windows faces
// (Times New Roman, MS Mincho) that a Linux desktop has under other names.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace rtf {

// The families to draw a font table entry with, best first: the face itself or what the font
// configuration substitutes for its name (the metric-compatible faces of Windows fonts);
// failing that, a face of the entry's family keyword (\froman, \fmodern...); then, for the
// East Asian character sets, a face made for that script, so that its characters take the
// shapes the document's language uses. Results are kept for the life of the process and
// shared by readers on any thread.
//
// The choice is made while the document is read rather than left to Qt's layout with the
// document's own names: for a name whose first substitute is not installed (Arial Narrow,
// Avant Garde), Qt draws the default sans face instead of the installed one further down the
// substitutes; it knows no generic family for decorative fonts; it picks the faces of East
// Asian text by the system's language instead of the font's character set; and all told its
// layout spends more on the names than the reader does here.
QStringList FontFamilies(const QString& name, QFont::StyleHint hint, int charset);

}  // namespace rtf
