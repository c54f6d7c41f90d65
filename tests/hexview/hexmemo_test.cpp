// tests/hexview: the hex view's tests: its lines, text, caret and typing (here), and its
// search, go-to and copy (hexsearch_test.cpp).
//
// The hex view against its rules: the line format, rebuilding the text, the byte array's
// ownership, the caret mapping, typing and searching.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "FastPaths.h"
#include "HexLines.h"
#include "HexMemo.h"

namespace {

// A view holding a copy of `bytes`, text rebuilt as the window does after a load.
struct View {
    // The widget under test; every check below reads its state through Tab, TabSize, Lines and the
    // caret calls.
    THexMemo memo;
    explicit View(const std::vector<unsigned char>& bytes) { Load(bytes); }
    void Load(const std::vector<unsigned char>& bytes) {
        ASSERT_TRUE(memo.CreeTab(bytes.data(), unsigned(bytes.size())));
        memo.Update();
        memo.UpdateLine(0);
        memo.SetSelStart(0);
    }
    std::string Line(int64_t n) const { return memo.Lines->Get(n); }
    // Joins the lines with CR LF, the separator that the caret positions count: a full line of 38
    // characters occupies 40 positions.
    std::string Text() const {
        std::string all;
        for (int64_t n = 0; n < memo.Lines->Count(); ++n) all += Line(n) + "\r\n";
        return all;
    }
};

// Byte i is the low eight bits of 7 i + 3. For example, i = 1 gives 0x0A and i = 40 gives 0x1B.
// Neighbouring bytes differ, so a cell written from the wrong byte shows up.
std::vector<unsigned char> Counting(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

std::string OffsetOf(uint64_t line) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04llX", static_cast<unsigned long long>(line * 8));
    return digits;
}

// Goes through Qt's event dispatch rather than calling Touche directly, so the widget's own
// key-press handler is what gets tested.
void Type(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Caps the size of one byte array while a test runs, so that an allocation can be made to fail.
struct ArrayLimit {
    // The limit in force before construction, as returned by SetByteArrayLimit, restored by the
    // destructor even when an assertion ends the test early.
    uint64_t previous;
    explicit ArrayLimit(uint64_t limit) : previous(hexdump::SetByteArrayLimit(limit)) {}
    ~ArrayLimit() { hexdump::SetByteArrayLimit(previous); }
};

// ---- construction ---------------------------------------------------------------------------

TEST(HexMemo, StartsEmptyReadOnlyWithFixedFontAndVerticalBar) {
    THexMemo memo;
    EXPECT_FALSE(memo.GetModifiable());
    EXPECT_EQ(memo.TabSize, 1u);
    EXPECT_EQ(memo.Tab, nullptr);
    EXPECT_TRUE(memo.GetReadOnly());
    EXPECT_TRUE(memo.GetWantTabs());
    EXPECT_FALSE(memo.GetWantReturns());
    EXPECT_EQ(memo.GetScrollBars(), ssVertical);
    EXPECT_EQ(memo.GetFontName(), QString("System"));
    EXPECT_EQ(memo.GetFontPitch(), fpFixed);
    const QFontMetrics metrics(memo.font());
    // A fixed-pitch font gives the narrow and the wide letter the same advance.
    EXPECT_EQ(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
    EXPECT_EQ(memo.Lines->Count(), 0);
}

// ---- line format ----------------------------------------------------------------------------

TEST(HexLineFormat, LineOfEightBytesAtOffset0x20) {
    std::vector<unsigned char> bytes(40, 0);
    const unsigned char hello[8] = {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x0A, 0x00};
    std::memcpy(bytes.data() + 0x20, hello, 8);
    View view(bytes);
    // The line is 4 offset digits, a tab, 8 cells of "XX ", a tab and 8 characters, 38 in all. CR,
    // LF and NUL are below 0x20 and so show as dots.
    EXPECT_EQ(view.Line(4), "0020\t48 65 6C 6C 6F 0D 0A 00 \tHello...");
    EXPECT_EQ(view.Line(4).size(), 38u);
}

TEST(HexLineFormat, EachByteAsDigitsAndCharacter) {
    struct Case {
        unsigned char byte;
        const char* digits;
        char shown;
    } cases[] = {
        {0x00, "00", '.'},    {0x1F, "1F", '.'},    {0x20, "20", ' '},    {0x41, "41", 'A'},
        {0x7F, "7F", '\x7F'}, {0x80, "80", '\x80'}, {0xE9, "E9", '\xE9'}, {0xFF, "FF", '\xFF'},
    };
    for (const Case& c : cases) {
        // All eight bytes are equal, so the first cell (columns 5 to 7) and both ends of the
        // character area (columns 30 and 37) must show the same value.
        View view(std::vector<unsigned char>(8, c.byte));
        const std::string line = view.Line(0);
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(line.substr(5, 3), std::string(c.digits) + " ");
        // Only values below 0x20 become dots; 0x7F and everything above are shown unchanged.
        EXPECT_EQ(line[30], c.shown);
        EXPECT_EQ(line[37], c.shown);
    }
}

TEST(HexLineFormat, EveryByteValueInEveryCellPositionOnTheFastAndThePlainPath) {
    // 0..255 and then the same values shifted by three, so that each value meets several of the
    // eight cell positions: a cell written in the wrong place or with its digits swapped shows.
    // Lines are formatted as they are read, so each read runs under the path being checked.
    std::vector<unsigned char> bytes;
    // Three runs of 256 values make 768 bytes, or 96 lines. The uint8_t cast wraps, so with shift
    // 3 the value 255 becomes 2.
    for (int shift : {0, 3, 5})
        for (int v = 0; v < 256; ++v) bytes.push_back(uint8_t(v + shift));
    View view(bytes);
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain path" : "fast path");
        // The scope selects the formatting path for the reads inside this iteration only, which is
        // why each line is read inside the loop.
        fast_paths::PlainScope path(plain);
        for (size_t line = 0; line < bytes.size() / 8; ++line) {
            std::string cells, shown;
            for (int k = 0; k < 8; ++k) {
                const unsigned char b = bytes[line * 8 + k];
                char cell[4];
                std::snprintf(cell, sizeof cell, "%02X ", b);
                cells += cell;
                shown += b < 32 ? '.' : char(b);
            }
            // substr(5, 24) is the cell area; substr(29) is the second tab followed by the eight
            // characters.
            EXPECT_EQ(view.Line(int(line)).substr(5, 24), cells) << "line " << line;
            EXPECT_EQ(view.Line(int(line)).substr(29), "\t" + shown) << "line " << line;
        }
    }
}

TEST(HexLineFormat, OffsetGrowsToFiveDigitsAt0x10000) {
    View view(Counting(0x10010));
    EXPECT_EQ(view.Line(0x1FFF).substr(0, 5), "FFF8\t");
    EXPECT_EQ(view.Line(0x1FFF).size(), 38u);
    EXPECT_EQ(view.Line(0x2000).substr(0, 6), "10000\t");
    EXPECT_EQ(view.Line(0x2000).size(), 39u);
}

TEST(HexLineFormat, ThreeHundredThousandBytesEveryLineWithItsOffset) {
    View view(Counting(300000));
    // 300000 / 8 = 37500 lines exactly, so there is no short last line.
    ASSERT_EQ(view.memo.Lines->Count(), 37500);
    EXPECT_EQ(view.Line(37499).substr(0, 6), "493D8\t");
    std::string line;
    for (int64_t n = 0; n < 37500; ++n) {
        // Writes into one reused string. Only the part before the first tab is compared, which
        // checks the offsets without rebuilding the expected cells.
        view.memo.Lines->GetLine(n, line);
        ASSERT_EQ(line.substr(0, line.find('\t')), OffsetOf(uint64_t(n))) << n;
    }
}

TEST(HexLineFormat, ShortLastLineKeepsFullWidthWithSpaces) {
    View view({'A', 'B', 'C', 0x00, 0x01, 0x02, 0x03, 0x04, 'x', 'y', 'z'});
    EXPECT_EQ(view.Line(1), "0008\t78 79 7A                \txyz     ");
    EXPECT_EQ(view.Line(1).size(), 38u);
}

TEST(HexLineFormat, PositionsFollowTheLinesThroughEveryOffsetWidth) {
    // The text's geometry is computed, not stored: check it against the line lengths summed one
    // by one, across the four-, five- and six-digit offsets.
    int64_t pos = 0;
    for (uint64_t line = 0; line < 0x21000; ++line) {
        ASSERT_EQ(hexdump::LineStart(line), pos) << line;
        ASSERT_EQ(hexdump::LineAtPosition(pos), line);
        const int width = hexdump::LineLength(line) + 2;
        ASSERT_EQ(hexdump::LineAtPosition(pos + width - 1), line);
        pos += width;
    }
    // A line is 34 characters plus the offset's digit count (tab, 24, tab, 8). Offset 0xFFFFFFF8
    // has 8 digits, giving 42. The next line's offset, 0x100000000, has 9 digits, giving 43, so
    // offsets are not cut to 32 bits.
    EXPECT_EQ(hexdump::LineLength(0x20000000 - 1), 34 + 8);  // offset 0xFFFFFFF8
    EXPECT_EQ(hexdump::LineLength(0x20000000), 34 + 9);
}

// ---- rebuilding the text --------------------------------------------------------------------

TEST(HexMemoUpdate, EmptyArrayLeavesTextEmptyAndLineZeroShowsNoByte) {
    THexMemo memo;
    // The size-only overload, asked for no bytes.
    ASSERT_TRUE(memo.CreeTab(0));
    memo.Update();
    EXPECT_EQ(memo.Lines->Count(), 0);
    memo.UpdateLine(0);  // as the window does after every load
    EXPECT_EQ(memo.Lines->Count(), 1);
    EXPECT_EQ(memo.Lines->Get(0), "0000\t" + std::string(24, ' ') + "\t" + std::string(8, ' '));
}

TEST(HexMemoUpdate, EightBytesGiveOneLineAndAnEmptyLastLine) {
    View view(Counting(8));
    EXPECT_EQ(view.memo.Lines->Count(), 1);
    // Asking for a line the text does not hold returns an empty string.
    EXPECT_EQ(view.memo.Lines->Get(1), "");
    view.memo.SetSelStart(1000);
    // The caret is clamped to the text's length: one line of 38 characters plus CR LF is 40.
    EXPECT_EQ(view.memo.GetSelStart(), 40);  // the line and its CR LF
}

// Without Load, Tab is null, so neither call has bytes to format and no line appears.
TEST(HexMemoUpdate, WithoutArrayTextIsEmptyAndUpdateLineDoesNothing) {
    THexMemo memo;
    memo.Update();
    memo.UpdateLine(0);
    memo.UpdateLine(3);
    EXPECT_EQ(memo.Lines->Count(), 0);
}

TEST(HexMemoUpdate, UpdateLineRewritesOrAppends) {
    View view(Counting(24));
    const std::string before = view.Text();
    // Rewriting an existing line with unchanged bytes leaves the text identical.
    view.memo.UpdateLine(0);
    EXPECT_EQ(view.Text(), before);

    // A line the text does not hold goes after the last line, whatever its number.
    view.memo.UpdateLine(10);
    ASSERT_EQ(view.memo.Lines->Count(), 4);
    EXPECT_EQ(view.Line(3).substr(0, 5), "0050\t");
    EXPECT_EQ(view.Line(3).substr(5, 24), std::string(24, ' '));
    EXPECT_EQ(view.Line(2).substr(0, 4), "0010");
}

TEST(HexMemoUpdate, RepaintRebuildsTheText) {
    View view(Counting(16));
    view.memo.UpdateLine(7);  // an extra line in the text
    ASSERT_EQ(view.memo.Lines->Count(), 3);
    // Repaint rebuilds from the array, so the extra line goes and 16 bytes give back exactly 2
    // lines.
    view.memo.Repaint();
    EXPECT_EQ(view.memo.Lines->Count(), 2);
}

TEST(HexMemoUpdate, ChangedByteKeepsItsOldTextUntilItsLineIsRebuilt) {
    View view(Counting(16));
    const std::string before = view.Line(1);
    view.memo.ChangeVal(9, 0x41);
    EXPECT_EQ(view.memo.Tab[9], 0x41);
    EXPECT_EQ(view.Line(1), before);
    view.memo.UpdateLine(1);
    EXPECT_EQ(view.Line(1).substr(8, 3), "41 ");
    EXPECT_EQ(view.Line(1)[31], 'A');

    // Indexes at or past TabSize are ignored; the array is neither grown nor written.
    view.memo.ChangeVal(16, 1);  // TabSize: no such byte
    view.memo.ChangeVal(0xFFFFFFFFu, 1);
    EXPECT_EQ(view.memo.TabSize, 16u);
}

// ---- the byte array -------------------------------------------------------------------------

TEST(HexMemoArray, CreeTabInstallsAndKeepsTheOldTextUntilUpdate) {
    View view({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::string before = view.Text();
    const unsigned char fresh[] = {0xAA, 0xBB};
    // Replaces the array and its size at once. The text still shows the nine old bytes because
    // only Update rebuilds it.
    ASSERT_TRUE(view.memo.CreeTab(fresh, 2));
    EXPECT_EQ(view.memo.TabSize, 2u);
    EXPECT_EQ(view.memo.Tab[1], 0xBB);
    EXPECT_EQ(view.Text(), before);  // the text is derived data: rebuilt by Update only
    view.memo.Update();
    // Two bytes give one line, "AA BB " padded to 24. Update alone does not add the empty line-0
    // rewrite that View's load performs.
    EXPECT_EQ(view.Text(), "0000\tAA BB                   \t\xAA\xBB      \r\n");
}

TEST(HexMemoArray, CreeTabCopiesFromItsOwnArray) {
    View view(Counting(64));
    const std::vector<unsigned char> expected(view.memo.Tab + 8, view.memo.Tab + 24);
    // The source lies inside the array being replaced, so the result matches only if the bytes are
    // copied out before the old array goes away.
    ASSERT_TRUE(view.memo.CreeTab(view.memo.Tab + 8, 16));
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 16), expected);
}

TEST(HexMemoArray, FailedAllocationChangesNothing) {
    View view(Counting(16));
    unsigned char* const tab = view.memo.Tab;
    const std::string before = view.Text();
    {
        // With a cap of 16 bytes, every request below needs more than that: 1000 bytes, 32 bytes,
        // and 24 bytes for the added line.
        ArrayLimit limit(16);
        EXPECT_FALSE(view.memo.CreeTab(1000));
        const unsigned char source[32] = {};
        EXPECT_FALSE(view.memo.CreeTab(source, 32));
        view.memo.AjouteLigne();
    }
    // A refused allocation keeps the same pointer, size, contents and text: no partial state is
    // left behind.
    EXPECT_EQ(view.memo.Tab, tab);
    EXPECT_EQ(view.memo.TabSize, 16u);
    EXPECT_EQ(std::vector<unsigned char>(tab, tab + 16), Counting(16));
    EXPECT_EQ(view.Text(), before);
}

TEST(HexMemoArray, AjouteLigneAddsEightZeroBytesAndTheirLine) {
    View view(Counting(16));
    // Grows the array by eight zero bytes, keeps the old bytes, and writes the new line into the
    // text without a full Update.
    view.memo.AjouteLigne();
    ASSERT_EQ(view.memo.TabSize, 24u);
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 16), Counting(16));
    for (int i = 16; i < 24; ++i) EXPECT_EQ(view.memo.Tab[i], 0) << i;
    ASSERT_EQ(view.memo.Lines->Count(), 3);
    EXPECT_EQ(view.Line(2), "0010\t00 00 00 00 00 00 00 00 \t........");
}

