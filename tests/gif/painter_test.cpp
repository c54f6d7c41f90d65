// Real painters playing real pictures: the first frame before Draw returns, loop counts,
// delays, speed, stopping, jumping between frames, disposal through the buffers, transparency
// over the captured background, errors, and the picture control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "ExtCtrls.h"
#include "ModalWatcher.h"
#include "draw_support.h"

using namespace gif_draw;

namespace {
const QRgb kBlack = qRgb(0, 0, 0), kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0),
           kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255);

std::vector<Frame> ThreeFrames(int loopCount = -1, int loopFrame = 0) {
    std::vector<Frame> frames = {Solid(2, 1, 1, 10), Solid(2, 1, 2, 10), Solid(2, 1, 3, 10)};
    frames[size_t(loopFrame)].loopCount = loopCount;
    return frames;
}

// Painter threads free themselves just after they unregister: wait for that.
void WaitForPainters(int Count) {
    ServeUntil([Count] { return TGIFPainter::LiveCount() == Count; }, "the painters to end");
}

// Runs the application's events until Done answers true (or the minute is up).
bool ProcessEventsUntil(const std::function<bool()>& Done, const char* What) {
    return WaitUntil(Done, What,
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// Plays Image with Options onto a canvas through Paint and serves it until it has ended.
void PlayToEnd(TGIFImage* Image, TGIFDrawOptions Options) {
    Surface s(Image->GetWidth(), Image->GetHeight());
    Image->Paint(&s.canvas, Rect(0, 0, Image->GetWidth(), Image->GetHeight()), Options);
    WaitForPainters(0);
}

TGIFDrawOptions Defaults() {
    return GIFImageDefaultDrawOptions;
}

std::vector<QRgb> BitmapRow(TGIFImage* image) {
    std::vector<QRgb> row;
    TBitmap* bitmap = image->GetBitmap();
    for (int x = 0; x < bitmap->GetWidth(); ++x) row.push_back(PixelOf(bitmap, x, 0));
    return row;
}
}  // namespace

// ---- the first paint ----------------------------------------------------------------------------

TEST(Painter, TwoFrameGifShowsItsFirstFrameBeforeDrawReturns) {
    TestClock clock;
    // Real time, with the longest first frame a GIF can ask for (655 s), so that no run reaches
    // the second frame while Draw waits; the top speed then ends that wait at once.
    clock.SetReal(true);
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 65535), Solid(2, 1, 2, 10)});
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    EXPECT_EQ(s.Pixel(0, 0), kRed);
    ASSERT_NE(image->GetActivePainter(), nullptr);
    image->SetAnimationSpeed(1000);
    // Later frames reach the image bitmap; after the pass the last frame stays and later draws
    // show it without starting the animation again.
    ServeUntil([&] { return image->GetActivePainter() == nullptr; });
    EXPECT_EQ(BitmapRow(image.get()), (std::vector<QRgb>{kGreen, kGreen}));
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    EXPECT_EQ(s.Pixel(1, 0), kGreen);
    EXPECT_EQ(image->GetActivePainter(), nullptr);
    WaitForPainters(0);
}

TEST(Painter, SynchronousDrawPlaysTheWholeAnimationInside) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 10), Solid(2, 1, 2, 10)});
    image->SetDrawOptions(Defaults() - TGIFDrawOptions{goAsync});
    EventLog log;
    log.Attach(image.get());
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    EXPECT_EQ(log.frames, (std::vector<int>{0, 1}));
    EXPECT_EQ(image->GetActivePainter(), nullptr);
    EXPECT_EQ(BitmapRow(image.get()), (std::vector<QRgb>{kGreen, kGreen}));
    WaitForPainters(0);
}

// ---- loops --------------------------------------------------------------------------------------

