// Unit FenAbout: the about box, with the program's title, version, icon, author and contact links.
// A dialog of the window it is created for (its parent), shown modally over it.
#pragma once

#include "Buttons.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TFAboutBox : public TForm {
  public:
    explicit TFAboutBox(QWidget* Parent = nullptr);

    // Controls, in the order of the form description; the box owns them through Qt.
    TImage* Image1;
    TLabel* LTitre;
    TLabel* LVersion;
    TLabel* LAuteur;
    TLabel* LMail;
    TLabel* LWeb;
    TBitBtn* BitBtn1;

    void LMailClick(TObject* Sender);
    void LWebClick(TObject* Sender);
    void BitBtn1Click(TObject* Sender);

    // What the labels show and where the links lead (the targets name the shown addresses).
    static const char* const kAuthor;
    static const char* const kMailAddress;
    static const char* const kWebAddress;
    static QString MailTarget();
    static QString WebTarget();

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    void LoadLayout();
    TLabel* MakeLabel(int Left, int Top, const char* Caption, int Styles = 0);
    TLabel* MakeLink(int Left, int Top, const char* Caption, void (TFAboutBox::*Handler)(TObject*));
};

extern TFAboutBox* FAboutBox;
