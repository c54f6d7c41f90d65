// GIF optimising beside gifsicle -O3 and ImageMagick's -layers Optimize, on every animated GIF of
// the test data and of the shared corpus: each program run as a user runs it, file by file.
//
// Sizes: each file's input, ours (mirandel-outil gif --optimiser), gifsicle's and ImageMagick's,
// and the totals; the goals are a total no larger than gifsicle's and no file of ours larger
// than its input.
// Faithfulness: every file we write must show what its input shows, step by step (a composed
// frame and how long it stays; GIFOptimize.h), as four decoders see them: our reader, giflib,
// Qt's GIF reader (which composes frames itself) and Wuffs (when built with it), each comparing
// its view of our file with its own view of the input.
// Time: the three programs over the whole set in paired, interleaved rounds (paired.h), processor
// time of the children, steady (allocator keeping freed memory) and first use.
//
//   bench_gif_optimize [GIF_DIR ...]   default: tests/data/gif and $MIRANDEL_SHARED_DIR/corpus/gif
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/gif/GiflibSteps.h"
#include "GIFImage.h"
#include "GIFOptimize.h"
#include "paired.h"
#include "programs.h"

#ifdef MIRANDEL_WUFFS_C
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include MIRANDEL_WUFFS_C
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<gif_optimize::TShownStep>;

Bytes ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// ---- four views of what a file shows ------------------------------------------------------------

Steps OurSteps(const Bytes& file) {
    TGIFImage image;
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    stream.SetPosition(0);
    try {
        image.LoadFromStream(&stream);
    } catch (const Exception&) {
        return {};
    }
    return gif_optimize::ShownSteps(&image);
}

void AddStep(Steps& steps, const gif_optimize::TScreen& screen, uint64_t delay) {
    const uint64_t fingerprint = gif_optimize::Fingerprint(screen);
    if (!steps.empty() && steps.back().Fingerprint == fingerprint)
        steps.back().Delay += delay;
    else
        steps.push_back({fingerprint, delay});
}

// Qt composes the frames itself; a transparent pixel counts as transparent whatever its colour.
Steps QtSteps(const Bytes& file) {
    QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    Steps steps;
    for (;;) {
        const int delay = reader.nextImageDelay();
        const QImage image = reader.read();
        if (image.isNull()) break;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        gif_optimize::TScreen screen;
        for (int y = 0; y < argb.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) screen.push_back(qAlpha(row[x]) ? row[x] : 0);
        }
        AddStep(steps, screen, uint64_t(delay / 10));
    }
    return steps;
}

#ifdef MIRANDEL_WUFFS_C
// Wuffs decodes each frame onto a canvas (transparent pixels left as they are); the disposals
// are applied here as its own example programs apply them.
Steps WuffsSteps(const Bytes& file) {
    Steps steps;
    wuffs_gif__decoder* decoder = wuffs_gif__decoder__alloc();
    wuffs_base__io_buffer src =
        wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(file.data()), file.size(), true);
    wuffs_base__image_config config{};
    if (decoder && !wuffs_gif__decoder__decode_image_config(decoder, &config, &src).repr) {
        const uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
        const uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
        wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL,
                                      WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
        std::vector<uint32_t> canvas(size_t(w) * h, 0), saved;
        std::vector<uint8_t> work(
            std::max<size_t>(size_t(wuffs_gif__decoder__workbuf_len(decoder).max_incl), 1));
        wuffs_base__pixel_buffer buffer{};
        wuffs_base__pixel_buffer__set_from_slice(
            &buffer, &config.pixcfg,
            wuffs_base__make_slice_u8(reinterpret_cast<uint8_t*>(canvas.data()),
                                      canvas.size() * 4));
        for (;;) {
            wuffs_base__frame_config frame{};
            if (wuffs_gif__decoder__decode_frame_config(decoder, &frame, &src).repr) break;
            const uint8_t disposal = wuffs_base__frame_config__disposal(&frame);
            if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) saved = canvas;
            if (wuffs_gif__decoder__decode_frame(
                    decoder, &buffer, &src, WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
                    wuffs_base__make_slice_u8(work.data(), work.size()), nullptr)
                    .repr)
                break;
            gif_optimize::TScreen screen(canvas.size());
            for (size_t i = 0; i < canvas.size(); ++i) screen[i] = canvas[i] >> 24 ? canvas[i] : 0;
            AddStep(steps, screen, uint64_t(wuffs_base__frame_config__duration(&frame) / 7056000));
            const wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&frame);
            if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND)
                for (uint32_t y = r.min_incl_y; y < r.max_excl_y; ++y)
                    std::fill_n(canvas.begin() + ptrdiff_t(y * w + r.min_incl_x),
                                r.max_excl_x - r.min_incl_x, 0u);
            if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) canvas = saved;
        }
    }
    std::free(decoder);
    return steps;
}
#endif

struct View {
    const char* name;
    Steps (*steps)(const Bytes&);
};
const View kViews[] = {{"ours", OurSteps},
                       {"giflib", gif_test::GiflibSteps},
                       {"Qt", QtSteps},
#ifdef MIRANDEL_WUFFS_C
                       {"Wuffs", WuffsSteps}
#endif
};