TEST(Painter, LoopCountsDecideHowOftenTheSequencePlays) {
    TestClock clock;
    struct Case {
        const char* name;
        int loopCount, loopFrame;
        TGIFDrawOptions options;
        std::vector<int> frames;
        int stopAfter = 0;  // frames after which an endless painter is stopped
    } cases[] = {
        {"no loop extension", -1, 0, Defaults(), {0, 1, 2}},
        {"count 2 on frame 1: passes restart there", 2, 1, Defaults(), {0, 1, 2, 1, 2}},
        {"count 3 without goLoop", 3, 0, Defaults() - TGIFDrawOptions{goLoop}, {0, 1, 2}},
        {"count 0, synchronous", 0, 0, Defaults() - TGIFDrawOptions{goAsync}, {0, 1, 2}},
        {"count 0, asynchronous: forever", 0, 0, Defaults(), {0, 1, 2, 0, 1, 2, 0}, 7},
        {"goLoopContinously",
         -1,
         0,
         Defaults() + TGIFDrawOptions{goLoopContinously},
         {0, 1, 2, 0, 1},
         5},
        {"goAnimate off", 2, 0, Defaults() - TGIFDrawOptions{goAnimate}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(2, 1, BasicColors(), ThreeFrames(c.loopCount, c.loopFrame));
        EventLog log;
        log.Attach(image.get());
        if (c.stopAfter)
            image->OnFramePainted = [&](TObject* sender) {
                if (int(log.frames.size()) == c.stopAfter)
                    static_cast<TGIFPainter*>(sender)->Stop();
            };
        PlayToEnd(image.get(), c.options);
        EXPECT_EQ(log.frames, c.frames);
    }
}

TEST(Painter, RaisesItsEventsInOrder) {
    TestClock clock;
    auto looping = MakeImage(2, 1, BasicColors(), ThreeFrames(2, 0));
    EventLog log;
    log.Attach(looping.get());
    PlayToEnd(looping.get(), Defaults());
    const std::vector<std::string> pass = {"paint",   "painted", "paint",
                                           "painted", "paint",   "painted"};
    std::vector<std::string> expected = {"begin"};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back("restart");
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back("finish");
    EXPECT_EQ(log.events, expected);
}

TEST(Painter, AnEmptyFrameEndsThePass) {
    TestClock clock;
    Frame empty;
    empty.width = 2, empty.empty = true;
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1), empty, Solid(2, 1, 2)});
    EventLog log;
    log.Attach(image.get());
    PlayToEnd(image.get(), Defaults());
    EXPECT_EQ(log.frames, (std::vector<int>{0}));
    EXPECT_EQ(log.events.back(), "finish");
}

TEST(Painter, AHandlerChoosesTheNextFrameWithSetActiveImage) {
    TestClock clock;
    std::vector<Frame> frames(4, Solid(2, 1, 1));
    auto image = MakeImage(2, 1, BasicColors(), frames);
    EventLog log;
    log.Attach(image.get());
    image->OnFramePainted = [](TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        if (painter->GetActiveImage() == 0) painter->SetActiveImage(2);
        if (painter->GetActiveImage() == 2) painter->SetActiveImage(99);  // ignored
    };
    PlayToEnd(image.get(), Defaults());
    EXPECT_EQ(log.frames, (std::vector<int>{0, 2, 3}));
}

// ---- timing -------------------------------------------------------------------------------------

