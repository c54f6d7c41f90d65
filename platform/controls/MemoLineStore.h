// Where a memo's text lives.
//
// A memo never holds its text as one string: it asks a line store for the lines it paints and for
// the geometry of the text (where a line starts, which line a position falls in). Positions count
// characters of the whole text, every line break (CR LF) counting two. The plain store below keeps
// the characters; a view can bring its own store that makes its lines on demand (the hex view
// formats dump lines from its byte array), so that a text of gigabytes costs next to nothing.
//
// Lines are numbered 0 .. DisplayLineCount() - 1. The last display line is the one the caret
// reaches with Ctrl+End: it is empty when the text is empty or ends with a line break, and that
// empty last line is not counted by Count().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMemoLineStore {
  public:
    virtual ~TMemoLineStore() = default;

    // Lines on screen, the empty last line included; always at least 1.
    virtual int64_t DisplayLineCount() const = 0;
    // First position of a display line.
    virtual int64_t LineStart(int64_t line) const = 0;
    // Characters of a display line, its line break excluded.
    virtual int LineLength(int64_t line) const = 0;
    // Display line that holds a position, 0 <= pos <= TextLength(); the two positions of a line
    // break belong to the line it ends.
    virtual int64_t LineAt(int64_t pos) const = 0;
    // Puts the text of a display line into out (its previous contents are dropped, its capacity is
    // reused). A line that does not exist reads as empty.
    virtual void ReadLine(int64_t line, std::string& out) const = 0;

    // Empties the text.
    virtual void Clear() = 0;
    // Replaces the text of line `line` (< Count()), keeping its line break.
    virtual void SetLine(int64_t line, std::string_view text) = 0;
    // Adds a line: at the empty last line when there is one (the line and a break are inserted
    // there), otherwise after a break appended to the text.
    virtual void AddLine(std::string_view text) = 0;
    // Replaces `length` characters at `pos` with `text` (whose breaks may be CR LF, LF or CR).
    // Answers false when the store keeps no free text (the text is derived from other data).
    virtual bool Replace(int64_t pos, int64_t length, std::string_view text) { return false; }

    // Lines of the text, the empty last line not counted.
    int64_t Count() const {
        const int64_t last = DisplayLineCount() - 1;
        return LineLength(last) == 0 ? last : last + 1;
    }
    int64_t TextLength() const {
        const int64_t last = DisplayLineCount() - 1;
        return LineStart(last) + LineLength(last);
    }
    int64_t LineEnd(int64_t line) const { return LineStart(line) + LineLength(line); }
};

// The ordinary store: every character in one buffer, plus where each line starts. Edits splice the
// buffer and rescan the lines after the edit, so appending stays linear in the text's length.
class TStringLineStore final : public TMemoLineStore {
  public:
    int64_t DisplayLineCount() const override { return int64_t(starts_.size()); }
    int64_t LineStart(int64_t line) const override { return starts_[size_t(line)]; }
    int LineLength(int64_t line) const override;
    int64_t LineAt(int64_t pos) const override;
    void ReadLine(int64_t line, std::string& out) const override;

    void Clear() override;
    void SetLine(int64_t line, std::string_view text) override;
    void AddLine(std::string_view text) override;
    bool Replace(int64_t pos, int64_t length, std::string_view text) override;

  private:
    void RescanFrom(int64_t line);

    std::string text_;                // lines separated by CR LF
    std::vector<int64_t> starts_{0};  // first position of every display line
};

// Breaks written as LF or lone CR become CR LF, the memo's only kind of break.
std::string NormaliseLineBreaks(std::string_view text);
