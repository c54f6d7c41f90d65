// Timing helpers shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {
using Clock = std::chrono::steady_clock;

// Wall time of one call, in seconds.
inline double Seconds(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of `runs` calls: the figure least disturbed by the rest of the machine.
inline double Best(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(f));
    return best;
}
}  // namespace bench
