// The hex view's branch of the window (open, read, Update, UpdateLine(0), first paint) on files of
// 1 MiB, 64 MiB and 1 GiB, beside a plain read() of the same file into a fresh new[] array; the
// cost of painting a screenful on a small and on a huge dump; and the formatting of every line of a
// 64 MiB dump through Lines beside xxd and hexdump -C on the same file.
//
// Every measurement runs in a fresh process (this program started again with a mode), so that page
// faults and memory figures are those of a first load; the hex branch is then repeated in the same
// process for the steady state. Files live in a temporary folder (MIRANDEL_BENCH_DIR to choose it)
// and are read once before timing so that all readers find them in the page cache.
//
//   bench_hexview            the whole run, with a summary of ratios
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileSnapshot.h"
#include "HexMemo.h"
#include "paired.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}
using bench::CpuSeconds;

// Resident and peak resident memory of this process, in bytes.
struct Memory {
    uint64_t rss = 0, peak = 0;
};
Memory ReadMemory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kb;
    while (status >> key) {
        if (key == "VmRSS:" && status >> kb) m.rss = kb * 1024;
        if (key == "VmHWM:" && status >> kb) m.peak = kb * 1024;
    }
    return m;
}

bool ReadAll(int fd, unsigned char* to, uint64_t size) {
    while (size) {
        const ssize_t got = read(fd, to, size > (1u << 30) ? (1u << 30) : size_t(size));
        if (got <= 0) return false;
        to += got;
        size -= uint64_t(got);
    }
    return true;
}

// ---- child modes ----------------------------------------------------------------------------

// A plain read into a fresh new[] array, twice.
int PlainRead(const char* path) {
    for (int round = 0; round < 2; ++round) {
        const auto start = Clock::now();
        const int fd = open(path, O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        auto* bytes = new unsigned char[size_t(size)];
        if (!ReadAll(fd, bytes, uint64_t(size))) return 1;
        close(fd);
        const double seconds = Seconds(start);
        volatile unsigned char sink = bytes[size / 2];
        (void)sink;
        delete[] bytes;
        std::printf("plain%d %.6f\n", round, seconds);
    }
    return 0;
}

// The window's hex branch, as it installs a file in the view, then paints; then the time until the
// array no longer depends on the file (a large file is shown from a snapshot whose pages are
// copied in the background).
struct Branch {
    double read = 0, build = 0, paint = 0, copied = 0;
};
Branch LoadIntoView(THexMemo& memo, const char* path) {
    Branch b;
    const auto opened = Clock::now();
    const int fd = open(path, O_RDONLY);
    const off_t size = lseek(fd, 0, SEEK_END);
    unsigned char* array = THexMemo::ReadTab(fd, unsigned(size));
    if (!array) std::abort();
    THexMemo::DeleteTab(memo.Tab);
    memo.Tab = array;
    memo.TabSize = unsigned(size);
    close(fd);
    b.read = Seconds(opened);

    auto start = Clock::now();
    memo.Update();
    memo.UpdateLine(0);
    memo.SetSelStart(0);
    b.build = Seconds(start);

    start = Clock::now();
    memo.viewport()->repaint();
    b.paint = Seconds(start);

    file_snapshot::WaitUntilCopied(memo.Tab);
    b.copied = Seconds(opened);
    return b;
}

int HexBranch(int argc, char** argv, const char* path) {
    QApplication app(argc, argv);
    THexMemo memo;
    memo.setGeometry(0, 0, 449, 177);
    memo.show();
    QApplication::processEvents();
    const Memory before = ReadMemory();
    const Branch first = LoadIntoView(memo, path);
    const Memory after = ReadMemory();
    const uint64_t array = memo.TabSize;
    const double beyond = double(after.peak) - double(before.rss) - double(array);
    std::printf("fresh %.6f %.6f %.6f %.0f %.6f\n", first.read, first.build, first.paint, beyond,
                first.copied);
    const Branch steady = LoadIntoView(memo, path);
    std::printf("steady %.6f %.6f %.6f %.6f\n", steady.read, steady.build, steady.paint,
                steady.copied);
    return 0;
}

// Painting a screenful, at the top and at the bottom of the dump (where offsets are longest).
int Paint(int argc, char** argv, const char* path) {
    QApplication app(argc, argv);
    THexMemo memo;
    memo.setGeometry(0, 0, 449, 177);
    memo.show();
    QApplication::processEvents();
    LoadIntoView(memo, path);
    memo.SetFocus();
    constexpr int kRounds = 300;
    for (int at = 0; at < 2; ++at) {
        memo.SetSelStart(at == 0 ? 0 : int64_t(1) << 62);
        memo.SetSelLength(at == 0 ? 300 : 0);
        memo.viewport()->repaint();
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) memo.viewport()->repaint();
        std::printf("paint%d %.9f\n", at, Seconds(start) / kRounds);
    }
    return 0;
}

