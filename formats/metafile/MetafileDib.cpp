// Metafile bitmaps: a file header put before the record's header and bits, decoding by the
// bitmap loader, and what only metafiles have (colour tables of palette indices).
#include "MetafileDib.h"

#include <algorithm>

#include "Dib.h"
#include "EmbeddedPicture.h"
#include "GdiEngine.h"
#include "Graphics.h"

namespace metafile {

using namespace dib;

namespace {

bool WithinLimits(const DibHeader& h) {
    return h.width <= pixel_budget::kMaxMetafileBitmapSide &&
           h.height <= pixel_budget::kMaxMetafileBitmapSide &&
           int64_t(h.width) * h.height <= pixel_budget::kMaxMetafileBitmapPixels;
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

}  // namespace

size_t DibInfoSize(ByteView info, bool paletteIndices) {
    DibHeader h;
    if (!ReadHeader(info.Data(), info.Size(), h)) return 0;
    return h.InfoSize(paletteIndices ? 2 : h.colorEntrySize);
}

bool DibBottomUp(ByteView info) {
    DibHeader h;
    return ReadHeader(info.Data(), info.Size(), h) && !h.topDown;
}

QImage DecodeDib(ByteView info, ByteView bits, const DibOptions& o) {
    DibHeader h;
    if (!ReadHeader(info.Data(), info.Size(), h) || !WithinLimits(h)) return {};
    if (h.compression == BI_JPEG || h.compression == BI_PNG) {
        // The stream says what it is; a damaged one draws nothing.
        pixel_budget::PixelBudget budget(pixel_budget::kMaxMetafileBitmapPixels);
        QImage image =
            DecodeEmbeddedPicture(QByteArrayView(bits.Data(), qsizetype(bits.Size())), budget);
        if (image.width() > pixel_budget::kMaxMetafileBitmapSide ||
            image.height() > pixel_budget::kMaxMetafileBitmapSide)
            return {};
        return image;
    }
    if (!Drawable(h)) return {};
    const QList<QRgb> colors = o.paletteIndices ? PaletteIndexTable(info, h, o)
                                                : ReadColorTable(info.Data(), info.Size(), h);
    const QByteArrayView bitsView(bits.Data(), qsizetype(bits.Size()));
    QImage image;
    if (IsOwnForm(h)) {
        // Decoded where the bits lie: a file around them would only cost a copy.
        image = DecodeOwnForm(h, colors, bitsView, o.keepAlpha);
    } else {
        const QByteArray file = BmpFile(h, colors, bitsView);
        if (file.isEmpty()) return {};
        try {
            image =
                DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
        } catch (const Exception&) {
            return {};
        }
    }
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
