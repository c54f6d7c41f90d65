// Metafile corpus: render time of every corpus metafile at 800 x 600 beside real renderers of
// the same files, likeness to the reference renderings, and EMF+ counts.
//
//   bench_metafile_corpus [--out DIR] [--corpus DIR]
//
// Timing, in paired rounds (see paired.h): in each round ours and the peer render every file
// the peer can draw once, into a fresh 800 x 600 picture; the ratio of a round is the peer's
// total over ours. The peers are Debian's: libwmf (its GD device) for WMF, and for EMF libemf2svg
// (EMF to SVG) followed by librsvg drawing that SVG with cairo. A peer may crash or hang on a
// damaged file: each file is first tried by the peer in a child process, and only those it
// draws are timed, except those on which it damages its own memory (kPeerDamagesMemory). The
// peer's steady runs take place in a child process of its own, which renders the files whenever
// the parent asks and answers its processor time, so that whatever the peer does to its heap
// cannot touch ours. First use: each round, one fresh process per side renders the same files
// once.
//
// Likeness: the picture is rendered with its own proportions (longer side 1024), trimmed to the
// drawn area as the references are, both are reduced to 64 x 64 grey and compared by RMSE
// (0-255). A file counts as close below kCloseRmse.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/metafile/Likeness.h"
#include "MetafilePicture.h"
#include "SysUtils.h"
#include "paired.h"
#include "peers/MetafilePeers.h"

