// The browsing controls against real folders: what the lists show, how the file name is read and
// written, and which changes raise events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "FileCtrl.h"

static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

void Touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QStringList Items(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

void SendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

void ClickRow(QListWidget& list, int row, bool twice = false) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QList<QEvent::Type> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice) types << QEvent::MouseButtonDblClick << QEvent::MouseButtonRelease;
    for (QEvent::Type type : types) {
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type != QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
    }
}

// A folder holding every kind of entry a file list must sort out.
class BrowsingFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path()).canonicalPath();
        for (const char* name : {"b.txt", "A.TXT", "c.rtf", "photo.JPG", "photo.jpeg", "README",
                                 "notes.txt.bak", ".hidden.txt", "x.txt", "X2.TXT"})
            Touch(root + "/" + name);
        QDir(root).mkdir("dir.txt");  // a folder whose name matches the mask
        QDir(root).mkdir("Sub");
        QDir(root).mkdir("alpha");
        QDir(root).mkdir(".secret");
        Touch(root + "/Sub/inner.rtf");
        QFile::link(root + "/b.txt", root + "/link.txt");   // a link to a file is a file
        QFile::link(root + "/gone", root + "/broken.txt");  // a dangling link is not
        ASSERT_EQ(mkfifo(QFile::encodeName(root + "/pipe.txt").constData(), 0600), 0);
    }

    QTemporaryDir dir;
    QString root;
};

TEST(MatchesMask, PatternsAreSplitTrimmedAndMatchedWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"PHOTO.JPG", "*.jpg", true},
        {"photo.jpeg", "*.jpg", false},
        {"photo.jpeg", "*.jpg;*.jpeg", true},
        {"a.pcx", "*.bmp;*.ico;*.wmf;*.emf;*.jpg;*.pcx;*.gif", true},
        {"a.txt", " *.rtf ; *.TXT ", true},
        {"README", "*.*", true},  // "*.*" names every file, extension or not
        {"README", "README.*", true},
        {"READMEX", "README.*", false},
        {"notes.txt.bak", "*.txt", false},
        {"archive.tar.gz", "*.gz", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aXbXc", "a*b*c", true},
        {"aXbX", "a*b*c", false},
        {"anything", "", true},  // no pattern at all lists everything
        {"été.TXT", "ÉTÉ.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " / " << c.mask;
}

TEST_F(BrowsingFolder, FileListShowsOrdinaryVisibleFilesMatchingTheMaskSortedByName) {
    TFileListBox files;
    files.SetDirectory(root);
    files.SetMask("*.txt");
    // No folder, hidden file, pipe or dangling link; case ignored in matching and sorting.
    EXPECT_EQ(Items(files), QStringList({"A.TXT", "b.txt", "link.txt", "x.txt", "X2.TXT"}));
    files.SetMask("*.jpg");
    EXPECT_EQ(Items(files), QStringList({"photo.JPG"}));
    files.SetMask("*.*");
    EXPECT_EQ(Items(files), QStringList({"A.TXT", "b.txt", "c.rtf", "link.txt", "notes.txt.bak",
                                         "photo.jpeg", "photo.JPG", "README", "x.txt", "X2.TXT"}));
}

TEST_F(BrowsingFolder, FileListStartsInTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + "/Sub"));
    TFileListBox files;
    QDir::setCurrent(before);
    EXPECT_EQ(files.GetDirectory(), root + "/Sub");
    EXPECT_EQ(Items(files), QStringList({"inner.rtf"}));
}

TEST_F(BrowsingFolder, OnlyADifferentMaskReadsTheListAgain) {
    TFileListBox files;
    files.SetDirectory(root);
    files.SetMask("*.txt");
    files.setCurrentRow(1);
    EXPECT_EQ(files.GetFileName(), root + "/b.txt");
    files.SetMask("*.txt");
    EXPECT_EQ(files.GetFileName(), root + "/b.txt");
    files.SetMask("*.TXT");  // different text, same files: still read again
    EXPECT_EQ(files.GetFileName(), "");
}

