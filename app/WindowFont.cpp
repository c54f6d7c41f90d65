/*
 * Builds the window font, each TFontStyle flag in Styles switching on one attribute.
 */
#include "WindowFont.h"

QFont WindowFont(int Styles) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Any other bits in Styles are ignored.
    font.setBold(Styles & fsBold);
    font.setItalic(Styles & fsItalic);
    font.setUnderline(Styles & fsUnderline);
    return font;
}
