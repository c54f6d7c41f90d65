#include "ExtCtrls.h"

#include <QPainter>

#include "Application.h"

TImage::TImage(QWidget* Parent) : QWidget(Parent), picture_(std::make_unique<TPicture>()) {
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TImage::~TImage() {
    // The picture goes first (a GIF stops its painters), while the surface still exists.
    picture_->OnChange = nullptr;
    picture_.reset();
}

void TImage::SetStretch(bool Value) {
    if (Value == stretch_) return;
    stretch_ = Value;
    update();
}

void TImage::SetCenter(bool Value) {
    if (Value == center_) return;
    center_ = Value;
    update();
}

void TImage::PictureChanged() {
    update();
}

TRect TImage::DestRect() const {
    const int pw = picture_->GetWidth(), ph = picture_->GetHeight();
    if (stretch_) return Rect(0, 0, width(), height());
    if (center_) return Bounds((width() - pw) / 2, (height() - ph) / 2, pw, ph);
    return Rect(0, 0, pw, ph);
}

void TImage::paintEvent(QPaintEvent*) {
    Application->Guard([this] {
        if (surface_.size() != size()) {
            surface_ = QImage(size(), QImage::Format_RGB32);
            if (!canvas_) canvas_ = std::make_unique<TCanvas>();
            canvas_->SetSurface(&surface_);
        }
        // The background first: a picture with transparent parts (and an animation, which keeps
        // what lay under it at its first paint) shows the control's own colour there.
        surface_.fill(palette().color(backgroundRole()));
        TGraphic* graphic = picture_->GetGraphic();
        if (graphic && !graphic->GetEmpty() && isVisible())
            canvas_->StretchDraw(DestRect(), graphic);
        canvas_->EndPaint();
        QPainter painter(this);
        painter.drawImage(0, 0, surface_);
    });
}