// Delays 0 (and none) play as 10 units, 1 as 3, 5000 as 5000 for an asynchronous painter and
// 1000 for a synchronous one; a unit is 12 ms at speed 100.
TEST(Painter, FrameDelaysBecomeWaits) {
    const std::vector<Frame> frames = {Solid(2, 1, 1, 0), Solid(2, 1, 2, 1), Solid(2, 1, 3, 5000),
                                       Solid(2, 1, 4), Solid(2, 1, 1)};
    {
        SCOPED_TRACE("asynchronous");
        TestClock clock;
        auto image = MakeImage(2, 1, BasicColors(), frames);
        PlayToEnd(image.get(), Defaults());
        // The first frame is painted at once; each later wait is its predecessor's delay.
        EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{120, 36, 60000, 120}));
    }
    {
        SCOPED_TRACE("synchronous");
        TestClock clock;
        auto image = MakeImage(2, 1, BasicColors(), frames);
        // The sleeps before each frame, in steps of at most 100 ms.
        std::vector<uint32_t> perFrame;
        size_t counted = 0;
        image->OnFramePaint = [&](TObject*) {
            const std::vector<uint32_t> sleeps = clock.Sleeps();
            uint32_t sum = 0;
            for (; counted < sleeps.size(); ++counted) {
                EXPECT_LE(sleeps[counted], 100u);
                sum += sleeps[counted];
            }
            perFrame.push_back(sum);
        };
        PlayToEnd(image.get(), Defaults() - TGIFDrawOptions{goAsync});
        // The first frame waits one unit.
        EXPECT_EQ(perFrame, (std::vector<uint32_t>{12, 120, 36, 12000, 120}));
    }
}

TEST(Painter, SpeedScalesTheWaits) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 10), Solid(2, 1, 2, 10)});
    image->SetAnimationSpeed(200);
    PlayToEnd(image.get(), Defaults());
    EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{60}));
}

// Speed 0 holds the frame until the speed changes; the change ends the wait at once.
TEST(Painter, SpeedZeroHoldsTheFrameUntilTheSpeedChanges) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 10), Solid(2, 1, 2, 10)});
    EventLog log;
    log.Attach(image.get());
    image->SetAnimationSpeed(0);
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    ServeUntil([&] { return clock.Blocked(); });
    EXPECT_EQ(log.frames, (std::vector<int>{0}));
    EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{INFINITE}));
    image->SetAnimationSpeed(100);
    ServeUntil([&] { return image->GetActivePainter() == nullptr; });
    EXPECT_EQ(log.frames, (std::vector<int>{0, 1}));
    EXPECT_EQ(clock.Results(), (std::vector<TWaitResult>{wrSignaled}));
}

// Stop during a long wait ends it at once (the wait is woken, not timed out), and no handler
// runs after Stop.
TEST(Painter, StopEndsALongWaitAtOnceWithNoHandlerAfterIt) {
    TestClock clock;
    clock.SetReal(true);
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 65535), Solid(2, 1, 2)});
    EventLog log;
    log.Attach(image.get());
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    ServeUntil([&] { return clock.Blocked(); });
    const size_t before = log.events.size();
    image->PaintStop();
    WaitForPainters(0);
    EXPECT_EQ(clock.Results(), (std::vector<TWaitResult>{wrSignaled}));
    EXPECT_EQ(log.events.size(), before);  // neither a frame nor "finish"
}

TEST(Painter, DestroyingThePictureDuringALongWaitEndsItsPainter) {
    TestClock clock;
    clock.SetReal(true);
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 65535), Solid(2, 1, 2)});
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    ServeUntil([&] { return clock.Blocked(); });
    image.reset();
    WaitForPainters(0);
    EXPECT_EQ(clock.Results(), (std::vector<TWaitResult>{wrSignaled}));
}

// ---- composing ----------------------------------------------------------------------------------

namespace {
// The image bitmap after each frame, as OnFramePainted sees it.
std::vector<std::vector<QRgb>> PlayAndCapture(TGIFImage* image, QRgb background) {
    std::vector<std::vector<QRgb>> captured;
    image->OnFramePainted = [&](TObject*) { captured.push_back(BitmapRow(image)); };
    Surface s(image->GetWidth(), image->GetHeight(), background);
    image->Draw(&s.canvas, Rect(0, 0, image->GetWidth(), image->GetHeight()));
    ServeUntil([&] { return image->GetActivePainter() == nullptr; });
    return captured;
}

Frame At(int left, uint8_t index, int disposal) {
    Frame f = Solid(1, 1, index, 10, disposal);
    f.left = left;
    return f;
}
}  // namespace

