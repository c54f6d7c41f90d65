#include "Render.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>
#include <cerrno>

#include <QFile>

#include "Cli.h"
#include "GIFImage.h"
#include "Graphics.h"
#include "ImageAlloc.h"
#include "Jpeg.h"
#include "Limits.h"
#include "Metafile.h"
#include "RtfReader.h"

namespace outil {

QImage NewPicture(QSize size, const QString& path) {
    QImage image;
    // Zeroed pixels are transparent; large pictures get memory that is cheap to touch first.
    if (int64_t(size.width()) * size.height() <= pixel_budget::kMaxToolPixels)
        image = NewImage(size.width(), size.height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw FileError{path, QString::fromUtf8(kCannotRead), QStringLiteral("image trop grande")};
    return image;
}

namespace {

// Stretches an image into a new one of that size, as the picture view stretches pictures.
QImage Stretched(const QImage& source, QSize size, const QString& path) {
    if (source.size() == size) return source;
    QImage out = NewPicture(size, path);
    TCanvas canvas(&out);
    canvas.DrawImage(Bounds(0, 0, size.width(), size.height()), source, source.rect());
    canvas.EndPaint();
    return out;
}

// What a bitmap or a JPEG picture draws at its own size, without drawing it: its pixels as they
// are (indexes, whose colours are drawn opaque; grey; 32-bit), other forms converted as drawing
// converts them. Null for other pictures. A 12-megapixel picture drawn onto a new surface cost
// a copy of 48 MB and the first touch of all of it.
QImage PixelsAtOwnSize(TGraphic* graphic) {
    const QImage* image = nullptr;
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) image = &bitmap->Image();
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic)) image = &jpeg->Image();
    if (!image) return {};
    switch (image->format()) {
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return *image;
        default:
            return image->convertToFormat(QImage::Format_RGB32);
    }
}

// A picture class of the registry: BMP, ICO, JPEG, PCX, WMF, EMF.
class GraphicDrawing : public Drawing {
  public:
    GraphicDrawing(std::unique_ptr<TGraphic> graphic, QString path)
        : graphic_(std::move(graphic)), path_(std::move(path)) {}
    QSize NaturalSize() override { return QSize(graphic_->GetWidth(), graphic_->GetHeight()); }
    bool Scalable() override { return dynamic_cast<TMetafile*>(graphic_.get()) != nullptr; }
    void Render(QSize size, int, int,
                const std::function<bool(int, const QImage&)>& each) override {
        if (size == NaturalSize()) {
            const QImage own = PixelsAtOwnSize(graphic_.get());
            if (!own.isNull()) {
                each(0, own);
                return;
            }
        }
        QImage out = NewPicture(size, path_);
        TCanvas canvas(&out);
        ReadingFile(path_, [&] {
            canvas.StretchDraw(Bounds(0, 0, size.width(), size.height()), graphic_.get());
        });
        canvas.EndPaint();
        each(0, out);
    }

  protected:
    std::unique_ptr<TGraphic> graphic_;
    QString path_;
};

// The painter's time without its waits: a frame's delay passes at once.
class InstantClock : public TGIFPainterClock {
  public:
    InstantClock() : previous_(GIFPainterClock) { GIFPainterClock = this; }
    ~InstantClock() override { GIFPainterClock = previous_; }
    int64_t Now() override { return now_; }
    TWaitResult Wait(TEvent&, uint32_t Milliseconds) override {
        now_ += int64_t(Milliseconds) * 1000;
        return wrTimeout;
    }
    void Sleep(uint32_t Milliseconds) override { now_ += int64_t(Milliseconds) * 1000; }

  private:
    TGIFPainterClock* previous_;
    int64_t now_ = 0;
};

// GIF pictures: every frame is composed by a painter of the picture's own, run on this thread
// for one pass of the animation, onto a surface the size of the logical screen; the frames asked
// for are taken from that surface as each is painted.
class GifDrawing : public Drawing {
  public:
    GifDrawing(TGIFImage* image, std::unique_ptr<TGraphic> owner, QString path)
        : image_(image), owner_(std::move(owner)), path_(std::move(path)) {}
    QSize NaturalSize() override { return QSize(image_->GetWidth(), image_->GetHeight()); }
    // The painter ends at the first frame without pixels (the reader keeps extensions that follow
    // the last image in such a frame): the frames before it are the animation.
    int FrameCount() override {
        TGIFImageList* frames = image_->GetImages();
        int count = 0;
        while (count < frames->GetCount() && !frames->GetImage(count)->GetEmpty()) ++count;
        return count;
    }
    void Render(QSize size, int first, int last,
                const std::function<bool(int, const QImage&)>& each) override {
        QImage screen = NewPicture(NaturalSize(), path_);
        TCanvas canvas(&screen);
        InstantClock clock;
        image_->OnFramePainted = [&](TObject* sender) {
            auto* painter = static_cast<TGIFPainter*>(sender);
            const int index = painter->GetActiveImage();
            if (index < first) return;
            canvas.EndPaint();
            const bool more = each(index, Stretched(screen, size, path_));
            if (!more || index >= last) painter->Stop();
        };
        const TGIFDrawOptions options = image_->GetDrawOptions() + TGIFDrawOptions{goAnimate} -
                                        TGIFDrawOptions{goAsync, goLoop, goLoopContinously};
        ReadingFile(path_, [&] {
            image_->Paint(&canvas, Rect(0, 0, screen.width(), screen.height()), options);
        });
        image_->OnFramePainted = nullptr;
    }

