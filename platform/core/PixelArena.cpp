#include "PixelArena.h"

#include <algorithm>

namespace memory {
// Chunks and large blocks are mapped, so that they arrive zeroed without being touched.
static_assert(PixelArena::kChunkSize >= kHugeThreshold, "chunks must be mapped");

PixelBlock PixelArena::Take(size_t size) {
    if (size == 0) return {};
    if (size >= kSharedBelow) {
        auto block =
            std::make_shared<LargeBuffer>(LargeBuffer::Zeroed(std::max(size, kHugeThreshold)));
        uint8_t* data = block->data();
        return PixelBlock(std::move(block), data);
    }
    const size_t slice = (size + kAlignment - 1) & ~(kAlignment - 1);
    std::lock_guard<std::mutex> guard(lock_);
    if (!chunk_ || kChunkSize - used_ < slice) {
        chunk_ = std::make_shared<LargeBuffer>(LargeBuffer::Zeroed(kChunkSize));
        used_ = 0;
    }
    uint8_t* data = chunk_->data() + used_;
    used_ += slice;
    return PixelBlock(chunk_, data);
}

PixelArena& PixelArena::Shared() {
    static PixelArena shared;
    return shared;
}
}  // namespace memory
