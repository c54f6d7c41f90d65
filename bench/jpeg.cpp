// JPEG decoding through TJPEGImage beside Qt's own JPEG reader, on the same bytes in one run.
// Both stand on libjpeg-turbo; the difference is what each does around it (colour conversion,
// pixel memory). Reports the first decode (fresh memory) and the steady state, and the ratio.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "Jpeg.h"
#include "timing.h"

namespace {
using bench::Best;
using bench::Seconds;

using Clock = std::chrono::steady_clock;

// A photo-like test picture: smooth gradients with some texture, so the encoder works as on
// real photographs.
QByteArray MakeJpeg(int width, int height, bool progressive) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(0.5, QColor(220, 200, 120));
    g.setColorAt(1, QColor(40, 120, 60));
    p.fillRect(image.rect(), g);
    QRandomGenerator rng(42);
    for (int i = 0; i < 3000; ++i) {
        p.setBrush(QColor::fromRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256), 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(rng.bounded(width), rng.bounded(height)), rng.bounded(4, 60),
                      rng.bounded(4, 60));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

void Compare(const char* name, const QByteArray& bytes) {
    const auto ours = [&] {
        TJPEGImage jpeg;
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        jpeg.LoadFromStream(&stream);
    };
    const auto qt = [&] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        QImage image = reader.read();
        if (image.isNull()) std::abort();
    };
    // Qt first, so that any cost of the first decode in the process falls on the peer.
    const double qtFirst = Seconds(qt), oursFirst = Seconds(ours);
    const int runs = bytes.size() > 1000000 ? 5 : 30;
    const double oursBest = Best(runs, ours), qtBest = Best(runs, qt);
    std::printf(
        "%-28s first: ours %7.1f ms, Qt %7.1f ms (x%.2f)   steady: ours %7.1f ms, Qt %7.1f ms "
        "(x%.2f)\n",
        name, oursFirst * 1e3, qtFirst * 1e3, qtFirst / oursFirst, oursBest * 1e3, qtBest * 1e3,
        qtBest / oursBest);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf(
        "JPEG decode, TJPEGImage vs Qt's reader (ratio = Qt time / our time; above 1 is faster)\n");
    Compare("synthetic 4000x3000 base", MakeJpeg(4000, 3000, false));
    Compare("synthetic 4000x3000 prog", MakeJpeg(4000, 3000, true));
    Compare("synthetic 1024x768 base", MakeJpeg(1024, 768, false));
    for (const char* file : {"jpeg/gdkpixbuf_comment.jpg", "jpeg/go_video-001.progressive.jpeg",
                             "jpeg/go_video-005.gray.jpeg", "jpeg/go_video-001.cmyk.jpeg"}) {
        QFile f(QString(MIRANDEL_TEST_DATA) + "/" + file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        Compare(file, f.readAll());
    }
    return 0;
}
