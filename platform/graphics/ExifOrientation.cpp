#include "ExifOrientation.h"

#include <algorithm>
#include <cstring>

#include "ImageAlloc.h"
#include "WorkMeter.h"

namespace {

// The TIFF structure inside the segment, read in its own byte order; every read is checked
// against the end.
class TiffReader {
  public:
    TiffReader(const uint8_t* data, size_t size, bool bigEndian)
        : data_(data), size_(size), big_(bigEndian) {}
    bool Has(size_t offset, size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    uint16_t U16(size_t at) const {
        return big_ ? uint16_t(data_[at] << 8 | data_[at + 1])
                    : uint16_t(data_[at] | data_[at + 1] << 8);
    }
    uint32_t U32(size_t at) const {
        return big_ ? uint32_t(U16(at)) << 16 | U16(at + 2) : U16(at) | uint32_t(U16(at + 2)) << 16;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3, kLongType = 4, kSignedShortType = 8, kSignedLongType = 9;

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return kUpright;
    const uint8_t* tiff = data + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return kUpright;
    const TiffReader r(tiff, length, big);
    if (r.U16(2) != 42) return kUpright;
    const size_t directory = r.U32(4);
    if (!r.Has(directory, 2)) return kUpright;
    const size_t entries = r.U16(directory);
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (!r.Has(entry, 12)) return kUpright;
        if (r.U16(entry) != kOrientationTag) continue;
        // The tag is a SHORT; some cameras write it as another integer type, which readers of
        // photos accept alike.
        const uint16_t type = r.U16(entry + 2);
        if (r.U32(entry + 4) != 1) return kUpright;
        int64_t value = 0;
        if (type == kShortType || type == kSignedShortType)
            value = r.U16(entry + 8);
        else if (type == kLongType || type == kSignedLongType)
            value = r.U32(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : kUpright;
    }
    return kUpright;
}

namespace {

// Where the pixel at (x, y) of the turned picture comes from, as a start and steps in pixels of
// the source: source index = origin + x * alongX + y * alongY.
struct Walk {
    ptrdiff_t origin, alongX, alongY;
};

Walk WalkFor(int orientation, ptrdiff_t width, ptrdiff_t height, ptrdiff_t stride) {
    const ptrdiff_t lastX = width - 1, lastY = (height - 1) * stride;
    switch (orientation) {
        case 2:
            return {lastX, -1, stride};
        case 3:
            return {lastY + lastX, -1, -stride};
        case 4:
            return {lastY, 1, -stride};
        case 5:
            return {0, stride, 1};
        case 6:
            return {lastY, -stride, 1};
        case 7:
            return {lastY + lastX, -stride, -1};
        case 8:
            return {lastX, stride, -1};
        default:
            return {0, 1, stride};
    }
}

// Copies pixels of Pixel's size along the walk, in square tiles so that a quarter turn reads
// the source a few cache lines at a time instead of a line per pixel.
template <class Pixel>
void Turn(const QImage& from, QImage& to, const Walk& walk) {
    constexpr int kTile = 64;
    const auto* source = reinterpret_cast<const Pixel*>(from.constBits());
    for (int top = 0; top < to.height(); top += kTile)
        for (int left = 0; left < to.width(); left += kTile) {
            const int bottom = std::min(top + kTile, to.height());
            const int right = std::min(left + kTile, to.width());
            for (int y = top; y < bottom; ++y) {
                auto* out = reinterpret_cast<Pixel*>(to.scanLine(y));
                const Pixel* in = source + walk.origin + y * walk.alongY;
                for (int x = left; x < right; ++x) out[x] = in[x * walk.alongX];
            }
        }
}

}  // namespace

QImage Oriented(QImage picture, int orientation) {
    if (orientation <= kUpright || orientation > 8 || picture.isNull()) return picture;
    const int depth = picture.depth();
    if (depth != 8 && depth != 32) return picture;
    const int pixelBytes = depth / 8;
    // Rows of a 32-bit or 8-bit image are whole pixels apart only when the stride is.
    if (picture.bytesPerLine() % pixelBytes != 0) return picture;
    const bool swap = SwapsSides(orientation);
    const int width = swap ? picture.height() : picture.width();
    const int height = swap ? picture.width() : picture.height();
    QImage turned = NewImage(width, height, picture.format());
    if (turned.isNull()) return {};
    if (picture.format() == QImage::Format_Indexed8) turned.setColorTable(picture.colorTable());
    const Walk walk = WalkFor(orientation, picture.width(), picture.height(),
                              picture.bytesPerLine() / pixelBytes);
    if (depth == 8)
        Turn<uint8_t>(picture, turned, walk);
    else
        Turn<uint32_t>(picture, turned, walk);
    work_meter::CountArea(width, height);
    return turned;
}
