#include "Forms.h"

#include <QGuiApplication>
#include <QScreen>

#include "Application.h"

TForm::TForm(int ClientWidth, int ClientHeight, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    setFixedSize(ClientWidth, ClientHeight);
}

void TForm::DoCreate() {
    if (OnCreate) Application->Guard([this] { OnCreate(this); });
}

void TForm::SetCursor(TCursor Cursor) {
    cursor_ = Cursor;
    if (Cursor == crHourGlass)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool TForm::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate && OnActivate)
        Application->Guard([this] { OnActivate(this); });
    return QWidget::event(Event);
}

void TForm::showEvent(QShowEvent* Event) {
    if (!centred_) {
        // Centred on the screen the first time it shows.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        centred_ = true;
    }
    QWidget::showEvent(Event);
}

void TForm::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    if (modalLoop_) modalLoop_->quit();
}

int TForm::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return 0;
}
