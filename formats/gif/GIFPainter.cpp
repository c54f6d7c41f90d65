#include "GIFPainter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <mutex>

#include <pthread.h>

#include "Application.h"
#include "GIFExtensions.h"

namespace {
// The system's clock: frame waits end on the microsecond asked for.
class TSystemPainterClock : public TGIFPainterClock {
  public:
    TWaitResult WaitFrame(TEvent& Event, uint32_t Milliseconds, int64_t Microseconds) override {
        return Event.WaitForMicroseconds(Microseconds);
    }
};
TSystemPainterClock realClock;

// a / b rounded to nearest, halves away from zero (b > 0), as MulDiv rounds.
int64_t RoundedDiv(int64_t a, int64_t b) {
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}
}  // namespace

TGIFPainterClock* GIFPainterClock = &realClock;

int64_t TGIFPainterClock::Now() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
std::atomic<int> TGIFPainter::liveCount_{0};

// ---- TQuitWatch -------------------------------------------------------------------------------

class TQuitWatch::Filter : public QObject {
  public:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Quit) requested = true;
        return false;
    }
    bool requested = false;
};

TQuitWatch::TQuitWatch() : filter_(std::make_unique<Filter>()) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(filter_.get());
}

TQuitWatch::~TQuitWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(filter_.get());
}

bool TQuitWatch::Requested() const {
    return filter_->requested;
}

// ---- construction -----------------------------------------------------------------------------

TGIFPainter::TGIFPainter(TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                         TGIFDrawOptions Options)
    : TGIFPainter(nullptr, Image, Canvas, Rect, Options) {}

TGIFPainter::TGIFPainter(PGIFPainter Painter, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                         TGIFDrawOptions Options)
    : TThread(true),
      FPaintedImage(Image),
      FTargetCanvas(Canvas),
      FRect(Rect),
      FDrawOpts(Options),
      FAnimationSpeed(Image->FAnimationSpeed) {
    FreeOnTerminate = true;
    OnTerminate = [this](TObject* Sender) { DoOnTerminate(Sender); };
    FCanvasHandle = Canvas ? Canvas->Surface() : nullptr;
    const int frameCount = Image->GetImages()->GetCount();
    if (Options.Contains(goAsync) && Options.Contains(goAnimate) && frameCount > 1 &&
        FAnimationSpeed >= 0)
        FWakeEvent = std::make_unique<TEvent>();

    if (Image->FBackgroundOverride != clNone)
        FClearColor = ColorToRGB(Image->FBackgroundOverride);
    else if (Image->GetColorMap()->GetCount() == 0)
        FClearColor = ColorToRGB(clWindow);
    else
        FClearColor = Image->GetBackgroundColor();

    // The disposal methods in use decide which buffers the painter needs.
    std::bitset<8> disposals;
    if (Options.Contains(goClearOnLoop)) disposals.set(dmBackground);
    for (int i = 0; i < frameCount; ++i)
        if (TGIFGraphicControlExtension* control = Image->GetImages()->GetImage(i)->FControlExt)
            disposals.set(control->GetDisposal());
    if (disposals.test(dmBackground) && Options.Contains(goTransparent))
        FBackdrop = NewBuffer(true);
    if (disposals.test(dmBackground) || disposals.test(dmPrevious)) {
        FComposeBuffer = NewBuffer(true);
        FScratchBuffer = NewBuffer(false);
    }

    ++liveCount_;
    FOwnerRef = Painter;
    if (Painter) *Painter = this;
}

std::unique_ptr<TBitmap> TGIFPainter::NewBuffer(bool CopyDestination) {
    auto buffer = std::make_unique<TBitmap>();
    buffer->SetPixelFormat(pf32bit);
    buffer->SetSize(FRect.Width(), FRect.Height());
    TCanvas* canvas = buffer->Canvas();
    canvas->CopyMode = cmSrcCopy;
    canvas->BrushColor = FClearColor;
    if (CopyDestination && FTargetCanvas)
        canvas->CopyRect(Rect(0, 0, FRect.Width(), FRect.Height()), FTargetCanvas, FRect);
    return buffer;
}

TGIFPainter::~TGIFPainter() {
    StopAndWait();
    if (!FUnregistered) DoOnTerminate(this);
    --liveCount_;
}

// ---- control ----------------------------------------------------------------------------------

void TGIFPainter::Start() {
    if (GetAsync()) TThread::Start();
}

void TGIFPainter::Stop() {
    Terminate();
    if (GetAsync()) {
        if (FWakeEvent) FWakeEvent->SetEvent();
        SetPriority(tpNormal);
        TThread::Start();  // a paused (or never started) thread must run to see the request
    }
    // A rendering ahead that is under way finishes before Stop returns; any later one sees the
    // request first. So the caller may change the frames' caches as soon as Stop returns.
    if (TGIFImage* image = FPaintedImage; image && IsMainThread())
        std::lock_guard guard(image->FRenderLock);
}

