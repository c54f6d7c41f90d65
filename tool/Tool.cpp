// The program's entry once Qt is set up: the command table, help texts and the mapping of
// failures to exit codes and messages.
#include <QCoreApplication>
#include <iterator>

#include "Cli.h"
#include "Commands.h"

namespace outil {

namespace {

struct Command {
    const char* name;
    int (*run)(const QStringList&);
    const char* usage;  // the synopsis after the program's name
    const char* help;   // what the command does, its options
};

const Command kCommands[] = {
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
};

const char* const kProgram = "mirandel-outil";

QString Usage(const Command& command) {
    return QStringLiteral("Utilisation : %1 %2\n")
        .arg(QLatin1String(kProgram), QString::fromUtf8(command.usage));
}

QString GeneralHelp() {
    QString text = QStringLiteral(
                       "Utilisation : %1 COMMANDE [OPTIONS]\n"
                       "\n"
                       "Les lecteurs de fichiers du Mirandel, sans écran.\n"
                       "\n"
                       "Commandes :\n")
                       .arg(QLatin1String(kProgram));
    for (const Command& command : kCommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(kProgram), QString::fromUtf8(command.usage));
    text += QStringLiteral(
                "\n"
                "%1 COMMANDE --aide décrit une commande.\n"
                "\n"
                "Codes de sortie : 0 réussite ; 1 fichier illisible, non décodable ou sortie "
                "impossible\n"
                "à écrire ; 2 mauvaise utilisation.\n")
                .arg(QLatin1String(kProgram));
    return text;
}

bool AsksForHelp(const QString& word) {
    return word == u"--aide" || word == u"-h" || word == u"--help";
}

const Command* Find(const QString& name) {
    for (const Command& command : kCommands)
        if (name == QLatin1String(command.name)) return &command;
    return nullptr;
}

int RunCommand(const Command& command, const QStringList& words) {
    for (const QString& word : words) {
        if (word == u"--") break;
        if (AsksForHelp(word)) {
            WriteOut((Usage(command) + u'\n' + QString::fromUtf8(command.help)).toStdString());
            return kSuccess;
        }
    }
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

int Run(const QStringList& words) {
    try {
        if (words.isEmpty()) {
            WriteErr(GeneralHelp());
            return kBadUsage;
        }
        if (AsksForHelp(words[0])) {
            WriteOut(GeneralHelp().toStdString());
            return kSuccess;
        }
        const Command* command = Find(words[0]);
        if (!command) {
            WriteErr(QStringLiteral("%1 : commande inconnue : %2\n\n")
                         .arg(QLatin1String(kProgram), words[0]) +
                     GeneralHelp());
            return kBadUsage;
        }
        return RunCommand(*command, words.mid(1));
    } catch (const FileError& e) {
        QString text =
            QStringLiteral("%1 : %2 : %3").arg(QLatin1String(kProgram), e.path, e.message);
        if (!e.detail.isEmpty() && e.detail != e.message)
            text += QStringLiteral(" (%1)").arg(e.detail);
        WriteErr(text + u'\n');
        return kFileFailed;
    }
}

}  // namespace outil
