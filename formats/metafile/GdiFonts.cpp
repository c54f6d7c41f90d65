/*
 * Builds, for a font of a picture, the ordered family list handed to Qt: the trimmed face name
 * first, then one of four fixed lists picked by a case-insensitive match against a table of known
 * faces, or else by the font's pitch and family bits. Everything here is read-only static data;
 * the function keeps no state between calls.
 */
#include "GdiFonts.h"

#include "GdiEngine.h"

namespace metafile {

namespace {

// Each list ends in a DejaVu family, as the last resort once the metric-compatible ones are
// missing.
const QStringList kSans = {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"};
const QStringList kSansNarrow = {"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans"};
const QStringList kSerif = {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif"};
const QStringList kMono = {"Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono"};

struct Substitute {
    const char* face;  // lower case
    const QStringList* families;
};

// The Windows and Office faces met in pictures, with the free families that look and measure alike.
const Substitute kSubstitutes[] = {
    {"arial", &kSans},
    {"helvetica", &kSans},
    {"arial mt", &kSans},
    {"tahoma", &kSans},
    {"verdana", &kSans},
    {"segoe ui", &kSans},
    {"calibri", &kSans},
    {"calibri light", &kSans},
    {"ms sans serif", &kSans},
    {"microsoft sans serif", &kSans},
    {"trebuchet ms", &kSans},
    {"century gothic", &kSans},
    {"lucida sans", &kSans},
    {"lucida sans unicode", &kSans},
    {"franklin gothic", &kSans},
    {"candara", &kSans},
    {"corbel", &kSans},
    {"univers", &kSans},
    {"swiss", &kSans},
    {"system", &kSans},
    {"ms shell dlg", &kSans},
    {"ms shell dlg 2", &kSans},
    {"arial narrow", &kSansNarrow},
    {"arial black", &kSans},
    {"times new roman", &kSerif},
    {"times", &kSerif},
    {"tms rmn", &kSerif},
    {"cambria", &kSerif},
    {"cambria math", &kSerif},
    {"georgia", &kSerif},
    {"book antiqua", &kSerif},
    {"garamond", &kSerif},
    {"ms serif", &kSerif},
    {"palatino linotype", &kSerif},
    {"century schoolbook", &kSerif},
    {"constantia", &kSerif},
    {"roman", &kSerif},
    {"courier new", &kMono},
    {"courier", &kMono},
    {"consolas", &kMono},
    {"lucida console", &kMono},
    {"fixedsys", &kMono},
    {"terminal", &kMono},
    {"modern", &kMono},
};

}  // namespace

QStringList SubstituteFamilies(const LogFont& font) {
    const QString face = font.faceName.trimmed();
    const QString key = face.toLower();
    QStringList out;
    // An empty or all-blank face adds no name, so the list holds only substitutes.
    if (!face.isEmpty()) out << face;
    for (const Substitute& s : kSubstitutes) {
        // The table keys are lower case, so "Arial " and "ARIAL" both match "arial"; the first
        // match returns before the pitch bits are read.
        if (key == QLatin1String(s.face)) {
            out << *s.families;
            return out;
        }
    }
    // Unknown face: the pitch and family bits say what kind of font was meant.
    const int family = font.pitchAndFamily & 0xF0;
    // Example: pitchAndFamily 0x31 has family 0x30 and gives mono; 0x12 has family 0x10 and gives
    // serif; 0x00 falls through to sans.
    if ((font.pitchAndFamily & 3) == 1 || family == 0x30)
        out << kMono;
    else if (family == 0x10)
        out << kSerif;
    else
        out << kSans;
    return out;
}

}  // namespace metafile
