/*
 * Shows the byte array Tab as a hex dump, maps caret positions to bytes, and edits, searches,
 * selects and copies those bytes. Arrays are installed by CreeTab or AjouteLigne, and their text
 * is made by the line store (Update) or one line at a time by UpdateLine with hexdump::FormatLine.
 * Every caret operation goes through SpotAt, which turns a position into a text line, a column as
 * on a four-digit line, and a byte index. Searches run FindBytes, then SearchFrom, then hexsearch,
 * with a progress box; the match is selected by SelectBytes and kept in lastMatch_, and Search
 * adds wrapping through wrapPoint_. keyPressEvent turns the view's shortcuts into these commands.
 */
#include "HexMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Application.h"
#include "HexBoxes.h"
#include "HexLineStore.h"
#include "HexLines.h"
#include "SysUtils.h"
#include "WindowsText.h"

namespace {
using hexdump::kBytesPerLine;
using hexdump::kLineWidth;

// Columns of a line with a four-digit offset.
constexpr int kFirstHexColumn = 5;
// Byte k's digits sit at columns 5+3k and 6+3k and its space at 7+3k, so byte 7 gives 26, 27 and
// 28; column 29 is the second tab, and the characters fill 30 to 37 of the 38-column line.
constexpr int kLastHexColumn = 27;  // second digit of byte 7
constexpr int kFirstCharColumn = 30;
constexpr int kLastCharColumn = 37;
constexpr int kLastDigitsColumn = 28;  // the space after byte 7
// Three characters per byte copied as digits: a copy stays within the memo's own text limit.
constexpr uint64_t kMaxCopiedBytes = uint64_t(TCustomMemo::kMaxSelText) / 3;
}  // namespace

THexMemo::THexMemo(QWidget* Owner) : TCustomMemo(Owner) {
    SetFontPitch(fpFixed);
    SetFontName(QStringLiteral("System"));
    SetScrollBars(ssVertical);
    // The text is only ever changed by the view itself: typing edits bytes (Touche), and the view
    // rewrites their lines.
    SetReadOnly(true);
    SetWantReturns(false);
    SetWantTabs(true);
    // store_ keeps a plain pointer while ownership passes to the memo through SetLineStore, so it
    // stays valid for the memo's life.
    auto store = std::make_unique<THexLineStore>(Tab, TabSize);
    store_ = store.get();
    SetLineStore(std::move(store));
    // Every typed character reaches Touche, which decides whether it edits a byte.
    OnKeyPress = [this](TObject* Sender, char& Key) { Touche(Sender, Key); };
}

THexMemo::~THexMemo() {
    DeleteTab(Tab);
    Tab = nullptr;
}

unsigned char* THexMemo::NewTab(unsigned Size) noexcept {
    return hexdump::NewByteArray(Size);
}
unsigned char* THexMemo::ReadTab(int Handle, unsigned Size) noexcept {
    return hexdump::ReadByteArray(Handle, Size);
}
void THexMemo::DeleteTab(unsigned char* Array) noexcept {
    hexdump::DeleteByteArray(Array);
}

bool THexMemo::CreeTab(unsigned Size) {
    return CreeTab(nullptr, Size);
}

bool THexMemo::CreeTab(const unsigned char* Source, unsigned Size) {
    unsigned char* array = NewTab(Size);
    if (!array) return false;
    // The bytes are copied before the old array goes, so that a source inside it stays valid.
    if (Source && Size) std::memcpy(array, Source, Size);
    unsigned char* old = Tab;
    // ByteCount reads Tab and TabSize, so the old size must be taken before they are overwritten.
    const uint64_t oldSize = ByteCount();
    Tab = array;
    TabSize = Size;
    // The old array goes to the store together with the size it had, after Tab already points to
    // the new one.
    store_->Retire(old, oldSize);
    return true;
}

void THexMemo::Update() {
    // A rebuild forgets the last match, so F3 does not resume from a position in bytes that may
    // have changed.
    lastMatch_.reset();
    Clear();
    store_->Rebuild();
    TextChanged();
}

