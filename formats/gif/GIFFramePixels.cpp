#include "GIFFramePixels.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr size_t kAlignment = 64;
// Chunks are mapped, so that they arrive zeroed without being touched.
static_assert(FramePixels::kChunkSize >= memory::kHugeThreshold, "chunks must be mapped");

// The chunk small frames are being cut from, and how much of it is taken.
struct SharedChunk {
    std::mutex lock;
    std::shared_ptr<LargeBuffer> chunk;
    size_t used = 0;
};

SharedChunk& Shared() {
    static SharedChunk shared;
    return shared;
}
}  // namespace

FramePixels::FramePixels(size_t size) {
    if (size == 0) return;
    if (size >= kSharedBelow) {
        // Large enough to be mapped: zero without being touched, and on huge pages.
        block_ = std::make_shared<LargeBuffer>(
            LargeBuffer::Zeroed(std::max(size, memory::kHugeThreshold)));
        data_ = block_->data();
        return;
    }
    const size_t slice = (size + kAlignment - 1) & ~(kAlignment - 1);
    SharedChunk& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    // A slice is never handed out twice, so the chunk's memory is still as mapped: zero.
    if (!shared.chunk || kChunkSize - shared.used < slice) {
        shared.chunk = std::make_shared<LargeBuffer>(LargeBuffer::Zeroed(kChunkSize));
        shared.used = 0;
    }
    block_ = shared.chunk;
    data_ = block_->data() + shared.used;
    shared.used += slice;
}
