// bench: one benchmark program per file, each timing a path of the product beside real peers,
// built and run by scripts/bench; peers that need code of their own are in peers/, the
// generated pictures come from photograph.h and synthetic.h.
//
// How every benchmark program measures: paired, interleaved rounds.
//
// Contenders (ours first, then its peers) do the same work. In a round each contender runs once,
// in turn, in one process, the order turning by one place from round to round; a ratio is the
// median over the rounds of the per-round ratio, never a best-of. Times are processor time (see
// Seconds), and contenders of one round share whatever state the shared machine is in at that
// moment, so the ratios stay steady when the absolute times do not.
//
// Both memory treatments are measured, the same for every contender:
//   steady     the allocator keeps what is freed (no separate mapping for large blocks, no
//              trimming), after one warm-up round: a contender that frees its pixels finds the
//              same pages again at its next run, whoever it is;
//   first use  each run is the first one of a fresh process with the default allocator, one
//              child process per contender and round (the program started again with
//              --first-use and the arguments the benchmark gives).
//
// Every compared pair is also printed as one "summary" line, which scripts/bench gathers into
// one table for all programs. A ratio is the peer's time over ours: above 1, ours is faster.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {
// At least nine rounds: the median of fewer moves with a single disturbed round.
inline constexpr int kRounds = 9;

// Processor time of this process so far (all threads, user and system), in seconds.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of one call, in seconds: on a machine shared with builds, wall time says
// more about the others than about the contenders, while processor time (page faults
// included) is the work each one does.
inline double Seconds(const std::function<void()>& f) {
    const double start = CpuSeconds();
    f();
    return CpuSeconds() - start;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Contender {
    std::string name;
    std::function<void()> run;
};

// The seconds of every contender in every round: seconds[contender][round].
struct Rounds {
    std::vector<std::string> names;
    std::vector<std::vector<double>> seconds;

    double MedianSeconds(size_t c) const { return Median(seconds[c]); }
    // Median over the rounds of peer time / our time.
    double Ratio(size_t ours, size_t peer) const {
        std::vector<double> ratios;
        for (size_t r = 0; r < seconds[ours].size(); ++r)
            if (seconds[ours][r] > 0 && seconds[peer][r] > 0)
                ratios.push_back(seconds[peer][r] / seconds[ours][r]);
        return Median(ratios);
    }
    bool Empty() const { return seconds.empty() || seconds[0].empty(); }
};

// Freed memory stays with the allocator: large blocks come from the heap and are reused.
inline void KeepFreedMemory() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// Runs `rounds` rounds over the contenders, in `run(contender)` calls that answer seconds,
// turning the order each round.
inline Rounds Interleave(const std::vector<std::string>& names, int rounds,
                         const std::function<double(size_t)>& run) {
    Rounds r{names, std::vector<std::vector<double>>(names.size())};
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < names.size(); ++k) {
            const size_t c = (k + size_t(round)) % names.size();
            r.seconds[c].push_back(run(c));
        }
    return r;
}

// Steady state: one warm-up round, then the measured rounds. A contender that takes under
// 20 ms is repeated within its turn (the same count in every round) and timed per run, so that
// the clock's grain and a stray interruption weigh little.
inline Rounds Steady(const std::vector<Contender>& contenders, int rounds = kRounds) {
    KeepFreedMemory();
    std::vector<std::string> names;
    std::vector<int> repeats;
    for (const Contender& c : contenders) {
        names.push_back(c.name);
        const double once = std::max(Seconds(c.run), 1e-7);
        repeats.push_back(std::clamp(int(0.02 / once), 1, 10000));
    }
    return Interleave(names, rounds, [&](size_t c) {
        return Seconds([&] {
                   for (int i = 0; i < repeats[c]; ++i) contenders[c].run();
               }) /
               repeats[c];
    });
}

// Steady state for contenders that time themselves, leaving their preparation out: run(c)
// answers the seconds of one run of contender c.
inline Rounds SteadyTimed(const std::vector<std::string>& names,
                          const std::function<double(size_t)>& run, int rounds = kRounds) {
    KeepFreedMemory();
    for (size_t c = 0; c < names.size(); ++c) run(c);
    return Interleave(names, rounds, run);
}

// Starts this program again with `args` and answers the number on the last line it prints
// (0 when it failed).
inline double RunChild(const std::vector<std::string>& args) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 0;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const size_t line = text.find_last_of('\n');
    return std::atof(text.c_str() + (line == std::string::npos ? 0 : line + 1));
}

