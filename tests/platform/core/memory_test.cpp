#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include "Memory.h"
#include "SysUtils.h"

namespace {
using pixel_budget::Coding;

// Small blocks come from the heap, large ones are mapped: both must arrive zeroed, keep their
// bytes when resized across that line, and be counted when mapped.
TEST(Memory, ZeroedBlocksOfEverySizeAndResizesAcrossTheMappingLine) {
    const size_t sizes[] = {2, 4096, memory::kHugeThreshold - 1, memory::kHugeThreshold,
                            memory::kHugeThreshold * 3 + 5};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // Dirty the heap first, so that a block handed back unzeroed would show it.
        std::vector<unsigned char*> dirty;
        for (int i = 0; i < 4; ++i) {
            dirty.push_back(static_cast<unsigned char*>(memory::Allocate(size)));
            std::memset(dirty.back(), 0xA5, size);
        }
        for (auto* p : dirty) memory::Free(p, size);
        LargeBuffer zeroed = LargeBuffer::Zeroed(size);
        ASSERT_NE(zeroed.data(), nullptr);
        for (size_t at = 0; at < size; at += 997) ASSERT_EQ(zeroed.data()[at], 0) << at;
        EXPECT_EQ(zeroed.data()[size - 1], 0);

        unsigned char* block = zeroed.release();
        block[0] = 1, block[size - 1] = 2;
        const size_t grown = size * 2 + memory::kHugeThreshold;
        auto* moved = static_cast<unsigned char*>(memory::Reallocate(block, size, grown));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved[0], 1);
        EXPECT_EQ(moved[size - 1], 2);
        moved = static_cast<unsigned char*>(memory::Reallocate(moved, grown, size));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved[size - 1], 2);
        memory::Prefault(moved, size);
        memory::Free(moved, size);
    }
}

TEST(Memory, MappedBlocksAreCountedWhileHeld) {
    memory::ResetMappedPeak();
    const uint64_t before = memory::GetMappedUsage().current;
    {
        LargeBuffer big(memory::kHugeThreshold * 2);
        EXPECT_GE(memory::GetMappedUsage().current, before + memory::kHugeThreshold * 2);
    }
    const memory::MappedUsage after = memory::GetMappedUsage();
    EXPECT_EQ(after.current, before);
    EXPECT_GE(after.peak, before + memory::kHugeThreshold * 2);
    EXPECT_GE(after.total, memory::kHugeThreshold * 2);
}

TEST(Memory, SystemMemoryIsReadAndAbsurdRequestsCannotBeSpared) {
    const memory::SystemMemory system = memory::ReadSystemMemory();
    EXPECT_GT(system.total, 0u);
    EXPECT_LE(system.available, system.total);
    EXPECT_TRUE(memory::CanSpare(4096));
    EXPECT_FALSE(memory::CanSpare(system.total));
    EXPECT_THROW(LargeBuffer(SIZE_MAX - 4096), EOutOfMemory);
}

// Free memory is the system's, or less where the process runs in a group of limited memory:
// there the smallest limit of the group and the groups above it decides, less what the group
// already uses. Both versions of the group file systems count.
TEST(Memory, AGroupLimitBoundsTheMemoryTheSystemCanSpare) {
    constexpr uint64_t kTotal = uint64_t(16384000) * 1024, kAvailable = uint64_t(8192000) * 1024;
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    struct Case {
        const char* name;
        QByteArray groups;  // as /proc/self/cgroup lists them
        std::vector<std::pair<QString, QByteArray>> files;
        uint64_t total, available;
    } cases[] = {
        {"no group", "", {}, kTotal, kAvailable},
        {"v2, no limit",
         "0::/user.slice/app\n",
         {{"user.slice/app/memory.max", "max\n"}},
         kTotal,
         kAvailable},
        {"v2, limited",
         "0::/app\n",
         {{"app/memory.max", "1073741824\n"}, {"app/memory.current", "268435456\n"}},
         1024 * kMiB,
         768 * kMiB},
        {"v2, limited above",
         "0::/a/b\n",
         {{"a/b/memory.max", "max\n"},
          {"a/memory.max", "536870912\n"},
          {"a/memory.current", "134217728\n"}},
         512 * kMiB,
         384 * kMiB},
        {"v2, using more than its limit",
         "0::/app\n",
         {{"app/memory.max", "1000\n"}, {"app/memory.current", "5000\n"}},
         1000,
         0},
        {"v1, limited",
         "5:cpu,memory:/docker/x\n0::/\n",
         {{"memory/docker/x/memory.limit_in_bytes", "2147483648\n"},
          {"memory/docker/x/memory.usage_in_bytes", "1073741824\n"}},
         2048 * kMiB,
         1024 * kMiB},
        {"v1, no limit",
         "5:memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"}},
         kTotal,
         kAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& text) {
            QDir().mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("meminfo",
              "MemTotal:       16384000 kB\nMemFree:          100 kB\n"
              "MemAvailable:    8192000 kB\n");
        write("cgroup", c.groups);
        for (const auto& [name, text] : c.files) write("fs/" + name, text);
        const memory::SystemMemory memory = memory::ReadSystemMemoryFrom(
            dir.filePath("meminfo"), dir.filePath("cgroup"), dir.filePath("fs"));
        EXPECT_EQ(memory.total, c.total);
        EXPECT_EQ(memory.available, c.available);
    }
}

