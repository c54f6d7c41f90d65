// tests/gif: the GIF unit's tests: the LZW decoder beside a plain one, reading, the object
// model, colour tables, extension blocks, rendering and drawing, real files beside giflib, and
// the animation painters (with a stress test of a thousand cycles).
//
// Helpers of the GIF tests: byte fixtures built in the test, LZW code packing, and loading a
// fixture while recording warnings, progress and where the stream was left.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GIFImage.h"

namespace gif_test {
using Bytes = std::vector<uint8_t>;

// Concatenates byte runs: Join({header, frame, {0x3B}}).
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Packs codes (value, bit width), least significant bit first, as GIF image data does.
inline Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (auto [value, width] : codes) {
        bits |= uint32_t(value) << count;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(uint8_t(bits));
    return out;
}

// Image data: the minimum code size byte, the data split into sub-blocks, the terminator.
inline Bytes ImageData(int minCodeSize, const Bytes& data, bool terminate = true) {
    Bytes out{uint8_t(minCodeSize)};
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    if (terminate) out.push_back(0);
    return out;
}

// "GIF89a", a logical screen of width x height and, when colors > 0, a global table of
// `colors` entries (a power of two from 2 to 256) whose entry i is (i, i, i).
inline Bytes Header(int width, int height, int colors = 4) {
    int bits = 0;
    while (colors > 0 && (2 << bits) < colors) ++bits;
    Bytes out{'G',
              'I',
              'F',
              '8',
              '9',
              'a',
              uint8_t(width),
              uint8_t(width >> 8),  // screen width
              uint8_t(height),
              uint8_t(height >> 8),                                    // screen height
              uint8_t(colors > 0 ? 0x80 | (bits << 4) | bits : 0x00),  // packed fields
              0,                                                       // background index
              0};                                                      // aspect ratio
    for (int i = 0; colors > 0 && i < (2 << bits); ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return out;
}

// An image descriptor at (0, 0) without a local table.
inline Bytes Descriptor(int width, int height, bool interlaced = false) {
    return {0x2C,  // image separator
            0,
            0,
            0,
            0,  // left, top
            uint8_t(width),
            uint8_t(width >> 8),  // width
            uint8_t(height),
            uint8_t(height >> 8),                // height
            uint8_t(interlaced ? 0x40 : 0x00)};  // packed fields
}

// A graphic control extension.
inline Bytes ControlExtension(uint8_t packed, uint16_t delay = 0, uint8_t transparent = 0) {
    return {0x21,
            0xF9,    // introducer, label
            4,       // block size
            packed,  // disposal, user input, transparency
            uint8_t(delay),
            uint8_t(delay >> 8),  // delay
            transparent,          // transparent colour index
            0};                   // terminator
}

inline Bytes Comment(const std::string& text) {
    Bytes out{0x21, 0xFE, uint8_t(text.size())};  // introducer, label, sub-block size
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);  // terminator
    return out;
}

// A 2 x 2 frame whose pixels are 1, 2, 3, 0 (m = 2: clear 4, end 5; codes grow from 3 to 4
// bits once the table reaches entry 8, after the third pixel).
inline Bytes SmallFrame() {
    return Join({Descriptor(2, 2),
                 ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}}))});
}

struct Warning {
    TObject* sender;
    QString text;
};

struct ProgressReport {
    TProgressStage stage;
    int percent;
    bool redraw;
    QString message;
};

// The outcome of loading bytes into a new image.
struct LoadResult {
    std::unique_ptr<TGIFImage> image = std::make_unique<TGIFImage>();
    std::vector<Warning> warnings;
    std::vector<ProgressReport> progress;
    std::optional<QString> error;  // the GIFException's message, if one ended the load
    std::string errorClass;
    int64_t position = 0;  // where the stream stood afterwards
    int64_t size = 0;

    QStringList WarningTexts() const {
        QStringList texts;
        for (const Warning& w : warnings) texts << w.text;
        return texts;
    }
    TGIFSubImage* Frame(int i) const { return image->GetImages()->GetImage(i); }
    int FrameCount() const { return image->GetImages()->GetCount(); }
    std::vector<uint8_t> Pixels(int i) const {
        TGIFSubImage* f = Frame(i);
        return std::vector<uint8_t>(f->GetData(), f->GetData() + f->GetDataSize());
    }
};

inline LoadResult Load(const Bytes& bytes) {
    LoadResult r;
    r.image->OnWarning = [&r](TObject* sender, TGIFSeverity, const QString& text) {
        r.warnings.push_back({sender, text});
    };
    r.image->OnProgress = [&r](TObject*, TProgressStage stage, uint8_t percent, bool redraw,
                               const TRect&, const QString& message) {
        r.progress.push_back({stage, percent, redraw, message});
    };
    TReadOnlyMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    try {
        r.image->LoadFromStream(&stream);
    } catch (const Exception& e) {
        r.error = e.Message();
        r.errorClass = e.ClassName();
    }
    r.image->OnWarning = nullptr;
    r.image->OnProgress = nullptr;
    r.position = stream.GetPosition();
    r.size = int64_t(bytes.size());
    return r;
}

inline QString TestData(const QString& relative) {
    return QStringLiteral(MIRANDEL_TEST_DATA) + "/" + relative;
}
}  // namespace gif_test
