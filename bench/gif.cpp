// GIF decoding through TGIFImage::LoadFromStream beside giflib's DGifSlurp, Wuffs and stb_image,
// on the same files, in paired rounds (see paired.h): generated pictures (a 4000 x 3000 photo, a
// 3840 x 2160 flat screenshot, a 2000 x 1500 interlaced photo, a 100-frame 500 x 400
// animation), written by giflib's encoder so that no decoder reads its own encoder's habits, and
// the large GIFs of the sample corpus when it can be found.
//
// The photos are a real photograph (the sample JPEG of tests/data), tiled at its own scale to the
// size wanted and reduced to 256 colours with error diffusion, as converters make GIFs of photos:
// they compress like the photograph itself (the bits per pixel of both are printed).
//
// Each side goes from the file's bytes in memory to every frame's pixels in memory, and frees
// them: ours builds the object model with one colour index per pixel, giflib its SavedImages
// with one index per pixel, Wuffs decodes every frame to indexes on its canvas (the same work).
// stb_image and Wuffs to BGRA compose every frame into 32-bit pixels (more work per pixel): they
// are shown for reference and stay out of the summary.
//
// Wuffs is a peer for measuring only: its columns exist when CMake is given its folder
// (-DMIRANDEL_WUFFS_DIR=.../peers/wuffs), and are left out otherwise.
//
//   bench_gif                       all cases (corpus: $MIRANDEL_GIF_CORPUS, else
//                                   $MIRANDEL_SHARED_DIR/corpus/gif, else ../shared/corpus/gif
//                                   beside the source tree, else the largest of tests/data/gif)
//   bench_gif --write DIR           writes the generated cases into DIR, and nothing else
//   bench_gif FILE...               only these files (cases written by --write, say)
//   bench_gif --steady FILE...      only steady rounds of the contenders in the summary
//   bench_gif --first-use NAME FILE one decode by a contender in this fresh process
#include <gif_lib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#ifdef MIRANDEL_WUFFS_C
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include MIRANDEL_WUFFS_C
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "GIFLzw.h"
#include "paired.h"
#include "photograph.h"

namespace {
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

// A picture reduced to a 6 x 7 x 6 colour cube with Floyd-Steinberg error diffusion.
Frame Reduce(const QImage& picture) {
    const int width = picture.width(), height = picture.height();
    Frame f{width, height, Bytes(size_t(width) * height)};
    std::vector<float> carry(size_t(width + 2) * 3, 0.f), next(carry.size(), 0.f);
    for (int y = 0; y < height; ++y) {
        std::fill(next.begin(), next.end(), 0.f);
        for (int x = 0; x < width; ++x) {
            const QRgb c = reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x];
            const double rgb[3] = {double(qRed(c)), double(qGreen(c)), double(qBlue(c))};
            const int levels[3] = {6, 7, 6};
            int index = 0;
            for (int k = 0; k < 3; ++k) {
                const double want = std::clamp(rgb[k] + carry[size_t(x + 1) * 3 + k], 0.0, 255.0);
                const int level = int(std::lround(want / 255.0 * (levels[k] - 1)));
                const double error = want - level * 255.0 / (levels[k] - 1);
                carry[size_t(x + 2) * 3 + k] += float(error * 7 / 16);
                next[size_t(x) * 3 + k] += float(error * 3 / 16);
                next[size_t(x + 1) * 3 + k] += float(error * 5 / 16);
                next[size_t(x + 2) * 3 + k] += float(error / 16);
                index = index * levels[k] + level;
            }
            f.pixels[size_t(y) * width + x] = uint8_t(index);
        }
        std::swap(carry, next);
    }
    return f;
}

