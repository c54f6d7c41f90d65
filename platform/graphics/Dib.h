// Device-independent bitmaps and BMP files: the records Windows puts in front of pixel rows
// (the 14-byte file header, the 40-byte info header and its longer versions, the 12-byte core
// header of OS/2, the colour table), written and read in this one place. Readers that build a
// BMP (PCX, GIF) write their headers here; readers that meet a bare DIB (RTF pictures,
// metafiles) read its header here and have the pixels decoded by the BMP reader behind a file
// header put in front.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QRgb>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the BMP records are read and written as little-endian memory images");

#pragma pack(push, 1)
// The BMP records in their on-disk layout.
struct TBitmapFileHeader {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
static_assert(sizeof(TBitmapFileHeader) == 14);

struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRGBQuad {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// The info block: the info header followed by the colour table.
struct tagBITMAPINFO {
    TBitmapInfoHeader bmiHeader;
    TRGBQuad bmiColors[1];
};
#pragma pack(pop)

namespace dib {

inline constexpr uint32_t kFileHeaderSize = sizeof(TBitmapFileHeader);
inline constexpr uint32_t kInfoHeaderSize = sizeof(TBitmapInfoHeader);
inline constexpr uint32_t kCoreHeaderSize = 12;  // OS/2's: 16-bit sizes, 3-byte colours
// The sizes of the header's versions: OS/2's core header, the info header, and the longer ones
// up to version 5.
inline constexpr uint32_t kHeaderVersionSizes[] = {
    kCoreHeaderSize, kInfoHeaderSize, 52, 56, 64, 108, 124};
inline constexpr uint32_t kLargestHeaderSize = std::ranges::max(kHeaderVersionSizes);
// Headers longer than this are no header of any version.
inline constexpr uint32_t kMaxHeaderSize = 1024;

enum Compression : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

// ---- writing ----

// The file header of a BMP whose info block (header and colour table) takes infoSize bytes
// and whose pixel rows take imageSize bytes after it.
TBitmapFileHeader MakeFileHeader(uint32_t infoSize, uint32_t imageSize);
// A 40-byte info header of an uncompressed bitmap, rows stored bottom-up (height > 0) or
// top-down (height < 0).
TBitmapInfoHeader MakeInfoHeader(int32_t width, int32_t height, uint16_t bitCount,
                                 uint32_t colorsUsed, uint32_t imageSize);
inline TRGBQuad Quad(QRgb color) {
    return {uint8_t(qBlue(color)), uint8_t(qGreen(color)), uint8_t(qRed(color)), 0};
}
// Bytes of one stored row: rows are padded to a multiple of 32 bits.
inline uint64_t RowSize(int64_t width, int bitCount) {
    return (uint64_t(width) * uint64_t(bitCount) + 31) / 32 * 4;
}

// The head of a BMP file built in memory: the file header, the 40-byte info header, the three
// masks a BI_BITFIELDS header is followed by, and the colour table, in the order a BMP file
// holds them. Every BMP the program makes (a converted PCX, a GIF frame written out, a DIB read
// from a metafile or a document) is laid out here.
struct BmpHead {
    TBitmapInfoHeader info{};       // see MakeInfoHeader
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue, written when info says BI_BITFIELDS
    QList<QRgb> colors;             // the colour table's first entries
    uint32_t tableEntries = 0;      // entries written: those past `colors` are zero

    // Bytes of the info block: the info header, the masks and the colour table.
    uint32_t InfoSize() const;
    // Writes the info block at out (InfoSize() bytes).
    void WriteInfo(uint8_t* out) const;
    // Writes the file header of a BMP whose rows take imageSize bytes, then the info block:
    // kFileHeaderSize + InfoSize() bytes.
    void Write(uint8_t* out, uint32_t imageSize) const;
    // The whole file: the head, then the rows, `bits` cut or padded with zeros to imageSize
    // bytes. Empty when the file would pass the 4 GiB its fields can say.
    QByteArray File(QByteArrayView bits, uint64_t imageSize) const;
};

// ---- reading ----

// What a DIB header says, whichever of its forms it has.
struct DibHeader {
    uint32_t headerSize = 0;  // 12 (core), 40, or one of the longer versions
    int32_t width = 0;
    int32_t height = 0;  // rows, > 0 whatever the order
    bool topDown = false;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, for the bit-field forms
    size_t colorTableOffset = 0;       // from the start of the header: after the masks
    size_t colorEntrySize = 4;         // 3 after a core header
    // Entries the table holds: the colours used when the header gives their number (at most
    // 256; a table before the rows of more than 8 bits is an optimal palette for display),
    // else the full table of 8 bits per pixel or fewer.
    size_t colorCount = 0;

    bool IsIndexed() const { return bitCount <= 8; }
    // Entries a pixel can name: the table, at most 2 to the power of bitCount.
    size_t PixelColors() const;

    bool IsCore() const { return headerSize == kCoreHeaderSize; }
    bool HasMasks() const {
        return compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    }
    uint64_t RowSize() const { return dib::RowSize(width, bitCount); }
    // Bytes of the uncompressed rows.
    uint64_t ImageSize() const { return RowSize() * uint64_t(height); }
    // Bytes of the header, its masks and a colour table of entrySize-byte entries.
    size_t InfoSize(size_t entrySize) const { return colorTableOffset + colorCount * entrySize; }
    size_t InfoSize() const { return InfoSize(colorEntrySize); }
};

// Reads the header at the start of data (size bytes): false when it has no header of a known
// size that fits, or no pixel (a width or a height of 0 or less). The masks are read where the
// header's form keeps them (after a 40-byte header, inside the longer ones); a bit-field form
// whose masks lie beyond size reads them as 0.
bool ReadHeader(const uint8_t* data, size_t size, DibHeader& header);

// Whether data starts with a header as Windows writes them: the size of one of its versions
// (core, info, and the longer ones up to version 5), one colour plane, and pixels. Bytes that
// may hold any format are taken for a DIB only then; ReadHeader, which reads a DIB known to be
// one, is laxer.
bool StartsWithHeader(const uint8_t* data, size_t size);

// The colours of the table that follows the header in data; entries beyond size are black.
QList<QRgb> ReadColorTable(const uint8_t* data, size_t size, const DibHeader& header);

// A BMP file of a packed DIB (header, colour table, bits in one block): a file header put in
// front, whose offset of the bits says where the colour table ends. Null when data starts with
// no header.
QByteArray BmpFileOfPackedDib(QByteArrayView packed);

// A BMP file in the plainest form for a DIB read elsewhere: a 40-byte info header with what
// header says (bit-field masks following it, BI_ALPHABITFIELDS read as BI_BITFIELDS), the given
// colour table, then the bits. Uncompressed rows are cut or padded with zeros to the rows the
// header promises; compressed data is taken as it is.
QByteArray BmpFile(const DibHeader& header, const QList<QRgb>& colors, QByteArrayView bits);

// ---- decoding ----

// True for the forms decoded here rather than by the BMP reader: run-length data (the reader
// leaves the pixels that runs skip or that the data never reaches uninitialised), 16-bit
// pixels and bit fields of other than 8 bits a channel (the reader brings a 5-bit channel to at
// most 248 and wider ones to black), and the other pixels of more than 8 bits, which one pass
// here decodes in less than half the reader's time.
bool IsOwnForm(const DibHeader& header);
// Decodes an own form: 8 bits per pixel or fewer to an indexed image with the colour table
// colors (indexes beyond it are kept, and draw black), more bits to a 32-bit image. With
// premultipliedAlpha, the fourth byte of 32-bit pixels is their alpha, already multiplied in
// (as blending sources carry it), and no colour exceeds it. Pixels the data does not reach are
// index 0 or black. Null when the form is none of them or the memory cannot be had.
QImage DecodeOwnForm(const DibHeader& header, const QList<QRgb>& colors, QByteArrayView bits,
                     bool premultipliedAlpha = false);

}  // namespace dib
