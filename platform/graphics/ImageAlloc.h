// Pixel memory for pictures. Large images are placed in huge-page memory (see Memory.h): that is
// what makes a 12-megapixel decode cost the decode and not the page faults.
#pragma once

#include <QImage>

// A new image of the given size and format, null when the memory cannot be had or the size is
// beyond pixel_budget::kMaxPicturePixels. Contents are zero.
QImage NewImage(int width, int height, QImage::Format format);
