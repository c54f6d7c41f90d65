// The picture control: shows a TPicture, stretched to its client area or centred.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "Graphics.h"

class TImage : public QWidget, public TObject {
  public:
    explicit TImage(QWidget* Parent = nullptr);
    ~TImage() override;

    TPicture* Picture() const { return picture_.get(); }
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool Value);
    bool GetCenter() const { return center_; }
    void SetCenter(bool Value);
    // The surface the picture was last drawn on (client size), for inspection.
    const QImage& Surface() const { return surface_; }
    // The rectangle the picture is drawn into, in client coordinates.
    TRect DestRect() const;

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    QImage surface_;
    std::unique_ptr<TCanvas> canvas_;
    bool stretch_ = false;
    bool center_ = false;
};
