// The pixel arena: small pictures share chunks without overlapping, large ones get blocks of
// their own, every block arrives zero, and a chunk lives on while a block uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PixelArena.h"

using memory::PixelArena;
using memory::PixelBlock;

namespace {
bool AllZero(const PixelBlock& block, size_t size) {
    return std::all_of(block.data(), block.data() + size, [](uint8_t b) { return b == 0; });
}
}  // namespace

TEST(PixelArena, SmallBlocksShareChunksWithoutOverlapping) {
    PixelArena arena;
    // Sizes that fill several chunks and leave odd remainders at each chunk's end.
    std::vector<std::pair<PixelBlock, size_t>> blocks;
    for (size_t i = 0; i < 60; ++i) {
        const size_t size = 1 + (i * 97'003) % (PixelArena::kSharedBelow - 1);
        blocks.push_back({arena.Take(size), size});
        const PixelBlock& block = blocks.back().first;
        ASSERT_NE(block.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % PixelArena::kAlignment, 0u);
        EXPECT_TRUE(AllZero(block, size)) << i;
        std::fill(block.data(), block.data() + size, uint8_t(i + 1));  // marks it as taken
    }
    // Every block still holds its own mark: none was handed out twice or overlaps another.
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& [block, size] = blocks[i];
        EXPECT_TRUE(std::all_of(block.data(), block.data() + size, [i](uint8_t b) {
            return b == uint8_t(i + 1);
        })) << i;
    }
}

TEST(PixelArena, BlocksOutliveTheArenaAndLargeOnesStandAlone) {
    PixelBlock small, large;
    {
        PixelArena arena;
        small = arena.Take(1000);
        large = arena.Take(PixelArena::kSharedBelow);
        const PixelBlock next = arena.Take(1000);
        // The next small block follows the first in the same chunk; the large one is elsewhere.
        EXPECT_EQ(next.data(), small.data() + 1024);
        EXPECT_TRUE(large.data() + PixelArena::kSharedBelow <= small.data() ||
                    large.data() >= small.data() + PixelArena::kChunkSize);
        EXPECT_TRUE(AllZero(large, PixelArena::kSharedBelow));
    }
    // The arena has gone; the blocks' memory is still theirs (an unmapped chunk would fault).
    std::fill(small.data(), small.data() + 1000, uint8_t(7));
    std::fill(large.data(), large.data() + PixelArena::kSharedBelow, uint8_t(9));
    EXPECT_EQ(small.data()[999], 7);
    EXPECT_EQ(PixelArena().Take(0).data(), nullptr);
}
