// The memory service: where large arrays come from, how much memory the system can spare, and
// what a picture may cost.
//
// Large arrays. The first touch of freshly allocated memory costs far more than decoding or
// copying into it (about 0.2 GB/s for 4 KiB pages against about 15 GB/s with transparent huge
// pages). Big arrays (a dump's bytes, a picture's pixels, a BMP held in memory) therefore come
// from here: above a few megabytes they are mapped directly and marked for huge pages (up to a
// few hundred megabytes, beyond which huge pages stopped paying); below that the ordinary heap
// serves.
//
// Picture costs. A file of a few hundred bytes may declare pictures of gigapixels. Every reader
// asks the pixel budget before it allocates or works for a picture: one picture may not exceed
// kMaxPicturePixels, all pictures of one image together (frames, rendered bitmaps) may not
// exceed kMaxImagePixels, and a picture the data present could not possibly fill in any
// meaningful part is refused (see DataCanFill). A refusal is the out-of-memory error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Limits.h"

class QString;

namespace memory {
// Size from which an array is mapped with huge pages.
inline constexpr size_t kHugeThreshold = size_t(4) << 20;

// Answers null when the memory cannot be had. Contents are unspecified.
void* Allocate(size_t size) noexcept;
// Answers null when the memory cannot be had. Contents are zero, and mapped memory is not
// touched to make it so.
void* AllocateZeroed(size_t size) noexcept;
// Grows or shrinks, keeping min(old, new) bytes; bytes beyond the old size are unspecified.
// Answers null (and keeps the old block) on failure.
void* Reallocate(void* block, size_t oldSize, size_t newSize) noexcept;
void Free(void* block, size_t size) noexcept;

// The pages the memory is mapped in (huge pages aside).
inline constexpr size_t kPageSize = 4096;

// Faults in every page of the block now, in one call where the kernel offers it. Reading a file
// straight into fresh mapped memory takes its page faults inside the read, which costs far more
// than faulting the same pages in beforehand.
void Prefault(void* block, size_t size) noexcept;
// The kernel's part of Prefault alone: every page of the block made present and private
// (written) in one call. False, with errno set, where the kernel refuses: EINVAL before Linux
// 5.14, ENOMEM out of memory, EFAULT for a page of a mapped file past the file's end.
bool Populate(void* block, size_t size) noexcept;

// Bytes the system can still give without swapping, and all of it (from /proc/meminfo), within
// the memory limit of the control group the process runs in (memory.max, or memory.limit_in_bytes
// of the older version) less what the group uses; very large values when they cannot be read.
struct SystemMemory {
    uint64_t available = UINT64_MAX, total = UINT64_MAX;
};
SystemMemory ReadSystemMemory();
// The same from other files, for tests: a meminfo file, the process's list of groups in the form
// of /proc/self/cgroup, and the folder the group file systems are mounted at (/sys/fs/cgroup).
SystemMemory ReadSystemMemoryFrom(const QString& meminfo, const QString& cgroupList,
                                  const QString& cgroupRoot);
// Whether `bytes` more can be taken while a sixteenth of the memory stays for the rest of the
// system. Reads /proc/meminfo: ask it for large allocations only.
bool CanSpare(uint64_t bytes);

// Bytes currently held in mapped blocks and the most held at once since the last reset: heap
// blocks are counted by the heap itself, mapped ones only here.
struct MappedUsage {
    uint64_t current = 0, peak = 0, total = 0;  // total: all bytes ever mapped since the reset
};
MappedUsage GetMappedUsage();
void ResetMappedPeak();
}  // namespace memory

// Owning handle for a block from memory::Allocate.
class LargeBuffer {
  public:
    LargeBuffer() = default;
    // Raises EOutOfMemory when the memory cannot be had. Contents unspecified.
    explicit LargeBuffer(size_t size);
    // Raises EOutOfMemory when the memory cannot be had.
    static LargeBuffer Zeroed(size_t size);
    // Empty when the memory cannot be had: for callers that do without (a mask not built).
    static LargeBuffer TryZeroed(size_t size) noexcept;
    LargeBuffer(LargeBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr, o.size_ = 0;
    }
    LargeBuffer& operator=(LargeBuffer&& o) noexcept;
    ~LargeBuffer() { memory::Free(data_, size_); }

    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    // Hands the block over; the caller frees it with memory::Free(p, size).
    unsigned char* release() {
        auto* p = data_;
        data_ = nullptr;
        size_ = 0;
        return p;
    }

