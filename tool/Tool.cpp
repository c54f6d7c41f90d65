// The program's entry once Qt is set up: the command table, help texts and the mapping of
// failures to exit codes and messages.
#include <QCoreApplication>
#include <iterator>

#include "Cli.h"
#include "Commands.h"

namespace outil {

namespace {

// One row of the command table. Find matches name exactly against the first word after the program
// name. run receives the words that follow the command name and returns the process exit code.
// usage and help are UTF-8 bytes, so they are read with QString::fromUtf8 wherever they are
// printed.
struct Command {
    const char* name;
    int (*run)(const QStringList&);
    const char* usage;  // the synopsis after the program's name
    const char* help;   // what the command does, its options
};

// GeneralHelp lists the commands in this order. Find returns the first row whose name matches, so
// a second row with the same name would never be reached.
const Command kCommands[] = {
    {"info", Info, "info FICHIER [--json]",
     "Décrit le fichier tel que les lecteurs du Mirandel le lisent.\n"
     "  GIF : version, écran logique, tables de couleurs, chaque image (position, taille,\n"
     "        entrelacement, couleurs locales, délai, disposition, transparence), nombre de\n"
     "        boucles, commentaires, blocs d'application, avertissements du lecteur ;\n"
     "  PCX : champs de l'en-tête et conversion ; BMP, ICO, JPEG : taille, profondeur,\n"
     "        entrées d'une icône ;\n"
     "  WMF, EMF : taille, cadre, enregistrements joués par type et enregistrements ignorés ;\n"
     "  RTF : jeu de caractères, page de code, table des polices, images, tableaux ;\n"
     "  TXT : encodage détecté (UTF-8, UTF-16, Shift-JIS, GB18030, Big5, EUC-KR, KOI8-R,\n"
     "        pages de code Windows...), marque d'ordre des octets, caractères, lignes.\n"
     "\n"
     "  --json         la même description en JSON, pour les scripts\n"},
    {"hex", Hex, "hex FICHIER [--debut N] [--longueur N]",
     "Écrit sur la sortie standard le vidage hexadécimal du fichier, ligne pour ligne comme\n"
     "la vue hexadécimale le montre : position, huit octets en hexadécimal, huit caractères,\n"
     "chaque ligne terminée par CR LF. La mémoire employée ne dépend pas de la taille du\n"
     "fichier.\n"
     "\n"
     "  --debut N      commence à la ligne qui contient l'octet N (défaut : 0)\n"
     "  --longueur N   s'arrête à la ligne qui contient l'octet N-1 après le début\n"
     "                 (défaut : jusqu'à la fin du fichier)\n"
     "\n"
     "N est décimal, ou hexadécimal précédé de 0x.\n"},
    {"png", Png, "png FICHIER SORTIE.png [--taille LxH] [--image N | --toutes]",
     "Dessine le fichier comme la vue image le montre et l'enregistre en PNG : BMP, ICO,\n"
     "JPEG, PCX, GIF, métafichiers WMF et EMF, et documents RTF (leur première page, sur la\n"
     "largeur d'une page A4). Les images d'un GIF animé sont composées comme pendant\n"
     "l'animation. Le format est reconnu à l'extension, ou au contenu si l'extension est\n"
     "inconnue.\n"
     "\n"
     "  --taille LxH   taille de l'image produite, 64 mégapixels au plus (défaut : la taille\n"
     "                 propre du fichier, réduite au besoin à 16384 pixels de côté et\n"
     "                 64 mégapixels ; une page A4 à 96 points par pouce pour un document)\n"
     "  --image N      l'image N d'un GIF animé, à partir de 1 (défaut : 1)\n"
     "  --toutes       toutes les images, dans SORTIE-1.png, SORTIE-2.png...\n"
     "                 (numéros complétés de zéros à la largeur du dernier)\n"
     "\n"
     "Aucun fichier n'est écrit si une image ne peut pas être produite.\n"},
    {"gif", Gif,
     "gif ENTRÉE SORTIE.gif [--optimiser] [--couleurs N] [--reduction MODE] [--tramage MODE] "
     "[--taille LxH]",
     "Enregistre en GIF une image que le Mirandel lit : un GIF (animé ou non), ou une image\n"
     "BMP, ICO, JPEG, PCX, un métafichier WMF ou EMF (dessiné à sa taille ou à celle\n"
     "demandée), réduite à 256 couleurs au plus. Une image qui en a moins les garde toutes.\n"
     "\n"
     "  --optimiser      rend le fichier plus petit sans rien changer à ce qu'il montre :\n"
     "                   chaque image réduite à ce qui change, pixels inchangés rendus\n"
     "                   transparents, images identiques fusionnées (leurs délais\n"
     "                   additionnés), tables de couleurs réduites aux couleurs employées,\n"
     "                   compression LZW ajustée à chaque image ; un GIF déjà plus petit\n"
     "                   tel quel est recopié\n"
     "  --couleurs N     au plus N couleurs, de 2 à 256 (défaut : 256)\n"
     "  --reduction MODE comment choisir la palette (défaut : adaptative) :\n"
     "                   adaptative (tirée de l'image), adaptative-windows (tirée de\n"
     "                   l'image, plus les 20 couleurs de Windows), web (216 couleurs),\n"
     "                   windows20, windows256, gris-windows, gris (N niveaux de gris),\n"
     "                   monochrome (noir et blanc), aucune (les couleurs telles quelles\n"
     "                   tant qu'elles tiennent)\n"
     "  --tramage MODE   comment placer les couleurs (défaut : floyd-steinberg) : aucun\n"
     "                   (la plus proche), floyd-steinberg, stucki, sierra, jajuni,\n"
     "                   steve-arche, burkes\n"
     "  --taille LxH     taille de l'image convertie (pas pour un GIF ; défaut : sa taille\n"
     "                   propre)\n"
     "\n"
     "Un GIF n'est réduit que si --couleurs, --reduction ou --tramage est donné : toutes\n"
     "ses images prennent alors une même palette. Rien n'est écrit si le fichier ne peut\n"
     "pas être lu ou converti.\n"},
    {"vignette", Thumbnail, "vignette -s TAILLE ENTREE SORTIE",
     "Vignette PNG pour le gestionnaire de fichiers (convention freedesktop.org) : le fichier\n"
     "ENTREE (chemin ou URI file://) réduit pour tenir dans un carré de TAILLE pixels, sans\n"
     "agrandir les images plus petites (les métafichiers et documents sont dessinés à la\n"
     "taille voulue). Le travail est borné en temps (5 secondes) et en mémoire (512 Mo) ;\n"
     "au-delà, la commande échoue sans rien écrire.\n"
     "\n"
     "  -s TAILLE      côté du carré, en pixels\n"},
};

// This prefixes every message and synopsis, so the user sees the same program name whatever name
// the binary was started under.
const char* const kProgram = "mirandel-outil";

// For the vignette row this gives "Utilisation : mirandel-outil vignette -s TAILLE ENTREE SORTIE"
// followed by a newline. It is shown both with a command's help and after a usage error.
QString Usage(const Command& command) {
    return QStringLiteral("Utilisation : %1 %2\n")
        .arg(QLatin1String(kProgram), QString::fromUtf8(command.usage));
}

// The text has three parts: a header, one synopsis line per command, and a footer explaining
// --aide, --version and the exit codes.
QString GeneralHelp() {
    QString text = QStringLiteral(
                       "Utilisation : %1 COMMANDE [OPTIONS]\n"
                       "\n"
                       "Les lecteurs de fichiers du Mirandel, sans écran.\n"
                       "\n"
                       "Commandes :\n")
                       .arg(QLatin1String(kProgram));
    // Each command gets a line that is indented two spaces, so adding a row to kCommands adds it
    // here with no other change.
    for (const Command& command : kCommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(kProgram), QString::fromUtf8(command.usage));
    // The footer holds %1 twice. QString::arg replaces every occurrence of the lowest-numbered
    // marker, so both become the program name.
    text += QStringLiteral(
                "\n"
                "%1 COMMANDE --aide décrit une commande ; %1 --version donne la version.\n"
                "\n"
                "Codes de sortie : 0 réussite ; 1 fichier illisible, non décodable ou sortie\n"
                "impossible à écrire ; 2 mauvaise utilisation. Un travail de plus d'une seconde\n"
                "montre sa progression sur la sortie d'erreur quand c'est un terminal.\n")
                .arg(QLatin1String(kProgram));
    return text;
}

// The French --aide and the usual -h and --help all count. Run checks them in first position, and
// RunCommand checks them anywhere among the command's words.
bool AsksForHelp(const QString& word) {
    return word == u"--aide" || word == u"-h" || word == u"--help";
}

// This is a linear search over the static table. The returned pointer stays valid for the whole
// run, and nullptr means the name is unknown.
const Command* Find(const QString& name) {
    for (const Command& command : kCommands)
        if (name == QLatin1String(command.name)) return &command;
    return nullptr;
}

// Help is looked for before the command parses anything. So "png --aide x.gif" prints the synopsis
// and help and exits 0, even though the options would otherwise be wrong.
int RunCommand(const Command& command, const QStringList& words) {
    for (const QString& word : words) {
        // The scan stops at "--", so an operand spelled "--aide" after it reaches the command
        // instead of being taken as a request for help.
        if (word == u"--") break;
        if (AsksForHelp(word)) {
            WriteOut((Usage(command) + u'\n' + QString::fromUtf8(command.help)).toStdString());
            return kSuccess;
        }
    }
    // Only UsageError is caught here, because its message is completed with this command's
    // synopsis. FileError thrown by the command passes up to Run's handler.
    try {
        return command.run(words);
    } catch (const UsageError& e) {
        WriteErr(QStringLiteral("%1 %2 : %3\n")
                     .arg(QLatin1String(kProgram), QLatin1String(command.name), e.message) +
                 Usage(command));
        return kBadUsage;
    }
}

}  // namespace

// words excludes the program's own name, since main passes arguments().mid(1). The checks run in a
// fixed order: no words, help, --version, then a command name.
int Run(const QStringList& words) {
    try {
        // Running with nothing is a usage failure, so the general help goes to standard error with
        // code 2 rather than to standard output with code 0.
        if (words.isEmpty()) {
            WriteErr(GeneralHelp());
            return kBadUsage;
        }
        if (AsksForHelp(words[0])) {
            WriteOut(GeneralHelp().toStdString());
            return kSuccess;
        }
        // --version is only recognised as the first word. MIRANDEL_VERSION is pasted into the
        // literal at compile time, so it must expand to a string literal.
        if (words[0] == u"--version") {
            WriteOut(QStringLiteral("%1 (Le Mirandel) " MIRANDEL_VERSION "\n")
                         .arg(QLatin1String(kProgram))
                         .toStdString());
            return kSuccess;
        }
        const Command* command = Find(words[0]);
        // For an unknown name, the error line and a blank line come before the full help, which
        // lists the commands that do exist.
        if (!command) {
            WriteErr(QStringLiteral("%1 : commande inconnue : %2\n\n")
                         .arg(QLatin1String(kProgram), words[0]) +
                     GeneralHelp());
            return kBadUsage;
        }
        // The command's own name is dropped, so the command sees only its options and operands.
        return RunCommand(*command, words.mid(1));
    } catch (const FileError& e) {
        // This produces a message such as "mirandel-outil : a.gif : message", naming the file and
        // the reason, and returns exit code 1.
        QString text =
            QStringLiteral("%1 : %2 : %3").arg(QLatin1String(kProgram), e.path, e.message);
        // The detail is added in parentheses only when it exists and says something the message
        // does not. For example, a detail equal to the message is not printed twice.
        if (!e.detail.isEmpty() && e.detail != e.message)
            text += QStringLiteral(" (%1)").arg(e.detail);
        WriteErr(text + u'\n');
        return kFileFailed;
    }
}

}  // namespace outil
