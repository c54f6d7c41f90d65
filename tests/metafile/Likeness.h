// tests/metafile: the metafile player's tests: small metafiles built record by record
// (MetafileBuilder.h) checked by sampled pixels, and real files checked against reference
// renderings by likeness (here) and by coarse pins (coarse_pins.inc).
//
// How alike a rendering and a reference picture look: both trimmed to their drawn area (the
// references are trimmed so), reduced to 64 x 64 grey, compared by root-mean-square error on
// the 0-255 scale. Tolerant of antialiasing, fonts and small offsets; not of missing shapes,
// wrong colours or a wrong frame. Shared by the tests and the corpus benchmark.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>

namespace likeness {

inline QImage TrimToDrawing(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int left = grey.width(), right = -1, top = grey.height(), bottom = -1;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (row[x] < 245) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return grey;
    return grey.copy(left, top, right - left + 1, bottom - top + 1);
}

inline double Rmse(const QImage& a, const QImage& b) {
    constexpr int kSide = 64;
    const QImage sa =
        TrimToDrawing(a).scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage sb =
        TrimToDrawing(b).scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double d = double(sa.constScanLine(y)[x]) - double(sb.constScanLine(y)[x]);
            sum += d * d;
        }
    return std::sqrt(sum / (kSide * kSide));
}

}  // namespace likeness
