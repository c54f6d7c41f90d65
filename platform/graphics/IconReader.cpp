// The icon reader: every entry of an ICO file read from its own data (a PNG stream, or a bitmap
// with its transparency mask), the richest shown.
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "Dib.h"
#include "EmbeddedPicture.h"
#include "Graphics.h"
#include "Memory.h"

// ---- TIcon ------------------------------------------------------------------------------------

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!ACanvas || image_.isNull()) return;
    QPainter* p = ACanvas->Painter();
    if (!p) return;
    // Icons keep their transparency: composed over what the canvas holds.
    const bool shrinking = Rect.Width() < image_.width() || Rect.Height() < image_.height();
    p->setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QRectF(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), image_);
    ACanvas->EndPaint();
    ACanvas->Changed();
}

void TIcon::Assign(TPersistent* Source) {
    if (auto* icon = dynamic_cast<TIcon*>(Source)) {
        if (icon != this) SetImage(icon->image_);
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::SetWidth(int) {}
void TIcon::SetHeight(int) {}

void TIcon::SetImage(QImage Image) {
    image_ = std::move(Image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed(this);
}

namespace {
// Pixels all the entries of one icon file may make the reader decode together. A full set of
// sizes up to 256 x 256 is well under a million; a directory that names one large entry
// thousands of times must not keep the viewer decoding for minutes.
constexpr int64_t kMaxIconPixelsDecoded = int64_t(1) << 26;

struct IconEntry {
    QImage image;
    int bitCount = 0;  // of the data: a PNG counts as 32
};

// Sets the alpha of every pixel of `image` from the 1-bit mask that follows the colour rows of
// an icon bitmap: a set bit makes the pixel transparent. Rows are stored as the colour rows are.
void ApplyIconMask(const uint8_t* mask, const dib::DibHeader& head, int rows, QImage& image) {
    const uint64_t stride = dib::RowSize(head.width, 1);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* bits = mask + uint64_t(r) * stride;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(head.topDown ? r : rows - 1 - r));
        for (int x = 0; x < head.width; ++x)
            if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = 0;
    }
}

// Takes the alpha of 32-bit icon pixels from their fourth byte (not premultiplied, as icons
// store it). False, changing nothing, when every one is 0: such an icon leaves transparency to
// its mask, as older writers did.
bool ApplyIconAlpha(const uint8_t* colour, const dib::DibHeader& head, int rows, QImage& image) {
    const uint64_t stride = dib::RowSize(head.width, 32);
    bool any = false;
    for (int r = 0; r < rows && !any; ++r)
        for (int x = 0; x < head.width && !any; ++x)
            any = colour[uint64_t(r) * stride + uint64_t(x) * 4 + 3] != 0;
    if (!any) return false;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* bytes = colour + uint64_t(r) * stride;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(head.topDown ? r : rows - 1 - r));
        for (int x = 0; x < head.width; ++x)
            row[x] = (row[x] & 0x00FFFFFF) | uint32_t(bytes[x * 4 + 3]) << 24;
    }
    return true;
}

// An icon bitmap: a DIB head whose height counts the colour rows and the mask rows below them,
// uncompressed colour rows, then (always below 32 bits) the 1-bit mask. Null when the data does
// not hold every row the head declares or the budget refuses the picture.
QImage DecodeIconBitmap(const uint8_t* data, size_t size, pixel_budget::PixelBudget& budget) {
    dib::DibHeader head;
    if (!dib::ReadHeader(data, size, head) || head.compression != dib::BI_RGB || head.height < 2 ||
        head.planes != 1)
        return {};
    const int rows = head.height / 2;
    dib::DibHeader colour = head;
    colour.height = rows;
    const uint64_t colourBytes = colour.ImageSize();
    const uint64_t maskBytes = dib::RowSize(head.width, 1) * uint64_t(rows);
    const uint64_t infoSize = head.InfoSize();
    if (infoSize > size || colourBytes > size - infoSize) return {};
    const bool hasMask = maskBytes <= size - infoSize - colourBytes;
    if (!hasMask && head.bitCount < 32) return {};
    if (!budget.TryClaim(head.width, rows, 4)) return {};
    const uint8_t* bits = data + infoSize;
    QImage image;
    try {
        const QByteArray file = dib::BmpFile(colour, dib::ReadColorTable(data, size, head),
                                             QByteArrayView(bits, qsizetype(colourBytes)));
        if (file.isEmpty()) return {};
        image = DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()))
                    .convertToFormat(QImage::Format_ARGB32);
    } catch (const Exception&) {
        return {};
    }
    if (image.size() != QSize(head.width, rows)) return {};
    const bool alpha = head.bitCount == 32 && ApplyIconAlpha(bits, colour, rows, image);
    if (!alpha && hasMask) ApplyIconMask(bits + colourBytes, colour, rows, image);
    return image;
}

// Entry Index of an icon file, from its data alone: a PNG stream or an icon bitmap. The
// directory line only says where the data starts: its sizes, colour count and byte count are
// not used, as writers fill them carelessly (0 for 256, the size of another entry, a byte count
// short of the PNG stream) and other viewers go by the data too.
IconEntry DecodeIconEntry(const uint8_t* data, size_t size, int Index,
                          pixel_budget::PixelBudget& budget) {
    const size_t entry = 6 + size_t(Index) * 16;
    if (entry + 16 > size) return {};
    const size_t at = qFromLittleEndian<uint32_t>(data + entry + 12);
    if (at >= size) return {};
    const uint8_t* image = data + at;
    const size_t available = size - at;
    if (StartsWithPngSignature(image, available))
        return {DecodeEmbeddedPicture(QByteArrayView(image, qsizetype(available)), budget), 32};
    dib::DibHeader head;
    if (!dib::ReadHeader(image, available, head)) return {};
    return {DecodeIconBitmap(image, available, budget), head.bitCount};
}
}  // namespace

void TIcon::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    // Icon directory: reserved 0, type 1, at least one entry of 16 bytes.
    if (left < 6 + 16 || uint64_t(left) > pixel_budget::kMaxFileBytes)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    LargeBuffer bytes{size_t(left)};
    Stream->ReadBuffer(bytes.data(), left);
    const uint8_t* h = bytes.data();
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0 || (h[4] | h[5]) == 0)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    // An icon file holds several sizes; show the richest one, as it is stretched to the view.
    // Only entries whose directory line lies in the file exist, and the whole decoding work is
    // bounded whatever the directory claims.
    const int count = int(std::min<int64_t>(qFromLittleEndian<uint16_t>(h + 4), (left - 6) / 16));
    pixel_budget::PixelBudget budget(kMaxIconPixelsDecoded);
    IconEntry best;
    const auto rank = [](const IconEntry& e) {
        return int64_t(e.image.width()) * e.image.height() * 64 + e.bitCount;
    };
    for (int i = 0; i < count; ++i) {
        IconEntry candidate = DecodeIconEntry(h, size_t(left), i, budget);
        if (!candidate.image.isNull() && (best.image.isNull() || rank(candidate) > rank(best)))
            best = std::move(candidate);
    }
    if (best.image.isNull()) throw EInvalidGraphic(resstr::SInvalidIcon);
    SetImage(std::move(best.image));
}