// Every line of the dump through Lines, written out as a program would print them.
int FormatLines(int argc, char** argv, const char* path) {
    QApplication app(argc, argv);
    THexMemo memo;
    LoadIntoView(memo, path);
    const int out = open("/dev/null", O_WRONLY);
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    std::string line;
    size_t used = 0;
    const int64_t count = memo.Lines->Count();
    for (int64_t n = 0; n < count; ++n) {
        memo.Lines->GetLine(n, line);
        if (used + line.size() + 2 > buffer.size()) {
            if (write(out, buffer.data(), used) < 0) return 1;
            used = 0;
        }
        std::memcpy(buffer.data() + used, line.data(), line.size());
        used += line.size();
        buffer[used++] = '\r';
        buffer[used++] = '\n';
    }
    if (write(out, buffer.data(), used) < 0) return 1;
    const double wall = Seconds(start), cpu = CpuSeconds() - cpuStart;
    close(out);
    std::printf("lines %.6f %.6f\n", wall, cpu);
    return 0;
}

// ---- the parent -----------------------------------------------------------------------------

std::string self;

// Runs a program with its output captured (or thrown away when `captured` is null) and answers
// its wall time; `cpu` receives the processor time (user and system) it took.
double Run(std::vector<std::string> args, std::string* captured, double* cpu = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char capturePath[] = "/tmp/bench_hexview_XXXXXX";
    const int capture = captured ? mkstemp(capturePath) : open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, capture, 1);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (cpu)
        *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const double seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    close(capture);
    if (captured) {
        std::ifstream in(capturePath);
        std::stringstream text;
        text << in.rdbuf();
        *captured = text.str();
        unlink(capturePath);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return seconds;
}

std::map<std::string, std::vector<double>> Child(const std::string& mode, const std::string& path) {
    std::string text;
    Run({self, mode, path}, &text);
    std::map<std::string, std::vector<double>> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        double v;
        while (fields >> v) values[key].push_back(v);
    }
    return values;
}

std::string MakeFile(const QString& dir, const char* name, uint64_t size) {
    const std::string path = QDir(dir).filePath(name).toStdString();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint64_t> block(1 << 16);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < size;) {
        for (auto& word : block) {  // xorshift: bytes of every value, text and binary alike
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state;
        }
        const size_t n = size_t(std::min<uint64_t>(size - written, block.size() * 8));
        std::fwrite(block.data(), 1, n, f);
        written += n;
    }
    std::fclose(f);
    // Read once, so every reader below finds the file in the page cache.
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> sink(1 << 20);
    while (read(fd, sink.data(), sink.size()) > 0) {
    }
    close(fd);
    return path;
}

