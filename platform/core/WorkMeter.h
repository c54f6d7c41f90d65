// The work meter: how much work the readers, players and views have done in this process, in
// units that each stand for a small, fixed amount of real work. Memory is counted elsewhere
// (Memory.h and the tests' cost meter); this counts what a clock would see, without a clock, so
// that a test can hold a hostile file to a bound of work that does not depend on the machine.
//
// A unit is one of: a pixel decoded, converted, composed or drawn; a character decoded or laid
// out; a unit of the metafile player's own budget (about one pixel of an edge rasterised); a
// record played. Callers count per row, record or run, never per pixel, so that the meter costs
// nothing measurable in the loops it watches.
//
// One counter for the whole process, on every thread, updated with relaxed atomics: it only
// ever grows, and a reader compares two readings taken around the work it watches.
#pragma once

#include <atomic>
#include <cstdint>

namespace work_meter {
namespace detail {
extern std::atomic<uint64_t> units;
}

// Counts `units` units of work just done (or about to be done).
inline void Count(uint64_t units) noexcept {
    detail::units.fetch_add(units, std::memory_order_relaxed);
}
// The same for a rectangle of pixels; negative sides count nothing.
inline void CountArea(int64_t width, int64_t height) noexcept {
    if (width > 0 && height > 0) Count(uint64_t(width) * uint64_t(height));
}

// All units counted in this process so far.
inline uint64_t Total() noexcept {
    return detail::units.load(std::memory_order_relaxed);
}
}  // namespace work_meter
