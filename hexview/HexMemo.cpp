#include "HexMemo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "HexLineStore.h"
#include "HexLines.h"

namespace {
using hexdump::kBytesPerLine;
using hexdump::kLineWidth;

// Columns of a line with a four-digit offset.
constexpr int kFirstHexColumn = 5;
constexpr int kLastHexColumn = 27;  // second digit of byte 7
constexpr int kFirstCharColumn = 30;
constexpr int kLastCharColumn = 37;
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
    auto store = std::make_unique<THexLineStore>(Tab, TabSize);
    store_ = store.get();
    SetLineStore(std::move(store));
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
    const uint64_t oldSize = ByteCount();
    Tab = array;
    TabSize = Size;
    store_->Retire(old, oldSize);
    return true;
}

void THexMemo::Update() {
    Clear();
    store_->Rebuild();
    TextChanged();
}

void THexMemo::UpdateLine(unsigned Line) {
    if (!Tab) return;
    std::string text;
    Lines->GetLine(Line, text);
    std::string built(hexdump::kMaxLineLength, '\0');
    built.resize(size_t(hexdump::FormatLine(Line, Tab, TabSize, built.data())));
    if (text.empty())
        Lines->Add(built);
    else
        Lines->Put(Line, built);
}

void THexMemo::AjouteLigne() {
    const uint64_t size = ByteCount();
    if (size > UINT32_MAX - kBytesPerLine) return;
    // The new bytes come zeroed; on failure the array stays as it was.
    unsigned char* grown = hexdump::ResizeByteArray(Tab, size + kBytesPerLine);
    if (!grown) return;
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
    if (column < 0) return spot;
    spot.column = int(column);
    int k = -1;
    if (column >= kFirstHexColumn && column <= kLastHexColumn)
        k = int(column - kFirstHexColumn) / 3;
    else if (column >= kFirstCharColumn && column <= kLastCharColumn)
        k = int(column - kFirstCharColumn);
    if (k >= 0) {
        spot.index = uint64_t(spot.line) * kBytesPerLine + uint64_t(k);
        spot.onByte = spot.index < ByteCount();
    }
    return spot;
}

unsigned THexMemo::GetIndex() {
    SetFocus();
    const Spot spot = SpotAt(GetSelStart());
    return spot.onByte ? unsigned(spot.index) : 0;
}

int64_t THexMemo::ColumnPosition(uint64_t line, int column) const {
    const TMemoLineStore& lines = LineStore();
    const int64_t shown = std::min<int64_t>(int64_t(line), lines.DisplayLineCount() - 1);
    const int extra = std::max(0, lines.LineLength(shown) - kLineWidth);
    return lines.LineStart(shown) + (column > 0 ? extra + column : 0);
}

void THexMemo::Touche(TObject* Sender, char& Key) {
    if (!FEditEnabled) return;
    const int64_t pos = GetSelStart();
    const Spot spot = SpotAt(pos);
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
        if (!spot.onByte) return;
        unsigned char& byte = Tab[spot.index];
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
        Tab[spot.index] = static_cast<unsigned char>(Key);
    } else {
        return;
    }
    if (spot.line <= int64_t(UINT32_MAX)) UpdateLine(unsigned(spot.line));
    SetSelStart(pos + 1);
}

void THexMemo::ChangeVal(unsigned Index, unsigned char Value) {
    if (Index >= ByteCount()) return;
    store_->KeepLine(Index);
    Tab[Index] = Value;
}

// ---- moving and searching -------------------------------------------------------------------

void THexMemo::FindAdr(unsigned Address) {
    const uint64_t count = ByteCount();
    uint64_t line = Address / kBytesPerLine;
    if (Address >= count) line = count ? (count - 1) / kBytesPerLine : 0;
    UpdateLine(unsigned(line));
    SetSelStart(ColumnPosition(line, 0));
    SetFocus();
}

bool THexMemo::Find(unsigned char Value, int column, int length, int stride) {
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