TEST(HexMemoArray, AjouteLigneOnAShortLineRewritesItAndAppendsTheNext) {
    View view(Counting(12));
    view.memo.AjouteLigne();
    ASSERT_EQ(view.memo.TabSize, 20u);
    ASSERT_EQ(view.memo.Lines->Count(), 3);
    EXPECT_EQ(view.Line(1).substr(17, 12), "00 00 00 00 ");
    // std::string("00 ", 3) is one cell. Together with three more cells that makes four zero
    // bytes, then 12 spaces fill the 24-character cell area.
    EXPECT_EQ(view.Line(2),
              "0010\t" + std::string("00 ", 3) + "00 00 00 " + std::string(12, ' ') + "\t....    ");
}

TEST(HexMemoArray, AjouteLigneAfterACallerShrankTabSizeShowsZerosNotOldBytes) {
    View view(Counting(40));
    // The array still holds 40 bytes, but only the first 12 count.
    view.memo.TabSize = 12;
    view.memo.AjouteLigne();
    ASSERT_EQ(view.memo.TabSize, 20u);
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 12), Counting(12));
    // Bytes 12 to 19 must read as zero even though the array held Counting values there before
    // TabSize was cut.
    for (int i = 12; i < 20; ++i) EXPECT_EQ(view.memo.Tab[i], 0) << i;
    std::vector<unsigned char> grown = Counting(12);
    grown.resize(20, 0);
    // A view loaded from the expected 20 bytes gives the reference lines to compare with.
    const View expected(grown);
    EXPECT_EQ(view.Line(1), expected.Line(1));
    EXPECT_EQ(view.Line(2), expected.Line(2));
}

