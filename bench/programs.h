// Other programs run as a user runs them, for the benchmarks that compare programs: the child's
// own processor time and peak memory, with the memory treatment of paired.h given to the child
// through the allocator's tunables.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bench_programs {

struct RunResult {
    double wall = 0, cpu = 0;
    long peakKiB = 0;
    int status = -1;
};

// The environment of a child: ours, with the allocator keeping freed memory when steady.
inline std::vector<std::string> ChildEnvironment(bool steady) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.emplace_back(*e);
    // What bench::KeepFreedMemory asks of this process's own allocator.
    if (steady)
        env.emplace_back("GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=" +
                         std::to_string(INT_MAX));
    return env;
}

// Starts argv (looked up on PATH) with standard output and standard error to /dev/null, in the
// environment env; answers its process id, or -1 when it could not start.
inline pid_t Start(const std::vector<std::string>& argv, std::vector<std::string> env) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs argv with standard output and standard error to /dev/null and waits for it.
inline RunResult Run(const std::vector<std::string>& argv, bool steady = false) {
    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start(argv, ChildEnvironment(steady));
    if (pid < 0) return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace bench_programs
