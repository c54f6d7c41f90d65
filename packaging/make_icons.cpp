// Build tool: draws the desktop icons from the window's own 32 x 32 icon, so that the menu, the
// file manager and the window show one picture. Writes <dir>/<size>x<size>/mirandel.png for each
// size given and <dir>/scalable/mirandel.svg.
//   mirandel-icons DIR SIZE...
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

#include "Art.h"

namespace {

// Whole multiples keep the pixel drawing crisp; other sizes are filtered so that no row or
// column of the drawing is dropped or doubled unevenly.
QImage IconAt(const QImage& icon, int size) {
    const bool multiple = size % icon.width() == 0;
    return icon.scaled(size, size, Qt::IgnoreAspectRatio,
                       multiple ? Qt::FastTransformation : Qt::SmoothTransformation);
}

// One square per run of equal pixels on a row; transparent pixels are left out.
QString Svg(const QImage& icon) {
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << icon.width() << "\" height=\""
        << icon.height() << "\" viewBox=\"0 0 " << icon.width() << ' ' << icon.height()
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width();) {
            const QRgb colour = icon.pixel(x, y);
            int end = x + 1;
            while (end < icon.width() && icon.pixel(end, y) == colour) ++end;
            if (qAlpha(colour) != 0)
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"" << QColor(colour).name() << "\"/>\n";
            x = end;
        }
    }
    out << "</svg>\n";
    return svg;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QImage icon = MirandelIcon().convertToFormat(QImage::Format_ARGB32);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString dir = QStringLiteral("%1/%2x%2").arg(root).arg(size);
        if (size <= 0 || !QDir().mkpath(dir) || !IconAt(icon, size).save(dir + "/mirandel.png")) {
            std::fprintf(stderr, "cannot write the %s pixel icon under %s\n", argv[i], argv[1]);
            return 1;
        }
    }
    const QString scalable = root + "/scalable";
    if (!QDir().mkpath(scalable) || !Write(scalable + "/mirandel.svg", Svg(icon).toUtf8())) {
        std::fprintf(stderr, "cannot write the scalable icon under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