TEST(HexMemoArray, AjouteLigneWithoutArrayMakesEightZeroBytes) {
    THexMemo memo;
    // With no array, AjouteLigne allocates one line of eight zero bytes and its text line.
    memo.AjouteLigne();
    ASSERT_NE(memo.Tab, nullptr);
    EXPECT_EQ(memo.TabSize, 8u);
    EXPECT_EQ(memo.Lines->Get(0), "0000\t00 00 00 00 00 00 00 00 \t........");
}

TEST(HexMemoArray, WindowInstallsItsOwnArrayThroughNewTabAndDeleteTab) {
    View view(Counting(40));
    // NewTab and DeleteTab are the allocator pair that matches the array the view owns. The window
    // swaps Tab and TabSize itself and then repeats the load's Update and UpdateLine(0).
    unsigned char* array = THexMemo::NewTab(3);
    ASSERT_NE(array, nullptr);
    std::memcpy(array, "abc", 3);
    THexMemo::DeleteTab(view.memo.Tab);
    view.memo.Tab = array;
    view.memo.TabSize = 3;
    view.memo.Update();
    view.memo.UpdateLine(0);
    EXPECT_EQ(view.Text(), "0000\t61 62 63                \tabc     \r\n");
}

// Small files are read, large ones taken as a snapshot: either way the view holds the file's
// bytes, zeros where the file has fewer bytes than asked for (it shrank after its length was
// taken), and edits or growing the array never reach the file.
TEST(HexMemoArray, ReadTabHoldsTheFileAndKeepsEditsToItself) {
    struct Case {
        size_t fileSize, asked;
    };
    const Case cases[] = {
        {100, 100}, {100, 200}, {(5u << 20) + 3, (5u << 20) + 3}, {(5u << 20) + 3, 6u << 20}};
    // Sizes of 100 bytes and just over 5 MiB, each asked for either exactly or for more than the
    // file holds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::vector<unsigned char> bytes = Counting(c.fileSize);
        char path[] = "/tmp/hexmemo_readtab_XXXXXX";
        const int handle = mkstemp(path);
        // The write leaves the descriptor's offset at the end of the file. The byte check below
        // passes only if ReadTab reads from the start regardless of that offset.
        ASSERT_EQ(write(handle, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        THexMemo memo;
        memo.Tab = THexMemo::ReadTab(handle, unsigned(c.asked));
        memo.TabSize = unsigned(c.asked);
        ASSERT_NE(memo.Tab, nullptr);
        EXPECT_EQ(std::memcmp(memo.Tab, bytes.data(), bytes.size()), 0);
        // Bytes asked for past the file's end are zero.
        for (size_t i = c.fileSize; i < c.asked; ++i) ASSERT_EQ(memo.Tab[i], 0) << i;

        memo.ChangeVal(0, 0xEE);
        memo.ChangeVal(unsigned(c.asked - 1), 0xEF);
        // Edits the first and last bytes, then grows the array by a line. The edits must survive
        // the growth; the file is checked after that.
        memo.AjouteLigne();
        EXPECT_EQ(memo.TabSize, c.asked + 8);
        EXPECT_EQ(memo.Tab[0], 0xEE);
        EXPECT_EQ(memo.Tab[c.asked - 1], 0xEF);
        // Compares bytes 1 up to just before the edited last byte, or up to the file's end if that
        // comes first. For 100 bytes asked as 100, that is 98 bytes (indexes 1 to 98); asked as
        // 200, it is 99.
        EXPECT_EQ(
            std::memcmp(memo.Tab + 1, bytes.data() + 1, std::min(bytes.size(), c.asked - 1) - 1),
            0);

        std::vector<unsigned char> onDisk(bytes.size());
        // Reads the file back from offset 0 to show that none of the edits reached it.
        ASSERT_EQ(pread(handle, onDisk.data(), onDisk.size(), 0), ssize_t(onDisk.size()));
        EXPECT_EQ(onDisk, bytes);
        close(handle);
        unlink(path);
    }
}

TEST(HexMemoArray, ASelectionTooLongForTheClipboardIsRefused) {
    // 16 MiB gives 2,097,152 lines of 40 positions, 83,886,080 characters.
    View view(Counting(16 << 20));  // a text of 80 million characters
    // A length of 2^40 runs far past the text's end. Extracting it is refused with EOutOfMemory
    // rather than attempted.
    view.memo.SetSelLength(int64_t(1) << 40);
    EXPECT_THROW(view.memo.GetSelText(), EOutOfMemory);
}

// ---- caret mapping --------------------------------------------------------------------------

TEST(HexMemoCaret, ColumnsMapToBytes) {
    View view(Counting(64));
    const int64_t line = 5, start = line * 40;
    for (int c = 0; c < 40; ++c) {
        unsigned expected = 0;
        // A cell's two digits and its separator map to one byte. For example, column 14 gives (14
        // − 5) / 3 = 3, which is byte 43. Columns outside the cells and the character area, such
        // as the offset, the tabs, column 28 and CR LF, give 0, the same value as byte 0.
        if (c >= 5 && c <= 27) expected = unsigned(line * 8 + (c - 5) / 3);
        if (c >= 30 && c <= 37) expected = unsigned(line * 8 + (c - 30));
        view.memo.SetSelStart(start + c);
        EXPECT_EQ(view.memo.GetIndex(), expected) << "column " << c;
    }
}

TEST(HexMemoCaret, LongOffsetsShiftTheColumns) {
    View view(Counting(0x10010));
    // With a five-digit offset, every column moves right by one: cells start at 6 and characters
    // at 31.
    const int64_t start = hexdump::LineStart(0x2000);  // "10000", one digit more
    view.memo.SetSelStart(start + 5);                  // the offset's fifth digit
    EXPECT_EQ(view.memo.GetIndex(), 0u);
    view.memo.SetSelStart(start + 6);
    EXPECT_EQ(view.memo.GetIndex(), 0x10000u);
    // Column 6 + 22 gives (22) / 3 = 7, the last cell.
    view.memo.SetSelStart(start + 6 + 3 * 7 + 1);
    EXPECT_EQ(view.memo.GetIndex(), 0x10007u);
    view.memo.SetSelStart(start + 31 + 2);
    EXPECT_EQ(view.memo.GetIndex(), 0x10002u);
}

TEST(HexMemoCaret, PositionsOfMissingBytesHoldNoByte) {
    View view(Counting(10));
    view.memo.SetSelStart(40 + 5 + 3 * 2);  // byte 10 would be here
    EXPECT_EQ(view.memo.GetIndex(), 0u);
    view.memo.SetSelStart(40 + 31);  // byte 9
    EXPECT_EQ(view.memo.GetIndex(), 9u);
}

// ---- typing ---------------------------------------------------------------------------------

struct Typing : ::testing::Test {
    View view{Counting(32)};
    // Typing is refused unless the view is modifiable, so each test here turns that on first.
    void SetUp() override { view.memo.SetModif(true); }
    char Press(char key) {
        // Touche takes the key by reference and may rewrite it. Press returns the key as Touche
        // left it.
        view.memo.Touche(&view.memo, key);
        return key;
    }
};

TEST_F(Typing, HexDigitsSetNibblesThenMoveOn) {
    view.memo.Tab[16] = 0x3C;
    view.memo.UpdateLine(2);
    view.memo.SetSelStart(2 * 40 + 5);
    // A hex key is stored upper-cased and replaces the high nibble: 0x3C becomes 0xAC. The line is
    // redrawn, and the caret moves to the low digit.
    EXPECT_EQ(Press('a'), 'A');
    EXPECT_EQ(view.memo.Tab[16], 0xAC);
    EXPECT_EQ(view.Line(2).substr(5, 3), "AC ");
    EXPECT_EQ(view.memo.GetSelStart(), 2 * 40 + 6);
    Press('5');
    EXPECT_EQ(view.memo.Tab[16], 0xA5);
    EXPECT_EQ(view.memo.GetSelStart(), 2 * 40 + 7);
    // Column 7 is the separator after the cell. It maps to byte 16 but takes no digit, so the byte
    // stays 0xA5 while the caret still moves on to the next cell.
    Press('7');
    EXPECT_EQ(view.memo.Tab[16], 0xA5);
    EXPECT_EQ(view.memo.GetSelStart(), 2 * 40 + 8);
}

TEST_F(Typing, KeyThatIsNoHexDigitChangesNothing) {
    view.memo.SetSelStart(40 + 6);
    const std::string before = view.Text();
    Press('g');
    EXPECT_EQ(view.Text(), before);
    EXPECT_EQ(view.memo.Tab[8], Counting(32)[8]);
    EXPECT_EQ(view.memo.GetSelStart(), 40 + 6);
}

TEST_F(Typing, CharacterAreaTakesTheKeyAsItCame) {
    view.memo.SetSelStart(31);
    EXPECT_EQ(Press('z'), 'z');
    EXPECT_EQ(view.memo.Tab[1], 0x7A);
    EXPECT_EQ(view.Line(0)[31], 'z');
    EXPECT_EQ(view.memo.GetSelStart(), 32);
    Press('\t');  // control characters are stored too
    EXPECT_EQ(view.memo.Tab[2], 0x09);
    // 0x09 is below 0x20, so it is stored but displayed as a dot.
    EXPECT_EQ(view.Line(0)[32], '.');
}

TEST_F(Typing, ColumnsWithoutByteIgnoreKeys) {
    const std::string before = view.Text();
    // The offset digits, the first tab, the separator after the last cell, the second tab, and CR
    // LF.
    for (int c : {0, 3, 4, 28, 29, 38, 39}) {
        view.memo.SetSelStart(40 + c);
        Press('1');
        Press('q');
        EXPECT_EQ(view.memo.GetSelStart(), 40 + c) << c;
    }
    EXPECT_EQ(view.Text(), before);
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 32), Counting(32));
}

