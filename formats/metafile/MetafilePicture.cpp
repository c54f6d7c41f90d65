#include "MetafilePicture.h"

#include <algorithm>
#include <cmath>

#include "MetafileRecords.h"
#include "SysUtils.h"
#include "WorkMeter.h"

namespace metafile {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;      // " EMF"
constexpr uint32_t kEmfPlusSignature = 0x2B464D45;  // "EMF+"
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kEmfMinHeader = 88;

[[noreturn]] void Reject(const char* why) {
    throw EInvalidGraphic(QString::fromUtf8(resstr::SInvalidMetafile) + QStringLiteral(" (") +
                          QString::fromUtf8(why) + QStringLiteral(")"));
}

bool IsWmfHeader(ByteView v, size_t at) {
    const uint16_t type = v.U16(at), headerWords = v.U16(at + 2);
    return v.Has(at, kWmfHeaderSize) && (type == 1 || type == 2) && headerWords == 9;
}

// Device pixels per millimetre of the reference device. The size in micrometres, when the
// head really has it, is the finer figure; but many writers declare a head of 108 bytes or more
// and put the description string there, so those fields count only when the description starts
// after them. A wrong scale here moves the frame off a picture drawn far from the origin.
QPointF EmfUnitsPerMm(ByteView v, uint32_t headerSize) {
    const double devW = v.I32(72), devH = v.I32(76);
    auto sane = [](QPointF upm) {
        auto ok = [](double x) { return std::isfinite(x) && x >= 0.5 && x <= 1000; };
        return ok(upm.x()) && ok(upm.y());
    };
    const uint32_t descriptionChars = v.U32(60), descriptionAt = v.U32(64);
    constexpr uint32_t kMicronsEnd = 108;
    const bool hasMicrons =
        headerSize >= kMicronsEnd && (descriptionChars == 0 || descriptionAt >= kMicronsEnd);
    if (hasMicrons) {
        const double micronW = v.I32(100), micronH = v.I32(104);
        const QPointF upm(devW * 1000 / micronW, devH * 1000 / micronH);
        if (micronW > 0 && micronH > 0 && sane(upm)) return upm;
    }
    const QPointF upm(devW / v.I32(80), devH / v.I32(84));
    return sane(upm) ? upm : QPointF(96 / 25.4, 96 / 25.4);
}

int Pixels(double mm100) {
    return int(std::lround(std::clamp(mm100 * 96.0 / 2540.0, 0.0, 1e6)));
}

}  // namespace

std::optional<Format> Picture::SniffFormat(const uint8_t* data, size_t size) {
    const ByteView v(data, size);
    if (v.U32(0) == kPlaceableKey) return Format::kPlaceableWmf;
    if (v.U32(0) == 1 && v.U32(40) == kEmfSignature) return Format::kEmf;
    if (IsWmfHeader(v, 0)) return Format::kWmf;
    return std::nullopt;
}

bool Picture::Sniff(const uint8_t* data, size_t size) {
    return SniffFormat(data, size).has_value();
}

QByteArray Picture::WithPlaceableHeader(const QByteArray& bareWmf, int widthMm100,
                                        int heightMm100) {
    // Key (two words), handle, frame (left, top, right, bottom), units per inch (2540: the
    // frame is in hundredths of a millimetre), two reserved words, then the checksum: the
    // exclusive or of the ten words before it.
    const uint16_t w = uint16_t(std::clamp(widthMm100, 1, 32767));
    const uint16_t h = uint16_t(std::clamp(heightMm100, 1, 32767));
    const uint16_t words[10] = {
        uint16_t(kPlaceableKey & 0xFFFF), uint16_t(kPlaceableKey >> 16), 0, 0, 0, w, h, 2540, 0, 0};
    QByteArray out;
    out.reserve(qsizetype(kPlaceableSize) + bareWmf.size());
    uint16_t checksum = 0;
    auto put = [&out](uint16_t word) { out.append(char(word & 0xFF)).append(char(word >> 8)); };
    for (uint16_t word : words) put(word), checksum ^= word;
    put(checksum);
    out.append(bareWmf);
    return out;
}

