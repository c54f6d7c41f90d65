#include "PngEncoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Memory.h"
#include "SysUtils.h"

namespace outil {

namespace {

// How the pixels are stored in the file.
struct PngLayout {
    enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6 };
    ColourType colourType = kRgba;
    int bitDepth = 8;
    QList<QRgb> palette;  // straight (not premultiplied) colours, for kPalette
};

// Up to 256 distinct pixel values, each with the index it was first seen at.
class ColourSet {
  public:
    // Answers false, adding nothing, for a 257th colour.
    bool Add(QRgb colour) {
        size_t slot = SlotOf(colour);
        if (index_[slot]) return true;
        if (colours_.size() == 256) return false;
        colours_.push_back(colour);
        keys_[slot] = colour;
        index_[slot] = uint16_t(colours_.size());
        return true;
    }
    // The index of a colour that was added.
    int IndexOf(QRgb colour) const { return index_[SlotOf(colour)] - 1; }
    const std::vector<QRgb>& Colours() const { return colours_; }

  private:
    // Four times as many slots as colours: a probe rarely goes past its first slot.
    static constexpr int kBits = 10;
    size_t SlotOf(QRgb colour) const {
        size_t slot = (colour * 0x9E3779B1u) >> (32 - kBits);
        while (index_[slot] && keys_[slot] != colour) slot = (slot + 1) & ((1 << kBits) - 1);
        return slot;
    }
    std::array<QRgb, 1 << kBits> keys_{};
    std::array<uint16_t, 1 << kBits> index_{};  // 0: free, else the colour's index + 1
    std::vector<QRgb> colours_;
};

bool IsGrey(QRgb c) {
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

// What a 32-bit picture holds: whether every pixel is opaque, whether every pixel is grey, and
// its colours while there are at most 256. The survey stops as soon as nothing it could still
// learn would change the layout.
struct Survey {
    bool opaque = true, grey = true, many = false;
    ColourSet colours;
};

Survey SurveyPixels(const QImage& picture) {
    Survey s;
    const bool alpha = picture.format() != QImage::Format_RGB32;
    const QRgb alphaMask = alpha ? 0 : 0xFF000000u;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        QRgb last = ~(row[0] | alphaMask);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = row[x] | alphaMask;
            if (c == last) continue;
            last = c;
            s.opaque &= qAlpha(c) == 255;
            s.grey &= IsGrey(c);
            if (!s.many && !s.colours.Add(c)) s.many = true;
        }
        if (s.many && !s.grey && (!s.opaque || !alpha)) break;
    }
    return s;
}

// The colours an indexed picture draws in: its table's made opaque, black past the table's
// end, a grey ramp when it has no table.
QList<QRgb> DrawnColours(const QImage& picture, int count) {
    const QList<QRgb> table = picture.colorTable();
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.append(table.isEmpty()    ? qRgb(i, i, i)
                       : i < table.size() ? table[i] | 0xFF000000u
                                          : 0xFF000000u);
    return colours;
}

int LargestIndex(const QImage& picture) {
    int largest = 0;
    for (int y = 0; y < picture.height() && largest < 255; ++y) {
        const uint8_t* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) largest = std::max<int>(largest, row[x]);
    }
    return largest;
}

int DepthFor(qsizetype colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

bool IsGreyRamp(const QList<QRgb>& colours) {
    for (qsizetype i = 0; i < colours.size(); ++i)
        if (colours[i] != qRgb(int(i), int(i), int(i))) return false;
    return true;
}

PngLayout IndexedLayout(const QImage& picture) {
    PngLayout layout;
    layout.palette = DrawnColours(picture, LargestIndex(picture) + 1);
    // A grey picture of many levels filters better as grey than as palette indexes.
    if (layout.palette.size() > 16 && IsGreyRamp(layout.palette)) {
        layout.colourType = PngLayout::kGrey;
        layout.palette.clear();
        return layout;
    }
    layout.colourType = PngLayout::kPalette;
    layout.bitDepth = DepthFor(layout.palette.size());
    return layout;
}

// A palette of the surveyed colours, straight, in the order they were found.
QList<QRgb> StraightColours(const ColourSet& colours, QImage::Format format) {
    QList<QRgb> palette;
    for (QRgb c : colours.Colours())
        palette.append(format == QImage::Format_ARGB32_Premultiplied ? qUnpremultiply(c) : c);
    return palette;
}

PngLayout SurveyedLayout(const QImage& picture, const Survey& s) {
    PngLayout layout;
    if (s.grey && s.opaque && (s.many || s.colours.Colours().size() > 16)) {
        layout.colourType = PngLayout::kGrey;
    } else if (!s.many) {
        layout.colourType = PngLayout::kPalette;
        layout.palette = StraightColours(s.colours, picture.format());
        layout.bitDepth = DepthFor(layout.palette.size());
    } else {
        layout.colourType = s.opaque ? PngLayout::kRgb : PngLayout::kRgba;
    }
    return layout;
}

// The formats the encoder reads pixels from; others are converted to one of them first.
QImage Readable(const QImage& picture) {
    switch (picture.format()) {
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return picture;
        default:
            return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32);
    }
}

