#include "Buttons.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include "Application.h"

namespace {

// One picture of the strip, with the bottom-left colour made transparent when the picture has
// no alpha of its own.
QPixmap GlyphPart(const QImage& strip, int index, int count) {
    const int width = strip.width() / count;
    QImage part = strip.copy(index * width, 0, width, strip.height());
    if (!part.hasAlphaChannel() && !part.isNull()) {
        const QRgb transparent = part.pixel(0, part.height() - 1);
        part = part.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x)
                if (line[x] == transparent) line[x] = 0;
        }
    }
    return QPixmap::fromImage(part);
}

}  // namespace

TBitBtn::TBitBtn(QWidget* Parent) : QPushButton(Parent) {
    // A button with the focus takes Enter itself, as on the system the windows were designed for.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) Application->Guard([&] { OnClick(this); });
    });
}

void TBitBtn::SetGlyph(const QImage& Value, int NumGlyphs) {
    glyph_ = Value;
    numGlyphs_ = NumGlyphs < 1 ? 1 : NumGlyphs;
    QIcon icon;
    if (!glyph_.isNull() && glyph_.width() >= numGlyphs_) {
        icon.addPixmap(GlyphPart(glyph_, 0, numGlyphs_), QIcon::Normal);
        if (numGlyphs_ > 1) icon.addPixmap(GlyphPart(glyph_, 1, numGlyphs_), QIcon::Disabled);
        setIconSize(QSize(glyph_.width() / numGlyphs_, glyph_.height()));
    }
    setIcon(icon);
}

void TBitBtn::SetDefault(bool Value) {
    setDefault(Value);
    WatchWindow();
}

// The default button hears the Enter keys that reach its window, that is those that the
// control with the focus left unhandled.
void TBitBtn::WatchWindow() {
    QWidget* wanted = isDefault() ? window() : nullptr;
    if (wanted == this) wanted = nullptr;
    if (wanted == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = wanted;
    if (watchedWindow_) watchedWindow_->installEventFilter(this);
}

void TBitBtn::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::ParentChange) WatchWindow();
    QPushButton::changeEvent(Event);
}

bool TBitBtn::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == watchedWindow_ && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isVisible() &&
            isEnabled()) {
            click();
            return true;
        }
    }
    return QPushButton::eventFilter(Watched, Event);
}
