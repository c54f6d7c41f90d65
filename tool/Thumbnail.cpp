// The vignette command: a thumbnailer as freedesktop.org desktops call it (the .thumbnailer file
// beside this one). The file manager runs it on whatever lands in a folder, so the work is
// bounded: a wall-clock limit and a cap on the data the process may allocate.
#include <sys/resource.h>
#include <unistd.h>

#include <QUrl>
#include <csignal>

#include "Cli.h"
#include "Commands.h"
#include "Output.h"
#include "Render.h"

namespace outil {

namespace {
// The limits the help text states.
constexpr unsigned kSeconds = 5;
constexpr rlim_t kDataBytes = rlim_t(512) << 20;

extern "C" void OutOfTime(int) {
    static const char message[] = "mirandel-outil vignette : délai dépassé\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kFileFailed);
}

void BoundTheWork() {
    std::signal(SIGALRM, OutOfTime);
    alarm(kSeconds);
    // The sanitizers reserve terabytes of address space for their own books; a cap on data would
    // stop them, not the file.
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{kDataBytes, kDataBytes};
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

QString LocalPath(const QString& argument) {
    if (argument.startsWith(u"file:", Qt::CaseInsensitive)) return QUrl(argument).toLocalFile();
    return argument;
}
}  // namespace

int Thumbnail(const QStringList& words) {
    const Arguments args(words, {"-s"}, {});
    args.ExpectOperands(2);
    if (!args.Has("-s")) throw UsageError{QStringLiteral("l'option -s TAILLE est obligatoire")};
    const Size square = ParseSize(*args.Value("-s"), "-s");
    if (square.width != square.height)
        throw UsageError{QStringLiteral("-s : un seul nombre, le côté du carré")};
    const QString input = LocalPath(args.Operands()[0]), output = args.Operands()[1];

    BoundTheWork();
    const auto drawing = Drawing::Load(input);
    const QSize natural = drawing->NaturalSize();
    QSize size = natural.scaled(square.width, square.width, Qt::KeepAspectRatio);
    if (!drawing->Scalable() && size.width() > natural.width()) size = natural;
    size = size.expandedTo(QSize(1, 1));
    QByteArray png;
    drawing->Render(size, 0, 0, [&](int, const QImage& picture) {
        png = EncodePng(picture, input);
        return false;
    });
    if (png.isEmpty()) throw FileError{input, QString::fromUtf8(kUnsupportedPicture), QString()};
    alarm(0);  // the file is written whole or not at all, never cut by the alarm
    WriteFiles({{output, png}});
    return kSuccess;
}

}  // namespace outil
