// The hex command writes exactly the text the hex view shows for the same bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "HexMemo.h"
#include "OutilRun.h"
#include "Streams.h"

using outil_test::DataFile;
using outil_test::RunOutil;

namespace {

// The whole text of a hex view holding the file.
std::string ViewText(const QString& path) {
    // Builds the text the hex view shows: the whole file is read through ReadTab into Tab, TabSize
    // gives its length, and the text is taken from a select-all once Update has run.
    THexMemo memo;
    const int handle = FileOpen(path, fmOpenRead | fmShareDenyNone);
    // A failed open is reported without stopping the test, so the comparison below still runs.
    EXPECT_GE(handle, 0);
    // Seeking to the end answers the file's size, which is both how much ReadTab reads and the
    // view's length.
    const int64_t size = FileSeek(handle, 0, soFromEnd);
    memo.Tab = THexMemo::ReadTab(handle, unsigned(size));
    memo.TabSize = unsigned(size);
    FileClose(handle);
    memo.Update();
    memo.SelectAll();
    return memo.GetSelText();
}

// Lines first .. last-1 of a text whose lines end with CR LF.
std::string LinesOf(const std::string& text, size_t first, size_t last) {
    // starts holds the offset where each line begins: 0, then the byte after every CR LF. For
    // "a\r\nb\r\n" it is {0, 3, 6}, its last entry the text's end, so starts.size() - 1 counts the
    // complete lines; a last line without CR LF is never part of the answer.
    std::vector<size_t> starts{0};
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        starts.push_back(at + 2);
    // Both ends are clamped to that count, so SIZE_MAX means up to the end and a range past the
    // end gives an empty text; with {0, 3, 6}, LinesOf(text, 1, SIZE_MAX) answers "b\r\n".
    first = std::min(first, starts.size() - 1);
    last = std::min(last, starts.size() - 1);
    return text.substr(starts[first], starts[last] - starts[first]);
}

struct HexCase {
    const char* file;
    QStringList options;
    // firstLine and endLine are a half-open range of the view's lines; endLine 0 means the output
    // must be empty.
    size_t firstLine, endLine;  // the view's lines the output must be
};

TEST(HexCommand, WritesTheViewsLines) {
    const size_t all = SIZE_MAX;
    const HexCase cases[] = {
        {"gif/gts_gif87a.gif", {}, 0, all},          // 35 bytes: a short last line
        {"jpeg/gdkpixbuf_comment.jpg", {}, 0, all},  // offsets of four and then five digits
        {"jpeg/gdkpixbuf_comment.jpg", {"--debut", "13", "--longueur", "20"}, 1, 5},
        {"jpeg/gdkpixbuf_comment.jpg", {"--debut", "0xFFF8", "--longueur", "16"}, 8191, 8193},
        {"jpeg/gdkpixbuf_comment.jpg", {"--debut=191864"}, 23983, all},  // the file's last line
        {"gif/gts_gif87a.gif", {"--longueur", "0"}, 0, 0},
        {"gif/gts_gif87a.gif", {"--debut", "1000"}, 0, 0},  // beyond the end: nothing
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options.join(' ').toStdString());
        const QString path = DataFile(c.file);
        const auto result = RunOutil(QStringList{"hex", path} + c.options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        // An empty range skips ViewText altogether, so the cases with --longueur 0 and with a
        // start past the 35-byte file expect no output at all.
        const std::string expected =
            c.endLine == 0 ? std::string() : LinesOf(ViewText(path), c.firstLine, c.endLine);
        EXPECT_EQ(result.out.toStdString(), expected);
    }
}

// A file of zero bytes is no error: exit 0 and nothing on standard output.
TEST(HexCommand, EmptyFileGivesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vide");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto result = RunOutil({"hex", path});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
}

struct FailureCase {
    QStringList arguments;
    int exitCode;
    const char* message;
};

// Unreadable inputs, a missing file and a folder alike, exit with 1; every fault in the arguments
// exits with 2. In each case the message goes to standard error and nothing to standard output.
TEST(HexCommand, FailuresExitWithTheirCodeAndMessage) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("absent.bin");
    const QString sample = DataFile("gif/gts_gif87a.gif");
    const FailureCase cases[] = {
        {{"hex", missing}, 1, "Impossible de lire le fichier"},
        {{"hex", dir.path()}, 1, "Impossible de lire le fichier"},
        {{"hex"}, 2, "argument manquant"},
        {{"hex", sample, sample}, 2, "argument de trop"},
        {{"hex", sample, "--debut", "douze"}, 2, "nombre attendu"},
        {{"hex", sample, "--debut", "-5"}, 2, "nombre attendu"},
        {{"hex", sample, "--longueur"}, 2, "attend une valeur"},
        {{"hex", sample, "--largeur", "3"}, 2, "option inconnue"},
        {{"hexa", sample}, 2, "commande inconnue"},
        {{}, 2, "Utilisation"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = RunOutil(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
}

// Each command's --aide answers 0 and starts its standard output with its own usage line; the bare
// --aide must mention the exit codes, and --version prints one exact line built from
// MIRANDEL_VERSION.
TEST(Help, EveryCommandExplainsItselfInFrench) {
    for (const char* command : {"info", "hex", "png", "vignette"}) {
        SCOPED_TRACE(command);
        const auto result = RunOutil({command, "--aide"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.startsWith("Utilisation : mirandel-outil " + QByteArray(command)));
    }
    const auto result = RunOutil({"--aide"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(result.out).contains("Codes de sortie"));
    const auto version = RunOutil({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.toStdString(), "mirandel-outil (Le Mirandel) " MIRANDEL_VERSION "\n");
}

}  // namespace

// One fault reads the same from every command, in French: the system's and libjpeg's English
// words never reach the user, and a picture refused for its extension names that extension.
TEST(Failures, EveryCommandWordsAFaultTheSameInFrench) {
    // Five faults are prepared in a temporary folder: a missing JPEG, the folder itself, a text
    // file, the first three quarters of a real JPEG, and a .jpg holding plain text.
    QTemporaryDir dir;
    const QString missing = dir.filePath("absent.jpg");
    const QString text = dir.filePath("notes.txt");
    const QString cut = dir.filePath("coupe.jpg");
    const QString fake = dir.filePath("faux.jpg");
    // ASSERT_TRUE inside this lambda returns from the lambda alone, so a failed open is reported
    // and the test goes on.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(text, "Bonjour\n");
    QFile photo(DataFile("jpeg/go_video-001.jpeg"));
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    const QByteArray whole = photo.readAll();
    write(cut, whole.left(whole.size() * 3 / 4));
    write(fake, "pas du tout une image");
    const QString out = dir.filePath("sortie.png");
    // said is the wording after the path; dumped and described mark the inputs that hex and info
    // accept rather than refuse.
    const struct {
        QString path;
        const char* said;  // after "mirandel-outil : PATH : "
        bool dumped;       // hex reads any file
        bool described;    // info describes text files too
    } cases[] = {
        {missing, "Impossible de lire le fichier (fichier introuvable)", false, false},
        {dir.path(), "Impossible de lire le fichier (c'est un dossier)", false, false},
        {text, "Format graphique non supporté (Extension de fichier graphique inconnue (.txt))",
         true, true},
        {cut, "Impossible de lire le fichier (Fichier JPEG tronqué)", true, false},
        {fake, "Format graphique non supporté (Ce n'est pas un fichier JPEG)", true, false},
    };
    for (const auto& c : cases) {
        // Every command must write exactly this one line to standard error: the program's name,
        // the path as given, then the French wording.
        const QString expected =
            QStringLiteral("mirandel-outil : %1 : %2\n").arg(c.path, QString::fromUtf8(c.said));
        const QList<QStringList> commands = {{"info", c.path},
                                             {"info", "--json", c.path},
                                             {"png", c.path, out},
                                             {"vignette", "-s", "64", c.path, out},
                                             {"hex", c.path}};
        for (const QStringList& command : commands) {
            // hex dumps any readable file and info describes text files, so those pairs succeed
            // and are skipped.
            if ((command[0] == "hex" && c.dumped) || (command[0] == "info" && c.described))
                continue;
            SCOPED_TRACE(command.join(' ').toStdString());
            const auto result = RunOutil(command);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err.toStdString(), expected.toStdString());
            // Checked after every command, so no command may leave its output behind when it
            // fails.
            EXPECT_FALSE(QFile::exists(out));
        }
    }
}