  private:
    TGIFImage* image_;
    std::unique_ptr<TGraphic> owner_;
    QString path_;
};

// RTF: laid out at the width of an A4 page at 96 dots per inch; what lies below the page is not
// drawn.
class DocumentDrawing : public Drawing {
  public:
    explicit DocumentDrawing(QString path) : path_(std::move(path)) {}
    void Read() {
        ReadDocument(path_, document_);
        document_.setTextWidth(kPage.width());
    }
    QSize NaturalSize() override { return kPage; }
    bool Scalable() override { return true; }
    void Render(QSize size, int, int,
                const std::function<bool(int, const QImage&)>& each) override {
        QImage out = NewPicture(size, path_);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        const double scale = double(size.width()) / kPage.width();
        painter.scale(scale, scale);
        document_.drawContents(&painter, QRectF(0, 0, kPage.width(), size.height() / scale));
        painter.end();
        each(0, out);
    }

  private:
    static constexpr QSize kPage{794, 1123};
    QString path_;
    QTextDocument document_;
};

QString ExtensionFromContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray head = file.read(64);
    auto at = [&](int offset, const char* bytes, int count) {
        return head.size() >= offset + count && head.mid(offset, count) == QByteArray(bytes, count);
    };
    if (at(0, "GIF8", 4)) return QStringLiteral("gif");
    if (at(0, "{\\rtf", 5)) return QStringLiteral("rtf");
    if (at(0, "\xD7\xCD\xC6\x9A", 4) || at(0, "\x01\x00\x09\x00", 4) ||
        at(0, "\x02\x00\x09\x00", 4))
        return QStringLiteral("wmf");
    if (at(0, "\x01\x00\x00\x00", 4) && at(40, " EMF", 4)) return QStringLiteral("emf");
    if (at(0, "BM", 2)) return QStringLiteral("bmp");
    if (at(0, "\xFF\xD8\xFF", 3)) return QStringLiteral("jpg");
    if (at(0, "\x00\x00\x01\x00", 4)) return QStringLiteral("ico");
    if (at(0, "\x0A", 1) && head.size() >= 4 && uint8_t(head[2]) <= 1) return QStringLiteral("pcx");
    return QString();
}

}  // namespace

QString FormatExtension(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"rtf" || TPicture::FindFileFormat(extension)) return extension;
    return ExtensionFromContent(path);
}

std::unique_ptr<TGraphic> LoadGraphic(const QString& path, const QString& extension,
                                      const std::function<void(TGraphic*)>& prepare) {
    TGraphicClass cls = TPicture::FindFileFormat(extension);
    if (!cls) {
        // The content said nothing either: name the extension the file has.
        const QString named = extension.isEmpty() ? QFileInfo(path).suffix() : extension;
        throw FileError{path, QString::fromUtf8(kUnsupportedPicture),
                        named.isEmpty() ? QStringLiteral("nom sans extension, contenu non reconnu")
                                        : Exception::Fmt(resstr::SUnknownExtension, {named})};
    }
    std::unique_ptr<TGraphic> graphic(cls->create());
    if (prepare) prepare(graphic.get());
    ReadingFile(path, [&] { graphic->LoadFromFile(path); });
    return graphic;
}

QByteArray ReadDocument(const QString& path, QTextDocument& document) {
    CheckReadable(path);
    QFile file(path);
    errno = 0;
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) throw SystemError(path, kCannotRead, errno);
    rtf::ReadResult result = rtf::ReadResult::NotRtf;
    ReadingFile(path,
                [&] { result = rtf::ReadRtf(data.constData(), size_t(data.size()), &document); });
    if (result == rtf::ReadResult::NotRtf)
        throw FileError{path, QString::fromUtf8(kCannotRead),
                        QStringLiteral("ce n'est pas un document RTF")};
    return data;
}

std::unique_ptr<Drawing> Drawing::Load(const QString& path) {
    CheckReadable(path);
    const QString extension = FormatExtension(path);
    if (extension == u"rtf") {
        auto document = std::make_unique<DocumentDrawing>(path);
        document->Read();
        return document;
    }
    std::unique_ptr<TGraphic> graphic = LoadGraphic(path, extension);
    if (graphic->GetEmpty() || graphic->GetWidth() <= 0 || graphic->GetHeight() <= 0)
        throw FileError{path, QString::fromUtf8(kUnsupportedPicture), QStringLiteral("image vide")};
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic.get()))
        return std::make_unique<GifDrawing>(gif, std::move(graphic), path);
    return std::make_unique<GraphicDrawing>(std::move(graphic), path);
}

}  // namespace outil
