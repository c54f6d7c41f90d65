#include "HexLines.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "LargeBuffer.h"

namespace hexdump {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
// Columns after the offset: tab, 8 x (two digits and a space), tab, 8 characters.
constexpr int kAfterOffset = kLineWidth - kMinOffsetDigits;
constexpr int kHexColumns = 3 * kBytesPerLine;

struct Tables {
    char pair[256][2];  // the two digits of a byte
    char shown[256];    // the character that stands for a byte
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int b = 0; b < 256; ++b) {
        t.pair[b][0] = kDigits[b >> 4];
        t.pair[b][1] = kDigits[b & 15];
        t.shown[b] = b < 32 ? '.' : char(b);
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
}  // namespace

int OffsetDigits(uint64_t line) {
    const int bits = std::bit_width(line * kBytesPerLine);
    const int digits = (bits + 3) / 4;
    return digits < kMinOffsetDigits ? kMinOffsetDigits : digits;
}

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
    const int digits = OffsetDigits(line);
    char* p = out;
    for (int d = digits - 1; d >= 0; --d) *p++ = kDigits[(offset >> (4 * d)) & 15];
    *p++ = '\t';
    char* hex = p;
    char* chars = p + kHexColumns + 1;
    hex[kHexColumns] = '\t';

    const uint64_t present = bytes && offset < size ? size - offset : 0;
    if (present >= uint64_t(kBytesPerLine)) {  // the usual full line, without a test per byte
        const unsigned char* b = bytes + offset;
        for (int k = 0; k < kBytesPerLine; ++k) {
            std::memcpy(hex + 3 * k, kTables.pair[b[k]], 2);
            hex[3 * k + 2] = ' ';
            chars[k] = kTables.shown[b[k]];
        }
    } else {
        for (int k = 0; k < kBytesPerLine; ++k) {
            if (uint64_t(k) < present) {
                const unsigned char b = bytes[offset + k];
                std::memcpy(hex + 3 * k, kTables.pair[b], 2);
                chars[k] = kTables.shown[b];
            } else {
                hex[3 * k] = hex[3 * k + 1] = chars[k] = ' ';
            }
            hex[3 * k + 2] = ' ';
        }
    }
    return digits + kAfterOffset;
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
    auto* block = static_cast<unsigned char*>(large_buffer::Allocate(size_t(size) + kHeader));
    if (!block) return nullptr;
    if (size_t(size) + kHeader < large_buffer::kHugeThreshold)
        std::memset(block + kHeader, 0, size_t(size));
    SizeOf(block) = size;
    return block + kHeader;
}

unsigned char* ResizeByteArray(unsigned char* array, uint64_t size) noexcept {
    if (!array) return NewByteArray(size);
    if (!Allowed(size)) return nullptr;
    unsigned char* block = array - kHeader;
    const uint64_t old = SizeOf(block);
    auto* grown = static_cast<unsigned char*>(
        large_buffer::Reallocate(block, size_t(old) + kHeader, size_t(size) + kHeader));
    if (!grown) return nullptr;
    if (size > old) std::memset(grown + kHeader + old, 0, size_t(size - old));
    SizeOf(grown) = size;
    return grown + kHeader;
}

void DeleteByteArray(unsigned char* array) noexcept {
    if (!array) return;
    unsigned char* block = array - kHeader;
    large_buffer::Free(block, size_t(SizeOf(block)) + kHeader);
}

uint64_t SetByteArrayLimit(uint64_t limit) noexcept {
    return gLimit.exchange(limit);
}
}  // namespace hexdump
