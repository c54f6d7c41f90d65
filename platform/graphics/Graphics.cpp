#include "Graphics.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Dib.h"
#include "ImageAlloc.h"
#include "Jpeg.h"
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

namespace {

// One row of a 4-bit BMP: two indexes a byte, the high half first.
void UnpackNibbles(const uint8_t* from, uint8_t* to, int64_t width) {
    for (int64_t i = 0; i < width / 2; ++i) {
        to[2 * i] = uint8_t(from[i] >> 4);
        to[2 * i + 1] = uint8_t(from[i] & 15);
    }
    if (width & 1) to[width - 1] = uint8_t(from[width / 2] >> 4);
}

// The most common indexed BMPs, 8 and 4 bits per pixel uncompressed (what the PCX reader
// produces), decoded straight into an indexed image in fast memory, as Qt's reader decodes them
// but without its second, cleared image. Anything else answers null and goes on.
QImage DecodePlainIndexedBmp(const uint8_t* data, size_t size) {
    if (size < dib::kFileHeaderSize + dib::kInfoHeaderSize) return {};
    const uint8_t* info = data + dib::kFileHeaderSize;
    dib::DibHeader h;
    if (!dib::ReadHeader(info, size - dib::kFileHeaderSize, h) || h.IsCore() ||
        h.headerSize > 124 || h.planes != 1 || (h.bitCount != 8 && h.bitCount != 4) ||
        h.compression != dib::BI_RGB)
        return {};
    // A 4-bit table announcing more than 16 colours: Qt's reader decides what it means.
    if (h.bitCount == 4 && h.colorCount > 16) return {};
    const int32_t width = h.width;
    const int64_t height = h.height;
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    const uint64_t offBits = fileHeader.bfOffBits;
    const uint64_t stride = h.RowSize();
    const uint64_t tableEnd = dib::kFileHeaderSize + h.InfoSize();
    if (tableEnd > size || offBits < tableEnd || offBits > size ||
        stride * uint64_t(height) > size - offBits)
        return {};
    QImage image = NewImage(width, int(height), QImage::Format_Indexed8);
    if (image.isNull()) return {};
    // The table keeps the file's own count (it is the bitmap's palette); Qt draws indexes
    // beyond it as black, as the system does.
    const QList<QRgb> table = dib::ReadColorTable(info, size - dib::kFileHeaderSize, h);
    image.setColorTable(table);
    const uint8_t* bits = data + offBits;
    for (int64_t row = 0; row < height; ++row) {
        const int64_t y = h.topDown ? row : height - 1 - row;
        if (h.bitCount == 8)
            std::memcpy(image.scanLine(int(y)), bits + row * stride, size_t(width));
        else
            UnpackNibbles(bits + row * stride, image.scanLine(int(y)), width);
    }
    return image;
}

// The forms Qt's reader decodes otherwise than the system draws them (run-length data, 16-bit
// pixels, narrow or wide bit fields) are decoded by the DIB unit; null for the others.
QImage DecodeOwnFormBmp(const uint8_t* data, size_t size) {
    const uint8_t* info = data + dib::kFileHeaderSize;
    const size_t infoLeft = size - dib::kFileHeaderSize;
    dib::DibHeader h;
    if (!dib::ReadHeader(info, infoLeft, h) || !dib::IsOwnForm(h)) return {};
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    if (fileHeader.bfOffBits > size) throw EInvalidGraphic(resstr::SInvalidBitmap);
    const QByteArrayView bits(data + fileHeader.bfOffBits, qsizetype(size - fileHeader.bfOffBits));
    pixel_budget::CheckPicture(h.width, h.height);
    const bool runLength = h.compression == dib::BI_RLE8 || h.compression == dib::BI_RLE4;
    if (runLength && !pixel_budget::DataCanFill(int64_t(h.width) * h.height, uint64_t(bits.size()),
                                                pixel_budget::Coding::kRunLength))
        OutOfMemoryError();
    QImage image = dib::DecodeOwnForm(h, dib::ReadColorTable(info, infoLeft, h), bits);
    if (image.isNull()) throw EInvalidGraphic(resstr::SInvalidBitmap);
    return image;
}
}  // namespace

