// Text output of the playback engine: fonts, alignment, advances, escapement, background.
#include <QFontMetricsF>
#include <QStringDecoder>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "GdiEngine.h"
#include "GdiFonts.h"
#include "WindowsText.h"

namespace metafile {

using namespace gdi;

namespace {

constexpr double kMaxTextPixels = 8192;  // taller glyphs cost much and show nothing more
// Glyphs larger than this on the output are filled as outlines. Qt keeps the glyphs it draws
// from a font without outlines (the boxes of characters no font has) in a cache at their full
// size: one such glyph 8192 pixels tall, stretched twenty times, took gigabytes.
constexpr double kMaxCachedGlyphPixels = 256;
constexpr size_t kFontCacheSize = 64;

QFont BaseFont(const LogFont& lf) {
    QFont f;
    f.setFamilies(SubstituteFamilies(lf));
    const int symbolFont = text::SymbolCodePageOfFace(lf.faceName);
    if (symbolFont == text::kSymbolCodePage)
        // Unicode fonts first: the PostScript symbol clone covers its own encoding only.
        f.setFamilies({"DejaVu Serif", "DejaVu Sans", "Standard Symbols PS"});
    else if (symbolFont == text::kWingdingsCodePage)
        f.setFamilies({"DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols2"});
    f.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
    f.setItalic(lf.italic);
    f.setUnderline(lf.underline);
    f.setStrikeOut(lf.strikeOut);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

}  // namespace

QString GdiEngine::DecodeText(const uint8_t* bytes, size_t count, std::vector<double>* dx) const {
    // Symbol fonts keep their codes here; TextOut maps them, for Unicode text as well.
    int codePage = text::CodePageOfCharset(state_.font.charSet);
    if (codePage == text::kSymbolCodePage || text::SymbolCodePageOfFace(state_.font.faceName))
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes), qsizetype(count));
    if (codePage == 0) codePage = text::kWindowsCodePage;
    QStringDecoder decoder = text::MakeDecoder(codePage);
    if (!text::IsDoubleByteCodePage(codePage) || !dx || dx->empty())
        return decoder.decode(QByteArrayView(bytes, qsizetype(count)));
    // A double-byte character has one advance per byte: feed byte by byte and give each
    // character the sum of its bytes' advances.
    QString out;
    std::vector<double> merged;
    double pending = 0;
    for (size_t i = 0; i < count; ++i) {
        pending += i < dx->size() ? (*dx)[i] : 0;
        const QString piece = decoder.decode(QByteArrayView(bytes + i, 1));
        if (piece.isEmpty()) continue;
        out += piece;
        for (qsizetype k = 0; k < piece.size(); ++k) merged.push_back(k == 0 ? pending : 0);
        pending = 0;
    }
    *dx = std::move(merged);
    return out;
}

const GdiEngine::FontCacheEntry& GdiEngine::FontFor(const LogFont& lf, double pixelHeight) {
    for (const FontCacheEntry& e : fontCache_)
        if (e.pixelHeight == pixelHeight && e.key == lf) return e;
    if (fontCache_.size() >= kFontCacheSize) fontCache_.clear();
    QFont font = BaseFont(lf);
    // Point sizes keep fractional pixel heights; the painter's device decides the dots per inch.
    const double dpi = painter_ && painter_->device() ? painter_->device()->logicalDpiY() : 96.0;
    auto setPixels = [&](double px) { font.setPointSizeF(std::max(px, 0.25) * 72.0 / dpi); };
    setPixels(pixelHeight);
    if (lf.height > 0) {
        // A positive height is the cell height (ascent + descent), not the em.
        const QFontMetricsF m(font);
        const double cell = m.ascent() + m.descent();
        if (cell > 0) setPixels(pixelHeight * pixelHeight / cell);
    }
    const QFontMetricsF m(font);
    fontCache_.push_back({lf, pixelHeight, font, m.ascent(), m.descent(), m.averageCharWidth()});
    return fontCache_.back();
}

