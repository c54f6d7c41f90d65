// Colour reduction of a 4000 x 3000 photograph to 256 and to 16 colours (ReduceColors with an
// adaptive palette, rmQuantize), without and with Floyd-Steinberg dithering, beside
//
//   ImageMagick's quantiser (Magick++ Image::quantize, what `convert -colors N` runs, with
//     +dither and with -dither FloydSteinberg; Debian libmagick++-dev), and
//   libimagequant (Debian libimagequant-dev, pngquant's library; dithering level 0 and 1).
//
// Each contender gets the same pixels already in its own input form (prepared untimed) and
// returns the reduced picture; time is processor time of all its threads. Quality is measured
// on each contender's result against the original: PSNR over the three channels (higher is
// better) and the mean CIE76 colour difference (lower is better), shown beside the times and
// carried into the summary table with the peer's name.
//
//   bench_gif_reduce                         everything
//   bench_gif_reduce --quality               the quality figures alone
//   bench_gif_reduce 256d 16d                these cases only
//   bench_gif_reduce --first-use CASE WHO    one run of one case (256n 256d 16n 16d) by one
//                                            contender (ours magick liq) in this fresh process
#include <Magick++.h>
#include <libimagequant.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "paired.h"
#include "photograph.h"

namespace {
constexpr int kWidth = 4000, kHeight = 3000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

struct Case {
    std::string key;  // 256n: 256 colours, no dither; 256d: dithered; ...
    int colors;
    bool dither;
};
const Case kCases[] = {
    {"256n", 256, false}, {"256d", 256, true}, {"16n", 16, false}, {"16d", 16, true}};
const char* const kWho[] = {"ours", "magick", "liq"};

struct Fixture {
    QImage picture = bench::TiledPhotograph(kWidth, kHeight);
    std::vector<uint8_t> rgb, rgba;
    Magick::Image magickSource;

    Fixture() : rgb(kPixels * 3), rgba(kPixels * 4) {
        for (int y = 0; y < kHeight; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + size_t(x);
                const QRgb p = row[x];
                rgb[3 * i] = rgba[4 * i] = uint8_t(qRed(p));
                rgb[3 * i + 1] = rgba[4 * i + 1] = uint8_t(qGreen(p));
                rgb[3 * i + 2] = rgba[4 * i + 2] = uint8_t(qBlue(p));
                rgba[4 * i + 3] = 255;
            }
        }
        magickSource = Magick::Image(kWidth, kHeight, "RGB", Magick::CharPixel, rgb.data());
    }
};

// One run of a case by a contender: its seconds, and the result as RGB bytes when asked.
double RunOnce(Fixture& f, const Case& c, const std::string& who, std::vector<uint8_t>* result) {
    if (who == "ours") {
        TReductionOptions options;
        options.Reduction = rmQuantize;
        options.Colors = c.colors;
        options.DitherMode = c.dither ? dmFloydSteinberg : dmNearest;
        std::vector<uint8_t> indexes(kPixels);
        TReducedPalette palette;
        const double seconds =
            bench::Seconds([&] { palette = ReduceColors(f.picture, options, indexes.data()); });
        if (result) {
            result->resize(kPixels * 3);
            for (size_t i = 0; i < kPixels; ++i) {
                const TGIFColor col = palette.Colors[indexes[i]];
                (*result)[3 * i] = col.Red, (*result)[3 * i + 1] = col.Green,
                              (*result)[3 * i + 2] = col.Blue;
            }
        }
        return seconds;
    }
    if (who == "magick") {
        Magick::Image copy = f.magickSource;
        copy.modifyImage();  // a private copy, made before the clock starts
        const double seconds = bench::Seconds([&] {
            copy.quantizeColors(size_t(c.colors));
            copy.quantizeDither(c.dither);
            if (c.dither) copy.quantizeDitherMethod(MagickCore::FloydSteinbergDitherMethod);
            copy.quantize();
        });
        if (result) {
            result->resize(kPixels * 3);
            copy.write(0, 0, kWidth, kHeight, "RGB", Magick::CharPixel, result->data());
        }
        return seconds;
    }
    std::vector<uint8_t> indexes(kPixels);
    liq_palette palette{};
    const double seconds = bench::Seconds([&] {
        liq_attr* attr = liq_attr_create();
        liq_set_max_colors(attr, c.colors);
        liq_image* image = liq_image_create_rgba(attr, f.rgba.data(), kWidth, kHeight, 0);
        liq_result* quantized = nullptr;
        if (liq_image_quantize(image, attr, &quantized) != LIQ_OK) std::abort();
        liq_set_dithering_level(quantized, c.dither ? 1.0f : 0.0f);
        liq_write_remapped_image(quantized, image, indexes.data(), indexes.size());
        palette = *liq_get_palette(quantized);
        liq_result_destroy(quantized);
        liq_image_destroy(image);
        liq_attr_destroy(attr);
    });
    if (result) {
        result->resize(kPixels * 3);
        for (size_t i = 0; i < kPixels; ++i) {
            const liq_color col = palette.entries[indexes[i]];
            (*result)[3 * i] = col.r, (*result)[3 * i + 1] = col.g, (*result)[3 * i + 2] = col.b;
        }
    }
    return seconds;
}

