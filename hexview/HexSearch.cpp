#include "HexSearch.h"

#include <algorithm>
#include <cstring>

namespace hexsearch {
namespace {
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
}  // namespace

std::optional<std::string> ParseHexBytes(std::string_view typed) {
    std::string bytes;
    int high = -1;  // the first digit of a byte, while its second is awaited
    for (char c : typed) {
        if (c == ' ') {
            if (high >= 0) return std::nullopt;  // a space inside a byte
            continue;
        }
        const int value = DigitValue(c);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes += char(high << 4 | value);
            high = -1;
        }
    }
    if (high >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<uint64_t> ParseOffset(std::string_view typed, bool hexadecimal) {
    std::string_view digits = Trimmed(typed);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        hexadecimal = true;
    }
    if (digits.empty()) return std::nullopt;
    const uint64_t base = hexadecimal ? 16 : 10;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = DigitValue(c);
        if (digit < 0 || uint64_t(digit) >= base) return std::nullopt;
        if (value > (UINT64_MAX - uint64_t(digit)) / base) return std::nullopt;
        value = value * base + uint64_t(digit);
    }
    return value;
}

Result Find(const unsigned char* bytes, uint64_t size, uint64_t from, std::string_view pattern,
            const Progress& progress) {
    if (!bytes || pattern.empty() || from >= size || size - from < pattern.size()) return {};
    const uint64_t total = size - from;
    // Each step looks for matches that start in its own bytes; a match may run on into the next
    // step's bytes, up to the end of the array.
    for (uint64_t start = from; start + pattern.size() <= size;) {
        const uint64_t starts = std::min<uint64_t>(kStepBytes, size - pattern.size() + 1 - start);
        const size_t span = size_t(starts + pattern.size() - 1);
        if (const void* hit = memmem(bytes + start, span, pattern.data(), pattern.size()))
            return {Outcome::kFound, uint64_t(static_cast<const unsigned char*>(hit) - bytes)};
        start += starts;
        if (progress && start + pattern.size() <= size && !progress(start - from, total))
            return {Outcome::kCancelled, 0};
    }
    return {};
}

namespace {
// The last start in [low, high] of a match that fits within size bytes, or none.
std::optional<uint64_t> LastMatchIn(const unsigned char* bytes, uint64_t low, uint64_t high,
                                    std::string_view pattern) {
    const auto first = static_cast<unsigned char>(pattern.front());
    for (uint64_t end = high + 1; end > low;) {
        const void* hit = memrchr(bytes + low, first, size_t(end - low));
        if (!hit) return std::nullopt;
        const uint64_t at = uint64_t(static_cast<const unsigned char*>(hit) - bytes);
        if (std::memcmp(bytes + at, pattern.data(), pattern.size()) == 0) return at;
        end = at;
    }
    return std::nullopt;
}
}  // namespace

Result FindLast(const unsigned char* bytes, uint64_t size, uint64_t upTo, std::string_view pattern,
                const Progress& progress) {
    if (!bytes || pattern.empty() || size < pattern.size()) return {};
    // Starts beyond this one would run past the end.
    const uint64_t last = std::min(upTo, size - pattern.size());
    const uint64_t total = last + 1;
    // Each step looks at the starts of its own bytes, from the highest down.
    for (uint64_t high = last;;) {
        const uint64_t low = high >= kStepBytes ? high - kStepBytes + 1 : 0;
        if (const std::optional<uint64_t> at = LastMatchIn(bytes, low, high, pattern))
            return {Outcome::kFound, *at};
        if (low == 0) return {};
        high = low - 1;
        if (progress && !progress(last - high, total)) return {Outcome::kCancelled, 0};
    }
}
}  // namespace hexsearch
