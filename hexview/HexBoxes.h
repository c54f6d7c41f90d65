// The hex view's small boxes: search (Ctrl+F) and go to an offset (Ctrl+G). Each is one line of
// entry, a choice between two ways of reading it, an action button, a close button and a line
// that says what happened. They are not modal: the user may go on reading the dump while the
// search box stays open, and F3 (Shift+F3) in the view repeats its search forwards (backwards).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class THexEntryBox : public QDialog {
    Q_OBJECT

  public:
    struct Texts {
        QString title, prompt, first, second, action;
    };
    // `act` does the action with what was typed and the choice (true: the first way of reading
    // it); it answers the message to show, empty when the action succeeded.
    using Action = std::function<QString(const QString& typed, bool first)>;
    THexEntryBox(QWidget* parent, const Texts& texts, Action act, bool closeOnSuccess);

    QLineEdit* Entry;
    QRadioButton* First;
    QRadioButton* Second;
    QPushButton* ActionButton;
    QPushButton* CloseButton;
    QLabel* Status;

    // Runs the action as the action button does.
    void Act();
    // Shows the box (again) in front, its entry focused and selected, its message cleared.
    void Present();
    // Shows Message in the box; a hidden box comes up without taking the focus, so that the
    // keys typed in the view go on reaching it.
    void Tell(const QString& Message);

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    Action act_;
    bool closeOnSuccess_;
};
