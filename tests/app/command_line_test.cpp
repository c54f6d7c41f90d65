// The command line and the file-type table it shares with the window: what each command line
// asks for, and which filter entry a file is shown under.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "CommandLine.h"
#include "FilterTable.h"

namespace {

// One row of the parse table: the arguments, the expected action, the expected DumpFile and
// ViewFile (empty when none), and a piece the refusal must hold.
struct LineCase {
    QStringList arguments;  // after the program's own path
    TCommandLine::TAction action;
    const char* dump;
    const char* view;
    const char* error;  // a piece of the refusal, or nullptr
};

// The rows pin the parser's rules. After "--" every word is a file name. The first plain word is
// the dump file, and later plain words are dropped. The value after --voir is taken as written,
// even "--help". A file given first leaves ViewFile empty, as in a.bin --voir b.gif. --help wins
// over a file. Of --version and --help, the first given wins. A missing or empty --voir value, or
// an unknown option, refuses.
const LineCase kLines[] = {
    {{}, TCommandLine::kOpenWindow, "", "", nullptr},
    {{"notes.txt"}, TCommandLine::kOpenWindow, "notes.txt", "", nullptr},
    {{"\"mes notes\".txt"}, TCommandLine::kOpenWindow, "\"mes notes\".txt", "", nullptr},
    {{"--voir", "l'\"été\".gif"}, TCommandLine::kOpenWindow, "", "l'\"été\".gif", nullptr},
    {{"premier", "second"}, TCommandLine::kOpenWindow, "premier", "", nullptr},
    {{"-x"}, TCommandLine::kOpenWindow, "-x", "", nullptr},  // one dash: a file name
    {{"--voir", "chat.gif"}, TCommandLine::kOpenWindow, "", "chat.gif", nullptr},
    {{"--voir=chat.gif"}, TCommandLine::kOpenWindow, "", "chat.gif", nullptr},
    {{"--voir", "--help"}, TCommandLine::kOpenWindow, "", "--help", nullptr},
    {{"--", "--help"}, TCommandLine::kOpenWindow, "--help", "", nullptr},
    {{"--", "--voir", "x"}, TCommandLine::kOpenWindow, "--voir", "", nullptr},
    {{"./--help"}, TCommandLine::kOpenWindow, "./--help", "", nullptr},
    {{"a.bin", "--voir", "b.gif"}, TCommandLine::kOpenWindow, "a.bin", "", nullptr},
    {{"--"}, TCommandLine::kOpenWindow, "", "", nullptr},
    {{"--help"}, TCommandLine::kPrintHelp, "", "", nullptr},
    {{"fichier", "--help"}, TCommandLine::kPrintHelp, "", "", nullptr},
    {{"--version", "--help"}, TCommandLine::kPrintVersion, "", "", nullptr},
    {{"--voir"}, TCommandLine::kRefuse, "", "", "« --voir » demande un nom de fichier"},
    {{"--voir="}, TCommandLine::kRefuse, "", "", "« --voir » demande un nom de fichier"},
    {{"--aide"}, TCommandLine::kRefuse, "", "", "option inconnue « --aide »"},
    {{"--help=oui"}, TCommandLine::kRefuse, "", "", "option inconnue « --help=oui »"},
    {{"fichier", "--vue", "x"}, TCommandLine::kRefuse, "", "", "option inconnue « --vue »"},
};

// Each row is parsed behind a program path, as the process receives its arguments. SCOPED_TRACE
// names the row in any failure.
TEST(CommandLine, EachLineAsksForWhatItSays) {
    for (const LineCase& c : kLines) {
        const QString shown = c.arguments.join(u' ');
        SCOPED_TRACE(shown.toStdString());
        const TCommandLine line = ParseCommandLine(QStringList{"mirandel"} + c.arguments);
        EXPECT_EQ(line.Action, c.action);
        EXPECT_EQ(line.DumpFile, QString::fromUtf8(c.dump));
        EXPECT_EQ(line.ViewFile, QString::fromUtf8(c.view));
        if (c.error) {
            // A refusal must carry the program prefix, the row's reason and a closing hint. A row
            // without an error needs Error to be empty.
            EXPECT_TRUE(line.Error.contains(QString::fromUtf8(c.error)))
                << line.Error.toStdString();
            EXPECT_TRUE(line.Error.startsWith(QLatin1String("mirandel : ")));
            EXPECT_TRUE(line.Error.endsWith(QLatin1String("pour plus d'informations.\n")));
        } else {
            EXPECT_TRUE(line.Error.isEmpty());
        }
    }
}

// Help must name every filter label, so a new entry in kFilterEntries fails here until the help
// text mentions it.
TEST(CommandLine, HelpNamesEveryOptionAndFileType) {
    const QString help = HelpText();
    for (const char* piece : {"--voir FICHIER", "--help", "--version", "Utilisation : mirandel"})
        EXPECT_TRUE(help.contains(QLatin1String(piece))) << piece;
    for (const TFilterEntry& entry : kFilterEntries)
        EXPECT_TRUE(help.contains(QString::fromUtf8(entry.Label))) << entry.Label;
    // MIRANDEL_VERSION is a string literal, joined to its neighbours by adjacent-literal
    // concatenation.
    EXPECT_EQ(VersionText(), QStringLiteral("mirandel (Le Mirandel) " MIRANDEL_VERSION "\n"));
}

// The program itself, with no display at all: what needs no window answers before one would be
// opened, with its exit code.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    // One run of the built program: the exit code it must end with, and a piece each stream must
    // hold. An empty piece asks nothing of that stream.
    struct RunCase {
        QStringList arguments;
        int code;
        const char* out;  // a piece of standard output, or ""
        const char* err;  // a piece of standard error, or ""
    };
    const RunCase kRuns[] = {
        {{"--help"}, 0, "Utilisation : mirandel [FICHIER]", ""},
        {{"--version"}, 0, "mirandel (Le Mirandel) " MIRANDEL_VERSION "\n", ""},
        {{"--inconnue"},
         2,
         "",
         "mirandel : option inconnue « --inconnue »\nEssayez « mirandel --help »"},
        {{"--voir"}, 2, "", "l'option « --voir » demande un nom de fichier"},
    };
    // Without the display variables and the platform choice, these runs have no display at all.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    for (const RunCase& run : kRuns) {
        SCOPED_TRACE(run.arguments.join(u' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(MIRANDEL_PROGRAM), run.arguments);
        // A minute bounds a run that hangs instead of answering. ASSERT leaves the whole test, so
        // later rows are not run.
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end within a minute";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), run.code);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        if (*run.out) {
            EXPECT_TRUE(out.contains(QString::fromUtf8(run.out))) << out.toStdString();
        }
        if (*run.err) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(run.err))) << err.toStdString();
        }
        // Only one stream may hold text. A row expecting output needs standard error empty, and a
        // row expecting only an error (such as --inconnue, code 2) needs standard output empty.
        EXPECT_TRUE(*run.out ? err.isEmpty() : out.isEmpty())
            << out.toStdString() << err.toStdString();
    }
}

