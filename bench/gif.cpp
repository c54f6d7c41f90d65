// GIF decoding through TGIFImage::LoadFromStream beside giflib's DGifSlurp and stb_image's GIF
// loader, on the same files in one run: generated pictures (a 4000 x 3000 photo, a 3840 x 2160
// flat screenshot, a 2000 x 1500 interlaced photo, a 100-frame 500 x 400 animation), written
// by giflib's encoder so that no decoder reads its own encoder's habits, and the large GIFs of
// the sample corpus when it can be found.
//
// Each side goes from the file's bytes in memory to every frame's pixels in memory, and frees
// them: ours builds the object model with one colour index per pixel, giflib its SavedImages
// with one index per pixel (the same work), stb_image composes every frame into RGBA (more
// work per pixel; shown for reference).
//
// Figures are frame megapixels per second, in steady state (best of several runs in this
// process) and in a fresh process (the first decode of a new process, where pixel memory has
// never been touched), with the ratio ours / giflib.
//
//   bench_gif                       all cases (corpus: $MIRANDEL_GIF_CORPUS, else
//                                   ../shared/corpus/gif beside the source tree, else the
//                                   largest files of tests/data/gif)
//   bench_gif --once NAME FILE      one decode by ours|giflib|stb, prints its seconds
#include <gif_lib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "GIFLzw.h"

namespace {
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// ---- generated pictures ------------------------------------------------------------------------

uint32_t Mix(uint32_t x) {
    x ^= x >> 15;
    x *= 0x2c1b3c6d;
    x ^= x >> 12;
    x *= 0x297a2d39;
    return x ^ (x >> 15);
}

struct Frame {
    int width, height;
    Bytes pixels;
};

// A photograph reduced to a 6 x 6 x 7 colour cube with error diffusion, as converters make
// GIFs of photos: smooth shapes under a grain that leaves few long runs.
Frame Photo(int width, int height, int phase) {
    Frame f{width, height, Bytes(size_t(width) * height)};
    std::vector<float> carry(size_t(width + 2) * 3, 0.f), next(carry.size(), 0.f);
    for (int y = 0; y < height; ++y) {
        std::fill(next.begin(), next.end(), 0.f);
        for (int x = 0; x < width; ++x) {
            const double u = double(x + phase * 7) / width, v = double(y) / height;
            const double grain = int(Mix(uint32_t(y * 65537 + x + phase)) & 31) - 16;
            const double rgb[3] = {
                140 + 100 * std::sin(4.0 * u + 2.0 * v) + grain,
                120 + 90 * std::sin(9.0 * u * v + 1.0) + 30 * std::cos(13.0 * v) + grain,
                110 + 110 * std::cos(3.0 * u - 5.0 * v) + grain};
            const int levels[3] = {6, 7, 6};
            int index = 0;
            for (int c = 0; c < 3; ++c) {
                const double want = std::clamp(rgb[c] + carry[size_t(x + 1) * 3 + c], 0.0, 255.0);
                const int level = int(std::lround(want / 255.0 * (levels[c] - 1)));
                const double error = want - level * 255.0 / (levels[c] - 1);
                carry[size_t(x + 2) * 3 + c] += float(error * 7 / 16);
                next[size_t(x) * 3 + c] += float(error * 3 / 16);
                next[size_t(x + 1) * 3 + c] += float(error * 5 / 16);
                next[size_t(x + 2) * 3 + c] += float(error / 16);
                index = index * levels[c] + level;
            }
            f.pixels[size_t(y) * width + x] = uint8_t(index);
        }
        std::swap(carry, next);
    }
    return f;
}

// A desktop screenshot: a plain background, windows with title bars, lines of small glyphs in
// a handful of colours.
Frame Screenshot(int width, int height) {
    Frame f{width, height, Bytes(size_t(width) * height, 1)};
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            std::fill(f.pixels.begin() + long(y) * width + std::max(0, x0),
                      f.pixels.begin() + long(y) * width + std::min(width, x1), c);
    };
    for (int w = 0; w < 9; ++w) {
        const int x0 = int(Mix(w * 3 + 1) % uint32_t(width * 2 / 3));
        const int y0 = int(Mix(w * 3 + 2) % uint32_t(height * 2 / 3));
        const int x1 =
            std::min(width - 1, x0 + width / 4 + int(Mix(w * 3 + 3) % uint32_t(width / 4)));
        const int y1 =
            std::min(height - 1, y0 + height / 4 + int(Mix(w * 3 + 4) % uint32_t(height / 4)));
        fill(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 2);              // border
        fill(x0, y0, x1, y0 + 24, 3);                         // title bar
        fill(x0, y0 + 24, x1, y1, 4);                         // client area
        for (int line = y0 + 34; line + 12 < y1; line += 18)  // text lines
            for (int gx = x0 + 8; gx + 7 < x1 - 40; gx += 8) {
                const uint32_t glyph = Mix(uint32_t(line * 7919 + gx));
                if ((glyph & 15) == 0) continue;  // a space
                for (int gy = 0; gy < 11; ++gy)
                    for (int bit = 0; bit < 6; ++bit)
                        if (Mix(glyph + gy * 6 + bit) % 3 == 0)
                            f.pixels[size_t(line + gy) * width + gx + bit] =
                                uint8_t(5 + (glyph >> 8) % 3);
            }
    }
    return f;
}

