// Unit GIFImage: the LZW encoder of GIF image data.
//
// A GIF encoder has two free choices that decide the size of what it writes, and this one
// makes both for the data at hand rather than by habit:
// - the minimum code size: the smallest that holds every pixel value the frame uses (2 at
//   least), not the size of the colour table, so a frame that uses 3 colours of 256 spends
//   3-bit codes where its table would ask for 9;
// - when to clear the string table once it is full. Clearing at once suits data whose look
//   changes (the new table learns the new strings); keeping the full table suits data that
//   repeats what came before (the old strings still match). The encoder can clear as soon as
//   the table fills, never, or whenever the recent codes pay less than the codes that were
//   written while the table was young; it tries each on a frame whose table fills and keeps
//   the smallest result. Every decoder reads all three: a full table simply stops growing
//   until the encoder sends a clear code.
#pragma once

#include <cstdint>
#include <vector>

namespace gif_lzw {

// The smallest minimum code size for pixel values up to Highest: 2 to 8.
int MinimumCodeSize(uint8_t Highest);

// The image data of a frame of Width x Height pixel values, rows top to bottom, as it stands
// in a file: the minimum code size byte (the smallest for the highest value), then the codes in
// data sub-blocks of up to 255 bytes, then the empty sub-block that ends them. The rows are
// written in the four-pass order when Interlaced.
std::vector<uint8_t> EncodeFrame(const uint8_t* Pixels, int Width, int Height, bool Interlaced);

}  // namespace gif_lzw
