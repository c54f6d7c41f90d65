// Frames as bitmaps. Rendering a frame into a bitmap with its palette and transparency mask is
// not built yet: GetBitmap answers the cached bitmap, which nothing fills so far, so callers
// see a frame without a bitmap (null), as for an empty frame.
#include "GIFModel.h"

TBitmap* TGIFSubImage::GetBitmap() {
    return FFrameBitmap.get();
}
