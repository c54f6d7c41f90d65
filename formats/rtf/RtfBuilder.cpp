#include "RtfBuilder.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "PlainText.h"

namespace rtf {

void DocumentBuilder::StartPendingParagraph() {
    if (!pendingBreak_) return;
    FlushRun();
    pendingBreak_ = false;
    if (!AddParagraphs(1)) return;
    cursor_.insertBlock();
}

void DocumentBuilder::AppendText(QStringView text, const CharProps& chars, const ParaProps& para) {
    if (!run_.isEmpty() && !(runProps_ == chars)) FlushRun();
    runProps_ = chars;
    if (!Counting(text.size())) return;
    // A paragraph of megabytes would be laid out as one block: it is shown as several.
    qsizetype used = PositionInBlock() + run_.size();
    while (used + text.size() > text::kMaxDisplayLine && !tooLong_) {
        const qsizetype piece =
            text::DisplayLineLength(text, std::max<qsizetype>(text::kMaxDisplayLine - used, 0));
        run_ += text.left(piece);
        text = text.sliced(piece);
        BreakDisplayLine(para, chars);
        used = 0;
    }
    run_ += text;
}

void DocumentBuilder::BreakDisplayLine(const ParaProps& para, const CharProps& chars) {
    FinishParagraph(para, chars);
    if (!AddParagraphs(1)) return;
    cursor_.insertBlock();
}

// Asking the cursor for its place in its block searches the document's blocks, and text
// arrives a word at a time: the answer stays true while the cursor is where it was left and no
// block has come or gone (FlushRun moves it along with the text it inserts).
qsizetype DocumentBuilder::PositionInBlock() {
    if (!KnowsPlace()) known_ = {cursor_.positionInBlock(), cursor_.position(), doc_->blockCount()};
    return known_.inBlock;
}

bool DocumentBuilder::KnowsPlace() const {
    return known_.inBlock >= 0 && cursor_.position() == known_.position &&
           doc_->blockCount() == known_.blocks;
}

void DocumentBuilder::FlushRun() {
    if (run_.isEmpty()) return;
    const bool known = KnowsPlace();
    const int from = cursor_.position();
    cursor_.insertText(run_, formats_.CharFormat(runProps_));
    run_.clear();
    // Text without a paragraph separator stays in the block.
    if (known && doc_->blockCount() == known_.blocks)
        known_ = {known_.inBlock + (cursor_.position() - from), cursor_.position(), known_.blocks};
}

void DocumentBuilder::FinishParagraph(const ParaProps& para, const CharProps& chars) {
    FlushRun();
    cursor_.setBlockFormat(formats_.BlockFormat(para));
    // An empty paragraph still takes the height of its font.
    if (cursor_.block().length() <= 1) cursor_.setBlockCharFormat(formats_.CharFormat(chars));
}

void DocumentBuilder::InsertImage(const QImage& image, QSize size) {
    const QString name = QStringLiteral("rtf-picture:%1").arg(++pictureCount_);
    doc_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(size.width());
    format.setHeight(size.height());
    cursor_.insertImage(format);
}

}  // namespace rtf
