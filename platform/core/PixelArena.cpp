#include "PixelArena.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace memory {
// Chunks and large blocks are mapped, so that they arrive zeroed without being touched.
static_assert(PixelArena::kChunkSize >= kHugeThreshold, "chunks must be mapped");

struct PixelArena::Chunk {
    LargeBuffer memory;
    // Bytes from here on are still zero; those before may hold what earlier blocks left.
    size_t cleanFrom = 0;
};

struct PixelArena::Idle {
    std::mutex lock;
    std::vector<std::unique_ptr<Chunk>> chunks;  // at most kKeptIdle
};

// The deleter of a chunk in use: its last block has gone, so it joins the idle chunks if there
// is room, and is unmapped otherwise.
struct PixelArena::ReturnChunk {
    std::shared_ptr<Idle> idle;
    void operator()(Chunk* chunk) const {
        std::unique_ptr<Chunk> owned(chunk);
        std::lock_guard<std::mutex> guard(idle->lock);
        if (idle->chunks.size() < kKeptIdle) idle->chunks.push_back(std::move(owned));
    }
};

PixelArena::PixelArena() : idle_(std::make_shared<Idle>()) {}
PixelArena::~PixelArena() = default;

std::shared_ptr<PixelArena::Chunk> PixelArena::NextChunk() {
    std::unique_ptr<Chunk> chunk;
    {
        std::lock_guard<std::mutex> guard(idle_->lock);
        if (!idle_->chunks.empty()) {
            chunk = std::move(idle_->chunks.back());
            idle_->chunks.pop_back();
        }
    }
    if (!chunk) chunk.reset(new Chunk{LargeBuffer::Zeroed(kChunkSize), 0});
    return std::shared_ptr<Chunk>(chunk.release(), ReturnChunk{idle_});
}

PixelBlock PixelArena::Take(size_t size, Contents contents) {
    if (size == 0) return {};
    if (size >= kSharedBelow) {
        auto block =
            std::make_shared<LargeBuffer>(LargeBuffer::Zeroed(std::max(size, kHugeThreshold)));
        uint8_t* data = block->data();
        return PixelBlock(std::move(block), data);
    }
    const size_t slice = (size + kAlignment - 1) & ~(kAlignment - 1);
    std::shared_ptr<Chunk> chunk;
    size_t at = 0, dirty = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!chunk_ || kChunkSize - used_ < slice) {
            chunk_.reset();  // its blocks keep it, or it goes idle now
            chunk_ = NextChunk();
            used_ = 0;
        }
        chunk = chunk_;
        at = used_;
        used_ += slice;
        // What is handed out now counts as written from now on, whatever the taker does.
        const size_t cleanFrom = chunk->cleanFrom;
        dirty = cleanFrom > at ? std::min(cleanFrom, at + size) - at : 0;
        chunk->cleanFrom = std::max(cleanFrom, used_);
    }
    uint8_t* data = chunk->memory.data() + at;
    // The slice is this block's alone from here on: it is cleared outside the lock.
    if (contents == Contents::kZero && dirty > 0) std::memset(data, 0, dirty);
    return PixelBlock(std::move(chunk), data);
}

size_t PixelArena::IdleChunks() const {
    std::lock_guard<std::mutex> guard(idle_->lock);
    return idle_->chunks.size();
}

PixelArena& PixelArena::Shared() {
    static PixelArena shared;
    return shared;
}
}  // namespace memory
