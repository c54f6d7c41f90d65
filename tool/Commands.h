// The commands of mirandel-outil. Each takes the words after its name and answers the exit
// code; failures are raised as UsageError or FileError (Cli.h).
#pragma once

#include <QStringList>

namespace outil {

// Describes a file: info FICHIER [--json].
int Info(const QStringList& words);
// The hex view's lines on standard output: hex FICHIER [--debut N] [--longueur N].
int Hex(const QStringList& words);
// A picture rendered to PNG: png FICHIER SORTIE.png [--taille LxH] [--image N | --toutes].
int Png(const QStringList& words);
// A picture written as GIF: gif ENTREE SORTIE.gif [--optimiser] [--couleurs N]
// [--reduction MODE] [--tramage MODE] [--taille LxH].
int Gif(const QStringList& words);
// A thumbnail for the file manager: vignette -s TAILLE ENTREE SORTIE.
int Thumbnail(const QStringList& words);

// The whole program: the words after its own name; answers the exit code.
int Run(const QStringList& words);

}  // namespace outil
