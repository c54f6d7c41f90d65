// The two front ends of the playback engine: 16-bit (WMF) and enhanced (EMF) records.
#pragma once

#include <QPainterPath>
#include <vector>

#include "GdiEngine.h"
#include "MetafileBytes.h"

namespace metafile {

// Where one record lies in the file. For WMF, type is the record's function and the body
// starts after its 6-byte head; for EMF, offset and size cover the whole record.
struct RecordRef {
    uint32_t offset = 0, size = 0, type = 0;
};

void PlayWmf(ByteView file, const std::vector<RecordRef>& records, GdiEngine& engine);
void PlayEmf(ByteView file, const std::vector<RecordRef>& records, GdiEngine& engine);

// Reads point coordinates: count points of 16-bit (x, y) or 32-bit (x, y) integers at offset.
// Answers false (and leaves out empty) when they do not all lie inside view.
bool ReadPoints(ByteView view, size_t offset, size_t count, bool wide, std::vector<QPointF>& out);

// Whether the engine may decode a bitmap with this header and so many bytes of bits: a bitmap
// costs its declared area before anything is allocated (GdiEngine::AllowBitmap).
bool AllowDib(GdiEngine& engine, ByteView info, size_t bitsBytes);

// A region of rectangles, as a fillable path. rects: top-left and bottom-right corners.
QPainterPath RegionPath(std::vector<QRect>& rects);

}  // namespace metafile
