// The limits on what a picture may cost, every one of them in this one place: those of the pixel
// budget (Memory.h), which every reader asks, and the sizes at which a player or a renderer stops
// making a picture larger. Each is far above what a real file needs; they are named here so that
// a reader of the code finds, in one page, what the program will ever take for a picture.
#pragma once

#include <cstdint>

namespace pixel_budget {
// ---- the budget every reader asks --------------------------------------------------------------

// Largest picture file any reader takes into memory at once.
inline constexpr uint64_t kMaxFileBytes = uint64_t(1) << 31;
// Largest single picture (a frame, a bitmap) any reader builds.
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;
// Largest sum of all pictures of one image: every frame and every bitmap rendered for it.
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 29;
// A picture up to this size is allowed whatever its data: a truncated real file still shows
// what it has, and so small a picture costs little.
inline constexpr int64_t kFreePixels = int64_t(1) << 22;
// Beyond kFreePixels, the data present must be able to fill at least this part of a picture.
inline constexpr int64_t kMinimumCoverage = 16;  // one sixteenth

// ---- sizes at which drawing stops growing ------------------------------------------------------

// A bitmap inside a metafile record: no side longer, no more pixels (a quarter of a gigabyte at
// four bytes each).
inline constexpr int kMaxMetafileBitmapSide = 1 << 15;
inline constexpr int64_t kMaxMetafileBitmapPixels = int64_t(64) << 20;
// A metafile shown larger than this (never in a window) is played at each paint rather than kept
// as an image besides what it is drawn on.
inline constexpr int64_t kMaxCachedMetafilePixels = int64_t(16) << 20;
// Largest side a picture inside a document is shown or rendered with.
inline constexpr int kMaxDocumentPictureSide = 8192;
// The command line tool's pictures: at most this many pixels, and no side longer.
inline constexpr int64_t kMaxToolPixels = int64_t(64) << 20;
inline constexpr int kMaxToolSide = 16384;
}  // namespace pixel_budget