// Writes frames with giflib's encoder: a global table of 256 entries, interlaced if asked, a
// graphic control extension per frame of an animation.
Bytes EncodeWithGiflib(const std::vector<Frame>& frames, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* bytes = static_cast<Bytes*>(g->UserData);
            bytes->insert(bytes->end(), data, data + n);
            return n;
        },
        &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {GifByteType(i * 37), GifByteType(i * 91), GifByteType(i * 53)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, frames.size() > 1);
    EGifPutScreenDesc(gif, frames[0].width, frames[0].height, 8, 0, map);
    int rows[65536];
    for (const Frame& f : frames) {
        if (frames.size() > 1) {
            const GifByteType control[4] = {0x04, 10, 0, 0};  // disposal 1, 10/100 s
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EGifPutImageDesc(gif, 0, 0, f.width, f.height, interlaced, nullptr);
        if (interlaced)
            gif_lzw::InterlacedRowOrder(f.height, rows);
        else
            for (int y = 0; y < f.height; ++y) rows[y] = y;
        for (int i = 0; i < f.height; ++i)
            EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()) + size_t(rows[i]) * f.width,
                        f.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// ---- the decoders ------------------------------------------------------------------------------

// Each answers the frame pixels it produced (for the rate) and frees everything.
int64_t DecodeOurs(const Bytes& file) {
    TReadOnlyMemoryStream stream(file.data(), int64_t(file.size()));
    TGIFImage image;
    image.LoadFromStream(&stream);
    int64_t pixels = 0;
    for (int i = 0; i < image.GetImages()->GetCount(); ++i)
        pixels += image.GetImages()->GetImage(i)->GetDataSize();
    return pixels;
}

int64_t DecodeGiflib(const Bytes& file) {
    struct Reader {
        const Bytes* bytes;
        size_t at;
    } reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* g, GifByteType* out, int n) {
            auto* r = static_cast<Reader*>(g->UserData);
            const int got = int(std::min<size_t>(size_t(n), r->bytes->size() - r->at));
            std::memcpy(out, r->bytes->data() + r->at, size_t(got));
            r->at += size_t(got);
            return got;
        },
        &error);
    int64_t pixels = 0;
    if (gif && DGifSlurp(gif) == GIF_OK)
        for (int i = 0; i < gif->ImageCount; ++i)
            pixels +=
                int64_t(gif->SavedImages[i].ImageDesc.Width) * gif->SavedImages[i].ImageDesc.Height;
    DGifCloseFile(gif, &error);
    return pixels;
}

int64_t DecodeStb(const Bytes& file) {
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* rgba = stbi_load_gif_from_memory(file.data(), int(file.size()), &delays, &width,
                                              &height, &frames, &channels, 4);
    stbi_image_free(rgba);
    stbi_image_free(delays);
    return int64_t(width) * height * frames;
}

struct Decoder {
    const char* name;
    int64_t (*decode)(const Bytes&);
};
const Decoder kDecoders[] = {{"ours", DecodeOurs}, {"giflib", DecodeGiflib}, {"stb", DecodeStb}};

