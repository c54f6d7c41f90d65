// Unit GIFImage, colour reduction: any picture to at most 256 palette indexes, the way a GIF
// holds it. The palette comes from the reduction mode (fixed palettes, grey levels, an adaptive
// palette chosen from the picture, or a palette given by the caller); pixels are mapped onto it
// by the dither mode. Pixels whose alpha is below half become one transparent index.
//
// Reduction is a pure function of the pixels and the options: the same picture and options give
// the same indexes and palette, byte for byte, on every run and machine (integer arithmetic
// throughout, one thread, ties broken by the lowest index).
//
// A picture with no more colours than the palette may hold keeps them exactly (in the adaptive
// modes and rmNone), whatever the dither mode: nothing is lost that need not be.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "GIFTypes.h"

class TGraphic;

struct TReductionOptions {
    TColorReduction Reduction = rmQuantize;
    // The most entries of the palette, 2..256, the transparent one included. The adaptive modes
    // choose at most this many colours; the fixed palettes are what they are (rmGrayScale takes
    // this many grey levels). rmQuantizeWindows keeps room for its 20 fixed colours and at
    // least 12 of its own.
    int Colors = 256;
    TDitherMode DitherMode = dmNearest;
    // rmPalette: the palette to map onto (1..256 colours).
    std::vector<TGIFColor> Palette;
};

struct TReducedPalette {
    std::vector<TGIFColor> Colors;  // 1..256 entries; the transparent entry is black
    int TransparentIndex = -1;      // -1: no pixel is transparent
};

struct TReducedImage : TReducedPalette {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Indexes;  // Width x Height, rows top to bottom, no padding
};

// The colour count a number of bits per pixel gives (1 << Bits).
inline int ColorsForBits(int Bits) {
    return 1 << Bits;
}

// Reduces Picture (any format QImage converts; alpha counts where the format has it) into
// Indexes, Width x Height bytes the caller provides. Raises GIFException "Invalid Bits Per Pixel
// value" for a colour count outside 2..256, "Color table is empty" for rmPalette without colours,
// and the out-of-memory error for a picture beyond the pixel budget. Work is counted on the work
// meter, a few units a pixel.
TReducedPalette ReduceColors(const QImage& Picture, const TReductionOptions& Options,
                             uint8_t* Indexes);
// The same into a new buffer.
TReducedImage ReduceColors(const QImage& Picture, const TReductionOptions& Options);

// Any picture as 32-bit pixels with alpha, at its own size or at Width x Height (a metafile
// drawn at a size): a bitmap's or icon's own pixels, anything else drawn onto a transparent
// surface. Raises the out-of-memory error beyond the pixel budget and EInvalidGraphic for an
// empty picture.
QImage GraphicToImage(TGraphic* Graphic, int Width = 0, int Height = 0);