// ---- the files
// -----------------------------------------------------------------------------------

// Animated: more than one frame with pixels, as our reader reads it.
bool Animated(const std::string& path) {
    TGIFImage image;
    try {
        image.LoadFromFile(QString::fromStdString(path));
    } catch (const Exception&) {
        return false;
    }
    int frames = 0;
    for (int i = 0; i < image.GetImages()->GetCount(); ++i)
        frames += !image.GetImages()->GetImage(i)->GetEmpty();
    return frames > 1;
}

std::vector<std::string> AnimatedFiles(const std::vector<QString>& dirs) {
    std::vector<std::string> files;
    for (const QString& dir : dirs)
        for (const QString& name : QDir(dir).entryList({"*.gif"}, QDir::Files, QDir::Name)) {
            const std::string path = QDir(dir).filePath(name).toStdString();
            if (Animated(path)) files.push_back(path);
        }
    return files;
}

std::string FindProgram(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<QString> dirs;
    for (int i = 1; i < argc; ++i) dirs.push_back(QString::fromLocal8Bit(argv[i]));
    if (dirs.empty()) {
        dirs.push_back(MIRANDEL_TEST_DATA "/gif");
        const QString shared = qEnvironmentVariable("MIRANDEL_SHARED_DIR");
        if (!shared.isEmpty()) dirs.push_back(shared + "/corpus/gif");
    }
    const std::vector<std::string> files = AnimatedFiles(dirs);
    const std::string gifsicle = FindProgram({"/usr/bin/gifsicle"});
    const std::string convert =
        FindProgram({"/usr/bin/convert-im6.q16", "/usr/bin/convert", "/usr/bin/magick"});
    if (gifsicle.empty() || convert.empty()) {
        std::printf("gifsicle or ImageMagick's convert is not installed\n");
        return 1;
    }
    QTemporaryDir out;
    const auto output = [&](size_t contender, size_t f) {
        return out.filePath(QString("%1-%2.gif").arg(contender).arg(f)).toStdString();
    };
    const auto command = [&](size_t contender, size_t f) -> std::vector<std::string> {
        const std::string& in = files[f];
        const std::string to = output(contender, f);
        switch (contender) {
            case 0:
                return {MIRANDEL_OUTIL, "gif", in, to, "--optimiser"};
            case 1:
                return {gifsicle, "-O3", in, "-o", to};
            default:
                return {convert, in, "-layers", "Optimize", to};
        }
    };
    const std::vector<std::string> names{"mirandel-outil --optimiser", "gifsicle -O3",
                                         "ImageMagick -layers Optimize"};

    // Sizes and faithfulness, file by file.
    std::printf("%-44s %9s %9s %9s %9s  %s\n", "file", "input", "ours", "gifsicle", "magick",
                "ours shows the input's frames (ours giflib Qt Wuffs)");
    uint64_t total[4] = {0, 0, 0, 0};
    int larger = 0, unfaithful = 0, failed = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        uint64_t size[4] = {ReadFile(files[f]).size(), 0, 0, 0};
        for (size_t c = 0; c < 3; ++c) {
            if (bench_programs::Run(command(c, f)).status != 0) ++failed;
            size[c + 1] = ReadFile(output(c, f)).size();
        }
        const Bytes input = ReadFile(files[f]), ours = ReadFile(output(0, f));
        std::string verdicts;
        for (const View& view : kViews) {
            const bool same = !ours.empty() && view.steps(ours) == view.steps(input);
            unfaithful += !same;
            verdicts += std::string(" ") + view.name + (same ? " yes" : " NO");
        }
        larger += size[1] > size[0];
        for (int k = 0; k < 4; ++k) total[k] += size[k];
        std::printf("%-44s %9llu %9llu %9llu %9llu %s\n",
                    QFileInfo(QString::fromStdString(files[f])).fileName().toStdString().c_str(),
                    (unsigned long long)size[0], (unsigned long long)size[1],
                    (unsigned long long)size[2], (unsigned long long)size[3], verdicts.c_str());
    }
    std::printf("%-44s %9llu %9llu %9llu %9llu\n", "total", (unsigned long long)total[0],
                (unsigned long long)total[1], (unsigned long long)total[2],
                (unsigned long long)total[3]);
    std::printf(
        "%zu animated files; ours/gifsicle %.4f, ours/magick %.4f; ours larger than the "
        "input: %d; frames shown differently: %d; failed runs: %d\n\n",
        files.size(), double(total[1]) / double(total[2]), double(total[1]) / double(total[3]),
        larger, unfaithful, failed);

    // Time: each contender over the whole set, in paired rounds.
    const auto runner = [&](bool steady) {
        return [&, steady](size_t c) {
            double seconds = 0;
            for (size_t f = 0; f < files.size(); ++f)
                seconds += bench_programs::Run(command(c, f), steady).cpu;
            return seconds;
        };
    };
    const bench::Rounds steady = bench::SteadyTimed(names, runner(true));
    const bench::Rounds first = bench::Interleave(names, bench::kRounds, runner(false));
    bench::Report("optimising " + std::to_string(files.size()) + " animated GIFs", steady, first,
                  {false, true, true});
    return 0;
}
