// mirandel-outil beside its peers, each run as a program the way a user or a file manager runs it:
//   hex on a 1 GiB file beside xxd, both writing to /dev/null;
//   png of 12-megapixel photographs (JPEG, BMP, and GIF and PCX of 256 colours) beside
//   ImageMagick's convert, with the size of each one's file;
//   vignette -s 256 on every metafile of a corpus: median and worst time, peak memory.
// Contenders run in paired, interleaved rounds (paired.h): processor time of each run (user and
// system, from the child's own accounting), median of the per-round ratios. The input is read
// into the page cache beforehand for all. Every run is a fresh process, so the two memory
// treatments are those of paired.h given to the child programs alike:
//   steady     after a warm-up round, every child runs with the allocator keeping what it frees
//              (no separate mapping for large blocks, no trimming: glibc's tunables);
//   first use  every child runs with the default allocator.
//
//   bench_tool [METAFILE_DIR ...]   default: $MIRANDEL_SHARED_DIR/corpus/metafile, else the
//                                   sample metafiles of tests/data
//   MIRANDEL_BENCH_DIR              where the 1 GiB file goes (default: the temporary folder)
//   MIRANDEL_BENCH_HEX_MIB          its size in MiB (default 1024)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "paired.h"
#include "photograph.h"
#include "programs.h"

namespace {

using bench_programs::Run;
using bench_programs::RunResult;

// Reads a file once so that every contender finds it in the page cache.
void Warm(const std::string& path) {
    Run({"/bin/cat", path});
}

// Our command and the peer's in paired rounds, steady and first use; both in the shared report,
// with each side's peak memory and `details`.
void Pair(const std::string& what, const std::vector<std::string>& ours,
          const std::vector<std::string>& peer, const std::string& peerName,
          const std::function<std::string()>& details = {}) {
    const std::vector<std::vector<std::string>> commands{ours, peer};
    long peak[2] = {0, 0};
    bool failed = false;
    const auto runner = [&](bool steady) {
        return [&, steady](size_t c) {
            const RunResult r = Run(commands[c], steady);
            failed |= r.status != 0;
            peak[c] = std::max(peak[c], r.peakKiB);
            return r.cpu;
        };
    };
    const std::vector<std::string> names{"mirandel-outil", peerName};
    const bench::Rounds steady = bench::SteadyTimed(names, runner(true));
    const bench::Rounds first = bench::Interleave(names, bench::kRounds, runner(false));
    if (failed) {
        std::printf("%s: a run failed\n", what.c_str());
        return;
    }
    char memory[128];
    std::snprintf(memory, sizeof memory, " (peak memory: ours %.1f MiB, %s %.1f MiB)",
                  peak[0] / 1024.0, peerName.c_str(), peak[1] / 1024.0);
    bench::Report(what, steady, first, {false, true}, memory + (details ? details() : ""));
}

// A file of `mib` MiB whose bytes mix text and binary, as real files do.
std::string MakeHexFile(const QString& dir, int mib) {
    const std::string path = QDir(dir).filePath("bench_tool_hex.bin").toStdString();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int m = 0; m < mib; ++m) {
        for (size_t i = 0; i < block.size(); ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            block[i] = (i / 4096) % 2 ? 'a' + x % 26 : uint8_t(x >> 24);
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    return path;
}

long FileSize(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() ? long(info.size()) : -1;
}

void PngOfPhotographs(const QString& dir, const std::string& convert) {
    if (convert.empty()) {
        std::printf("\n== png of photographs: ImageMagick's convert is not installed\n");
        return;
    }
    const std::string ours = QDir(dir).filePath("ours.png").toStdString();
    const std::string theirs = QDir(dir).filePath("theirs.png").toStdString();
    // The tiled photograph at 4000 x 3000 in each format (see photograph.h).
    for (const char* ext : {"jpg", "bmp", "gif", "pcx"}) {
        const std::string input = bench::PhotographFile(dir, 4000, 3000, ext);
        if (input.empty()) continue;
        Warm(input);
        const std::string kind = QFileInfo(QString::fromStdString(input)).suffix().toStdString();
        Pair("png of a 12 MP " + kind, {MIRANDEL_OUTIL, "png", input, ours},
             {convert, input + "[0]", theirs}, "ImageMagick convert", [&] {
                 char sizes[128];
                 std::snprintf(sizes, sizeof sizes, " (file: ours %.2f MB, ImageMagick %.2f MB)",
                               FileSize(ours) / 1e6, FileSize(theirs) / 1e6);
                 return std::string(sizes);
             });
    }
}

void Thumbnails(const std::vector<QString>& dirs, const QString& out) {
    std::vector<double> times;
    long worstPeak = 0;
    double worst = 0;
    std::string worstFile;
    int failed = 0;
    for (const QString& dir : dirs) {
        QDirIterator it(dir, {"*.wmf", "*.emf", "*.WMF", "*.EMF"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const std::string file = it.next().toStdString();
            Warm(file);
            const RunResult r =
                Run({MIRANDEL_OUTIL, "vignette", "-s", "256", file, out.toStdString()});
            if (r.status != 0) ++failed;
            times.push_back(r.wall);
            worstPeak = std::max(worstPeak, r.peakKiB);
            if (r.wall > worst) worst = r.wall, worstFile = file;
        }
    }
    std::printf("\n== vignette -s 256 on %zu metafiles (%d refused)\n", times.size(), failed);
    std::printf("median %.3fs, worst %.3fs (%s), peak memory %.1f MiB\n", bench::Median(times),
                worst, worstFile.c_str(), worstPeak / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const QString scratch = qEnvironmentVariableIsEmpty("MIRANDEL_BENCH_DIR")
                                ? QDir::tempPath()
                                : qEnvironmentVariable("MIRANDEL_BENCH_DIR");
    QTemporaryDir dir(scratch + "/bench_tool_XXXXXX");
    const int mib = qEnvironmentVariableIntValue("MIRANDEL_BENCH_HEX_MIB") > 0
                        ? qEnvironmentVariableIntValue("MIRANDEL_BENCH_HEX_MIB")
                        : 1024;

    const std::string big = MakeHexFile(dir.path(), mib);
    Warm(big);
    Pair("hex on " + std::to_string(mib) + " MiB", {MIRANDEL_OUTIL, "hex", big},
         {"/usr/bin/xxd", big}, "xxd");
    std::remove(big.c_str());

    PngOfPhotographs(dir.path(), bench::FindConvert());

    std::vector<QString> dirs;
    for (int i = 1; i < argc; ++i) dirs.push_back(QString::fromLocal8Bit(argv[i]));
    const QString shared = qEnvironmentVariable("MIRANDEL_SHARED_DIR");
    if (dirs.empty() && !shared.isEmpty())
        dirs = {shared + "/corpus/metafile", shared + "/corpus/emf"};
    if (dirs.empty()) dirs = {MIRANDEL_TEST_DATA "/wmf", MIRANDEL_TEST_DATA "/emf"};
    Thumbnails(dirs, dir.filePath("vignette.png"));
    return 0;
}
