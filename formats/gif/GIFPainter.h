// Unit GIFImage: the animation painter. A TGIFPainter plays the frames of one TGIFImage onto one
// rectangle of a canvas: it waits out each frame's delay, composes each frame according to its
// disposal method, repeats the sequence as the looping extension and the draw options ask, and
// reports its progress through five events.
//
// An asynchronous painter (goAsync) keeps time and renders the next frame ahead on a thread of
// its own; every drawing step and every event handler runs on the GUI thread through
// Synchronize. A synchronous painter runs the same loop on the calling thread and never owns a
// thread. Painters are never killed: Stop asks, wakes the wait, and the painter runs to its end.
#pragma once

#include <atomic>
#include <bitset>
#include <exception>
#include <memory>

#include "GIFModel.h"
#include "Threads.h"

// The time a painter keeps: a clock and its waits. Tests put a clock of their own in place to
// see which waits a painter asks for without waiting them out.
class TGIFPainterClock {
  public:
    virtual ~TGIFPainterClock() = default;
    // Microseconds on the clock behind timeGetTime. Frame timing is kept in finer steps than
    // whole milliseconds, so that overruns of a fraction of a millisecond are taken off the
    // next wait too instead of adding up.
    virtual int64_t Now();
    // Waits until Event is signalled (auto-reset) or Milliseconds pass (INFINITE: no limit).
    virtual TWaitResult Wait(TEvent& Event, uint32_t Milliseconds) {
        return Event.WaitFor(Milliseconds);
    }
    // A frame wait of Microseconds, of which Milliseconds is the whole-millisecond form (with
    // the rounding carried between waits). A clock that can wait to the microsecond does so,
    // which keeps frames on time to a fraction of a millisecond; others wait the milliseconds.
    virtual TWaitResult WaitFrame(TEvent& Event, uint32_t Milliseconds, int64_t Microseconds) {
        return Wait(Event, Milliseconds);
    }
    virtual void Sleep(uint32_t Milliseconds) { ::Sleep(Milliseconds); }
};
// The clock every painter uses; never null. Change it only while no painter runs.
extern TGIFPainterClock* GIFPainterClock;

// Notes, while it lives, whether the application was asked to quit. The waits for painters on
// the GUI thread end on such a request, as they would on the system's quit message.
class TQuitWatch {
  public:
    TQuitWatch();
    ~TQuitWatch();
    TQuitWatch(const TQuitWatch&) = delete;
    TQuitWatch& operator=(const TQuitWatch&) = delete;
    bool Requested() const;

  private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

class TGIFPainter : public TThread {
  public:
    TGIFPainter(TGIFImage* Image, TCanvas* Canvas, const TRect& Rect, TGIFDrawOptions Options);
    // Painter is the owner's variable that refers to the new painter (may be null); it is set
    // here and cleared when the painter ends.
    TGIFPainter(PGIFPainter Painter, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                TGIFDrawOptions Options);
    ~TGIFPainter() override;

    // goAsync: lets the thread run (or go on after a pause). Otherwise nothing.
    void Start();
    // Asks the painter to end; an asynchronous one is woken from its wait and let go on if
    // paused. Does not wait; once it returns, the painter renders no more frames.
    void Stop();
    // Starts the sequence again from the first frame.
    void Restart();
    int GetAnimationSpeed() const { return FAnimationSpeed; }
    // 0..1000 percent; a change ends the current wait (or, without a wake event, restarts).
    void SetAnimationSpeed(int Value);
    int GetActiveImage() const { return FActiveImage; }
    // For handlers: the frame to paint next; an index outside the frames is ignored.
    void SetActiveImage(int Value);

    TGIFImage* GetPaintedImage() const { return FPaintedImage; }
    TCanvas* GetTargetCanvas() const { return FTargetCanvas; }
    const TRect& GetRect() const { return FRect; }
    TGIFDrawOptions GetDrawOptions() const { return FDrawOpts; }
    bool GetHasPainted() const { return FHasPainted; }
    bool GetAsync() const { return FDrawOpts.Contains(goAsync); }
    // Whether one of this painter's calls is running on the GUI thread right now. Code on the
    // GUI thread that sees it is running inside that call and must not wait for the painter.
    bool GetInSynchronizedCall() const { return FInSynchronizedCall; }

    TNotifyEvent OnPaintBegin;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPaintFinish;

    // Painters alive in the process (tests check that none is left behind).
    static int LiveCount() { return liveCount_; }

  protected:
    void Execute() override;
    // Runs Method on the GUI thread (goAsync) or here, unless the painter was told to stop,
    // also when the stop came while the call waited for the GUI thread.
    void DoSynchronize(void (TGIFPainter::*Method)());
    void DoEvent();
    void DoPaint();
    void DoPaintFrame();
    // Unregisters from the image and releases the buffers and the wake event.
    void DoOnTerminate(TObject* Sender);

  private:
    friend class TGIFImage;

    // A synchronous painter: runs the whole animation here, destroys itself, and raises the
    // error that ended it.
    void RunSynchronously();
    void FrameLoop();
    void Fire(const TNotifyEvent& Handler);
    // Waits before a frame; Delay is in delay units on entry.
    void WaitBeforeFrame(TGIFSubImage* Frame, int Delay);
    void RenderAhead(TGIFSubImage* Frame);
    void PumpMessages();
    void ClearFrameArea(TGIFSubImage* Frame);
    std::unique_ptr<TBitmap> NewBuffer(bool CopyDestination);
    void ReportPendingError();

    TGIFImage* FPaintedImage;  // not owned; null once unregistered or detached
    TCanvas* FTargetCanvas;    // not owned
    TRect FRect;
    TGIFDrawOptions FDrawOpts;
    std::atomic<int> FAnimationSpeed;
    std::atomic<int> FActiveImage{-1};
    TDisposalMethod FDisposal = dmNoDisposal;
    TDisposalMethod FPreviousDisposal = dmNoDisposal;
    std::unique_ptr<TBitmap> FComposeBuffer;
    std::unique_ptr<TBitmap> FScratchBuffer;
    std::unique_ptr<TBitmap> FBackdrop;
    QImage* FCanvasHandle = nullptr;  // the destination's surface at creation (goValidateCanvas)
    std::atomic<bool> FRestartRequested{false};
    std::atomic<bool> FHasPainted{false};
    PGIFPainter FOwnerRef = nullptr;
    std::unique_ptr<TEvent> FWakeEvent;
    std::exception_ptr FPendingError;
    TNotifyEvent FCurrentEvent;
    TColor FClearColor = clWhite;
    bool FUnregistered = false;
    std::atomic<bool> FInSynchronizedCall{false};
    // Timing state of the frame loop (painter thread only), in microseconds: the time stamp,
    // the last computed wait, and what rounding the waits to milliseconds left over.
    int64_t FT0 = 0;
    int64_t FW0 = 0;
    int64_t FCarry = 0;

    static std::atomic<int> liveCount_;
};
