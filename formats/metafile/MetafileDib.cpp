// Metafile bitmaps: a file header put before the record's header and bits, decoding by the
// bitmap loader, and what only metafiles have (palette-index tables, premultiplied alpha).
#include "MetafileDib.h"

#include <algorithm>

#include "Dib.h"
#include "GdiEngine.h"
#include "Graphics.h"

namespace metafile {

using namespace dib;

namespace {

bool WithinLimits(const DibHeader& h) {
    return h.width <= limits::kMaxBitmapSide && h.height <= limits::kMaxBitmapSide &&
           int64_t(h.width) * h.height <= limits::kMaxBitmapPixels;
}

// The formats the BMP reader is given: what Windows draws from a metafile.
bool Drawable(const DibHeader& h) {
    switch (h.compression) {
        case BI_RGB:
            return h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 16 ||
                   h.bitCount == 24 || h.bitCount == 32;
        case BI_RLE8:
            return h.bitCount == 8;
        case BI_RLE4:
            return h.bitCount == 4;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS:
            return h.bitCount == 16 || h.bitCount == 32;
        default:
            return false;
    }
}

// A colour table of 16-bit indices into the metafile's palette, which BMP files cannot hold.
QList<QRgb> PaletteIndexTable(ByteView info, const DibHeader& h, const DibOptions& o) {
    QList<QRgb> table(qsizetype(h.PixelColors()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const uint16_t index = info.U16(h.colorTableOffset + size_t(i) * 2);
        if (o.palette && index < o.palette->size())
            table[i] = (*o.palette)[index];
        else
            table[i] = index == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return table;
}

// AlphaBlend takes the fourth byte of 32-bit pixels as premultiplied alpha, which BMP readers
// drop; it is put back into the decoded image, each colour at most its alpha.
QImage WithAlpha(QImage image, ByteView bits, const DibHeader& h) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t stride = h.RowSize();
    for (int y = 0; y < h.height; ++y) {
        const size_t offset = size_t(y) * stride;
        if (!bits.Has(offset, stride)) break;
        const uint8_t* src = bits.Data() + offset;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(h.topDown ? y : h.height - 1 - y));
        for (int x = 0; x < h.width; ++x) {
            const int a = src[size_t(x) * 4 + 3];
            const QRgb c = row[x];
            row[x] = qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a);
        }
    }
    return image;
}

}  // namespace

size_t DibInfoSize(ByteView info, bool paletteIndices) {
    DibHeader h;
    if (!ReadHeader(info.Data(), info.Size(), h)) return 0;
    return h.InfoSize(paletteIndices ? 2 : h.colorEntrySize);
}

QImage DecodeDib(ByteView info, ByteView bits, const DibOptions& o) {
    DibHeader h;
    if (!ReadHeader(info.Data(), info.Size(), h) || !WithinLimits(h)) return {};
    if (h.compression == BI_JPEG || h.compression == BI_PNG) {
        QImage image = QImage::fromData(QByteArrayView(bits.Data(), qsizetype(bits.Size())),
                                        h.compression == BI_PNG ? "PNG" : "JPEG");
        if (image.width() > limits::kMaxBitmapSide || image.height() > limits::kMaxBitmapSide)
            return {};
        return image;
    }
    if (!Drawable(h)) return {};
    const QList<QRgb> colors = o.paletteIndices ? PaletteIndexTable(info, h, o)
                                                : ReadColorTable(info.Data(), info.Size(), h);
    const QByteArray file = BmpFile(h, colors, QByteArrayView(bits.Data(), qsizetype(bits.Size())));
    if (file.isEmpty()) return {};
    QImage image;
    try {
        image = DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    } catch (const Exception&) {
        return {};
    }
    if (o.keepAlpha && h.bitCount == 32 && !image.isNull()) return WithAlpha(image, bits, h);
    // One-bit pictures come from the reader as two-colour images; the engine takes every
    // picture of a colour table as 8-bit indexes.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        return image.convertToFormat(QImage::Format_Indexed8);
    return image;
}

QImage DecodePackedDib(ByteView packed, const DibOptions& options) {
    const size_t infoSize = DibInfoSize(packed, options.paletteIndices);
    if (infoSize == 0 || infoSize > packed.Size()) return {};
    return DecodeDib(packed, packed.Sub(infoSize, packed.Size() - infoSize), options);
}

}  // namespace metafile
