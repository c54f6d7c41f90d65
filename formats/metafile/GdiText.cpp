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
    AddWork(budget::kNewFontWork);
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

namespace {

// Calls visit(index, character) for each character of text: a surrogate pair is one character,
// drawn and measured whole (its halves alone are no glyph at all).
template <class Visit>
void ForEachCharacter(const QString& text, Visit&& visit) {
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        visit(i, text.mid(i, n));
        i += n;
    }
}

}  // namespace

void GdiEngine::TextOut(QPointF reference, const QString& rawText, const std::vector<double>& dx,
                        uint32_t options, const QRectF* rect) {
    if (!Prepare(false)) return;
    // Laying out a character costs a little; drawing its glyph is counted once its size is known.
    if (!Spend(budget::kDrawCallWork + 32 * int64_t(rawText.size()))) return;
    if (state_.textAlign & TA_UPDATECP) reference = state_.currentPos;
    if (rect && (options & ETO_OPAQUE) && !inPath_) FillTextBox(*rect);
    if (rawText.isEmpty()) return;
    const int symbolFont = text::SymbolCodePageOfFace(state_.font.faceName);
    const QString text = symbolFont ? text::MapSymbolText(rawText, symbolFont) : rawText;
    TextLayout layout;
    if (!LayOutText(reference, text, dx, options, layout)) return;
    if (state_.textAlign & TA_UPDATECP) {
        // The current position moves past the text, in the direction it was written.
        const int h = int(state_.textAlign & TA_HMASK);
        if (h != TA_CENTER)
            state_.currentPos.rx() += (h == TA_RIGHT ? -layout.width : layout.width) / layout.sx;
    }
    if (inPath_) {
        AddTextToPath(layout, text);
    } else if (!painter_) {
        bool ok = false;
        const QTransform outToDevice = deviceToOutput_.inverted(&ok);
        if (ok) Measure(outToDevice.mapRect(layout.local.mapRect(layout.box)));
    } else {
        if (!Spend(TextWork(text.size(), layout.pixelHeight * std::max(layout.stretch, 1.0))))
            return;
        const bool boxFilled = rect && (options & ETO_OPAQUE);
        PaintText(layout, text, options & ETO_CLIPPED ? rect : nullptr, boxFilled);
    }
}

void GdiEngine::FillTextBox(const QRectF& rect) {
    if (!painter_) {
        Measure(logicalToDevice_.mapRect(rect.normalized()));
        return;
    }
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(Color(state_.bkColor));
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->drawRect(rect.normalized());
}

bool GdiEngine::LayOutText(QPointF reference, const QString& text, const std::vector<double>& dx,
                           uint32_t options, TextLayout& out) {
    if (text.isEmpty()) return false;
    const QTransform& t = logicalToOutput_;
    const LogFont& lf = state_.font;
    // Sizes along the baseline (x) and across it (y), logical units to output pixels.
    out.sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    if (!(out.sx > 0 && sy > 0)) return false;
    double logicalHeight = std::abs(double(lf.height));
    if (logicalHeight == 0) {
        // The default font: 12 points on the reference device.
        logicalHeight = 12.0 / 72.0 * 25.4 * unitsPerMm_.y() /
                        std::max(std::sqrt(std::abs(logicalToDevice_.determinant())), 1e-9);
    }
    out.pixelHeight = std::min(logicalHeight * sy, kMaxTextPixels);
    if (out.pixelHeight < 0.5 && !inPath_ && painter_) return false;  // nothing would show
    out.font = &FontFor(lf, std::max(out.pixelHeight, 0.5));
    const QFontMetricsF metrics(out.font->font);
    if (lf.width > 0 && out.font->averageWidth > 0)
        out.stretch =
            std::clamp(std::abs(double(lf.width)) * out.sx / out.font->averageWidth, 0.05, 20.0);

    // Where each character starts along the baseline, in output pixels.
    out.positions.assign(size_t(text.size()), QPointF());
    if (!dx.empty()) {
        const bool pairs = options & ETO_PDY;
        double x = 0, y = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            out.positions[size_t(i)] = {x, y};
            const size_t at = pairs ? size_t(i) * 2 : size_t(i);
            if (at < dx.size()) x += dx[at] * out.sx;
            if (pairs && at + 1 < dx.size()) y -= dx[at + 1] * sy;
        }
        out.width = x;
    } else {
        double x = 0;
        ForEachCharacter(text, [&](qsizetype i, const QString& c) {
            out.positions[size_t(i)] = {x, 0};
            x += metrics.horizontalAdvance(c) * out.stretch + state_.charExtra * out.sx;
        });
        out.width = state_.charExtra == 0 ? metrics.horizontalAdvance(text) * out.stretch : x;
    }
    out.evenlySpaced = dx.empty() && state_.charExtra == 0;

    switch (state_.textAlign & TA_HMASK) {
        case TA_RIGHT:
            out.x0 = -out.width;
            break;
        case TA_CENTER:
            out.x0 = -out.width / 2;
            break;
        default:
            break;
    }
    out.baseline = out.font->ascent;
    if ((state_.textAlign & TA_VMASK) == TA_BASELINE)
        out.baseline = 0;
    else if ((state_.textAlign & TA_VMASK) == TA_BOTTOM)
        out.baseline = -out.font->descent;

    // Local space: origin at the reference point, x along the baseline, output pixels.
    double angle = -double(lf.escapement) / 10.0;
    if (std::abs(t.m12()) > 1e-9 * std::abs(t.m11()))
        angle += qRadiansToDegrees(std::atan2(t.m12(), t.m11()));
    const QPointF origin = t.map(reference);
    out.local.translate(origin.x(), origin.y());
    out.local.rotate(angle);
    out.box = QRectF(out.x0, out.baseline - out.font->ascent, out.width,
                     out.font->ascent + out.font->descent);
    return true;
}

