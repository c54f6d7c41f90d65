// Drawing and the painters. Frames are not rendered yet (see GIFRender.cpp), so drawing puts
// nothing on the canvas and no painter is ever started: the painter list stays empty, and the
// operations that stop, pause or restart painters have none to act on. What does not depend
// on painters (the image bitmap cache, the speed setting, the frame placement) is in place.
#include <algorithm>

#include "GIFModel.h"

// ---- frames ------------------------------------------------------------------------------------

TRect TGIFSubImage::ScaleRect(const TRect& ARect) {
    const int imageWidth = FGIFImage ? FGIFImage->GetWidth() : GetWidth();
    const int imageHeight = FGIFImage ? FGIFImage->GetHeight() : GetHeight();
    const int width = ARect.Width(), height = ARect.Height();
    return Rect(ARect.Left + MulDiv(GetLeft(), width, imageWidth),
                ARect.Top + MulDiv(GetTop(), height, imageHeight),
                ARect.Left + MulDiv(GetLeft() + GetWidth(), width, imageWidth),
                ARect.Top + MulDiv(GetTop() + GetHeight(), height, imageHeight));
}

void TGIFSubImage::Draw(TCanvas* ACanvas, const TRect& ARect, bool Transparent, bool Tiled) {
    StretchDraw(ACanvas, Tiled ? ARect : ScaleRect(ARect), Transparent, Tiled);
}

void TGIFSubImage::StretchDraw(TCanvas*, const TRect&, bool, bool) {}

// ---- the image ---------------------------------------------------------------------------------

void TGIFImage::Draw(TCanvas*, const TRect&) {}

TBitmap* TGIFImage::GetBitmap() {
    return FImageBitmap.get();
}

TBitmap* TGIFImage::NewBitmap() {
    if (FImageBitmap) return FImageBitmap.get();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    bitmap->SetPalette(GetPalette());
    bitmap->SetSize(GetWidth(), GetHeight());
    FImageBitmap = std::move(bitmap);
    return FImageBitmap.get();
}

void TGIFImage::FreeBitmap() {
    StopActivePainter();
    FImageBitmap.reset();
}

void TGIFImage::StopDraw() {
    FreeBitmap();
}

void TGIFImage::StopActivePainter() {}

void TGIFImage::DetachPainters() {}

TGIFPainter* TGIFImage::InternalPaint(PGIFPainter Painter, TCanvas*, const TRect&,
                                      TGIFDrawOptions) {
    if (Painter) *Painter = nullptr;
    return nullptr;
}

TGIFPainter* TGIFImage::Paint(TCanvas* ACanvas, const TRect& ARect, TGIFDrawOptions Options) {
    return InternalPaint(nullptr, ACanvas, ARect, Options);
}

void TGIFImage::PaintStart() {}
void TGIFImage::PaintPause() {}
void TGIFImage::PaintResume() {}
void TGIFImage::PaintRestart() {}

void TGIFImage::PaintStop() {
    FreeBitmap();
}

void TGIFImage::SetAnimationSpeed(int Value) {
    Value = std::clamp(Value, 0, 1000);
    if (Value == FAnimationSpeed) return;
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    FAnimationSpeed = Value;
}
