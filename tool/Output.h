// Output files of mirandel-outil: written whole or not at all.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <utility>
#include <vector>

namespace outil {

// The picture as PNG bytes; raises FileError (about path) when it cannot be encoded.
QByteArray EncodePng(const QImage& picture, const QString& path);
// Writes each file through a temporary file renamed into place. On a failure every file this
// call already wrote is removed and FileError is raised: no partial output is left.
void WriteFiles(const std::vector<std::pair<QString, QByteArray>>& files);
// size scaled down, keeping its proportions, until no side exceeds maxSide and the pixels do not
// exceed maxPixels; never below 1 x 1.
QSize FitWithin(QSize size, int maxSide, int64_t maxPixels);

}  // namespace outil
