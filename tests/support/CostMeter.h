// tests/support: what several test programs (and the fuzz targets) share: the main of every
// test program, cost meters and the checks on reading twice, hostile files, the watcher of modal
// boxes.
//
// Measures what a piece of work costs, without a clock: the most memory held at once beyond
// what was held when the meter started, how many allocations were made, how many bytes were
// allocated in all, and the units of work the readers, players and views counted on the
// work meter (WorkMeter.h). Heap blocks are counted through the address sanitizer's
// allocation hooks (the test command's build); mapped blocks through the memory service.
//
// One meter at a time; allocations on every thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Memory.h"
#include "WorkMeter.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

struct Cost {
    uint64_t peakBytes = 0;       // heap and mapped peaks beyond the start, added: an upper bound
    uint64_t allocations = 0;     // heap blocks
    uint64_t allocatedBytes = 0;  // all bytes allocated, including those freed since
    uint64_t work = 0;            // units counted on the work meter
};

class CostMeter {
  public:
    CostMeter() {
        InstallHooks();
        memory::ResetMappedPeak();
        mappedStart_ = memory::GetMappedUsage().current;
        workStart_ = work_meter::Total();
        State& s = Shared();
        s.current = 0, s.peak = 0, s.allocations = 0, s.allocated = 0;
        s.on = true;
    }
    ~CostMeter() { Shared().on = false; }
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;

    // What was spent since the meter started.
    Cost Read() const {
        const State& s = Shared();
        const memory::MappedUsage mapped = memory::GetMappedUsage();
        Cost cost;
        const uint64_t mappedPeak = mapped.peak > mappedStart_ ? mapped.peak - mappedStart_ : 0;
        cost.peakBytes = uint64_t(std::max<int64_t>(s.peak.load(), 0)) + mappedPeak;
        cost.allocations = s.allocations.load();
        cost.allocatedBytes = s.allocated.load() + mapped.total;
        cost.work = work_meter::Total() - workStart_;
        return cost;
    }

    // Whether heap blocks are counted at all (only under the address sanitizer).
    static bool CountsHeap() {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#else
        return false;
#endif
    }

  private:
    struct State {
        std::atomic<bool> on{false};
        std::atomic<int64_t> current{0}, peak{0};
        std::atomic<uint64_t> allocations{0}, allocated{0};
    };
    static State& Shared() {
        static State state;
        return state;
    }

#if defined(__SANITIZE_ADDRESS__)
    static void OnMalloc(const volatile void*, size_t size) {
        State& s = Shared();
        if (!s.on.load(std::memory_order_relaxed)) return;
        ++s.allocations;
        s.allocated += size;
        const int64_t now = s.current += int64_t(size);
        int64_t peak = s.peak.load();
        while (now > peak && !s.peak.compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* p) {
        State& s = Shared();
        if (!p || !s.on.load(std::memory_order_relaxed)) return;
        s.current -= int64_t(__sanitizer_get_allocated_size(p));
    }
    static void InstallHooks() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        (void)installed;
    }
#else
    static void InstallHooks() {}
#endif

    uint64_t mappedStart_ = 0;
    uint64_t workStart_ = 0;
};
