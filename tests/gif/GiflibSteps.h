// The steps of an animation as giflib decodes it (gif_lib.h), composed the way browsers and
// GIF libraries compose frames (GIFOptimize.h): an independent check of what our reader and
// composer say, for the tests and for the optimising benchmark.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "GIFOptimize.h"

namespace gif_test {

// Frames without a colour table show black, as our composer shows them.
inline std::vector<gif_optimize::TShownStep> GiflibSteps(const std::vector<uint8_t>& file) {
    // The cursor giflib hands back as UserData on every read. The read callback copies at most the
    // bytes still left and answers that count: with 10 bytes left and 16 asked, it copies 10 and
    // returns 10, so a truncated file ends in a short read and never a read past the vector.
    struct Reading {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } reading{&file};
    auto read = [](GifFileType* gif, GifByteType* buffer, int count) {
        auto* r = static_cast<Reading*>(gif->UserData);
        const int n = int(std::min<size_t>(size_t(count), r->bytes->size() - r->at));
        std::copy_n(r->bytes->data() + r->at, n, buffer);
        r->at += size_t(n);
        return n;
    };
    int error = 0;
    // When opening fails there is no handle, and the function answers no steps.
    GifFileType* gif = DGifOpen(&reading, read, &error);
    std::vector<gif_optimize::TShownStep> steps;
    if (!gif) return steps;
    // When DGifSlurp fails, the steps stay empty, but the handle is still closed below.
    if (DGifSlurp(gif) == GIF_OK) {
        const int width = gif->SWidth, height = gif->SHeight;
        // The screen starts with every pixel 0. The composer code writes opaque pixels with the
        // 0xFF alpha byte set, so 0 stays apart from any drawn colour.
        gif_optimize::TScreen screen(size_t(width) * height, 0), saved;
        int disposal = 0;
        GifImageDesc last{};
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            const GifImageDesc& d = image.ImageDesc;
            // Clips a frame's rectangle to the screen and passes both the screen offset and the
            // offset inside the frame's own raster. For example, with Left 2 and Width 3, screen x
            // 4 on the frame's first row reads source offset 2.
            auto eachPixel = [&](const GifImageDesc& r, auto&& body) {
                for (int y = r.Top; y < std::min(r.Top + r.Height, height); ++y)
                    for (int x = r.Left; x < std::min(r.Left + r.Width, width); ++x)
                        body(size_t(y) * width + x, (y - r.Top) * r.Width + (x - r.Left));
            };
            // The disposal read from the previous frame is applied before this frame is drawn.
            // Background clears that frame's rectangle to 0, and previous restores the snapshot.
            if (disposal == DISPOSE_BACKGROUND)
                eachPixel(last, [&](size_t at, int) { screen[at] = 0; });
            if (disposal == DISPOSE_PREVIOUS) screen = saved;
            // The control block starts with no disposal, no delay and no transparent colour.
            GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            disposal = gcb.DisposalMode;
            // The snapshot is taken before this frame draws, so a later restore brings back the
            // screen as it was beneath it.
            if (disposal == DISPOSE_PREVIOUS) saved = screen;
            last = d;
            // A local table wins over the global one. With no table, or an index past the table's
            // count, the pixel shows black.
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            eachPixel(d, [&](size_t at, int source) {
                const int index = image.RasterBits[source];
                if (index == gcb.TransparentColor) return;
                const GifColorType c =
                    map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                screen[at] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            });
            const uint64_t fingerprint = gif_optimize::Fingerprint(screen);
            // Consecutive frames that leave identical screens merge into one step with their
            // delays summed. Delays 10 and 5 on the same screen give one step of 15.
            if (!steps.empty() && steps.back().Fingerprint == fingerprint)
                steps.back().Delay += uint64_t(gcb.DelayTime);
            else
                steps.push_back({fingerprint, uint64_t(gcb.DelayTime)});
        }
    }
    DGifCloseFile(gif, &error);
    return steps;
}

}  // namespace gif_test