namespace {
// Raises the stream read error when the file cannot hold every row its header declares for
// uncompressed pixels: the missing rows would otherwise show whatever the memory held before.
// Run-length data is decoded with its gaps as index 0, and JPEG or PNG data by their readers.
// The rows of indexed pixels count from the end of the colour table where the header announces
// a table running past the offset of the bits: Qt's reader reads the whole table the header
// announces and then the rows from where it stands.
void CheckBmpRowsPresent(const uint8_t* data, size_t size, const dib::DibHeader& h) {
    if ((h.compression != dib::BI_RGB && !h.HasMasks()) || h.bitCount == 0) return;
    TBitmapFileHeader fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    uint64_t start = fileHeader.bfOffBits;
    if (h.IsIndexed()) start = std::max<uint64_t>(start, dib::kFileHeaderSize + h.InfoSize());
    const uint64_t present = start < size ? size - start : 0;
    // The last row may go without its padding.
    const uint64_t lastRow = (uint64_t(h.width) * h.bitCount + 7) / 8;
    if (present < lastRow || uint64_t(h.height) - 1 > (present - lastRow) / h.RowSize())
        throw EReadError(resstr::SReadError);
}
}  // namespace

namespace {
QImage DecodeBmpForms(const uint8_t* data, size_t size) {
    if (size < dib::kFileHeaderSize + dib::kCoreHeaderSize || data[0] != 'B' || data[1] != 'M')
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    // Every form Qt's reader knows has a header the DIB unit reads; given one it cannot read
    // (a header size past the file, say), Qt's reader may answer with pixels it never read.
    dib::DibHeader h;
    if (!dib::ReadHeader(data + dib::kFileHeaderSize, size - dib::kFileHeaderSize, h))
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    CheckBmpRowsPresent(data, size, h);
    if (QImage plain = DecodePlainIndexedBmp(data, size); !plain.isNull()) return plain;
    if (QImage own = DecodeOwnFormBmp(data, size); !own.isNull()) return own;
    // Qt's reader reads a header of a size no version has (268 bytes, say) by rules of its own,
    // which the checks above do not know: given one, it answered with rows it never read.
    if (!dib::StartsWithHeader(data + dib::kFileHeaderSize, size - dib::kFileHeaderSize))
        throw EInvalidGraphic(resstr::SInvalidBitmap);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw EInvalidGraphic(resstr::SInvalidBitmap);
    return image;
}
}  // namespace

QImage DecodeBmp(const uint8_t* data, size_t size) {
    QImage image = DecodeBmpForms(data, size);
    work_meter::CountArea(image.width(), image.height());
    return image;
}

// ---- TIcon ------------------------------------------------------------------------------------

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!ACanvas || image_.isNull()) return;
    QPainter* p = ACanvas->Painter();
    if (!p) return;
    // Icons keep their transparency: composed over what the canvas holds.
    const bool shrinking = Rect.Width() < image_.width() || Rect.Height() < image_.height();
    p->setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QRectF(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), image_);
    ACanvas->EndPaint();
    ACanvas->Changed();
}