void TGIFPainter::Restart() {
    FRestartRequested = true;
    if (GetAsync() && GetSuspended()) TThread::Start();
}

void TGIFPainter::SetAnimationSpeed(int Value) {
    Value = std::clamp(Value, 0, 1000);
    if (Value == FAnimationSpeed) return;
    FAnimationSpeed = Value;
    if (FWakeEvent)
        FWakeEvent->SetEvent();
    else
        FRestartRequested = true;
}

void TGIFPainter::SetActiveImage(int Value) {
    TGIFImage* image = FPaintedImage;
    if (image && Value >= 0 && Value < image->GetImages()->GetCount()) FActiveImage = Value;
}

// ---- the frame loop ---------------------------------------------------------------------------

void TGIFPainter::Execute() {
    // A name for the thread in debuggers and process listings.
    if (GetAsync()) pthread_setname_np(pthread_self(), "GIF painter");
    try {
        FrameLoop();
    } catch (const Exception&) {
        // Errors of the class library end the painter and are kept; an asynchronous painter
        // has them reported on the GUI thread, a synchronous one raises them to its caller.
        Terminate();
        FPendingError = std::current_exception();
    }
}

void TGIFPainter::FrameLoop() {
    const bool async = GetAsync();
    FRestartRequested = true;
    while (FRestartRequested && !GetTerminated()) {
        FActiveImage = 0;
        Fire(OnPaintBegin);
        FHasPainted = false;
        FRestartRequested = false;
        int loopsLeft = 1;
        int loopStart = FActiveImage;
        bool loopExtensionSeen = false;
        int delay = async ? 0 : 1;
        FPreviousDisposal = dmNoDisposal;
        FT0 = GIFPainterClock->Now();
        FW0 = 0;
        FCarry = 0;
        while ((loopsLeft != 0 || FDrawOpts.Contains(goLoopContinously)) && !GetTerminated() &&
               !FRestartRequested) {
            FActiveImage = loopStart;
            if (FHasPainted) Fire(OnLoopRestart);
            for (;;) {
                TGIFImage* image = FPaintedImage;
                if (!image) Terminate();  // the image went away under a synchronous painter
                if (GetTerminated() || FRestartRequested) break;
                const int index = FActiveImage;
                if (index < 0 || index >= image->GetImages()->GetCount()) break;
                TGIFSubImage* frame = image->GetImages()->GetImage(index);
                if (frame->GetEmpty()) break;

                WaitBeforeFrame(frame, delay);
                if (GetTerminated()) break;
                Fire(OnFramePaint);
                if (GetTerminated() || !FPaintedImage) break;

                FDisposal = dmNoDisposal;
                TGIFGraphicControlExtension* control = nullptr;
                TGIFExtensionList* extensions = frame->GetExtensions();
                for (int i = 0; i < extensions->GetCount(); ++i) {
                    TGIFExtension* extension = extensions->GetExtension(i);
                    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
                        if (loopExtensionSeen) continue;
                        loopExtensionSeen = true;
                        loopsLeft = loop->GetLoopCount();
                        loopStart = FActiveImage;
                        if ((loopsLeft == 0 || FDrawOpts.Contains(goLoopContinously)) && async)
                            loopsLeft = -1;  // forever
                    } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                        FDisposal = gce->GetDisposal();
                        if (!control) control = gce;
                    }
                }
                DoSynchronize(FComposeBuffer ? &TGIFPainter::DoPaintFrame : &TGIFPainter::DoPaint);
                FPreviousDisposal = FDisposal;
                if (GetTerminated()) break;

                delay = GIFDefaultDelay;
                if (control && control->GetDelay() > 0) {
                    delay = std::max<int>(control->GetDelay(), GIFMinimumDelay);
                    if (!async) delay = std::min(delay, GIFMaximumDelay);
                }

                const int painted = FActiveImage;
                Fire(OnFramePainted);
                if (GetTerminated()) break;
                if (FActiveImage == painted) FActiveImage = painted + 1;
                if (!FDrawOpts.Contains(goAnimate)) break;
            }
            if (loopsLeft > 0) --loopsLeft;
            if (!(FDrawOpts.Contains(goAnimate) && FDrawOpts.Contains(goLoop))) break;
        }
    }
    FActiveImage = -1;
    Fire(OnPaintFinish);  // not for a painter told to stop
}

void TGIFPainter::RenderAhead(TGIFSubImage* Frame) {
    TGIFImage* image = FPaintedImage;
    if (!image) return;
    // Under the image's cache lock, and only while the painter is wanted: Stop waits for this
    // section, so no rendering starts after it returns.
    std::lock_guard guard(image->FRenderLock);
    if (!GetTerminated()) Frame->GetBitmap();
}