TEST_F(Typing, MissingBytesOfTheLastLineAreNeverWritten) {
    view.Load(Counting(10));
    view.memo.SetModif(true);
    view.memo.SetSelStart(40 + 5 + 3 * 3);  // byte 11
    Press('F');
    view.memo.SetSelStart(40 + 30 + 5);  // byte 13
    Press('x');
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 10), Counting(10));
    // The ignored key leaves the caret where SetSelStart put it.
    EXPECT_EQ(view.memo.GetSelStart(), 40 + 35);
}

TEST_F(Typing, KeysReachTheViewThroughItsKeyPressEvent) {
    view.memo.SetSelStart(30);
    Type(&view.memo, Qt::Key_Q, "q");
    EXPECT_EQ(view.memo.Tab[0], 'q');
    // Both key events go through the widget's key-press handler into Touche, and each advances the
    // caret one character, to 32.
    Type(&view.memo, Qt::Key_Tab, "\t");  // the view wants tabs: the key is typed, not a move
    EXPECT_EQ(view.memo.Tab[1], 0x09);
    EXPECT_EQ(view.memo.GetSelStart(), 32);
}

TEST(HexMemoTyping, NotModifiableNoKeyChangesAnything) {
    View view(Counting(32));
    const std::string before = view.Text();
    for (int64_t pos : {5, 6, 7, 31, 45}) {
        view.memo.SetSelStart(pos);
        char key = 'a';
        view.memo.Touche(&view.memo, key);
        // The key comes back unchanged: not even upper-cased.
        EXPECT_EQ(key, 'a');
        Type(&view.memo, Qt::Key_B, "b");
        EXPECT_EQ(view.memo.GetSelStart(), pos);
    }
    EXPECT_EQ(view.Text(), before);
    EXPECT_EQ(std::vector<unsigned char>(view.memo.Tab, view.memo.Tab + 32), Counting(32));
}

