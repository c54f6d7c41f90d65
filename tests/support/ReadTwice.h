// Checks that every reader must pass on any input, beyond "no crash", for the fuzz targets and
// the tests that keep what the fuzzers found. They watch every allocation of the process through
// the sanitizer allocator's hooks (so they need a build with AddressSanitizer):
//   - cost: the most memory held at once while an input is read and drawn stays within
//     kCostConstant + kCostPerByte * input size (heap blocks and mapped arrays alike);
//   - determinism: a picture read twice, with every fresh heap block filled with another pattern
//     each time, has the same pixels. A difference means pixels were taken from memory the reader
//     never wrote: fragments of earlier pictures, shown to the user.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextFragment>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "GIFImage.h"
#include "Graphics.h"
#include "Memory.h"
#include "Streams.h"
#include "SysUtils.h"

// The sanitizer runtime's allocator interface (GCC's and clang's alike); declared here because
// GCC installs no header for it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace readcheck {

// The budget one input of `size` bytes may spend at most: enough for a picture of
// pixel_budget::kFreePixels in 32 bits with its drawn copy, plus what a reader may make per byte.
inline constexpr int64_t kCostConstant = int64_t(160) << 20;
inline constexpr int64_t kCostPerByte = int64_t(16) << 10;

struct HeapWatch {
    std::atomic<int64_t> live{0}, peak{0};
    std::atomic<uint8_t> fill{0};  // 0: leave fresh blocks as the allocator gives them
};
inline HeapWatch heapWatch;

// The sanitizer allocator serves blocks up to 128 KiB from its size-class pools, and calloc clears
// those after this hook runs; larger blocks are fresh zeroed mappings that calloc does not clear
// again, so filling them here would break calloc. They are left alone: a pool block has always
// been used before, a fresh mapping is zero on both reads anyway. What decides is the block with
// its redzones, up to 2 KiB more than was asked for, so a block asked just under 128 KiB is
// already a mapping.
inline constexpr size_t kLargestFilledBlock = (size_t(128) << 10) - (size_t(4) << 10);

inline void OnMalloc(const volatile void* block, size_t size) {
    const int64_t live = heapWatch.live.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = heapWatch.peak.load();
    while (live > peak && !heapWatch.peak.compare_exchange_weak(peak, live)) {
    }
    const uint8_t fill = heapWatch.fill.load(std::memory_order_relaxed);
    if (fill && size <= kLargestFilledBlock) std::memset(const_cast<void*>(block), fill, size);
}

inline void OnFree(const volatile void* block) {
    heapWatch.live.fetch_sub(int64_t(__sanitizer_get_allocated_size(block)));
}

// Puts the watch on every allocation of the process, once.
inline void InstallHeapWatch() {
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        return true;
    }();
    (void)installed;
}

// Measures the most memory held at once from its construction on.
class CostWatch {
  public:
    CostWatch() {
        heapWatch.peak.store(heapWatch.live.load());
        heapStart_ = heapWatch.live.load();
        memory::ResetMappedPeak();
        mappedStart_ = int64_t(memory::GetMappedUsage().current);
    }
    int64_t Spent() const {
        return (heapWatch.peak.load() - heapStart_) +
               (int64_t(memory::GetMappedUsage().peak) - mappedStart_);
    }

  private:
    int64_t heapStart_ = 0, mappedStart_ = 0;
};

inline int64_t BudgetFor(size_t inputSize) {
    return kCostConstant + kCostPerByte * int64_t(inputSize);
}

