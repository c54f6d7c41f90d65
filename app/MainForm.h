// app: the viewer program. Process entry (main.cpp) and command line (CommandLine.h), the main
// window (here) and its file-type table (FilterTable.h), the about box (FenAbout.h), the program's
// pictures and window font (Art.h, WindowFont.h), and Qt's own texts in French and its messages
// kept quiet (QtFrench.h, QtMessages.h).
//
// The main window: four linked browsing controls above a panel of three stacked views (rich
// text, picture, hex dump), and the close and about buttons. The filter entry selected when the
// user picks a file decides the view, whatever the file's extension.
#pragma once

#include <QStringList>

#include "Buttons.h"
#include "CommandLine.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "Graphics.h"
#include "HexMemo.h"
#include "MImage.h"
#include "RichEdit.h"
#include "StdCtrls.h"

class TForm1 : public TForm {
  public:
    // Arguments is the command line, the program's own path first (see CommandLine.h).
    explicit TForm1(const QStringList& Arguments, QWidget* Parent = nullptr);

    // Controls, in the order of the form description; the window owns them through Qt.
    TDirectoryListBox* DirectoryListBox1;
    TDriveComboBox* DriveComboBox1;
    TFileListBox* FileListBox1;
    TFilterComboBox* FilterComboBox1;
    TBitBtn* BitBtn1;
    TPanel* Panel1;
    TImage* Image1;
    TRichEdit* RichEdit1;
    TBitBtn* BitBtn2;
    TMImage* MImage1;
    THexMemo* HexMemo1;

    // The window's icon, also shown by the about box.
    TIcon Icon;

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);
    void FileListBox1Change(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);

    // Shows FileName as a click on it would under the filter entry of its extension; a folder
    // is only opened in the lists.
    void ShowFile(const QString& FileName);

    // Entries of the file-type filter (FilterTable.h) that the window selects by itself.
    enum : int { kTextFiles = 0, kHexEntry = 8 };

  protected:
    // A file dropped anywhere on the window, from the file manager, is shown by ShowFile.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void LoadLayout();
    void AcceptFileDrops();
    void LoadText(const QString& FileName);
    void LoadPicture(const QString& FileName);
    void LoadDump(const QString& FileName);
    // Shows one view and hides the other two.
    void ShowOnly(QWidget* View);
    void CannotRead();

    TCommandLine commandLine_;
    bool keepFilterOnce_ = false;
};

extern TForm1* Form1;
