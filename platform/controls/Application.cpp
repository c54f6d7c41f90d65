/*
 * Holds the program's one application object and sends every error to a single modal display.
 * Errors arrive from TQtApplication::notify or from Guard, and both pass the current exception to
 * HandleException, which releases any mouse grab and then picks the message by the exception's
 * type.
 */
#include "Application.h"

#include <QMessageBox>
#include <QWidget>

namespace {
TApplication theApplication;
}
TApplication* const Application = &theApplication;

int TApplication::MessageBox(const QString& Text, const QString& Caption, unsigned Flags) {
    QMessageBox box(QApplication::activeWindow());
    // Only the icon bits of Flags (mask 0xF0) are looked at. MB_ICONWARNING (0x30) gives the
    // warning icon, while any other value outside the three listed gives no icon.
    switch (Flags & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    box.setWindowTitle(Caption);
    box.setText(Text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return IDOK;
}

QString TApplication::DisplayText(const QString& Message) {
    // The test compares character codes. "Disk full" becomes "Disk full.", but "Done!" stays as it
    // is because "!" sorts below ".".
    if (!Message.isEmpty() && Message.back() > QChar('.')) return Message + '.';
    return Message;
}

void TApplication::ShowException(const QString& Message) {
    MessageBox(DisplayText(Message), title_, MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(std::exception_ptr Error) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    try {
        std::rethrow_exception(Error);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::bad_alloc&) {
        ShowException(resstr::SOutOfMemory);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
}

void TApplication::Run() {
    QApplication::exec();
}

void TApplication::Terminate() {
    QApplication::quit();
}

void TApplication::ProcessMessages() {
    QApplication::processEvents();
}

bool TQtApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        Application->HandleException(std::current_exception());
        return false;
    }
}
