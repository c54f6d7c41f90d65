// Windows of the program: fixed-size top-level widgets, centred on the screen, with create and
// activate events and modal showing.
#pragma once

#include <QEventLoop>
#include <QIcon>
#include <QWidget>

#include "Classes.h"

enum TCursor { crDefault = 0, crHourGlass = -11 };

// The least width at which a window's title shows whole in its title bar: the title in the
// desktop's title font, with room for the window's icon and buttons beside it. Window managers
// cut a longer title in its middle ("Aller à… resse").
int TitleBarWidth(const QString& Title);
// Grows a fixed-size window so that its title and every control fit (a caption longer than
// designed, a larger font); never shrinks it.
void FitWindow(QWidget* Window);

class TForm : public QWidget, public TObject {
  public:
    // A window with a single fixed border, system menu and minimise box, no maximise box.
    TForm(int ClientWidth, int ClientHeight, QWidget* Parent = nullptr);

    void SetCaption(const QString& Caption) { setWindowTitle(Caption); }
    QString GetCaption() const { return windowTitle(); }
    void SetIcon(const QIcon& Icon) { setWindowIcon(Icon); }
    void SetCursor(TCursor Cursor);
    TCursor GetCursor() const { return cursor_; }

    // Shows the window modally and returns once it is closed or hidden.
    int ShowModal();
    void Close() { close(); }
    bool IsModal() const { return modalLoop_ != nullptr; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;

  protected:
    // Derived windows call this at the end of their constructor: runs OnCreate behind the
    // application's barrier, as a window's create handler is.
    void DoCreate();
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

  private:
    TCursor cursor_ = crDefault;
    QEventLoop* modalLoop_ = nullptr;
    bool centred_ = false;
};
