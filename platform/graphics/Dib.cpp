// BMP and DIB records: writing them, reading every header form, and decoding the forms the
// BMP reader draws otherwise than the system (run-length data, 16-bit pixels, bit fields).
#include "Dib.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "ImageAlloc.h"

namespace dib {
namespace {

// Decodes RLE8 or RLE4 data into the rows of an indexed image, rows bottom-up as in the data.
// Pixels the runs skip or never reach keep the 0 the image was filled with. The work goes run by
// run, not pixel by pixel: a run is cut where the row ends, and a position past the row's end
// (left by a delta or a long run) stays at the end, where nothing more is written until the next
// line.
void DecodeRle(QByteArrayView data, bool rle4, bool topDown, QImage& image) {
    const int width = image.width(), height = image.height();
    uint8_t* const pixels = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const auto* bits = reinterpret_cast<const uint8_t*>(data.data());
    const size_t size = size_t(data.size());
    auto byte = [&](size_t at) -> uint8_t { return at < size ? bits[at] : 0; };
    size_t p = 0;
    int x = 0, y = 0;
    // Where the next n (> 0) pixels of the current row go.
    auto at = [&] { return pixels + (topDown ? y : height - 1 - y) * bytesPerLine + x; };
    while (p + 1 < size && y < height) {
        const uint8_t count = bits[p], value = bits[p + 1];
        p += 2;
        if (count > 0) {  // count pixels of one value; in RLE4, of its two halves in turn
            const int n = std::min<int>(count, width - x);
            if (n <= 0) continue;
            uint8_t* out = at();
            if (rle4) {
                const uint8_t halves[2] = {uint8_t(value >> 4), uint8_t(value & 0x0F)};
                for (int i = 0; i < n; ++i) out[i] = halves[i & 1];
            } else {
                std::memset(out, value, size_t(n));
            }
            x += n;
        } else if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            x = std::min(x + byte(p), width), y += byte(p + 1);
            p += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : size_t(value);
            const int n = std::min<int>(value, width - x);
            if (n > 0) {
                uint8_t* out = at();
                if (rle4) {
                    for (int i = 0; i < n; ++i) {
                        const uint8_t b = byte(p + size_t(i) / 2);
                        out[i] = (i & 1) ? b & 0x0F : b >> 4;
                    }
                } else {  // past the data's end, pixels are 0
                    const size_t present = std::min(size_t(n), size - p);
                    std::memcpy(out, bits + p, present);
                    std::memset(out + present, 0, size_t(n) - present);
                }
            }
            x = std::min(x + int(value), width);
            p += (bytes + 1) & ~size_t(1);
        }
    }
}

// One colour channel of a bit-field pixel, brought to 8 bits as Windows does: the top bits of
// a wide channel, a narrow one scaled so that its largest value is 255. Looked up in a table
// of what each value of the channel's bits gives, so a pixel costs no branch: a wide channel
// is indexed by its top eight bits, a narrow one by its bits from the lowest (a mask with gaps
// spanning more than eight bits, which no writer makes, is read by its lowest eight).
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;    // below 32
    uint8_t table[256]{};  // all 0 without a mask
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        const int low = std::countr_zero(m), bits = std::popcount(m);
        shift = uint32_t(bits >= 8 ? low + bits - 8 : low);
        for (uint32_t c = 0; c < 256; ++c)
            table[c] = bits >= 8 ? uint8_t(c) : uint8_t(c * 255 / ((1u << bits) - 1));
    }
    uint8_t Get(uint32_t v) const { return table[((v & mask) >> (shift & 31)) & 0xFF]; }
};

uint32_t PlainMask(int channel, int bitCount) {
    static constexpr uint32_t k16[3] = {0x7C00, 0x03E0, 0x001F};
    static constexpr uint32_t k32[3] = {0xFF0000, 0xFF00, 0xFF};
    return bitCount == 16 ? k16[channel] : k32[channel];
}

