// PCX decoding through TPCXBitmap::LoadFromStream beside SDL2_image's PCX reader, on the same
// generated files, in paired rounds (see paired.h): a 4000 x 3000 photo (the sample photograph
// tiled, see photograph.h) and a 3840 x 2160 flat screenshot, each as a 256-colour file and as a
// 16-colour (1 bit x 4 planes) file. The whole path is timed on both sides, from the file's
// bytes in memory to a picture in memory and its release: for ours the header, decoding, BMP
// assembly and TBitmap's own load of that BMP.
//
//   bench_pcx                      all cases
//   bench_pcx --keep DIR           all cases, leaving the generated files in DIR
//   bench_pcx --first-use ours|sdl FILE  one decode in this fresh process
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Pcxctrl.h"
#include "paired.h"
#include "photograph.h"
#include "synthetic.h"

namespace {
using Bytes = std::vector<uint8_t>;

// ---- test pictures ---------------------------------------------------------------------------

// An indexed picture and its colour table.
struct Indexed {
    int width = 0, height = 0;
    Bytes pixels;            // one colour index per pixel, rows top to bottom
    uint8_t palette[768]{};  // red, green, blue per entry
};

using bench::Hash;
using bench::kBayer4;

// The tiled sample photograph's colour at (x, y).
void PhotoRgb(const QImage& photo, int x, int y, double rgb[3]) {
    const QRgb c = reinterpret_cast<const QRgb*>(photo.constScanLine(y))[x];
    rgb[0] = qRed(c), rgb[1] = qGreen(c), rgb[2] = qBlue(c);
}

// 256 colours: a 6 x 7 x 6 colour cube (252 entries) and four greys, ordered dithering.
Indexed Photo256(int w, int h) {
    Indexed p;
    p.width = w, p.height = h;
    p.pixels.resize(size_t(w) * h);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) {
                const int i = r * 42 + g * 6 + b;
                p.palette[3 * i] = uint8_t(r * 51), p.palette[3 * i + 1] = uint8_t(g * 255 / 6);
                p.palette[3 * i + 2] = uint8_t(b * 51);
            }
    for (int i = 252; i < 256; ++i) std::fill_n(p.palette + 3 * i, 3, uint8_t((i - 251) * 50));
    const auto level = [](double v, int levels, double dither) {
        const double scaled = std::clamp(v, 0.0, 255.0) / 255.0 * (levels - 1) + dither;
        return std::clamp(int(scaled), 0, levels - 1);
    };
    const QImage photo = bench::TiledPhotograph(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3];
            PhotoRgb(photo, x, y, rgb);
            const double d = (kBayer4[y & 3][x & 3] + 0.5) / 16.0;
            p.pixels[size_t(y) * w + x] =
                uint8_t(level(rgb[0], 6, d) * 42 + level(rgb[1], 7, d) * 6 + level(rgb[2], 6, d));
        }
    return p;
}

// The 16 colours of the classic VGA text palette.
constexpr uint8_t kVga16[48] = {0,   0,  0,  0,   0,  170, 0,   170, 0,  0,   170, 170,
                                170, 0,  0,  170, 0,  170, 170, 85,  0,  170, 170, 170,
                                85,  85, 85, 85,  85, 255, 85,  255, 85, 85,  255, 255,
                                255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255};

int Nearest16(const double rgb[3]) {
    int best = 0;
    double bestDistance = 1e30;
    for (int i = 0; i < 16; ++i) {
        double distance = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = rgb[c] - kVga16[3 * i + c];
            distance += d * d;
        }
        if (distance < bestDistance) bestDistance = distance, best = i;
    }
    return best;
}

Indexed Photo16(int w, int h) {
    Indexed p;
    p.width = w, p.height = h;
    p.pixels.resize(size_t(w) * h);
    std::copy_n(kVga16, 48, p.palette);
    const QImage photo = bench::TiledPhotograph(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3];
            PhotoRgb(photo, x, y, rgb);
            const double d = (kBayer4[y & 3][x & 3] - 7.5) * 6.0;
            for (double& c : rgb) c += d;
            p.pixels[size_t(y) * w + x] = uint8_t(Nearest16(rgb));
        }
    return p;
}

