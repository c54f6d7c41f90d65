#include "RtfFrames.h"

#include <QTextCursor>
#include <algorithm>

namespace rtf {
namespace {

// A frame placed this far or further from the column's left edge stands at its right side.
constexpr int32_t kRightSideTwips = 4320;  // 3 inches, about half a column

qreal Pixels(int32_t twips) {
    return twips / kTwipsPerPixel;
}

void SetBorder(QTextFrameFormat& f, qreal width, const QColor& colour) {
    f.setBorder(std::max(width, 1.0));
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderBrush(colour);
}

}  // namespace

QTextFrameFormat FrameBuilder::FrameFormat(const ParaProps& para) const {
    const FrameProps& p = para.frame;
    QTextFrameFormat f;
    f.setPadding(2);
    if (p.width > 0) {
        f.setWidth(Pixels(p.width));
        // A frame of known width at a side of the column floats there, the text beside it.
        const bool right =
            p.side == FrameSide::Right || (p.side == FrameSide::AtX && p.x >= kRightSideTwips);
        if (p.side != FrameSide::Center)
            f.setPosition(right ? QTextFrameFormat::FloatRight : QTextFrameFormat::FloatLeft);
    }
    // A negative height is the frame's exact height; a positive one a least height, which the
    // text document has no way to say.
    if (p.height < 0) f.setHeight(Pixels(-p.height));
    if (para.bottomBorder.line != BorderLine::None) {
        const QColor* colour = colors_.Chosen(para.bottomBorder.color);
        SetBorder(f, Pixels(para.bottomBorder.width), colour ? *colour : QColor(Qt::black));
    }
    if (const QColor* shading = colors_.Chosen(para.shading)) f.setBackground(*shading);
    return f;
}

QTextFrame* FrameBuilder::Open(const QTextFrameFormat& format) {
    out_.FlushRun();
    if (!out_.AddParagraphs(1)) return nullptr;
    // A frame that starts a paragraph goes after the previous one, not after an empty one.
    out_.SetBreakPending(false);
    QTextFrame* frame = out_.Cursor().insertFrame(format);
    out_.ForgetPlace();
    return frame;
}

void FrameBuilder::Leave(QTextFrame*& frame) {
    out_.FlushRun();
    QTextCursor& cursor = out_.Cursor();
    cursor = frame->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
    frame = nullptr;
    // The block after the frame is where the next paragraph goes.
    out_.SetBreakPending(false);
    out_.ForgetPlace();
}

void FrameBuilder::Enter(const ParaProps& para) {
    if (textBox_) return;  // a text box's paragraphs stay in its frame
    if (frame_ && para.frame == props_) return;
    if (frame_) Leave(frame_);
    if (!para.frame.positioned || out_.TooLong()) return;
    props_ = para.frame;
    frame_ = Open(FrameFormat(para));
}

void FrameBuilder::OpenTextBox(const Shape& box) {
    if (textBox_ || out_.TooLong()) return;
    if (frame_) Leave(frame_);
    QTextFrameFormat f;
    f.setPadding(4);
    if (box.bounds.width() > 0) f.setWidth(Pixels(std::max(box.bounds.width(), 1)));
    if (box.lined) SetBorder(f, Pixels(box.lineTwips), box.line);
    if (box.filled) f.setBackground(box.fill);
    textBox_ = Open(f);
}

void FrameBuilder::CloseTextBox() {
    if (textBox_) Leave(textBox_);
}

}  // namespace rtf
