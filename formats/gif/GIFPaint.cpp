// Drawing: one frame into a rectangle (stretched or tiled, opaque or through its mask), the whole
// image when a canvas asks for it, the image's own bitmap, and the operations that start, stop,
// pause, resume and restart the image's painters.
#include <algorithm>
#include <mutex>

#include "GIFModel.h"
#include "GIFPainter.h"

// ---- frames -----------------------------------------------------------------------------------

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

namespace {
// Calls Place with the rectangle of every tile: tiles of the frame's size whose corners start at
// (Left, Top) and step by the logical screen's size while they start inside Bounds.
template <class F>
void ForEachTile(const TRect& Bounds, int Left, int Top, int Width, int Height, int StepX,
                 int StepY, F&& Place) {
    if (StepX <= 0 || StepY <= 0) return;
    for (int x = Left; x < Bounds.Right; x += StepX)
        for (int y = Top; y < Bounds.Bottom; y += StepY) Place(::Bounds(x, y, Width, Height));
}
}  // namespace

void TGIFSubImage::StretchDraw(TCanvas* ACanvas, const TRect& ARect, bool Transparent, bool Tiled) {
    if (!ACanvas) return;
    // A painter thread may be rendering this frame ahead: the caches are read under the lock.
    std::unique_lock<std::recursive_mutex> guard;
    if (FGIFImage) guard = std::unique_lock(FGIFImage->FRenderLock);
    if (!GetBitmap()) return;
    const bool masked = Transparent && FTransparency && HasMask();
    TBitmap* bitmap = GetBitmap();  // HasMask may have rendered the frame again
    if (!bitmap) return;
    const int stepX = FGIFImage ? FGIFImage->GetWidth() : GetWidth();
    const int stepY = FGIFImage ? FGIFImage->GetHeight() : GetHeight();
    const int left = ARect.Left + GetLeft(), top = ARect.Top + GetTop();
    if (masked) {
        const QImage& source = bitmap->Image();
        const TMaskBitmap& mask = *FMaskBitmap;
        if (Tiled)
            ForEachTile(ARect, left, top, GetWidth(), GetHeight(), stepX, stepY,
                        [&](const TRect& tile) { ACanvas->MaskedDraw(tile, source, mask); });
        else
            ACanvas->MaskedDraw(ARect, source, mask);
        ACanvas->Changed();
    } else if (Tiled) {
        ForEachTile(ARect, left, top, GetWidth(), GetHeight(), stepX, stepY,
                    [&](const TRect& tile) { ACanvas->StretchDraw(tile, bitmap); });
    } else {
        ACanvas->StretchDraw(ARect, bitmap);
    }
}

// ---- the image --------------------------------------------------------------------------------

namespace {
// Serves the painters' synchronised calls while the GUI thread waits for them, ending on a
// request to quit the application.
class TPainterWait {
  public:
    // One round: runs the waiting calls, or yields when there were none. Answers false once the
    // application was asked to quit.
    bool Serve() {
        if (!CheckSynchronize()) Sleep(0);
        return !quit_.Requested();
    }

  private:
    TQuitWatch quit_;
};

// The image's own bitmap stretched into Rect, or tiled there at the logical screen's size.
void DrawImageBitmap(TGIFImage* Image, TCanvas* ACanvas, const TRect& Rect) {
    TBitmap* bitmap = Image->GetBitmap();
    if (!bitmap) return;
    if (!Image->GetDrawOptions().Contains(goTile)) {
        ACanvas->StretchDraw(Rect, bitmap);
        return;
    }
    const int width = Image->GetWidth(), height = Image->GetHeight();
    ForEachTile(Rect, Rect.Left, Rect.Top, width, height, width, height,
                [&](const TRect& tile) { ACanvas->StretchDraw(tile, bitmap); });
}

struct TBusyFlag {
    bool& flag;
    explicit TBusyFlag(bool& f) : flag(f) { flag = true; }
    ~TBusyFlag() { flag = false; }
};
}  // namespace

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (FDrawBusy || GetEmpty() || !ACanvas) return;
    TBusyFlag busy(FDrawBusy);
    TGIFSubImage* first = FFrames->GetImage(0);
    // A still picture is drawn straight from its first frame.
    if (FFrames->GetCount() == 1 || !FDrawOpts.Contains(goAnimate)) {
        first->Draw(ACanvas, Rect, FDrawOpts.Contains(goTransparent), FDrawOpts.Contains(goTile));
        return;
    }
    const bool direct = FDrawOpts.Contains(goDirectDraw);
    if (FImageBitmap && !direct) {
        DrawImageBitmap(this, ACanvas, Rect);
        return;
    }
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    if (FActivePainter && FActivePainter->GetTargetCanvas() == ACanvas &&
        FActivePainter->GetRect() == Rect)
        return;  // already painting there
    StopDraw();

    TCanvas* target = ACanvas;
    TRect targetRect = Rect;
    if (!direct) {
        // The animation starts from what the canvas holds under the rectangle.
        target = NewBitmap()->Canvas();
        targetRect = ::Rect(0, 0, GetWidth(), GetHeight());
        target->CopyRect(targetRect, ACanvas, Rect);
    }
    InternalPaint(&FActivePainter, target, targetRect, FDrawOpts);
    if (!FActivePainter) return;  // played already (synchronous), or nothing to play
    FActivePainter->Start();
    if (direct) return;

    // The first frame is in the bitmap before it is shown.
    TPainterWait wait;
    while (FActivePainter && !FActivePainter->GetTerminated() && !FActivePainter->GetHasPainted())
        if (!wait.Serve()) return;
    DrawImageBitmap(this, ACanvas, Rect);
}

