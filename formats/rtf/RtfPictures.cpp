#include "RtfPictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "Dib.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "SysUtils.h"

namespace rtf {
namespace {

void PutLe16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

bool WithinPixels(int64_t width, int64_t height, int64_t maxPixels) {
    return width > 0 && height > 0 && width <= kMaxPictureSide * 4 &&
           height <= kMaxPictureSide * 4 && width * height <= maxPixels;
}

// The size a JPEG stream declares in its frame header, read without decoding anything: the
// decoder is only started once the size is known to be within the limits.
QSize JpegFrameSize(const uint8_t* p, size_t size) {
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
    size_t i = 2;
    while (i + 4 <= size) {
        if (p[i] != 0xFF) return {};
        const uint8_t marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > size || length < 7) return {};
            return QSize(int(size_t(p[i + 7]) << 8 | p[i + 8]),
                         int(size_t(p[i + 5]) << 8 | p[i + 6]));
        }
        if (length < 2) return {};
        i += 2 + length;
    }
    return {};
}

// A device-independent bitmap as \dibitmap holds it: the BMP file without its 14-byte file
// header. The header is put back so the BMP reader can take it.
QImage DecodeDib(const QByteArray& bytes, int64_t maxPixels) {
    dib::DibHeader h;
    if (!dib::ReadHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                         h) ||
        !WithinPixels(h.width, h.height, maxPixels))
        return {};
    const QByteArray file = dib::BmpFileOfPackedDib(bytes);
    if (file.isEmpty()) return {};
    try {
        return DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    } catch (const Exception&) {
        return {};
    }
}

QImage DecodePng(const QByteArray& bytes, int64_t maxPixels) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!WithinPixels(size.width(), size.height(), maxPixels)) return {};
    return reader.read();
}

// A placeable header (the 22 bytes that a .wmf file starts with) for the bare metafile that
// \wmetafile holds, for players that want one. Its frame is \picw x \pich in 0.01 mm.
QByteArray WithPlaceableHeader(const QByteArray& bytes, const PictureProps& props) {
    const int16_t w = int16_t(std::clamp(props.width, 1, 32767));
    const int16_t h = int16_t(std::clamp(props.height, 1, 32767));
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(w), uint16_t(h), 2540, 0, 0};
    QByteArray out;
    uint16_t checksum = 0;
    for (uint16_t word : words) PutLe16(out, word), checksum ^= word;
    PutLe16(out, checksum);
    out.append(bytes);
    return out;
}

