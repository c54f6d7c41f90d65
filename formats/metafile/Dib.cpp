/*
 * Turns device-independent bitmaps into QImages: a header, an optional colour table, then pixel
 * bits. ReadHeader parses either the 12-byte core header or a 40-to-1024-byte info header into a
 * DibHeader, and it rejects empty or oversized sizes. DecodeDib uses that parse together with
 * ColorTable, DecodeRle and Channel to fill an 8-bit indexed or 32-bit RGB image row by row.
 * DibInfoSize runs the same parse to find where the bits begin, so DecodePackedDib can split one
 * buffer into its info and its bits.
 */
#include "Dib.h"

#include <algorithm>
#include <bit>

#include "GdiEngine.h"

namespace metafile {

namespace {

// Values of the header's compression field. DecodeDib rejects anything above BI_ALPHABITFIELDS.
enum Compression : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6
};

// Header fields after parsing. The sign of the stored height becomes topDown, so height itself is
// always the positive row count.
struct DibHeader {
    size_t headerSize = 0;
    int width = 0, height = 0;  // height > 0
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    size_t colorTableOffset = 0;       // from the start of the info
    size_t colorEntrySize = 4;         // 3 in core headers
    // Number of colour-table entries. It stays 0 for depths above 8 bits.
    size_t colorCount = 0;
};

// The header size alone picks the layout. Exactly 12 means 16-bit unsigned sizes with 3-byte
// colour entries, and since those heights are unsigned, topDown stays false. A size from 40 to
// 1024 means signed 32-bit sizes and the compression and colorsUsed fields. Any other size, a
// truncated header, or a non-positive or over-limit size returns false.
bool ReadHeader(ByteView info, DibHeader& h) {
    h.headerSize = info.U32(0);
    if (h.headerSize == 12) {
        if (!info.Has(0, 12)) return false;
        h.width = info.U16(4);
        h.height = info.U16(6);
        h.bitCount = info.U16(10);
        h.colorEntrySize = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= 1024) {
        if (!info.Has(0, h.headerSize)) return false;
        h.width = info.I32(4);
        const int32_t rawHeight = info.I32(8);
        // -INT32_MIN does not fit in int32_t, so that height is refused before it is negated. For
        // example, rawHeight -100 gives topDown with height 100.
        if (rawHeight == INT32_MIN) return false;
        h.topDown = rawHeight < 0;
        h.height = rawHeight < 0 ? -rawHeight : rawHeight;
        h.bitCount = info.U16(14);
        h.compression = info.U32(16);
        h.colorsUsed = info.U32(32);
    } else {
        return false;
    }
    // The colour table normally starts right after the header.
    h.colorTableOffset = h.headerSize;
    if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
        const int n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (int i = 0; i < n; ++i) h.masks[i] = info.U32(40 + size_t(i) * 4);
        // Only the bare 40-byte header keeps its masks outside its own size, so the table moves
        // past them: 40 + 3*4 = 52 for BI_BITFIELDS. Larger headers keep the table at headerSize.
        if (h.headerSize == 40) h.colorTableOffset += size_t(n) * 4;
    }
    if (h.bitCount <= 8) {
        // The clamp keeps the shift in 1..8, so a bitCount of 0 still yields 2 entries. For 4
        // bits, full is 16: colorsUsed 5 gives 5 entries, while colorsUsed 0 or 16 and above gives
        // 16.
        const size_t full = size_t(1) << std::clamp(h.bitCount, 1, 8);
        h.colorCount = h.colorsUsed && h.colorsUsed < full ? h.colorsUsed : full;
    }
    if (h.width <= 0 || h.height <= 0) return false;
    if (h.width > limits::kMaxBitmapSide || h.height > limits::kMaxBitmapSide) return false;
    // The product is taken in 64 bits so two large sides cannot overflow before the comparison.
    if (int64_t(h.width) * h.height > limits::kMaxBitmapPixels) return false;
    return true;
}

// Every entry starts black. With paletteIndices each entry is a 16-bit index into o.palette, and
// an index past that palette becomes black for 0 and white otherwise. Without paletteIndices the
// entries are colorEntrySize-byte colours. A truncated table stops the loop and leaves the
// remaining entries black.
QVector<QRgb> ColorTable(ByteView info, const DibHeader& h, const DibOptions& o) {
    QVector<QRgb> table(qsizetype(h.colorCount), qRgb(0, 0, 0));
    for (size_t i = 0; i < h.colorCount; ++i) {
        if (o.paletteIndices) {
            const uint16_t index = info.U16(h.colorTableOffset + i * 2);
            if (o.palette && index < o.palette->size())
                table[qsizetype(i)] = (*o.palette)[index];
            else
                table[qsizetype(i)] = index == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            continue;
        }
        const size_t at = h.colorTableOffset + i * h.colorEntrySize;
        if (!info.Has(at, 3)) break;
        // Entries are stored blue, green, red, so the bytes are read in reverse.
        table[qsizetype(i)] = qRgb(info.U8(at + 2), info.U8(at + 1), info.U8(at));
    }
    return table;
}

