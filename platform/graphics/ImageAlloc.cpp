#include "ImageAlloc.h"

#include <cstring>

#include "Memory.h"

namespace {
struct Block {
    void* data;
    size_t size;
};
void FreeBlock(void* info) {
    auto* block = static_cast<Block*>(info);
    memory::Free(block->data, block->size);
    delete block;
}
}  // namespace

QImage NewImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > pixel_budget::kMaxPicturePixels)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const int64_t bytesPerLine = ((int64_t(width) * depth + 31) / 32) * 4;
    const int64_t size = bytesPerLine * height;
    if (bytesPerLine > INT32_MAX) return {};
    // A picture's pixels never show what the memory held before, whatever its reader leaves
    // out. Zeroed memory from the memory service costs only the pages the reader writes: the
    // heap clears only blocks it reuses, and a fresh mapping is zero untouched. (A picture that
    // was allocated and cleared in full cost the page faults of all of it, though run-length data
    // or a short file may fill a small part.)
    void* data = memory::AllocateZeroed(size_t(size));
    if (!data) return {};
    return QImage(static_cast<uchar*>(data), width, height, qsizetype(bytesPerLine), format,
                  FreeBlock, new Block{data, size_t(size)});
}