void THexMemo::UpdateLine(unsigned Line) {
    if (!Tab) return;
    std::string text;
    Lines->GetLine(Line, text);
    std::string built(hexdump::kMaxLineLength, '\0');
    // The buffer is sized for the longest possible line and then cut to the length FormatLine
    // answers: 38 for a four-digit offset, plus one per further digit.
    built.resize(size_t(hexdump::FormatLine(Line, Tab, TabSize, built.data())));
    // An empty answer means the text does not hold that line yet, so it is appended rather than
    // replaced.
    if (text.empty())
        Lines->Add(built);
    else
        Lines->Put(Line, built);
}

void THexMemo::AjouteLigne() {
    const uint64_t size = ByteCount();
    // The grown size must still fit in the unsigned TabSize.
    if (size > UINT32_MAX - kBytesPerLine) return;
    // On failure the array stays as it was.
    unsigned char* grown = hexdump::ResizeByteArray(Tab, size + kBytesPerLine);
    if (!grown) return;
    // A caller may have written a TabSize smaller than the array: the bytes past it still hold
    // what they held, and the new line must not show them.
    std::memset(grown + size, 0, kBytesPerLine);
    Tab = grown;
    TabSize = unsigned(size + kBytesPerLine);
    for (uint64_t line = size / kBytesPerLine; line <= (TabSize - 1) / kBytesPerLine; ++line)
        UpdateLine(unsigned(line));
    SetFocus();
}

// ---- caret mapping --------------------------------------------------------------------------

THexMemo::Spot THexMemo::SpotAt(int64_t pos) const {
    const TMemoLineStore& lines = LineStore();
    Spot spot;
    spot.line = lines.LineAt(pos);
    // Longer offsets push every column right by their extra digits.
    const int extra = std::max(0, lines.LineLength(spot.line) - kLineWidth);
    const int64_t column = pos - lines.LineStart(spot.line) - extra;
    // A negative column means a position inside an offset's extra leading digits, so no column and
    // no byte are reported.
    if (column < 0) return spot;
    spot.column = int(column);
    int k = -1;
    // Dividing by 3 gives a byte its two digits and the space after them. Column 14 is (14-5)/3 =
    // 3, the first digit of byte 3. Column 28, the space after byte 7, is not a byte.
    if (column >= kFirstHexColumn && column <= kLastHexColumn)
        k = int(column - kFirstHexColumn) / 3;
    else if (column >= kFirstCharColumn && column <= kLastCharColumn)
        k = int(column - kFirstCharColumn);
    if (k >= 0) {
        spot.index = uint64_t(spot.line) * kBytesPerLine + uint64_t(k);
        // On a short last line, columns of missing bytes get an index but onByte stays false.
        spot.onByte = spot.index < ByteCount();
    }
    return spot;
}

unsigned THexMemo::GetIndex() {
    SetFocus();
    const Spot spot = SpotAt(GetSelStart());
    // Byte 0 and "no byte" both answer 0.
    return spot.onByte ? unsigned(spot.index) : 0;
}

int64_t THexMemo::ColumnPosition(uint64_t line, int column) const {
    const TMemoLineStore& lines = LineStore();
    // A line past the text is clamped to the last line shown.
    const int64_t shown = std::min<int64_t>(int64_t(line), lines.DisplayLineCount() - 1);
    const int extra = std::max(0, lines.LineLength(shown) - kLineWidth);
    // Column 0 is the line's first character; other columns are moved right by the extra offset
    // digits.
    return lines.LineStart(shown) + (column > 0 ? extra + column : 0);
}