// ---- quality ----------------------------------------------------------------------------------

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct Lab {
    double L, a, b;
};
Lab ToLab(const uint8_t* p) {
    static const std::vector<double> linear = [] {
        std::vector<double> t(256);
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Mean CIE76 difference over every third pixel of every other row (two million pixels).
double MeanDeltaE(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 3) {
            const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
            const Lab p = ToLab(&a[i]), q = ToLab(&b[i]);
            sum += std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) +
                             (p.b - q.b) * (p.b - q.b));
            ++n;
        }
    return sum / double(n);
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    Fixture fixture;
    if (bench::IsFirstUseChild(argc, argv)) {
        if (argc != 4) return 2;
        for (const Case& c : kCases)
            if (c.key == argv[2]) {
                std::printf("%.9f\n", RunOnce(fixture, c, argv[3], nullptr));
                return 0;
            }
        return 2;
    }
    std::printf(
        "Colour reduction of a %d x %d photograph (%.1f Mpixel); peers %s (%d thread(s)), "
        "libimagequant %s\n",
        kWidth, kHeight, kPixels / 1e6, MagickCore::GetMagickVersion(nullptr),
        int(Magick::ResourceLimits::thread()), LIQ_VERSION_STRING);
    std::printf(
        "Ratios: the other's time / ours, median of %d paired rounds; above 1, ours is "
        "faster. Quality: PSNR (dB, higher is better), mean CIE76 dE (lower is better)\n\n",
        bench::kRounds);
    const std::vector<std::string> names{"ours (rmQuantize)", "ImageMagick -colors",
                                         "libimagequant"};
    const bool qualityOnly = argc >= 2 && std::strcmp(argv[1], "--quality") == 0;
    const std::vector<std::string> chosen(argv + (qualityOnly ? 2 : 1), argv + argc);
    for (const Case& c : kCases) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.key) == chosen.end())
            continue;
        const std::vector<uint8_t>& original = fixture.rgb;
        std::vector<std::string> labelled;
        for (size_t k = 0; k < 3; ++k) {
            std::vector<uint8_t> result;
            RunOnce(fixture, c, kWho[k], &result);
            char text[160];
            std::snprintf(text, sizeof text, "%s, PSNR %.2f dB, dE %.2f", names[k].c_str(),
                          Psnr(original, result), MeanDeltaE(original, result));
            labelled.push_back(text);
            if (qualityOnly)
                std::printf("%d colours, %s: %s\n", c.colors, c.dither ? "dithered" : "nearest",
                            text);
        }
        if (qualityOnly) continue;
        const bench::Rounds steady = bench::SteadyTimed(
            labelled, [&](size_t k) { return RunOnce(fixture, c, kWho[k], nullptr); });
        const bench::Rounds first = bench::FirstUse(labelled, [&](size_t k) {
            return std::vector<std::string>{c.key, kWho[k]};
        });
        char what[80];
        std::snprintf(what, sizeof what, "%d colours, %s", c.colors,
                      c.dither ? "Floyd-Steinberg" : "no dither");
        bench::Report(what, steady, first, {true, true, true});
    }
    return 0;
}