// Where a character's glyph starts, in the stretched local space the glyphs are drawn in.
QPointF GdiEngine::TextLayout::GlyphOrigin(qsizetype i) const {
    const QPointF p = positions[size_t(i)];
    return QPointF((x0 + p.x()) / stretch, baseline + p.y());
}

void GdiEngine::AddTextToPath(const TextLayout& layout, const QString& text) {
    QPainterPath glyphs;
    QFont font = layout.font->font;
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (layout.evenlySpaced) {
        glyphs.addText(layout.GlyphOrigin(0), font, text);
    } else {
        ForEachCharacter(text, [&](qsizetype i, const QString& c) {
            glyphs.addText(layout.GlyphOrigin(i), font, c);
        });
    }
    QTransform scaled = layout.local;
    scaled.scale(layout.stretch, 1);
    bool ok = false;
    const QTransform outToDevice = deviceToOutput_.inverted(&ok);
    if (!ok) return;
    pathPoints_ += size_t(glyphs.elementCount());
    if (pathPoints_ <= limits::kMaxPathPoints) path_.addPath((scaled * outToDevice).map(glyphs));
}

void GdiEngine::PaintText(const TextLayout& layout, const QString& text, const QRectF* clip,
                          bool boxFilled) {
    if (clip) {
        painter_->save();
        painter_->setClipRect(clip->normalized(), Qt::IntersectClip);
    }
    painter_->setTransform(layout.local);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    if (state_.bkMode == OPAQUE && !boxFilled)
        painter_->fillRect(layout.box, Color(state_.bkColor));
    painter_->scale(layout.stretch, 1);
    const QFont& font = layout.font->font;
    painter_->setFont(font);
    painter_->setPen(Color(state_.textColor));
    painter_->setBrush(Qt::NoBrush);
    // Qt fills large glyphs of outline fonts this way itself; the same look for all of them.
    const bool asOutlines =
        layout.pixelHeight * std::max(layout.stretch, 1.0) > kMaxCachedGlyphPixels;
    auto draw = [&](QPointF at, const QString& piece) {
        if (!asOutlines) return painter_->drawText(at, piece);
        QPainterPath outline;
        outline.addText(at, font, piece);
        painter_->fillPath(outline, Color(state_.textColor));
    };
    if (layout.evenlySpaced) {
        draw(layout.GlyphOrigin(0), text);
    } else {
        ForEachCharacter(text,
                         [&](qsizetype i, const QString& c) { draw(layout.GlyphOrigin(i), c); });
    }
    if (clip) painter_->restore();
}

}  // namespace metafile
