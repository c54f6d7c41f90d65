// Helpers of the rendering, drawing and painter tests: pictures built through the object model,
// a clock the test controls, and ways to serve the painters' synchronised calls.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "GIFImage.h"
#include "GIFPainter.h"

namespace gif_draw {

// One frame of a picture built in a test.
struct Frame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels;  // width x height indexes; empty: all 0
    int delay = -1;               // hundredths; -1 with the two below: no control extension
    int disposal = -1;            // 0..7
    int transparent = -1;         // transparent index
    int loopCount = -1;           // >= 0: a looping extension before the control extension
    bool empty = false;           // no pixels at all
};

// A frame of one colour index.
inline Frame Solid(int width, int height, uint8_t index, int delay = -1, int disposal = -1) {
    Frame f;
    f.width = width, f.height = height;
    f.pixels.assign(size_t(width) * size_t(height), index);
    f.delay = delay, f.disposal = disposal;
    return f;
}

// A picture of the given logical size with a global table of the given colours.
inline std::unique_ptr<TGIFImage> MakeImage(int width, int height,
                                            const std::vector<TGIFColor>& colors,
                                            const std::vector<Frame>& frames) {
    auto image = std::make_unique<TGIFImage>();
    image->SetWidth(width);
    image->SetHeight(height);
    if (!colors.empty()) image->GetColorMap()->ImportColorMap(colors.data(), int(colors.size()));
    for (const Frame& wanted : frames) {
        auto* frame = new TGIFSubImage(image.get());
        frame->DoSetBounds(wanted.left, wanted.top, wanted.width, wanted.height);
        if (wanted.empty)
            frame->FreeImage();
        else
            for (int y = 0; y < wanted.height && !wanted.pixels.empty(); ++y)
                std::copy_n(wanted.pixels.begin() + long(y) * wanted.width, wanted.width,
                            frame->GetScanline(y));
        image->Add(frame);
        if (wanted.loopCount >= 0) {
            auto* loop = new TGIFAppExtNSLoop(frame);
            frame->GetExtensions()->Add(std::unique_ptr<TGIFItem>(loop));
            loop->SetLoopCount(uint16_t(wanted.loopCount));
        }
        if (wanted.delay >= 0 || wanted.disposal >= 0 || wanted.transparent >= 0) {
            auto* control = new TGIFGraphicControlExtension(frame);
            frame->GetExtensions()->Add(std::unique_ptr<TGIFItem>(control));
            if (wanted.delay >= 0) control->SetDelay(uint16_t(wanted.delay));
            if (wanted.disposal >= 0) control->SetDisposal(TDisposalMethod(wanted.disposal));
            if (wanted.transparent >= 0) {
                control->SetTransparentColorIndex(uint8_t(wanted.transparent));
                control->SetTransparent(true);
            }
        }
    }
    return image;
}

// Black, red, green, blue, white.
inline std::vector<TGIFColor> BasicColors() {
    return {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
}

// A canvas on an RGB32 surface of its own.
struct Surface {
    QImage image;
    TCanvas canvas;
    Surface(int width, int height, QRgb fill = qRgb(0, 0, 0))
        : image(width, height, QImage::Format_RGB32), canvas(&image) {
        image.fill(fill);
    }
    QRgb Pixel(int x, int y) {
        canvas.EndPaint();
        return image.pixel(x, y) | 0xFF000000u;
    }
};

inline QRgb PixelOf(TBitmap* bitmap, int x, int y) {
    return bitmap->Image().pixel(x, y) | 0xFF000000u;
}

// Runs Step until Done answers true. A painter that never gets there fails the test with What
// after a minute (far beyond any run, however loaded), instead of hanging it until the runner's
// timeout. Answers whether Done came true.
inline bool WaitUntil(const std::function<bool()>& Done, const char* What,
                      const std::function<void()>& Step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up after a minute waiting for " << What;
            return false;
        }
        Step();
    }
    return true;
}

// Serves synchronised calls on the GUI thread until Done answers true (or the minute is up).
inline bool ServeUntil(const std::function<bool()>& Done, const char* What = "the painters") {
    return WaitUntil(Done, What, [] {
        if (!CheckSynchronize()) Sleep(1);
    });
}

// A clock the test controls. Time passes only when a painter waits or sleeps: a wait for N ms
// moves the clock on by N ms and returns at once, unless the event is already signalled. Waits
// without a limit, and every wait while "real" is set, block on the event for real.
class TestClock : public TGIFPainterClock {
  public:
    TestClock() : previous_(GIFPainterClock) { GIFPainterClock = this; }
    ~TestClock() override { GIFPainterClock = previous_; }

    int64_t Now() override { return int64_t(now_) * 1000; }
    TWaitResult Wait(TEvent& Event, uint32_t Milliseconds) override {
        {
            std::lock_guard guard(lock_);
            waits_.push_back(Milliseconds);
            blocked_ = Milliseconds == INFINITE || real_;
        }
        changed_.notify_all();
        TWaitResult result =
            (Milliseconds == INFINITE || real_) ? Event.WaitFor(Milliseconds) : Event.WaitFor(0);
        if (result == wrTimeout) now_ += Milliseconds;
        {
            std::lock_guard guard(lock_);
            blocked_ = false;
            results_.push_back(result);
        }
        return result;
    }
    void Sleep(uint32_t Milliseconds) override {
        std::lock_guard guard(lock_);
        sleeps_.push_back(Milliseconds);
        now_ += Milliseconds;
    }

    void SetReal(bool Value) { real_ = Value; }
    std::vector<uint32_t> Waits() {
        std::lock_guard guard(lock_);
        return waits_;
    }
    std::vector<TWaitResult> Results() {
        std::lock_guard guard(lock_);
        return results_;
    }
    std::vector<uint32_t> Sleeps() {
        std::lock_guard guard(lock_);
        return sleeps_;
    }
    bool Blocked() {
        std::lock_guard guard(lock_);
        return blocked_;
    }

  private:
    TGIFPainterClock* previous_;
    std::atomic<uint32_t> now_{1000};
    std::atomic<bool> real_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint32_t> waits_;
    std::vector<TWaitResult> results_;
    std::vector<uint32_t> sleeps_;
    bool blocked_ = false;
};

// The frames a painter showed, in order, as its OnFramePaint handler saw them.
struct EventLog {
    std::vector<std::string> events;
    std::vector<int> frames;
    void Attach(TGIFImage* image) {
        image->OnPaintBegin = [this](TObject*) { events.push_back("begin"); };
        image->OnFramePaint = [this](TObject* sender) {
            frames.push_back(static_cast<TGIFPainter*>(sender)->GetActiveImage());
            events.push_back("paint");
        };
        image->OnFramePainted = [this](TObject*) { events.push_back("painted"); };
        image->OnLoopRestart = [this](TObject*) { events.push_back("restart"); };
        image->OnPaintFinish = [this](TObject*) { events.push_back("finish"); };
    }
};

}  // namespace gif_draw
