// The picture framework's canvas and bitmaps: palettes, 1-bit masks, the canvas over a
// QPainter, the abstract picture and the bitmap class. BMP decoding (BmpReader.cpp), icons
// (IconReader.cpp) and the picture holder with its registry (Picture.cpp) have units of their own.
#include "Graphics.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "ImageAlloc.h"
#include "Memory.h"
#include "WorkMeter.h"

// ---- palettes ---------------------------------------------------------------------------------

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
    auto* palette = new TLogPalette;
    if (entries && count > 0) palette->entries.assign(entries, entries + count);
    return palette;
}

HPALETTE CopyPalette(HPALETTE palette) {
    return palette ? new TLogPalette(*palette) : nullptr;
}

void DeleteObject(HPALETTE palette) {
    delete palette;
}

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
    if (!palette || start < 0 || count <= 0) return 0;
    const int available = int(palette->entries.size()) - start;
    const int n = std::min(count, available);
    if (n <= 0) return 0;
    if (out) std::copy_n(palette->entries.begin() + start, n, out);
    return n;
}

namespace {
QList<QRgb> ColorTableOf(HPALETTE palette) {
    QList<QRgb> table;
    if (!palette) return table;
    table.reserve(qsizetype(palette->entries.size()));
    for (const TPaletteEntry& e : palette->entries)
        table.append(qRgb(e.peRed, e.peGreen, e.peBlue));
    return table;
}

HPALETTE PaletteOf(const QList<QRgb>& table) {
    auto* palette = new TLogPalette;
    palette->entries.reserve(size_t(table.size()));
    for (QRgb c : table)
        palette->entries.push_back({uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 0});
    return palette;
}

QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
}  // namespace

// ---- masks ------------------------------------------------------------------------------------

TMaskBitmap::TMaskBitmap(int width, int height, const uint8_t* bits, int stride)
    : image_(NewImage(width, height, QImage::Format_Mono)) {
    if (image_.isNull()) OutOfMemoryError();
    image_.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = std::min((width + 7) / 8, stride);
    for (int y = 0; y < height; ++y)
        std::memcpy(image_.scanLine(y), bits + size_t(y) * stride, rowBytes);
}

// ---- canvas -----------------------------------------------------------------------------------

TCanvas::TCanvas(QImage* surface) : surface_(surface) {}

TCanvas::~TCanvas() {
    EndPaint();
}

void TCanvas::SetSurface(QImage* surface) {
    EndPaint();
    surface_ = surface;
}

QPainter* TCanvas::Painter() {
    if (!HandleAllocated()) return nullptr;
    if (!painter_) painter_ = std::make_unique<QPainter>(surface_);
    return painter_.get();
}

