/*
 * Reads and writes GIF data sub-blocks. ReadStrings turns each length-prefixed block into one
 * Latin-1 line until a zero size, or until the end of the stream, where ReadByte's -1 ends the
 * loop. WriteStrings splits each line into blocks of at most 255 bytes, then writes the zero
 * terminator.
 */
#include "GIFStreamIO.h"

#include <cstring>

namespace gif_io {
void ReadExactly(TStream* Stream, void* Buffer, int64_t Count) {
    if (Count > 0 && Stream->Read(Buffer, Count) != Count)
        throw GIFException(gif_text::SPrematureEnd);
}

void ReadStrings(TStream* Stream, QStringList& Lines) {
    Lines.clear();
    char block[256];
    int size = ReadByte(Stream);
    while (size > 0) {
        ReadExactly(Stream, block, size);
        // strnlen stops the line at the block's first zero byte; a block with no zero byte keeps
        // all size bytes.
        Lines.append(QString::fromLatin1(block, qsizetype(strnlen(block, size))));
        size = ReadByte(Stream);
    }
}

void WriteByte(TStream* Stream, uint8_t Value) {
    Stream->WriteBuffer(&Value, 1);
}

void WriteStrings(TStream* Stream, const QStringList& Lines) {
    for (const QString& line : Lines) {
        const QByteArray bytes = line.toLatin1();
        for (qsizetype at = 0; at < bytes.size(); at += 255) {
            const auto size = uint8_t(std::min<qsizetype>(255, bytes.size() - at));
            WriteByte(Stream, size);
            Stream->WriteBuffer(bytes.constData() + at, size);
        }
    }
    WriteByte(Stream, 0);
}
}  // namespace gif_io