namespace {

constexpr double kCloseRmse = 40.0;
constexpr int kWidth = 800, kHeight = 600;

QImage Render(const metafile::Picture& p, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.Play(painter, QRectF(0, 0, size.width(), size.height()));
    return image;
}

bool IsWmf(const QString& path) {
    return path.endsWith(".wmf", Qt::CaseInsensitive);
}

// Ours: parse and play into a fresh 800 x 600 picture.
bool RenderOurs(const QByteArray& bytes) {
    try {
        return !Render(metafile::Picture::Parse(bytes), QSize(kWidth, kHeight)).isNull();
    } catch (const Exception&) {
        return false;
    }
}

bool RenderPeer(const QString& path, const QByteArray& bytes) {
    return IsWmf(path) ? metafile_peers::RenderLibwmf(bytes.constData(), size_t(bytes.size()),
                                                      kWidth, kHeight)
                       : metafile_peers::RenderEmf2SvgRsvg(bytes.constData(), size_t(bytes.size()),
                                                           kWidth, kHeight);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files listed one per line in `list`.
QStringList ReadList(const QString& list) {
    return QString::fromUtf8(ReadFile(list)).split('\n', Qt::SkipEmptyParts);
}

// Renders every file of the list once by one side; answers false when one fails.
bool RenderAll(const std::vector<std::pair<QString, QByteArray>>& files, bool ours) {
    bool all = true;
    for (const auto& [path, bytes] : files)
        all &= ours ? RenderOurs(bytes) : RenderPeer(path, bytes);
    return all;
}

std::vector<std::pair<QString, QByteArray>> LoadAll(const QStringList& paths) {
    std::vector<std::pair<QString, QByteArray>> files;
    for (const QString& p : paths) files.push_back({p, ReadFile(p)});
    return files;
}

// Files on which the peer writes outside its heap blocks without crashing at once (found with
// valgrind: libemf2svg's text_convert writes 12 bytes before a block); the damaged heap brings
// the peer down some files later, so such a file is not one the peer draws.
const char* const kPeerDamagesMemory[] = {"metafile/emf/test-185.emf"};

bool PeerDamagesMemory(const QString& path) {
    return std::any_of(std::begin(kPeerDamagesMemory), std::end(kPeerDamagesMemory),
                       [&](const char* name) { return path.endsWith(QLatin1String(name)); });
}

// A child process that renders a list of files with the peer each time it reads a line, and
// answers the processor seconds of that render on a line.
class PeerServer {
  public:
    explicit PeerServer(const QString& list) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        std::string self = "/proc/self/exe", mode = "--peer-server", path = list.toStdString();
        char* argv[] = {self.data(), mode.data(), path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
    }
    ~PeerServer() {
        if (in_) std::fclose(in_);  // end of input: the child returns
        if (out_) std::fclose(out_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // The seconds of one render of every file by the peer; 0 when the child is gone.
    double Run() {
        char line[64];
        if (!in_ || !out_ || std::fputs("run\n", in_) < 0 || std::fflush(in_) != 0 ||
            !std::fgets(line, sizeof line, out_))
            return 0;
        return std::atof(line);
    }

  private:
    pid_t pid_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

// The child side of PeerServer.
int ServePeer(const std::vector<std::pair<QString, QByteArray>>& files) {
    bench::KeepFreedMemory();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::printf("%.9f\n", bench::Seconds([&] { RenderAll(files, false); }));
        std::fflush(stdout);
    }
    return 0;
}

double Median(std::vector<double> v) {
    return bench::Median(std::move(v));
}

struct Result {
    QString name;
    double ms = 0, rmse = -1;
    bool loaded = false, emfPlus = false, emfPlusOnly = false;
    QString error;
};

// Times the files the peer draws, WMF and EMF apart, and adds them to the summary.
void ComparePeers(const QStringList& drawable, const QString& scratch) {
    for (const bool wmf : {true, false}) {
        QStringList paths;
        for (const QString& p : drawable)
            if (IsWmf(p) == wmf) paths << p;
        if (paths.isEmpty()) continue;
        const QString list = scratch + (wmf ? "/wmf.list" : "/emf.list");
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        f.write(paths.join('\n').toUtf8());
        f.close();
        const auto files = LoadAll(paths);
        const std::string peer = wmf ? "libwmf (GD)" : "libemf2svg + librsvg";
        PeerServer server(list);
        const bench::Rounds steady = bench::SteadyTimed({"ours", peer}, [&](size_t c) {
            return c == 0 ? bench::Seconds([&] { RenderAll(files, true); }) : server.Run();
        });
        const bench::Rounds first = bench::FirstUse({"ours", peer}, [&](size_t c) {
            return std::vector<std::string>{c == 0 ? "ours" : "peer", list.toStdString()};
        });
        char what[120];
        std::snprintf(what, sizeof what, "%s: the %lld files the peer draws, 800 x 600",
                      wmf ? "WMF" : "EMF", (long long)paths.size());
        bench::Report(what, steady, first, {true, true});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bench::IsFirstUseChild(argc, argv) && argc == 4) {
        const auto files = LoadAll(ReadList(argv[3]));
        const bool ours = std::string(argv[2]) == "ours";
        return bench::FirstUseChild([&] { RenderAll(files, ours); });
    }
    if (argc == 3 && std::string(argv[1]) == "--peer-server")
        return ServePeer(LoadAll(ReadList(argv[2])));
    if (argc == 3 && std::string(argv[1]) == "--probe") {
        alarm(20);  // a peer that hangs on a file does not draw it
        return RenderPeer(argv[2], ReadFile(argv[2])) ? 0 : 1;
    }
    const QString shared = qEnvironmentVariable("MIRANDEL_SHARED_DIR");
    QString corpus = shared.isEmpty() ? QStringLiteral(MIRANDEL_TEST_DATA "/../../../shared/corpus")
                                      : shared + "/corpus";
    QString out;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--out") out = args[i + 1];
        if (args[i] == "--corpus") corpus = args[i + 1];
    }
    if (!out.isEmpty()) QDir().mkpath(out);

    struct Source {
        QString dir, references, pattern;
    };
    const Source sources[] = {{"metafile/emf", "metafile/reference-emf", "*.emf"},
                              {"metafile/wmf", "metafile/reference-wmf", "*.wmf"},
                              {"emf", "", "*.emf"},
                              {"wmf", "", "*.wmf"}};
    std::vector<Result> results;
    QStringList drawable;  // files that both we and the peer draw
    for (const Source& s : sources) {
        const QDir dir(corpus + "/" + s.dir);
        for (const QString& name : dir.entryList({s.pattern}, QDir::Files, QDir::Name)) {
            Result r;
            r.name = s.dir + "/" + name;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            metafile::Picture picture;
            try {
                picture = metafile::Picture::Parse(f.readAll());
                r.loaded = true;
            } catch (const Exception& e) {
                r.error = e.Message();
                results.push_back(r);
                continue;
            }
            r.emfPlus = picture.HasEmfPlus();
            r.emfPlusOnly = picture.EmfPlusOnly();
            std::vector<double> times;
            QImage frame;
            for (int k = 0; k < bench::kRounds; ++k) {
                QElapsedTimer t;
                t.start();
                frame = Render(picture, QSize(kWidth, kHeight));
                times.push_back(t.nsecsElapsed() / 1e6);
            }
            r.ms = Median(times);
            const QString path = dir.filePath(name);
            if (!PeerDamagesMemory(path) &&
                QProcess::execute(QCoreApplication::applicationFilePath(), {"--probe", path}) == 0)
                drawable << path;
            if (!s.references.isEmpty()) {
                const QString refPath =
                    corpus + "/" + s.references + "/" + QFileInfo(name).completeBaseName() + ".png";
                const QImage reference(refPath);
                const double w = std::max(picture.Width(), 1), h = std::max(picture.Height(), 1);
                const double k = 1024.0 / std::max(w, h);
                const QSize own(std::max(1, int(w * k)), std::max(1, int(h * k)));
                const QImage mine = Render(picture, own);
                if (!reference.isNull()) r.rmse = likeness::Rmse(mine, reference);
                if (!out.isEmpty())
                    mine.save(out + "/" + QFileInfo(name).completeBaseName() + ".png");
            } else if (!out.isEmpty()) {
                frame.save(out + "/" + s.dir.section('/', -1) + "-" +
                           QFileInfo(name).completeBaseName() + ".png");
            }
            results.push_back(r);
        }
    }

    std::vector<double> times, rmses;
    int close = 0, compared = 0, rejected = 0, plus = 0, plusOnly = 0;
    std::printf("%-44s %9s %7s  %s\n", "file", "ms", "rmse", "notes");
    for (const Result& r : results) {
        if (!r.loaded) {
            ++rejected;
            std::printf("%-44s %9s %7s  rejected: %s\n", qPrintable(r.name), "-", "-",
                        qPrintable(r.error));
            continue;
        }
        times.push_back(r.ms);
        if (r.rmse >= 0) {
            ++compared;
            rmses.push_back(r.rmse);
            if (r.rmse < kCloseRmse) ++close;
        }
        if (r.emfPlus) ++plus;
        if (r.emfPlusOnly) ++plusOnly;
        std::printf("%-44s %9.2f %7.1f  %s\n", qPrintable(r.name), r.ms, r.rmse,
                    r.emfPlusOnly ? "EMF+ only" : (r.emfPlus ? "EMF+ dual" : ""));
    }
    const double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    std::printf("\nfiles %zu, rejected %d\n", results.size(), rejected);
    std::printf("render 800x600: median %.2f ms, worst %.2f ms\n", Median(times), worst);
    std::printf("close to the reference (rmse < %.0f): %d of %d compared; median rmse %.1f\n",
                kCloseRmse, close, compared, Median(rmses));
    std::printf("EMF+ files: %d (EMF+ only: %d)\n\n", plus, plusOnly);
    std::printf(
        "Beside the peers (ratio = peer time / our time, median of %d paired rounds; above "
        "1, ours is faster)\n",
        bench::kRounds);
    QTemporaryDir scratch;
    ComparePeers(drawable, scratch.path());
    return 0;
}