TEST(Painter, DisposalToBackgroundAndToPreviousGiveTheirPixels) {
    TestClock clock;
    // Frame 0 covers the screen and is disposed to the background (the canvas, blue, as
    // captured: transparency is on). Frame 2 is disposed to previous after a frame without
    // disposal: drawn straight onto the bitmap, then replaced by frame 3's copy of the buffer.
    auto image = MakeImage(2, 1, BasicColors(),
                           {Solid(2, 1, 1, 10, dmBackground), At(1, 2, dmNoDisposal),
                            At(0, 4, dmPrevious), At(1, 1, dmNoDisposal)});
    EXPECT_EQ(PlayAndCapture(image.get(), kBlue),
              (std::vector<std::vector<QRgb>>{
                  {kRed, kRed}, {kBlue, kGreen}, {kWhite, kGreen}, {kBlue, kRed}}));
}

TEST(Painter, DisposalToPreviousAfterBackgroundComposesInTheScratchBuffer) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(),
                           {Solid(2, 1, 1, 10, dmNoDisposal), At(1, 2, dmBackground),
                            At(0, 4, dmPrevious), At(1, 3, dmNoDisposal)});
    EXPECT_EQ(PlayAndCapture(image.get(), kBlack),
              (std::vector<std::vector<QRgb>>{
                  {kRed, kRed}, {kRed, kGreen}, {kWhite, kBlack}, {kRed, kBlue}}));
}

// The reserved disposal values 4..7 compose like "no disposal".
TEST(Painter, ReservedDisposalValuesComposeLikeNoDisposal) {
    TestClock clock;
    for (int reserved : {int(dmNoDisposal), 4, 5, 7}) {
        SCOPED_TRACE(reserved);
        auto image = MakeImage(
            2, 1, BasicColors(),
            {Solid(2, 1, 1, 10, dmBackground), At(0, 2, reserved), At(1, 4, dmNoDisposal)});
        EXPECT_EQ(PlayAndCapture(image.get(), kBlue).back(), (std::vector<QRgb>{kGreen, kWhite}));
    }
}

TEST(Painter, TransparentFramesShowTheBackgroundCapturedAtTheFirstPaint) {
    TestClock clock;
    Frame first{0, 0, 2, 1, {1, 3}, 10};
    first.transparent = 3;
    Frame second{0, 0, 2, 1, {3, 2}, 10};
    second.transparent = 3;
    auto image = MakeImage(2, 1, BasicColors(), {first, second});
    const auto captured = PlayAndCapture(image.get(), kWhite);
    EXPECT_EQ(captured, (std::vector<std::vector<QRgb>>{{kRed, kWhite}, {kRed, kGreen}}));
}

// goValidateCanvas: a painter whose destination no longer has the surface it started on stops
// at its next composed frame without drawing it.
TEST(Painter, ValidatingPainterStopsWhenItsCanvasLosesItsSurface) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(),
                           {Solid(2, 1, 1, 10, dmBackground), Solid(2, 1, 2, 10, dmBackground)});
    EventLog log;
    log.Attach(image.get());
    QImage other(2, 1, QImage::Format_RGB32);
    other.fill(kBlue);
    Surface s(2, 1);
    image->OnFramePainted = [&](TObject*) {
        if (log.frames.size() == 1) s.canvas.SetSurface(&other);
    };
    image->Paint(&s.canvas, Rect(0, 0, 2, 1), Defaults() + TGIFDrawOptions{goValidateCanvas});
    WaitForPainters(0);
    EXPECT_EQ(s.image.pixel(0, 0) | 0xFF000000u, kRed);
    EXPECT_EQ(other.pixel(0, 0) | 0xFF000000u, kBlue);
    EXPECT_NE(log.events.back(), "finish");
}