// Pixels of more than 8 bits: 24-bit ones and 32-bit ones of the plain layout straight, the
// others through their channel masks.
void DecodeDirect(const DibHeader& h, QByteArrayView data, bool alpha, QImage& image) {
    Channel channels[3] = {Channel(0), Channel(0), Channel(0)};
    for (int i = 0; i < 3; ++i)
        channels[i] = Channel(h.HasMasks() && h.masks[i] ? h.masks[i] : PlainMask(i, h.bitCount));
    const bool plain32 = h.bitCount == 32 && channels[0].mask == 0xFF0000 &&
                         channels[1].mask == 0xFF00 && channels[2].mask == 0xFF;
    const uint64_t stride = h.RowSize();
    const int bytesPerPixel = h.bitCount / 8;
    uint8_t* const pixels = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (int y = 0; y < h.height; ++y) {
        const uint64_t offset = uint64_t(y) * stride;
        if (offset + stride > uint64_t(data.size())) break;  // missing rows stay black
        const auto* src = reinterpret_cast<const uint8_t*>(data.data()) + offset;
        auto* row =
            reinterpret_cast<QRgb*>(pixels + (h.topDown ? y : h.height - 1 - y) * bytesPerLine);
        if (alpha && h.bitCount == 32) {
            // The fourth byte is premultiplied alpha: no colour may exceed it.
            for (int x = 0; x < h.width; ++x, src += 4) {
                const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 |
                                   uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
                const uint8_t a = src[3];
                row[x] = qRgba(std::min(channels[0].Get(v), a), std::min(channels[1].Get(v), a),
                               std::min(channels[2].Get(v), a), a);
            }
        } else if (h.bitCount == 24) {
            for (int x = 0; x < h.width; ++x, src += 3) row[x] = qRgb(src[2], src[1], src[0]);
        } else if (plain32) {
            for (int x = 0; x < h.width; ++x, src += 4) row[x] = qRgb(src[2], src[1], src[0]);
        } else if (bytesPerPixel == 4) {
            for (int x = 0; x < h.width; ++x, src += 4) {
                const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 |
                                   uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
                row[x] = qRgb(channels[0].Get(v), channels[1].Get(v), channels[2].Get(v));
            }
        } else {
            for (int x = 0; x < h.width; ++x, src += 2) {
                const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8;
                row[x] = qRgb(channels[0].Get(v), channels[1].Get(v), channels[2].Get(v));
            }
        }
    }
}

}  // namespace

TBitmapFileHeader MakeFileHeader(uint32_t infoSize, uint32_t imageSize) {
    TBitmapFileHeader header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfSize = kFileHeaderSize + infoSize + imageSize;
    header.bfOffBits = kFileHeaderSize + infoSize;
    return header;
}

TBitmapInfoHeader MakeInfoHeader(int32_t width, int32_t height, uint16_t bitCount,
                                 uint32_t colorsUsed, uint32_t imageSize) {
    TBitmapInfoHeader header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageSize;
    header.biClrUsed = colorsUsed;
    return header;
}

size_t DibHeader::PixelColors() const {
    if (!IsIndexed()) return 0;
    return std::min(colorCount, size_t(1) << std::clamp<int>(bitCount, 1, 8));
}

bool ReadHeader(const uint8_t* data, size_t size, DibHeader& h) {
    h = DibHeader{};
    if (size < 4) return false;
    h.headerSize = qFromLittleEndian<uint32_t>(data);
    if (h.headerSize == kCoreHeaderSize) {
        if (size < kCoreHeaderSize) return false;
        h.width = qFromLittleEndian<uint16_t>(data + 4);
        h.height = qFromLittleEndian<uint16_t>(data + 6);
        h.planes = qFromLittleEndian<uint16_t>(data + 8);
        h.bitCount = qFromLittleEndian<uint16_t>(data + 10);
        h.colorEntrySize = 3;
    } else if (h.headerSize >= kInfoHeaderSize && h.headerSize <= kMaxHeaderSize) {
        if (size < h.headerSize) return false;
        h.width = int32_t(qFromLittleEndian<uint32_t>(data + 4));
        const int32_t rawHeight = int32_t(qFromLittleEndian<uint32_t>(data + 8));
        if (rawHeight == INT32_MIN) return false;
        h.topDown = rawHeight < 0;
        h.height = rawHeight < 0 ? -rawHeight : rawHeight;
        h.planes = qFromLittleEndian<uint16_t>(data + 12);
        h.bitCount = qFromLittleEndian<uint16_t>(data + 14);
        h.compression = qFromLittleEndian<uint32_t>(data + 16);
        h.colorsUsed = qFromLittleEndian<uint32_t>(data + 32);
    } else {
        return false;
    }
    h.colorTableOffset = h.headerSize;
    if (h.HasMasks()) {
        const size_t n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = kInfoHeaderSize + i * 4;
            h.masks[i] = at + 4 <= size ? qFromLittleEndian<uint32_t>(data + at) : 0;
        }
        // The longer headers hold the masks; after a 40-byte one they follow it.
        if (h.headerSize == kInfoHeaderSize) h.colorTableOffset += n * 4;
    }
    if (h.colorsUsed)
        h.colorCount = std::min<uint32_t>(h.colorsUsed, 256);
    else if (h.bitCount <= 8)
        h.colorCount = size_t(1) << std::clamp<int>(h.bitCount, 1, 8);
    return h.width > 0 && h.height > 0;
}

bool StartsWithHeader(const uint8_t* data, size_t size) {
    DibHeader h;
    return ReadHeader(data, size, h) && h.planes == 1 &&
           std::ranges::find(kHeaderVersionSizes, h.headerSize) != std::end(kHeaderVersionSizes);
}

