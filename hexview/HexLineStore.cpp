/*
 * Serves a hex view's text as dump lines followed by a tail of stored lines. Dump lines are
 * formatted on demand from the bytes, or from a retired array. Dump lines whose text must differ
 * from the bytes are stored in kept_. Each tail line's position is a running sum in tailStarts_:
 * entry k is where tail line k starts, counted from the end of the dump lines, with each line's
 * break included. Rebuild empties all of this and derives the dump-line count from the current
 * size, and SetLine, AddLine, KeepLine and Retire then change what a line reads.
 */
#include "HexLineStore.h"

#include <algorithm>

#include "HexLines.h"

namespace {
// A line handed to the store is one line: whatever follows a break is not part of it.
std::string_view FirstLine(std::string_view text) {
    // find answers npos when a break is absent, so min picks the earlier break, and with no break
    // at all the whole text stays; "AB\r\nC" becomes "AB".
    return text.substr(0, std::min(text.find('\r'), text.find('\n')));
}
}  // namespace

THexLineStore::~THexLineStore() {
    hexdump::DeleteByteArray(retired_);
}

THexLineStore::Source THexLineStore::Bytes() const {
    // Until Clear releases it, a retired array is what the dump lines show, whatever the view's
    // fields now hold.
    if (retired_) return {retired_, retiredSize_};
    // A null array counts as no bytes, whatever the size field says.
    return {bytes_, bytes_ ? uint64_t(size_) : 0};
}

void THexLineStore::Format(uint64_t line, std::string& out) const {
    const Source source = Bytes();
    // Sized once to the line's known width: a caller reading line after line reuses the string
    // without a resize.
    out.reserve(hexdump::kMaxLineLength);
    out.resize(size_t(hexdump::LineLength(line)));
    hexdump::FormatLine(line, source.bytes, source.size, out.data());
}

int64_t THexLineStore::LineStart(int64_t line) const {
    // line == dumpLines_ also takes the dump formula: the first tail line starts where the dump
    // ends.
    if (uint64_t(line) <= dumpLines_) return hexdump::LineStart(uint64_t(line));
    // A line past the tail is clamped to index tail_.size(), which tailStarts_ holds as the end of
    // the last tail line.
    const size_t k = std::min(size_t(uint64_t(line) - dumpLines_), tail_.size());
    return hexdump::LineStart(dumpLines_) + tailStarts_[k];
}

int THexLineStore::LineLength(int64_t line) const {
    // A line at or past the end of the tail, such as the extra display line that DisplayLineCount
    // counts, has no length.
    if (uint64_t(line) < dumpLines_) return hexdump::LineLength(uint64_t(line));
    const uint64_t k = uint64_t(line) - dumpLines_;
    return k < tail_.size() ? int(tail_[size_t(k)].size()) : 0;
}

int64_t THexLineStore::LineAt(int64_t pos) const {
    const int64_t tailStart = hexdump::LineStart(dumpLines_);
    if (pos < tailStart) return int64_t(hexdump::LineAtPosition(pos));
    const auto next = std::upper_bound(tailStarts_.begin(), tailStarts_.end(), pos - tailStart);
    // upper_bound skips starts equal to the offset, so a position exactly at a tail line's start
    // belongs to that line, and the entry before the first larger start is the line holding pos.
    const int64_t k = std::max<int64_t>(0, int64_t(next - tailStarts_.begin()) - 1);
    return int64_t(dumpLines_) + std::min<int64_t>(k, int64_t(tail_.size()));
}

void THexLineStore::ReadLine(int64_t line, std::string& out) const {
    if (line < 0) return out.clear();
    if (uint64_t(line) < dumpLines_) {
        // The emptiness test saves a hash lookup in the usual case, where no line is kept.
        if (!kept_.empty()) {
            const auto kept = kept_.find(uint64_t(line));
            if (kept != kept_.end()) {
                out = kept->second;
                return;
            }
        }
        return Format(uint64_t(line), out);
    }
    const uint64_t k = uint64_t(line) - dumpLines_;
    if (k < tail_.size())
        out = tail_[size_t(k)];
    else
        out.clear();
}

void THexLineStore::Clear() {
    dumpLines_ = 0;
    kept_.clear();
    tail_.clear();
    // The leading 0 stays so that back() always exists for AddLine and index tail_.size() exists
    // for LineStart.
    tailStarts_.assign(1, 0);
    hexdump::DeleteByteArray(retired_);
    retired_ = nullptr;
    retiredSize_ = 0;
}

void THexLineStore::Rebuild() {
    Clear();
    const uint64_t size = Bytes().size;
    // Clear has already dropped any retired array, so the size read here is the view's own; 17
    // bytes at 8 per line give (17 + 7) / 8 = 3 lines.
    dumpLines_ = (size + hexdump::kBytesPerLine - 1) / hexdump::kBytesPerLine;
}

void THexLineStore::SetLine(int64_t line, std::string_view text) {
    // Lines outside the current count are ignored.
    if (line < 0 || line >= Count()) return;
    text = FirstLine(text);
    if (uint64_t(line) < dumpLines_) {
        std::string fitted(text.substr(0, size_t(hexdump::LineLength(uint64_t(line)))));
        fitted.resize(size_t(hexdump::LineLength(uint64_t(line))), ' ');
        // A line that reads as the bytes show it needs no keeping.
        std::string shown;
        // While an array is retired, a set text is always kept rather than compared with the
        // bytes.
        if (!retired_) Format(uint64_t(line), shown);
        if (!retired_ && shown == fitted)
            kept_.erase(uint64_t(line));
        else
            kept_[uint64_t(line)] = std::move(fitted);
        return;
    }
    const size_t k = size_t(uint64_t(line) - dumpLines_);
    tail_[k] = std::string(text);
    // Every later tail line moves by the change in this line's length.
    RestartTailFrom(k);
}

void THexLineStore::AddLine(std::string_view text) {
    text = FirstLine(text);
    // Lines appended one after the other in the dump's own order (a growing array) stay dump lines.
    if (tail_.empty() && !retired_ && dumpLines_ < (uint64_t(1) << 32)) {
        std::string next;
        Format(dumpLines_, next);
        if (next == text) {
            ++dumpLines_;
            return;
        }
    }
    tail_.emplace_back(text);
    tailStarts_.push_back(tailStarts_.back() + int64_t(text.size()) + hexdump::kLineBreak);
}

void THexLineStore::RestartTailFrom(size_t index) {
    // Entries up to the start of line index stay valid; those after it are summed again.
    tailStarts_.resize(index + 1);
    for (size_t k = index; k < tail_.size(); ++k)
        tailStarts_.push_back(tailStarts_.back() + int64_t(tail_[k].size()) + hexdump::kLineBreak);
}

void THexLineStore::KeepLine(uint64_t index) {
    const uint64_t line = index / hexdump::kBytesPerLine;
    // A line already kept is left alone, so it holds its text from before the first change. While
    // an array is retired, the dump lines show that array, which a change to the view's bytes does
    // not reach.
    if (retired_ || line >= dumpLines_ || kept_.count(line)) return;
    Format(line, kept_[line]);
}

void THexLineStore::Retire(unsigned char* old, uint64_t size) {
    // The store owns the array either way: one it will not show is deleted at once. That happens
    // when an array is already retired and stays the one shown, and when no dump lines exist to
    // show it.
    if (retired_ || dumpLines_ == 0 || !old) return hexdump::DeleteByteArray(old);
    retired_ = old;
    retiredSize_ = size;
}
