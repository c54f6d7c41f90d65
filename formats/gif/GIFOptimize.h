// Unit GIFImage: making GIF files smaller without changing what they show. The operations are
// members of the object model (TGIFImage::Optimize and OptimizeColorMap, the colour tables'
// BuildHistogram, MapImages and Optimize); this header gives what they are measured by: the
// frames of an animation composed on its logical screen, as browsers and GIF libraries compose
// them.
//
// Composition: the screen starts transparent; each frame paints its pixels (those of its
// transparent index excepted) over what is there; before the next frame, its disposal method
// leaves the screen as it is (none, or an undefined value), clears the frame's rectangle to
// transparent (background: the modern reading, which browsers and the viewer's own painter
// over a backdrop follow, rather than the header's background colour), or puts back what lay
// there before it (previous). Indexes past the end of a colour table show black, as the
// viewer draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "GIFTypes.h"

class TGIFImage;
class TGIFSubImage;

namespace gif_optimize {

// A composed screen: one pixel per entry, rows top to bottom, 0 where nothing shows and
// 0xFFRRGGBB elsewhere.
using TScreen = std::vector<uint32_t>;

// Composes the frames of an image one after the other.
class TComposer {
  public:
    TComposer(int Width, int Height);
    // Disposes of the previous frame, then paints Frame; answers the screen as shown.
    const TScreen& Paint(TGIFSubImage* Frame);
    const TScreen& Screen() const { return FScreen; }

  private:
    int FWidth, FHeight;
    TScreen FScreen;
    TScreen FSaved;  // the screen before the last frame, for its disposal "previous"
    // What the last frame asked for, and where it lay on the screen.
    int FDisposal = 0;
    int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

// One step of an animation as it is seen: a picture (by its fingerprint) and how long it
// stays, in hundredths of a second. Consecutive frames that show the same picture are one
// step whose time is the sum of theirs, so an animation and its optimised form, which merges
// such frames, compare equal.
struct TShownStep {
    uint64_t Fingerprint;
    uint64_t Delay;
    friend bool operator==(const TShownStep&, const TShownStep&) = default;
};

// The steps of Image's animation: its frames with pixels, in order, composed.
std::vector<TShownStep> ShownSteps(TGIFImage* Image);

// ---- what the optimising units share

// The transparent index of a frame's control extension, or -1.
int TransparentIndexOf(TGIFSubImage* Frame);
// Bytes of a colour table of Count entries as a file holds it (a power of two entries).
size_t TableBytes(int Count);
// 0xRRGGBB colours as table entries.
std::vector<TGIFColor> TableEntries(const std::vector<uint32_t>& Colors);

// The fingerprint of a composed screen (64-bit; equal screens give equal fingerprints).
uint64_t Fingerprint(const TScreen& Screen);

}  // namespace gif_optimize