// First use: each run is a fresh process started with "--first-use" followed by
// `args(contender)`; the child measures its one run itself (see FirstUseChild).
inline Rounds FirstUse(const std::vector<std::string>& names,
                       const std::function<std::vector<std::string>(size_t)>& args,
                       int rounds = kRounds) {
    return Interleave(names, rounds, [&](size_t c) {
        std::vector<std::string> a{"--first-use"};
        const std::vector<std::string> more = args(c);
        a.insert(a.end(), more.begin(), more.end());
        return RunChild(a);
    });
}

// The child side: times one run and prints its seconds for the parent.
inline int FirstUseChild(const std::function<void()>& once) {
    std::printf("%.9f\n", Seconds(once));
    return 0;
}

inline bool IsFirstUseChild(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "--first-use") == 0;
}

// One line of the summary table scripts/bench prints: program, case, peer, steady and
// first-use ratios (a ratio of 0 was not measured and shows as "-").
inline void Summary(const std::string& what, const std::string& peer, double steady,
                    double firstUse) {
    const auto figure = [](double r) {
        char text[32];
        std::snprintf(text, sizeof text, r > 0 ? "%.2f" : "-", r);
        return std::string(text);
    };
    std::printf("summary\t%s\t%s\t%s\t%s\t%s\n", program_invocation_short_name, what.c_str(),
                peer.c_str(), figure(steady).c_str(), figure(firstUse).c_str());
    std::fflush(stdout);
}

// The usual report of a case: each contender's median milliseconds, steady and first use, and
// its ratio to ours (contender 0); `compared` says which peers go into the summary table (the
// others do different work and are shown for reference only); `details` follow the case's name
// in the report but not in the summary.
inline void Report(const std::string& what, const Rounds& steady, const Rounds& firstUse,
                   const std::vector<bool>& compared, const std::string& details = "") {
    std::printf("%s%s\n", what.c_str(), details.c_str());
    std::printf("  %-28s %11s %11s %9s %9s\n", "contender", "steady ms", "first ms", "steady x",
                "first x");
    const bool hasFirst = !firstUse.Empty();
    for (size_t c = 0; c < steady.names.size(); ++c) {
        const double s = steady.MedianSeconds(c) * 1e3;
        const double f = hasFirst ? firstUse.MedianSeconds(c) * 1e3 : 0;
        if (c == 0) {
            std::printf("  %-28s %11.2f %11.2f\n", steady.names[c].c_str(), s, f);
            continue;
        }
        const double rs = steady.Ratio(0, c), rf = hasFirst ? firstUse.Ratio(0, c) : 0;
        std::printf("  %-28s %11.2f %11.2f %9.2f %9.2f%s\n", steady.names[c].c_str(), s, f, rs, rf,
                    c < compared.size() && compared[c] ? "" : "  (reference)");
        if (c < compared.size() && compared[c]) Summary(what, steady.names[c], rs, rf);
    }
    std::fflush(stdout);
}
// A decoder benchmark's case: the contenders decode the same file, steady in this process and on
// first use in children started as "--first-use KEY PATH", where keys[c] names contender c to the
// child and the file's bytes are written to `path` for them. Every peer goes into the summary.
inline void CompareOnFile(const std::string& what, const std::vector<Contender>& contenders,
                          const std::vector<std::string>& keys, const std::string& path,
                          const void* bytes, size_t size, const std::string& details) {
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, out);
        std::fclose(out);
    }
    std::vector<std::string> names;
    for (const Contender& c : contenders) names.push_back(c.name);
    const Rounds steady = Steady(contenders);
    const Rounds first = FirstUse(names, [&](size_t c) {
        return std::vector<std::string>{keys[c], path};
    });
    Report(what, steady, first, std::vector<bool>(contenders.size(), true), details);
}

// The child side of CompareOnFile: with "--first-use KEY PATH", runs decode(KEY, PATH) once,
// timed, and answers the process's exit code; -1 when this process is not such a child.
inline int RunFirstUseChild(
    int argc, char** argv,
    const std::function<std::function<void()>(const std::string& key, const std::string& path)>&
        decode) {
    if (!IsFirstUseChild(argc, argv)) return -1;
    if (argc != 4) return 2;
    return FirstUseChild(decode(argv[2], argv[3]));
}
}  // namespace bench