void THexMemo::Touche(TObject* Sender, char& Key) {
    if (!editEnabled_) return;
    const int64_t pos = GetSelStart();
    const Spot spot = SpotAt(pos);
    // The result is discarded: the call only focuses the view.
    GetIndex();  // focuses the view, as every caret operation does
    if (spot.column >= kFirstHexColumn && spot.column <= kLastHexColumn) {
        if (Key >= 'a' && Key <= 'z') Key = char(Key - 'a' + 'A');
        int nibble;
        if (Key >= '0' && Key <= '9')
            nibble = Key - '0';
        else if (Key >= 'A' && Key <= 'F')
            nibble = Key - 'A' + 10;
        else
            return;
        // A key that is not a hex digit has already returned; a hex digit on the columns of a
        // missing byte changes nothing.
        if (!spot.onByte) return;
        unsigned char& byte = Tab[spot.index];
        // Position within a byte's three columns: 0 sets the high nibble, 1 the low one. For
        // example, typing 'a' on the first digit of 0x3C gives 0xAC.
        switch ((spot.column - kFirstHexColumn) % 3) {
            case 0:
                byte = static_cast<unsigned char>(nibble << 4 | (byte & 0x0F));
                break;
            case 1:
                byte = static_cast<unsigned char>((byte & 0xF0) | nibble);
                break;
            default:
                break;  // the space after a byte: the caret just moves on
        }
    } else if (spot.column >= kFirstCharColumn && spot.column <= kLastCharColumn) {
        if (!spot.onByte) return;
        // The key's char value is stored as the byte as it is, with no code-page conversion.
        Tab[spot.index] = static_cast<unsigned char>(Key);
    } else {
        return;
    }
    if (spot.line <= int64_t(UINT32_MAX)) UpdateLine(unsigned(spot.line));
    // The caret moves one position on after the line is rewritten, so typing the first digit lands
    // on the second, and the second lands on the space.
    SetSelStart(pos + 1);
}

void THexMemo::ChangeVal(unsigned Index, unsigned char Value) {
    if (Index >= ByteCount()) return;
    // The store is told of the index before the byte changes; the line's text itself is not
    // rewritten.
    store_->KeepLine(Index);
    Tab[Index] = Value;
}

// ---- moving and searching -------------------------------------------------------------------

void THexMemo::FindAdr(unsigned Address) {
    const uint64_t count = ByteCount();
    uint64_t line = Address / kBytesPerLine;
    if (Address >= count) line = count ? (count - 1) / kBytesPerLine : 0;
    // The line is written before the caret is placed, so the position falls on existing text.
    UpdateLine(unsigned(line));
    SetSelStart(ColumnPosition(line, 0));
    SetFocus();
}

bool THexMemo::Find(unsigned char Value, int column, int length, int stride) {
    // A caret that is not on a byte searches from byte 0, and a caret already on a match finds
    // that match again.
    const uint64_t from = GetIndex();
    const uint64_t count = ByteCount();
    if (from >= count) return false;
    const void* hit = std::memchr(Tab + from, Value, size_t(count - from));
    if (!hit) return false;
    const uint64_t k = uint64_t(static_cast<const unsigned char*>(hit) - Tab);
    const uint64_t line = k / kBytesPerLine;
    UpdateLine(unsigned(line));
    SetSelStart(ColumnPosition(line, column + int(k % kBytesPerLine) * stride));
    SetSelLength(length);
    SetFocus();
    return true;
}

bool THexMemo::FindHexVal(unsigned char Value) {
    return Find(Value, kFirstHexColumn, 2, 3);
}
bool THexMemo::FindASCIIVal(unsigned char Value) {
    return Find(Value, kFirstCharColumn, 1, 1);
}

// ---- search, go to, copy --------------------------------------------------------------------

uint64_t THexMemo::FirstByteFrom(int64_t pos) const {
    const Spot spot = SpotAt(pos);
    if (spot.onByte) return spot.index;
    const uint64_t lineStart = uint64_t(spot.line) * kBytesPerLine;
    // Before the digits, and between the digits and the characters, the line's bytes follow.
    if (spot.column < kFirstCharColumn) return lineStart;
    return lineStart + kBytesPerLine;  // the line's end: the next line
}