// ---- measuring ---------------------------------------------------------------------------------

Bytes ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// Best rate of several decodes, in megapixels per second.
double Steady(const Decoder& d, const Bytes& file) {
    double best = 0;
    const auto start = Clock::now();
    for (int run = 0; run < 25 && (run < 3 || Clock::now() - start < std::chrono::seconds(3));
         ++run) {
        const auto t0 = Clock::now();
        const int64_t pixels = d.decode(file);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::max(best, pixels / seconds / 1e6);
    }
    return best;
}

// The first decode of a new process, median of three processes.
double Fresh(const char* name, const QString& path, int64_t pixels) {
    std::vector<double> rates;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--once", name, path});
        child.waitForFinished(-1);
        const double seconds = child.readAllStandardOutput().trimmed().toDouble();
        if (seconds > 0) rates.push_back(pixels / seconds / 1e6);
    }
    if (rates.empty()) return 0;
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

QString CorpusFolder() {
    const QByteArray given = qgetenv("MIRANDEL_GIF_CORPUS");
    if (!given.isEmpty()) return QString::fromLocal8Bit(given);
    const QString beside = QStringLiteral(MIRANDEL_TEST_DATA) + "/../../../shared/corpus/gif";
    if (QDir(beside).exists()) return QDir(beside).canonicalPath();
    return QStringLiteral(MIRANDEL_TEST_DATA) + "/gif";
}

int RunAll() {
    QTemporaryDir dir;
    struct Case {
        QString name, path;
    };
    std::vector<Case> cases;
    auto add = [&](const QString& name, const Bytes& bytes) {
        const QString path = dir.filePath(name + ".gif");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        cases.push_back({name, path});
    };
    std::fprintf(stderr, "generating pictures...\n");
    add("photo 4000x3000", EncodeWithGiflib({Photo(4000, 3000, 0)}, false));
    add("screenshot 3840x2160", EncodeWithGiflib({Screenshot(3840, 2160)}, false));
    add("interlaced 2000x1500", EncodeWithGiflib({Photo(2000, 1500, 1)}, true));
    std::vector<Frame> animation;
    for (int i = 0; i < 100; ++i) animation.push_back(Photo(500, 400, i));
    add("animation 100x500x400", EncodeWithGiflib(animation, false));
    // The large files of the corpus (above 200 KB).
    const QDir corpus(CorpusFolder());
    for (const QFileInfo& info : corpus.entryInfoList({"*.gif"}, QDir::Files, QDir::Size))
        if (info.size() > 200 * 1024) cases.push_back({info.fileName(), info.filePath()});

    std::printf("%-38s %8s  %-44s  %-44s\n", "file", "MB",
                "steady Mpx/s: ours giflib stb (ours/giflib)",
                "fresh Mpx/s: ours giflib stb (ours/giflib)");
    for (const Case& c : cases) {
        const Bytes file = ReadFile(c.path);
        const int64_t pixels = DecodeOurs(file);
        if (DecodeGiflib(file) != pixels)
            std::fprintf(stderr, "%s: pixel counts differ\n", qPrintable(c.name));
        double steady[3], fresh[3];
        for (int d = 0; d < 3; ++d) {
            steady[d] = Steady(kDecoders[d], file);
            fresh[d] = Fresh(kDecoders[d].name, c.path, pixels);
        }
        std::printf("%-38s %8.2f  %8.1f %8.1f %8.1f  (x%.2f)       %8.1f %8.1f %8.1f  (x%.2f)\n",
                    qPrintable(c.name), file.size() / 1e6, steady[0], steady[1], steady[2],
                    steady[0] / steady[1], fresh[0], fresh[1], fresh[2], fresh[0] / fresh[1]);
        std::fflush(stdout);
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--once") {
        const Bytes file = ReadFile(QString::fromLocal8Bit(argv[3]));
        for (const Decoder& d : kDecoders)
            if (d.name == std::string(argv[2])) {
                const auto t0 = Clock::now();
                d.decode(file);
                std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - t0).count());
                return 0;
            }
        return 1;
    }
    return RunAll();
}