TEST(PixelBudget, MostPixelsEachCodingCanYield) {
    struct Case {
        Coding coding;
        uint64_t bytes;
        int64_t most;
    } cases[] = {
        {Coding::kLzw, 0, 0},
        // Codes widen with the table: 2 codes of 1 bit, 4 of 2, then 4 of 3: 1 + 2 + ... + 10.
        {Coding::kLzw, 3, 10 * 11 / 2},
        // The first 4094 codes take 40 962 bits at least; 49 152 bits leave 682 codes of 12 bits,
        // of which the last 680 come after the table is full.
        {Coding::kLzw, 6144, 4096 * 4097 / 2 + 680 * 4096},
        {Coding::kLzw, UINT64_MAX, INT64_MAX},
        {Coding::kRunLength, 2, 255},
        {Coding::kRunLength, 3, 2 * 255},
        {Coding::kRunLength, UINT64_MAX, INT64_MAX},
        {Coding::kJpeg, 1, 512},
        {Coding::kJpeg, UINT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.coding) << " " << c.bytes);
        EXPECT_EQ(pixel_budget::MostPixelsFrom(c.bytes, c.coding), c.most);
    }
}

TEST(PixelBudget, DataMustBeAbleToFillAMeaningfulPartOfALargePicture) {
    const int64_t k16k = int64_t(16384) * 16384;
    struct Case {
        int64_t pixels;
        uint64_t bytes;
        Coding coding;
        bool allowed;
    } cases[] = {
        {pixel_budget::kFreePixels, 0, Coding::kLzw, true},  // small: always
        {pixel_budget::kFreePixels + 1, 0, Coding::kLzw, false},
        {k16k, 20, Coding::kLzw, false},                       // a hostile frame of no data
        {k16k, 20000, Coding::kLzw, true},                     // enough for a sixteenth
        {int64_t(16000) * 16000, 2048, Coding::kJpeg, false},  // 2 KB claiming 256 Mpixels
        {int64_t(4000) * 3000, 2048, Coding::kJpeg, true},     // a sixteenth of 12 Mpixels
        {int64_t(4000) * 3000, 1000, Coding::kJpeg, false},
        {int64_t(8192) * 8192, 8000, Coding::kRunLength, false},
        {int64_t(8192) * 8192, 40000, Coding::kRunLength, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " " << c.bytes << " " << int(c.coding));
        EXPECT_EQ(pixel_budget::DataCanFill(c.pixels, c.bytes, c.coding), c.allowed);
    }
}

TEST(PixelBudget, ClaimsCountAgainstThePictureAndTheImageLimits) {
    struct Case {
        int64_t width, height;
        bool allowed;
    } single[] = {
        {0, 0, true},   {1, 1, true},   {16384, 16384, true},  {16384, 16385, false},
        {-1, 5, false}, {5, -1, false}, {INT64_MAX, 2, false},
    };
    for (const Case& c : single) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        pixel_budget::PixelBudget budget;
        if (c.allowed) {
            EXPECT_NO_THROW(budget.Claim(c.width, c.height));
            EXPECT_EQ(budget.Used(), c.width * c.height);
        } else {
            EXPECT_THROW(budget.Claim(c.width, c.height), EOutOfMemory);
            EXPECT_EQ(budget.Used(), 0);
        }
    }
    // Many pictures each within the limit: the image's total stops them, and what is given back
    // may be claimed again.
    pixel_budget::PixelBudget budget(1000);
    budget.Claim(20, 20);
    budget.Claim(20, 20);
    EXPECT_THROW(budget.Claim(20, 20), EOutOfMemory);
    EXPECT_EQ(budget.Used(), 800);
    budget.Release(20, 20);
    EXPECT_NO_THROW(budget.Claim(20, 20));
    budget.Reset();
    EXPECT_EQ(budget.Used(), 0);
}