int Channels(PngLayout::ColourType type) {
    return type == PngLayout::kRgba ? 4 : type == PngLayout::kRgb ? 3 : 1;
}

// ---- rows as the file stores them -------------------------------------------------------------

// Palette indexes of a surveyed picture, the translucent colours first so that the transparency
// chunk stays short: the survey's index of a colour maps to its place in the file's palette.
struct PaletteMap {
    const ColourSet* colours = nullptr;
    std::array<uint8_t, 256> place{};
};

void PackIndexes(const uint8_t* indexes, int width, int depth, uint8_t* out) {
    if (depth == 8) {
        std::memcpy(out, indexes, size_t(width));
        return;
    }
    const int perByte = 8 / depth;
    std::memset(out, 0, size_t((width + perByte - 1) / perByte));
    for (int x = 0; x < width; ++x)
        out[x / perByte] |= uint8_t(indexes[x] << (8 - depth * (x % perByte + 1)));
}

// Writes row y of the picture in the layout's form into out; scratch holds a row of indexes.
void RawRow(const QImage& picture, const PngLayout& layout, const PaletteMap& map, int y,
            uint8_t* scratch, uint8_t* out) {
    const int width = picture.width();
    const uint8_t* bytes = picture.constScanLine(y);
    const auto* pixels = reinterpret_cast<const QRgb*>(bytes);
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    const bool grey8 = picture.format() == QImage::Format_Grayscale8;
    switch (layout.colourType) {
        case PngLayout::kPalette:
            if (!indexed) {
                const QRgb mask = picture.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
                for (int x = 0; x < width; ++x)
                    scratch[x] = map.place[size_t(map.colours->IndexOf(pixels[x] | mask))];
                bytes = scratch;
            }
            PackIndexes(bytes, width, layout.bitDepth, out);
            return;
        case PngLayout::kGrey:
            if (indexed || grey8)
                std::memcpy(out, bytes, size_t(width));
            else
                for (int x = 0; x < width; ++x) out[x] = uint8_t(qBlue(pixels[x]));
            return;
        case PngLayout::kRgb:
            for (int x = 0; x < width; ++x, out += 3)
                out[0] = uint8_t(qRed(pixels[x])), out[1] = uint8_t(qGreen(pixels[x])),
                out[2] = uint8_t(qBlue(pixels[x]));
            return;
        case PngLayout::kRgba: {
            const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;
            for (int x = 0; x < width; ++x, out += 4) {
                const QRgb c = premultiplied ? qUnpremultiply(pixels[x]) : pixels[x];
                out[0] = uint8_t(qRed(c)), out[1] = uint8_t(qGreen(c)), out[2] = uint8_t(qBlue(c));
                out[3] = uint8_t(qAlpha(c));
            }
            return;
        }
    }
}

// ---- filters ----------------------------------------------------------------------------------

uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter `type` of row against the row above (up), bpp bytes a pixel, into out.
void Filter(int type, const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out) {
    switch (type) {
        case 0:
            std::memcpy(out, row, n);
            return;
        case 1:
            for (size_t i = 0; i < bpp; ++i) out[i] = row[i];
            for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
            return;
        case 2:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - up[i]);
            return;
        case 3:
            for (size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - (up[i] >> 1));
            for (size_t i = bpp; i < n; ++i)
                out[i] = uint8_t(row[i] - ((row[i - bpp] + up[i]) >> 1));
            return;
        default:
            for (size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - up[i]);
            for (size_t i = bpp; i < n; ++i)
                out[i] = uint8_t(row[i] - Paeth(row[i - bpp], up[i], up[i - bpp]));
            return;
    }
}

// The filtered bytes' distance from zero, counted as signed: the row whose sum is least
// usually deflates best.
uint64_t Cost(const uint8_t* bytes, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += uint64_t(std::abs(int(int8_t(bytes[i]))));
    return sum;
}

// Palettes and pixels packed below a byte compress best unfiltered; other rows take whichever
// of the five filters leaves the least.
void FilterRow(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, bool adaptive,
               std::array<std::vector<uint8_t>, 5>& candidates, uint8_t* out) {
    if (!adaptive) {
        out[0] = 0;
        std::memcpy(out + 1, row, n);
        return;
    }
    int best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
        Filter(type, row, up, n, bpp, candidates[size_t(type)].data());
        const uint64_t cost = Cost(candidates[size_t(type)].data(), n);
        if (cost < bestCost) bestCost = cost, best = type;
    }
    out[0] = uint8_t(best);
    std::memcpy(out + 1, candidates[size_t(best)].data(), n);
}

// ---- the file ---------------------------------------------------------------------------------

void PutBig32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24), at[1] = uint8_t(v >> 16), at[2] = uint8_t(v >> 8), at[3] = uint8_t(v);
}

