#include "HexLines.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "FastPaths.h"
#include "FileSnapshot.h"
#include "Memory.h"
#include "Streams.h"

// The cell shuffle needs SSSE3, which x86 processors may have (checked when the program starts);
// elsewhere only the plain cell table is compiled.
#if defined(__x86_64__) || defined(__i386__)
#define HEXDUMP_SSSE3_CELLS 1
#include <immintrin.h>
#endif

namespace hexdump {
namespace {
// Columns after the offset: tab, 8 x (two digits and a space), tab, 8 characters.
constexpr int kAfterOffset = kLineWidth - kMinOffsetDigits;
constexpr int kHexColumns = 3 * kBytesPerLine;

struct Tables {
    char cell[256][4];  // a byte's two digits and the space after them (and one spare)
    char shown[256];    // the character that stands for a byte
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int b = 0; b < 256; ++b) {
        t.cell[b][0] = kDigits[b >> 4];
        t.cell[b][1] = kDigits[b & 15];
        t.cell[b][2] = t.cell[b][3] = ' ';
        t.shown[b] = char(ShownByte(uint8_t(b)));
    }
    return t;
}
constexpr Tables kTables = MakeTables();

// Line widths (break included) run in bands: the lines whose offsets have d digits all take
// kAfterOffset + d + 2 positions. Band d ends at the first line whose offset needs d + 1 digits.
uint64_t BandEnd(int digits) {
    return digits >= 16 ? UINT64_MAX : uint64_t(1) << (4 * digits - 3);
}
int BandWidth(int digits) {
    return kAfterOffset + digits + kLineBreak;
}

// The characters of eight bytes at once: bytes below 32 (those whose three high bits are clear)
// become '.', the others stand for themselves.
uint64_t ShownCharacters(const unsigned char* eight) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kDots = 0x2E2E2E2E2E2E2E2Eull;
    uint64_t bytes;
    std::memcpy(&bytes, eight, sizeof bytes);
    const uint64_t high = bytes & 0xE0E0E0E0E0E0E0E0ull;
    // 0x80 in each byte whose high bits are all clear; no carry crosses a byte.
    const uint64_t control = ~(((high & kLow7) + kLow7) | high | kLow7);
    const uint64_t mask = (control >> 7) * 0xFF;
    return (bytes & ~mask) | (kDots & mask);
}

// The eight cells "XX " of a full line (24 bytes; one spare byte may be written after them,
// where the tab goes next). The plain twin copies them from the cell table; with SSSE3 the sixteen
// digits come from one table shuffle and are spread between the spaces by two more.
void FormatCellsPlain(const unsigned char* eight, char* out) {
    for (int k = 0; k < kBytesPerLine; ++k) std::memcpy(out + 3 * k, kTables.cell[eight[k]], 4);
}

#ifdef HEXDUMP_SSSE3_CELLS
__attribute__((target("ssse3"))) void FormatCellsSsse3(const unsigned char* eight, char* out) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(eight));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
    const __m128i low = _mm_and_si128(bytes, low4);
    const __m128i nibbles = _mm_unpacklo_epi8(high, low);  // h0 l0 h1 l1 ...
    const __m128i digits = _mm_shuffle_epi8(_mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7',
                                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'),
                                            nibbles);
    // Output bytes 0..15 and 16..23: digit indexes, -1 (zero) where a space goes.
    const __m128i first = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m128i second =
        _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i spaces1 = _mm_setr_epi8(0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0);
    const __m128i spaces2 = _mm_setr_epi8(0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i a = _mm_or_si128(_mm_shuffle_epi8(digits, first), spaces1);
    const __m128i b = _mm_or_si128(_mm_shuffle_epi8(digits, second), spaces2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), b);
}
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void FormatCells(const unsigned char* eight, char* out) {
#ifdef HEXDUMP_SSSE3_CELLS
    if (kHasSsse3 && fast_paths::Allowed()) return FormatCellsSsse3(eight, out);
#endif
    FormatCellsPlain(eight, out);
}
}  // namespace

int64_t LineStart(uint64_t line) {
    int64_t pos = 0;
    uint64_t first = 0;
    for (int digits = kMinOffsetDigits;; ++digits) {
        const uint64_t end = BandEnd(digits);
        if (line <= end) return pos + int64_t(line - first) * BandWidth(digits);
        pos += int64_t(end - first) * BandWidth(digits);
        first = end;
    }
}

uint64_t LineAtPosition(int64_t pos) {
    if (pos <= 0) return 0;
    int64_t bandStart = 0;
    uint64_t first = 0;
    for (int digits = kMinOffsetDigits;; ++digits) {
        const uint64_t end = BandEnd(digits);
        const int width = BandWidth(digits);
        const uint64_t lines = uint64_t(pos - bandStart) / uint64_t(width);
        if (lines < end - first) return first + lines;
        bandStart += int64_t(end - first) * width;
        first = end;
    }
}