// The tiled photograph, from column `shift`, as a converter makes a GIF of it.
Frame Photo(int width, int height, int shift) {
    return Reduce(bench::TiledPhotograph(width, height, shift));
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

#ifdef MIRANDEL_WUFFS_C
// Every frame decoded onto one canvas in `format` (indexes or BGRA), as Wuffs' own programs do;
// the canvas, the work buffer and the decoder are allocated and freed as by the other sides.
int64_t DecodeWuffs(const Bytes& file, uint32_t format, uint32_t bytesPerPixel) {
    wuffs_gif__decoder* decoder = wuffs_gif__decoder__alloc();
    if (!decoder) std::abort();
    wuffs_base__io_buffer src =
        wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(file.data()), file.size(), true);
    wuffs_base__image_config config{};
    int64_t pixels = 0;
    if (!wuffs_gif__decoder__decode_image_config(decoder, &config, &src).repr) {
        const uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
        const uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
        wuffs_base__pixel_config__set(&config.pixcfg, format, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE,
                                      w, h);
        const size_t palette = bytesPerPixel == 1 ? 1024 : 0;
        const size_t canvasSize = palette + size_t(w) * h * bytesPerPixel;
        auto* canvas = static_cast<uint8_t*>(std::malloc(canvasSize));
        const size_t workSize = size_t(wuffs_gif__decoder__workbuf_len(decoder).max_incl);
        auto* work = static_cast<uint8_t*>(std::malloc(std::max<size_t>(workSize, 1)));
        wuffs_base__pixel_buffer buffer{};
        if (canvas && work &&
            !wuffs_base__pixel_buffer__set_from_slice(&buffer, &config.pixcfg,
                                                      wuffs_base__make_slice_u8(canvas, canvasSize))
                 .repr) {
            for (;;) {
                wuffs_base__frame_config frame{};
                if (wuffs_gif__decoder__decode_frame_config(decoder, &frame, &src).repr) break;
                if (wuffs_gif__decoder__decode_frame(
                        decoder, &buffer, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                        wuffs_base__make_slice_u8(work, workSize), nullptr)
                        .repr)
                    break;
                const wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&frame);
                pixels += int64_t(r.max_excl_x - r.min_incl_x) * (r.max_excl_y - r.min_incl_y);
            }
        }
        std::free(work);
        std::free(canvas);
    }
    std::free(decoder);
    return pixels;
}

int64_t DecodeWuffsIndexes(const Bytes& file) {
    return DecodeWuffs(file, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY, 1);
}
int64_t DecodeWuffsBgra(const Bytes& file) {
    return DecodeWuffs(file, WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL, 4);
}
#endif

struct Decoder {
    const char* name;
    int64_t (*decode)(const Bytes&);
    bool compared;  // the same work as ours: goes into the summary
};
const Decoder kDecoders[] = {{"ours", DecodeOurs, true},
                             {"giflib", DecodeGiflib, true},
#ifdef MIRANDEL_WUFFS_C
                             {"wuffs", DecodeWuffsIndexes, true},
                             {"wuffs BGRA", DecodeWuffsBgra, false},
#endif
                             {"stb RGBA", DecodeStb, false}};

// ---- measuring ---------------------------------------------------------------------------------

Bytes ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

QString CorpusFolder() {
    const QByteArray given = qgetenv("MIRANDEL_GIF_CORPUS");
    if (!given.isEmpty()) return QString::fromLocal8Bit(given);
    const QString shared = qEnvironmentVariable("MIRANDEL_SHARED_DIR");
    const QString beside = shared.isEmpty()
                               ? QStringLiteral(MIRANDEL_TEST_DATA) + "/../../../shared/corpus/gif"
                               : shared + "/corpus/gif";
    if (QDir(beside).exists()) return QDir(beside).canonicalPath();
    return QStringLiteral(MIRANDEL_TEST_DATA) + "/gif";
}

struct Case {
    QString name, path;
};

double BitsPerPixel(const Bytes& file, int64_t pixels) {
    return pixels ? file.size() * 8.0 / double(pixels) : 0;
}

// Steady rounds only, of ours and the peers that do the same work: a quick check while working
// on the decoder.
void MeasureSteady(const Case& c) {
    const Bytes file = ReadFile(c.path);
    std::vector<bench::Contender> contenders;
    std::vector<bool> compared;
    for (const Decoder& d : kDecoders)
        if (d.compared) {
            contenders.push_back({d.name, [&file, &d] { d.decode(file); }});
            compared.push_back(true);
        }
    bench::Report(c.name.toStdString(), bench::Steady(contenders, 3 * bench::kRounds), {},
                  compared);
}