// Appends a chunk whose data is already in place: `size` bytes after its 8-byte head at `start`.
void CloseChunk(QByteArray& file, qsizetype start, const char* type, uint32_t size) {
    auto* head = reinterpret_cast<uint8_t*>(file.data()) + start;
    PutBig32(head, size);
    std::memcpy(head + 4, type, 4);
    uint8_t crc[4];
    PutBig32(crc, libdeflate_crc32(0, head + 4, size_t(size) + 4));
    file.append(reinterpret_cast<const char*>(crc), 4);
}

void AppendChunk(QByteArray& file, const char* type, const QByteArray& data) {
    const qsizetype start = file.size();
    file.append(8, '\0');
    file.append(data);
    CloseChunk(file, start, type, uint32_t(data.size()));
}

QByteArray Header(const QImage& picture, const PngLayout& layout) {
    QByteArray data(13, '\0');
    auto* d = reinterpret_cast<uint8_t*>(data.data());
    PutBig32(d, uint32_t(picture.width()));
    PutBig32(d + 4, uint32_t(picture.height()));
    d[8] = uint8_t(layout.bitDepth);
    d[9] = layout.colourType;  // compression, filter method and interlace stay 0
    return data;
}

void AppendPalette(QByteArray& file, const PngLayout& layout) {
    QByteArray colours, alphas;
    for (QRgb c : layout.palette) {
        colours.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        alphas.append(char(qAlpha(c)));
    }
    AppendChunk(file, "PLTE", colours);
    // Entries past the last translucent one are opaque without saying so.
    while (!alphas.isEmpty() && uint8_t(alphas.back()) == 255) alphas.chop(1);
    if (!alphas.isEmpty()) AppendChunk(file, "tRNS", alphas);
}

// The survey's colours in the file's order: translucent ones first.
PaletteMap OrderPalette(PngLayout& layout, const ColourSet* colours) {
    PaletteMap map;
    map.colours = colours;
    std::vector<int> order(size_t(layout.palette.size()));
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return qAlpha(layout.palette[a]) < 255 && qAlpha(layout.palette[b]) == 255;
    });
    QList<QRgb> ordered;
    for (size_t place = 0; place < order.size(); ++place) {
        map.place[size_t(order[place])] = uint8_t(place);
        ordered.append(layout.palette[order[place]]);
    }
    layout.palette = ordered;
    return map;
}

// All rows filtered, each after its filter-type byte: what the image data chunk deflates.
LargeBuffer FilteredRows(const QImage& picture, const PngLayout& layout, const PaletteMap& map,
                         size_t stride) {
    const size_t bpp = size_t(std::max(1, Channels(layout.colourType) * layout.bitDepth / 8));
    const bool adaptive = layout.colourType != PngLayout::kPalette && layout.bitDepth == 8;
    LargeBuffer filtered((stride + 1) * size_t(picture.height()));
    std::vector<uint8_t> previous(stride, 0), current(stride), scratch(size_t(picture.width()));
    std::array<std::vector<uint8_t>, 5> candidates;
    if (adaptive)
        for (auto& c : candidates) c.resize(stride);
    for (int y = 0; y < picture.height(); ++y) {
        RawRow(picture, layout, map, y, scratch.data(), current.data());
        FilterRow(current.data(), previous.data(), stride, bpp, adaptive, candidates,
                  filtered.data() + (stride + 1) * size_t(y));
        std::swap(previous, current);
    }
    return filtered;
}

// Deflated well enough to be smaller than zlib's usual levels give, in a quarter of their time.
constexpr int kDeflateLevel = 5;

void AppendImageData(QByteArray& file, const LargeBuffer& filtered) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
    if (!compressor) OutOfMemoryError();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    if (bound > size_t(INT32_MAX) - size_t(file.size()) - 16) OutOfMemoryError();
    const qsizetype start = file.size();
    file.resize(start + 8 + qsizetype(bound));
    const size_t size = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(),
                                                 file.data() + start + 8, bound);
    file.resize(start + 8 + qsizetype(size));
    CloseChunk(file, start, "IDAT", uint32_t(size));
}

}  // namespace

QByteArray EncodePngBytes(const QImage& image) {
    const QImage picture = Readable(image);
    if (picture.isNull()) return {};
    PngLayout layout;
    Survey survey;
    PaletteMap map;
    if (picture.format() == QImage::Format_Indexed8) {
        layout = IndexedLayout(picture);
    } else if (picture.format() == QImage::Format_Grayscale8) {
        layout.colourType = PngLayout::kGrey;
    } else {
        survey = SurveyPixels(picture);
        layout = SurveyedLayout(picture, survey);
        if (layout.colourType == PngLayout::kPalette) map = OrderPalette(layout, &survey.colours);
    }
    const size_t stride =
        (size_t(picture.width()) * size_t(Channels(layout.colourType) * layout.bitDepth) + 7) / 8;
    QByteArray file("\x89PNG\r\n\x1A\n", 8);
    AppendChunk(file, "IHDR", Header(picture, layout));
    if (layout.colourType == PngLayout::kPalette) AppendPalette(file, layout);
    AppendImageData(file, FilteredRows(picture, layout, map, stride));
    AppendChunk(file, "IEND", {});
    return file;
}

}  // namespace outil
