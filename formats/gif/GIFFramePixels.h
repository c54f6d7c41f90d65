// Pixel memory of GIF frames.
//
// Touching fresh memory costs 15-30 us per 4 KiB page, while huge pages are touched at about
// 15 GB/s (see Memory.h). A frame of a megabyte or more gets a huge-page block of its own.
// Smaller frames, the hundreds of frames of an animation, take consecutive slices of a shared
// huge-page chunk: a page fault per 2 MiB instead of one per 4 KiB, and no allocation and
// clearing of its own per frame. A chunk lives as long as a frame uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Memory.h"

class FramePixels {
  public:
    FramePixels() = default;
    // Size bytes, all zero; raises EOutOfMemory when they cannot be had.
    explicit FramePixels(size_t size);

    uint8_t* data() const { return data_; }

    // Frames below this size share chunks.
    static constexpr size_t kSharedBelow = size_t(1) << 20;
    static constexpr size_t kChunkSize = size_t(8) << 20;

  private:
    std::shared_ptr<LargeBuffer> block_;  // owns the memory, alone or with other frames
    uint8_t* data_ = nullptr;
};
