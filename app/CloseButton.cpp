/*
 * Builds the 75 x 25 close button with the two-picture door glyph as its window's default, bound
 * to OnClick.
 */
#include "CloseButton.h"

#include <utility>

#include "Art.h"
#include "Buttons.h"

TBitBtn* MakeCloseButton(QWidget* Parent, int Left, int Top, TNotifyEvent OnClick) {
    auto* button = new TBitBtn(Parent);
    button->setGeometry(Left, Top, 75, 25);
    button->SetCaption("&Fermer");
    button->SetGlyph(DoorGlyph(), 2);
    button->SetDefault(true);
    button->OnClick = std::move(OnClick);
    return button;
}