void TGIFPainter::WaitBeforeFrame(TGIFSubImage* Frame, int Delay) {
    const bool async = GetAsync();
    if (Delay <= 0) {
        GIFPainterClock->Sleep(0);
        if (async) CheckSuspended();
        return;
    }
    // The next frame is rendered before the wait, so that the wait absorbs the rendering.
    RenderAhead(Frame);
    if (GetTerminated()) return;

    const int64_t t1 = GIFPainterClock->Now();
    const int speed = FAnimationSpeed;
    int64_t wait;  // microseconds
    if (speed > 0) {
        // Half of what painting and rendering took beyond the previous wait is taken off.
        const int64_t half = (t1 - FT0 - FW0) / 2;
        wait = RoundedDiv((int64_t(Delay) * GIFDelayExp * 1000 - half) * 100, speed);
        FW0 = wait;
    } else {
        wait = async ? int64_t(INFINITE) * 1000 : int64_t(GIFMaximumDelay) * GIFDelayExp * 1000;
    }
    FT0 = t1;

    if (async) {
        if (FWakeEvent && (wait > 0 || speed == 0)) {
            // Waits are counted in whole milliseconds; what rounding leaves over is carried to the
            // next wait, so that the waits add up to what was computed. The system clock waits
            // the exact microseconds instead.
            uint32_t ms = INFINITE;
            if (speed > 0) {
                const int64_t rounded = std::max<int64_t>((wait + FCarry + 500) / 1000, 0);
                FCarry += wait - rounded * 1000;
                ms = uint32_t(std::min<int64_t>(rounded, INFINITE - 1));
            }
            if (ms > 0 &&
                (speed == 0 ? GIFPainterClock->Wait(*FWakeEvent, ms)
                            : GIFPainterClock->WaitFrame(*FWakeEvent, ms, wait)) != wrTimeout) {
                FW0 = 0;
                FCarry = 0;
                FT0 = GIFPainterClock->Now();
            }
        }
        CheckSuspended();
        return;
    }

    // Synchronous: short sleeps (at least one millisecond in all), the calling thread's events
    // served between them.
    int64_t remaining = std::max<int64_t>(wait, 1000);
    int64_t ts = GIFPainterClock->Now();
    while (remaining > 0 && !GetTerminated() && !FRestartRequested) {
        GIFPainterClock->Sleep(uint32_t(std::min<int64_t>((remaining + 999) / 1000, 100)));
        const int64_t now = GIFPainterClock->Now();
        remaining -= now - ts;
        ts = now;
        PumpMessages();
    }
}

void TGIFPainter::PumpMessages() {
    TQuitWatch quit;
    QCoreApplication::processEvents();
    // A quit request ends the animation; the application's loop sees the request itself.
    if (quit.Requested()) Terminate();
}

// ---- synchronised steps -----------------------------------------------------------------------

void TGIFPainter::DoSynchronize(void (TGIFPainter::*Method)()) {
    if (GetTerminated()) return;
    const auto call = [this, Method] {
        // A stop that came while the call waited for the GUI thread cancels it.
        if (GetTerminated()) return;
        struct InCall {
            std::atomic<bool>& flag;
            explicit InCall(std::atomic<bool>& f) : flag(f) { flag = true; }
            ~InCall() { flag = false; }
        } inCall(FInSynchronizedCall);
        (this->*Method)();
    };
    if (GetAsync())
        Synchronize(call);
    else
        call();
}

void TGIFPainter::Fire(const TNotifyEvent& Handler) {
    if (!Handler) return;
    FCurrentEvent = Handler;
    struct Clear {
        TNotifyEvent& event;
        ~Clear() { event = nullptr; }
    } clear{FCurrentEvent};
    DoSynchronize(&TGIFPainter::DoEvent);
}

void TGIFPainter::DoEvent() {
    if (FCurrentEvent) FCurrentEvent(this);
}

void TGIFPainter::DoPaint() {
    TGIFImage* image = FPaintedImage;
    if (!image) return;
    const int index = FActiveImage;
    if (index < 0 || index >= image->GetImages()->GetCount()) return;
    image->GetImages()->GetImage(index)->Draw(
        FTargetCanvas, FRect, FDrawOpts.Contains(goTransparent), FDrawOpts.Contains(goTile));
    FHasPainted = true;
}

