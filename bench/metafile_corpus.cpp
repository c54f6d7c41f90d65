// Metafile corpus: render time of every corpus metafile at 800 x 600, likeness to the reference
// renderings, and EMF+ counts.
//
//   bench_metafile_corpus [--out DIR] [--corpus DIR]
//
// Timing: each file is parsed once and played three times into a fresh 800 x 600 surface; the
// median of the three counts. The peer is what showing the office suite's own rendering of the
// same picture costs here: decoding its PNG and stretching it to 800 x 600 with Qt.
//
// Likeness: the picture is rendered with its own proportions (longer side 1024), trimmed to the
// drawn area as the references are, both are reduced to 64 x 64 grey and compared by RMSE
// (0-255). A file counts as close below kCloseRmse.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../tests/metafile/Likeness.h"
#include "MetafilePicture.h"
#include "SysUtils.h"

namespace {

constexpr double kCloseRmse = 40.0;

QImage Render(const metafile::Picture& p, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.Play(painter, QRectF(0, 0, size.width(), size.height()));
    return image;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Result {
    QString name;
    double ms = 0, peerMs = 0, rmse = -1;
    bool loaded = false, emfPlus = false, emfPlusOnly = false;
    QString error;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString corpus = QStringLiteral(MIRANDEL_TEST_DATA "/../../../shared/corpus");
    QString out;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--out") out = args[i + 1];
        if (args[i] == "--corpus") corpus = args[i + 1];
    }
    if (!out.isEmpty()) QDir().mkpath(out);

    struct Source {
        QString dir, references, pattern;
    };
    const Source sources[] = {{"metafile/emf", "metafile/reference-emf", "*.emf"},
                              {"metafile/wmf", "metafile/reference-wmf", "*.wmf"},
                              {"emf", "", "*.emf"},
                              {"wmf", "", "*.wmf"}};
    std::vector<Result> results;
    for (const Source& s : sources) {
        const QDir dir(corpus + "/" + s.dir);
        for (const QString& name : dir.entryList({s.pattern}, QDir::Files, QDir::Name)) {
            Result r;
            r.name = s.dir + "/" + name;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            metafile::Picture picture;
            try {
                picture = metafile::Picture::Parse(f.readAll());
                r.loaded = true;
            } catch (const Exception& e) {
                r.error = e.Message();
                results.push_back(r);
                continue;
            }
            r.emfPlus = picture.HasEmfPlus();
            r.emfPlusOnly = picture.EmfPlusOnly();
            std::vector<double> times;
            QImage frame;
            for (int k = 0; k < 3; ++k) {
                QElapsedTimer t;
                t.start();
                frame = Render(picture, QSize(800, 600));
                times.push_back(t.nsecsElapsed() / 1e6);
            }
            r.ms = Median(times);
            if (!s.references.isEmpty()) {
                const QString refPath =
                    corpus + "/" + s.references + "/" + QFileInfo(name).completeBaseName() + ".png";
                std::vector<double> peer;
                QImage reference;
                for (int k = 0; k < 3; ++k) {
                    QElapsedTimer t;
                    t.start();
                    reference = QImage(refPath);
                    QImage shown(800, 600, QImage::Format_ARGB32_Premultiplied);
                    shown.fill(Qt::white);
                    QPainter painter(&shown);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(QRectF(0, 0, 800, 600), reference);
                    painter.end();
                    peer.push_back(t.nsecsElapsed() / 1e6);
                }
                r.peerMs = Median(peer);
                const double w = std::max(picture.Width(), 1), h = std::max(picture.Height(), 1);
                const double k = 1024.0 / std::max(w, h);
                const QSize own(std::max(1, int(w * k)), std::max(1, int(h * k)));
                const QImage mine = Render(picture, own);
                if (!reference.isNull()) r.rmse = likeness::Rmse(mine, reference);
                if (!out.isEmpty())
                    mine.save(out + "/" + QFileInfo(name).completeBaseName() + ".png");
            } else if (!out.isEmpty()) {
                frame.save(out + "/" + s.dir.section('/', -1) + "-" +
                           QFileInfo(name).completeBaseName() + ".png");
            }
            results.push_back(r);
        }
    }

    std::vector<double> times, peers, rmses;
    int close = 0, compared = 0, rejected = 0, plus = 0, plusOnly = 0;
    std::printf("%-44s %9s %9s %7s  %s\n", "file", "ms", "peer ms", "rmse", "notes");
    for (const Result& r : results) {
        if (!r.loaded) {
            ++rejected;
            std::printf("%-44s %9s %9s %7s  rejected: %s\n", qPrintable(r.name), "-", "-", "-",
                        qPrintable(r.error));
            continue;
        }
        times.push_back(r.ms);
        if (r.peerMs > 0) peers.push_back(r.peerMs);
        if (r.rmse >= 0) {
            ++compared;
            rmses.push_back(r.rmse);
            if (r.rmse < kCloseRmse) ++close;
        }
        if (r.emfPlus) ++plus;
        if (r.emfPlusOnly) ++plusOnly;
        std::printf("%-44s %9.2f %9.2f %7.1f  %s\n", qPrintable(r.name), r.ms, r.peerMs, r.rmse,
                    r.emfPlusOnly ? "EMF+ only" : (r.emfPlus ? "EMF+ dual" : ""));
    }
    const double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    std::printf("\nfiles %zu, rejected %d\n", results.size(), rejected);
    std::printf(
        "render 800x600: median %.2f ms, worst %.2f ms; peer (reference PNG shown) median %.2f ms;"
        " ratio of medians %.2f\n",
        Median(times), worst, Median(peers),
        Median(peers) > 0 ? Median(times) / Median(peers) : 0.0);
    std::printf("close to the reference (rmse < %.0f): %d of %d compared; median rmse %.1f\n",
                kCloseRmse, close, compared, Median(rmses));
    std::printf("EMF+ files: %d (EMF+ only: %d)\n", plus, plusOnly);
    return 0;
}
