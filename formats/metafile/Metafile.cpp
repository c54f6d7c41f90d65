#include "Metafile.h"

#include <QPainter>

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!ACanvas || picture_.IsEmpty()) return;
    QPainter* p = ACanvas->Painter();
    if (!p) return;
    picture_.Play(*p, QRectF(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()));
    ACanvas->EndPaint();
    ACanvas->Changed();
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