uint64_t THexMemo::LastByteUpTo(int64_t pos) const {
    const Spot spot = SpotAt(pos);
    if (spot.onByte) return spot.index;
    const uint64_t lineStart = uint64_t(spot.line) * kBytesPerLine;
    if (spot.column < kFirstHexColumn) return lineStart - 1;  // the previous line's last byte
    // Character columns of missing bytes, and positions past column 37, answer the last byte the
    // line really holds.
    return std::min(lineStart + kBytesPerLine, ByteCount()) - 1;
}

void THexMemo::SelectBytes(uint64_t first, uint64_t count, bool digits) {
    const uint64_t last = first + count - 1;
    // The lines are written first, so the selection's positions exist in the text.
    for (uint64_t line = first / kBytesPerLine; line <= last / kBytesPerLine; ++line)
        UpdateLine(unsigned(line));
    const auto position = [&](uint64_t k, int after) {
        const int column = digits ? kFirstHexColumn + int(k % kBytesPerLine) * 3
                                  : kFirstCharColumn + int(k % kBytesPerLine);
        return ColumnPosition(k / kBytesPerLine, column + after);
    };
    const int64_t from = position(first, 0);
    SetSelStart(from);
    SetSelLength(position(last, digits ? 2 : 1) - from);
    SetFocus();
}

bool THexMemo::ShowsMatch() const {
    if (!lastMatch_) return false;
    const int column = lastDigits_ ? kFirstHexColumn + int(*lastMatch_ % kBytesPerLine) * 3
                                   : kFirstCharColumn + int(*lastMatch_ % kBytesPerLine);
    // The match counts as still shown only while a non-empty selection starts exactly on its first
    // column; moving the caret makes the next search start from the caret.
    return GetSelLength() > 0 &&
           GetSelStart() == ColumnPosition(*lastMatch_ / kBytesPerLine, column);
}

hexsearch::Outcome THexMemo::FindBytes(const std::string& Pattern, bool SelectDigits,
                                       bool Backward) {
    if (searching_ || !Tab) return hexsearch::Outcome::kNotFound;
    const bool again = ShowsMatch() && Pattern == lastPattern_;
    uint64_t from = FirstByteFrom(GetSelStart());
    // A repeated forward search starts one past the shown match, so the same match is not found
    // again.
    if (again && !Backward) from = *lastMatch_ + 1;
    if (again && Backward) {
        // A repeated backward search from a match at byte 0 has nothing left before it.
        if (*lastMatch_ == 0) return hexsearch::Outcome::kNotFound;
        from = *lastMatch_ - 1;
    }
    return SearchFrom(Pattern, SelectDigits, Backward, from);
}

hexsearch::Outcome THexMemo::SearchFrom(const std::string& Pattern, bool SelectDigits,
                                        bool Backward, uint64_t from) {
    // processEvents during the progress box could start another search; searching_ turns such
    // nested calls away.
    if (searching_ || !Tab) return hexsearch::Outcome::kNotFound;
    // The pattern and selection mode are recorded even when nothing is found, so FindNext repeats
    // this search.
    lastPattern_ = Pattern;
    lastDigits_ = SelectDigits;

    // Short searches run without a word; from the progress delay on, a box shows how far the
    // search has come and lets the user stop it. The box is modal to the window, so nothing
    // else can change the bytes while its events are served.
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> box;
    const auto progress = [&](uint64_t done, uint64_t total) {
        if (!box) {
            // Answering true lets the search go on with no box until progressDelay_ has passed.
            if (clock.elapsed() < progressDelay_) return true;
            box = std::make_unique<QProgressDialog>(QStringLiteral("Recherche dans le fichier…"),
                                                    QStringLiteral("Annuler"), 0, 1000, this);
            box->setWindowTitle(QStringLiteral("Recherche"));
            box->setWindowModality(Qt::WindowModal);
            box->setAutoClose(false);
            box->setAutoReset(false);
            box->setMinimumDuration(0);
            box->show();
        }
        // Progress is scaled to 0 to 1000; for example, 3,000,000 of 12,000,000 bytes done gives
        // 250.
        box->setValue(int(done * 1000 / total));
        QCoreApplication::processEvents();
        // Once Annuler is pressed this answers false; the box is destroyed when SearchFrom
        // returns.
        return !box->wasCanceled();
    };
    searching_ = true;
    const hexsearch::Result result =
        Backward ? hexsearch::FindLast(Tab, ByteCount(), from, Pattern, progress)
                 : hexsearch::Find(Tab, ByteCount(), from, Pattern, progress);
    searching_ = false;
    if (result.outcome == hexsearch::Outcome::kFound) {
        SelectBytes(result.at, Pattern.size(), SelectDigits);
        lastMatch_ = result.at;
    }
    return result.outcome;
}