TEST_F(BrowsingFolder, FileNameWrittenMovesSelectsOrChangesTheMask) {
    struct Case {
        const char* label;
        QString path;
        QString mask;      // expected mask afterwards
        QString folder;    // expected folder afterwards
        QString selected;  // expected FileName afterwards
    } cases[] = {
        {"visible file", root + "/b.txt", "*.txt", root, root + "/b.txt"},
        {"file the mask hides", root + "/c.rtf", "c.rtf", root, root + "/c.rtf"},
        {"exact case preferred", root + "/x.txt", "*.txt", root, root + "/x.txt"},
        {"folder", root + "/Sub", "*.txt", root + "/Sub", ""},
        {"folder with slash", root + "/Sub/", "*.txt", root + "/Sub", ""},
        {"wildcard name", root + "/Sub/*.rtf", "*.rtf", root + "/Sub", ""},
        {"hidden file by name", root + "/.hidden.txt", ".hidden.txt", root, root + "/.hidden.txt"},
        {"relative to the list", "Sub/inner.rtf", "inner.rtf", root + "/Sub",
         root + "/Sub/inner.rtf"},
    };
    for (const Case& c : cases) {
        TFileListBox files;
        files.SetDirectory(root);
        files.SetMask("*.txt");
        int clicks = 0;
        files.OnClick = [&](TObject*) { ++clicks; };
        files.SetFileName(c.path);
        EXPECT_EQ(files.GetMask(), c.mask) << c.label;
        EXPECT_EQ(files.GetDirectory(), c.folder) << c.label;
        EXPECT_EQ(files.GetFileName(), c.selected) << c.label;
        EXPECT_EQ(clicks, 0) << c.label << ": changes from code raise no event";
    }
}

TEST_F(BrowsingFolder, FileNameWrittenWithTheSelectedFileOrNothingChangesNothing) {
    TFileListBox files;
    files.SetDirectory(root);
    files.SetMask("*.txt");
    files.SetFileName(root + "/b.txt");
    files.SetMask("*.*");  // re-reads: the selection goes...
    files.SetFileName(root + "/b.txt");
    EXPECT_EQ(files.GetFileName(), root + "/b.txt");  // ...and comes back
    const QString mask = files.GetMask();
    files.SetFileName("");
    EXPECT_EQ(files.GetFileName(), root + "/b.txt");
    EXPECT_EQ(files.GetMask(), mask);
}

TEST_F(BrowsingFolder, FileNameOfNothingOrOfASpecialFileRaisesAndLeavesTheList) {
    for (const QString& path : {root + "/missing.txt", root + "/nofolder/a.txt", root + "/pipe.txt",
                                root + "/broken.txt"}) {
        TFileListBox files;
        files.SetDirectory(root + "/Sub");
        files.SetMask("*.rtf");
        EXPECT_THROW(files.SetFileName(path), EInOutError) << path.toStdString();
        EXPECT_EQ(files.GetDirectory(), root + "/Sub");
        EXPECT_EQ(files.GetMask(), "*.rtf");
    }
}

TEST_F(BrowsingFolder, FileNameMovesTheLinkedFolderListAndVolumeList) {
    TDriveComboBox drives;
    TDirectoryListBox folders;
    TFileListBox files;
    drives.SetDirList(&folders);
    folders.SetFileList(&files);
    files.SetFileName(root + "/Sub/inner.rtf");
    EXPECT_EQ(folders.GetDirectory(), root + "/Sub");
    EXPECT_EQ(files.GetFileName(), root + "/Sub/inner.rtf");
    EXPECT_FALSE(drives.GetDrive().isEmpty());
    EXPECT_TRUE((root + "/Sub").startsWith(drives.GetDrive()));
}

TEST_F(BrowsingFolder, UserSelectionRaisesTheClickEventByMouseAndKeyboard) {
    TFileListBox files;
    files.resize(200, 150);
    files.SetDirectory(root);
    files.SetMask("*.txt");
    QStringList seen;
    files.OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &files);
        seen << QFileInfo(files.GetFileName()).fileName();
    };
    ClickRow(files, 2);
    ClickRow(files, 2);  // clicking the selected file again shows it again
    SendKey(&files, Qt::Key_Down);
    SendKey(&files, Qt::Key_End);
    SendKey(&files, Qt::Key_End);  // no move, no event
    EXPECT_EQ(seen, QStringList({"link.txt", "link.txt", "x.txt", "X2.TXT"}));
    files.setCurrentRow(0);
    files.SetFileName(root + "/b.txt");
    EXPECT_EQ(seen.size(), 4);
}