// Decodes RLE8 or RLE4 data into one index per pixel, rows bottom-up as in the file.
void DecodeRle(ByteView bits, bool rle4, int width, int height, uint8_t* out) {
    // p is the byte position in the encoded data, and x, y are the pixel position with y counted
    // in file rows.
    size_t p = 0;
    int x = 0, y = 0;
    // put writes only inside the image but always advances x. Deltas or runs that go past the edge
    // are therefore dropped, not wrapped.
    auto put = [&](uint8_t v) {
        if (x < width && y < height) out[size_t(y) * size_t(width) + size_t(x)] = v;
        ++x;
    };
    // The data is read as pairs of (count, value). Decoding stops when fewer than two bytes
    // remain, when every row is done, or at the end-of-bitmap code.
    while (p + 1 < bits.size() && y < height) {
        const uint8_t count = bits.U8(p), value = bits.U8(p + 1);
        p += 2;
        if (count > 0) {
            // In an encoded run an RLE4 value holds two indices that alternate, high nibble first:
            // count 5 with value 0x12 gives 1,2,1,2,1. The run is cut at the row's end.
            for (int i = 0; i < count && x < width; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            // The two bytes after the code move the position right and onward by that many rows.
            x += bits.U8(p), y += bits.U8(p + 1);
            p += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            // An absolute run takes up the pixel bytes rounded up to an even count. RLE4 with 5
            // pixels uses 3 bytes, so p advances 4; RLE8 with 3 pixels also advances 4.
            const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : size_t(value);
            for (int i = 0; i < value; ++i) {
                const uint8_t b = bits.U8(p + (rle4 ? size_t(i) / 2 : size_t(i)));
                put(rle4 ? ((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            p += (bytes + 1) & ~size_t(1);
        }
    }
}

// Turns one bitfield mask into an 8-bit component. shift is the mask's trailing zero count, and
// bits is the number of set bits above that shift. A zero mask always yields 0.
struct Channel {
    uint32_t mask;
    int shift, bits;
    explicit Channel(uint32_t m)
        : mask(m), shift(m ? std::countr_zero(m) : 0), bits(m ? std::popcount(m >> shift) : 0) {}
    // Fields of 8 bits or more keep their top 8 bits. Narrower fields are scaled to 0..255. With
    // mask 0x7C00 (shift 10, bits 5), a field of 31 gives 255 and a field of 16 gives 16*255/31 =
    // 131.
    uint8_t Get(uint32_t v) const {
        if (!mask) return 0;
        const uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return uint8_t(c >> (bits - 8));
        return uint8_t(c * 255 / ((1u << bits) - 1));
    }
};

}  // namespace

// Returns the header size plus the colour table's size, or 0 when the header is unreadable. For a
// 40-byte, 8-bit header with colorsUsed 0 this is 40 + 256*4 = 1064, or 40 + 256*2 = 552 when the
// table holds palette indices.
size_t DibInfoSize(ByteView info, bool paletteIndices) {
    DibHeader h;
    if (!ReadHeader(info, h)) return 0;
    return h.colorTableOffset + h.colorCount * (paletteIndices ? 2 : h.colorEntrySize);
}

QImage DecodeDib(ByteView info, ByteView bits, const DibOptions& o) {
    DibHeader h;
    if (!ReadHeader(info, h)) return {};
    // JPEG and PNG payloads go straight to Qt's decoder. Only the side limit is checked on the
    // result.
    if (h.compression == BI_JPEG || h.compression == BI_PNG) {
        QImage image = QImage::fromData(QByteArrayView(bits.data(), qsizetype(bits.size())),
                                        h.compression == BI_PNG ? "PNG" : "JPEG");
        if (image.width() > limits::kMaxBitmapSide || image.height() > limits::kMaxBitmapSide)
            return {};
        return image;
    }
    const int w = h.width, height = h.height;
    // Only 1, 4 and 8 bits are indexed. Apart from those, only 16, 24 and 32 bits are decoded.
    const bool indexed = h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8;
    if (!indexed && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32) return {};
    if (h.compression == BI_RLE8 && h.bitCount != 8) return {};
    if (h.compression == BI_RLE4 && h.bitCount != 4) return {};
    if ((h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) && h.bitCount != 16 &&
        h.bitCount != 32)
        return {};
    if (h.compression > BI_ALPHABITFIELDS) return {};

    // Indexed depths always become Format_Indexed8 with one byte per pixel. keepAlpha selects
    // premultiplied ARGB.
    QImage image(w, height,
                 indexed
                     ? QImage::Format_Indexed8
                     : (o.keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    // A null image means the allocation failed.
    if (image.isNull()) return {};
    // Pixels that are never written stay index 0 or black. Truncated data relies on this.
    image.fill(0);
    if (indexed) image.setColorTable(ColorTable(info, h, o));
    const int colors = image.colorCount();
    // Indices past the colour table become 0, so every pixel names an existing entry. With 5
    // colours, index 7 becomes 0.
    auto clampIndex = [colors](uint8_t v) { return v < colors ? v : uint8_t(0); };

    // RLE rows are always placed bottom-up, and topDown is not consulted on this path.
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        std::vector<uint8_t> indices(size_t(w) * size_t(height), 0);
        DecodeRle(bits, h.compression == BI_RLE4, w, height, indices.data());
        for (int y = 0; y < height; ++y) {
            uint8_t* row = image.scanLine(height - 1 - y);
            const uint8_t* src = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) row[x] = clampIndex(src[x]);
        }
        return image;
    }

    // Each row is padded to a multiple of 4 bytes. For a width of 3 at 24 bits that is 72 bits, so
    // (72+31)/32 = 3 words = 12 bytes.
    const size_t stride = ((size_t(w) * size_t(h.bitCount) + 31) / 32) * 4;
    // Zero masks fall back to 5-5-5 for 16 bits and 8-8-8 for 32 bits. These channels are only
    // used when masked is true.
    const Channel red(h.masks[0] ? h.masks[0] : (h.bitCount == 16 ? 0x7C00u : 0x00FF0000u));
    const Channel green(h.masks[1] ? h.masks[1] : (h.bitCount == 16 ? 0x03E0u : 0x0000FF00u));
    const Channel blue(h.masks[2] ? h.masks[2] : (h.bitCount == 16 ? 0x001Fu : 0x000000FFu));
    // 16-bit pixels always go through the masks, 24-bit pixels never do, and 32-bit pixels only
    // with a bitfields compression.
    const bool masked =
        h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS || h.bitCount == 16;
    for (int y = 0; y < height; ++y) {
        const size_t offset = size_t(y) * stride;
        if (!bits.Has(offset, stride)) break;  // missing rows stay black
        const uint8_t* src = bits.data() + offset;
        // Bottom-up data stores the image's last row first.
        const int destRow = h.topDown ? y : height - 1 - y;
        if (indexed) {
            uint8_t* row = image.scanLine(destRow);
            const int bpp = h.bitCount, perByte = 8 / bpp, mask = (1 << bpp) - 1;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel sits in the high bits. At 4 bpp, x=2 shifts by 4 and x=3 by
                // 0, both within byte 1; at 1 bpp, x=0 shifts by 7.
                const int shift = (perByte - 1 - (x % perByte)) * bpp;
                row[x] = clampIndex(uint8_t((src[x / perByte] >> shift) & mask));
            }
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(destRow));
        for (int x = 0; x < w; ++x) {
            if (h.bitCount == 24) {
                const uint8_t* px = src + size_t(x) * 3;
                row[x] = qRgb(px[2], px[1], px[0]);
            } else if (h.bitCount == 16) {
                // 16-bit pixels are little-endian.
                const uint32_t v = uint32_t(src[x * 2] | (src[x * 2 + 1] << 8));
                row[x] = qRgb(red.Get(v), green.Get(v), blue.Get(v));
            } else {
                const uint8_t* px = src + size_t(x) * 4;
                const uint32_t v = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 |
                                   uint32_t(px[3]) << 24;
                uint8_t r = masked ? red.Get(v) : px[2], g = masked ? green.Get(v) : px[1],
                        b = masked ? blue.Get(v) : px[0];
                if (o.keepAlpha) {
                    const uint8_t a = px[3];
                    // Format_ARGB32_Premultiplied needs every component at or below alpha. min
                    // enforces that, and data already premultiplied passes through unchanged.
                    r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
                    row[x] = qRgba(r, g, b, a);
                } else {
                    row[x] = qRgb(r, g, b);
                }
            }
        }
    }
    return image;
}

// A packed DIB holds its info immediately followed by its bits. An info size past the buffer is
// refused, and whatever follows the info is taken as the bits.
QImage DecodePackedDib(ByteView packed, const DibOptions& options) {
    const size_t infoSize = DibInfoSize(packed, options.paletteIndices);
    if (infoSize == 0 || infoSize > packed.size()) return {};
    return DecodeDib(packed, packed.Sub(infoSize, packed.size() - infoSize), options);
}

}  // namespace metafile