void TIcon::Assign(TPersistent* Source) {
    if (auto* icon = dynamic_cast<TIcon*>(Source)) {
        if (icon != this) SetImage(icon->image_);
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::SetWidth(int) {}
void TIcon::SetHeight(int) {}

void TIcon::SetImage(QImage Image) {
    image_ = std::move(Image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed(this);
}

bool StartsWithPngSignature(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

namespace {
// Pixels all the entries of one icon file may make the reader decode together. A full set of
// sizes up to 256 x 256 is well under a million; a directory that names one large entry
// thousands of times must not keep the viewer decoding for minutes.
constexpr int64_t kMaxIconPixelsDecoded = int64_t(1) << 26;

// Whether the chunks of a PNG entry, from its signature to its end chunk, all lie within the
// `available` bytes. The PNG reader allocates what a chunk's length declares before it finds
// the data missing: a few hundred bytes claiming a gigabyte of text cost a gigabyte. A PNG cut
// short fails in that reader anyway, so such an entry is skipped before it is read.
bool PngChunksComplete(const uint8_t* image, size_t available) {
    size_t at = 8;                  // past the signature
    while (available - at >= 12) {  // length, type, data, checksum
        const uint32_t length = qFromBigEndian<uint32_t>(image + at);
        if (length > available - at - 12) return false;
        if (std::memcmp(image + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return false;
}

// Pixels that entry Index of an icon file decodes to at most, from the head of its image: the
// size a PNG entry declares, or the size a bitmap entry declares (its height counts the image
// and the mask). Unreadable heads cost nothing: the reader fails on them at once, and a bitmap
// head the DIB unit cannot read makes the entry skipped (IconEntryComplete).
int64_t IconEntryPixels(const uint8_t* data, size_t size, int Index) {
    const size_t entry = 6 + size_t(Index) * 16;
    if (entry + 16 > size) return 0;
    const size_t at = qFromLittleEndian<uint32_t>(data + entry + 12);
    if (at >= size || size - at < 24) return 0;
    const uint8_t* image = data + at;
    if (StartsWithPngSignature(image, size - at))  // IHDR width and height, big-endian
        return std::min<int64_t>(qFromBigEndian<uint32_t>(image + 16), INT32_MAX) *
               std::min<int64_t>(qFromBigEndian<uint32_t>(image + 20), INT32_MAX);
    dib::DibHeader head;
    if (!dib::ReadHeader(image, size - at, head)) return 0;
    return int64_t(head.width) * (head.height / 2);
}

// Whether the data of entry Index holds every row its bitmap head declares: the colour rows and,
// below 32 bits, the transparency mask (32-bit entries may leave it out). The icon reader fills
// whatever rows it finds and leaves the rest of the picture as the memory happened to be, which
// would show fragments of earlier pictures; such entries are skipped. PNG entries are checked by
// the PNG reader itself.
bool IconEntryComplete(const uint8_t* data, size_t size, int Index) {
    const size_t entry = 6 + size_t(Index) * 16;
    if (entry + 16 > size) return false;
    const size_t at = qFromLittleEndian<uint32_t>(data + entry + 12);
    if (at >= size) return false;
    const uint8_t* image = data + at;
    const size_t available = size - at;
    // The whole signature, not only its first bytes: an entry whose head merely starts like a
    // PNG must not slip past the bitmap checks into the icon reader, which fills such an entry
    // from rows it never read.
    if (StartsWithPngSignature(image, available)) return PngChunksComplete(image, available);
    dib::DibHeader head;
    if (!dib::ReadHeader(image, available, head)) return false;
    // Icon bitmaps are never compressed; the icon reader ignores the field and would read
    // whatever follows as rows.
    if (head.compression != dib::BI_RGB) return false;
    // A colour table longer than the depth can index is not one the icon reader reads whole.
    if (head.bitCount <= 8 && head.colorsUsed > (1u << head.bitCount)) return false;
    // The directory line has a size of its own (0 where the head's is to be taken), which the
    // reader may prefer to the bitmap head's: the larger of the two is what it may fill.
    const int64_t width = std::max<int64_t>(head.width, data[entry]);
    const uint64_t rows = uint64_t(std::max<int64_t>(head.height / 2, data[entry + 1]));
    uint64_t needed = head.InfoSize() + dib::RowSize(width, head.bitCount) * rows;
    if (head.bitCount < 32) needed += dib::RowSize(width, 1) * rows;
    return needed <= available;
}
}  // namespace

void TIcon::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    // Icon directory: reserved 0, type 1, at least one entry of 16 bytes.
    if (left < 6 + 16 || uint64_t(left) > pixel_budget::kMaxFileBytes)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    QByteArray bytes(qsizetype(left), Qt::Uninitialized);
    Stream->ReadBuffer(bytes.data(), left);
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0 || (h[4] | h[5]) == 0)
        throw EInvalidGraphic(resstr::SInvalidIcon);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    // An icon file holds several sizes; show the richest one, as it is stretched to the view.
    // Only entries whose directory line lies in the file exist, and the whole decoding work is
    // bounded whatever the directory claims.
    QImage best;
    const int count = int(std::min<int64_t>(std::max(reader.imageCount(), 1), (left - 6) / 16));
    int64_t budget = kMaxIconPixelsDecoded;
    for (int i = 0; i < count; ++i) {
        budget -= IconEntryPixels(h, size_t(left), i);
        if (budget < 0) break;
        if (i > 0 && !reader.jumpToImage(i)) break;
        if (!IconEntryComplete(h, size_t(left), i)) continue;
        QImage candidate;
        if (!reader.read(&candidate) || candidate.isNull()) continue;
        const auto rank = [](const QImage& im) {
            return qint64(im.width()) * im.height() * 64 + im.depth();
        };
        if (best.isNull() || rank(candidate) > rank(best)) best = candidate;
    }
    if (best.isNull()) throw EInvalidGraphic(resstr::SInvalidIcon);
    SetImage(std::move(best));
}

// ---- TPicture and the registry ----------------------------------------------------------------

namespace {
struct FileFormat {
    QString extension;
    QString description;
    TGraphicClass cls;
};
struct Registry {
    std::mutex lock;
    std::vector<FileFormat> formats;  // oldest first
    std::vector<std::pair<unsigned, TGraphicClass>> clipboard;
    std::vector<QString> clipboardNames;
};
Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives until exit: units unregister at shutdown
    return *registry;
}
}  // namespace

void TPicture::RegisterFileFormat(const QString& Extension, const QString& Description,
                                  TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.formats.push_back({Extension.toLower(), Description, Class});
}

void TPicture::UnregisterGraphicClass(TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.formats, [&](const FileFormat& f) { return f.cls == Class; });
    std::erase_if(r.clipboard, [&](const auto& c) { return c.second == Class; });
}

TGraphicClass TPicture::FindFileFormat(const QString& Extension) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const QString ext = Extension.toLower();
    for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
        if (it->extension == ext) return it->cls;
    return nullptr;
}

QString TPicture::FileFormatDescription(const QString& Extension) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const QString ext = Extension.toLower();
    for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
        if (it->extension == ext) return it->description;
    return {};
}

void TPicture::RegisterClipboardFormat(unsigned Format, TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.clipboard.emplace_back(Format, Class);
}

unsigned TPicture::RegisterClipboardFormatName(const QString& Name) {
    // Numbers from 0xC000 up, as registered clipboard formats are numbered.
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (size_t i = 0; i < r.clipboardNames.size(); ++i)
        if (r.clipboardNames[i].compare(Name, Qt::CaseInsensitive) == 0)
            return unsigned(0xC000 + i);
    r.clipboardNames.push_back(Name);
    return unsigned(0xC000 + r.clipboardNames.size() - 1);
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::GraphicChanged(TObject*) {
    if (OnChange) OnChange(this);
}

void TPicture::Adopt(std::unique_ptr<TGraphic> Value) {
    if (Value) {
        Value->OnChange = [this](TObject* s) { GraphicChanged(s); };
        Value->OnProgress = [this](TObject* s, TProgressStage st, uint8_t pct, bool redraw,
                                   const TRect& r, const QString& msg) {
            if (OnProgress) OnProgress(s, st, pct, redraw, r, msg);
        };
    }
    // The old picture goes after the new one is in place, so that a holder repainting on the
    // change never sees a destroyed object.
    std::unique_ptr<TGraphic> old = std::move(graphic_);
    graphic_ = std::move(Value);
    old.reset();
    GraphicChanged(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
    if (Value == graphic_.get()) return;
    if (!Value) {
        Adopt(nullptr);
        return;
    }
    // A copy of the same kind where the kind is known here; any other picture becomes a bitmap.
    std::unique_ptr<TGraphic> copy;
    if (dynamic_cast<TIcon*>(Value))
        copy = std::make_unique<TIcon>();
    else
        copy = std::make_unique<TBitmap>();
    copy->Assign(Value);
    Adopt(std::move(copy));
}

TBitmap* TPicture::GetBitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
    Adopt(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

int TPicture::GetWidth() const {
    return graphic_ ? graphic_->GetWidth() : 0;
}
int TPicture::GetHeight() const {
    return graphic_ ? graphic_->GetHeight() : 0;
}

void TPicture::LoadFromFile(const QString& FileName) {
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    TGraphicClass cls = FindFileFormat(ext);
    if (!cls) throw EInvalidGraphic(Exception::Fmt(resstr::SUnknownExtension, {ext}));
    std::unique_ptr<TGraphic> graphic(cls->create());
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(FileName);  // on an error the new object goes, the old one stays
    Adopt(std::move(graphic));
}

void TPicture::Assign(TPersistent* Source) {
    if (!Source) {
        Adopt(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(picture->GetGraphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(Source);
    }
}

// ---- screen -----------------------------------------------------------------------------------

int Screen::BitsPerPixel() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 32;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}

// ---- unit start-up: the picture classes the class library brings
// ----------------------------------------------------------------------------

extern "C" {
int mirandel_unit_graphics = 0;
}
namespace {
const bool registered = [] {
    TPicture::RegisterFileFormat("ico", "Icône", GraphicClassOf<TIcon>("TIcon"));
    TPicture::RegisterFileFormat("bmp", "Bitmap", GraphicClassOf<TBitmap>("TBitmap"));
    TGraphicClass jpeg = GraphicClassOf<TJPEGImage>("TJPEGImage");
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", jpeg);
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", jpeg);
    return true;
}();
}  // namespace