void TCanvas::EndPaint() {
    painter_.reset();
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

// Counts the pixels a drawing into R writes: those of R that lie on the surface.
void TCanvas::CountDrawn(const TRect& R) const {
    const QRect written = ToQRect(R).normalized() & QRect(QPoint(0, 0), surface_->size());
    work_meter::CountArea(written.width(), written.height());
}

void TCanvas::FillRect(const TRect& R) {
    QPainter* p = Painter();
    if (!p) return;
    const TColor c = ColorToRGB(BrushColor);
    p->fillRect(ToQRect(R), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    CountDrawn(R);
    EndPaint();
    Changed();
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
    if (Graphic && !Graphic->GetEmpty()) Graphic->Draw(this, R);
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
    if (Graphic && !Graphic->GetEmpty())
        Graphic->Draw(this, Bounds(X, Y, Graphic->GetWidth(), Graphic->GetHeight()));
}

void TCanvas::DrawImage(const TRect& R, const QImage& Image, const QRect& SourceRect) {
    if (Image.isNull() || R.Width() == 0 || R.Height() == 0) return;
    QPainter* p = Painter();
    if (!p) return;
    const bool shrinking =
        std::abs(R.Width()) < SourceRect.width() || std::abs(R.Height()) < SourceRect.height();
    p->setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    switch (CopyMode) {
        case cmSrcAnd:
            p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            break;
        case cmSrcPaint:
            p->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            break;
        default:
            p->setCompositionMode(QPainter::CompositionMode_Source);
            break;
    }
    CountDrawn(R);
    // Smooth shrinking reads every source pixel.
    if (shrinking) work_meter::CountArea(SourceRect.width(), SourceRect.height());
    // A negative width or height mirrors, as the system's stretch does.
    QRectF target(R.Left, R.Top, R.Width(), R.Height());
    if (target.width() < 0 || target.height() < 0) {
        p->save();
        p->translate(target.center());
        p->scale(target.width() < 0 ? -1 : 1, target.height() < 0 ? -1 : 1);
        p->translate(-target.center());
        target = target.normalized();
        p->drawImage(target, Image, SourceRect);
        p->restore();
    } else {
        p->drawImage(target, Image, SourceRect);
    }
    EndPaint();
    Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
    if (!Source || !Source->HandleAllocated()) return;
    Source->EndPaint();
    if (Source == this) {
        const QImage copy = surface_->copy(ToQRect(SourceRect));
        DrawImage(Dest, copy, copy.rect());
    } else {
        DrawImage(Dest, *Source->Surface(), ToQRect(SourceRect));
    }
}

void TCanvas::MaskedDraw(const TRect& Dest, const QImage& Source, const TMaskBitmap& Mask) {
    if (Source.isNull() || DrawIndexedAtOwnSize(Dest, Source, &Mask)) return;
    // The mask becomes the alpha channel of a copy of the source; composing that over the
    // canvas keeps the canvas wherever the mask marks a pixel transparent.
    QImage masked = Source.convertToFormat(QImage::Format_ARGB32);
    work_meter::CountArea(masked.width(), masked.height());
    const int w = std::min(masked.width(), Mask.Width());
    const int h = std::min(masked.height(), Mask.Height());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(masked.scanLine(y));
        const uint8_t* bits = Mask.Image().constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = 0;
    }
    QPainter* p = Painter();
    if (!p) return;
    const bool shrinking = Dest.Width() < masked.width() || Dest.Height() < masked.height();
    p->setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QRectF(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()), masked);
    CountDrawn(Dest);
    EndPaint();
    Changed();
}

namespace {
// The colour of every index of an indexed image as converting it to 32 bits gives it: the table's
// colours made opaque, black past the table's end, a grey ramp when there is no table.
std::array<QRgb, 256> OpaqueColours(const QList<QRgb>& Table) {
    std::array<QRgb, 256> colours;
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = Table.isEmpty()    ? qRgb(i, i, i)
                             : i < Table.size() ? Table[i] | 0xFF000000u
                                                : 0xFF000000u;
    return colours;
}

bool IsThirtyTwoBit(QImage::Format Format) {
    return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32 ||
           Format == QImage::Format_ARGB32_Premultiplied;
}

// Row Y of a mask's bits, or null where the mask ends above it.
const uint8_t* MaskRow(const TMaskBitmap& Mask, int Y) {
    return Y < Mask.Height() ? Mask.Image().constScanLine(Y) : nullptr;
}
}  // namespace

