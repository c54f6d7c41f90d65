// Pixel memory for pictures. Large images are placed in huge-page memory (see LargeBuffer.h):
// on these machines that is what makes a 12-megapixel decode cost the decode and not the
// page faults.
#pragma once

#include <QImage>
#include <cstdint>

// Largest picture file any reader takes into memory at once.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 31;
// Largest picture any reader builds (pixels); beyond it a file is refused before allocating.
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

// A new image of the given size and format, null when the memory cannot be had or the size is
// absurd. Contents are undefined.
QImage NewImage(int width, int height, QImage::Format format);
