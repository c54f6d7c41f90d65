// The file-system browsing controls: a list of volumes, a folder list, a file list and a
// file-type filter list, linked to one another the way a file dialog links them.
//
// Linux has no drive letters: the "drives" are the home folder, the root file system and the
// mounted volumes a user would browse (Volumes.h). Paths use "/".
// Every control raises its events only for what the user does; changes made from code are
// silent, so that a window can set the controls up without running its own handlers.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <vector>

#include "Classes.h"
#include "Volumes.h"

class TDirectoryListBox;
class TFileListBox;

// Matches a file name against a mask of patterns separated by ";" ("*.bmp;*.ico"), case
// ignored. "*" stands for any run of characters and "?" for one; as on the system the masks
// were written for, "*.*" matches every name and "name.*" also matches "name" alone.
bool MatchesMask(const QString& FileName, const QString& Mask);

// The height a line of text in Font needs to show every letter whole (ascent and descent, a
// pixel above and below): the least height of the lists' rows and of the combo boxes' text.
int FullTextHeight(const QFont& Font);

// ---- volumes ----------------------------------------------------------------------------------

// A combo box never lower than its text: a window may place it lower than a larger font or
// another face needs, and it then grows to show the letters whole.
class TFittedComboBox : public QComboBox {
  public:
    explicit TFittedComboBox(QWidget* Parent = nullptr);

  protected:
    void changeEvent(QEvent* Event) override;

  private:
    void FitHeight();
};

class TDriveComboBox : public TFittedComboBox, public TObject {
    Q_OBJECT
  public:
    explicit TDriveComboBox(QWidget* Parent = nullptr);

    // The folder list that follows the user's choice of volume (and that this list follows).
    void SetDirList(TDirectoryListBox* Value);
    TDirectoryListBox* GetDirList() const { return dirList_; }

    // Root path of the selected volume; empty when the folder shown is on none of the listed ones.
    QString GetDrive() const;
    // Selects the volume holding Path (the listed one deepest above it), from code: no event,
    // the folder list does not move.
    void ShowVolumeOf(const QString& Path);
    // Reads the mounted volumes again, keeping the selection where it can. The list does so
    // itself whenever a file system is mounted or unmounted.
    void Refresh();
    // Lists these volumes instead of the machine's (Refresh reads the machine's again).
    void SetVolumes(const std::vector<TVolume>& Volumes);

    TNotifyEvent OnChange;  // the user picked a volume

    void showPopup() override;  // volumes come and go: the list is read again when it opens

  private:
    void UserPicked(int Index);
    TDirectoryListBox* dirList_ = nullptr;
    TMountWatcher* mountWatcher_;  // owned as a Qt child
};

// ---- folders ----------------------------------------------------------------------------------

// The current path as an indented list of its ancestors (from "/"), then its sub-folders,
// sorted. Double click or Enter on an entry opens it.
class TDirectoryListBox : public QListWidget, public TObject {
    Q_OBJECT
  public:
    explicit TDirectoryListBox(QWidget* Parent = nullptr);

    QString GetDirectory() const { return directory_; }
    // Moves to Value (absolute, or relative to the current folder), reads the list afresh and
    // moves the linked file list and volume list along. Raises EInOutError when Value is no folder.
    void SetDirectory(const QString& Value);
    // Moves to the root of a volume.
    void SetDrive(const QString& RootPath) { SetDirectory(RootPath); }

    void SetFileList(TFileListBox* Value);
    TFileListBox* GetFileList() const { return fileList_; }

    void SetItemHeight(int Value);
    int GetItemHeight() const;

    // Full path of an entry of the list.
    QString GetItemPath(int Index) const;
    // Opens the entry at Index as if the user had double-clicked it.
    void OpenItem(int Index);

    TNotifyEvent OnChange;  // the user opened another folder

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    friend class TDriveComboBox;
    void ReadFolders();
    QString directory_;
    TFileListBox* fileList_ = nullptr;
    TDriveComboBox* driveCombo_ = nullptr;  // set by the volume list that drives this one
};

// ---- files ------------------------------------------------------------------------------------

// The ordinary files of a folder (no folders, hidden files, devices, sockets or pipes) whose
// names match Mask, sorted by name. It starts in the process's current folder.
class TFileListBox : public QListWidget, public TObject {
    Q_OBJECT
  public:
    explicit TFileListBox(QWidget* Parent = nullptr);

    QString GetDirectory() const { return directory_; }
    // Moves to Value and reads it afresh; raises EInOutError when Value is no folder.
    void SetDirectory(const QString& Value);

    QString GetMask() const { return mask_; }
    // A different mask reads the folder again (and loses the selection); an equal one does nothing.
    void SetMask(const QString& Value);

    // Full path of the selected file ("/folder/name"), or "" when nothing is selected.
    QString GetFileName() const;
    // Moves to the folder of Value and selects the file there (see FileCtrl.cpp); raises
    // EInOutError when Value names no existing file or folder.
    void SetFileName(const QString& Value);

    void SetItemHeight(int Value);
    int GetItemHeight() const;

    TNotifyEvent OnClick;  // the user changed the selection, by mouse or keyboard

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    friend class TDirectoryListBox;
    void ReadFileNames();
    int FindName(const QString& Name) const;
    void SelectRow(int Row);  // from code, silent
    void Click();

    QString directory_;
    QString mask_ = QStringLiteral("*.*");
    TDirectoryListBox* dirList_ = nullptr;  // set by the folder list that drives this one
};

// ---- file types -------------------------------------------------------------------------------

// "Description|mask|Description|mask...": the list shows the descriptions; the user's choice
// hands its mask to the linked file list.
class TFilterComboBox : public TFittedComboBox, public TObject {
    Q_OBJECT
  public:
    explicit TFilterComboBox(QWidget* Parent = nullptr);

    void SetFilter(const QString& Value);  // also selects the first entry
    QString GetFilter() const { return filter_; }
    void SetFileList(TFileListBox* Value) { fileList_ = Value; }
    TFileListBox* GetFileList() const { return fileList_; }

    // 0-based selected entry, -1 for none. Setting it raises nothing and leaves the file list be.
    int GetItemIndex() const { return currentIndex(); }
    void SetItemIndex(int Value);
    // Mask of the selected entry ("" when none is selected).
    QString GetMask() const;
    QString GetMaskOf(int Index) const;

    TNotifyEvent OnChange;  // the user picked an entry

  private:
    void UserPicked(int Index);
    QString filter_;
    QStringList masks_;
    TFileListBox* fileList_ = nullptr;
};