// An animation draws every frame once per showing, at its own size, onto the same surface:
// looking the indexes up in place costs what copying 32-bit pixels would, where converting each
// frame first would write a fresh 32-bit picture (fresh pages, the first time round) per frame.
bool TCanvas::DrawIndexedAtOwnSize(const TRect& R, const QImage& Image, const TMaskBitmap* Mask) {
    if (Image.format() != QImage::Format_Indexed8 || !HandleAllocated() || painter_ ||
        R.Width() != Image.width() || R.Height() != Image.height() ||
        !IsThirtyTwoBit(surface_->format()) || surface_->devicePixelRatio() != 1.0)
        return false;
    // Without a mask the image is copied (the raster-op modes combine instead); with one it is
    // composed over the canvas.
    if (!Mask && (CopyMode == cmSrcAnd || CopyMode == cmSrcPaint)) return false;
    const QList<QRgb> table = Image.colorTable();
    // Composed, a colour keeps its own transparency and an index past the table is transparent:
    // only fully opaque colours can be looked up alone.
    const int opaque = Mask && !table.isEmpty() ? int(std::min<qsizetype>(table.size(), 256)) : 256;
    if (Mask)
        for (int i = 0; i < opaque && !table.isEmpty(); ++i)
            if (qAlpha(table[i]) != 255) return false;
    const std::array<QRgb, 256> colours = OpaqueColours(table);
    const QRect target = QRect(R.Left, R.Top, R.Width(), R.Height()) & surface_->rect();
    work_meter::CountArea(target.width(), target.height());
    const int dx = target.left() - R.Left, dy = target.top() - R.Top;
    for (int y = 0; y < target.height(); ++y) {
        const uint8_t* from = Image.constScanLine(dy + y) + dx;
        auto* to = reinterpret_cast<QRgb*>(surface_->scanLine(target.top() + y)) + target.left();
        if (!Mask) {
            for (int x = 0; x < target.width(); ++x) to[x] = colours[from[x]];
            continue;
        }
        // Pixels past the mask's right or bottom edge are opaque.
        const uint8_t* bits = MaskRow(*Mask, dy + y);
        const int maskWidth = bits ? Mask->Width() : 0;
        for (int x = 0; x < target.width(); ++x) {
            const int m = dx + x;
            const bool hidden = m < maskWidth && (bits[m >> 3] & (0x80 >> (m & 7)));
            if (from[x] < opaque && !hidden) to[x] = colours[from[x]];
        }
    }
    Changed();
    return true;
}

// ---- TGraphic ---------------------------------------------------------------------------------

void TGraphic::SetTransparent(bool Value) {
    if (Value == transparent_) return;
    transparent_ = Value;
    Changed(this);
}

