// Searching a dump's bytes, and reading what the user types into the search and go-to boxes.
//
// The search runs on the GUI thread in steps, so that the window can show its progress and offer
// to cancel on very large files: between two steps it asks a progress callback whether to go on.
// A step looks at a fixed number of bytes whatever the pattern, so the work is in proportion to
// the bytes searched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hexsearch {
// Bytes looked at between two calls of the progress callback.
inline constexpr uint64_t kStepBytes = uint64_t(4) << 20;

// Hexadecimal bytes as typed: pairs of digits, upper or lower case, with any spaces between the
// bytes ("48 65 6c", "48656C"). Null for an empty text, an odd digit or anything else.
std::optional<std::string> ParseHexBytes(std::string_view typed);

// An offset as typed: hexadecimal or decimal digits as chosen, spaces around ignored; a "0x"
// prefix always means hexadecimal. Null for anything else or a value beyond 64 bits.
std::optional<uint64_t> ParseOffset(std::string_view typed, bool hexadecimal);

enum class Outcome { kFound, kNotFound, kCancelled };
struct Result {
    Outcome outcome = Outcome::kNotFound;
    uint64_t at = 0;  // first byte of the match, when found
};
// Answers false to stop the search; told how many of the bytes to search have been looked at.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

// The first occurrence of `pattern` in bytes[from, size) (entirely within it). No byte at or
// beyond `size` is read; an empty pattern is never found.
Result Find(const unsigned char* bytes, uint64_t size, uint64_t from, std::string_view pattern,
            const Progress& progress);
// The last occurrence of `pattern` in bytes[0, size) that starts at or before `upTo`, looking
// backwards from there; the same rules otherwise.
Result FindLast(const unsigned char* bytes, uint64_t size, uint64_t upTo, std::string_view pattern,
                const Progress& progress);
}  // namespace hexsearch