// Pictures whose data could not fill them draw on one allowance per image: a truncated picture
// still loads, many large pictures without data do not.
TEST(PixelBudget, PicturesShortOfDataShareOneAllowance) {
    pixel_budget::PixelBudget budget;
    EXPECT_THROW(budget.ClaimCoded(16384, 16384, 20, Coding::kLzw), EOutOfMemory);
    EXPECT_EQ(budget.Used(), 0);
    EXPECT_NO_THROW(budget.ClaimCoded(16384, 16384, 20000, Coding::kLzw));  // covered
    EXPECT_NO_THROW(budget.ClaimCoded(2000, 2000, 0, Coding::kLzw));        // the allowance
    EXPECT_THROW(budget.ClaimCoded(2000, 2000, 0, Coding::kLzw), EOutOfMemory);
    EXPECT_NO_THROW(budget.ClaimCoded(100, 100, 0, Coding::kLzw));  // what is left of it
    EXPECT_EQ(budget.Used(), int64_t(16384) * 16384 + 2000 * 2000 + 100 * 100);
    budget.Reset();
    EXPECT_NO_THROW(budget.ClaimCoded(2000, 2000, 0, Coding::kLzw));
}

// A bitmap rendered from an image's pictures (a screen the frames are composed on) costs what
// its sources justify, and draws the rest from the same allowance as pictures short of data.
TEST(PixelBudget, RenderedBitmapsAreJustifiedByTheirSources) {
    pixel_budget::PixelBudget budget;
    EXPECT_THROW(budget.ClaimRendered(16384, 16384, 2), EOutOfMemory);  // two pixels of frames
    EXPECT_NO_THROW(budget.ClaimRendered(4000, 4000, 1'000'000));       // a sixteenth covered
    EXPECT_EQ(budget.Used(), 4000 * 4000);
    EXPECT_NO_THROW(budget.ClaimRendered(1000, 1000, 0));  // from the allowance
    EXPECT_THROW(budget.ClaimCoded(2000, 2000, 0, Coding::kLzw), EOutOfMemory)
        << "the allowance is shared";
    EXPECT_NO_THROW(budget.ClaimRendered(16384, 16384, int64_t(1) << 28));
    EXPECT_THROW(budget.ClaimRendered(16384, 16384, int64_t(1) << 28), EOutOfMemory)
        << "covered, but past the image's limit";
    EXPECT_THROW(budget.ClaimRendered(20000, 20000, int64_t(1) << 30), EOutOfMemory)
        << "covered, but past the picture's limit";
}

// The answering claims follow the raising ones case for case, and a refused one spends nothing:
// neither the image's pixels nor the allowance for short data.
TEST(PixelBudget, TryClaimAnswersWhatClaimRaisesAndARefusalSpendsNothing) {
    pixel_budget::PixelBudget budget;
    EXPECT_FALSE(budget.TryClaim(16384, 16385));
    EXPECT_FALSE(budget.TryClaim(-1, 5));
    EXPECT_FALSE(budget.TryClaimCoded(16384, 16384, 20, Coding::kLzw));
    EXPECT_FALSE(budget.TryClaimRendered(16384, 16384, 2));
    EXPECT_EQ(budget.Used(), 0);
    // Nearly the whole image taken: a picture of the allowance is refused for the image's limit,
    // and must leave the allowance whole for when the room is given back.
    ASSERT_TRUE(budget.TryClaim(16384, 16384));
    ASSERT_TRUE(budget.TryClaim(16384, 16383));
    EXPECT_FALSE(budget.TryClaimCoded(2000, 2000, 0, Coding::kLzw));
    EXPECT_EQ(budget.Used(), int64_t(16384) * 32767);
    budget.Release(16384, 16383);
    EXPECT_TRUE(budget.TryClaimCoded(2000, 2000, 0, Coding::kLzw));
    EXPECT_FALSE(budget.TryClaimRendered(1000, 1000, 0)) << "the allowance is spent now";
    EXPECT_THROW(budget.ClaimRendered(1000, 1000, 0), EOutOfMemory);
    EXPECT_EQ(budget.Used(), int64_t(16384) * 16384 + 2000 * 2000);
}
}  // namespace
