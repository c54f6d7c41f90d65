#include "Metafile.h"

#include <QPainter>

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!ACanvas || picture_.IsEmpty()) return;
    QPainter* p = ACanvas->Painter();
    if (!p) return;
    const QRect target(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    if (!DrawCached(ACanvas, *p, target)) {
        ++plays_;
        picture_.Play(*p, QRectF(target));
    }
    ACanvas->EndPaint();
    ACanvas->Changed();
}

// Playing a large metafile takes long, and a picture view repaints often: the picture is played
// once into an image of the size it is shown at. Raster operations combine the picture with what
// lies beneath it, so it is played onto a copy of that background, and the cache holds for that
// background only.
bool TMetafile::DrawCached(TCanvas* canvas, QPainter& painter, const QRect& target) {
    if (target.width() <= 0 || target.height() <= 0 ||
        int64_t(target.width()) * target.height() > pixel_budget::kMaxCachedMetafilePixels)
        return false;
    if (cache_.size() != target.size() && !ClaimCache(target.size())) return false;
    QImage background;
    if (canvas->Surface() && painter.transform().isIdentity())
        background =
            canvas->Surface()->copy(target).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (cache_.isNull() || cache_.size() != target.size() || background != cacheBackground_) {
        QImage image = background;
        if (image.isNull()) {
            image = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        image.detach();
        QPainter player(&image);
        ++plays_;
        picture_.Play(player, QRectF(QPointF(0, 0), target.size()));
        player.end();
        cache_ = std::move(image);
        cacheBackground_ = std::move(background);
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target.topLeft(), cache_);
    painter.restore();
    return true;
}

// The cache and its background are bitmaps rendered from the picture's records, and ask the
// pixel budget as any rendered bitmap does: a picture of a few bytes is not kept at a size its
// records could not justify. It is then played at each paint, within the player's own budget.
bool TMetafile::ClaimCache(QSize size) {
    Forget();
    const int64_t sources = pixel_budget::MostPixelsFrom(uint64_t(picture_.Bytes().size()),
                                                         pixel_budget::Coding::kRunLength);
    for (int image = 0; image < 2; ++image) {
        if (!cacheBudget_.TryClaimRendered(size.width(), size.height(), sources, 4)) {
            cacheBudget_.Reset();
            return false;
        }
    }
    return true;
}

void TMetafile::Forget() {
    cache_ = cacheBackground_ = QImage();
    cacheBudget_.Reset();
}

int TMetafile::GetWidth() {
    return width_ >= 0 ? width_ : picture_.Width();
}

int TMetafile::GetHeight() {
    return height_ >= 0 ? height_ : picture_.Height();
}

void TMetafile::SetWidth(int Value) {
    if (Value == GetWidth()) return;
    width_ = std::max(Value, 0);
    Changed(this);
}

void TMetafile::SetHeight(int Value) {
    if (Value == GetHeight()) return;
    height_ = std::max(Value, 0);
    Changed(this);
}

void TMetafile::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    if (left <= 0 || uint64_t(left) > metafile::limits::kMaxFileBytes)
        throw EInvalidGraphic(resstr::SInvalidMetafile);
    QByteArray bytes(qsizetype(left), Qt::Uninitialized);
    Stream->ReadBuffer(bytes.data(), left);
    LoadFromBytes(std::move(bytes));
}

void TMetafile::LoadFromBytes(QByteArray Bytes) {
    picture_ = metafile::Picture::Parse(std::move(Bytes));
    Forget();
    width_ = height_ = -1;
    Changed(this);
}

void TMetafile::SaveToStream(TStream* Stream) {
    const QByteArray& bytes = picture_.Bytes();
    if (!bytes.isEmpty()) Stream->WriteBuffer(bytes.constData(), bytes.size());
}

void TMetafile::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TMetafile*>(Source)) {
        if (other != this) {
            picture_ = other->picture_;
            Forget();
            width_ = other->width_;
            height_ = other->height_;
            Changed(this);
        }
        return;
    }
    TGraphic::Assign(Source);
}

// ---- unit start-up ----------------------------------------------------------------------------

extern "C" {
int mirandel_unit_metafile = 0;
}
namespace {
const bool registered = [] {
    TGraphicClass metafile = GraphicClassOf<TMetafile>("TMetafile");
    TPicture::RegisterFileFormat("wmf", "Métafichier", metafile);
    TPicture::RegisterFileFormat("emf", "Métafichier amélioré", metafile);
    return true;
}();
}  // namespace
