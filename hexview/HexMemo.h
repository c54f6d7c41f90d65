// hexview: the hex dump view. The memo that shows a byte array (here), the lines it shows
// (HexLines.h) and the line store that makes them on demand (HexLineStore.h), searching the bytes
// (HexSearch.h) and the search and go-to boxes (HexBoxes.h).
//
// The hex dump view: a memo that holds a byte array and shows it as lines of an offset, eight bytes
// in hexadecimal and the same eight bytes as characters (HexLines.h), with the mapping from the
// caret to bytes, byte searches and editing of bytes by typing.
//
// The view owns its array. Tab and TabSize are public so that the window can install a file's
// bytes itself; the rules for whoever writes them:
//   - Tab is null or points to an array of at least TabSize bytes, at every moment, also when an
//     operation fails. TabSize means nothing while Tab is null.
//   - Arrays come from NewTab or ReadTab and go back through DeleteTab, never new[]/delete[]:
//     large arrays are mapped (with huge pages, or as a snapshot of a file), and each array knows
//     its own size.
//   - Whoever installs a new array releases the previous one, after the new one exists.
//   - After installing, Update() rebuilds the text; the text is derived from the bytes and never
//     parsed back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CustomMemo.h"
#include "HexSearch.h"

class THexLineStore;
class THexEntryBox;

class THexMemo : public TCustomMemo {
    Q_OBJECT

  public:
    explicit THexMemo(QWidget* Owner = nullptr);
    ~THexMemo() override;

  private:
    bool editEnabled_ = false;

  public:
    unsigned TabSize = 1;
    unsigned char* Tab = nullptr;

    // The view's array allocator: null when Size bytes cannot be had.
    static unsigned char* NewTab(unsigned Size) noexcept;
    static void DeleteTab(unsigned char* Array) noexcept;
    // A new array holding the first Size bytes of the open file Handle, to be released with
    // DeleteTab: large files are taken as a snapshot that can be shown at once. Null when the
    // memory cannot be had.
    static unsigned char* ReadTab(int Handle, unsigned Size) noexcept;

    // Installs a new array of Size bytes (zero-filled) and releases the previous one; false, and
    // nothing changed, when it cannot be allocated. The text is not rebuilt.
    bool CreeTab(unsigned Size);
    // The same, filled with Size bytes of Source (which may lie in the current array).
    bool CreeTab(const unsigned char* Source, unsigned Size);
    // Rebuilds the whole text from the array. A repaint request of the control comes here too.
    void Update() override;
    // Rebuilds line Line of the text, or appends it when the text does not hold that line.
    void UpdateLine(unsigned Line);
    // Grows the array by eight zero bytes and shows them.
    void AjouteLigne();

    // Focuses the view and answers the index of the byte under the caret, 0 where no byte is.
    unsigned GetIndex();
    // Key-press handler: while Modifiable, a key typed on a byte's digits or character edits it.
    void Touche(TObject* Sender, char& Key);
    // Sets byte Index (when it exists) without rewriting its line.
    void ChangeVal(unsigned Index, unsigned char Value);
    void SetModif(bool Value) { editEnabled_ = Value; }
    bool GetModifiable() const { return editEnabled_; }
    // Puts the caret at the start of the line holding byte Address (the last line beyond the end).
    void FindAdr(unsigned Address);
    // Search from the byte under the caret (included) for a byte equal to Value; select its two
    // digits or its character. False, and nothing moved, when there is none.
    bool FindHexVal(unsigned char Value);
    bool FindASCIIVal(unsigned char Value);

    // ---- beyond the dump's own operations: search, go to, copy --------------------------------
    // The view's keys: Ctrl+F opens the search box, F3 finds the next match, Shift+F3 the
    // previous one, Ctrl+G opens the go-to box, Ctrl+C copies the selected bytes. None of them
    // changes a byte.

    // Searches for Pattern from the byte under the caret (included), or from the byte after the
    // match the last search selected when that selection still stands, and selects the match:
    // its digits (SelectDigits) or its characters. Backward looks for the last match starting
    // at or before that byte (before the match shown). A search that runs longer than the
    // progress delay shows its progress with a cancel button. Nothing moves unless a match is
    // found.
    hexsearch::Outcome FindBytes(const std::string& Pattern, bool SelectDigits,
                                 bool Backward = false);
    // FindBytes as the user meets it, with its message (empty when a match is simply selected).
    // A search that finds nothing more says so; the next search for the same bytes in the same
    // direction, with the selection untouched, starts over from the other end of the file.
    QString Search(const std::string& Pattern, bool SelectDigits, bool Backward);
    // The last search again, from its match, forwards or backwards; its message goes to the
    // search box, shown without taking the focus. Opens the search box when there was none.
    void FindNext(bool Backward = false);
    // Selects the two digits of byte Offset; false, and nothing moved, when there is no such byte.
    bool GoToOffset(uint64_t Offset);
    // The selected bytes to the clipboard: as hexadecimal digits ("4D 5A 90") when the selection
    // starts in the offsets or digits, as the characters the dump shows ("MZ.") when it starts
    // among the characters; the raw bytes go along as application/octet-stream.
    void CopySelectedBytes();
    void ShowSearchBox();
    void ShowGoToBox();
    THexEntryBox* SearchBox() const { return searchBox_; }
    THexEntryBox* GoToBox() const { return goToBox_; }
    // From how many milliseconds on a search shows its progress (500 unless changed).
    void SetProgressDelay(int Milliseconds) { progressDelay_ = Milliseconds; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    // What a caret position stands on.
    struct Spot {
        int64_t line = 0;  // text line
        int column = -1;   // column as on a line with a four-digit offset; -1 in longer offsets
        uint64_t index = 0;
        bool onByte = false;  // a byte's digits or character, and the byte exists
    };
    Spot SpotAt(int64_t pos) const;
    uint64_t ByteCount() const { return Tab ? TabSize : 0; }
    // First position of column `column` (as on a four-digit line) of text line `line`.
    int64_t ColumnPosition(uint64_t line, int column) const;
    bool Find(unsigned char Value, int column, int length, int stride);
    // The first byte at or after a position, and the last byte at or before one.
    uint64_t FirstByteFrom(int64_t pos) const;
    uint64_t LastByteUpTo(int64_t pos) const;
    // Selects bytes [first, first + count) as digits or as characters.
    void SelectBytes(uint64_t first, uint64_t count, bool digits);
    bool ShowsMatch() const;
    hexsearch::Outcome SearchFrom(const std::string& Pattern, bool SelectDigits, bool Backward,
                                  uint64_t from);
    THexEntryBox* MakeSearchBox();
    QString SearchAction(const QString& typed, bool hexBytes);
    QString GoToAction(const QString& typed, bool hexadecimal);

    THexLineStore* store_;               // owned by the memo
    THexEntryBox* searchBox_ = nullptr;  // owned by the view as Qt children, made when first asked
    THexEntryBox* goToBox_ = nullptr;
    int progressDelay_ = 500;
    bool searching_ = false;
    // The last search: its bytes, how it selects, and where its match is shown.
    std::string lastPattern_;
    bool lastDigits_ = true;
    std::optional<uint64_t> lastMatch_;
    // Where a search that found nothing more left the selection, and in which direction: the
    // next one from there starts over.
    struct WrapPoint {
        bool backward;
        int64_t selStart, selLength;
    };
    std::optional<WrapPoint> wrapPoint_;
};
