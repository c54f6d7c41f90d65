#include "FastPaths.h"

#include <atomic>

namespace fast_paths {
namespace {
// Read on hot paths: a relaxed load is a plain load, and the switch only ever changes between
// runs of the code it steers.
std::atomic<bool> gPlain{false};
}  // namespace

bool Allowed() noexcept {
    return !gPlain.load(std::memory_order_relaxed);
}

void ForcePlain(bool plain) noexcept {
    gPlain.store(plain, std::memory_order_relaxed);
}
}  // namespace fast_paths