int Parent() {
    const QByteArray where = qgetenv("MIRANDEL_BENCH_DIR");
    QTemporaryDir dir(where.isEmpty() ? QDir::tempPath() + "/hexview_bench_XXXXXX"
                                      : QString::fromLocal8Bit(where) + "/hexview_bench_XXXXXX");
    if (!dir.isValid()) return 1;
    struct File {
        const char* name;
        uint64_t size;
    } files[] = {{"1MiB.bin", 1ull << 20}, {"64MiB.bin", 64ull << 20}, {"1GiB.bin", 1ull << 30}};

    std::printf(
        "Hex branch beside a plain read() into new[] of the same file (fresh processes taking\n"
        "turns, medians of the rounds). read: open, allocate or snapshot, read; branch: up to\n"
        "the first paint; ratios: median of the rounds' ratios to the plain read;\n"
        "copied: from the open until the array no longer depends on the file; mem/size: memory\n"
        "beyond the array once copied\n");
    std::printf("%-10s %8s %8s %8s %8s %8s %8s %9s %9s %9s %8s\n", "file", "plain s", "read s",
                "build s", "paint s", "branch s", "copied s", "build/pl", "branch/pl", "copied/pl",
                "mem/size");
    std::string path64, path1k, path1g;
    std::vector<std::string> steady;
    for (const File& file : files) {
        const std::string path = MakeFile(dir.path(), file.name, file.size);
        if (file.size == (64ull << 20)) path64 = path;
        if (file.size == (1ull << 30)) path1g = path;
        // Fresh processes, the plain read and the hex branch taking turns; each figure is the
        // median over the rounds, each ratio the median of the rounds' ratios.
        std::vector<std::map<std::string, std::vector<double>>> plains, hexes;
        for (int run = 0; run < bench::kRounds; ++run) {
            if (run % 2) hexes.push_back(Child("--hex", path));
            plains.push_back(Child("--plain", path));
            if (run % 2 == 0) hexes.push_back(Child("--hex", path));
        }
        const auto median = [&](auto&& value) {
            std::vector<double> v;
            for (int run = 0; run < bench::kRounds; ++run) v.push_back(value(run));
            return bench::Median(v);
        };
        const auto fresh = [&](int run, int field) { return hexes[size_t(run)]["fresh"][field]; };
        const auto plainAt = [&](int run) { return plains[size_t(run)]["plain0"][0]; };
        const auto branchAt = [&](int run) {
            return fresh(run, 0) + fresh(run, 1) + fresh(run, 2);
        };
        const double p = median(plainAt);
        const double read = median([&](int r) { return fresh(r, 0); });
        const double build = median([&](int r) { return fresh(r, 1); });
        const double paint = median([&](int r) { return fresh(r, 2); });
        const double copied = median([&](int r) { return fresh(r, 4); });
        const double beyond = median([&](int r) { return fresh(r, 3); });
        const double branchRatio = median([&](int r) { return branchAt(r) / plainAt(r); });
        const double buildRatio =
            median([&](int r) { return (fresh(r, 1) + fresh(r, 2)) / plainAt(r); });
        const double copiedRatio = median([&](int r) { return fresh(r, 4) / plainAt(r); });
        std::printf("%-10s %8.4f %8.4f %8.5f %8.5f %8.4f %8.4f %8.2f%% %8.3fx %8.3fx %7.3f%%\n",
                    file.name, p, read, build, paint, read + build + paint, copied,
                    100 * buildRatio, branchRatio, copiedRatio, 100 * beyond / double(file.size));
        bench::Summary(std::string("hex view open ") + file.name + ", time to first paint",
                       "plain read()", 0, 1 / branchRatio);
        auto& plain = plains[0];
        auto& hex = hexes[0];
        char line[256];
        const auto& s = hex["steady"];
        std::snprintf(line, sizeof line,
                      "%-10s plain %.4f s; hex read %.4f s, build %.5f s, paint %.5f s, copied "
                      "%.4f s",
                      file.name, plain["plain1"][0], s[0], s[1], s[2], s[3]);
        steady.push_back(line);
    }
    std::printf("\nSteady state (second load in the same process)\n");
    for (const auto& line : steady) std::printf("%s\n", line.c_str());

    path1k = MakeFile(dir.path(), "1KiB.bin", 1024);
    auto small = Child("--paint", path1k);
    auto huge = Child("--paint", path1g);
    std::printf("\nPainting a screenful (449 x 177), per paint\n");
    std::printf("  1 KiB dump: top %.1f us, end %.1f us\n", small["paint0"][0] * 1e6,
                small["paint1"][0] * 1e6);
    std::printf("  1 GiB dump: top %.1f us, end %.1f us   (1 GiB / 1 KiB: %.2fx, %.2fx)\n",
                huge["paint0"][0] * 1e6, huge["paint1"][0] * 1e6,
                huge["paint0"][0] / small["paint0"][0], huge["paint1"][0] / small["paint1"][0]);

    // Formatting: ours, xxd and hexdump taking turns, each in a fresh process.
    std::vector<double> ours, oursCpu, xxd, xxdCpu, hexdump, hexdumpCpu, vsXxd, vsHexdump;
    for (int round = 0; round < bench::kRounds; ++round) {
        double cpu;
        auto lines = Child("--lines", path64);
        ours.push_back(lines["lines"][0]), oursCpu.push_back(lines["lines"][1]);
        xxd.push_back(Run({"xxd", path64}, nullptr, &cpu)), xxdCpu.push_back(cpu);
        hexdump.push_back(Run({"hexdump", "-C", path64}, nullptr, &cpu));
        hexdumpCpu.push_back(cpu);
        vsXxd.push_back(xxdCpu.back() / oursCpu.back());
        vsHexdump.push_back(hexdumpCpu.back() / oursCpu.back());
    }
    const double mb = 64.0 * 1048576 / 1e6;
    std::printf("\nFormatting every line of the 64 MiB dump, output to /dev/null\n");
    std::printf("  %-15s %8s %8s %9s %9s\n", "", "wall s", "cpu s", "MB/s wall", "MB/s cpu");
    const auto row = [&](const char* name, double wall, double cpu) {
        std::printf("  %-15s %8.3f %8.3f %9.0f %9.0f\n", name, wall, cpu, mb / wall, mb / cpu);
    };
    using bench::Median;
    row("THexMemo Lines", Median(ours), Median(oursCpu));
    row("xxd", Median(xxd), Median(xxdCpu));
    row("hexdump -C", Median(hexdump), Median(hexdumpCpu));
    std::printf(
        "  Lines against xxd %.1fx, against hexdump -C %.1fx (processor time, median of "
        "the rounds' ratios)\n",
        Median(vsXxd), Median(vsHexdump));
    bench::Summary("hex lines of 64 MiB, processor time", "xxd", Median(vsXxd), 0);
    bench::Summary("hex lines of 64 MiB, processor time", "hexdump -C", Median(vsHexdump), 0);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    self = "/proc/self/exe";
    if (argc == 3) {
        const std::string mode = argv[1];
        int one = 1;
        if (mode == "--plain") return PlainRead(argv[2]);
        if (mode == "--hex") return HexBranch(one, argv, argv[2]);
        if (mode == "--paint") return Paint(one, argv, argv[2]);
        if (mode == "--lines") return FormatLines(one, argv, argv[2]);
    }
    return Parent();
}
