// The about box as the main window's about button shows it: contents, links and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>
#include <memory>

#include "Application.h"
#include "FenAbout.h"
#include "MainForm.h"
#include "ModalWatcher.h"
#include "ProgramWindows.h"

namespace {

// Receives the addresses the desktop would hand to the mail program or the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // Each address the desktop handed over, in the order of the clicks; the links test expects the
    // mail address first, then the web address.
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this slot by its name, "Open", given as a string in SetUp. It must
    // stay a slot with that name and one QUrl argument, or the scheme falls back to the system
    // handler.
    void Open(const QUrl& url) { opened << url; }
};

// Sends a press and then a release at (2, 2) inside the label, straight to it rather than through
// the event loop. The press reports the left button as held; the release reports none held.
void ClickLabel(QWidget* label) {
    const QPointF at(2, 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    }
}

// Sends only a key press, with no release, to the window's focused child, or to the window itself
// when nothing has focus.
void PressKey(QWidget* window, int key) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class AboutBox : public ::testing::Test {
  protected:
    // The handlers are set before any click, so links reach the recorder rather than a real mail
    // program or browser.
    void SetUp() override {
        windows.Start();
        form = windows.form.get();
        about = windows.about.get();
        for (const char* scheme : {"mailto", "http", "https"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
        form->show();
    }
    // The handlers are removed before the windows go, so that no later test can hand a URL to this
    // fixture's recorder.
    void TearDown() override {
        for (const char* scheme : {"mailto", "http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        windows.Stop();
    }

    // Clicks the about button; `whileOpen` runs inside the box's modal loop and must close it.
    void OpenAbout(const std::function<void(TFAboutBox*)>& whileOpen) {
        ModalWatcher watcher([&](QWidget* modal) {
            ASSERT_EQ(modal, about);
            whileOpen(about);
        });
        // The click shows the box modally and returns only once `whileOpen` has closed it, so the
        // checks after it see the box already shut.
        form->BitBtn2->click();
        EXPECT_EQ(watcher.otherModals, 1);
        EXPECT_FALSE(about->isVisible());
    }

    ProgramWindows windows;
    TForm1* form = nullptr;
    TFAboutBox* about = nullptr;
    UrlRecorder recorder;
};

TEST_F(AboutBox, ShowsTitleVersionAndTheWindowIconUnscaledEveryTime) {
    // The labels keep their design texts until the first showing fills them.
    EXPECT_EQ(about->LTitre->text(), "Titre");  // the design captions until the first showing
    // The box is opened twice, to show that a second showing gives the same contents and layout as
    // the first.
    for (int showing = 0; showing < 2; ++showing) {
        OpenAbout([&](TFAboutBox* box) {
            EXPECT_EQ(box->windowTitle(), "A Propos de...");
            EXPECT_EQ(box->size(), QSize(255, 190));
            EXPECT_FALSE(box->windowFlags() & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(box->windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_EQ(box->LTitre->text(), "Le Mirandel");
            EXPECT_TRUE(box->LTitre->font().bold());
            EXPECT_EQ(box->LVersion->text(), "Version 1.2");
            EXPECT_EQ(box->LTitre->pos(), QPoint(120, 16));
            EXPECT_EQ(box->LVersion->pos(), QPoint(120, 40));
            EXPECT_EQ(box->Image1->geometry(), QRect(8, 8, 81, 65));
            EXPECT_EQ(box->BitBtn1->geometry(), QRect(96, 160, 75, 25));
            EXPECT_EQ(box->BitBtn1->text(), "&Fermer");

            // Rendering the control makes it paint, so the surface read below holds drawn pixels.
            box->Image1->grab();
            const QImage& shown = box->Image1->Surface();
            const QImage icon = form->Icon.Image().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(box->Image1->Picture()->GetWidth(), 32);
            // The pixel at (80, 64) is the image's bottom-right corner, outside the 32 by 32 icon,
            // so it gives the background colour.
            const QRgb background = shown.pixel(80, 64);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    // Fully transparent icon pixels must show the background. Alpha is forced to
                    // 0xFF on both sides, so only the colour is compared.
                    const QRgb want = qAlpha(icon.pixel(x, y)) ? icon.pixel(x, y) : background;
                    ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, want | 0xFF000000u) << x << "," << y;
                }
            // Row 10 from x = 32 to 80 must be plain background; a stretched icon would cover it.
            for (int x = 32; x < 81; ++x) ASSERT_EQ(shown.pixel(x, 10), background);  // unscaled
            box->BitBtn1->click();
        });
    }
}

TEST_F(AboutBox, LinksOpenTheirTargetsAndTheBoxStaysOpen) {
    OpenAbout([&](TFAboutBox* box) {
        EXPECT_EQ(box->LMail->text(), TFAboutBox::kMailAddress);
        EXPECT_EQ(box->LWeb->text(), TFAboutBox::kWebAddress);
        EXPECT_TRUE(box->LMail->font().underline());
        EXPECT_EQ(box->LMail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        EXPECT_EQ(box->LWeb->cursor().shape(), Qt::PointingHandCursor);
        ClickLabel(box->LMail);
        ClickLabel(box->LWeb);
        EXPECT_TRUE(box->isVisible());
        box->Close();
    });
    // Both clicks must have reached the recorder: the mail address prefixed with "mailto:", the
    // web address as it stands.
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("mailto:") + TFAboutBox::kMailAddress));
    EXPECT_EQ(recorder.opened[1], QUrl(TFAboutBox::kWebAddress));
    EXPECT_TRUE(QString(TFAboutBox::kMailAddress).endsWith("@example.org"));
    EXPECT_TRUE(QUrl(TFAboutBox::kWebAddress).host().endsWith("example.org"));
}

TEST_F(AboutBox, EscapeClosesItAsEnterDoes) {
    // Each key gets its own open-and-close cycle, and a failure reports which key it was.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        OpenAbout([&](TFAboutBox* box) {
            PressKey(box, key);
            EXPECT_FALSE(box->isVisible()) << key;
        });
    }
}

// A dialog of the main window: the window manager keeps it above that window and offers neither
// minimise nor maximise.
TEST_F(AboutBox, IsADialogOfTheMainWindow) {
    OpenAbout([&](TFAboutBox* box) {
        EXPECT_EQ(box->windowType(), Qt::Dialog);
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), form->windowHandle());
        const Qt::WindowFlags flags = box->windowFlags();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        box->BitBtn1->click();
    });
}

// close() goes through the window's own closing rather than the button; OpenAbout then checks that
// the box is hidden.
TEST_F(AboutBox, TheCloseBoxEndsIt) {
    OpenAbout([&](TFAboutBox* box) { box->close(); });
}

}  // namespace

#include "about_test.moc"
