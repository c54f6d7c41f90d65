// Pixel memory for the many pictures of an image (the frames of an animation), from the memory
// service.
//
// Touching fresh memory costs far more than decoding into it (see Memory.h): about 20 us per
// 4 KiB page against 15 GB/s on huge pages. A picture of a megabyte or more gets a huge-page
// block of its own. Smaller ones, the hundreds of frames of an animation, take consecutive
// slices of a shared huge-page chunk: a page fault per 2 MiB instead of one per 4 KiB, and no
// allocation of their own. A chunk lives as long as a picture uses it.
//
// A viewer opens image after image, and each would map and fault its memory afresh: a chunk or
// large block whose last picture has gone is therefore kept for the next ones, the most recently
// freed first, but never more than kKeptIdleBytes of them, so that the memory held idle stays
// bounded whatever was shown before. Fresh memory arrives zero as the kernel mapped it; in
// memory used before, a block is cleared when it is handed out, and only when its taker wants
// zeros (a decoder that writes every byte does not).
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
    PixelBlock(std::shared_ptr<void> owner, uint8_t* data)
        : owner_(std::move(owner)), data_(data) {}
    std::shared_ptr<void> owner_;  // alone or shared with other blocks
    uint8_t* data_ = nullptr;
};

class PixelArena {
  public:
    enum class Contents {
        kZero,  // every byte zero
        kAny,   // whatever the memory holds: the taker writes every byte it reads
    };

    PixelArena();
    ~PixelArena();
    PixelArena(const PixelArena&) = delete;
    PixelArena& operator=(const PixelArena&) = delete;

    // `Size` bytes; raises EOutOfMemory when they cannot be had. Safe to call from several
    // threads.
    PixelBlock Take(size_t size, Contents contents = Contents::kZero);
    // The same, answering an empty block (data() null) when the bytes cannot be had.
    PixelBlock TryTake(size_t size, Contents contents = Contents::kZero);

    // Bytes of chunks and large blocks kept without any block in them (for tests).
    size_t IdleBytes() const;

    // The arena every reader shares, so that small pictures of successive images fill the same
    // chunks.
    static PixelArena& Shared();

    // Blocks below this size share chunks.
    static constexpr size_t kSharedBelow = size_t(1) << 20;
    static constexpr size_t kChunkSize = size_t(8) << 20;
    // The most memory kept once its last block has gone: two chunks, or the block of a
    // 12-megapixel frame.
    static constexpr size_t kKeptIdleBytes = 2 * kChunkSize;
    // Slices start on cache lines.
    static constexpr size_t kAlignment = 64;

  private:
    struct Chunk;
    struct Idle;
    struct ReturnChunk;
    // A chunk or large block of `size` bytes, kept or fresh; null when it cannot be had.
    std::shared_ptr<Chunk> Obtain(size_t size);

    std::mutex lock_;
    // Memory whose blocks have all gone; shared with the chunks in use, which return there.
    std::shared_ptr<Idle> idle_;
    std::shared_ptr<Chunk> chunk_;  // the chunk small blocks are being cut from
    size_t used_ = 0;               // and how much of it is taken
};
}  // namespace memory
