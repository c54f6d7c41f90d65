// The push button with a picture beside its caption.
#pragma once

#include <QImage>
#include <QPushButton>

#include "Classes.h"

// A button showing a glyph left of its caption. The glyph image holds NumGlyphs pictures side
// by side: normal, then disabled (further ones are ignored). Where a glyph has no transparency
// of its own, the colour of its bottom-left pixel is the transparent one.
//
// The default button of a window (SetDefault) is pressed by the Enter key wherever the focus is,
// unless the control with the focus takes Enter itself (an editor, another button).
class TBitBtn : public QPushButton, public TObject {
    Q_OBJECT
  public:
    explicit TBitBtn(QWidget* Parent = nullptr);

    void SetCaption(const QString& Value) { setText(Value); }  // "&" marks the access key
    QString GetCaption() const { return text(); }
    void SetGlyph(const QImage& Value, int NumGlyphs);
    const QImage& GetGlyph() const { return glyph_; }
    int GetNumGlyphs() const { return numGlyphs_; }
    void SetDefault(bool Value);
    bool GetDefault() const { return isDefault(); }

    TNotifyEvent OnClick;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    void WatchWindow();
    QImage glyph_;
    int numGlyphs_ = 1;
    QWidget* watchedWindow_ = nullptr;
};