// ---- moving and searching -------------------------------------------------------------------

TEST(HexMemoFind, FindAdrGoesToTheLineStart) {
    View view(Counting(0x10010));
    struct Case {
        unsigned address;
        int64_t caret;
    } cases[] = {
        {0, 0},
        {7, 0},
        {8, 40},
        {0x10000, hexdump::LineStart(0x2000)},
        {0x1000F, hexdump::LineStart(0x2001)},
        {0x10010, hexdump::LineStart(0x2001)},  // beyond the end: the last line
        {0xFFFFFFFFu, hexdump::LineStart(0x2001)},
    };
    for (const Case& c : cases) {
        // The caret goes to the start of line address / 8; an address past the last byte clamps to
        // the last line.
        view.memo.FindAdr(c.address);
        EXPECT_EQ(view.memo.GetSelStart(), c.caret) << c.address;
        // Moving the caret must not add or drop lines: 0x10010 bytes make exactly 0x2002 lines.
        EXPECT_EQ(view.memo.Lines->Count(), 0x2002);
    }
}

TEST(HexMemoFind, FindAdrWithoutArrayStaysAtTheStart) {
    THexMemo memo;
    // With no array, there is no line to move to.
    memo.FindAdr(100);
    EXPECT_EQ(memo.GetSelStart(), 0);
    EXPECT_EQ(memo.Lines->Count(), 0);
}

