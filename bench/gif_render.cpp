// Rendering a 4000 x 3000 GIF frame (TGIFSubImage::GetBitmap), in one run beside its peers:
//
//   plain rendering (colour indexes into an 8-bit bitmap with the frame's colour table)
//     beside a plain copy of the same 12 MB (the memory limit): fresh destination memory, as a
//     rendering gets, and a destination already touched;
//   Floyd-Steinberg dithering to the 216-colour web palette (what a palette screen gets)
//     beside ImageMagick's Floyd-Steinberg remap of the same picture to the same 216 colours
//     (Magick++ Image::map with dithering; Debian libmagick++-dev).
//
// Figures: milliseconds per frame in paired rounds (see paired.h), steady and first use, and the
// ratios. The frame is a generated photo-like picture of 256 colours.
//
//   bench_gif_render                   everything
//   bench_gif_render --first-use CASE  one run of plain|copy|copy-warm|dither|magick in this
//                                      fresh process
#include <Magick++.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "Memory.h"
#include "paired.h"
#include "synthetic.h"

namespace {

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

// Processor milliseconds since `start` (bench::CpuSeconds).
double Milliseconds(double start) {
    return (bench::CpuSeconds() - start) * 1e3;
}

// One timed run of a case; the preparation of a run is not timed.
double RunOnce(Fixture& f, const std::string& name) {
    if (name == "plain" || name == "dither") {
        DoAutoDither = name == "dither";  // the screen's kind decides the dithering
        f.frame->FreeBitmap();
        const double start = bench::CpuSeconds();
        TBitmap* bitmap = f.frame->GetBitmap();
        const double ms = Milliseconds(start);
        if (!bitmap || bitmap->GetWidth() != kWidth) std::abort();
        return ms;
    }
    if (name == "copy" || name == "copy-warm") {
        static LargeBuffer warm(size_t(kWidth) * kHeight);
        const double start = bench::CpuSeconds();
        if (name == "copy") {
            LargeBuffer fresh(size_t(kWidth) * kHeight);
            std::memcpy(fresh.data(), f.frame->GetData(), fresh.size());
            asm volatile("" : : "r"(fresh.data()) : "memory");
        } else {
            std::memcpy(warm.data(), f.frame->GetData(), warm.size());
            asm volatile("" : : "r"(warm.data()) : "memory");
        }
        return Milliseconds(start);
    }
    if (name == "magick") {
        Magick::Image copy = f.magickSource;
        copy.modifyImage();  // a private copy, made before the clock starts
        copy.quantizeDitherMethod(MagickCore::FloydSteinbergDitherMethod);
        const double start = bench::CpuSeconds();
        copy.map(f.webPalette, true);
        return Milliseconds(start);
    }
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    Fixture fixture;
    if (bench::IsFirstUseChild(argc, argv)) {
        if (argc != 3) return 2;
        std::printf("%.9f\n", RunOnce(fixture, argv[2]) / 1e3);
        return 0;
    }
    std::printf("GIF frame rendering, %d x %d (%.1f Mpixel); peer %s, %d thread(s)\n", kWidth,
                kHeight, kWidth * kHeight / 1e6, MagickCore::GetMagickVersion(nullptr),
                int(Magick::ResourceLimits::thread()));
    std::printf(
        "Ratios: the other's time / ours, median of %d paired rounds; above 1, ours is "
        "faster\n\n",
        bench::kRounds);
    struct Group {
        const char* what;
        std::vector<std::string> names, cases;
    } groups[] = {
        {"plain rendering (GetBitmap) beside a plain copy of the indexes",
         {"plain rendering (GetBitmap)", "memcpy, fresh memory", "memcpy, touched memory"},
         {"plain", "copy", "copy-warm"}},
        {"Floyd-Steinberg to the web palette (GetBitmap) beside ImageMagick",
         {"ours", "ImageMagick remap"},
         {"dither", "magick"}}};
    for (const Group& g : groups) {
        const bench::Rounds steady = bench::SteadyTimed(
            g.names, [&](size_t c) { return RunOnce(fixture, g.cases[c]) / 1e3; });
        const bench::Rounds first = bench::FirstUse(
            g.names, [&](size_t c) { return std::vector<std::string>{g.cases[c]}; });
        bench::Report(g.what, steady, first, std::vector<bool>(g.names.size(), true));
    }
    return 0;
}
