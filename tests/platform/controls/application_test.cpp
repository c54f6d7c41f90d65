// tests/platform/controls: the widgets of the class library, real and offscreen: the
// application's error display and the picture control (here), the browsing lists, the memo and
// the simple controls.
//
// The application's error display, and how the picture control places a picture.
#include <gtest/gtest.h>

#include "Application.h"
#include "ExtCtrls.h"
#include "ModalWatcher.h"

namespace {

TEST(ErrorDisplay, FullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // "." is added only when the last character's code is above "." (0x2E).
    const Case cases[] = {{"Disque plein", "Disque plein."},
                          {"Fini.", "Fini."},
                          {"", ""},
                          {"Code -", "Code -"},
                          {"Trois...", "Trois..."},
                          {"Quoi ?", "Quoi ?."},
                          {"Fichier 12", "Fichier 12."},
                          {"Bad (x)", "Bad (x)"}};
    for (const Case& c : cases)
        EXPECT_EQ(TApplication::DisplayText(QString::fromUtf8(c.message)),
                  QString::fromUtf8(c.shown))
            << c.message;
}

TEST(ErrorDisplay, ShowsTheMessageCaptionedWithTheTitleAndDropsAbort) {
    Application->SetTitle("Le Mirandel");
    ModalWatcher catcher;
    Application->Guard([] { throw EInvalidGraphic("Image bitmap incorrecte"); });
    Application->Guard([] { Abort(); });
    Application->Guard([] { throw std::bad_alloc(); });
    ASSERT_EQ(catcher.boxes.size(), 2u);
    EXPECT_EQ(catcher.boxes[0].caption, QString("Le Mirandel"));
    EXPECT_EQ(catcher.boxes[0].text, QString("Image bitmap incorrecte."));
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes[1].text, QString("Mémoire insuffisante."));
}

TEST(PictureControl, StretchesASmallPictureOverTheWholeClientArea) {
    TImage image;
    image.resize(447, 175);
    image.SetStretch(true);
    image.SetCenter(true);  // no effect while stretching
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(16, 16);
    bitmap->Canvas()->BrushColor = clBlue;
    bitmap->Canvas()->FillRect(Rect(0, 0, 16, 16));
    image.Picture()->Adopt(std::move(bitmap));
    image.show();
    const QImage shown = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(447, 175));
    for (QPoint p : {QPoint(0, 0), QPoint(446, 174), QPoint(223, 87), QPoint(446, 0)})
        EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 255)) << p.x() << "," << p.y();
}

}  // namespace