TEST(HexMemoFind, SearchesSelectDigitsOrCharacter) {
    std::vector<unsigned char> bytes(24, 0);
    bytes[3] = 0x41;   // line 0, byte 3
    bytes[19] = 0x41;  // line 2, byte 3
    View view(bytes);

    // Column 2 is in the offset and maps to byte 0, so the search starts at byte 0.
    view.memo.SetSelStart(2);  // in the offset: search from byte 0
    ASSERT_TRUE(view.memo.FindHexVal(0x41));
    // The match is byte 3, and its two digits start at column 5 + 3 × 3 = 14. The selection covers
    // just those two digits.
    EXPECT_EQ(view.memo.GetSelStart(), 5 + 3 * 3);
    EXPECT_EQ(view.memo.GetSelLength(), 2);
    EXPECT_EQ(view.memo.GetSelText(), "41");

    // From the byte under the caret, included: the same byte again.
    ASSERT_TRUE(view.memo.FindHexVal(0x41));
    EXPECT_EQ(view.memo.GetSelStart(), 5 + 3 * 3);

    view.memo.SetSelStart(30 + 4);
    ASSERT_TRUE(view.memo.FindASCIIVal('A'));
    EXPECT_EQ(view.memo.GetSelStart(), 80 + 30 + 3);
    EXPECT_EQ(view.memo.GetSelLength(), 1);
    EXPECT_EQ(view.memo.GetSelText(), "A");
}

