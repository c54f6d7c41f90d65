#include "FenAbout.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>

#include "Art.h"
#include "CloseButton.h"
#include "WindowFont.h"

TFAboutBox* FAboutBox = nullptr;

const char* const TFAboutBox::kAuthor = "Auteur : l'équipe du Mirandel";
const char* const TFAboutBox::kMailAddress = "mirandel@example.org";
const char* const TFAboutBox::kWebAddress = "https://www.example.org/mirandel/";

QString TFAboutBox::MailTarget() {
    return QStringLiteral("mailto:") + kMailAddress;
}
QString TFAboutBox::WebTarget() {
    return QString::fromUtf8(kWebAddress);
}

TFAboutBox::TFAboutBox(QWidget* Parent) : TForm(255, 190, Parent) {
    SetCaption("A Propos de...");
    // A dialog of its parent (the main window): the window manager keeps it above that window and
    // offers a close box only, never minimise or maximise, which would leave the modal loop
    // running behind an invisible box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFont(WindowFont());
    LoadLayout();
    DoCreate();
}

// The form description: every control at its designed place, in creation order.
void TFAboutBox::LoadLayout() {
    Image1 = new TImage(this);  // no stretching, no centring: drawn from the top-left corner
    Image1->setGeometry(8, 8, 81, 65);

    LTitre = MakeLabel(120, 16, "Titre", fsBold);  // both captions replaced before every showing
    LVersion = MakeLabel(120, 40, "LVersion");
    LAuteur = MakeLabel(32, 88, kAuthor);
    LMail = MakeLink(32, 120, kMailAddress, &TFAboutBox::LMailClick);
    LWeb = MakeLink(32, 136, kWebAddress, &TFAboutBox::LWebClick);

    BitBtn1 = MakeCloseButton(this, 96, 160, [this](TObject* Sender) { BitBtn1Click(Sender); });
    BitBtn1->setFocus();  // tab order 0: the only control that takes the focus
}

TLabel* TFAboutBox::MakeLabel(int Left, int Top, const char* Caption, int Styles) {
    auto* label = new TLabel(this);
    label->move(Left, Top);
    label->SetLabelFont(WindowFont(Styles));
    label->SetCaption(QString::fromUtf8(Caption));
    return label;
}

// A link: blue, underlined, with the hand cursor, and its handler on click.
TLabel* TFAboutBox::MakeLink(int Left, int Top, const char* Caption,
                             void (TFAboutBox::*Handler)(TObject*)) {
    TLabel* link = MakeLabel(Left, Top, Caption, fsUnderline);
    link->SetFontColor(clBlue);
    link->setCursor(Qt::PointingHandCursor);
    link->OnClick = [this, Handler](TObject* Sender) { (this->*Handler)(Sender); };
    return link;
}

// The desktop hands each target to the program registered for its scheme: the mail program for
// "mailto:", the browser for the web address. A target nobody opens changes nothing.
void TFAboutBox::LMailClick(TObject*) {
    QDesktopServices::openUrl(QUrl(MailTarget()));
}

void TFAboutBox::LWebClick(TObject*) {
    QDesktopServices::openUrl(QUrl(WebTarget()));
}

void TFAboutBox::BitBtn1Click(TObject*) {
    Close();
}

// Escape closes the box as Enter does, as every dialog's does.
void TFAboutBox::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier)
        return BitBtn1Click(this);
    TForm::keyPressEvent(Event);
}
