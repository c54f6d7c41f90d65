#include "Forms.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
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

namespace {
// The form that was activated last. A form's activation is a change of the program's active
// form: coming back from a message box or from another program does not count, coming back
// from another form (the about box) does.
QPointer<QWidget> activeForm;
}  // namespace

bool TForm::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate && activeForm != this) {
        activeForm = this;
        if (OnActivate) Application->Guard([this] { OnActivate(this); });
    }
    return QWidget::event(Event);
}

int TitleBarWidth(const QString& Title) {
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // The icon and three buttons, each about as wide as the bar is high, and the bar's margins.
    const int button = metrics.height() + 8;
    return metrics.horizontalAdvance(Title) + 4 * button + 16;
}

void FitWindow(QWidget* Window) {
    constexpr int kMargin = 4;  // kept free beyond the farthest control
    QSize needed(TitleBarWidth(Window->windowTitle()), 0);
    for (const QWidget* child : Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->isHidden()) continue;
        needed = needed.expandedTo(QSize(child->geometry().right() + 1 + kMargin,
                                         child->geometry().bottom() + 1 + kMargin));
    }
    const QSize size = Window->size().expandedTo(needed);
    if (size == Window->size()) return;
    // Fixed-size windows keep a fixed size; others only get a larger minimum.
    if (Window->minimumSize() == Window->maximumSize())
        Window->setFixedSize(size);
    else
        Window->setMinimumSize(Window->minimumSize().expandedTo(size));
}

void TForm::showEvent(QShowEvent* Event) {
    FitWindow(this);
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
    // The window that was active gets the activation back when this one closes, as an owner
    // does; window managers differ on that, and the offscreen platform does not do it at all.
    QPointer<QWidget> previous = QApplication::activeWindow();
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
    if (previous && previous != this && previous->isVisible()) previous->activateWindow();
    return 0;
}