// Painters started through Paint play one image at the same time: each frame is rendered once,
// by whichever thread comes first, under the image's lock, and both show every frame.
TEST(Painter, TwoPaintersOfOneImageShareItsRenderedFrames) {
    TestClock clock;
    std::vector<Frame> frames;
    for (uint8_t i = 0; i < 12; ++i) frames.push_back(Solid(40, 30, uint8_t(1 + i % 4), 10));
    auto image = MakeImage(40, 30, BasicColors(), frames);
    int renderings = 0;
    image->OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                            const QString&) {
        if (stage == psStarting) ++renderings;  // on the painters' threads, under the lock
    };
    Surface a(40, 30), b(40, 30);
    image->Paint(&a.canvas, Rect(0, 0, 40, 30), Defaults());
    image->Paint(&b.canvas, Rect(0, 0, 40, 30), Defaults());
    WaitForPainters(0);
    image->OnProgress = nullptr;
    EXPECT_EQ(renderings, 12);
    EXPECT_EQ(a.Pixel(39, 29), kWhite);  // frame 11: index 4
    EXPECT_EQ(b.Pixel(39, 29), kWhite);
}

// ---- errors -------------------------------------------------------------------------------------

TEST(Painter, ASynchronousPaintersErrorReachesTheCaller) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), ThreeFrames());
    image->OnFramePaint = [](TObject*) { throw EInvalidOperation("handler failed"); };
    Surface s(2, 1);
    try {
        image->Paint(&s.canvas, Rect(0, 0, 2, 1), Defaults() - TGIFDrawOptions{goAsync});
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "handler failed");
    }
    WaitForPainters(0);
}

// An asynchronous painter's error ends it and reaches the application's error display, on the
// GUI thread, from the event loop.
TEST(Painter, AnAsynchronousPaintersErrorIsShownByTheApplication) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), ThreeFrames());
    EventLog log;
    log.Attach(image.get());
    image->OnFramePainted = [](TObject*) { throw EInvalidOperation("handler failed"); };
    Surface s(2, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    ServeUntil([] { return TGIFPainter::LiveCount() == 0; });
    EXPECT_EQ(log.frames, (std::vector<int>{0}));
    EXPECT_EQ(log.events.back(), "paint");  // no "finish" for a painter that failed
    ModalWatcher watcher;
    ASSERT_TRUE(ProcessEventsUntil([&] { return !watcher.boxes.empty(); }, "the error box"));
    EXPECT_EQ(watcher.boxes[0].text, "handler failed.");
}

// ---- quitting -----------------------------------------------------------------------------------

// A request to quit the application while Draw waits for the first frame ends the wait at once:
// Draw returns without drawing, and the painter is stopped later with the picture.
TEST(Painter, AQuitRequestEndsDrawsWaitForTheFirstFrame) {
    TestClock clock;
    clock.SetReal(true);
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 10), Solid(2, 1, 2, 10)});
    image->OnPaintBegin = [](TObject*) { QCoreApplication::quit(); };
    Surface s(2, 1, kBlue);
    bool returned = false;
    QTimer::singleShot(0, [&] {
        image->Draw(&s.canvas, Rect(0, 0, 2, 1));
        returned = true;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_EQ(s.Pixel(0, 0), kBlue);
    image.reset();
    WaitForPainters(0);
}

// A synchronous painter serves the application's events while it waits; a quit request among
// them ends an animation that would otherwise loop forever.
TEST(Painter, AQuitRequestEndsASynchronousAnimation) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), ThreeFrames());
    image->SetDrawOptions(Defaults() - TGIFDrawOptions{goAsync} +
                          TGIFDrawOptions{goLoopContinously});
    EventLog log;
    log.Attach(image.get());
    // The quit request is posted after the fifth frame, so it reaches the animation through the
    // events the painter serves, as a user's would.
    image->OnFramePainted = [&](TObject*) {
        if (log.frames.size() == 5) QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    };
    Surface s(2, 1);
    QTimer::singleShot(0, [&] { image->Draw(&s.canvas, Rect(0, 0, 2, 1)); });
    QCoreApplication::exec();
    EXPECT_GE(log.frames.size(), 5u);
    EXPECT_NE(log.events.back(), "finish");  // stopped, not finished
    EXPECT_EQ(TGIFPainter::LiveCount(), 0);
}

// ---- the paint control --------------------------------------------------------------------------

