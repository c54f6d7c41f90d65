#include "RichEdit.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <new>

#include "PlainText.h"
#include "WorkMeter.h"

namespace {

TRtfLoader rtfLoader = nullptr;
TRtfSignature rtfSignature = nullptr;

// Enough of a file's start to recognise it.
constexpr int64_t kHeadBytes = 16;

[[noreturn]] void LoadError() {
    throw EOutOfResources(resstr::SLoadStreamError);
}

// A document ready to be shown by the control, in the control's font.
std::unique_ptr<QTextDocument> NewDocument(const QFont& font) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font);
    doc->setUndoRedoEnabled(false);
    return doc;
}

// Reads RTF data into a new document. Null when the data is not RTF; RTF the reader refuses is
// a load error.
std::unique_ptr<QTextDocument> ReadAsRtf(const QByteArray& data, const QFont& font, int64_t limit) {
    if (!rtfLoader) return nullptr;
    auto doc = NewDocument(font);
    switch (rtfLoader(data, doc.get(), limit)) {
        case TRtfLoadResult::NotRtf:
            return nullptr;
        case TRtfLoadResult::Read:
            return doc;
        case TRtfLoadResult::Refused:
            break;
    }
    LoadError();
}

std::unique_ptr<QTextDocument> ReadAsPlainText(const QByteArray& data, const QFont& font,
                                               int64_t limit) {
    const QString decoded = text::DecodePlainText(data);
    // Each line break stands for one paragraph mark, as in RTF's count.
    if (decoded.size() > limit) return nullptr;
    auto doc = NewDocument(font);
    doc->setPlainText(text::WithDisplayLines(decoded));
    return doc;
}

}  // namespace

// ---- TRichEditStrings -----------------------------------------------------------------------

void TRichEditStrings::LoadFromFile(const QString& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TRichEditStrings::LoadFromStream(TStream* Stream) {
    QByteArray data;
    try {
        const int64_t size = Stream->GetSize() - Stream->GetPosition();
        if (size < 0) LoadError();
        // The first bytes say what the file is, and so how big it may be.
        data.resize(qsizetype(std::min(size, kHeadBytes)));
        Stream->ReadBuffer(data.data(), data.size());
        if (size > edit_.MaxLoadBytes(data.constData(), size_t(data.size()))) LoadError();
        const qsizetype head = data.size();
        data.resize(qsizetype(size));
        Stream->ReadBuffer(data.data() + head, size - head);
    } catch (const EReadError&) {
        LoadError();
    } catch (const std::bad_alloc&) {
        LoadError();
    }
    edit_.LoadData(data);
}

int TRichEditStrings::Count() const {
    const QTextDocument* doc = edit_.document();
    // An empty text has no lines; a final empty paragraph after a line break is not a line.
    if (doc->isEmpty()) return 0;
    int count = doc->blockCount();
    if (count > 1 && doc->lastBlock().length() <= 1) --count;
    return count;
}

QString TRichEditStrings::Get(int Index) const {
    if (Index < 0 || Index >= Count()) return {};
    return edit_.document()->findBlockByNumber(Index).text();
}

QString TRichEditStrings::GetText() const {
    QString text = edit_.document()->toPlainText();
    if (!text.isEmpty()) text += u'\n';
    return text;
}

void TRichEditStrings::Add(const QString& S) {
    QTextCursor cursor(edit_.document());
    cursor.movePosition(QTextCursor::End);
    if (!edit_.document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(S);
}

void TRichEditStrings::Clear() {
    edit_.clear();
}

// ---- TRichEdit ------------------------------------------------------------------------------

TRichEdit::TRichEdit(QWidget* Parent) : QTextEdit(Parent), Lines(new TRichEditStrings(*this)) {
    setAcceptRichText(true);
    SetScrollBars(scrollBars_);
    SetWordWrap(wordWrap_);
}

TRichEdit::~TRichEdit() {
    delete Lines;
}

bool TRichEdit::event(QEvent* e) {
    // QTextEdit's own focus move refuses to leave an editable text (Tab is its character there)
    // and steps through links in a read-only one: Ctrl+Tab always goes to the next control.
    if (const int move = CtrlTabMove(e)) {
        QWidget::focusNextPrevChild(move > 0);
        return true;
    }
    return QTextEdit::event(e);
}

void TRichEdit::paintEvent(QPaintEvent* e) {
    QTextEdit::paintEvent(e);
    if (!hasFocus()) return;
    QPainter painter(viewport());
    DrawFocusFrame(painter, viewport()->rect(), palette().color(QPalette::Highlight));
}

// The frame comes and goes with the focus: the whole area is repainted, not only the caret.
void TRichEdit::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    viewport()->update();
}
void TRichEdit::focusOutEvent(QFocusEvent* e) {
    QTextEdit::focusOutEvent(e);
    viewport()->update();
}

void TRichEdit::SetScrollBars(TScrollStyle Value) {
    scrollBars_ = Value;
    const bool h = Value == ssHorizontal || Value == ssBoth;
    const bool v = Value == ssVertical || Value == ssBoth;
    setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TRichEdit::SetWordWrap(bool Value) {
    wordWrap_ = Value;
    setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TRichEdit::RegisterRtfLoader(TRtfLoader Loader, TRtfSignature Signature) {
    rtfLoader = Loader;
    rtfSignature = Signature;
}

int64_t TRichEdit::MaxLoadBytes(const char* Head, size_t Size) const {
    const bool rtf = !plainText_ && rtfLoader && rtfSignature && rtfSignature(Head, Size);
    if (rtf) return kMaxLoadBytes;
    return std::min(kMaxLoadBytes, text::MostBytesFor(TextLimit()));
}

void TRichEdit::LoadData(const QByteArray& Data) {
    std::unique_ptr<QTextDocument> doc;
    try {
        if (!plainText_) doc = ReadAsRtf(Data, font(), TextLimit());
        if (!doc) doc = ReadAsPlainText(Data, font(), TextLimit());
    } catch (const std::bad_alloc&) {
        doc.reset();
    }
    if (!doc) LoadError();
    // The bytes decoded, and the characters the control lays out.
    work_meter::Count(uint64_t(Data.size()) + uint64_t(doc->characterCount()));
    // The new text is complete before the old one goes: a failed load leaves the control as
    // it was. The editor deletes its previous document, a child of its own.
    doc->setUndoRedoEnabled(true);
    doc->setParent(this);
    setDocument(doc.release());
    moveCursor(QTextCursor::Start);
}
