/*
 * Turns the argument list into one action, prints the help, version or refusal texts, and maps
 * each action to an exit code. ParseCommandLine walks the arguments once and returns at the first
 * --help, --version or faulty option, so no later argument is looked at. RunWithoutWindow then
 * prints that action's text and returns 0 or 2, or -1 to let the window open.
 */
#include "CommandLine.h"

#include <cstdio>

#include "FilterTable.h"

namespace {

const QString kProgram = QStringLiteral("mirandel");

QString Refusal(const QString& What) {
    return QStringLiteral("%1 : %2\nEssayez « %1 --help » pour plus d'informations.\n")
        .arg(kProgram, What);
}

// Builds a line with only the action and error set, so any file named earlier is dropped.
TCommandLine Only(TCommandLine::TAction Action, const QString& Error = QString()) {
    TCommandLine line;
    line.Action = Action;
    line.Error = Error;
    return line;
}

TCommandLine Refuse(const QString& What) {
    return Only(TCommandLine::kRefuse, Refusal(What));
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine line;
    bool optionsEnded = false;
    // Fills Slot only while neither file is set: with "a b --voir c", DumpFile is "a" and both
    // later names are ignored.
    auto nameFile = [&line](QString* Slot, const QString& Path) {
        if (line.DumpFile.isEmpty() && line.ViewFile.isEmpty()) *Slot = Path;
    };
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            // Taken as given: the shell has already removed its quoting, and a quote left in a
            // name belongs to the file's name.
            nameFile(&line.DumpFile, argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help")) {
            return Only(TCommandLine::kPrintHelp);
        } else if (argument == QLatin1String("--version")) {
            return Only(TCommandLine::kPrintVersion);
        } else if (argument == QLatin1String("--voir") ||
                   argument.startsWith(QLatin1String("--voir="))) {
            // Drops the six characters of "--voir": "--voir=x.txt" leaves "=x.txt", while a bare
            // "--voir" leaves nothing and takes the next argument instead.
            QString path = argument.mid(int(sizeof("--voir") - 1));
            if (path.isEmpty()) {
                // A bare --voir as the last argument finds no next one, so path stays empty and is
                // refused, as is "--voir=".
                if (i + 1 < Arguments.size()) path = Arguments[++i];
            } else {
                path.remove(0, 1);  // the "="
            }
            if (path.isEmpty())
                return Refuse(QStringLiteral("l'option « --voir » demande un nom de fichier"));
            nameFile(&line.ViewFile, path);
        } else {
            return Refuse(QStringLiteral("option inconnue « %1 »").arg(argument));
        }
    }
    return line;
}

QString HelpText() {
    QString text = QStringLiteral(
        "Utilisation : mirandel [FICHIER]\n"
        "         ou : mirandel --voir FICHIER\n"
        "Visionneuse de fichiers : texte, images et vidage hexadécimal.\n"
        "\n"
        "  FICHIER           ouvre la fenêtre avec le vidage hexadécimal de FICHIER\n"
        "  --voir FICHIER    ouvre la fenêtre sur le dossier de FICHIER et l'affiche\n"
        "                    sous le type de fichier de son extension\n"
        "  --help            affiche cette aide et quitte\n"
        "  --version         affiche la version et quitte\n"
        "  --                termine les options (pour un fichier dont le nom\n"
        "                    commence par « -- »)\n"
        "\n"
        "Types de fichier de la fenêtre :\n");
    // Lists every filter entry with its mask, in table order, so the help always matches the
    // filter list.
    for (const TFilterEntry& entry : kFilterEntries)
        text += QStringLiteral("  %1 (%2)\n")
                    .arg(QString::fromUtf8(entry.Label), QString::fromUtf8(entry.Mask));
    return text;
}

QString VersionText() {
    return QStringLiteral("mirandel (Le Mirandel) " MIRANDEL_VERSION "\n");
}

int RunWithoutWindow(const TCommandLine& Line) {
    // Converts to the local 8-bit encoding and flushes at once, so the text is out before the
    // process exits.
    auto print = [](std::FILE* Stream, const QString& Text) {
        std::fputs(Text.toLocal8Bit().constData(), Stream);
        std::fflush(Stream);
    };
    switch (Line.Action) {
        case TCommandLine::kPrintHelp:
            print(stdout, HelpText());
            return 0;
        case TCommandLine::kPrintVersion:
            print(stdout, VersionText());
            return 0;
        // A refused command line exits with 2, after help or version text the exit code is 0.
        case TCommandLine::kRefuse:
            print(stderr, Line.Error);
            return 2;
        case TCommandLine::kOpenWindow:
            break;
    }
    // Reached only for kOpenWindow: -1 tells the caller to open the window.
    return -1;
}
