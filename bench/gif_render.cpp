// Rendering a 4000 x 3000 GIF frame (TGIFSubImage::GetBitmap), in one run beside its peers:
//
//   plain rendering (colour indexes into an 8-bit bitmap with the frame's colour table)
//     beside a plain copy of the same 12 MB (the memory limit): fresh destination memory, as a
//     rendering gets, and a destination already touched;
//   Floyd-Steinberg dithering to the 216-colour web palette (what a palette screen gets)
//     beside ImageMagick's Floyd-Steinberg remap of the same picture to the same 216 colours
//     (Magick++ Image::map with dithering; Debian libmagick++-dev).
//
// Figures: milliseconds per frame, best of several runs in this process (steady state) and the
// first run of a fresh process, and the ratios. The frame is a generated photo-like picture of
// 256 colours.
//
//   bench_gif_render                 everything
//   bench_gif_render --once CASE     one run of plain|copy|dither|magick in this process, prints
//                                    its milliseconds (used for the fresh-process figures)
#include <Magick++.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "Memory.h"
#include "synthetic.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 4000, kHeight = 3000;

using bench::Hash;
using bench::kBayer4;

// 256 colours (a 6 x 7 x 6 cube and four greys) and a photo-like picture over them: broad
// gradients, a soft shape and grain, quantised with a 4 x 4 ordered pattern.
std::unique_ptr<TGIFImage> PhotoFrame() {
    std::vector<TGIFColor> colors(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                colors[size_t(r * 42 + g * 6 + b)] = {uint8_t(r * 51), uint8_t(g * 255 / 6),
                                                      uint8_t(b * 51)};
    for (int i = 252; i < 256; ++i) {
        const auto grey = uint8_t((i - 251) * 50);
        colors[size_t(i)] = {grey, grey, grey};
    }
    auto image = std::make_unique<TGIFImage>();
    image->SetWidth(kWidth);
    image->SetHeight(kHeight);
    image->GetColorMap()->ImportColorMap(colors.data(), 256);
    auto* frame = new TGIFSubImage(image.get());
    frame->DoSetBounds(0, 0, kWidth, kHeight);
    const auto level = [](double v, int levels, double d) {
        return std::clamp(int(std::clamp(v, 0.0, 255.0) / 255.0 * (levels - 1) + d), 0, levels - 1);
    };
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = frame->GetScanline(y);
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            const double sky = 0.5 + 0.5 * std::sin(3.1 * u + 1.7 * v);
            const double hills = 0.5 + 0.5 * std::sin(11.0 * u * (1.0 + v) + 5.0 * std::cos(7 * v));
            const double blob = std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 18);
            const double grain = (int(Hash(uint32_t(y * 40009 + x)) & 63) - 32);
            const double r = 255.0 * (0.25 + 0.45 * sky * (1 - v) + 0.3 * blob) + grain;
            const double g = 255.0 * (0.2 + 0.5 * hills * v + 0.2 * sky) + grain;
            const double b = 255.0 * (0.55 * (1 - v) + 0.25 * hills + 0.2 * blob) + grain;
            const double d = (kBayer4[y & 3][x & 3] + 0.5) / 16.0;
            row[x] = uint8_t(level(r, 6, d) * 42 + level(g, 7, d) * 6 + level(b, 6, d));
        }
    }
    image->Add(frame);
    return image;
}

// The picture and the peers' inputs, made once.
struct Fixture {
    std::unique_ptr<TGIFImage> image = PhotoFrame();
    TGIFSubImage* frame = image->GetImages()->GetImage(0);
    Magick::Image magickSource;
    Magick::Image webPalette;

