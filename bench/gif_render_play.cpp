// Playing an animated GIF in a picture view for a few seconds, beside Qt's QMovie playing the same
// file in a QLabel of the same size, the players taking turns over paired rounds (see paired.h),
// then each as the first play of a fresh process: frame timing error against the frames' delays
// (median and 95th percentile) and the CPU time used (all threads of the process, user and system).
//
// The file is generated: 100 full frames of 500 x 400 in 256 colours, each with a delay of 4
// hundredths of a second, looping forever. Our painter plays a delay unit as GIFDelayExp ms (12
// by default, 10 for a GIF's nominal hundredth); QMovie plays it as 10 ms. The comparison runs
// ours at 10 ms per unit, so that both show the same number of frames per second, and adds ours
// at the default 12 ms as a reference. Each player's error is measured against its own nominal
// interval. Frames are timed when they are composed: when our picture reports the change of its
// bitmap to the control, when QMovie signals frameChanged.
//
//   bench_gif_render_play [seconds]      seconds per play (4 by default)
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ExtCtrls.h"
#include "GIFImage.h"
#include "paired.h"

namespace {

constexpr int kWidth = 500, kHeight = 400, kFrames = 100, kDelay = 4;

// Writes the animation: a colour wheel of 256 entries and a pattern that moves from frame to
// frame, so that every frame differs everywhere.
void WriteAnimation(const QString& path) {
    TGIFImage image;
    image.SetWidth(kWidth);
    image.SetHeight(kHeight);
    std::vector<TGIFColor> colors(256);
    for (int i = 0; i < 256; ++i) {
        const double a = i / 256.0 * 6.2831853;
        colors[size_t(i)] = {uint8_t(127.5 + 127.5 * std::sin(a)),
                             uint8_t(127.5 + 127.5 * std::sin(a + 2.094)),
                             uint8_t(127.5 + 127.5 * std::sin(a + 4.189))};
    }
    image.GetColorMap()->ImportColorMap(colors.data(), 256);
    for (int f = 0; f < kFrames; ++f) {
        auto* frame = new TGIFSubImage(&image);
        frame->DoSetBounds(0, 0, kWidth, kHeight);
        const double cx = kWidth * (0.5 + 0.3 * std::cos(f * 0.0628)),
                     cy = kHeight * (0.5 + 0.3 * std::sin(f * 0.0628));
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = frame->GetScanline(y);
            for (int x = 0; x < kWidth; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                row[x] = uint8_t(int(d / 3 + f * 2 + (x ^ y) / 64) & 255);
            }
        }
        image.Add(frame);
        if (f == 0) {
            auto* loop = new TGIFAppExtNSLoop(frame);
            frame->GetExtensions()->Add(std::unique_ptr<TGIFItem>(loop));
        }
        auto* control = new TGIFGraphicControlExtension(frame);
        frame->GetExtensions()->Add(std::unique_ptr<TGIFItem>(control));
        control->SetDelay(kDelay);
        control->SetDisposal(dmNoDisposal);
    }
    TFileStream file(path, fmCreate);
    image.SaveToStream(&file);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    int frames = 0;
    double medianError = 0, p95Error = 0, cpu = 0;
};

Result Summarise(const std::vector<qint64>& stamps, double nominalMs, double cpu) {
    std::vector<double> errors;
    // The first interval includes starting up; it is left out on both sides.
    for (size_t i = 2; i < stamps.size(); ++i)
        errors.push_back(std::abs((stamps[i] - stamps[i - 1]) / 1e6 - nominalMs));
    std::sort(errors.begin(), errors.end());
    Result r;
    r.frames = int(stamps.size());
    r.cpu = cpu;
    if (!errors.empty()) {
        r.medianError = errors[errors.size() / 2];
        r.p95Error = errors[std::min(errors.size() - 1, errors.size() * 95 / 100)];
    }
    return r;
}

