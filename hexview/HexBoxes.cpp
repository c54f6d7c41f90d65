/*
 * Builds the hex view's non-modal entry box: one line of entry, two radio buttons in one exclusive
 * group with the first checked, a status line, and action and close buttons. The action button
 * runs Act inside Application->Guard. Act passes the typed text and the choice to the stored
 * action, shows the message it returns, and closes the box only when that message is empty and the
 * box was made with closeOnSuccess. The view shows the box in one of two ways: Present brings it
 * to the front for typing, and Tell only reports a message.
 */
#include "HexBoxes.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Application.h"
#include "Forms.h"

THexEntryBox::THexEntryBox(QWidget* parent, const Texts& texts, Action act, bool closeOnSuccess)
    : QDialog(parent), act_(std::move(act)), closeOnSuccess_(closeOnSuccess) {
    setWindowTitle(texts.title);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(texts.prompt, this);
    Entry = new QLineEdit(this);
    prompt->setBuddy(Entry);
    First = new QRadioButton(texts.first, this);
    Second = new QRadioButton(texts.second, this);
    First->setChecked(true);
    auto* choice = new QButtonGroup(this);
    choice->addButton(First);
    choice->addButton(Second);
    Status = new QLabel(this);
    ActionButton = new QPushButton(texts.action, this);
    ActionButton->setDefault(true);
    CloseButton = new QPushButton(QStringLiteral("Fermer"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ActionButton);
    buttons->addWidget(CloseButton);
    layout->addWidget(prompt);
    layout->addWidget(Entry);
    layout->addWidget(First);
    layout->addWidget(Second);
    layout->addWidget(Status);
    layout->addLayout(buttons);
    connect(ActionButton, &QPushButton::clicked, this,
            [this] { Application->Guard([&] { Act(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

void THexEntryBox::Act() {
    const QString message = act_(Entry->text(), First->isChecked());
    Status->setText(message);
    // An empty message means success; a box not made to close on success stays open with its
    // status line cleared.
    if (message.isEmpty() && closeOnSuccess_) close();
}

// Wide enough for its title, which the window manager would otherwise cut.
void THexEntryBox::showEvent(QShowEvent* Event) {
    FitWindow(this);
    QDialog::showEvent(Event);
}

void THexEntryBox::Tell(const QString& Message) {
    Status->setText(Message);
    // A visible box only updates its text, and an empty message never brings a hidden box up.
    if (isVisible() || Message.isEmpty()) return;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    // The attribute is cleared again right after, so that later shows, such as Present's, activate
    // the box as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void THexEntryBox::Present() {
    // Clearing first keeps the result of an earlier action from showing when the box comes back.
    Status->clear();
    show();
    raise();
    activateWindow();
    Entry->setFocus();
    Entry->selectAll();
}
