// Simple controls: the text label and the panel.
#pragma once

#include <QFrame>
#include <QLabel>

#include "Classes.h"

// A line of text. It sizes itself to its caption (AutoSize) and raises OnClick when clicked, so
// that a label can serve as a link.
class TLabel : public QLabel, public TObject {
    Q_OBJECT
  public:
    explicit TLabel(QWidget* Parent = nullptr);

    void SetCaption(const QString& Value);
    QString GetCaption() const { return text(); }
    void SetAutoSize(bool Value);
    bool GetAutoSize() const { return autoSize_; }
    // Colour of the text (the label's own font colour); clWindowText by default.
    void SetFontColor(TColor Value);
    // Replaces the font and sizes the label again.
    void SetLabelFont(const QFont& Value);

    TNotifyEvent OnClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    void FitCaption();
    bool autoSize_ = true;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A container with a bevelled edge; its children are placed in client coordinates of the panel.
class TPanel : public QFrame, public TObject {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* Parent = nullptr);

    void SetBevelOuter(TBevelCut Value);
    TBevelCut GetBevelOuter() const { return bevelOuter_; }
    void SetBevelWidth(int Value);
    int GetBevelWidth() const { return bevelWidth_; }
    // The area inside the bevel, where a child aligned to the client area sits.
    QRect ClientRect() const;

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
};
