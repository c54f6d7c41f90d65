/*
 * Turns the bytes of RTF picture groups, and shapes drawn as pictures, into images kept under
 * pixel limits. After Start, PictureReader collects a group's control words through ReadWord and
 * its data through AppendHex or AppendBinary. Finish then sniffs the real kind of the bytes. It
 * either decodes a bitmap with DecodeBitmapPicture, within the pixels still left, or plays a
 * metafile through RenderMetafilePicture at a size that RenderSize claims from renders_.
 * totalPixels_ adds up the images returned by Finish and DrawShapePicture over the whole document,
 * and is never reset by Start.
 */
#include "RtfPictures.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <new>

#include "Dib.h"
#include "EmbeddedPicture.h"
#include "Graphics.h"
#include "MetafilePicture.h"
#include "SysUtils.h"

namespace rtf {
namespace {

// A bitmap passes only if both sides are positive, each side is at most four times
// kMaxDocumentPictureSide, and its area fits within maxPixels.
bool WithinPixels(int64_t width, int64_t height, int64_t maxPixels) {
    return width > 0 && height > 0 && width <= pixel_budget::kMaxDocumentPictureSide * 4 &&
           height <= pixel_budget::kMaxDocumentPictureSide * 4 && width * height <= maxPixels;
}

// A device-independent bitmap as \dibitmap holds it: the BMP file without its 14-byte file
// header. The header is put back so the BMP reader can take it.
QImage DecodeDib(const QByteArray& bytes, int64_t maxPixels) {
    // The header alone is read first, so an oversized bitmap is refused before any BMP file is
    // built or decoded.
    dib::DibHeader h;
    if (!dib::ReadHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                         h) ||
        !WithinPixels(h.width, h.height, maxPixels))
        return {};
    const QByteArray file = dib::BmpFileOfPackedDib(bytes);
    // An empty result means no BMP file could be built from these bytes, and the picture counts as
    // broken.
    if (file.isEmpty()) return {};
    try {
        return DecodeBmp(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    } catch (const Exception&) {
        return {};
    }
}

// Plays metafile bytes through the picture class registered for the extension (the
// metafile player), into a transparent image of the given size.
QImage PlayMetafile(const char* extension, const QByteArray& bytes, QSize size) {
    // The player is looked up by file extension; with none registered, nothing is shown.
    TGraphicClass cls = TPicture::FindFileFormat(QString::fromLatin1(extension));
    if (!cls) return {};
    try {
        std::unique_ptr<TGraphic> graphic(cls->create());
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        graphic->LoadFromStream(&stream);
        // A graphic that loaded nothing gives a null image, which lets RenderMetafilePicture retry
        // a WMF another way.
        if (graphic->GetEmpty()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return {};
        // Whatever the metafile does not draw stays transparent in the document.
        image.fill(Qt::transparent);
        TCanvas canvas(&image);
        graphic->Draw(&canvas, Rect(0, 0, size.width(), size.height()));
        // Painting is ended before the image is returned, so the returned image holds every record
        // drawn.
        canvas.EndPaint();
        return image;
    } catch (const Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// The first source present wins. Example: \picwgoal 2880 and \pichgoal 1440 give 192x96, and
// \picscalex 50 then makes it 96x96.
QSize PictureDisplaySize(const PictureProps& props, QSize imageSize) {
    double w = 0, h = 0;
    if (props.goalWidth > 0 && props.goalHeight > 0) {
        w = props.goalWidth / 15.0, h = props.goalHeight / 15.0;  // twips
    } else if (props.width > 0 && props.height > 0) {
        // 2540 hundredths of a millimetre make one inch, which is 96 pixels; so \picw 2540 on a
        // metafile gives 96.
        const double unit = IsMetafile(props.kind) ? 96.0 / 2540 : 1.0;  // 0.01 mm or pixels
        w = props.width * unit, h = props.height * unit;
    } else if (!imageSize.isEmpty()) {
        w = imageSize.width(), h = imageSize.height();
    } else {
        // With no size anywhere, the picture still takes a 32-pixel square.
        w = h = 32;
    }
    // A scale of zero or below leaves that side unscaled.
    if (props.scaleX > 0) w = w * props.scaleX / 100;
    if (props.scaleY > 0) h = h * props.scaleY / 100;
    // Rounds to the nearest pixel and keeps each side at least 1; for example, 0.3 becomes 1.
    auto side = [](double v) {
        return int(std::clamp(v + 0.5, 1.0, double(pixel_budget::kMaxDocumentPictureSide)));
    };
    return QSize(side(w), side(h));
}

QImage DecodeBitmapPicture(PictureKind kind, const QByteArray& bytes, int64_t maxPixels) {
    try {
        switch (kind) {
            case PictureKind::Png:
            case PictureKind::Jpeg: {
                // PNG and JPEG decoding is charged to a budget of maxPixels made for this one
                // picture.
                pixel_budget::PixelBudget budget(maxPixels);
                return DecodeEmbeddedPicture(bytes, budget);
            }
            case PictureKind::Dib:
                return DecodeDib(bytes, maxPixels);
            case PictureKind::Bmp:
                // A whole BMP file loses its 14-byte file header and is decoded as a DIB; a file
                // no longer than that header gives a null image.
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
    // If the player makes nothing of the bytes, they are played again behind a placeable header
    // built from \picw and \pich.
    if (image.isNull())
        image = PlayMetafile(
            "wmf", metafile::Picture::WithPlaceableHeader(bytes, props.width, props.height), size);
    return image;
}

}  // namespace rtf

namespace rtf {
namespace {

bool StartsWith(const QByteArray& bytes, std::initializer_list<uint8_t> signature) {
    // Bytes shorter than the signature never match.
    if (size_t(bytes.size()) < signature.size()) return false;
    return std::equal(signature.begin(), signature.end(),
                      reinterpret_cast<const uint8_t*>(bytes.constData()));
}

}  // namespace

PictureKind SniffPictureKind(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    // Checks run from the most specific signature to the least. A BMP file is recognised by 'BM'
    // followed by a valid DIB header after the 14-byte file header. This test comes before the
    // plain DIB test, which looks only at the first bytes.
    if (StartsWithPngSignature(p, size)) return PictureKind::Png;
    if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return PictureKind::Jpeg;
    if (const auto metafile = metafile::Picture::SniffFormat(p, size))
        return *metafile == metafile::Format::kEmf ? PictureKind::Emf : PictureKind::Wmf;
    if (StartsWith(bytes, {'B', 'M'}) && size > dib::kFileHeaderSize &&
        dib::StartsWithHeader(p + dib::kFileHeaderSize, size - dib::kFileHeaderSize))
        return PictureKind::Bmp;
    if (dib::StartsWithHeader(p, size)) return PictureKind::Dib;
    return PictureKind::Unknown;
}

// ------------------------------------------------------------------------------------------
// Reading a picture's group

void PictureReader::ReadWord(Keyword k, const Token& t) {
    // Each keyword overwrites the value set before it, so the last one in the group wins; the kind
    // may still be replaced by sniffing in Finish.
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
// Every character that is not a hex digit maps to -1, so AppendHex skips it.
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
    // The output can hold at most one byte for every two digits; a picture that would pass
    // maxPictureBytes is marked too big and dropped whole, until the next Start.
    const int64_t room = limits_.maxPictureBytes - bytes_.size();
    if (int64_t(bytes.size() / 2) > room + 1) {
        tooBig_ = true;
        return;
    }
    const qsizetype start = bytes_.size();
    // The buffer is grown to the most this call could write, then trimmed to what was actually
    // written.
    bytes_.resize(start + qsizetype(bytes.size() / 2) + 1);
    char* out = bytes_.data() + start;
    // A half byte is carried over between calls, so digits split across text tokens still pair up:
    // '4' in one call and '1' in the next give 0x41.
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

// Clears only this picture's state; the pixels counted in totalPixels_ and renders_ go on counting
// across pictures.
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
    // Binary data is held to the same byte limit as hex data.
    if (bytes_.size() + int64_t(bytes.size()) > limits_.maxPictureBytes) {
        tooBig_ = true;
        return;
    }
    bytes_.append(bytes.data(), qsizetype(bytes.size()));
}

PictureReader::Shown PictureReader::Finish() {
    open_ = false;
    // The bytes are moved out and bytes_ is reset, so the reader holds no data between pictures.
    const QByteArray bytes = std::move(bytes_);
    bytes_ = QByteArray();
    // A hidden picture, an oversized one or an empty one still ends the group, but nothing is
    // shown.
    if (hidden_ || tooBig_ || bytes.isEmpty()) return {};
    if (const PictureKind sniffed = SniffPictureKind(bytes); sniffed != PictureKind::Unknown)
        props_.kind = sniffed;
    if (props_.kind == PictureKind::Unknown) return {};
    QImage image;
    QSize size;
    if (IsMetafile(props_.kind)) {
        // A metafile has no pixels to measure yet, so its size comes from its properties alone.
        // The size it is rendered at may be smaller than the size shown; it is checked against the
        // total before anything is played.
        size = PictureDisplaySize(props_, QSize());
        const QSize rendered = RenderSize(size, bytes.size());
        if (rendered.isEmpty() ||
            totalPixels_ + int64_t(rendered.width()) * rendered.height() > limits_.maxTotalPixels)
            return {};
        image = RenderMetafilePicture(props_.kind, bytes, props_, rendered);
    } else {
        const int64_t left = limits_.maxTotalPixels - totalPixels_;
        // A bitmap may use the smaller of the pixels still left for the document and the limit for
        // a single picture.
        image = DecodeBitmapPicture(props_.kind, bytes, std::min(left, limits_.maxPicturePixels));
        size = PictureDisplaySize(props_, image.size());
    }
    if (image.isNull()) return {};
    // What is counted is the pixels of the image actually made.
    totalPixels_ += int64_t(image.width()) * image.height();
    return {image, size};
}

PictureReader::Shown PictureReader::DrawShapePicture(const Shape& shape, qsizetype groupBytes) {
    const QSize size = ShapeDisplaySize(shape);
    // The bytes of the shape's group stand in for a metafile's records when the render size is
    // chosen.
    const QSize rendered = RenderSize(size, groupBytes);
    if (rendered.isEmpty() ||
        totalPixels_ + int64_t(rendered.width()) * rendered.height() > limits_.maxTotalPixels)
        return {};
    const QImage image = DrawShape(shape, rendered);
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
    // Each side is halved until a claim succeeds. For example, 800x600 tries 400x300, then
    // 200x150, and so on; once a side reaches 0, the empty size means nothing is drawn.
    for (QSize size = shown; !size.isEmpty(); size = QSize(size.width() / 2, size.height() / 2))
        if (renders_.TryClaimRendered(size.width(), size.height(), sources, 4)) return size;
    return {};
}

}  // namespace rtf
