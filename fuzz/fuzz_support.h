// fuzz: libFuzzer targets, one per reader, built and run by scripts/fuzz (see CMakeLists.txt);
// inputs they find breaking a rule are kept in tests/data/findings and tested by tests/findings.
//
// What every fuzz target needs before its first input: a Qt application on the offscreen
// platform, made once for the whole run, and the watch on every allocation that the checks of
// ReadTwice.h need (cost within budget, the same pixels on a second read).
#pragma once

#include <QGuiApplication>

#include "ReadTwice.h"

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

template <class TGraphicClass, class... Pixels>
bool LoadTwiceAndCompare(const uint8_t* data, size_t size, Pixels... pixelsOf) {
    return Check(readcheck::LoadTwice<TGraphicClass>(data, size, pixelsOf...), size);
}

}  // namespace fuzz
