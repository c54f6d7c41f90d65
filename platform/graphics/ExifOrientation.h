// The orientation cameras and phones record in a JPEG's Exif data: how the stored pixels must be
// turned to stand the way the photo was taken. The JPEG reader applies it, so that every user of
// the reader (the view, the thumbnailer, the command line tool) shows the photo upright.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

// The Exif orientation tag's values: 1 is upright; 2 mirrored left to right; 3 turned half a
// turn; 4 mirrored top to bottom; 5 mirrored along the main diagonal (transposed); 6 to be
// turned a quarter turn clockwise; 7 mirrored along the other diagonal; 8 to be turned a
// quarter turn anticlockwise.
inline constexpr int kUpright = 1;

// The orientation an APP1 segment's data (from "Exif\0\0" on) records; kUpright when it records
// none, is not Exif, or is damaged. Reads nothing outside the size bytes given.
int ExifOrientation(const uint8_t* data, size_t size);

// The picture turned as orientation asks (8-bit and 32-bit formats); the picture itself for
// kUpright or an unknown value. Null when the memory for a turned copy cannot be had.
QImage Oriented(QImage picture, int orientation);

// Width and height of a picture of that size once turned.
inline bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