TBitmap* TGIFImage::GetBitmap() {
    if (GetEmpty()) return nullptr;
    if (FImageBitmap) return FImageBitmap.get();
    auto bitmap = std::make_unique<TBitmap>();
    TGIFSubImage* first = FFrames->GetImage(0);
    if (first->GetWidth() == GetWidth() && first->GetHeight() == GetHeight()) {
        std::lock_guard guard(FRenderLock);
        bitmap->Assign(first->GetBitmap());
    } else {
        bitmap->SetPalette(GetPalette());
        bitmap->SetSize(GetWidth(), GetHeight());
        first->Draw(bitmap->Canvas(), ::Rect(0, 0, GetWidth(), GetHeight()), false, false);
    }
    // Wired once the bitmap is made: building it is no change a holder must repaint for.
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    FImageBitmap = std::move(bitmap);
    return FImageBitmap.get();
}

TBitmap* TGIFImage::NewBitmap() {
    if (FImageBitmap) return FImageBitmap.get();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPalette(GetPalette());
    bitmap->SetSize(GetWidth(), GetHeight());
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    FImageBitmap = std::move(bitmap);
    return FImageBitmap.get();
}

void TGIFImage::FreeBitmap() {
    StopActivePainter();
    FImageBitmap.reset();
}

void TGIFImage::StopActivePainter() {
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    if (FActivePainter) FActivePainter->Stop();
}

void TGIFImage::StopDraw() {
    TPainterWait wait;
    for (;;) {
        {
            TThreadListLock<TGIFPainter*> lock(*FPainterList);
            TGIFPainter* painter = FActivePainter;
            if (!painter) break;
            painter->Stop();
            // A synchronous painter sees the request in its own loop; one whose call is running
            // further up this very stack cannot end before that call returns.
            if (!painter->GetAsync() || painter->GetInSynchronizedCall()) break;
        }
        // The painter unregisters (clearing FActivePainter) in a call served here.
        if (!wait.Serve()) return;  // quitting: the bitmap stays
    }
    FreeBitmap();
}

void TGIFImage::DetachPainters() {
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    for (TGIFPainter* painter : lock.Items()) {
        painter->FPaintedImage = nullptr;
        painter->FOwnerRef = nullptr;
    }
}

TGIFPainter* TGIFImage::InternalPaint(PGIFPainter Painter, TCanvas* ACanvas, const TRect& ARect,
                                      TGIFDrawOptions Options) {
    if (GetEmpty() || ARect.IsEmpty()) {
        if (Painter) *Painter = nullptr;
        return nullptr;
    }
    if (FFrames->GetCount() == 1) Options = Options - TGIFDrawOptions{goAsync, goAnimate};
    auto* painter = new TGIFPainter(Painter, this, ACanvas, ARect, Options);
    FPainterList->Add(painter);
    painter->OnPaintBegin = OnPaintBegin;
    painter->OnFramePaint = OnFramePaint;
    painter->OnFramePainted = OnFramePainted;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnPaintFinish = OnPaintFinish;
    if (Options.Contains(goAsync)) {
        painter->SetPriority(FThreadPriority);
        return painter;  // still suspended
    }
    painter->RunSynchronously();  // the whole animation; the painter is gone afterwards
    return nullptr;
}

TGIFPainter* TGIFImage::Paint(TCanvas* ACanvas, const TRect& ARect, TGIFDrawOptions Options) {
    TGIFPainter* painter = InternalPaint(nullptr, ACanvas, ARect, Options);
    if (painter) painter->Start();
    return painter;
}

void TGIFImage::PaintStart() {
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    for (TGIFPainter* painter : lock.Items()) painter->Start();
}

void TGIFImage::PaintPause() {
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    for (TGIFPainter* painter : lock.Items())
        if (painter->GetAsync()) painter->Suspend();
}

void TGIFImage::PaintResume() {
    PaintStart();
}

void TGIFImage::PaintRestart() {
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    for (TGIFPainter* painter : lock.Items()) painter->Restart();
}

void TGIFImage::PaintStop() {
    // Painters are never killed: each is asked to stop and woken, and its pending calls are
    // served here until it has unregistered. A quit request changes nothing: the calls still
    // run (and return at once for a stopped painter), so waiting stays safe.
    for (;;) {
        int waitable = 0;
        {
            TThreadListLock<TGIFPainter*> lock(*FPainterList);
            std::vector<TGIFPainter*>& painters = lock.Items();
            if (painters.empty()) break;
            for (auto it = painters.rbegin(); it != painters.rend(); ++it) {
                TGIFPainter* painter = *it;
                painter->Stop();
                // One whose call is running further up this stack ends after it returns.
                if (painter->GetAsync() && !painter->GetInSynchronizedCall()) ++waitable;
            }
        }
        if (waitable == 0) break;
        if (!CheckSynchronize()) Sleep(0);
    }
    FreeBitmap();
}

void TGIFImage::SetAnimationSpeed(int Value) {
    Value = std::clamp(Value, 0, 1000);
    if (Value == FAnimationSpeed) return;
    FAnimationSpeed = Value;
    TThreadListLock<TGIFPainter*> lock(*FPainterList);
    if (FActivePainter) FActivePainter->SetAnimationSpeed(Value);
}