QString THexMemo::Search(const std::string& Pattern, bool SelectDigits, bool Backward) {
    const bool wrap = wrapPoint_ && wrapPoint_->backward == Backward && Pattern == lastPattern_ &&
                      wrapPoint_->selStart == GetSelStart() &&
                      wrapPoint_->selLength == GetSelLength();
    // Every call uses up the wrap point, so only the search straight after a "nothing more"
    // message wraps.
    wrapPoint_.reset();
    const hexsearch::Outcome outcome =
        wrap ? SearchFrom(Pattern, SelectDigits, Backward, Backward ? UINT64_MAX : 0)
             : FindBytes(Pattern, SelectDigits, Backward);
    switch (outcome) {
        case hexsearch::Outcome::kFound:
            if (!wrap) return {};
            return Backward ? QStringLiteral("Recherche reprise depuis la fin.")
                            : QStringLiteral("Recherche reprise depuis le début.");
        case hexsearch::Outcome::kCancelled:
            return QStringLiteral("Recherche annulée.");
        case hexsearch::Outcome::kNotFound:
            break;
    }
    // A wrapped search that still finds nothing has looked at the whole file.
    if (wrap || !Tab) return QStringLiteral("Aucune occurrence dans le fichier.");
    // Recording the selection lets the next identical call see that nothing moved in between.
    wrapPoint_ = WrapPoint{Backward, GetSelStart(), GetSelLength()};
    return Backward ? QStringLiteral(
                          "Plus d'occurrence jusqu'au début. La recherche suivante reprend "
                          "depuis la fin.")
                    : QStringLiteral(
                          "Plus d'occurrence jusqu'à la fin. La recherche suivante reprend "
                          "depuis le début.");
}

void THexMemo::FindNext(bool Backward) {
    // With no earlier search, F3 opens the search box instead.
    if (lastPattern_.empty()) return ShowSearchBox();
    const QString message = Search(lastPattern_, lastDigits_, Backward);
    // A non-empty message creates the search box if needed; an empty one only goes to a box that
    // already exists.
    THexEntryBox* box = message.isEmpty() ? searchBox_ : MakeSearchBox();
    if (box) box->Tell(message);
}

bool THexMemo::GoToOffset(uint64_t Offset) {
    if (Offset >= ByteCount()) return false;
    SelectBytes(Offset, 1, true);
    return true;
}

