// JPEG decoding through TJPEGImage beside Qt's own JPEG reader, on the same bytes, in paired
// rounds (see paired.h). Both stand on libjpeg-turbo; the difference is what each does around it
// (colour conversion, pixel memory). The pictures: the sample photograph tiled to 4000 x 3000
// (baseline and progressive) and to 1024 x 768, written by Qt's writer at quality 90, and the
// sample JPEGs of tests/data.
//
//   bench_jpeg                           all cases
//   bench_jpeg --first-use ours|qt FILE  one decode in this fresh process
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "Jpeg.h"
#include "paired.h"
#include "photograph.h"

namespace {

QByteArray MakeJpeg(int width, int height, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(bench::TiledPhotograph(width, height));
    return bytes;
}

void DecodeOurs(const QByteArray& bytes) {
    TJPEGImage jpeg;
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    jpeg.LoadFromStream(&stream);
    if (jpeg.GetWidth() <= 0) std::abort();
}

void DecodeQt(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (reader.read().isNull()) std::abort();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Compare(const std::string& name, const QByteArray& bytes, const QDir& dir) {
    const QString path = dir.filePath(QString::number(qHash(bytes)) + ".jpg");
    char details[64];
    std::snprintf(details, sizeof details, " (%.2f MB)", bytes.size() / 1e6);
    bench::CompareOnFile(
        name, {{"ours", [&] { DecodeOurs(bytes); }}, {"Qt", [&] { DecodeQt(bytes); }}},
        {"ours", "qt"}, path.toStdString(), bytes.constData(), size_t(bytes.size()), details);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int child =
        bench::RunFirstUseChild(argc, argv, [](const std::string& key, const std::string& path) {
            return std::function<void()>([key, bytes = ReadFile(QString::fromStdString(path))] {
                key == "ours" ? DecodeOurs(bytes) : DecodeQt(bytes);
            });
        });
    if (child >= 0) return child;
    std::printf(
        "JPEG decode, TJPEGImage vs Qt's reader (ratio = Qt time / our time, median of "
        "%d paired rounds; above 1, ours is faster)\n\n",
        bench::kRounds);
    QTemporaryDir dir;
    Compare("photo 4000x3000 baseline", MakeJpeg(4000, 3000, false), QDir(dir.path()));
    Compare("photo 4000x3000 progressive", MakeJpeg(4000, 3000, true), QDir(dir.path()));
    Compare("photo 1024x768 baseline", MakeJpeg(1024, 768, false), QDir(dir.path()));
    for (const char* file : {"jpeg/gdkpixbuf_comment.jpg", "jpeg/go_video-001.progressive.jpeg",
                             "jpeg/go_video-005.gray.jpeg", "jpeg/go_video-001.cmyk.jpeg"}) {
        const QByteArray bytes = ReadFile(QString(MIRANDEL_TEST_DATA) + "/" + file);
        if (!bytes.isEmpty()) Compare(file, bytes, QDir(dir.path()));
    }
    return 0;
}