void TGraphic::SetModified(bool Value) {
    if (Value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect& R, const QString& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::SaveToStream(TStream*) {
    throw EInvalidGraphicOperation(
        QStringLiteral("Enregistrement non géré pour %1").arg(ClassName()));
}

void TGraphic::LoadFromFile(const QString& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

// ---- TBitmap ----------------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    canvas_.reset();
    DeleteObject(palette_);
}

void TBitmap::ImageChanged() {
    DeleteObject(palette_);
    palette_ = nullptr;
    drawable_ = QImage();
    if (canvas_) canvas_->SetSurface(&image_);
    Changed(this);
}

void TBitmap::SetImage(QImage Image) {
    if (canvas_) canvas_->EndPaint();
    image_ = std::move(Image);
    ImageChanged();
}

namespace {
QImage::Format QtFormatOf(TPixelFormat f) {
    switch (f) {
        case pf1bit:
            return QImage::Format_Mono;
        case pf4bit:
        case pf8bit:
            return QImage::Format_Indexed8;
        case pf15bit:
            return QImage::Format_RGB555;
        case pf16bit:
            return QImage::Format_RGB16;
        case pf24bit:
            return QImage::Format_RGB888;
        default:
            return QImage::Format_RGB32;
    }
}
}  // namespace

TPixelFormat TBitmap::GetPixelFormat() const {
    if (image_.isNull()) return pixelFormat_;
    switch (image_.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return pf1bit;
        case QImage::Format_Indexed8:
            return image_.colorCount() <= 16 && pixelFormat_ == pf4bit ? pf4bit : pf8bit;
        case QImage::Format_RGB555:
            return pf15bit;
        case QImage::Format_RGB16:
            return pf16bit;
        case QImage::Format_RGB888:
            return pf24bit;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return pf32bit;
        default:
            return pfCustom;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    pixelFormat_ = Value;
    if (image_.isNull() || GetPixelFormat() == Value) return;
    const QImage::Format format = QtFormatOf(Value);
    QImage converted = image_.convertToFormat(format);
    if (format == QImage::Format_Mono && converted.colorCount() == 0)
        converted.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    SetImage(std::move(converted));
}

void TBitmap::SetSize(int Width, int Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == image_.width() && Height == image_.height()) return;
    if (Width == 0 || Height == 0) {
        SetImage(QImage());
        return;
    }
    const QImage::Format format = image_.isNull() ? QtFormatOf(pixelFormat_) : image_.format();
    QImage sized = NewImage(Width, Height, format);
    if (sized.isNull()) OutOfMemoryError();
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        QList<QRgb> table = image_.isNull() ? QList<QRgb>() : image_.colorTable();
        if (table.isEmpty() && palette_) table = ColorTableOf(palette_);
        if (table.isEmpty()) table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        sized.setColorTable(table);
        sized.fill(format == QImage::Format_Mono ? 1 : 0);
    } else {
        sized.fill(Qt::white);
    }
    // Resizing keeps what the bitmap held, from its top-left corner.
    const int rows = std::min(Height, image_.height());
    const int bytes = std::min(sized.bytesPerLine(), image_.isNull() ? 0 : image_.bytesPerLine());
    for (int y = 0; y < rows && bytes > 0; ++y) {
        const int copyBytes =
            std::min<int>(bytes, (std::min(Width, image_.width()) * sized.depth() + 7) / 8);
        std::memcpy(sized.scanLine(y), image_.constScanLine(y), copyBytes);
    }
    SetImage(std::move(sized));
}

HPALETTE TBitmap::GetPalette() {
    if (!palette_ && !image_.isNull() && image_.colorCount() > 0)
        palette_ = PaletteOf(image_.colorTable());
    return palette_;
}

void TBitmap::SetPalette(HPALETTE Value) {
    if (image_.colorCount() > 0 && Value) {
        QList<QRgb> table = ColorTableOf(Value);
        // Indexes beyond the new table must still name a colour: keep the old ones there.
        const QList<QRgb> old = image_.colorTable();
        for (qsizetype i = table.size(); i < old.size(); ++i) table.append(old[i]);
        if (canvas_) canvas_->EndPaint();
        image_.setColorTable(table);
    }
    DeleteObject(palette_);
    palette_ = CopyPalette(Value);
    drawable_ = QImage();
    PaletteModified = true;
    Changed(this);
}

uint8_t* TBitmap::ScanLine(int Row) {
    if (Row < 0 || Row >= image_.height()) throw EInvalidGraphicOperation(resstr::SScanLine);
    if (canvas_) canvas_->EndPaint();
    drawable_ = QImage();
    return image_.scanLine(Row);
}

TCanvas* TBitmap::Canvas() {
    if (!image_.isNull() &&
        (image_.format() == QImage::Format_Indexed8 || image_.format() == QImage::Format_Mono ||
         image_.format() == QImage::Format_MonoLSB || image_.format() == QImage::Format_RGB888)) {
        SetImage(image_.convertToFormat(QImage::Format_RGB32));
    }
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(&image_);
        canvas_->OnChange = [this](TObject*) {
            drawable_ = QImage();
            Changed(this);
        };
    }
    return canvas_.get();
}

const QImage& TBitmap::Drawable() {
    if (canvas_) canvas_->EndPaint();
    const QImage::Format f = image_.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied || image_.isNull())
        return image_;
    // Indexed and packed formats are converted once and kept until the pixels change.
    if (drawable_.isNull()) {
        drawable_ = image_.convertToFormat(QImage::Format_RGB32);
        work_meter::CountArea(drawable_.width(), drawable_.height());
    }
    return drawable_;
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!ACanvas || image_.isNull()) return;
    if (canvas_) canvas_->EndPaint();
    if (ACanvas->DrawIndexedAtOwnSize(Rect, image_, nullptr) || DrawIndexedShrunk(ACanvas, Rect))
        return;
    const QImage& source = Drawable();
    ACanvas->DrawImage(Rect, source, source.rect());
}

