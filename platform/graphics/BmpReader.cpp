// The BMP reader: a BMP file in memory to pixels. The commonest indexed forms and those Qt's
// reader draws otherwise than the system are decoded here and by the DIB unit; the rest goes to
// Qt's reader once the DIB unit has read and checked the header.
#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "Dib.h"
#include "Graphics.h"
#include "ImageAlloc.h"
#include "Memory.h"
#include "WorkMeter.h"

namespace {

// One row of a 4-bit BMP: two indexes a byte, the high half first.
void UnpackNibbles(const uint8_t* from, uint8_t* to, int64_t width) {
    for (int64_t i = 0; i < width / 2; ++i) {
        to[2 * i] = uint8_t(from[i] >> 4);
        to[2 * i + 1] = uint8_t(from[i] & 15);
    }
    if (width & 1) to[width - 1] = uint8_t(from[width / 2] >> 4);
}

// The most common indexed BMPs, 8 and 4 bits per pixel uncompressed (what the PCX reader
// produces), decoded straight into an indexed image in fast memory, as Qt's reader decodes them
// but without its second, cleared image. Anything else answers null and goes on.
QImage DecodePlainIndexedBmp(const uint8_t* data, size_t size) {
    if (size < dib::kFileHeaderSize + dib::kInfoHeaderSize) return {};
    const uint8_t* info = data + dib::kFileHeaderSize;
    dib::DibHeader h;
    if (!dib::ReadHeader(info, size - dib::kFileHeaderSize, h) || h.IsCore() ||
        h.headerSize > dib::kLargestHeaderSize || h.planes != 1 ||
        (h.bitCount != 8 && h.bitCount != 4) || h.compression != dib::BI_RGB)
        return {};
    // A 4-bit table announcing more than 16 colours: Qt's reader decides what it means.
    if (h.bitCount == 4 && h.colorCount > 16) return {};
    const int32_t width = h.width;
    const int64_t height = h.height;
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    const uint64_t offBits = fileHeader.bfOffBits;
    const uint64_t stride = h.RowSize();
    const uint64_t tableEnd = dib::kFileHeaderSize + h.InfoSize();
    if (tableEnd > size || offBits < tableEnd || offBits > size ||
        stride * uint64_t(height) > size - offBits)
        return {};
    QImage image = NewImage(width, int(height), QImage::Format_Indexed8);
    if (image.isNull()) return {};
    // The table keeps the file's own count (it is the bitmap's palette); Qt draws indexes
    // beyond it as black, as the system does.
    const QList<QRgb> table = dib::ReadColorTable(info, size - dib::kFileHeaderSize, h);
    image.setColorTable(table);
    const uint8_t* bits = data + offBits;
    for (int64_t row = 0; row < height; ++row) {
        const int64_t y = h.topDown ? row : height - 1 - row;
        if (h.bitCount == 8)
            std::memcpy(image.scanLine(int(y)), bits + row * stride, size_t(width));
        else
            UnpackNibbles(bits + row * stride, image.scanLine(int(y)), width);
    }
    return image;
}

// The forms Qt's reader decodes otherwise than the system draws them (run-length data, 16-bit
// pixels, narrow or wide bit fields) are decoded by the DIB unit; null for the others.
QImage DecodeOwnFormBmp(const uint8_t* data, size_t size) {
    const uint8_t* info = data + dib::kFileHeaderSize;
    const size_t infoLeft = size - dib::kFileHeaderSize;
    dib::DibHeader h;
    if (!dib::ReadHeader(info, infoLeft, h) || !dib::IsOwnForm(h)) return {};
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    if (fileHeader.bfOffBits > size) throw EInvalidGraphic(resstr::SInvalidBitmap);
    const QByteArrayView bits(data + fileHeader.bfOffBits, qsizetype(size - fileHeader.bfOffBits));
    pixel_budget::CheckPicture(h.width, h.height);
    const bool runLength = h.compression == dib::BI_RLE8 || h.compression == dib::BI_RLE4;
    if (runLength && !pixel_budget::DataCanFill(int64_t(h.width) * h.height, uint64_t(bits.size()),
                                                pixel_budget::Coding::kRunLength))
        OutOfMemoryError();
    QImage image = dib::DecodeOwnForm(h, dib::ReadColorTable(info, infoLeft, h), bits);
    if (image.isNull()) throw EInvalidGraphic(resstr::SInvalidBitmap);
    return image;
}

// Raises the stream read error when the file cannot hold every row its header declares for
// uncompressed pixels: the missing rows would otherwise show whatever the memory held before.
// Run-length data is decoded with its gaps as index 0, and JPEG or PNG data by their readers.
// The rows of indexed pixels count from the end of the colour table where the header announces
// a table running past the offset of the bits: Qt's reader reads the whole table the header
// announces and then the rows from where it stands.
void CheckBmpRowsPresent(const uint8_t* data, size_t size, const dib::DibHeader& h) {
    if ((h.compression != dib::BI_RGB && !h.HasMasks()) || h.bitCount == 0) return;
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    uint64_t start = fileHeader.bfOffBits;
    if (h.IsIndexed()) start = std::max<uint64_t>(start, dib::kFileHeaderSize + h.InfoSize());
    const uint64_t present = start < size ? size - start : 0;
    // The last row may go without its padding.
    const uint64_t lastRow = (uint64_t(h.width) * h.bitCount + 7) / 8;
    if (present < lastRow || uint64_t(h.height) - 1 > (present - lastRow) / h.RowSize())
        throw EReadError(resstr::SReadError);
}

QImage DecodeBmpForms(const uint8_t* data, size_t size) {
    if (size < dib::kFileHeaderSize + dib::kCoreHeaderSize || data[0] != 'B' || data[1] != 'M')
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    // Every form Qt's reader knows has a header the DIB unit reads; given one it cannot read
    // (a header size past the file, say), Qt's reader may answer with pixels it never read.
    dib::DibHeader h;
    if (!dib::ReadHeader(data + dib::kFileHeaderSize, size - dib::kFileHeaderSize, h))
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    CheckBmpRowsPresent(data, size, h);
    if (QImage plain = DecodePlainIndexedBmp(data, size); !plain.isNull()) return plain;
    if (QImage own = DecodeOwnFormBmp(data, size); !own.isNull()) return own;
    // Qt's reader reads a header of a size no version has (268 bytes, say) by rules of its own,
    // which the checks above do not know: given one, it answered with rows it never read.
    if (!dib::StartsWithHeader(data + dib::kFileHeaderSize, size - dib::kFileHeaderSize))
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw EInvalidGraphic(resstr::SInvalidBitmap);
    return image;
}
}  // namespace

QImage DecodeBmp(const uint8_t* data, size_t size) {
    QImage image = DecodeBmpForms(data, size);
    work_meter::CountArea(image.width(), image.height());
    return image;
}
