// Real-like pictures of any size: the sample photograph of tests/data, repeated in mirror image
// (so without seams) at its own scale. Scaled up, a photo would grow smooth and compress far
// better than real ones; tiled, every part of the picture has a real photograph's detail.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {
inline const QImage& Photograph() {
    static const QImage photo =
        QImage(QStringLiteral(MIRANDEL_TEST_DATA "/jpeg/gdkpixbuf_comment.jpg"))
            .convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read tests/data/jpeg/gdkpixbuf_comment.jpg\n");
        std::exit(1);
    }
    return photo;
}

// width x height of the tiled photograph, starting `shift` columns in (animations pan with it).
inline QImage TiledPhotograph(int width, int height, int shift = 0) {
    const QImage& p = Photograph();
    const auto fold = [](int v, int n) {
        v %= 2 * n;
        return v < n ? v : 2 * n - 1 - v;
    };
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(p.constScanLine(fold(y, p.height())));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) to[x] = from[fold(x + shift, p.width())];
    }
    return out;
}

// ImageMagick's own program, looked for where Debian installs it; empty when it is not there.
inline std::string FindConvert() {
    for (const char* candidate :
         {"/usr/bin/convert-im6.q16", "/usr/bin/convert", "/usr/bin/magick"})
        if (QFile::exists(QString::fromLatin1(candidate))) return candidate;
    return {};
}

// The tiled photograph of width x height as a file in dir named photo-WxH.EXT: JPEG of quality
// 90 and 24-bit BMP through Qt's writers; GIF as ImageMagick reduces it to 256 colours, and PCX
// of 256 colours as ImageMagick writes that GIF. Empty when it cannot be written.
inline std::string PhotographFile(const QString& dir, int width, int height, const char* ext) {
    const QString stem = QDir(dir).filePath(QStringLiteral("photo-%1x%2").arg(width).arg(height));
    const QString path = stem + "." + ext;
    if (QFile::exists(path)) return path.toStdString();
    const QString kind = QString::fromLatin1(ext);
    if (kind == "jpg" || kind == "bmp") {
        const bool ok =
            TiledPhotograph(width, height).save(path, kind == "jpg" ? "JPEG" : "BMP", 90);
        return ok ? path.toStdString() : std::string();
    }
    const QString convert = QString::fromStdString(FindConvert());
    if (convert.isEmpty()) return {};
    const QString from = kind == "gif"
                             ? QString::fromStdString(PhotographFile(dir, width, height, "bmp"))
                             : QString::fromStdString(PhotographFile(dir, width, height, "gif"));
    if (from.isEmpty() || QProcess::execute(convert, {from, path}) != 0) return {};
    return path.toStdString();
}
}  // namespace bench