// Plays metafile bytes through the picture class registered for the extension (the
// metafile player), into a transparent image of the given size.
QImage PlayMetafile(const char* extension, const QByteArray& bytes, QSize size) {
    TGraphicClass cls = TPicture::FindFileFormat(QString::fromLatin1(extension));
    if (!cls) return {};
    try {
        std::unique_ptr<TGraphic> graphic(cls->create());
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        graphic->LoadFromStream(&stream);
        if (graphic->GetEmpty()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return {};
        image.fill(Qt::transparent);
        TCanvas canvas(&image);
        graphic->Draw(&canvas, Rect(0, 0, size.width(), size.height()));
        canvas.EndPaint();
        return image;
    } catch (const Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

QSize PictureDisplaySize(const PictureProps& props, QSize imageSize) {
    double w = 0, h = 0;
    if (props.goalWidth > 0 && props.goalHeight > 0) {
        w = props.goalWidth / 15.0, h = props.goalHeight / 15.0;  // twips
    } else if (props.width > 0 && props.height > 0) {
        const double unit = IsMetafile(props.kind) ? 96.0 / 2540 : 1.0;  // 0.01 mm or pixels
        w = props.width * unit, h = props.height * unit;
    } else if (!imageSize.isEmpty()) {
        w = imageSize.width(), h = imageSize.height();
    } else {
        w = h = 32;
    }
    if (props.scaleX > 0) w = w * props.scaleX / 100;
    if (props.scaleY > 0) h = h * props.scaleY / 100;
    auto side = [](double v) { return int(std::clamp(v + 0.5, 1.0, double(kMaxPictureSide))); };
    return QSize(side(w), side(h));
}

QImage DecodeBitmapPicture(PictureKind kind, const QByteArray& bytes, int64_t maxPixels) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    try {
        switch (kind) {
            case PictureKind::Png:
                return DecodePng(bytes, maxPixels);
            case PictureKind::Jpeg: {
                const QSize size = JpegFrameSize(p, size_t(bytes.size()));
                if (!WithinPixels(size.width(), size.height(), maxPixels)) return {};
                return DecodeJpeg(p, size_t(bytes.size()));
            }
            case PictureKind::Dib:
                return DecodeDib(bytes, maxPixels);
            case PictureKind::Bmp:
                return bytes.size() > dib::kFileHeaderSize
                           ? DecodeDib(bytes.sliced(dib::kFileHeaderSize), maxPixels)
                           : QImage();
            default:
                return {};
        }
    } catch (const Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QImage RenderMetafilePicture(PictureKind kind, const QByteArray& bytes, const PictureProps& props,
                             QSize size) {
    if (kind == PictureKind::Emf) return PlayMetafile("emf", bytes, size);
    if (kind != PictureKind::Wmf) return {};
    QImage image = PlayMetafile("wmf", bytes, size);
    if (image.isNull()) image = PlayMetafile("wmf", WithPlaceableHeader(bytes, props), size);
    return image;
}

}  // namespace rtf

namespace rtf {
namespace {

bool StartsWith(const QByteArray& bytes, std::initializer_list<uint8_t> signature) {
    if (size_t(bytes.size()) < signature.size()) return false;
    return std::equal(signature.begin(), signature.end(),
                      reinterpret_cast<const uint8_t*>(bytes.constData()));
}

// A metafile header without the placeable header: memory or disk type, nine words of header,
// version 1 or 3.
bool IsBareWmf(const uint8_t* p, size_t size) {
    if (size < 18) return false;
    const uint16_t type = qFromLittleEndian<uint16_t>(p),
                   words = qFromLittleEndian<uint16_t>(p + 2),
                   version = qFromLittleEndian<uint16_t>(p + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

}  // namespace

PictureKind SniffPictureKind(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (StartsWithPngSignature(p, size)) return PictureKind::Png;
    if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return PictureKind::Jpeg;
    if (StartsWith(bytes, {0xD7, 0xCD, 0xC6, 0x9A}) || IsBareWmf(p, size)) return PictureKind::Wmf;
    if (size >= 44 && qFromLittleEndian<uint32_t>(p) == 1 && std::memcmp(p + 40, " EMF", 4) == 0)
        return PictureKind::Emf;
    if (StartsWith(bytes, {'B', 'M'}) && size > dib::kFileHeaderSize &&
        dib::StartsWithHeader(p + dib::kFileHeaderSize, size - dib::kFileHeaderSize))
        return PictureKind::Bmp;
    if (dib::StartsWithHeader(p, size)) return PictureKind::Dib;
    return PictureKind::Unknown;
}

// ------------------------------------------------------------------------------------------
// Reading a picture's group

void PictureReader::ReadWord(Keyword k, const Token& t) {
    switch (k) {
        case Keyword::PngBlip:
            props_.kind = PictureKind::Png;
            break;
        case Keyword::JpegBlip:
            props_.kind = PictureKind::Jpeg;
            break;
        case Keyword::DiBitmap:
            props_.kind = PictureKind::Dib;
            break;
        case Keyword::WMetafile:
            props_.kind = PictureKind::Wmf;
            break;
        case Keyword::EmfBlip:
            props_.kind = PictureKind::Emf;
            break;
        case Keyword::PicW:
            props_.width = t.param;
            break;
        case Keyword::PicH:
            props_.height = t.param;
            break;
        case Keyword::PicWGoal:
            props_.goalWidth = t.param;
            break;
        case Keyword::PicHGoal:
            props_.goalHeight = t.param;
            break;
        case Keyword::PicScaleX:
            props_.scaleX = t.param;
            break;
        case Keyword::PicScaleY:
            props_.scaleY = t.param;
            break;
        default:
            break;
    }
}

namespace {
constexpr std::array<int8_t, 256> MakeNibbleTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = int8_t(c - 'A' + 10);
    return t;
}
constexpr std::array<int8_t, 256> kNibble = MakeNibbleTable();
}  // namespace

void PictureReader::AppendHex(std::string_view bytes) {
    if (tooBig_) return;
    const int64_t room = limits_.maxPictureBytes - bytes_.size();
    if (int64_t(bytes.size() / 2) > room + 1) {
        tooBig_ = true;
        return;
    }
    const qsizetype start = bytes_.size();
    bytes_.resize(start + qsizetype(bytes.size() / 2) + 1);
    char* out = bytes_.data() + start;
    int nibble = nibble_;
    for (char c : bytes) {
        const int v = kNibble[static_cast<unsigned char>(c)];
        if (v < 0) continue;  // spaces and tabs between the digits
        if (nibble < 0) {
            nibble = v;
        } else {
            *out++ = char(nibble << 4 | v);
            nibble = -1;
        }
    }
    nibble_ = nibble;
    bytes_.resize(out - bytes_.data());
}

void PictureReader::Start(int depth, bool hidden) {
    open_ = true;
    depth_ = depth;
    hidden_ = hidden;
    tooBig_ = false;
    nibble_ = -1;
    props_ = PictureProps{};
    bytes_.clear();
}

void PictureReader::AppendBinary(std::string_view bytes) {
    if (tooBig_) return;
    if (bytes_.size() + int64_t(bytes.size()) > limits_.maxPictureBytes) {
        tooBig_ = true;
        return;
    }
    bytes_.append(bytes.data(), qsizetype(bytes.size()));
}

PictureReader::Shown PictureReader::Finish() {
    open_ = false;
    const QByteArray bytes = std::move(bytes_);
    bytes_ = QByteArray();
    if (hidden_ || tooBig_ || bytes.isEmpty()) return {};
    if (const PictureKind sniffed = SniffPictureKind(bytes); sniffed != PictureKind::Unknown)
        props_.kind = sniffed;
    if (props_.kind == PictureKind::Unknown) return {};
    QImage image;
    QSize size;
    if (IsMetafile(props_.kind)) {
        size = PictureDisplaySize(props_, QSize());
        const QSize rendered = RenderSize(size, bytes.size());
        if (rendered.isEmpty() ||
            totalPixels_ + int64_t(rendered.width()) * rendered.height() > limits_.maxTotalPixels)
            return {};
        image = RenderMetafilePicture(props_.kind, bytes, props_, rendered);
    } else {
        const int64_t left = limits_.maxTotalPixels - totalPixels_;
        image = DecodeBitmapPicture(props_.kind, bytes, std::min(left, limits_.maxPicturePixels));
        size = PictureDisplaySize(props_, image.size());
    }
    if (image.isNull()) return {};
    totalPixels_ += int64_t(image.width()) * image.height();
    return {image, size};
}

// A metafile picture is played into an image of the size it is shown at when the budget grants
// it. A picture whose records could not justify so large an image (a few bytes shown at 8192
// pixels square) is played at half the size, or a quarter, as far as the budget grants, and
// shown scaled up: never left out for its size alone, never costing more than its bytes allow.
QSize PictureReader::RenderSize(QSize shown, qsizetype bytes) {
    const int64_t sources =
        pixel_budget::MostPixelsFrom(uint64_t(bytes), pixel_budget::Coding::kRunLength);
    for (QSize size = shown; !size.isEmpty(); size = QSize(size.width() / 2, size.height() / 2)) {
        try {
            renders_.ClaimRendered(size.width(), size.height(), sources, 4);
            return size;
        } catch (const EOutOfMemory&) {
        }
    }
    return {};
}

}  // namespace rtf