TEST(HexMemoFind, NoMatchLeavesTheCaret) {
    View view(Counting(24));
    view.memo.SetSelStart(45);
    // Counting(24) never reaches 0xEE (the largest byte is 23 × 7 + 3 = 164), so a failed search
    // leaves the caret and the empty selection as they were.
    EXPECT_FALSE(view.memo.FindASCIIVal(0xEE));
    EXPECT_FALSE(view.memo.FindHexVal(0xEE));
    EXPECT_EQ(view.memo.GetSelStart(), 45);
    EXPECT_EQ(view.memo.GetSelLength(), 0);
}

TEST(HexMemoFind, SearchOnLongOffsetLineSelectsTheByte) {
    std::vector<unsigned char> bytes(0x10008, 0);
    bytes[0x10005] = 0x5A;
    View view(bytes);
    ASSERT_TRUE(view.memo.FindHexVal(0x5A));
    EXPECT_EQ(view.memo.GetSelText(), "5A");
    // The caret is now on that byte's digits, and the search starts at the byte under the caret,
    // so it finds the same byte.
    ASSERT_TRUE(view.memo.FindASCIIVal(0x5A));
    EXPECT_EQ(view.memo.GetSelText(), "Z");
    EXPECT_EQ(view.memo.GetIndex(), 0x10005u);
}

