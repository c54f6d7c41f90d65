#include "PixelArena.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "SysUtils.h"

namespace memory {
// Chunks and large blocks are mapped, so that they arrive zeroed without being touched.
static_assert(PixelArena::kChunkSize >= kHugeThreshold, "chunks must be mapped");

// A chunk, or the block of a large picture.
struct PixelArena::Chunk {
    LargeBuffer memory;
    // Bytes from here on are still zero; those before may hold what earlier blocks left.
    size_t cleanFrom = 0;
};

struct PixelArena::Idle {
    std::mutex lock;
    std::deque<std::unique_ptr<Chunk>> chunks;  // the most recently freed last
    size_t bytes = 0;                           // at most kKeptIdleBytes
};

// The deleter of a chunk or large block in use: its last block has gone, so it joins the idle
// ones, and the oldest idle ones go when they would hold more than kKeptIdleBytes.
struct PixelArena::ReturnChunk {
    std::shared_ptr<Idle> idle;
    void operator()(Chunk* chunk) const {
        std::unique_ptr<Chunk> owned(chunk);
        std::vector<std::unique_ptr<Chunk>> dropped;  // unmapped outside the lock
        std::lock_guard<std::mutex> guard(idle->lock);
        if (owned->memory.size() > kKeptIdleBytes) return;
        idle->bytes += owned->memory.size();
        idle->chunks.push_back(std::move(owned));
        while (idle->bytes > kKeptIdleBytes) {
            idle->bytes -= idle->chunks.front()->memory.size();
            dropped.push_back(std::move(idle->chunks.front()));
            idle->chunks.pop_front();
        }
    }
};

PixelArena::PixelArena() : idle_(std::make_shared<Idle>()) {}
PixelArena::~PixelArena() = default;

std::shared_ptr<PixelArena::Chunk> PixelArena::Obtain(size_t size) {
    std::unique_ptr<Chunk> chunk;
    {
        std::lock_guard<std::mutex> guard(idle_->lock);
        // An idle block of the size, or up to twice it: the newest first.
        for (auto it = idle_->chunks.rbegin(); it != idle_->chunks.rend(); ++it) {
            const size_t have = (*it)->memory.size();
            if (have >= size && have / 2 <= size) {
                chunk = std::move(*it);
                idle_->chunks.erase(std::next(it).base());
                idle_->bytes -= have;
                break;
            }
        }
    }
    if (!chunk) {
        LargeBuffer fresh = LargeBuffer::TryZeroed(size);
        if (!fresh.data()) return nullptr;
        chunk.reset(new (std::nothrow) Chunk{std::move(fresh), 0});
        if (!chunk) return nullptr;
    }
    return std::shared_ptr<Chunk>(chunk.release(), ReturnChunk{idle_});
}

PixelBlock PixelArena::Take(size_t size, Contents contents) {
    PixelBlock block = TryTake(size, contents);
    if (size && !block.data()) OutOfMemoryError();
    return block;
}

PixelBlock PixelArena::TryTake(size_t size, Contents contents) {
    if (size == 0) return {};
    std::shared_ptr<Chunk> chunk;
    size_t at = 0, dirty = 0;
    if (size >= kSharedBelow) {
        chunk = Obtain(std::max(size, kHugeThreshold));
        if (!chunk) return {};
        dirty = std::min(chunk->cleanFrom, size);
        chunk->cleanFrom = std::max(chunk->cleanFrom, size);
    } else {
        const size_t slice = (size + kAlignment - 1) & ~(kAlignment - 1);
        std::lock_guard<std::mutex> guard(lock_);
        if (!chunk_ || kChunkSize - used_ < slice) {
            chunk_.reset();  // its blocks keep it, or it goes idle now
            chunk_ = Obtain(kChunkSize);
            used_ = 0;
            if (!chunk_) return {};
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

size_t PixelArena::IdleBytes() const {
    std::lock_guard<std::mutex> guard(idle_->lock);
    return idle_->bytes;
}

PixelArena& PixelArena::Shared() {
    static PixelArena shared;
    return shared;
}
}  // namespace memory
