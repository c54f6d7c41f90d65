// What fresh memory costs on this machine, printed beside the benchmark table: first-use figures
// are dominated by it (a 12-megapixel picture's first touch costs more than its decode), and it
// differs from machine to machine far more than processor speed does. Medians of nine rounds
// of processor time:
//   first touch of 64 MiB of 4 KiB pages, per page;
//   first touch of 64 MiB with transparent huge pages asked for (madvise), in GB/s;
//   the same memory written again, in GB/s.
// Each line starts with "machine", which scripts/bench prints under its table.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "paired.h"

namespace {

constexpr size_t kBytes = size_t(64) << 20;

struct Touch {
    double first = 0, again = 0;
};

Touch Once(bool huge) {
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    madvise(p, kBytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    Touch t;
    t.first = bench::Seconds([&] { std::memset(p, 1, kBytes); });
    t.again = bench::Seconds([&] { std::memset(p, 2, kBytes); });
    munmap(p, kBytes);
    return t;
}

}  // namespace

int main() {
    std::vector<double> small, huge, again;
    for (int round = 0; round < bench::kRounds; ++round) {
        small.push_back(Once(false).first);
        const Touch t = Once(true);
        huge.push_back(t.first);
        again.push_back(t.again);
    }
    const double pages = double(kBytes) / 4096;
    std::printf("machine\tfirst touch of fresh memory, 4 KiB pages: %.1f us a page (%.2f GB/s)\n",
                bench::Median(small) / pages * 1e6, kBytes / bench::Median(small) / 1e9);
    std::printf("machine\tfirst touch with huge pages (madvise): %.2f GB/s\n",
                kBytes / bench::Median(huge) / 1e9);
    std::printf("machine\tmemory written again: %.2f GB/s\n", kBytes / bench::Median(again) / 1e9);
    return 0;
}
