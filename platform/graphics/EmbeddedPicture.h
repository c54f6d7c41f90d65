// Compressed pictures inside other files: the PNG and JPEG streams that icon entries, documents'
// pictures and metafiles' bitmaps hold. They come from a file the viewer knows nothing about,
// so each is checked, sized from what it declares and asked of a pixel budget before anything
// is decoded, and decoded with every library message kept off the terminal.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "Memory.h"

// Whether the data starts with the whole eight-byte PNG signature (a PNG icon entry, a PNG
// picture embedded in a document).
bool StartsWithPngSignature(const uint8_t* data, size_t size);

// The PNG or JPEG picture the bytes hold, told by their signature: claimed from `budget` at
// the size the stream declares (four bytes a pixel), then decoded. Null, with nothing claimed,
// for any other bytes, a damaged or truncated stream, or a picture the budget refuses: the
// caller draws nothing in its place. A PNG comes as 32-bit pixels with alpha (not
// premultiplied), a JPEG as DecodeJpeg makes it.
QImage DecodeEmbeddedPicture(QByteArrayView bytes, pixel_budget::PixelBudget& budget);
