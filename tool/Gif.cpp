// The gif command: a picture the viewer reads written as a GIF file, optimised on request.
#include <QFile>

#include "Cli.h"
#include "Commands.h"
#include "GIFImage.h"
#include "Output.h"
#include "Progress.h"
#include "Render.h"

namespace outil {

namespace {

// The file's bytes, or FileError.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError{path, QString::fromUtf8(kCannotRead), file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError{path, QString::fromUtf8(kCannotRead), file.errorString()};
    return bytes;
}

// Any other picture: drawn at its size (or the one asked for) and made a one-frame GIF.
std::unique_ptr<TGIFImage> Converted(const QString& input, std::optional<Size> asked) {
    const auto drawing = Drawing::Load(input);
    const QSize natural = drawing->NaturalSize();
    const QSize size = asked ? QSize(asked->width, asked->height) : natural;
    if (size.width() > 65535 || size.height() > 65535)
        throw FileError{input, QString::fromUtf8(kUnsupportedPicture),
                        QStringLiteral("plus de 65535 pixels de côté")};
    auto gif = std::make_unique<TGIFImage>();
    drawing->Render(size, 0, 0, [&](int, const QImage& picture) {
        TBitmap bitmap;
        bitmap.SetImage(picture);
        ReadingFile(input, [&] { gif->Assign(&bitmap); });
        return false;
    });
    return gif;
}

}  // namespace

int Gif(const QStringList& words) {
    const Arguments args(words, {"--taille"}, {"--optimiser"});
    args.ExpectOperands(2);
    const QString input = args.Operands()[0], output = args.Operands()[1];
    std::optional<Size> asked;
    if (args.Has("--taille")) asked = ParseSize(*args.Value("--taille"), "--taille");
    if (asked && int64_t(asked->width) * asked->height > kMaxPixels)
        throw UsageError{QStringLiteral("--taille : au plus %1 pixels").arg(kMaxPixels)};
    const bool optimise = args.Has("--optimiser");

    const bool isGif = FormatExtension(input) == u"gif";
    if (isGif && asked) throw UsageError{QStringLiteral("--taille ne s'applique pas à un GIF")};
    std::unique_ptr<TGIFImage> gif;
    QByteArray original;
    if (isGif) {
        original = ReadBytes(input);
        gif = std::make_unique<TGIFImage>();
        ReadingFile(input, [&] {
            TMemoryStream bytes;
            bytes.WriteBuffer(original.constData(), original.size());
            bytes.SetPosition(0);
            gif->LoadFromStream(&bytes);
        });
        if (gif->GetEmpty())
            throw FileError{input, QString::fromUtf8(kUnsupportedPicture),
                            QStringLiteral("image vide")};
    } else {
        gif = Converted(input, asked);
    }

    if (optimise) {
        Progress progress(QStringLiteral("gif"), 100);
        gif->OnProgress = [&](TObject*, TProgressStage, uint8_t percent, bool, const TRect&,
                              const QString&) { progress.Update(percent); };
        ReadingFile(input, [&] { gif->Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}); });
        gif->OnProgress = nullptr;
    }
    TMemoryStream written;
    ReadingFile(input, [&] { gif->SaveToStream(&written); });
    QByteArray bytes(static_cast<const char*>(written.Memory()), int(written.GetSize()));
    // A GIF that was already smaller as it came stays as it came.
    if (optimise && isGif && original.size() <= bytes.size()) bytes = original;
    WriteFiles({{output, bytes}});
    return kSuccess;
}

}  // namespace outil
