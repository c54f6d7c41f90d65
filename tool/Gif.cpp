// The gif command: a picture the viewer reads written as a GIF file, optimised on request.
#include <QFile>
#include <QStringList>

#include "Cli.h"
#include "Commands.h"
#include "GIFImage.h"
#include "Limits.h"
#include "Output.h"
#include "Progress.h"
#include "Render.h"

namespace outil {

namespace {

// The file's bytes, or FileError.
QByteArray ReadBytes(const QString& path) {
    // A failure to open and a failure while reading both raise FileError with kCannotRead and Qt's
    // error text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError{path, QString::fromUtf8(kCannotRead), file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError{path, QString::fromUtf8(kCannotRead), file.errorString()};
    return bytes;
}

struct Named {
    const char* name;
    int value;
};

// The French words --reduction accepts; an error message lists them in this order.
const Named kReductions[] = {
    {"adaptative", rmQuantize},   {"adaptative-windows", rmQuantizeWindows},
    {"web", rmNetscape},          {"windows20", rmWindows20},
    {"windows256", rmWindows256}, {"gris-windows", rmWindowsGray},
    {"gris", rmGrayScale},        {"monochrome", rmMonochrome},
    {"aucune", rmNone},
};
const Named kDithers[] = {
    {"floyd-steinberg", dmFloydSteinberg},
    {"aucun", dmNearest},
    {"stucki", dmStucki},
    {"sierra", dmSierra},
    {"jajuni", dmJaJuNI},
    {"steve-arche", dmSteveArche},
    {"burkes", dmBurkes},
};

// Precondition: the option is present, since its value is dereferenced unchecked. The first name
// that matches wins. An unknown word raises UsageError naming every accepted word, e.g. "--tramage
// : « x » inconnu ; au choix : floyd-steinberg, aucun, …".
template <size_t N>
int Choice(const Arguments& args, const char* option, const Named (&names)[N]) {
    const QString text = *args.Value(option);
    QStringList known;
    for (const Named& n : names) {
        if (text == QLatin1String(n.name)) return n.value;
        known << QLatin1String(n.name);
    }
    throw UsageError{QStringLiteral("%1 : « %2 » inconnu ; au choix : %3")
                         .arg(QLatin1String(option), text, known.join(QStringLiteral(", ")))};
}

// The colour reduction the options ask for: by default an adaptive palette of 256 colours,
// Floyd-Steinberg dithered (a picture of fewer colours keeps them exactly).
TReductionOptions ReductionOptions(const Arguments& args) {
    // The defaults hold whenever no option overrides them.
    TReductionOptions options;
    options.Reduction = rmQuantize;
    options.DitherMode = dmFloydSteinberg;
    if (args.Has("--reduction"))
        options.Reduction = TColorReduction(Choice(args, "--reduction", kReductions));
    if (args.Has("--tramage"))
        options.DitherMode = TDitherMode(Choice(args, "--tramage", kDithers));
    if (args.Has("--couleurs")) {
        const uint64_t colors = ParseCount(*args.Value("--couleurs"), "--couleurs");
        // The count must be from 2 to 256 inclusive; anything outside raises UsageError.
        if (colors < 2 || colors > 256) throw UsageError{QStringLiteral("--couleurs : de 2 à 256")};
        options.Colors = int(colors);
    }
    return options;
}

// Any other picture: drawn at its size (or the one asked for) and made a one-frame GIF.
std::unique_ptr<TGIFImage> Converted(const QString& input, std::optional<Size> asked,
                                     const TReductionOptions& reduction) {
    // Uses the asked size if given, else the picture's natural size. The GIF format stores each
    // side in 16 bits, hence the 65535 limit.
    const auto drawing = Drawing::Load(input);
    const QSize natural = drawing->NaturalSize();
    const QSize size = asked ? QSize(asked->width, asked->height) : natural;
    if (size.width() > 65535 || size.height() > 65535)
        throw FileError{input, QString::fromUtf8(kUnsupportedPicture),
                        QStringLiteral("plus de 65535 pixels de côté")};
    auto gif = std::make_unique<TGIFImage>();
    // Every picture the callback receives becomes one frame, converted with the chosen reduction.
    // Every call into the GIF library in this file is wrapped in ReadingFile with the input path.
    drawing->Render(size, 0, 0, [&](int, const QImage& picture) {
        ReadingFile(input, [&] {
            // The unique_ptr only guards the frame while AssignPicture runs; release then hands it
            // to gif->Add.
            auto frame = std::make_unique<TGIFSubImage>(gif.get());
            frame->AssignPicture(picture, reduction);
            gif->Add(frame.release());
        });
        return false;
    });
    return gif;
}

}  // namespace

// Steps run in order: check options, load or convert, optionally reduce, optionally optimise,
// save, and write the output. Option errors therefore surface before any file is read.
int Gif(const QStringList& words) {
    const Arguments args(words, {"--taille", "--couleurs", "--reduction", "--tramage"},
                         {"--optimiser"});
    args.ExpectOperands(2);
    const QString input = args.Operands()[0], output = args.Operands()[1];
    std::optional<Size> asked;
    if (args.Has("--taille")) asked = ParseSize(*args.Value("--taille"), "--taille");
    // The product is taken in 64 bits, so a size like 70000x70000 cannot overflow before it is
    // compared.
    if (asked && int64_t(asked->width) * asked->height > pixel_budget::kMaxToolPixels)
        throw UsageError{
            QStringLiteral("--taille : au plus %1 pixels").arg(pixel_budget::kMaxToolPixels)};
    const bool optimise = args.Has("--optimiser");
    const TReductionOptions reduction = ReductionOptions(args);
    // True only when the user named a colour option; the defaults alone never trigger reducing a
    // GIF input.
    const bool reduce = args.Has("--couleurs") || args.Has("--reduction") || args.Has("--tramage");

    const bool isGif = FormatExtension(input) == u"gif";
    // A GIF input is loaded as it is, never redrawn, so a size cannot apply to it.
    if (isGif && asked) throw UsageError{QStringLiteral("--taille ne s'applique pas à un GIF")};
    std::unique_ptr<TGIFImage> gif;
    QByteArray original;
    if (isGif) {
        // The original bytes are kept for the closing size comparison.
        original = ReadBytes(input);
        gif = std::make_unique<TGIFImage>();
        ReadingFile(input, [&] {
            TMemoryStream bytes;
            bytes.WriteBuffer(original.constData(), original.size());
            // Writing leaves the stream at its end, so it is rewound before loading.
            bytes.SetPosition(0);
            gif->LoadFromStream(&bytes);
        });
        if (gif->GetEmpty())
            throw FileError{input, QString::fromUtf8(kUnsupportedPicture),
                            QStringLiteral("image vide")};
    } else {
        gif = Converted(input, asked, reduction);
    }
    // Converted pictures were already reduced in AssignPicture, so only GIF input is reduced here,
    // and only on request.
    if (isGif && reduce) ReadingFile(input, [&] { gif->ReduceColors(reduction); });

    if (optimise) {
        // Capacity 100 matches the percentage the optimiser reports.
        Progress progress(QStringLiteral("gif"), 100);
        gif->OnProgress = [&](TObject*, TProgressStage, uint8_t percent, bool, const TRect&,
                              const QString&) { progress.Update(percent); };
        ReadingFile(input, [&] { gif->Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}); });
        // The handler captures the local progress by reference, so it is cleared before progress
        // goes out of scope.
        gif->OnProgress = nullptr;
    }
    TMemoryStream written;
    ReadingFile(input, [&] { gif->SaveToStream(&written); });
    // The stream size is narrowed to int for QByteArray.
    QByteArray bytes(static_cast<const char*>(written.Memory()), int(written.GetSize()));
    // A GIF that was already smaller as it came stays as it came.
    if (optimise && isGif && !reduce && original.size() <= bytes.size()) bytes = original;
    WriteFiles({{output, bytes}});
    return kSuccess;
}

}  // namespace outil