// Loads data into Graphic from a memory stream; answers false when it was rejected with an
// error of the class library, which is the expected outcome for most hostile input.
template <class TGraphicClass>
bool Load(TGraphicClass& Graphic, const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(data, int64_t(size));
    try {
        Graphic.LoadFromStream(&stream);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// The picture as the view would show it, drawn at its own size up to a small square (larger
// pictures are shrunk into it), on a fixed background.
inline QImage Drawn(TGraphic& graphic, int largestSide = 96) {
    if (graphic.GetEmpty()) return {};
    const int w = std::clamp(graphic.GetWidth(), 1, largestSide);
    const int h = std::clamp(graphic.GetHeight(), 1, largestSide);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(w, h);
    bitmap.Canvas()->BrushColor = clFuchsia;
    bitmap.Canvas()->FillRect(Rect(0, 0, w, h));
    bitmap.Canvas()->StretchDraw(Rect(0, 0, w, h), &graphic);
    return bitmap.Image().convertToFormat(QImage::Format_ARGB32);
}

// The pixels of the picture as the view would show them, as bytes to compare.
template <class TGraphicClass>
QByteArray PixelsOf(TGraphicClass& graphic) {
    const QImage image = Drawn(graphic);
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

// What is compared of a large block of pixels: its size and two hashes of its bytes. Copying the
// frames of a GIF into one array to compare them took seconds where the GIF had many frames at the
// largest size a short file may declare; a digest costs one pass over the bytes.
inline void AppendDigest(QByteArray& digests, const void* bytes, size_t size) {
    const size_t digest[3] = {size, qHashBits(bytes, size, 0x5A5A), qHashBits(bytes, size, 0xA5A5)};
    digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Every frame's colour indexes, as digests: what the frames show, without starting the animation
// painters that drawing a multi-frame picture would.
inline QByteArray FrameDigests(TGIFImage& image) {
    QByteArray digests;
    TGIFImageList* frames = image.GetImages();
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        AppendDigest(digests, frame->GetData(), frame->GetData() ? frame->GetDataSize() : 0);
    }
    return digests;
}

// The pixels of an image as it is drawn, as a digest: the bits of each row that hold pixels, and
// the colour table they index. Rows are stored padded to a multiple of four bytes, and the last
// byte of a row of 1-, 2- or 4-bit pixels may hold bits past its last pixel: nothing draws
// those, and decoders leave them as the allocator gave them (Qt's PNG reader does), so they
// are no part of the picture. A document's pictures are kept as decoded, padding and all.
inline void AppendImageDigest(QByteArray& digests, const QImage& image) {
    const int depth = image.depth();
    const size_t rowBits = size_t(image.width()) * size_t(depth);
    const size_t rowBytes = (rowBits + 7) / 8;
    QByteArray row(qsizetype(rowBytes), '\0');
    size_t hash[2] = {0x5A5A, 0xA5A5};
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(row.data(), image.constScanLine(y), rowBytes);
        if (const int spare = int(rowBytes * 8 - rowBits)) {
            // Pixels of 1, 2 or 4 bits fill a byte from its high bits, but for the LSB format.
            const bool lowFirst = image.format() == QImage::Format_MonoLSB;
            const uint8_t keep = lowFirst ? uint8_t(0xFF >> spare) : uint8_t(0xFF << spare);
            row[qsizetype(rowBytes) - 1] = char(uint8_t(row[qsizetype(rowBytes) - 1]) & keep);
        }
        hash[0] = qHashBits(row.constData(), rowBytes, hash[0]);
        hash[1] = qHashBits(row.constData(), rowBytes, hash[1] ^ size_t(y));
    }
    const QList<QRgb> colours = image.colorTable();
    const size_t digest[6] = {
        size_t(image.width()),
        size_t(image.height()),
        size_t(image.format()),
        hash[0],
        hash[1],
        qHashBits(colours.constData(), size_t(colours.size()) * sizeof(QRgb))};
    digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The pixels of every picture a text document holds, in document order, as digests.
inline QByteArray PicturePixels(const QTextDocument& document) {
    QByteArray pixels;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QImage image =
                document.resource(QTextDocument::ImageResource, format.toImageFormat().name())
                    .value<QImage>();
            AppendImageDigest(pixels, image);
        }
    }
    return pixels;
}

// What two reads of one input came to.
struct Outcome {
    bool loaded = false;     // the reader took the input (both times)
    bool samePixels = true;  // both reads gave the same pixels
    int64_t spent = 0;       // the most bytes held at once by either read
    int64_t budget = 0;      // what an input of its size may hold
    bool WithinBudget() const { return spent <= budget; }
};

// Runs read() twice, with fresh heap blocks filled with another pattern each time. read()
// answers the pixels it made, or nothing when the input was rejected.
template <class Read>
Outcome ReadTwice(size_t size, Read read) {
    Outcome outcome;
    outcome.budget = BudgetFor(size);
    std::optional<QByteArray> pictures[2];
    const uint8_t patterns[2] = {0x5A, 0xA5};
    for (int pass = 0; pass < 2; ++pass) {
        heapWatch.fill.store(patterns[pass]);
        CostWatch cost;
        pictures[pass] = read();
        heapWatch.fill.store(0);
        outcome.spent = std::max(outcome.spent, cost.Spent());
        if (!pictures[pass]) return outcome;
    }
    outcome.loaded = true;
    outcome.samePixels = *pictures[0] == *pictures[1];
    return outcome;
}

// Reads the input into a fresh graphic twice, as above; pixelsOf says what to compare (the
// picture as drawn by default).
template <class TGraphicClass, class Pixels>
Outcome LoadTwice(const uint8_t* data, size_t size, Pixels pixelsOf) {
    return ReadTwice(size, [&]() -> std::optional<QByteArray> {
        TGraphicClass graphic;
        if (!Load(graphic, data, size)) return std::nullopt;
        return pixelsOf(graphic);
    });
}

template <class TGraphicClass>
Outcome LoadTwice(const uint8_t* data, size_t size) {
    return LoadTwice<TGraphicClass>(data, size, PixelsOf<TGraphicClass>);
}

}  // namespace readcheck
