// Real-like pictures of any size: the sample photograph of tests/data, repeated in mirror image
// (so without seams) at its own scale. Scaled up, a photo would grow smooth and compress far
// better than real ones; tiled, every part of the picture has a real photograph's detail.
#pragma once

#include <QImage>
#include <cstdio>
#include <cstdlib>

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
}  // namespace bench