// A desktop screenshot: a plain background, windows with borders and title bars, lines of
// small glyphs, and buttons. `colours` maps the 12 roles to indices of the file's palette.
Indexed Screen(int w, int h, const uint8_t colours[12]) {
    enum {
        Desktop,
        Border,
        Title,
        TitleText,
        Window,
        Text,
        Button,
        ButtonText,
        Shadow,
        Link,
        Select,
        SelectText
    };
    Indexed p;
    p.width = w, p.height = h;
    p.pixels.assign(size_t(w) * h, colours[Desktop]);
    const auto fill = [&](int x0, int y0, int x1, int y1, int role) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y)
            std::fill(p.pixels.begin() + size_t(y) * w + x0, p.pixels.begin() + size_t(y) * w + x1,
                      colours[role]);
    };
    // Glyphs of 7 x 12 cells from a fixed pseudo-random 5 x 9 pattern per character.
    const auto text = [&](int x0, int y0, int chars, int role, uint32_t seed) {
        for (int c = 0; c < chars; ++c) {
            const uint32_t glyph = Hash(seed * 131 + c);
            if ((glyph & 7) == 0) continue;  // a space
            for (int gy = 0; gy < 9; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (Hash(glyph + gy * 5 + gx) & 1)
                        fill(x0 + c * 7 + gx, y0 + gy + 2, x0 + c * 7 + gx + 1, y0 + gy + 3, role);
        }
    };
    for (int win = 0; win < 14; ++win) {
        const uint32_t r = Hash(win + 1000);
        const int ww = 700 + int(r % 900), wh = 450 + int((r >> 10) % 700);
        const int wx = int(Hash(win + 2000) % uint32_t(std::max(1, w - ww)));
        const int wy = int(Hash(win + 3000) % uint32_t(std::max(1, h - wh)));
        fill(wx + 8, wy + 8, wx + ww + 8, wy + wh + 8, Shadow);
        fill(wx, wy, wx + ww, wy + wh, Border);
        fill(wx + 2, wy + 2, wx + ww - 2, wy + 30, Title);
        text(wx + 10, wy + 8, std::min(40, ww / 7 - 4), TitleText, r);
        fill(wx + 2, wy + 30, wx + ww - 2, wy + wh - 2, Window);
        for (int line = 0; wy + 40 + line * 16 < wy + wh - 60; ++line) {
            const int chars = int(Hash(r + line) % uint32_t(std::max(1, ww / 7 - 6)));
            if (line % 9 == 4)
                fill(wx + 6, wy + 38 + line * 16, wx + ww - 6, wy + 54 + line * 16, Select);
            text(wx + 10, wy + 40 + line * 16, chars,
                 line % 9 == 4   ? SelectText
                 : line % 7 == 3 ? Link
                                 : Text,
                 r + line);
        }
        for (int b = 0; b < 3; ++b) {
            const int bx = wx + ww - 3 * 110 + b * 110, by = wy + wh - 44;
            fill(bx, by, bx + 100, by + 32, Button);
            text(bx + 20, by + 9, 8, ButtonText, r + 77 + b);
        }
    }
    return p;
}

Indexed Screen256(int w, int h) {
    // Roles on indices spread over the table, several of them 0xC0 or more.
    const uint8_t colours[12] = {0x3A, 0x10, 0xC8, 0xFF, 0xF0, 0x00,
                                 0xD7, 0x01, 0x07, 0x21, 0x9C, 0xFE};
    Indexed p = Screen(w, h, colours);
    for (int i = 0; i < 256; ++i) {
        p.palette[3 * i] = uint8_t(Hash(i) >> 3), p.palette[3 * i + 1] = uint8_t(Hash(i) >> 11);
        p.palette[3 * i + 2] = uint8_t(Hash(i) >> 19);
    }
    return p;
}

Indexed Screen16(int w, int h) {
    const uint8_t colours[12] = {3, 7, 1, 15, 15, 0, 7, 0, 8, 9, 1, 15};
    Indexed p = Screen(w, h, colours);
    std::copy_n(kVga16, 48, p.palette);
    return p;
}

// ---- PCX writer ------------------------------------------------------------------------------