// Labels and patterns alternate, joined by '|', in table order. The two last entries share *.*, so
// only their labels tell them apart.
TEST(FilterTable, TextIsTheTenEntriesInOrder) {
    EXPECT_EQ(FilterText(),
              QString::fromUtf8(
                  "Fichiers Texte|*.txt|Fichiers RTF|*.rtf|"
                  "Toutes Images|*.bmp;*.ico;*.wmf;*.emf;*.jpg;*.pcx;*.gif|Image Bitmap|*.bmp|"
                  "MetaFichier Windows|*.wmf;*.emf|Icône Windows|*.ico|Image JPEG|*.jpg;*.jpeg|"
                  "Image GIF|*.gif|Tout Fichier (binaire)|*.*|Tout Fichier (texte)|*.*"));
}

// Matching uses the last extension and ignores case (LETTRE.RTF, dessin.EMF). A double extension,
// a folder with an extension, or a bare "gif" falls to the binary entry. pcx has no entry of its
// own and goes under Toutes Images.
TEST(FilterTable, AFileGoesUnderTheEntryAUserWouldPick) {
    const std::pair<const char*, const char*> kFiles[] = {
        {"/tmp/notes.txt", "Fichiers Texte"},
        {"lettre.rtf", "Fichiers RTF"},
        {"LETTRE.RTF", "Fichiers RTF"},
        {"carte.bmp", "Image Bitmap"},
        {"dessin.wmf", "MetaFichier Windows"},
        {"dessin.EMF", "MetaFichier Windows"},
        {"icone.ico", "Icône Windows"},
        {"photo.jpg", "Image JPEG"},
        {"photo.jpeg", "Image JPEG"},
        {"anim.gif", "Image GIF"},
        {"vieux.pcx", "Toutes Images"},
        {"archive.tar.gz", "Tout Fichier (binaire)"},
        {"sans_extension", "Tout Fichier (binaire)"},
        {"/a.gif/dossier.bin", "Tout Fichier (binaire)"},
        {"gif", "Tout Fichier (binaire)"},
    };
    for (const auto& [file, label] : kFiles) {
        const int entry = FilterEntryFor(QString::fromUtf8(file));
        // The index is checked against the table bounds before kFilterEntries is read. ASSERT ends
        // the test at the first index out of range.
        ASSERT_GE(entry, 0) << file;
        ASSERT_LT(entry, kFilterEntryCount) << file;
        EXPECT_STREQ(kFilterEntries[entry].Label, label) << file;
    }
}

}  // namespace
