// platform/controls: the application object (here) and the widgets the windows are built from:
// forms (Forms.h), buttons, labels and panels (Buttons.h, StdCtrls.h), the picture control
// (ExtCtrls.h), the file-browsing lists (FileCtrl.h) and the volumes they offer (Volumes.h), the
// memo for very long texts with its line stores (CustomMemo.h, MemoLineStore.h), and the rich-text
// control (RichEdit.h), which gets its RTF reader from formats/rtf at start-up.
//
// The application object: title, message boxes, the application's error display, the main
// loop, and the barrier that keeps C++ exceptions from unwinding through Qt.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <new>
#include <utility>

#include "SysUtils.h"

enum : unsigned {
    MB_OK = 0x0,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40
};
enum : int { IDOK = 1 };

class TApplication {
  public:
    QString GetTitle() const { return title_; }
    void SetTitle(const QString& Title) { title_ = Title; }

    // A modal box with Text, Caption, an icon from Flags and an OK button; answers IDOK.
    int MessageBox(const QString& Text, const QString& Caption, unsigned Flags);

    // The application's error display: mouse capture is cancelled, EAbort is dropped, any other
    // error is shown modally with the title as caption, the error icon and its message, with
    // "." added when the message does not end in "." or a character below it.
    void HandleException(std::exception_ptr Error);
    void ShowException(const QString& Message);
    static QString DisplayText(const QString& Message);

    // Runs Handler behind the barrier: whatever it raises goes to HandleException.
    template <class F>
    void Guard(F&& Handler) noexcept {
        try {
            std::forward<F>(Handler)();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    void Run();
    void Terminate();
    void ProcessMessages();

  private:
    QString title_;
};

extern TApplication* const Application;

// The Qt application of the program: every event Qt delivers goes through the barrier.
class TQtApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override;
};