    Fixture() {
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        const TGIFColorMap* map = image->GetColorMap();
        const uint8_t* pixels = frame->GetData();
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            const TGIFColor& c = map->Entry(pixels[i]);
            rgb[3 * i] = c.Red, rgb[3 * i + 1] = c.Green, rgb[3 * i + 2] = c.Blue;
        }
        magickSource = Magick::Image(kWidth, kHeight, "RGB", Magick::CharPixel, rgb.data());
        std::vector<uint8_t> web(216 * 3);
        for (int i = 0; i < 216; ++i)
            web[size_t(3 * i)] = uint8_t(i / 36 * 51),
                           web[size_t(3 * i + 1)] = uint8_t(i / 6 % 6 * 51),
                           web[size_t(3 * i + 2)] = uint8_t(i % 6 * 51);
        webPalette = Magick::Image(216, 1, "RGB", Magick::CharPixel, web.data());
    }
};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One timed run of a case; the preparation of a run is not timed.
double RunOnce(Fixture& f, const std::string& name) {
    if (name == "plain" || name == "dither") {
        DoAutoDither = name == "dither";  // the screen's kind decides the dithering
        f.frame->FreeBitmap();
        const auto start = Clock::now();
        TBitmap* bitmap = f.frame->GetBitmap();
        const double ms = Milliseconds(Clock::now() - start);
        if (!bitmap || bitmap->GetWidth() != kWidth) std::abort();
        return ms;
    }
    if (name == "copy" || name == "copy-warm") {
        static LargeBuffer warm(size_t(kWidth) * kHeight);
        const auto start = Clock::now();
        if (name == "copy") {
            LargeBuffer fresh(size_t(kWidth) * kHeight);
            std::memcpy(fresh.data(), f.frame->GetData(), fresh.size());
            asm volatile("" : : "r"(fresh.data()) : "memory");
        } else {
            std::memcpy(warm.data(), f.frame->GetData(), warm.size());
            asm volatile("" : : "r"(warm.data()) : "memory");
        }
        return Milliseconds(Clock::now() - start);
    }
    if (name == "magick") {
        Magick::Image copy = f.magickSource;
        copy.modifyImage();  // a private copy, made before the clock starts
        copy.quantizeDitherMethod(MagickCore::FloydSteinbergDitherMethod);
        const auto start = Clock::now();
        copy.map(f.webPalette, true);
        return Milliseconds(Clock::now() - start);
    }
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    std::exit(2);
}

double Best(Fixture& f, const std::string& name, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, RunOnce(f, name));
    return best;
}

double Fresh(const char* self, const std::string& name) {
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {"--once", QString::fromStdString(name)});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    Fixture fixture;
    if (argc == 3 && std::string(argv[1]) == "--once") {
        std::printf("%.3f\n", RunOnce(fixture, argv[2]));
        return 0;
    }
    std::printf("GIF frame rendering, %d x %d (%.1f Mpixel); peer %s, %d thread(s)\n", kWidth,
                kHeight, kWidth * kHeight / 1e6, MagickCore::GetMagickVersion(nullptr),
                int(Magick::ResourceLimits::thread()));
    struct Row {
        const char* label;
        std::string name;
        int runs;
    } rows[] = {{"plain rendering (GetBitmap)", "plain", 7},
                {"plain copy, fresh memory", "copy", 7},
                {"plain copy, touched memory", "copy-warm", 7},
                {"Floyd-Steinberg to web palette (GetBitmap)", "dither", 5},
                {"ImageMagick remap, Floyd-Steinberg", "magick", 3}};
    std::vector<double> steady, fresh;
    std::printf("%-44s %12s %12s\n", "case", "steady ms", "fresh ms");
    for (const Row& r : rows) {
        steady.push_back(Best(fixture, r.name, r.runs));
        fresh.push_back(r.name == "copy-warm" ? steady.back() : Fresh(argv[0], r.name));
        std::printf("%-44s %12.2f %12.2f\n", r.label, steady.back(), fresh.back());
    }
    std::printf(
        "plain rendering / plain copy (fresh memory): steady %.2f x, fresh process %.2f x\n",
        steady[0] / steady[1], fresh[0] / fresh[1]);
    std::printf("plain rendering / plain copy (touched memory): steady %.2f x\n",
                steady[0] / steady[2]);
    std::printf("ImageMagick remap / our dithering: steady %.2f x, fresh process %.2f x\n",
                steady[4] / steady[3], fresh[4] / fresh[3]);
    return 0;
}
