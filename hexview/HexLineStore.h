// The text of a hex view, made on demand from its byte array.
//
// After a rebuild the text is lines 0 .. N-1 of the dump, N = ceil(size / 8), and nothing of it is
// stored: a line is formatted from the bytes when the control asks for it. The text stays derived
// data, though, and may differ from the bytes where the view's rules say so:
//   - a byte changed without its line being rewritten keeps its old text; the store keeps that
//     line's text, taken just before the byte changes (KeepLine);
//   - a line rewritten or appended through the line list keeps the text it was given;
//   - when the array is replaced without a rebuild, the text keeps showing the old bytes: the store
//     keeps the old array until the next rebuild (Retire).
// The bytes are read through references to the view's own fields, afresh at every use, so that a
// caller writing those fields directly never leaves the store with a stale pointer; no byte at or
// beyond the current size is read.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "MemoLineStore.h"

class THexLineStore final : public TMemoLineStore {
  public:
    // `bytes` and `size` are the view's fields; the array is null or holds at least `size` bytes.
    THexLineStore(unsigned char* const& bytes, const unsigned& size) : bytes_(bytes), size_(size) {}
    ~THexLineStore() override;

    int64_t DisplayLineCount() const override { return int64_t(dumpLines_ + tail_.size()) + 1; }
    int64_t LineStart(int64_t line) const override;
    int LineLength(int64_t line) const override;
    int64_t LineAt(int64_t pos) const override;
    void ReadLine(int64_t line, std::string& out) const override;

    void Clear() override;
    // Every line keeps its width: a text put in place of a dump line is cut or padded with spaces
    // to it. A line break inside a put or added text ends it.
    void SetLine(int64_t line, std::string_view text) override;
    void AddLine(std::string_view text) override;

    // The text becomes the dump of the current array.
    void Rebuild();
    // Called before a byte at `index` changes: its line keeps the text it shows now.
    void KeepLine(uint64_t index);
    // The view replaces its array: the text keeps showing the old one (`size` bytes) until the next
    // rebuild. The store takes the old array and releases it when it is no longer shown.
    void Retire(unsigned char* old, uint64_t size);

  private:
    struct Source {
        const unsigned char* bytes;
        uint64_t size;
    };
    Source Bytes() const;
    void Format(uint64_t line, std::string& out) const;
    void RestartTailFrom(size_t index);

    unsigned char* const& bytes_;
    const unsigned& size_;
    uint64_t dumpLines_ = 0;  // lines 0 .. dumpLines_-1 are formatted from the bytes
    std::unordered_map<uint64_t, std::string> kept_;  // dump lines whose text is kept
    std::vector<std::string> tail_;                   // lines added after the dump lines
    std::vector<int64_t> tailStarts_{0};  // their positions from the end of the dump lines
    unsigned char* retired_ = nullptr;    // the array the dump lines show, when not the view's
    uint64_t retiredSize_ = 0;
};
