// Pixel memory for the many pictures of an image (the frames of an animation), from the memory
// service.
//
// Touching fresh memory costs far more than decoding into it (see Memory.h): about 20 us per
// 4 KiB page against 15 GB/s on huge pages. A picture of a megabyte or more gets a huge-page
// block of its own. Smaller ones, the hundreds of frames of an animation, take consecutive
// slices of a shared huge-page chunk: a page fault per 2 MiB instead of one per 4 KiB, and no
// allocation or clearing of their own. A chunk lives as long as a picture uses it; a slice is
// never handed out twice, so every block arrives as the kernel mapped it, zero.
//
// The arena does not count pixels: readers claim each picture from their pixel budget first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Memory.h"

namespace memory {
// Pixel memory handed out by a PixelArena. Keeps its chunk alive while it lives.
class PixelBlock {
  public:
    PixelBlock() = default;
    uint8_t* data() const { return data_; }

  private:
    friend class PixelArena;
    PixelBlock(std::shared_ptr<LargeBuffer> owner, uint8_t* data)
        : owner_(std::move(owner)), data_(data) {}
    std::shared_ptr<LargeBuffer> owner_;  // alone or shared with other blocks
    uint8_t* data_ = nullptr;
};

class PixelArena {
  public:
    // `Size` bytes, all zero; raises EOutOfMemory when they cannot be had. Safe to call from
    // several threads.
    PixelBlock Take(size_t size);

    // The arena every reader shares, so that small pictures of successive images fill the same
    // chunks.
    static PixelArena& Shared();

    // Blocks below this size share chunks.
    static constexpr size_t kSharedBelow = size_t(1) << 20;
    static constexpr size_t kChunkSize = size_t(8) << 20;
    // Slices start on cache lines.
    static constexpr size_t kAlignment = 64;

  private:
    std::mutex lock_;
    std::shared_ptr<LargeBuffer> chunk_;  // the chunk small blocks are being cut from
    size_t used_ = 0;                     // and how much of it is taken
};
}  // namespace memory
