// Frames in a view without pages: positioned paragraphs (\posx, \absw...) and the text of text
// boxes (\shptxt) are shown where they are anchored, each in a frame of the text document with
// its width, border and shading, floated beside the text that follows where the frame says it
// stands at a side of the column.
#pragma once

#include <QTextFrame>
#include <QTextFrameFormat>

#include "RtfBuilder.h"
#include "RtfFormatting.h"
#include "RtfShapes.h"

namespace rtf {

class FrameBuilder {
  public:
    FrameBuilder(DocumentBuilder& out, const ColorTable& colors) : out_(out), colors_(colors) {}

    // A paragraph outside tables starts: it goes into the frame its properties describe,
    // leaving the frame of the paragraphs before it when that is another one.
    void Enter(const ParaProps& para);
    // A text box's text starts, and ends: it is shown in a frame drawn as the box is.
    void OpenTextBox(const Shape& box);
    void CloseTextBox();
    bool InTextBox() const { return textBox_ != nullptr; }

  private:
    QTextFrame* Open(const QTextFrameFormat& format);
    void Leave(QTextFrame*& frame);
    QTextFrameFormat FrameFormat(const ParaProps& para) const;

    DocumentBuilder& out_;
    const ColorTable& colors_;
    QTextFrame* frame_ = nullptr;  // of positioned paragraphs, while they go on
    FrameProps props_;             // the open frame's
    QTextFrame* textBox_ = nullptr;
};

}  // namespace rtf