Picture Picture::Parse(QByteArray bytes) {
    if (size_t(bytes.size()) > limits::kMaxFileBytes) Reject("fichier trop grand");
    Picture p;
    p.data_ = std::move(bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(p.data_.constData());
    const std::optional<Format> format = SniffFormat(data, size_t(p.data_.size()));
    if (!format) Reject("en-tête inconnu");
    if (*format == Format::kEmf)
        p.ParseEmf();
    else
        p.ParseWmf();
    return p;
}

void Picture::ParseWmf() {
    const ByteView v(reinterpret_cast<const uint8_t*>(data_.constData()), size_t(data_.size()));
    size_t at = 0;
    QRectF box;
    double unitsPerInch = 1440;
    if (v.U32(0) == kPlaceableKey) {
        if (!v.Has(0, kPlaceableSize)) Reject("en-tête tronqué");
        format_ = Format::kPlaceableWmf;
        box = QRectF(QPointF(v.I16(6), v.I16(8)), QPointF(v.I16(10), v.I16(12))).normalized();
        if (v.U16(14) != 0) unitsPerInch = v.U16(14);
        at = kPlaceableSize;
    } else {
        format_ = Format::kWmf;
    }
    if (!IsWmfHeader(v, at)) Reject("en-tête tronqué ou incorrect");
    at += kWmfHeaderSize;

    QPointF windowOrg, windowExt;
    bool haveOrg = false, haveExt = false, drawn = false;
    while (v.Has(at, 6)) {
        const uint64_t bytes = uint64_t(v.U32(at)) * 2;
        const uint16_t function = v.U16(at + 4);
        if (function == wmf::META_EOF) break;       // end of the metafile
        if (bytes < 6 || !v.Has(at, bytes)) break;  // broken or truncated: keep what came before
        if (records_.size() >= limits::kMaxRecords) Reject("trop d'enregistrements");
        records_.push_back({uint32_t(at), uint32_t(bytes), function});
        const RecordKind* kind = FindWmfRecord(function);
        if (!drawn && kind && bytes >= kind->minimumSize) {
            // The first window before any drawing gives a plain 16-bit metafile its frame.
            if (function == wmf::META_SETWINDOWORG)
                windowOrg = QPointF(v.I16(at + 8), v.I16(at + 6)), haveOrg = true;
            if (function == wmf::META_SETWINDOWEXT)
                windowExt = QPointF(v.I16(at + 8), v.I16(at + 6)), haveExt = true;
            drawn = kind->draws;
        }
        at += bytes;
    }

    unitsPerMm_ = QPointF(unitsPerInch / 25.4, unitsPerInch / 25.4);
    if (format_ == Format::kWmf || box.width() <= 0 || box.height() <= 0) {
        if (haveExt && windowExt.x() != 0 && windowExt.y() != 0)
            box = QRectF(haveOrg ? windowOrg : QPointF(0, 0), QSizeF(windowExt.x(), windowExt.y()))
                      .normalized();
        else
            box = QRectF();
    }
    frame_ = box;
    if (frame_.isEmpty()) MeasureWmf();
    sizeMm100_ =
        QSizeF(frame_.width() / unitsPerMm_.x() * 100, frame_.height() / unitsPerMm_.y() * 100);
    widthPixels_ = Pixels(sizeMm100_.width());
    heightPixels_ = Pixels(sizeMm100_.height());
}

// A 16-bit metafile without a placeable head or a window: its frame is what it draws.
void Picture::MeasureWmf() {
    // Without a window the logical units are the device's pixels.
    unitsPerMm_ = QPointF(96 / 25.4, 96 / 25.4);
    GdiEngine engine(nullptr, QTransform(), QRectF(-1e7, -1e7, 2e7, 2e7), unitsPerMm_);
    engine.SetMapMode(gdi::MM_ANISOTROPIC);
    Run(engine);
    frame_ = engine.Bounds();
    if (frame_.width() <= 0 || frame_.height() <= 0) frame_ = QRectF(0, 0, 1, 1);
}

void Picture::ParseEmf() {
    format_ = Format::kEmf;
    const ByteView v(reinterpret_cast<const uint8_t*>(data_.constData()), size_t(data_.size()));
    const uint32_t headerSize = v.U32(4);
    if (headerSize < kEmfMinHeader || headerSize % 4 || !v.Has(0, headerSize))
        Reject("en-tête tronqué ou incorrect");
    const QRectF bounds(QPointF(v.I32(8), v.I32(12)), QPointF(v.I32(16) + 1.0, v.I32(20) + 1.0));
    const QRectF frameMm100(QPointF(v.I32(24), v.I32(28)), QPointF(v.I32(32), v.I32(36)));
    unitsPerMm_ = EmfUnitsPerMm(v, headerSize);
    const QPointF upm = unitsPerMm_;

    size_t at = headerSize;
    while (v.Has(at, 8)) {
        const uint32_t type = v.U32(at), size = v.U32(at + 4);
        if (size < 8 || size % 4 || !v.Has(at, size)) break;  // broken or truncated
        if (type == emr::EMR_EOF) break;                      // end of the metafile
        if (type == emr::EMR_HEADER) {
            at += size;
            continue;
        }
        if (records_.size() >= limits::kMaxRecords) Reject("trop d'enregistrements");
        records_.push_back({uint32_t(at), size, type});
        if (type == emr::EMR_GDICOMMENT && size >= 20 && v.U32(at + 12) == kEmfPlusSignature) {
            if (!emfPlus_ && v.U16(at + 16) == 0x4001)  // the EMF+ head: is it dual?
                emfPlusOnly_ = !(v.U16(at + 18) & 1);
            emfPlus_ = true;
        }
        at += size;
    }

    const bool frameOk = frameMm100.width() > 0 && frameMm100.height() > 0 &&
                         frameMm100.width() < 1e8 && frameMm100.height() < 1e8;
    if (frameOk) {
        frame_ = QRectF(frameMm100.x() * upm.x() / 100, frameMm100.y() * upm.y() / 100,
                        frameMm100.width() * upm.x() / 100, frameMm100.height() * upm.y() / 100);
        sizeMm100_ = frameMm100.size();
    } else if (bounds.width() > 0 && bounds.height() > 0) {
        frame_ = bounds;
        sizeMm100_ = QSizeF(bounds.width() / upm.x() * 100, bounds.height() / upm.y() * 100);
    } else {
        Reject("cadre vide");
    }
    widthPixels_ = Pixels(sizeMm100_.width());
    heightPixels_ = Pixels(sizeMm100_.height());
}

Picture::Report Picture::Run(GdiEngine& engine) const {
    const ByteView v(reinterpret_cast<const uint8_t*>(data_.constData()), size_t(data_.size()));
    if (format_ == Format::kEmf) {
        PlayEmf(v, records_, engine);
    } else {
        PlayWmf(v, records_, engine);
    }
    // The player's own units, and one for each record of the picture.
    work_meter::Count(uint64_t(engine.Work()) + records_.size());
    return {engine.Work(), engine.BitmapPixels(), engine.Alive()};
}

Picture::Report Picture::Play(QPainter& painter, const QRectF& target) const {
    // A target with negative sizes mirrors the picture, as GDI does.
    if (data_.isEmpty() || target.width() == 0 || target.height() == 0 || frame_.isEmpty())
        return {};
    const double sx = target.width() / frame_.width(), sy = target.height() / frame_.height();
    const QTransform toOutput(sx, 0, 0, sy, target.x() - frame_.x() * sx,
                              target.y() - frame_.y() * sy);
    painter.save();
    GdiEngine engine(&painter, toOutput, target.normalized(), unitsPerMm_);
    if (format_ != Format::kEmf) {
        // The output is the viewport; the picture's window maps onto it.
        engine.SetMapMode(gdi::MM_ANISOTROPIC);
        engine.SetWindowOrg(frame_.topLeft());
        engine.SetWindowExt(QPointF(frame_.width(), frame_.height()));
        engine.SetViewportOrg(frame_.topLeft());
        engine.SetViewportExt(QPointF(frame_.width(), frame_.height()));
    }
    const Report report = Run(engine);
    painter.restore();
    return report;
}

}  // namespace metafile