void Measure(const Case& c) {
    const Bytes file = ReadFile(c.path);
    const int64_t pixels = DecodeOurs(file);
    for (const Decoder& d : kDecoders)
        if (d.compared && d.decode(file) != pixels)
            std::fprintf(stderr, "%s: %s decodes another number of pixels\n", qPrintable(c.name),
                         d.name);
    std::vector<bench::Contender> contenders;
    std::vector<std::string> names;
    std::vector<bool> compared;
    for (const Decoder& d : kDecoders) {
        contenders.push_back({d.name, [&file, &d] { d.decode(file); }});
        names.push_back(d.name);
        compared.push_back(d.compared);
    }
    const bench::Rounds steady = bench::Steady(contenders);
    const bench::Rounds first = bench::FirstUse(names, [&](size_t k) {
        return std::vector<std::string>{names[k], c.path.toStdString()};
    });
    char details[160];
    std::snprintf(details, sizeof details, " (%.2f MB, %.2f bits/pixel, %.1f Mpixel)",
                  file.size() / 1e6, BitsPerPixel(file, pixels), pixels / 1e6);
    bench::Report(c.name.toStdString(), steady, first, compared, details);
}

// Writes the generated cases into `keep` when it is given (and only writes them).
int RunAll(const QString& keep) {
    QTemporaryDir temporary;
    const QDir dir(keep.isEmpty() ? temporary.path() : keep);
    std::vector<Case> cases;
    auto add = [&](const QString& name, const Bytes& bytes) {
        const QString path = dir.filePath(name + ".gif");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        cases.push_back({name, path});
    };
    std::fprintf(stderr, "generating pictures...\n");
    const Frame own = Reduce(bench::Photograph());
    std::printf("The photograph reduced the same way at its own size (%d x %d): %.2f bits/pixel\n",
                own.width, own.height,
                BitsPerPixel(EncodeWithGiflib({own}, false), int64_t(own.width) * own.height));
    std::printf(
        "Ratios: the peer's time / ours, median of %d paired rounds; above 1, ours is "
        "faster\n\n",
        bench::kRounds);
    add("photo 4000x3000", EncodeWithGiflib({Photo(4000, 3000, 0)}, false));
    add("screenshot 3840x2160", EncodeWithGiflib({Screenshot(3840, 2160)}, false));
    add("interlaced 2000x1500", EncodeWithGiflib({Photo(2000, 1500, 77)}, true));
    std::vector<Frame> animation;
    for (int i = 0; i < 100; ++i) animation.push_back(Photo(500, 400, i * 9));
    add("animation 100x500x400", EncodeWithGiflib(animation, false));
    if (!keep.isEmpty()) return 0;
    // The large files of the corpus (above 200 KB).
    const QDir corpus(CorpusFolder());
    for (const QFileInfo& info : corpus.entryInfoList({"*.gif"}, QDir::Files, QDir::Size))
        if (info.size() > 200 * 1024) cases.push_back({info.fileName(), info.filePath()});
    for (const Case& c : cases) Measure(c);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (bench::IsFirstUseChild(argc, argv)) {
        if (argc != 4) return 2;
        const Bytes file = ReadFile(QString::fromLocal8Bit(argv[3]));
        for (const Decoder& d : kDecoders)
            if (d.name == std::string(argv[2]))
                return bench::FirstUseChild([&] { d.decode(file); });
        return 2;
    }
    if (argc >= 2 && std::string(argv[1]) != "--write") {
        const bool steadyOnly = std::string(argv[1]) == "--steady";
        for (int i = steadyOnly ? 2 : 1; i < argc; ++i) {
            const QString path = QString::fromLocal8Bit(argv[i]);
            (steadyOnly ? MeasureSteady : Measure)({QFileInfo(path).completeBaseName(), path});
        }
        return 0;
    }
    return RunAll(argc == 3 ? argv[2] : QString());
}