void TGIFPainter::DoPaintFrame() {
    TGIFImage* image = FPaintedImage;
    if (!image) return;
    if (FDrawOpts.Contains(goValidateCanvas) &&
        (!FTargetCanvas || !FTargetCanvas->HandleAllocated() ||
         FTargetCanvas->Surface() != FCanvasHandle)) {
        Terminate();
        return;
    }
    const int index = FActiveImage;
    if (index < 0 || index >= image->GetImages()->GetCount()) return;
    TGIFSubImage* frame = image->GetImages()->GetImage(index);

    const bool clearFirst = FDrawOpts.Contains(goClearOnLoop) && index == 0;
    const TRect bufferRect = Rect(0, 0, FRect.Width(), FRect.Height());
    TCanvas* target = FComposeBuffer->Canvas();
    TRect targetRect = bufferRect;
    bool copyToScreen = true, clearAfter = false, viaScratch = false;
    // The reserved values 4..7 compose as "no disposal", before and after.
    switch (FDisposal) {
        case dmBackground:
            clearAfter = true;
            break;
        case dmPrevious:
            if (FPreviousDisposal == dmBackground || FPreviousDisposal == dmPrevious) {
                // The frame is shown from a copy: the compose buffer keeps what lay before.
                target = FScratchBuffer->Canvas();
                viaScratch = true;
            } else {
                // Straight onto the destination: the next frame's copy removes it.
                target = FTargetCanvas;
                targetRect = FRect;
                copyToScreen = false;
            }
            break;
        default:
            break;
    }
    // Palettes need no realizing on this platform: every surface is true colour.
    if (clearFirst) ClearFrameArea(frame);
    if (viaScratch) target->CopyRect(bufferRect, FComposeBuffer->Canvas(), bufferRect);
    frame->Draw(target, targetRect, FDrawOpts.Contains(goTransparent), FDrawOpts.Contains(goTile));
    if (copyToScreen) {
        FTargetCanvas->CopyMode = cmSrcCopy;
        FTargetCanvas->CopyRect(FRect, target, bufferRect);
    }
    if (clearAfter) ClearFrameArea(frame);
    FHasPainted = true;
}

void TGIFPainter::ClearFrameArea(TGIFSubImage* Frame) {
    TGIFImage* image = FPaintedImage;
    const int bufferWidth = FRect.Width(), bufferHeight = FRect.Height();
    const TRect bufferRect = Rect(0, 0, bufferWidth, bufferHeight);
    TCanvas* compose = FComposeBuffer->Canvas();
    const int stepX = image->GetWidth(), stepY = image->GetHeight();
    // Every tile's copy of the frame's rectangle, from the frame's own place.
    const auto forEachTile = [&](auto&& area) {
        if (stepX <= 0 || stepY <= 0) return;
        for (int x = Frame->GetLeft(); x < bufferWidth; x += stepX)
            for (int y = Frame->GetTop(); y < bufferHeight; y += stepY)
                area(Bounds(x, y, Frame->GetWidth(), Frame->GetHeight()));
    };
    if (FDrawOpts.Contains(goTransparent)) {
        if (!FBackdrop) return;
        TCanvas* backdrop = FBackdrop->Canvas();
        const auto restore = [&](const TRect& r) { compose->CopyRect(r, backdrop, r); };
        if (FDrawOpts.Contains(goTile))
            forEachTile(restore);
        else
            restore(Frame->ScaleRect(bufferRect));
        return;
    }
    compose->BrushColor = FClearColor;
    const auto fill = [&](const TRect& r) { compose->FillRect(r); };
    if (FDrawOpts.Contains(goTile) && Frame->GetWidth() != stepX && Frame->GetHeight() != stepY)
        forEachTile(fill);
    else
        fill(Frame->ScaleRect(bufferRect));
}

// ---- ending -----------------------------------------------------------------------------------

void TGIFPainter::DoOnTerminate(TObject*) {
    FUnregistered = true;
    if (TGIFImage* image = FPaintedImage) {
        {
            TThreadListLock<TGIFPainter*> lock(*image->FPainterList);
            if (FOwnerRef && *FOwnerRef == this) *FOwnerRef = nullptr;
        }
        image->FPainterList->Remove(this);
    }
    FPaintedImage = nullptr;
    FOwnerRef = nullptr;
    FComposeBuffer.reset();
    FScratchBuffer.reset();
    FBackdrop.reset();
    FWakeEvent.reset();
    if (GetAsync()) ReportPendingError();
}

void TGIFPainter::ReportPendingError() {
    // Nothing waits for an asynchronous painter's error: it goes to the application's error
    // display, from the GUI thread's own loop rather than from inside whatever is waiting for
    // the painter to end (a picture being destroyed, for one).
    std::exception_ptr error = FPendingError ? FPendingError : FatalException();
    if (!error) return;
    PostToMainThread([error] { Application->HandleException(error); });
}

void TGIFPainter::RunSynchronously() {
    std::exception_ptr error;
    try {
        Execute();
        error = FPendingError;
    } catch (...) {
        error = std::current_exception();
    }
    delete this;  // unregisters
    if (error) std::rethrow_exception(error);
}
