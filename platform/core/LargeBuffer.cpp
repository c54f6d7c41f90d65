#include "LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "SysUtils.h"

namespace large_buffer {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
size_t RoundToHuge(size_t size) {
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}
bool IsMapped(size_t size) {
    return size >= kHugeThreshold;
}

// Huge pages pay for pictures and medium arrays. For arrays of hundreds of megabytes they were
// measured slower and far less steady here (0.6-2.4 s per GiB, against 0.35-0.45 s for 4 KiB
// pages), as the host must find and back every 2 MiB page: those stay on ordinary pages.
constexpr size_t kHugeCeiling = size_t(256) << 20;
void AdviseHugePages(void* p, size_t size) {
    if (size < kHugeCeiling) madvise(p, size, MADV_HUGEPAGE);
}
}  // namespace

void* Allocate(size_t size) noexcept {
    if (size == 0) return nullptr;
    if (!IsMapped(size)) return std::malloc(size);
    if (size > SIZE_MAX - kHugePage) return nullptr;
    void* p = mmap(nullptr, RoundToHuge(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return nullptr;
    AdviseHugePages(p, RoundToHuge(size));
    return p;
}

void Free(void* block, size_t size) noexcept {
    if (!block) return;
    if (IsMapped(size))
        munmap(block, RoundToHuge(size));
    else
        std::free(block);
}

void* Reallocate(void* block, size_t oldSize, size_t newSize) noexcept {
    if (!block) return Allocate(newSize);
    if (newSize == 0) {
        Free(block, oldSize);
        return nullptr;
    }
    if (!IsMapped(oldSize) && !IsMapped(newSize)) return std::realloc(block, newSize);
    if (IsMapped(oldSize) && IsMapped(newSize)) {
        void* p = mremap(block, RoundToHuge(oldSize), RoundToHuge(newSize), MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return nullptr;
        AdviseHugePages(p, RoundToHuge(newSize));
        return p;
    }
    void* p = Allocate(newSize);
    if (!p) return nullptr;
    std::memcpy(p, block, oldSize < newSize ? oldSize : newSize);
    Free(block, oldSize);
    return p;
}
}  // namespace large_buffer

LargeBuffer::LargeBuffer(size_t size)
    : data_(static_cast<unsigned char*>(large_buffer::Allocate(size))), size_(size) {
    if (size && !data_) {
        size_ = 0;
        OutOfMemoryError();
    }
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& o) noexcept {
    if (this != &o) {
        large_buffer::Free(data_, size_);
        data_ = o.data_, size_ = o.size_;
        o.data_ = nullptr, o.size_ = 0;
    }
    return *this;
}