void THexMemo::CopySelectedBytes() {
    const int64_t from = GetSelStart(), length = GetSelLength();
    if (length <= 0 || !Tab) return;
    const uint64_t first = FirstByteFrom(from);
    const uint64_t last = LastByteUpTo(from + length - 1);
    if (first > last || first >= ByteCount() || last == UINT64_MAX) return;
    const uint64_t count = last - first + 1;
    // Past this count, the copied text would exceed the memo's selection limit, and the copy is
    // treated as a lack of memory.
    if (count > kMaxCopiedBytes) OutOfMemoryError();
    const Spot start = SpotAt(from);
    // A selection starting on the tab before the characters counts as characters, and one starting
    // on the space after byte 7 counts as digits.
    const bool asCharacters = start.column > kLastDigitsColumn && start.column <= kLastCharColumn;
    QString text;
    text.reserve(qsizetype(asCharacters ? count : count * 3));
    for (uint64_t k = first; k <= last; ++k) {
        const unsigned char b = Tab[k];
        if (asCharacters) {
            // Copying ShownByte makes control bytes come out as the '.' the dump shows.
            text += text::Cp1252ToChar(hexdump::ShownByte(b));
        } else {
            if (k != first) text += QChar(' ');
            text += QChar(hexdump::kDigits[b >> 4]);
            text += QChar(hexdump::kDigits[b & 15]);
        }
    }
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    // The raw bytes go along whichever text form was chosen.
    data->setData(QStringLiteral("application/octet-stream"),
                  QByteArray(reinterpret_cast<const char*>(Tab + first), qsizetype(count)));
    // Qt's clipboard takes ownership of the mime data, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

QString THexMemo::SearchAction(const QString& typed, bool hexBytes) {
    std::string pattern;
    if (hexBytes) {
        const std::optional<std::string> bytes = hexsearch::ParseHexBytes(typed.toStdString());
        if (!bytes) return QStringLiteral("Octets hexadécimaux attendus, par exemple : 4D 5A 90");
        pattern = *bytes;
    } else {
        for (QChar ch : typed) {
            bool ok = false;
            // Each typed character must have a Windows-1252 byte, so the pattern matches the
            // dump's own character column.
            pattern += text::CharToCp1252(ch, &ok);
            if (!ok)
                return QStringLiteral(
                           "Le caractère « %1 » n'existe pas dans le code page "
                           "Windows-1252 du vidage.")
                    .arg(ch);
        }
        if (pattern.empty()) return QStringLiteral("Texte à rechercher attendu.");
    }
    // A hex-byte search selects digits and a text search selects characters; both run forwards.
    return Search(pattern, hexBytes, false);
}

QString THexMemo::GoToAction(const QString& typed, bool hexadecimal) {
    const std::optional<uint64_t> offset = hexsearch::ParseOffset(typed.toStdString(), hexadecimal);
    if (!offset) return QStringLiteral("Adresse incorrecte.");
    if (!GoToOffset(*offset))
        return QStringLiteral("Adresse hors du fichier (%1 octets).").arg(ByteCount());
    return {};
}

THexEntryBox* THexMemo::MakeSearchBox() {
    // The box is made once, as a child of the view, and is reused afterwards.
    if (!searchBox_)
        searchBox_ = new THexEntryBox(
            this,
            {QStringLiteral("Rechercher"), QStringLiteral("&Rechercher :"),
             QStringLiteral("Octets &hexadécimaux"), QStringLiteral("&Texte"),
             QStringLiteral("&Suivant")},
            [this](const QString& typed, bool hexBytes) { return SearchAction(typed, hexBytes); },
            false);
    return searchBox_;
}

void THexMemo::ShowSearchBox() {
    MakeSearchBox()->Present();
}

void THexMemo::ShowGoToBox() {
    if (!goToBox_)
        goToBox_ = new THexEntryBox(
            this,
            {QStringLiteral("Aller à l'adresse"), QStringLiteral("&Adresse :"),
             QStringLiteral("&Hexadécimale"), QStringLiteral("&Décimale"),
             QStringLiteral("&Aller")},
            [this](const QString& typed, bool hex) { return GoToAction(typed, hex); }, true);
    goToBox_->Present();
}

void THexMemo::keyPressEvent(QKeyEvent* e) {
    // The keypad flag is ignored, so keypad keys count as their main-keyboard equivalents.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    std::function<void()> command;
    if (mods == Qt::ControlModifier && key == Qt::Key_F)
        command = [this] { ShowSearchBox(); };
    else if (mods == Qt::NoModifier && key == Qt::Key_F3)
        command = [this] { FindNext(false); };
    else if (mods == Qt::ShiftModifier && key == Qt::Key_F3)
        command = [this] { FindNext(true); };
    else if (mods == Qt::ControlModifier && key == Qt::Key_G)
        command = [this] { ShowGoToBox(); };
    else if (mods == Qt::ControlModifier && (key == Qt::Key_C || key == Qt::Key_Insert))
        command = [this] { CopySelectedBytes(); };
    // Keys other than the view's shortcuts keep the memo's normal handling.
    if (!command) return TCustomMemo::keyPressEvent(e);
    e->accept();
    Application->Guard(command);
}
