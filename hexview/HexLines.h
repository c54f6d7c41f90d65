// Lines of a hex dump, and the byte arrays they are made from.
//
// Line n shows bytes n*8 .. n*8+7: the offset n*8 in upper-case hexadecimal (at least four
// digits), a tab, each byte as two digits and a space, a tab, and each byte as one character
// (bytes below 32 as '.'). A line that holds fewer than eight bytes keeps the width of a full line:
// spaces stand for the missing bytes' digits and characters. In a dump's text every line is
// followed by CR LF, so with four-digit offsets line n starts at position n*40.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace hexdump {
inline constexpr int kBytesPerLine = 8;
inline constexpr int kMinOffsetDigits = 4;
// Width of a line whose offset has four digits; the columns after the offset move right by one for
// every further digit.
inline constexpr int kLineWidth = 38;
inline constexpr int kLineBreak = 2;
// Room for any line: offsets of up to 16 digits.
inline constexpr int kMaxLineLength = kLineWidth - kMinOffsetDigits + 16;

// A byte's digits, and the character the character column shows for it (its code page
// character, bytes below 32 as '.'): the dump's lines and what is copied from it agree.
inline constexpr char kDigits[] = "0123456789ABCDEF";
inline constexpr unsigned char ShownByte(unsigned char b) {
    return b < 32 ? '.' : b;
}

inline int OffsetDigits(uint64_t line) {
    const int digits = (std::bit_width(line * kBytesPerLine) + 3) / 4;
    return digits < kMinOffsetDigits ? kMinOffsetDigits : digits;
}
inline int LineLength(uint64_t line) {
    return kLineWidth - kMinOffsetDigits + OffsetDigits(line);
}
// Position of line `line` in a text made of dump lines 0, 1, 2 ... each followed by CR LF.
int64_t LineStart(uint64_t line);
// The line of such a text that holds a position (its break included).
uint64_t LineAtPosition(int64_t pos);

// Writes line `line` of the `size` bytes at `bytes` into out, which has room for kMaxLineLength
// characters, and answers its length. No byte at or beyond `size` is read.
int FormatLine(uint64_t line, const unsigned char* bytes, uint64_t size, char* out);
// The same from the line's own bytes: `count` (0 to 8) bytes at `lineBytes`, which may be null
// when count is 0. For callers that hold only a window of the bytes, such as a streamed file.
int FormatLineOf(uint64_t line, const unsigned char* lineBytes, int count, char* out);
// The dump's text from line firstLine on for `count` bytes starting at that line's first byte:
// each line followed by CR LF, as in the view. out has room for kMaxLineLength + kLineBreak
// characters per line; answers the characters written.
size_t FormatText(uint64_t firstLine, const unsigned char* bytes, size_t count, char* out);

// The byte arrays of a dump. Large ones are mapped with huge pages (they are touched at once when
// filled); each remembers its own size, so that releasing or growing it does not depend on a
// length kept elsewhere. Answers null when the memory cannot be had; small arrays come zeroed,
// mapped ones are zero by nature.
unsigned char* NewByteArray(uint64_t size) noexcept;
// A new array holding the first `size` bytes of the open file `handle`: a snapshot of the file for
// large files, so that even a huge one shows at once; read into a new array otherwise. Bytes the
// file no longer has (it shrank meanwhile) are zero. Answers null when the memory cannot be had.
unsigned char* ReadByteArray(int handle, uint64_t size) noexcept;
// Grows or shrinks an array, keeping its first min(old, new) bytes (the rest is zero). Answers null
// and leaves the array as it was on failure; a null array is made anew.
unsigned char* ResizeByteArray(unsigned char* array, uint64_t size) noexcept;
void DeleteByteArray(unsigned char* array) noexcept;
// Largest array NewByteArray and ResizeByteArray hand out; larger requests fail as if the memory
// were short. Lets a process cap what one dump may take (and tests see an allocation fail).
// Answers the previous limit.
uint64_t SetByteArrayLimit(uint64_t limit) noexcept;
}  // namespace hexdump