void GdiEngine::TextOut(QPointF reference, const QString& rawText, const std::vector<double>& dx,
                        uint32_t options, const QRectF* rect) {
    if (!Prepare(false)) return;
    AddWork(rawText.size() + 1);
    const QTransform& t = logicalToOutput_;
    const bool updateCp = state_.textAlign & TA_UPDATECP;
    if (updateCp) reference = state_.currentPos;

    if (rect && (options & ETO_OPAQUE) && !inPath_) {
        if (!painter_) {
            Measure(logicalToDevice_.mapRect(rect->normalized()));
        } else {
            painter_->setPen(Qt::NoPen);
            painter_->setBrush(Color(state_.bkColor));
            painter_->setRenderHint(QPainter::Antialiasing, false);
            painter_->drawRect(rect->normalized());
        }
    }
    if (rawText.isEmpty()) return;
    const LogFont& lf = state_.font;
    const int symbolFont = text::SymbolCodePageOfFace(lf.faceName);
    const QString text = symbolFont ? text::MapSymbolText(rawText, symbolFont) : rawText;

    // Sizes along the baseline (x) and across it (y), logical units to output pixels.
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    if (!(sx > 0 && sy > 0)) return;
    double logicalHeight = std::abs(double(lf.height));
    if (logicalHeight == 0) {
        // The default font: 12 points on the reference device.
        logicalHeight = 12.0 / 72.0 * 25.4 * unitsPerMm_.y() /
                        std::max(std::sqrt(std::abs(logicalToDevice_.determinant())), 1e-9);
    }
    const double pixelHeight = std::min(logicalHeight * sy, kMaxTextPixels);
    if (pixelHeight < 0.5 && !inPath_ && painter_) return;  // smaller than a pixel: nothing shows
    const FontCacheEntry& fe = FontFor(lf, std::max(pixelHeight, 0.5));
    const QFontMetricsF metrics(fe.font);

    double stretch = 1.0;
    if (lf.width > 0 && fe.averageWidth > 0)
        stretch = std::clamp(std::abs(double(lf.width)) * sx / fe.averageWidth, 0.05, 20.0);

    // Glyph positions along the baseline, in output pixels.
    const bool pairs = options & ETO_PDY;
    std::vector<QPointF> positions;
    positions.reserve(size_t(text.size()) + 1);
    double width = 0;
    if (!dx.empty()) {
        double x = 0, y = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            positions.push_back({x, y});
            const size_t at = pairs ? size_t(i) * 2 : size_t(i);
            if (at < dx.size()) x += dx[at] * sx;
            if (pairs && at + 1 < dx.size()) y -= dx[at + 1] * sy;
        }
        width = x;
    } else {
        width =
            metrics.horizontalAdvance(text) * stretch + state_.charExtra * sx * double(text.size());
    }

    double x0 = 0;
    switch (state_.textAlign & TA_HMASK) {
        case TA_RIGHT:
            x0 = -width;
            break;
        case TA_CENTER:
            x0 = -width / 2;
            break;
        default:
            break;
    }
    double baseline = fe.ascent;
    if ((state_.textAlign & TA_VMASK) == TA_BASELINE)
        baseline = 0;
    else if ((state_.textAlign & TA_VMASK) == TA_BOTTOM)
        baseline = -fe.descent;

    // Local space: origin at the reference point, x along the baseline, output pixels.
    double angle = -double(lf.escapement) / 10.0;
    if (std::abs(t.m12()) > 1e-9 * std::abs(t.m11()))
        angle += qRadiansToDegrees(std::atan2(t.m12(), t.m11()));
    const QPointF origin = t.map(reference);
    QTransform local;
    local.translate(origin.x(), origin.y());
    local.rotate(angle);

    if (updateCp) {
        // The current position moves past the text, in the direction it was written.
        const int h = int(state_.textAlign & TA_HMASK);
        if (h != TA_CENTER) state_.currentPos.rx() += (h == TA_RIGHT ? -width : width) / sx;
    }

    const QRectF box(x0, baseline - fe.ascent, width, fe.ascent + fe.descent);
    if (!painter_ || inPath_) {
        if (!inPath_) {
            bool ok = false;
            const QTransform outToDevice = deviceToOutput_.inverted(&ok);
            if (ok) Measure(outToDevice.mapRect(local.mapRect(box)));
            return;
        }
        QPainterPath glyphs;
        QFont font = fe.font;
        font.setUnderline(false);
        font.setStrikeOut(false);
        if (dx.empty()) {
            glyphs.addText(QPointF(x0 / stretch, baseline), font, text);
        } else {
            for (qsizetype i = 0; i < text.size(); ++i)
                glyphs.addText(QPointF((x0 + positions[size_t(i)].x()) / stretch,
                                       baseline + positions[size_t(i)].y()),
                               font, QString(text[i]));
        }
        QTransform scaled = local;
        scaled.scale(stretch, 1);
        bool ok = false;
        const QTransform outToDevice = deviceToOutput_.inverted(&ok);
        if (!ok) return;
        pathPoints_ += size_t(glyphs.elementCount());
        if (pathPoints_ <= limits::kMaxPathPoints)
            path_.addPath((scaled * outToDevice).map(glyphs));
        return;
    }

    const bool clipped = rect && (options & ETO_CLIPPED);
    if (clipped) {
        painter_->save();
        painter_->setClipRect(rect->normalized(), Qt::IntersectClip);
    }
    painter_->setTransform(local);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    if (state_.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
        painter_->fillRect(box, Color(state_.bkColor));
    painter_->scale(stretch, 1);
    painter_->setFont(fe.font);
    painter_->setPen(Color(state_.textColor));
    painter_->setBrush(Qt::NoBrush);
    // Qt fills large glyphs of outline fonts this way itself; the same look for all of them.
    const bool asOutlines = pixelHeight * std::max(stretch, 1.0) > kMaxCachedGlyphPixels;
    auto draw = [&](QPointF at, const QString& piece) {
        if (!asOutlines) return painter_->drawText(at, piece);
        QPainterPath outline;
        outline.addText(at, fe.font, piece);
        painter_->fillPath(outline, Color(state_.textColor));
    };
    if (dx.empty()) {
        if (state_.charExtra == 0) {
            draw(QPointF(x0 / stretch, baseline), text);
        } else {
            double x = x0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                draw(QPointF(x / stretch, baseline), QString(text[i]));
                x += metrics.horizontalAdvance(text[i]) * stretch + state_.charExtra * sx;
            }
        }
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype n = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size()) n = 2;
            draw(QPointF((x0 + positions[size_t(i)].x()) / stretch,
                         baseline + positions[size_t(i)].y()),
                 text.mid(i, n));
            i += n - 1;
        }
    }
    if (clipped) painter_->restore();
}

}  // namespace metafile
