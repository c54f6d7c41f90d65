// Device-independent bitmaps as metafile records carry them: a BITMAPINFO (or BITMAPCOREINFO)
// header with its colour table, and the pixel bits, in two separate places of a record. What is
// the metafile's own lives here: colour tables of indices into the metafile's palette, the
// limits on sizes; headers and pixels (premultiplied alpha too) are read
// by the shared DIB unit and the BMP reader.
#pragma once

#include <QImage>
#include <vector>

#include "MetafileBytes.h"

namespace metafile {

struct DibOptions {
    // The colour table holds 16-bit indices into this palette instead of colours.
    bool paletteIndices = false;
    const std::vector<QRgb>* palette = nullptr;
    // 32-bit pixels keep their alpha byte (premultiplied, as alpha blending expects).
    bool keepAlpha = false;
};

// Decodes the bitmap; a null image when the header is invalid, the sizes exceed the limits, or
// the format is unknown. Missing pixel rows stay black. Bitmaps of at most 8 bits per pixel
// come back indexed (Format_Indexed8) with their colour table, others as 32-bit images.
QImage DecodeDib(ByteView info, ByteView bits, const DibOptions& options = {});

// Size of the header and colour table that info starts with, or 0 when it is not one.
size_t DibInfoSize(ByteView info, bool paletteIndices = false);

// Whether the rows of the bitmap whose header info starts with run from the bottom up, as they
// do after a core header and after any other header of positive height. False when info holds
// no header (no bitmap is decoded from it then).
bool DibBottomUp(ByteView info);

// 16-bit metafiles put the header, colour table and bits in one block.
QImage DecodePackedDib(ByteView packed, const DibOptions& options = {});

}  // namespace metafile
