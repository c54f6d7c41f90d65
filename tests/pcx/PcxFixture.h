// tests/pcx: the PCX reader's tests: its row decoder, the BMP it builds, real files, and the
// registration that gives every picture control PCX.
//
// Small PCX files built in the tests, and readers of the BMP the converter produces.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "Streams.h"

namespace pcxtest {

using Bytes = std::vector<uint8_t>;

inline QString Data(const char* name) {
    return QString(MIRANDEL_TEST_DATA) + "/" + name;
}

// The header fields a test may want to change; the rest of the 128 bytes are zero.
struct PcxHeaderSpec {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bitsPerPixel = 8;
    int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint8_t planes = 1;
    int16_t bytesPerLine = 0;
    uint8_t colorMap[48] = {};
};

inline void Put16(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A whole file: the 128-byte header, the encoded data, then (when given) the 256-colour
// table's marker 12 and its 768 bytes.
inline Bytes MakePcx(const PcxHeaderSpec& h, const Bytes& data, const Bytes& vgaPalette = {}) {
    Bytes file(128, 0);
    file[0] = h.manufacturer;                                   // manufacturer
    file[1] = h.version;                                        // version
    file[2] = h.encoding;                                       // encoding
    file[3] = h.bitsPerPixel;                                   // bits per pixel per plane
    Put16(file, 4, h.xmin);                                     // Xmin
    Put16(file, 6, h.ymin);                                     // Ymin
    Put16(file, 8, h.xmax);                                     // Xmax
    Put16(file, 10, h.ymax);                                    // Ymax
    Put16(file, 12, 300);                                       // horizontal resolution
    Put16(file, 14, 300);                                       // vertical resolution
    for (int i = 0; i < 48; ++i) file[16 + i] = h.colorMap[i];  // 16-colour map
    file[65] = h.planes;                                        // planes
    Put16(file, 66, h.bytesPerLine);                            // bytes per line per plane
    Put16(file, 68, 1);                                         // palette information
    file.insert(file.end(), data.begin(), data.end());
    if (!vgaPalette.empty()) {
        file.push_back(12);
        file.insert(file.end(), vgaPalette.begin(), vgaPalette.end());
    }
    return file;
}

// A 256-colour table that tells its entries apart: entry i = (i, 255 - i, i ^ 0x5A).
inline Bytes DistinctVgaPalette() {
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = uint8_t(i);
        p[3 * i + 1] = uint8_t(255 - i);
        p[3 * i + 2] = uint8_t(i ^ 0x5A);
    }
    return p;
}

inline uint32_t Le16(const uint8_t* p, size_t at) {
    return p[at] | p[at + 1] << 8;
}
inline uint32_t Le32(const uint8_t* p, size_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

// A read-only stream over a byte vector.
class BytesStream : public TReadOnlyMemoryStream {
  public:
    explicit BytesStream(const Bytes& b) : TReadOnlyMemoryStream(b.data(), int64_t(b.size())) {}
};

// A stream that records every read: where it started and how many bytes were asked for.
class RecordingStream : public TReadOnlyMemoryStream {
  public:
    struct ReadCall {
        int64_t position, count;
    };
    explicit RecordingStream(const Bytes& b) : TReadOnlyMemoryStream(b.data(), int64_t(b.size())) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        reads.push_back({GetPosition(), Count});
        return TReadOnlyMemoryStream::Read(Buffer, Count);
    }
    std::vector<ReadCall> reads;
};

}  // namespace pcxtest