  private:
    LargeBuffer(unsigned char* data, size_t size) : data_(data), size_(size) {}
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

namespace pixel_budget {
// How a picture's pixels are coded, for the most pixels a byte of it can yield.
enum class Coding {
    kLzw,        // variable-length codes of at least 3 bits, each at most 4096 pixels
    kRunLength,  // one two-byte run gives at most 255 pixels (PCX runs give at most 63)
    kJpeg,       // Huffman-coded blocks: at least one bit per 8 x 8 block of every component
                 // (the most pixels of one component)
};

// The most pixels `bytes` bytes of data coded as `coding` can yield (saturates at INT64_MAX).
int64_t MostPixelsFrom(uint64_t bytes, Coding coding);

// Whether sources that could yield `most` pixels cover a picture of `pixels` pixels in full for
// the budget (see ClaimCoded): from there on, more data changes nothing, so a reader may stop
// counting it.
inline bool CoversAll(int64_t most, int64_t pixels) {
    return most >= pixels / kMinimumCoverage + 1;
}

// Whether a picture of `pixels` pixels is worth allocating for `bytes` bytes of coded data:
// small pictures always are, larger ones when the data could fill a meaningful part of them.
bool DataCanFill(int64_t pixels, uint64_t bytes, Coding coding);

// Whether a picture of width x height is within kMaxPicturePixels (and neither side is
// negative).
bool FitsPicture(int64_t width, int64_t height);
// Raises EOutOfMemory unless FitsPicture.
void CheckPicture(int64_t width, int64_t height);

// The pixels one image has spent. Each reader owns one per image (a GIF and its frames, a
// metafile and its bitmaps) and claims every picture before allocating it.
class PixelBudget {
  public:
    explicit PixelBudget(int64_t limit = kMaxImagePixels) : limit_(limit) {}
    // Raises EOutOfMemory when the picture is too large alone, when the image would pass its
    // limit, or when the system cannot spare `bytesPerPixel` bytes for each pixel; otherwise
    // counts it.
    void Claim(int64_t width, int64_t height, int bytesPerPixel = 1);
    // Claims a picture decoded from `bytes` bytes of `coding` data. The part of it the data
    // could not fill even when it covers only a sixteenth (see DataCanFill) is drawn from the
    // image's allowance for short data, kFreePixels in all; past that allowance the picture is
    // refused with EOutOfMemory. So a truncated file shows what it has, while many large
    // pictures without data cost no more than kFreePixels together.
    void ClaimCoded(int64_t width, int64_t height, uint64_t bytes, Coding coding,
                    int bytesPerPixel = 1);
    // Claims a bitmap rendered from the image's own pictures or records rather than decoded
    // from data: frames composed on the logical screen, a metafile played at the size it is
    // shown at. `sourcePixels` is what its sources could yield (the frames' pixels, or what the
    // records' bytes could as run-length data); the part of the bitmap they could not cover
    // even at a sixteenth is drawn from the same allowance for short data as ClaimCoded. So a
    // rendering costs no more than its sources could justify, or kFreePixels in all.
    void ClaimRendered(int64_t width, int64_t height, int64_t sourcePixels, int bytesPerPixel = 4);
    // The same claims answered rather than raised: true when the picture fits, and is then
    // counted; false where the claim above raises EOutOfMemory, and nothing is counted. For
    // callers that have another way when a picture does not fit: a smaller rendering, a picture
    // played at each paint rather than kept, a bitmap record left undrawn.
    bool TryClaim(int64_t width, int64_t height, int bytesPerPixel = 1);
    bool TryClaimCoded(int64_t width, int64_t height, uint64_t bytes, Coding coding,
                       int bytesPerPixel = 1);
    bool TryClaimRendered(int64_t width, int64_t height, int64_t sourcePixels,
                          int bytesPerPixel = 4);
    // Gives back what a picture claimed (a frame replaced or freed); what it drew from the
    // allowance for short data stays spent.
    void Release(int64_t width, int64_t height);
    void Release(int64_t pixels);
    // Gives back everything, the allowance for short data too.
    void Reset() { used_ = 0, shortLeft_ = kFreePixels; }
    int64_t Used() const { return used_; }
    int64_t Limit() const { return limit_; }

  private:
    // Claims a picture of which only `coverable` pixels could come from its data or sources.
    bool TryClaimCovering(int64_t width, int64_t height, int64_t coverable, int bytesPerPixel);

    int64_t limit_;
    std::atomic<int64_t> used_{0};
    std::atomic<int64_t> shortLeft_{kFreePixels};
    // Bytes claimed since the system's free memory was last read.
    std::atomic<uint64_t> sinceCheck_{0};
};
}  // namespace pixel_budget