QList<QRgb> ReadColorTable(const uint8_t* data, size_t size, const DibHeader& h) {
    QList<QRgb> table(qsizetype(h.PixelColors()), qRgb(0, 0, 0));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const size_t at = h.colorTableOffset + size_t(i) * h.colorEntrySize;
        if (at + 3 > size) break;
        table[i] = qRgb(data[at + 2], data[at + 1], data[at]);
    }
    return table;
}

QByteArray BmpFileOfPackedDib(QByteArrayView packed) {
    const auto* data = reinterpret_cast<const uint8_t*>(packed.data());
    const size_t size = size_t(packed.size());
    DibHeader h;
    if (!ReadHeader(data, size, h) || size > UINT32_MAX - kFileHeaderSize) return {};
    // A table said to run past the data leaves no bits: the offset stops at the end.
    const uint32_t infoSize = uint32_t(std::min(h.InfoSize(), size));
    const TBitmapFileHeader fileHeader = MakeFileHeader(infoSize, uint32_t(size - infoSize));
    QByteArray file;
    file.reserve(qsizetype(kFileHeaderSize + size));
    file.append(reinterpret_cast<const char*>(&fileHeader), kFileHeaderSize);
    file.append(packed);
    return file;
}

QByteArray BmpFile(const DibHeader& h, const QList<QRgb>& colors, QByteArrayView bits) {
    const bool compressed = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    const uint64_t imageSize = compressed ? uint64_t(bits.size()) : h.ImageSize();
    BmpHead head;
    head.info = MakeInfoHeader(h.width, h.topDown ? -h.height : h.height, h.bitCount,
                               uint32_t(colors.size()),
                               uint32_t(std::min<uint64_t>(imageSize, UINT32_MAX)));
    head.info.biCompression = h.HasMasks() ? uint32_t(BI_BITFIELDS) : h.compression;
    // Masks missing from the header read as those of the plain form of the bit count.
    for (int i = 0; i < 3; ++i) head.masks[i] = h.masks[i] ? h.masks[i] : PlainMask(i, h.bitCount);
    head.colors = colors;
    head.tableEntries = uint32_t(colors.size());
    return head.File(bits, imageSize);
}

uint32_t BmpHead::InfoSize() const {
    const uint32_t maskBytes = info.biCompression == BI_BITFIELDS ? sizeof masks : 0;
    return kInfoHeaderSize + maskBytes + tableEntries * uint32_t(sizeof(TRGBQuad));
}

void BmpHead::WriteInfo(uint8_t* out) const {
    std::memcpy(out, &info, kInfoHeaderSize);
    out += kInfoHeaderSize;
    if (info.biCompression == BI_BITFIELDS) {
        std::memcpy(out, masks, sizeof masks);
        out += sizeof masks;
    }
    for (uint32_t i = 0; i < tableEntries; ++i) {
        const TRGBQuad quad = i < uint32_t(colors.size()) ? Quad(colors[i]) : TRGBQuad{0, 0, 0, 0};
        std::memcpy(out + size_t(i) * sizeof quad, &quad, sizeof quad);
    }
}

void BmpHead::Write(uint8_t* out, uint32_t imageSize) const {
    const TBitmapFileHeader file = MakeFileHeader(InfoSize(), imageSize);
    std::memcpy(out, &file, kFileHeaderSize);
    WriteInfo(out + kFileHeaderSize);
}

QByteArray BmpHead::File(QByteArrayView bits, uint64_t imageSize) const {
    const uint64_t headSize = uint64_t(kFileHeaderSize) + InfoSize();
    if (imageSize > UINT32_MAX - headSize) return {};
    QByteArray file(qsizetype(headSize + imageSize), Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(file.data());
    Write(out, uint32_t(imageSize));
    out += headSize;
    const size_t copied = size_t(std::min<uint64_t>(imageSize, uint64_t(bits.size())));
    if (copied) std::memcpy(out, bits.data(), copied);
    std::memset(out + copied, 0, size_t(imageSize - copied));
    return file;
}

bool IsOwnForm(const DibHeader& h) {
    if (h.compression == BI_RLE8) return h.bitCount == 8;
    if (h.compression == BI_RLE4) return h.bitCount == 4;
    if (h.compression != BI_RGB && !h.HasMasks()) return false;
    return h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32;
}

QImage DecodeOwnForm(const DibHeader& h, const QList<QRgb>& colors, QByteArrayView bits,
                     bool premultipliedAlpha) {
    if (!IsOwnForm(h)) return {};
    const bool indexed = h.IsIndexed();
    const bool alpha = premultipliedAlpha && h.bitCount == 32;
    QImage image =
        NewImage(h.width, h.height,
                 indexed ? QImage::Format_Indexed8
                         : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    if (image.isNull()) return {};  // new images are zero: index 0, or black
    if (indexed) {
        image.setColorTable(colors);
        DecodeRle(bits, h.compression == BI_RLE4, h.topDown, image);
    } else {
        DecodeDirect(h, bits, alpha, image);
    }
    return image;
}

}  // namespace dib
