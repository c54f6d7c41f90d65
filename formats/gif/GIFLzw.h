// Unit GIFImage: the LZW decoder of GIF image data.
//
// The decoder gives exactly the results of the step-by-step GIF decoder the picture class has
// always had (a string table of prefix and suffix codes, an output stack popped one pixel at a
// time, codes read a few bits at a time from the data sub-blocks), including what it does with
// damaged data: the implicit clear at the start, the first code after a clear taken as a pixel
// without any check, codes above the table, the full table with a deferred clear, the end code
// skipping the rest of the data, and the single extra value taken after the last pixel, which
// decides where the stream is left.
//
// It gets there faster. While the data is well formed (every code since the last clear was in
// the table, or the one code about to enter it), the string of each table entry is a run of
// pixels already written, so a code is decoded by copying that run instead of walking the
// table and popping a stack pixel by pixel. Each entry also keeps its string's first 8 values,
// so that the short strings of photographs (two or three pixels a code) are written with one
// 8-byte store and never read back from the pixels. The first code that leaves that path (only
// damaged data does) hands over to the step-by-step decoder until the next clear.
// Codes are read from a bit buffer refilled one whole sub-block at a time, and only when a
// code needs more bits, so the stream is read exactly as far as the step-by-step decoder reads
// it. Interlaced frames are decoded in file order and their rows put in place afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gif_lzw {
// Bytes the decoder may write past the last pixel (whole 8- and 16-byte stores); pixel buffers
// are allocated this much larger.
inline constexpr size_t kOutputSlack = 32;
inline constexpr int kMaxCodeSize = 12;
inline constexpr int kTableSize = 1 << kMaxCodeSize;
inline constexpr int kStackSize = 8192;

// Where the data sub-blocks come from and where warnings go.
class Source {
  public:
    virtual ~Source() = default;
    // The next byte, or -1 at the end of the stream.
    virtual int ReadByte() = 0;
    // Bytes left in the stream (may be negative after a skip past its end).
    virtual int64_t Remaining() = 0;
    // Exactly Count bytes, or GIFException "Premature end of data".
    virtual void ReadExactly(uint8_t* Buffer, int Count) = 0;
    virtual void Skip(int Count) = 0;
    virtual void Warning(const char* Message) = 0;
};

// Decodes the data that follows a minimum code size byte of 0 to 11 into Pixels: Width x
// Height colour indexes (Pixels has kOutputSlack more writable bytes), in the four-pass row
// order when Interlaced. Every pixel is written, whatever Pixels held: those that the data does
// not reach get Fill, also when an error ends the decoding. Raises GIFException "Circular
// decoder table entry" for a table that loops.
void Decode(Source& Data, int MinCodeSize, uint8_t* Pixels, int Width, int Height, bool Interlaced,
            uint8_t Fill);

// The display row of each row in file order for an interlaced frame of Height rows.
void InterlacedRowOrder(int Height, int* Rows);
}  // namespace gif_lzw
