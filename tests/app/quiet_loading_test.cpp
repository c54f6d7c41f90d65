// A viewer prints nothing in normal use. Every sample file is loaded and drawn as the program
// would, with the program's filter of Qt's messages in place, while the standard error is
// caught: whatever a library writes there (libpng's "libpng error: ..." for a damaged picture
// inside a metafile, say) fails the test.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QTextDocument>

#include "CaughtStderr.h"
#include "GIFImage.h"
#include "Graphics.h"
#include "QtMessages.h"
#include "RtfReader.h"

namespace {

// Loads and draws one file as the viewer's views do; errors are the views' business.
void LoadAndDraw(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    QImage surface(320, 240, QImage::Format_RGB32);
    surface.fill(Qt::white);
    TCanvas canvas(&surface);
    try {
        if (extension == "rtf") {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return;
            const QByteArray bytes = file.readAll();
            QTextDocument document;
            rtf::ReadRtf(bytes.constData(), size_t(bytes.size()), &document);
            return;
        }
        if (!TPicture::FindFileFormat(extension)) return;
        TPicture picture;
        picture.LoadFromFile(path);
        // A GIF of several frames would start its animation: its frames are decoded already.
        TGraphic* graphic = picture.GetGraphic();
        if (dynamic_cast<TGIFImage*>(graphic)) return;
        canvas.StretchDraw(Rect(0, 0, surface.width(), surface.height()), graphic);
    } catch (const Exception&) {
    }
}

TEST(QuietLoading, NoSampleFileMakesALibraryWriteOnTheTerminal) {
    const QtMessageHandler previous = InstallQtMessageFilter(stderr);
    int loaded = 0;
    QStringList noisy;
    QDirIterator files(QStringLiteral(MIRANDEL_TEST_DATA), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        CaughtStderr caught;
        LoadAndDraw(path);
        const QByteArray text = caught.Text();
        if (!text.isEmpty()) noisy << path + ": " + QString::fromLocal8Bit(text);
        ++loaded;
    }
    qInstallMessageHandler(previous);
    EXPECT_GT(loaded, 50);
    EXPECT_TRUE(noisy.isEmpty()) << noisy.join('\n').toStdString();
}

}  // namespace