TEST_F(BrowsingFolder, FolderListShowsAncestorsThenSortedVisibleSubfolders) {
    TDirectoryListBox folders;
    folders.SetDirectory(root);
    QStringList expected{"/"};
    for (const QString& part : root.split('/', Qt::SkipEmptyParts)) expected << part;
    const int current = expected.size() - 1;
    expected << "alpha"
             << "dir.txt"
             << "Sub";
    EXPECT_EQ(Items(folders), expected);
    EXPECT_EQ(folders.currentRow(), current);
    EXPECT_EQ(folders.GetItemPath(0), "/");
    EXPECT_EQ(folders.GetItemPath(current), root);
    EXPECT_EQ(folders.GetItemPath(current + 3), root + "/Sub");
    EXPECT_THROW(folders.SetDirectory(root + "/b.txt"), EInOutError);
    EXPECT_EQ(folders.GetDirectory(), root);
}

TEST_F(BrowsingFolder, OpeningAFolderByDoubleClickOrEnterMovesTheFileList) {
    TDirectoryListBox folders;
    TFileListBox files;
    folders.resize(200, 400);
    folders.SetFileList(&files);
    folders.SetDirectory(root);
    files.SetMask("*.rtf");
    int changes = 0;
    folders.OnChange = [&](TObject*) { ++changes; };

    ClickRow(folders, folders.count() - 1, /*twice=*/true);  // "Sub"
    EXPECT_EQ(folders.GetDirectory(), root + "/Sub");
    EXPECT_EQ(files.GetDirectory(), root + "/Sub");
    EXPECT_EQ(Items(files), QStringList({"inner.rtf"}));

    folders.setCurrentRow(folders.currentRow() - 1);  // the parent, by keyboard
    SendKey(&folders, Qt::Key_Return);
    EXPECT_EQ(folders.GetDirectory(), root);
    EXPECT_EQ(Items(files), QStringList({"c.rtf"}));
    EXPECT_EQ(changes, 2);
}

TEST_F(BrowsingFolder, PickingAVolumeMovesTheFolderListToItsRoot) {
    TDriveComboBox drives;
    TDirectoryListBox folders;
    TFileListBox files;
    drives.SetDirList(&folders);
    folders.SetFileList(&files);
    folders.SetDirectory(root);
    ASSERT_GE(drives.count(), 1);
    EXPECT_EQ(drives.itemData(0).toString(), "/");  // the root file system comes first
    emit drives.activated(0);                       // as the user's pick does
    EXPECT_EQ(folders.GetDirectory(), "/");
    EXPECT_EQ(files.GetDirectory(), "/");
    EXPECT_EQ(drives.GetDrive(), "/");
}

TEST(UserVolumes, RootFirstAndEveryVolumeAFolder) {
    const auto volumes = UserVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].RootPath, "/");
    for (const TVolume& volume : volumes) {
        EXPECT_TRUE(QFileInfo(volume.RootPath).isDir()) << volume.RootPath.toStdString();
        EXPECT_FALSE(volume.RootPath.startsWith("/proc")) << volume.RootPath.toStdString();
    }
}

TEST(FilterComboBox, SplitsTheFilterAndHandsTheMaskOnUserChoiceOnly) {
    TFilterComboBox filter;
    TFileListBox files;
    filter.SetFileList(&files);
    files.SetMask("*.txt");
    int changes = 0;
    filter.OnChange = [&](TObject*) { ++changes; };
    filter.SetFilter("Texte|*.txt|Images|*.bmp;*.jpg|Tout|*.*|Sans masque");
    ASSERT_EQ(filter.count(), 4);
    EXPECT_EQ(filter.itemText(1), "Images");
    EXPECT_EQ(filter.GetItemIndex(), 0);
    EXPECT_EQ(filter.GetMaskOf(1), "*.bmp;*.jpg");
    EXPECT_EQ(filter.GetMaskOf(3), "*.*");

    filter.SetItemIndex(2);  // from code: the file list keeps its mask
    EXPECT_EQ(filter.GetItemIndex(), 2);
    EXPECT_EQ(files.GetMask(), "*.txt");
    EXPECT_EQ(changes, 0);

    SendKey(&filter, Qt::Key_Up);  // the user moves to "Images"
    EXPECT_EQ(filter.GetItemIndex(), 1);
    EXPECT_EQ(files.GetMask(), "*.bmp;*.jpg");
    EXPECT_EQ(changes, 1);

    filter.SetItemIndex(99);
    EXPECT_EQ(filter.GetItemIndex(), -1);
    EXPECT_EQ(filter.GetMask(), "");
}

}  // namespace
