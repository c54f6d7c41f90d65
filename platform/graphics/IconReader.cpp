// The icon reader: an ICO file's entries read by Qt's reader once each has been checked
// against its data, the richest shown.
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "Dib.h"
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

bool StartsWithPngSignature(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

namespace {
// Pixels all the entries of one icon file may make the reader decode together. A full set of
// sizes up to 256 x 256 is well under a million; a directory that names one large entry
// thousands of times must not keep the viewer decoding for minutes.
constexpr int64_t kMaxIconPixelsDecoded = int64_t(1) << 26;

// Whether the chunks of a PNG entry, from its signature to its end chunk, all lie within the
// `available` bytes. The PNG reader allocates what a chunk's length declares before it finds
// the data missing: a few hundred bytes claiming a gigabyte of text cost a gigabyte. A PNG cut
// short fails in that reader anyway, so such an entry is skipped before it is read.
bool PngChunksComplete(const uint8_t* image, size_t available) {
    size_t at = 8;                  // past the signature
    while (available - at >= 12) {  // length, type, data, checksum
        const uint32_t length = qFromBigEndian<uint32_t>(image + at);
        if (length > available - at - 12) return false;
        if (std::memcmp(image + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return false;
}

// Pixels that entry Index of an icon file decodes to at most, from the head of its image: the
// size a PNG entry declares, or the size a bitmap entry declares (its height counts the image
// and the mask). Unreadable heads cost nothing: the reader fails on them at once, and a bitmap
// head the DIB unit cannot read makes the entry skipped (IconEntryComplete).
int64_t IconEntryPixels(const uint8_t* data, size_t size, int Index) {
    const size_t entry = 6 + size_t(Index) * 16;
    if (entry + 16 > size) return 0;
    const size_t at = qFromLittleEndian<uint32_t>(data + entry + 12);
    if (at >= size || size - at < 24) return 0;
    const uint8_t* image = data + at;
    if (StartsWithPngSignature(image, size - at))  // IHDR width and height, big-endian
        return std::min<int64_t>(qFromBigEndian<uint32_t>(image + 16), INT32_MAX) *
               std::min<int64_t>(qFromBigEndian<uint32_t>(image + 20), INT32_MAX);
    dib::DibHeader head;
    if (!dib::ReadHeader(image, size - at, head)) return 0;
    return int64_t(head.width) * (head.height / 2);
}

// Whether the data of entry Index holds every row its bitmap head declares: the colour rows and,
// below 32 bits, the transparency mask (32-bit entries may leave it out). The icon reader fills
// whatever rows it finds and leaves the rest of the picture as the memory happened to be, which
// would show fragments of earlier pictures; such entries are skipped. PNG entries are checked by
// the PNG reader itself.
bool IconEntryComplete(const uint8_t* data, size_t size, int Index) {
    const size_t entry = 6 + size_t(Index) * 16;
    if (entry + 16 > size) return false;
    const size_t at = qFromLittleEndian<uint32_t>(data + entry + 12);
    if (at >= size) return false;
    const uint8_t* image = data + at;
    const size_t available = size - at;
    // The whole signature, not only its first bytes: an entry whose head merely starts like a
    // PNG must not slip past the bitmap checks into the icon reader, which fills such an entry
    // from rows it never read.
    if (StartsWithPngSignature(image, available)) return PngChunksComplete(image, available);
    dib::DibHeader head;
    if (!dib::ReadHeader(image, available, head)) return false;
    // Icon bitmaps are never compressed; the icon reader ignores the field and would read
    // whatever follows as rows.
    if (head.compression != dib::BI_RGB) return false;
    // A colour table longer than the depth can index is not one the icon reader reads whole.
    if (head.bitCount <= 8 && head.colorsUsed > (1u << head.bitCount)) return false;
    // The directory line has a size of its own (0 where the head's is to be taken), which the
    // reader may prefer to the bitmap head's: the larger of the two is what it may fill.
    const int64_t width = std::max<int64_t>(head.width, data[entry]);
    const uint64_t rows = uint64_t(std::max<int64_t>(head.height / 2, data[entry + 1]));
    uint64_t needed = head.InfoSize() + dib::RowSize(width, head.bitCount) * rows;
    if (head.bitCount < 32) needed += dib::RowSize(width, 1) * rows;
    return needed <= available;
}
}  // namespace

void TIcon::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    // Icon directory: reserved 0, type 1, at least one entry of 16 bytes.
    if (left < 6 + 16 || uint64_t(left) > pixel_budget::kMaxFileBytes)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    QByteArray bytes(qsizetype(left), Qt::Uninitialized);
    Stream->ReadBuffer(bytes.data(), left);
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0 || (h[4] | h[5]) == 0)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    // An icon file holds several sizes; show the richest one, as it is stretched to the view.
    // Only entries whose directory line lies in the file exist, and the whole decoding work is
    // bounded whatever the directory claims.
    QImage best;
    const int count = int(std::min<int64_t>(std::max(reader.imageCount(), 1), (left - 6) / 16));
    int64_t budget = kMaxIconPixelsDecoded;
    for (int i = 0; i < count; ++i) {
        budget -= IconEntryPixels(h, size_t(left), i);
        if (budget < 0) break;
        if (i > 0 && !reader.jumpToImage(i)) break;
        if (!IconEntryComplete(h, size_t(left), i)) continue;
        QImage candidate;
        if (!reader.read(&candidate) || candidate.isNull()) continue;
        const auto rank = [](const QImage& im) {
            return qint64(im.width()) * im.height() * 64 + im.depth();
        };
        if (best.isNull() || rank(candidate) > rank(best)) best = candidate;
    }
    if (best.isNull()) throw EInvalidGraphic(resstr::SInvalidIcon);
    SetImage(std::move(best));
}
