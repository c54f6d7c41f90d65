// The png command: a file drawn by the viewer's own readers, saved as PNG.
#include <QDir>
#include <QFileInfo>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Limits.h"
#include "Output.h"
#include "Progress.h"
#include "Render.h"

namespace outil {

namespace {

// frame-01.png, frame-02.png ... for "frame.png": numbered from 1, as wide as the last number.
QString NumberedName(const QString& output, int number, int count) {
    const QFileInfo info(output);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    // The digits of count set the padding: with 12 pictures the width is 2, so "out/frame.png"
    // number 3 becomes "out/frame-03.png"; an output without a suffix gets "png".
    const int width = int(QString::number(count).size());
    const QString name = QStringLiteral("%1-%2.%3")
                             .arg(info.completeBaseName())
                             .arg(number, width, 10, QLatin1Char('0'))
                             .arg(suffix);
    return info.dir().filePath(name);
}

int FrameOption(const Arguments& args) {
    if (!args.Has("--image")) return 0;
    // The one-based picture number becomes a zero-based index; the function also answers 0, the
    // first picture, when --image is absent.
    const uint64_t number = ParseCount(*args.Value("--image"), "--image");
    if (number < 1 || number > uint64_t(INT32_MAX))
        throw UsageError{QStringLiteral("--image : les images se comptent à partir de 1")};
    return int(number - 1);
}

}  // namespace

int Png(const QStringList& words) {
    const Arguments args(words, {"--taille", "--image"}, {"--toutes"});
    args.ExpectOperands(2);
    if (args.Has("--image") && args.Has("--toutes"))
        throw UsageError{QStringLiteral("--image et --toutes s'excluent")};
    const QString input = args.Operands()[0], output = args.Operands()[1];
    const int frame = FrameOption(args);
    std::optional<Size> asked;
    if (args.Has("--taille")) asked = ParseSize(*args.Value("--taille"), "--taille");
    // The product is taken in 64 bits so that two large sides cannot overflow before the
    // comparison.
    if (asked && int64_t(asked->width) * asked->height > pixel_budget::kMaxToolPixels)
        throw UsageError{
            QStringLiteral("--taille : au plus %1 pixels").arg(pixel_budget::kMaxToolPixels)};

    const auto drawing = Drawing::Load(input);
    // Without --taille the natural size is shrunk to the tool's side and pixel limits and is never
    // enlarged.
    const QSize size = asked ? QSize(asked->width, asked->height)
                             : FitWithin(drawing->NaturalSize(), pixel_budget::kMaxToolSide,
                                         pixel_budget::kMaxToolPixels);
    const int count = drawing->FrameCount();
    // frame is zero-based, so --image 4 on a file of three pictures is refused, naming picture 4
    // and the count 3.
    if (frame >= count)
        throw FileError{input, QStringLiteral("Image %1 absente").arg(frame + 1),
                        QStringLiteral("le fichier en a %1").arg(count)};
    const bool all = args.Has("--toutes");
    // With --toutes every picture from 0 to count - 1 is rendered; otherwise only the one asked
    // for.
    const int first = all ? 0 : frame, last = all ? count - 1 : frame;

    // Every picture is encoded before any file is written; the files are then written together,
    // so that a failure leaves none of them behind.
    std::vector<std::pair<QString, QByteArray>> files;
    Progress progress(QStringLiteral("png"), uint64_t(last - first + 1));
    // The callback always answers true, asking for every picture up to last; each picture is
    // encoded as it arrives and only its bytes are kept.
    drawing->Render(size, first, last, [&](int index, const QImage& picture) {
        const QString name = all ? NumberedName(output, index + 1, count) : output;
        files.emplace_back(name, EncodePng(picture, input));
        progress.Update(files.size());
        return true;
    });
    // A render that stopped early delivered fewer pictures; the one-based number of the first
    // missing one is reported, so first 0 with 2 received names picture 3.
    if (files.size() != size_t(last - first + 1))
        throw FileError{input, QString::fromUtf8(kUnsupportedPicture),
                        QStringLiteral("l'image %1 n'a pas pu être composée")
                            .arg(first + int(files.size()) + 1)};
    WriteFiles(files);
    return kSuccess;
}

}  // namespace outil