void RunFor(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

Result PlayOurs(const QString& path, int seconds, int delayExp) {
    GIFDelayExp = delayExp;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> stamps;
    TImage view;
    view.resize(kWidth, kHeight);
    view.SetStretch(true);
    view.show();
    view.Picture()->LoadFromFile(path);
    auto* gif = dynamic_cast<TGIFImage*>(view.Picture()->GetGraphic());
    // Each composed frame changes the picture (its own bitmap): the holder is told, and the
    // control repaints. Timed there, without a handler that would add a call to the GUI thread.
    const TNotifyEvent holder = gif->OnChange;
    gif->OnChange = [&, holder](TObject* sender) {
        const qint64 now = clock.nsecsElapsed();
        if (stamps.empty() || now - stamps.back() > 5000000) stamps.push_back(now);
        holder(sender);
    };
    const double cpu0 = CpuSeconds();
    RunFor(seconds);
    const double cpu = CpuSeconds() - cpu0;
    gif->OnChange = holder;
    return Summarise(stamps, kDelay * delayExp, cpu);
}

Result PlayQMovie(const QString& path, int seconds) {
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> stamps;
    QLabel label;
    label.resize(kWidth, kHeight);
    QMovie movie(path);
    QObject::connect(&movie, &QMovie::frameChanged,
                     [&](int) { stamps.push_back(clock.nsecsElapsed()); });
    label.setMovie(&movie);
    label.show();
    const double cpu0 = CpuSeconds();
    movie.start();
    RunFor(seconds);
    const double cpu = CpuSeconds() - cpu0;
    movie.stop();
    return Summarise(stamps, kDelay * 10, cpu);
}

// One play in this process by "ours", "ours12" or "qmovie".
Result Play(const std::string& player, const QString& path, int seconds) {
    if (player == "qmovie") return PlayQMovie(path, seconds);
    return PlayOurs(path, seconds, player == "ours12" ? 12 : 10);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bench::IsFirstUseChild(argc, argv)) {  // prints the CPU seconds of the first play
        if (argc != 5) return 2;
        std::printf("%.6f\n", Play(argv[2], argv[3], atoi(argv[4])).cpu);
        return 0;
    }
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    QTemporaryDir dir;
    const QString path = dir.filePath("animation.gif");
    WriteAnimation(path);
    std::printf(
        "Playing %d frames of %d x %d (delay %d/100 s, looping) for %d s per player, "
        "%d rounds, the players' order turning each round\n",
        kFrames, kWidth, kHeight, kDelay, seconds, bench::kRounds);
    // Steady: later plays in this process, the players taking turns.
    const std::vector<std::string> players{"ours", "qmovie", "ours12"};
    std::vector<std::vector<Result>> results(players.size());
    const bench::Rounds cpu =
        bench::Interleave({"TImage + TGIFImage (10 ms/unit)", "QMovie in a QLabel (10 ms/unit)",
                           "TImage + TGIFImage (12 ms/unit)"},
                          bench::kRounds, [&](size_t c) {
                              results[c].push_back(Play(players[c], path, seconds));
                              return results[c].back().cpu;
                          });
    // First use: the first play of a fresh process, the same players taking turns.
    const bench::Rounds firstCpu = bench::FirstUse(cpu.names, [&](size_t c) {
        return std::vector<std::string>{players[c], path.toStdString(), std::to_string(seconds)};
    });
    std::printf("%-34s %7s %10s %10s %9s %12s\n", "player", "frames", "median ms", "p95 ms",
                "CPU s", "first CPU s");
    for (size_t c = 0; c < players.size(); ++c) {
        std::vector<double> frames, median, p95;
        for (const Result& r : results[c])
            frames.push_back(r.frames), median.push_back(r.medianError), p95.push_back(r.p95Error);
        std::printf("%-34s %7.0f %10.2f %10.2f %9.2f %12.2f\n", cpu.names[c].c_str(),
                    bench::Median(frames), bench::Median(median), bench::Median(p95),
                    cpu.MedianSeconds(c), firstCpu.MedianSeconds(c));
    }
    std::printf(
        "CPU time, QMovie / ours (10 ms/unit): steady %.2f x, first play %.2f x (above 1, "
        "ours uses less)\n",
        cpu.Ratio(0, 1), firstCpu.Ratio(0, 1));
    bench::Summary("playing 100 frames 500x400, CPU time", "QMovie", cpu.Ratio(0, 1),
                   firstCpu.Ratio(0, 1));
    return 0;
}
