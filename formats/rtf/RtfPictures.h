// Pictures embedded in RTF (\pict): their kinds, their sizes and the decoding of their bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>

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

// Largest side a picture is shown or rendered with, in pixels.
inline constexpr int kMaxPictureSide = 8192;

// Size the picture takes in the document, in pixels at 96 per inch: the goal size scaled, else
// the nominal size, else the decoded image's own size. Always within 1..kMaxPictureSide.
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

}  // namespace rtf
