// Catches the modal boxes a handler opens: while it lives, a timer looks for the active modal
// widget; a message box is recorded (caption, text, icon) and answered with OK, any other modal
// window is handed to a callback, which must close it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<void(QWidget*)> onOtherModal = {})
        : onOtherModal_(std::move(onOtherModal)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }

    std::vector<SeenBox> boxes;
    int otherModals = 0;

  private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            handled_ = box;
            box->button(QMessageBox::Ok)->click();
            handled_ = nullptr;
        } else if (onOtherModal_ && modal->isVisible()) {
            ++otherModals;
            onOtherModal_(modal);
        }
    }

    std::function<void(QWidget*)> onOtherModal_;
    QWidget* handled_ = nullptr;
    QTimer timer_;
};
