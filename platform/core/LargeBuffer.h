// Allocation of large byte arrays.
//
// On the machines this runs on, the first touch of freshly allocated memory costs far more than
// decoding or copying into it (about 0.2 GB/s for 4 KiB pages against about 15 GB/s with
// transparent huge pages). Big arrays (a dump's bytes, a picture's pixels, a BMP held in memory)
// therefore come from here: above a few megabytes they are mapped directly and marked for huge
// pages (up to a few hundred megabytes, beyond which huge pages stopped paying); below that the
// ordinary heap serves.
#pragma once

#include <cstddef>
#include <memory>

namespace large_buffer {
// Size from which an array is mapped with huge pages.
inline constexpr size_t kHugeThreshold = size_t(4) << 20;

// Answers null when the memory cannot be had. Contents are zero when the array was mapped,
// unspecified otherwise.
void* Allocate(size_t size) noexcept;
// Grows or shrinks, keeping min(old, new) bytes. Answers null (and keeps the old block) on failure.
void* Reallocate(void* block, size_t oldSize, size_t newSize) noexcept;
void Free(void* block, size_t size) noexcept;
}  // namespace large_buffer

// Owning handle for a block from large_buffer.
class LargeBuffer {
  public:
    LargeBuffer() = default;
    explicit LargeBuffer(size_t size);  // raises EOutOfMemory when it cannot be had
    LargeBuffer(LargeBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr, o.size_ = 0;
    }
    LargeBuffer& operator=(LargeBuffer&& o) noexcept;
    ~LargeBuffer() { large_buffer::Free(data_, size_); }

    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    // Hands the block over; the caller frees it with large_buffer::Free(p, size).
    unsigned char* release() {
        auto* p = data_;
        data_ = nullptr;
        size_ = 0;
        return p;
    }

  private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};