int FormatLine(uint64_t line, const unsigned char* bytes, uint64_t size, char* out) {
    const uint64_t offset = line * kBytesPerLine;
    const uint64_t present = bytes && offset < size ? size - offset : 0;
    return FormatLineOf(line, present ? bytes + offset : nullptr,
                        int(std::min<uint64_t>(present, kBytesPerLine)), out);
}

int FormatLineOf(uint64_t line, const unsigned char* lineBytes, int count, char* out) {
    const int digits = OffsetDigits(line);
    // The offset from its last digits backwards, a byte's two digits at a time.
    char* p = out + digits;
    uint64_t rest = line * kBytesPerLine;
    for (char* at = p; at - out >= 2; at -= 2, rest >>= 8)
        std::memcpy(at - 2, kTables.cell[rest & 0xFF], 2);
    if (digits & 1) out[0] = kDigits[rest & 15];
    *p++ = '\t';
    char* hex = p;
    char* chars = p + kHexColumns + 1;

    if (count >= kBytesPerLine) {  // the usual full line, without a test per byte
        // Each cell is written four bytes wide; the spare byte lands where the next cell (or the
        // tab, written last) goes.
        FormatCells(lineBytes, hex);
        const uint64_t shown = ShownCharacters(lineBytes);
        std::memcpy(chars, &shown, sizeof shown);
    } else {
        for (int k = 0; k < kBytesPerLine; ++k) {
            if (k < count) {
                const unsigned char b = lineBytes[k];
                std::memcpy(hex + 3 * k, kTables.cell[b], 3);
                chars[k] = kTables.shown[b];
            } else {
                hex[3 * k] = hex[3 * k + 1] = hex[3 * k + 2] = chars[k] = ' ';
            }
        }
    }
    hex[kHexColumns] = '\t';
    return digits + kAfterOffset;
}

size_t FormatText(uint64_t firstLine, const unsigned char* bytes, size_t count, char* out) {
    char* p = out;
    for (size_t at = 0; at < count; at += kBytesPerLine) {
        const int n = int(std::min<size_t>(count - at, kBytesPerLine));
        p += FormatLineOf(firstLine + at / kBytesPerLine, bytes + at, n, p);
        *p++ = '\r';
        *p++ = '\n';
    }
    return size_t(p - out);
}

// ---- byte arrays ----------------------------------------------------------------------------

namespace {
// Every array is preceded by a header that records its size. 64 bytes keep the bytes on a cache
// line of their own.
constexpr size_t kHeader = 64;
std::atomic<uint64_t> gLimit{UINT64_MAX};

uint64_t& SizeOf(unsigned char* block) {
    return *reinterpret_cast<uint64_t*>(block);
}
bool Allowed(uint64_t size) {
    return size <= gLimit.load() && size <= SIZE_MAX - kHeader;
}
}  // namespace

unsigned char* NewByteArray(uint64_t size) noexcept {
    if (!Allowed(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(memory::Allocate(size_t(size) + kHeader));
    if (!block) return nullptr;
    if (size_t(size) + kHeader < memory::kHugeThreshold)
        std::memset(block + kHeader, 0, size_t(size));
    else
        // A file read straight into these pages would take its page faults inside the read.
        memory::Prefault(block, size_t(size) + kHeader);
    SizeOf(block) = size;
    return block + kHeader;
}

unsigned char* ReadByteArray(int handle, uint64_t size) noexcept {
    if (!Allowed(size)) return nullptr;
    if (size >= file_snapshot::kMinimumSize) {
        if (unsigned char* array = file_snapshot::Take(handle, size_t(size), kHeader)) {
            SizeOf(array - kHeader) = size;
            return array;
        }
    }
    unsigned char* array = NewByteArray(size);
    if (!array) return nullptr;
    FileSeek(handle, 0, soFromBeginning);
    FileRead(handle, array, int64_t(size));
    return array;
}

unsigned char* ResizeByteArray(unsigned char* array, uint64_t size) noexcept {
    if (!array) return NewByteArray(size);
    if (!Allowed(size)) return nullptr;
    unsigned char* block = array - kHeader;
    const uint64_t old = SizeOf(block);
    // A snapshot keeps the file's layout: growing it means copying it into an array of our own.
    if (file_snapshot::Holds(array)) {
        unsigned char* copy = NewByteArray(size);
        if (!copy) return nullptr;
        std::memcpy(copy, array, size_t(std::min(old, size)));
        file_snapshot::Release(array);
        return copy;
    }
    auto* grown = static_cast<unsigned char*>(
        memory::Reallocate(block, size_t(old) + kHeader, size_t(size) + kHeader));
    if (!grown) return nullptr;
    if (size > old) std::memset(grown + kHeader + old, 0, size_t(size - old));
    SizeOf(grown) = size;
    return grown + kHeader;
}

void DeleteByteArray(unsigned char* array) noexcept {
    if (!array) return;
    if (file_snapshot::Holds(array)) return file_snapshot::Release(array);
    unsigned char* block = array - kHeader;
    memory::Free(block, size_t(SizeOf(block)) + kHeader);
}

uint64_t SetByteArrayLimit(uint64_t limit) noexcept {
    return gLimit.exchange(limit);
}
}  // namespace hexdump