TEST(HexMemoFind, SearchWithoutArrayFindsNothing) {
    // The constructor's TabSize of 1 with a null Tab must not be searched.
    THexMemo memo;  // TabSize is 1 while there is no array
    EXPECT_FALSE(memo.FindHexVal(0));
    EXPECT_FALSE(memo.FindASCIIVal(0));
}

// ---- painting -------------------------------------------------------------------------------

TEST(HexMemoPaint, PaintsShortLinesSelectionsAndEmptyViews) {
    // No bytes, one short line, and 70000 bytes, whose last lines have five-digit offsets.
    for (size_t size : {size_t(0), size_t(5), size_t(70000)}) {
        View view(Counting(size));
        view.memo.resize(449, 177);
        // Puts the caret near the end and selects 60 characters past it, so painting meets a
        // selection that crosses lines and runs off the text.
        view.memo.FindAdr(unsigned(size > 8 ? size - 3 : 0));
        view.memo.SetSelLength(60);
        // grab renders the widget into a pixmap, running its paint code.
        const QPixmap shot = view.memo.grab();
        EXPECT_FALSE(shot.isNull()) << size;
    }
    // A view that never received an array must paint as well.
    THexMemo bare;
    EXPECT_FALSE(bare.grab().isNull());
}

}  // namespace
