// Optimising: every frame rebuilt from the composed animation (cut to what changes, pixels
// that stay made transparent, the disposal of each frame chosen for the smallest data), frames
// that show nothing new merged, colour tables cut to what is used, ordered by use and shared
// in one global table where that is smaller. What the animation shows never changes: the
// composed frames (GIFOptimize.h) of the result are those of the original.
#include "GIFOptimize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFLzwEncoder.h"
#include "GIFModel.h"
#include "WorkMeter.h"

namespace gif_optimize {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t ScreenColor(const TGIFColor& c) {
    return kOpaque | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

// The disposal a frame asks for: its last graphic control extension's, as the painter reads it.
int DisposalOf(TGIFSubImage* Frame) {
    int disposal = dmNoDisposal;
    TGIFExtensionList* list = Frame->GetExtensions();
    for (int i = 0; i < list->GetCount(); ++i)
        if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(list->GetExtension(i)))
            disposal = gce->GetDisposal();
    return disposal;
}

uint16_t DelayOf(TGIFSubImage* Frame) {
    TGIFGraphicControlExtension* gce = Frame->GetGraphicControlExtension();
    return gce ? gce->GetDelay() : 0;
}

// The 256 screen colours of a frame's indexes (black past the end of its table).
std::array<uint32_t, 256> FrameColors(TGIFSubImage* Frame) {
    std::array<uint32_t, 256> colors;
    colors.fill(kOpaque);
    const TGIFColorMap* map = Frame->GetActiveColorMap();
    for (int i = 0; i < map->GetCount(); ++i) colors[size_t(i)] = ScreenColor(map->Entry(i));
    const int transparent = TransparentIndexOf(Frame);
    if (transparent >= 0) colors[size_t(transparent)] = 0;
    return colors;
}

}  // namespace

int TransparentIndexOf(TGIFSubImage* Frame) {
    TGIFGraphicControlExtension* gce = Frame->GetGraphicControlExtension();
    return gce && gce->GetTransparent() ? gce->GetTransparentColorIndex() : -1;
}

size_t TableBytes(int Count) {
    int bits = 1;
    while ((1 << bits) < Count) ++bits;
    return Count ? size_t(3) << bits : 0;
}

std::vector<TGIFColor> TableEntries(const std::vector<uint32_t>& Colors) {
    std::vector<TGIFColor> entries;
    entries.reserve(Colors.size());
    for (uint32_t c : Colors) entries.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return entries;
}

TComposer::TComposer(int Width, int Height)
    : FWidth(Width), FHeight(Height), FScreen(size_t(Width) * size_t(Height), 0) {}

const TScreen& TComposer::Paint(TGIFSubImage* Frame) {
    const size_t stride = size_t(FWidth);
    auto eachRow = [&](auto&& body) {
        for (int y = FTop; y < FBottom; ++y)
            body(size_t(y) * stride + size_t(FLeft), size_t(FRight - FLeft));
    };
    if (FDisposal == dmBackground)
        eachRow([&](size_t at, size_t n) { std::fill_n(FScreen.begin() + ptrdiff_t(at), n, 0u); });
    else if (FDisposal == dmPrevious)
        eachRow([&](size_t at, size_t n) {
            std::copy_n(FSaved.begin() + ptrdiff_t(at), n, FScreen.begin() + ptrdiff_t(at));
        });
    FDisposal = DisposalOf(Frame);
    FLeft = std::min(Frame->GetLeft(), FWidth), FTop = std::min(Frame->GetTop(), FHeight);
    FRight = std::min(Frame->GetLeft() + Frame->GetWidth(), FWidth);
    FBottom = std::min(Frame->GetTop() + Frame->GetHeight(), FHeight);
    if (Frame->GetEmpty()) FRight = FLeft, FBottom = FTop;
    if (FDisposal == dmPrevious) {
        if (FSaved.empty()) FSaved.resize(FScreen.size());
        eachRow([&](size_t at, size_t n) {
            std::copy_n(FScreen.begin() + ptrdiff_t(at), n, FSaved.begin() + ptrdiff_t(at));
        });
    }
    const std::array<uint32_t, 256> colors = FrameColors(Frame);
    const uint8_t* pixels = Frame->GetData();
    const size_t frameStride = size_t(Frame->GetWidth());
    for (int y = FTop; y < FBottom; ++y) {
        const uint8_t* source = pixels + size_t(y - Frame->GetTop()) * frameStride;
        uint32_t* row = FScreen.data() + size_t(y) * stride;
        for (int x = FLeft; x < FRight; ++x) {
            const uint32_t c = colors[source[x - Frame->GetLeft()]];
            if (c) row[x] = c;
        }
    }
    work_meter::CountArea(FRight - FLeft, FBottom - FTop);
    return FScreen;
}

uint64_t Fingerprint(const TScreen& Screen) {
    // FNV-1a over whole pixels, then mixed: equal screens always agree, and two screens of an
    // animation that differ agree by chance about once in 2^64.
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : Screen) h = (h ^ p) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

std::vector<TShownStep> ShownSteps(TGIFImage* Image) {
    std::vector<TShownStep> steps;
    TComposer composer(Image->GetWidth(), Image->GetHeight());
    TGIFImageList* frames = Image->GetImages();
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        if (frame->GetEmpty()) continue;
        const uint64_t fingerprint = Fingerprint(composer.Paint(frame));
        const uint64_t delay = DelayOf(frame);
        if (!steps.empty() && steps.back().Fingerprint == fingerprint)
            steps.back().Delay += delay;
        else
            steps.push_back({fingerprint, delay});
    }
    return steps;
}

}  // namespace gif_optimize
