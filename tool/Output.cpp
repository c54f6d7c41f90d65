/*
 * Encodes a picture as PNG bytes, writes a batch of files so that a failure removes the ones
 * already written, and shrinks a size to fit side and pixel limits. EncodePng reports an encoder
 * that runs short of memory or returns nothing as a FileError about the given path.
 */
#include "Output.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cmath>

#include "Cli.h"
#include "PngEncoder.h"
#include "SysUtils.h"

namespace outil {

QByteArray EncodePng(const QImage& picture, const QString& path) {
    QByteArray bytes;
    try {
        bytes = EncodePngBytes(picture);
    } catch (const EOutOfMemory&) {
    }
    if (bytes.isEmpty())
        throw FileError{path, QString::fromUtf8(kCannotWrite), QStringLiteral("codage PNG")};
    return bytes;
}

void WriteFiles(const std::vector<std::pair<QString, QByteArray>>& files) {
    std::vector<QString> written;
    for (const auto& [name, bytes] : files) {
        QSaveFile file(name);
        const bool ok =
            file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!ok) {
            const int error = errno;  // of the call that failed, before the removals below
            for (const QString& done : written) QFile::remove(done);
            throw SystemError(name, kCannotWrite, error);
        }
        written.push_back(name);
    }
}

QSize FitWithin(QSize size, int maxSide, int64_t maxPixels) {
    double scale = 1;
    const int side = std::max(size.width(), size.height());
    if (side > maxSide) scale = double(maxSide) / side;
    const double pixels = double(size.width()) * size.height() * scale * scale;
    // For example, 4000 x 3000 with maxSide 2000 and maxPixels 1000000 gives scale 0.5, which
    // still leaves 3000000 pixels, so scale becomes about 0.289 and the result 1154 x 866.
    if (pixels > double(maxPixels)) scale *= std::sqrt(double(maxPixels) / pixels);
    if (scale >= 1) return size;
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

}  // namespace outil