// Shrunk, a picture is filtered from a few of its pixels around each pixel drawn. Converting a
// large indexed picture to 32 bits first wrote four bytes for every one of its pixels (a fresh
// copy of four times its size, and the page faults of all of it) to be sampled that sparsely.
// The painter reads the indexes itself, through a table of all 256 entries made as the
// conversion makes them (so indexes past the file's table are black here too); its filtering of
// indexed pixels is also the more exact (within 3 levels of exact bilinear interpolation where
// the 32-bit path strays by up to 14).
bool TBitmap::DrawIndexedShrunk(TCanvas* ACanvas, const TRect& Rect) {
    if (image_.format() != QImage::Format_Indexed8 ||
        (std::abs(Rect.Width()) >= image_.width() && std::abs(Rect.Height()) >= image_.height()))
        return false;
    // A read-only view on the same pixels: giving it its own table copies nothing.
    QImage view(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(),
                QImage::Format_Indexed8);
    const std::array<QRgb, 256> colours = OpaqueColours(image_.colorTable());
    view.setColorTable(QList<QRgb>(colours.begin(), colours.end()));
    ACanvas->DrawImage(Rect, view, view.rect());
    return true;
}

void TBitmap::Assign(TPersistent* Source) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        if (bitmap == this) return;
        if (bitmap->canvas_) bitmap->canvas_->EndPaint();
        pixelFormat_ = bitmap->pixelFormat_;
        SetImage(bitmap->image_);  // implicitly shared: copied on the next write
        DeleteObject(palette_);
        palette_ = CopyPalette(bitmap->palette_);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        // Any other picture is drawn onto a bitmap of its size.
        QImage image = NewImage(graphic->GetWidth(), graphic->GetHeight(), QImage::Format_RGB32);
        if (image.isNull() && !graphic->GetEmpty()) OutOfMemoryError();
        image.fill(Qt::white);
        SetImage(std::move(image));
        if (!graphic->GetEmpty())
            Canvas()->StretchDraw(Rect(0, 0, GetWidth(), GetHeight()), graphic);
        return;
    }
    if (!Source) {
        SetImage(QImage());
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::AssignTo(TPersistent* Dest) {
    TGraphic::AssignTo(Dest);
}

void TBitmap::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    if (left <= 0) {
        SetImage(QImage());
        return;
    }
    uint8_t fileHeader[14];
    Stream->ReadBuffer(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw EInvalidGraphic(resstr::SInvalidBitmap);
    if (uint64_t(left) > pixel_budget::kMaxFileBytes) throw EInvalidGraphic(resstr::SInvalidBitmap);
    // A BMP already in memory (a converted PCX, a metafile's bitmap) is decoded where it lies.
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(Stream)) {
        const auto* start =
            static_cast<const uint8_t*>(memory->Memory()) + memory->GetPosition() - 14;
        memory->Seek(left - 14, soFromCurrent);
        SetImage(DecodeBmp(start, size_t(left)));
        return;
    }
    LargeBuffer data{size_t(left)};
    std::memcpy(data.data(), fileHeader, sizeof fileHeader);
    const int64_t body = left - int64_t(sizeof fileHeader);
    if (body > 0) Stream->ReadBuffer(data.data() + sizeof fileHeader, body);
    SetImage(DecodeBmp(data.data(), data.size()));
}

void TBitmap::SaveToStream(TStream* Stream) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image_.isNull()) image_.save(&buffer, "BMP");
    Stream->WriteBuffer(bytes.constData(), bytes.size());
}

// ---- screen -----------------------------------------------------------------------------------

int Screen::BitsPerPixel() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 32;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}
