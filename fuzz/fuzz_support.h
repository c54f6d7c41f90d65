// fuzz: libFuzzer targets, one per reader, built and run by scripts/fuzz (see CMakeLists.txt);
// inputs they find breaking a rule are kept in tests/data/findings and tested by tests/findings.
//
// What every fuzz target needs before its first input: a Qt application on the offscreen
// platform, made once for the whole run, and the watch on every allocation that the checks of
// ReadTwice.h need (cost within budget, the same pixels on a second read).
#pragma once

#include <QGuiApplication>

#include "ReadTwice.h"
#include "WorkMeter.h"

// AddressSanitizer's defaults for the fuzz targets (ASAN_OPTIONS still overrides them). A freed
// block waits in quarantine, so that a use after free is caught, until 256 MiB more have been
// freed by default: every allocation then comes from memory untouched for hundreds of inputs,
// cold in the cache and often already given back to the system, and its first touch (the fill
// patterns of ReadTwice.h) cost most of a small input's time. A small input is read twice and
// drawn with well under a megabyte freed (a small metafile about 400 KiB), so 8 MiB still keeps
// every block freed while it is read, and those of the inputs before it; at 32 MiB, a small GIF
// or metafile still took a quarter to a third longer.
// (Each fuzz target is one source file that includes this header once.)
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}

namespace fuzz {

using readcheck::Load;

inline void EnsureApplication(const char* Name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Name), nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        readcheck::InstallHeapWatch();
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// Aborts, which the fuzzer records as a finding, when the input broke a rule. Answers whether
// it loaded.
inline bool Check(const readcheck::Outcome& outcome, size_t size) {
    if (!outcome.WithinBudget()) {
        std::fprintf(stderr, "cost: an input of %zu bytes held %lld bytes at once (budget %lld)\n",
                     size, static_cast<long long>(outcome.spent),
                     static_cast<long long>(outcome.budget));
        std::abort();
    }
    if (!outcome.samePixels) {
        std::fprintf(stderr, "determinism: the same input gave other pixels on a second read\n");
        std::abort();
    }
    return outcome.loaded;
}

// Work one read of an input (loading it and drawing it) may cost, in units of the work meter:
// the rule the app tests hold hostile files to. Aborts when `reads` reads since `before` (a
// reading of the meter) cost more.
inline void CheckWork(uint64_t before, size_t size, uint64_t reads) {
    const uint64_t spent = work_meter::Total() - before;
    const uint64_t bound = reads * (24'000'000 + 8 * uint64_t(size));
    if (spent > bound) {
        std::fprintf(stderr, "work: an input of %zu bytes cost %llu units (bound %llu)\n", size,
                     static_cast<unsigned long long>(spent),
                     static_cast<unsigned long long>(bound));
        std::abort();
    }
}

template <class TGraphicClass, class... Pixels>
bool LoadTwiceAndCompare(const uint8_t* data, size_t size, Pixels... pixelsOf) {
    return Check(readcheck::LoadTwice<TGraphicClass>(data, size, pixelsOf...), size);
}

}  // namespace fuzz
