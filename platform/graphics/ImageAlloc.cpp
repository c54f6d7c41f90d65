#include "ImageAlloc.h"

#include "LargeBuffer.h"

namespace {
struct Block {
    void* data;
    size_t size;
};
void FreeBlock(void* info) {
    auto* block = static_cast<Block*>(info);
    large_buffer::Free(block->data, block->size);
    delete block;
}
}  // namespace

QImage NewImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const int64_t bytesPerLine = ((int64_t(width) * depth + 31) / 32) * 4;
    const int64_t size = bytesPerLine * height;
    if (bytesPerLine > INT32_MAX || size < int64_t(large_buffer::kHugeThreshold))
        return QImage(width, height, format);
    void* data = large_buffer::Allocate(size_t(size));
    if (!data) return {};
    return QImage(static_cast<uchar*>(data), width, height, qsizetype(bytesPerLine), format,
                  FreeBlock, new Block{data, size_t(size)});
}
