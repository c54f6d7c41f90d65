// The entries of the main window's file-type filter: what the list shows, which files each entry
// lists, and which view shows a file chosen under it. The filter text, the view choice and the
// entry picked for a file named with --voir or dropped on the window all read this one table.
#pragma once

#include <QString>
#include <iterator>

enum class TView { kText, kPicture, kDump };

struct TFilterEntry {
    const char* Label;
    const char* Mask;  // patterns separated by ";"
    TView View;
};

inline constexpr TFilterEntry kFilterEntries[] = {
    {"Fichiers Texte", "*.txt", TView::kText},
    {"Fichiers RTF", "*.rtf", TView::kText},
    {"Toutes Images", "*.bmp;*.ico;*.wmf;*.emf;*.jpg;*.pcx;*.gif", TView::kPicture},
    {"Image Bitmap", "*.bmp", TView::kPicture},
    {"MetaFichier Windows", "*.wmf;*.emf", TView::kPicture},
    {"Icône Windows", "*.ico", TView::kPicture},
    {"Image JPEG", "*.jpg;*.jpeg", TView::kPicture},
    {"Image GIF", "*.gif", TView::kPicture},
    {"Tout Fichier (binaire)", "*.*", TView::kDump},
    {"Tout Fichier (texte)", "*.*", TView::kText},
};
inline constexpr int kFilterEntryCount = int(std::size(kFilterEntries));

// "label|mask|label|mask...", the text the filter list is given.
QString FilterText();

// The entry a user would pick to see FileName: the narrowest entry whose mask names its
// extension (so "Image Bitmap" rather than "Toutes Images"), else the first entry that shows any
// file as a dump.
int FilterEntryFor(const QString& FileName);