// Run-length encodes one plane line as PCX writers do: runs of at most 63, single bytes of
// 0xC0 or more as runs of one.
void EncodeLine(const uint8_t* line, int count, Bytes& out) {
    for (int i = 0; i < count;) {
        const uint8_t v = line[i];
        int run = 1;
        while (i + run < count && run < 63 && line[i + run] == v) ++run;
        if (run > 1 || v >= 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(v);
        i += run;
    }
}

Bytes PcxHeader(const Indexed& p, int bits, int planes, int bytesPerLine) {
    Bytes h(128, 0);
    const auto put16 = [&](int at, int v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = uint8_t(bits);
    put16(8, p.width - 1);
    put16(10, p.height - 1);
    put16(12, 72);
    put16(14, 72);
    std::copy_n(p.palette, 48, h.begin() + 16);
    h[65] = uint8_t(planes);
    put16(66, bytesPerLine);
    put16(68, 1);
    return h;
}

Bytes EncodePcx256(const Indexed& p) {
    const int bpl = (p.width + 1) / 2 * 2;
    Bytes file = PcxHeader(p, 8, 1, bpl);
    Bytes line(bpl, 0);
    for (int y = 0; y < p.height; ++y) {
        std::copy_n(p.pixels.begin() + size_t(y) * p.width, p.width, line.begin());
        EncodeLine(line.data(), bpl, file);
    }
    file.push_back(12);
    file.insert(file.end(), p.palette, p.palette + 768);
    return file;
}

Bytes EncodePcx16(const Indexed& p) {
    const int bpl = ((p.width + 7) / 8 + 1) / 2 * 2;
    Bytes file = PcxHeader(p, 1, 4, bpl);
    Bytes planes(4 * size_t(bpl));
    for (int y = 0; y < p.height; ++y) {
        std::fill(planes.begin(), planes.end(), 0);
        for (int x = 0; x < p.width; ++x) {
            const int index = p.pixels[size_t(y) * p.width + x];
            for (int plane = 0; plane < 4; ++plane)
                if (index & (1 << plane)) planes[plane * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        for (int plane = 0; plane < 4; ++plane) EncodeLine(&planes[plane * bpl], bpl, file);
    }
    return file;
}

// ---- the two readers -------------------------------------------------------------------------

QImage DecodeOurs(const Bytes& file) {
    TReadOnlyMemoryStream stream(file.data(), int64_t(file.size()));
    TPCXBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    return bitmap.Image();
}

SDL_Surface* DecodeSdl(const Bytes& file) {
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
    SDL_Surface* surface = IMG_LoadPCX_RW(rw);
    SDL_RWclose(rw);
    if (!surface) {
        std::fprintf(stderr, "SDL2_image: %s\n", IMG_GetError());
        std::abort();
    }
    return surface;
}

void OursOnce(const Bytes& file) {
    TReadOnlyMemoryStream stream(file.data(), int64_t(file.size()));
    TPCXBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    if (bitmap.GetEmpty()) std::abort();
}

void SdlOnce(const Bytes& file) {
    SDL_FreeSurface(DecodeSdl(file));
}

// Both readers must give the same colours for every pixel, or the timing means nothing.
bool SamePixels(const Bytes& file) {
    const QImage ours = DecodeOurs(file).convertToFormat(QImage::Format_RGB888);
    SDL_Surface* sdl = DecodeSdl(file);
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(sdl, SDL_PIXELFORMAT_RGB24, 0);
    bool same = ours.width() == rgb->w && ours.height() == rgb->h;
    for (int y = 0; same && y < rgb->h; ++y)
        same =
            std::memcmp(ours.constScanLine(y), static_cast<uint8_t*>(rgb->pixels) + y * rgb->pitch,
                        size_t(rgb->w) * 3) == 0;
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(sdl);
    return same;
}

Bytes ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

void Compare(const char* name, const Bytes& file, const QDir& dir) {
    if (!SamePixels(file)) {
        std::printf("%-26s PIXELS DIFFER from SDL2_image\n", name);
        return;
    }
    const QString path = dir.filePath(QString(name) + ".pcx");
    char details[64];
    std::snprintf(details, sizeof details, " (%.1f MB)", file.size() / 1e6);
    bench::CompareOnFile(
        name, {{"ours", [&] { OursOnce(file); }}, {"SDL2_image", [&] { SdlOnce(file); }}},
        {"ours", "sdl"}, path.toStdString(), file.data(), file.size(), details);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int child =
        bench::RunFirstUseChild(argc, argv, [](const std::string& key, const std::string& path) {
            return std::function<void()>([key, file = ReadFile(QString::fromStdString(path))] {
                key == "ours" ? OursOnce(file) : SdlOnce(file);
            });
        });
    if (child >= 0) return child;
    QTemporaryDir temporary;
    const QDir dir(argc == 3 && std::string(argv[1]) == "--keep" ? argv[2] : temporary.path());
    std::printf(
        "PCX decode, TPCXBitmap::LoadFromStream vs SDL2_image (ratio = SDL2_image time / our "
        "time, median of %d paired rounds; above 1, ours is faster)\n\n",
        bench::kRounds);
    const Indexed photo256 = Photo256(4000, 3000), photo16 = Photo16(4000, 3000);
    const Indexed screen256 = Screen256(3840, 2160), screen16 = Screen16(3840, 2160);
    Compare("photo 4000x3000 256c", EncodePcx256(photo256), dir);
    Compare("photo 4000x3000 16c", EncodePcx16(photo16), dir);
    Compare("screen 3840x2160 256c", EncodePcx256(screen256), dir);
    Compare("screen 3840x2160 16c", EncodePcx16(screen16), dir);
    return 0;
}
