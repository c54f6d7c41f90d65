// The pixel arena: small pictures share chunks without overlapping, large ones get blocks of
// their own, every block asked zero arrives zero (also from a chunk used before), a chunk lives
// on while a block uses it, and at most kKeptIdleBytes are kept once their blocks have gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "PixelArena.h"

using memory::kHugeThreshold;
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

namespace {
// Takes blocks of a sixteenth of a chunk, each set to `mark`, until `chunks` chunks are full.
std::vector<PixelBlock> FillChunks(PixelArena& arena, size_t chunks, uint8_t mark,
                                   PixelArena::Contents contents) {
    constexpr size_t kSize = PixelArena::kChunkSize / 16;
    std::vector<PixelBlock> blocks;
    for (size_t i = 0; i < chunks * 16; ++i) {
        blocks.push_back(arena.Take(kSize, contents));
        std::fill(blocks.back().data(), blocks.back().data() + kSize, mark);
    }
    return blocks;
}
std::set<uint8_t*> Starts(const std::vector<PixelBlock>& blocks) {
    std::set<uint8_t*> starts;
    for (const PixelBlock& b : blocks) starts.insert(b.data());
    return starts;
}
}  // namespace

TEST(PixelArena, FreedChunksAreReusedWithinTheBoundAndZeroWhenAsked) {
    constexpr size_t kSize = PixelArena::kChunkSize / 16;
    PixelArena arena;
    std::vector<PixelBlock> first = FillChunks(arena, 4, 0xEE, PixelArena::Contents::kAny);
    const std::set<uint8_t*> firstStarts = Starts(first);
    first.clear();
    // Three chunks have lost all their blocks (the arena still cuts from the fourth): two stay.
    EXPECT_EQ(arena.IdleBytes(), 2 * PixelArena::kChunkSize);

    // The next image's blocks come from the kept chunks first, zero although they were used.
    std::vector<PixelBlock> second;
    for (size_t i = 0; i < 3 * 16; ++i) {
        second.push_back(arena.Take(kSize));
        ASSERT_TRUE(AllZero(second.back(), kSize)) << i;
    }
    EXPECT_EQ(arena.IdleBytes(), 0u);
    size_t reused = 0;
    for (const PixelBlock& b : second) reused += firstStarts.count(b.data());
    EXPECT_GE(reused, 2u * 16);
}

TEST(PixelArena, LargeBlocksAreReusedForPicturesOfTheirSize) {
    constexpr size_t kLarge = 3 << 20;
    PixelArena arena;
    uint8_t* first = nullptr;
    {
        const PixelBlock block = arena.Take(kLarge, PixelArena::Contents::kAny);
        first = block.data();
        std::fill(block.data(), block.data() + kLarge, uint8_t(0xEE));
    }
    EXPECT_EQ(arena.IdleBytes(), kHugeThreshold);
    {
        // Twice the size and more: a block of its own; the kept one stays.
        const PixelBlock larger = arena.Take(2 * kHugeThreshold + 1);
        EXPECT_NE(larger.data(), first);
        EXPECT_EQ(arena.IdleBytes(), kHugeThreshold);
        // The kept block again, cleared for a taker that wants zeros.
        const PixelBlock again = arena.Take(kLarge - 1000);
        EXPECT_EQ(again.data(), first);
        EXPECT_TRUE(AllZero(again, kLarge - 1000));
    }
    // Both kept now (the newest last); a block beyond the bound is never kept, and the oldest
    // go when a newer one needs the room.
    EXPECT_EQ(arena.IdleBytes(), kHugeThreshold + 2 * kHugeThreshold + 1);
    arena.Take(PixelArena::kKeptIdleBytes + 1);
    EXPECT_EQ(arena.IdleBytes(), kHugeThreshold + 2 * kHugeThreshold + 1);
    arena.Take(PixelArena::kKeptIdleBytes);
    EXPECT_EQ(arena.IdleBytes(), PixelArena::kKeptIdleBytes);
}

TEST(PixelArena, BlocksTakenAndDroppedOnSeveralThreads) {
    PixelArena arena;
    auto work = [&arena](uint8_t mark) {
        for (int round = 0; round < 6; ++round) {
            std::vector<std::pair<PixelBlock, size_t>> blocks;
            for (size_t i = 0; i < 40; ++i) {
                const size_t size = 1 + (i * 48'611 + mark) % (PixelArena::kSharedBelow / 4);
                blocks.push_back({arena.Take(size), size});
                ASSERT_TRUE(AllZero(blocks.back().first, size));
                std::fill(blocks.back().first.data(), blocks.back().first.data() + size, mark);
            }
            for (const auto& [block, size] : blocks)
                ASSERT_TRUE(std::all_of(block.data(), block.data() + size,
                                        [mark](uint8_t b) { return b == mark; }));
        }
    };
    std::thread a(work, uint8_t(1)), b(work, uint8_t(2));
    work(3);
    a.join();
    b.join();
    EXPECT_LE(arena.IdleBytes(), PixelArena::kKeptIdleBytes);
}
