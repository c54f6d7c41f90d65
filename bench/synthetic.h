// Building blocks of the pictures the benchmarks generate: a cheap integer hash for grain and
// layout, and the 4 x 4 ordered-dither pattern that quantises gradients the way photos look.
#pragma once

#include <cstdint>

namespace bench {
inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

inline constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
}  // namespace bench
