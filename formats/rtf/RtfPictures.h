// Pictures and shapes embedded in RTF (\pict, \shp): their kinds, their sizes, the reading of
// a picture's group and the decoding of its bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <string_view>

#include "Limits.h"
#include "Memory.h"
#include "RtfKeywords.h"
#include "RtfReader.h"
#include "RtfShapes.h"
#include "RtfTokenizer.h"

namespace rtf {

// Dib is a bitmap without its file header, as \dibitmap holds it; Bmp a whole BMP file.
enum class PictureKind : uint8_t { Unknown, Png, Jpeg, Dib, Bmp, Wmf, Emf };

// The properties of a \pict group that say what it holds and how big it is shown.
struct PictureProps {
    PictureKind kind = PictureKind::Unknown;
    int32_t width = 0, height = 0;          // \picw \pich: pixels, or 0.01 mm for metafiles
    int32_t goalWidth = 0, goalHeight = 0;  // \picwgoal \pichgoal: twips
    int32_t scaleX = 100, scaleY = 100;     // \picscalex \picscaley: percent
};

// The kind of picture the bytes hold, from their signature; Unknown when none matches. Writers
// label pictures wrongly (PNG bytes under \wmetafile is common), so the bytes are trusted
// before the keyword.
PictureKind SniffPictureKind(const QByteArray& bytes);

// Size the picture takes in the document, in pixels at 96 per inch: the goal size scaled, else
// the nominal size, else the decoded image's own size. Always within
// 1..pixel_budget::kMaxDocumentPictureSide.
QSize PictureDisplaySize(const PictureProps& props, QSize imageSize);

// Whether the kind is drawn by playing records (metafiles) rather than decoded to pixels.
inline bool IsMetafile(PictureKind kind) {
    return kind == PictureKind::Wmf || kind == PictureKind::Emf;
}

// Decodes bitmap pictures (PNG, JPEG, DIB) at their own size; a null image when the data is
// broken or has more than maxPixels pixels.
QImage DecodeBitmapPicture(PictureKind kind, const QByteArray& bytes, int64_t maxPixels);

// Plays a metafile into an image of the given size (transparent where it draws nothing);
// a null image when no metafile player is registered or the data is broken.
QImage RenderMetafilePicture(PictureKind kind, const QByteArray& bytes, const PictureProps& props,
                             QSize size);

// A \pict group being read: its properties and its bytes, given as hex digits or as binary
// data, kept under the limits; at its end, the picture to show.
class PictureReader {
  public:
    explicit PictureReader(const ReadLimits& limits)
        : limits_(limits), renders_(limits.maxTotalPixels) {}

    bool Open() const { return open_; }
    // The depth of the group the open picture is read in.
    int Depth() const { return depth_; }
    // A picture starts in the group at depth; a hidden one is read and not shown.
    void Start(int depth, bool hidden);
    void ReadWord(Keyword k, const Token& t);
    void AppendHex(std::string_view digits);
    void AppendBinary(std::string_view bytes);

    struct Shown {
        QImage image;  // null when there is nothing to show
        QSize size;    // the size it is shown at
    };
    // Ends the picture: what to show, counted against the limits of all pictures together.
    Shown Finish();
    // A shape drawn as a picture at the size it is shown, counted with the pictures: the bytes
    // of its group justify its pixels as a metafile's records do, and a shape its bytes cannot
    // justify at full size is drawn smaller and shown scaled up.
    Shown DrawShapePicture(const Shape& shape, qsizetype groupBytes);

  private:
    QSize RenderSize(QSize shown, qsizetype bytes);

    const ReadLimits& limits_;
    bool open_ = false;
    int depth_ = 0;
    bool hidden_ = false;
    bool tooBig_ = false;
    int nibble_ = -1;
    PictureProps props_;
    QByteArray bytes_;
    int64_t totalPixels_ = 0;
    // What the metafile pictures played into images may cost together.
    pixel_budget::PixelBudget renders_;
};

// The properties of a shape (\sp groups of \shpinst) as far as the reader needs them: the
// name of the property being read, which says whether its value is the shape's picture.
class ShapeProperty {
  public:
    void StartName() { name_.clear(); }
    void AppendName(QStringView text) {
        if (name_.size() < kMaxName) name_ += text;
    }
    // Pictures of a shape's other properties (fills, lines) are not part of the text: the one
    // shown is its "pib" property.
    bool NamesPicture() const { return name_.trimmed() == u"pib"; }
    QStringView Name() const { return name_; }

  private:
    static constexpr qsizetype kMaxName = 64;
    QString name_;
};

}  // namespace rtf
