// Page headers and notes in a view without pages.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "RtfFormatting.h"
#include "RtfLists.h"

namespace rtf {

// The view has no pages: the header of a section's first page is shown once, above the
// section's text, and no other. With \titlpg that is the first page's own header (\headerf),
// else the common one.
class PageHeaders {
  public:
    void SetTitlePage() { titlePage_ = true; }
    // A section starts (after \sect) with charactersShown characters before it; its own
    // headers and \titlepg follow.
    void SectionStarts(int64_t charactersShown) {
        titlePage_ = false;
        shown_ = false;
        sectionStart_ = charactersShown;
    }
    // Whether the header group opening at depth is shown, charactersShown characters into
    // the document: only before the section's own text.
    bool Opens(bool firstPageHeader, int64_t charactersShown, int depth) {
        if (shown_ || charactersShown > sectionStart_ || firstPageHeader != titlePage_)
            return false;
        shown_ = true;
        depth_ = depth;
        return true;
    }
    // Whether the group closing at depth is the shown header's.
    bool Closes(int depth) {
        if (depth != depth_) return false;
        depth_ = -1;
        return true;
    }

  private:
    bool titlePage_ = false;
    bool shown_ = false;
    int depth_ = -1;  // of the header's group while it is read
    int64_t sectionStart_ = 0;
};

// A footnote or endnote kept to be read where a continuous view shows it: after its section
// (footnotes) or the document (endnotes).
struct Note {
    const char* start = nullptr;  // its group's tokens, up to its closing brace
    size_t size = 0;
    CharProps chars;  // the formatting where the note stood
    ParaProps para;
    int16_t uc = 1;
    bool endnote = false;
    int32_t number = 0;  // 0 for a note marked with a text of its own instead of a number
};

// The notes of the document, numbered as they come: footnotes 1, 2, 3, endnotes i, ii, iii,
// as word processors number them unless told otherwise.
class Notes {
  public:
    // \fet1: every note is an endnote.
    void SetEndnotesOnly(bool only) { endnotesOnly_ = only; }
    bool IsEndnote(bool alternate) const { return alternate || endnotesOnly_; }
    // The number the next numbered note of a kind takes, as its mark shows it.
    QString NextMark(bool endnote) const { return Mark(endnote, (endnote ? ends_ : feet_) + 1); }
    QString Mark(bool endnote, int32_t number) const {
        return FormatListNumber(number, endnote ? kLowerRoman : kDecimal);
    }
    // Keeps a note; numbered says whether a \chftn mark announced it.
    void Add(Note note, bool numbered) {
        constexpr size_t kMaxNotes = 65536;
        if (footnotes_.size() + endnotes_.size() >= kMaxNotes) return;
        int32_t& count = note.endnote ? ends_ : feet_;
        note.number = numbered ? ++count : 0;
        (note.endnote ? endnotes_ : footnotes_).push_back(note);
    }
    std::vector<Note> TakeFootnotes() { return std::exchange(footnotes_, {}); }
    std::vector<Note> TakeEndnotes() { return std::exchange(endnotes_, {}); }

  private:
    bool endnotesOnly_ = false;
    int32_t feet_ = 0, ends_ = 0;
    std::vector<Note> footnotes_, endnotes_;
};

}  // namespace rtf
