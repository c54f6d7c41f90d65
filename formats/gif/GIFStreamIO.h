// Unit GIFImage: the few stream routines every block reader and writer shares.
#pragma once

#include <QStringList>
#include <cstdint>

#include "GIFTypes.h"
#include "Streams.h"

namespace gif_io {
// Reads Count bytes or raises GIFException "Premature end of data".
void ReadExactly(TStream* Stream, void* Buffer, int64_t Count);
// The next byte, or -1 when the stream has ended.
inline int ReadByte(TStream* Stream) {
    uint8_t b;
    return Stream->Read(&b, 1) == 1 ? b : -1;
}
inline void Skip(TStream* Stream, int64_t Count) {
    Stream->Seek(Count, soFromCurrent);
}
// Data sub-blocks as lines: each sub-block one line that ends at its first zero byte (bytes
// kept as Latin-1 characters). Stops at the zero-size terminator or at the end of the stream.
void ReadStrings(TStream* Stream, QStringList& Lines);

void WriteByte(TStream* Stream, uint8_t Value);
// Each line as data sub-blocks of at most 255 bytes, then the terminator.
void WriteStrings(TStream* Stream, const QStringList& Lines);
}  // namespace gif_io