TEST(Painter, RestartBeginsAgainFromTheFirstFrame) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), ThreeFrames());
    EventLog log;
    log.Attach(image.get());
    bool restarted = false;
    image->OnFramePainted = [&](TObject*) {
        if (!restarted && log.frames.size() == 2) {
            restarted = true;
            image->PaintRestart();
        }
    };
    PlayToEnd(image.get(), Defaults());
    EXPECT_EQ(log.frames, (std::vector<int>{0, 1, 0, 1, 2}));
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "begin"), 2);
}

TEST(Painter, PausedPaintersGoOnWhenResumed) {
    TestClock clock;
    auto image = MakeImage(2, 1, BasicColors(), ThreeFrames());
    EventLog log;
    log.Attach(image.get());
    bool paused = false;
    image->OnFramePainted = [&](TObject*) {
        if (!paused) image->PaintPause();
        paused = true;
    };
    Surface s(2, 1);
    TGIFPainter* painter = image->Paint(&s.canvas, Rect(0, 0, 2, 1), Defaults());
    ASSERT_NE(painter, nullptr);
    ServeUntil([&] { return paused; }, "the first frame");
    // The painter stops at its next wait point and stays there, with no further frame.
    ASSERT_TRUE(ServeUntil([&] { return painter->GetParked(); }, "the painter to pause"));
    EXPECT_EQ(log.frames, (std::vector<int>{0}));
    image->PaintResume();
    WaitForPainters(0);
    EXPECT_EQ(log.frames, (std::vector<int>{0, 1, 2}));
}

TEST(Painter, DirectDrawKeepsThePainterForTheSameCanvasAndRectangle) {
    TestClock clock;
    clock.SetReal(true);
    auto image = MakeImage(2, 1, BasicColors(), {Solid(2, 1, 1, 65535), Solid(2, 1, 2)});
    image->SetDrawOptions(Defaults() + TGIFDrawOptions{goDirectDraw});
    Surface s(4, 1);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    ServeUntil([&] { return clock.Blocked(); });
    TGIFPainter* first = image->GetActivePainter();
    EXPECT_EQ(s.Pixel(1, 0), kRed);
    image->Draw(&s.canvas, Rect(0, 0, 2, 1));
    EXPECT_EQ(image->GetActivePainter(), first);
    image->Draw(&s.canvas, Rect(2, 0, 4, 1));  // another rectangle: a new painter
    EXPECT_NE(image->GetActivePainter(), nullptr);
    ServeUntil([&] { return s.Pixel(3, 0) == kRed; });
    image.reset();
    WaitForPainters(0);
}

// The picture control shows an animated GIF file; replacing the picture and closing the control
// mid-animation leave no painter behind.
TEST(Painter, PictureControlPlaysAndReplacesAnimatedFiles) {
    auto view = std::make_unique<TImage>();
    view->resize(60, 60);
    view->SetStretch(true);
    view->show();
    const auto showGif = [&](const char* file) {
        view->Picture()->LoadFromFile(QStringLiteral(MIRANDEL_TEST_DATA) + "/gif/" + file);
        auto* gif = dynamic_cast<TGIFImage*>(view->Picture()->GetGraphic());
        if (gif)
            ProcessEventsUntil([&] { return gif->GetActivePainter() != nullptr; }, "a painter");
        return gif;
    };
    TGIFImage* fire = showGif("giflib_fire.gif");
    ASSERT_NE(fire, nullptr);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            TGIFPainter* painter = fire->GetActivePainter();
            return !painter || painter->GetActiveImage() >= 3;
        },
        "the fourth frame"));
    ASSERT_NE(fire->GetActivePainter(), nullptr);
    // Frames reach the control through repaints of the image bitmap.
    EXPECT_EQ(view->Surface().size(), QSize(60, 60));
    TGIFImage* second = showGif("lo_tdf104141.gif");
    ASSERT_NE(second, nullptr);
    WaitForPainters(1);
    view.reset();
    WaitForPainters(0);
}
