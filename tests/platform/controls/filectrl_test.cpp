// The browsing controls against real folders: what the lists show, how the file name is read and
// written, and which changes raise events.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "FileCtrl.h"

// Gives googletest a readable form for QString values, so a failed expectation prints quoted UTF-8
// text instead of raw object bytes.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Creates the file, or empties an existing one, and writes the given bytes. An ASSERT inside a
// void helper only returns from the helper, so the calling test goes on after a failed open.
void Touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Returns the row texts in display order, so comparing against a list checks the sorting as well
// as the contents.
QStringList Items(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

// Sends only the press, synchronously, so the control's key handler has already run when this
// returns. No release event follows.
void SendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Replays the mouse sequence Qt delivers for a click at the centre of the row: press then release,
// plus double-click and a second release when twice is set. The row must already be laid out for
// visualItemRect to give a real rectangle. Coordinates are in the viewport's space because the
// list receives its mouse events there.
void ClickRow(QListWidget& list, int row, bool twice = false) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QList<QEvent::Type> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice) types << QEvent::MouseButtonDblClick << QEvent::MouseButtonRelease;
    for (QEvent::Type type : types) {
        // The button that changed is always left. The held buttons are left on press and
        // double-click and none on release, as a real mouse reports them.
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type != QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
    }
}

// A folder holding every kind of entry a file list must sort out.
class BrowsingFolder : public ::testing::Test {
  protected:
    // The root is made canonical so it contains no links or "..", and compares equal to the paths
    // the controls return.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path()).canonicalPath();
        // The names cover case variants, a longer extension, no extension, a double extension and
        // a hidden file, so one folder exercises every mask and sorting rule below.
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
        // A named pipe with a name that matches "*.txt". It is neither an ordinary file nor a
        // folder, so the list must leave it out; the creation must succeed for the later
        // expectations to mean anything.
        ASSERT_EQ(mkfifo(QFile::encodeName(root + "/pipe.txt").constData(), 0600), 0);
    }

    // Removed together with everything created in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString root;
};

// Masks are split at ";", trimmed, and compared without regard to case, accented letters included.
// "*" must cover the whole name, so "*.txt" rejects "notes.txt.bak" while "*.gz" takes
// "archive.tar.gz". "?" stands for exactly one character, so "a?c" rejects "ac".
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

// Sorting ignores case: "photo.jpeg" comes before "photo.JPG" because "jpe" sorts before "jpg".
// The folder "dir.txt", ".hidden.txt", "pipe.txt" and the dangling "broken.txt" all match "*.txt"
// but are left out.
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

// The current folder is read when the list is built. It is restored before any expectation runs,
// so a failure cannot leave later tests running inside Sub.
TEST_F(BrowsingFolder, FileListStartsInTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + "/Sub"));
    TFileListBox files;
    QDir::setCurrent(before);
    EXPECT_EQ(files.GetDirectory(), root + "/Sub");
    EXPECT_EQ(Items(files), QStringList({"inner.rtf"}));
}

// Row 1 of the sorted "*.txt" list is b.txt. Writing the same mask text keeps the selection. Any
// different text re-reads the folder and clears the selection, even when the set of matching files
// is the same.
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

// Each case starts from a fresh list at root with mask "*.txt". A matching file is selected and
// the mask kept. A file the mask hides, or a hidden file, makes its own name the mask. A folder
// path, with or without a trailing slash, moves the list and keeps the mask. A wildcard name moves
// to its folder and becomes the mask. A relative path is resolved against the list's folder.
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

// After "*.*" re-reads the folder, the selection is gone, and writing b.txt again brings it back.
// Writing an empty name then leaves both the selection and the mask as they were.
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

// Each path is a missing file, a file in a missing folder, a pipe or a dangling link. All must
// raise EInOutError and leave the list's folder and mask untouched.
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

// The chain runs volumes, then folders, then files. Writing a file name into the file list moves
// the folder list, and the volume list shows a volume whose root is a prefix of the new folder.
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

// Row 2 of the "*.txt" list is link.txt. Down then moves to x.txt and End to X2.TXT, and a second
// End, which moves nothing, raises nothing. The final setCurrentRow and SetFileName come from
// code, so the count stays at 4.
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

// Builds the expected rows from root itself. For a root of "/t/r", the rows are "/", "t", "r",
// then the visible subfolders sorted without case; ".secret" is left out, and "r" is the current
// row. Sub is therefore the third row after the current one.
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

// Sub has no subfolders, so after it opens, the row above the current one is root. The file list
// follows both opens: "*.rtf" shows inner.rtf in Sub and c.rtf in root. OnChange fires once for
// each of the two opens.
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

// Emitting activated plays the user's pick of "/". Both the folder list and the file list linked
// to it move to the root, and the volume list then reports "/" as its drive.
TEST_F(BrowsingFolder, PickingAVolumeMovesTheFolderListToItsRoot) {
    TDriveComboBox drives;
    TDirectoryListBox folders;
    TFileListBox files;
    drives.SetDirList(&folders);
    folders.SetFileList(&files);
    folders.SetDirectory(root);
    const int rootIndex = drives.findData(QStringLiteral("/"));
    // The home folder comes first, then the root file system.
    ASSERT_EQ(rootIndex, QDir::homePath() == "/" ? 0 : 1);
    emit drives.activated(rootIndex);  // as the user's pick does
    EXPECT_EQ(folders.GetDirectory(), "/");
    EXPECT_EQ(files.GetDirectory(), "/");
    EXPECT_EQ(drives.GetDrive(), "/");
}

// Runs against the live system: the home folder comes first unless it is "/" itself, then the
// root. Every volume must be an existing folder and none may lie under /proc.
TEST(UserVolumes, HomeThenRootAndEveryVolumeAFolder) {
    const auto volumes = UserVolumes();
    ASSERT_GE(volumes.size(), 1u);
    const size_t root = QDir::homePath() == "/" ? 0 : 1;
    ASSERT_GT(volumes.size(), root);
    EXPECT_EQ(volumes[0].RootPath, root ? QDir::homePath() : QStringLiteral("/"));
    EXPECT_EQ(volumes[root].RootPath, "/");
    for (const TVolume& volume : volumes) {
        EXPECT_TRUE(QFileInfo(volume.RootPath).isDir()) << volume.RootPath.toStdString();
        EXPECT_FALSE(volume.RootPath.startsWith("/proc")) << volume.RootPath.toStdString();
    }
}

// A mount table as a laptop with a USB stick, a disc, a network share and the usual kernel file
// systems has it; labels from a folder of links as udev makes them.
TEST(UserVolumes, RealFileSystemsOfTheMountTableWithTheirLabels) {
    // Lines follow the mountinfo layout: the mount point is the fifth field, and the type and
    // source come after " - ". "\040" inside a field stands for a space. Of the 17 lines, the
    // garbage line is dropped, leaving 16 mounts. Index 9 is the line starting "34", and index 11
    // is the one starting "36".
    const QByteArray table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
        "24 28 0:6 / /dev rw,relatime - devtmpfs udev rw\n"
        "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "29 28 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
        "30 28 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
        "31 28 7:0 / /snap/core/123 ro - squashfs /dev/loop0 ro\n"
        "32 28 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "33 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
        "34 28 8:17 / /media/anne/CLE\\040USB rw master:3 - vfat /dev/sdb1 rw\n"
        "35 28 11:0 / /run/media/anne/Vacances\\0402024 ro - iso9660 /dev/sr0 ro\n"
        "36 28 0:50 / /mnt/partage rw - cifs //serveur/partage rw\n"
        "37 28 0:51 / /mnt/pile rw - tmpfs /dev/leurre rw\n"  // a pseudo file system
        "38 28 0:52 / /mnt/pile rw - ext4 /dev/sdc1 rw\n"     // mounted over it
        "39 28 0:53 / /srv/conteneur rw - overlay overlay rw\n"
        "garbage line\n"
        "40 28 8:3 /anne /home/anne rw - ext4 /dev/sda3 rw\n";
    const std::vector<TMount> mounts = ParseMountInfo(table);
    ASSERT_EQ(mounts.size(), 16u);
    EXPECT_EQ(mounts[9].Point, "/media/anne/CLE USB");
    EXPECT_EQ(mounts[9].Type, "vfat");
    EXPECT_EQ(mounts[11].Source, "//serveur/partage");

    const QHash<QString, QString> labels = {
        {"/dev/sda2", "racine"}, {"/dev/sdb1", "CLE USB"}, {"/dev/sr0", "Vacances 2024"}};
    // The home, given with a trailing slash, comes first without it and with its fixed label. The
    // root follows, then the rest in path order. A labelled device shows its label, a network
    // share shows its source, and /mnt/pile, mounted twice, appears once with no label. /proc,
    // /sys, /dev, /boot/efi, the snap, the tmpfs mounts and the overlay are not listed.
    const std::vector<TVolume> volumes = VolumesFrom(mounts, "/home/anne/", labels);
    const std::vector<std::pair<QString, QString>> expected = {
        {"/home/anne", "dossier personnel"},
        {"/", "racine"},
        {"/home", ""},
        {"/media/anne/CLE USB", "CLE USB"},
        {"/mnt/partage", "//serveur/partage"},
        {"/mnt/pile", ""},
        {"/run/media/anne/Vacances 2024", "Vacances 2024"},
    };
    std::vector<std::pair<QString, QString>> listed;
    for (const TVolume& volume : volumes) listed.emplace_back(volume.RootPath, volume.Label);
    EXPECT_EQ(listed, expected);
    // Without a home of its own (or with "/" as home), the root file system comes first.
    EXPECT_EQ(VolumesFrom(mounts, "/", {}).front().RootPath, "/");
    // Even with no mounts and no home, the list holds one volume.
    EXPECT_EQ(VolumesFrom({}, "", {}).size(), 1u);
}

// udev names the links of /dev/disk/by-label after the labels, "\x20" for a space; the labels
// are found by the device the links lead to, however the device is named.
TEST(UserVolumes, LabelsFromTheLinksOfALabelFolder) {
    QTemporaryDir dir;
    const QString devices = QDir(dir.path()).canonicalPath();
    for (const char* device : {"sda2", "sdb1", "sr0"}) Touch(devices + "/" + device);
    QDir(devices).mkdir("by-label");
    for (const auto& [label, device] :
         {std::pair{"racine", "sda2"}, {"CLE\\x20USB", "sdb1"}, {"Vacances\\x202024", "sr0"}})
        ASSERT_TRUE(QFile::link("../" + QString(device), devices + "/by-label/" + label));
    QDir(devices).mkdir("mapper");
    ASSERT_TRUE(QFile::link("../sdb1", devices + "/mapper/cle"));
    const QHash<QString, QString> labels = ReadVolumeLabels(devices + "/by-label");
    EXPECT_EQ(labels, (QHash<QString, QString>{{devices + "/sda2", "racine"},
                                               {devices + "/sdb1", "CLE USB"},
                                               {devices + "/sr0", "Vacances 2024"}}));
    const std::vector<TMount> mounts = {{"/", "ext4", devices + "/sda2"},
                                        {"/media/cle", "vfat", devices + "/mapper/cle"}};
    // Sources outside /dev are no devices: only the root is listed, with its label.
    const std::vector<TVolume> volumes = VolumesFrom(mounts, "", labels);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].Label, "racine");
    // A label folder that does not exist yields no labels rather than an error.
    EXPECT_TRUE(ReadVolumeLabels(devices + "/absent").isEmpty());
}

// The volume shown is the deepest one whose root contains the path as whole path components. So
// "/home/anneau" and "/media/anne/CLEF" fall back to "/". Each item reads "root [label]".
TEST(DriveComboBox, ShowsTheDeepestVolumeHoldingAFolderAndKeepsItAcrossChanges) {
    TDriveComboBox drives;
    drives.SetVolumes({{"/home/anne", "dossier personnel"}, {"/", ""}, {"/media/anne/CLE", "CLE"}});
    EXPECT_EQ(drives.itemText(2), "/media/anne/CLE [CLE]");
    const struct {
        const char* path;
        const char* drive;
    } cases[] = {{"/media/anne/CLE/photos", "/media/anne/CLE"},
                 {"/home/anne", "/home/anne"},
                 {"/home/anneau", "/"},
                 {"/media/anne/CLEF", "/"},
                 {"/", "/"}};
    for (const auto& c : cases) {
        drives.ShowVolumeOf(c.path);
        EXPECT_EQ(drives.GetDrive(), c.drive) << c.path;
    }
    drives.ShowVolumeOf("/media/anne/CLE/photos");
    drives.SetVolumes({{"/", ""}, {"/media/anne/CLE", "CLE"}});  // home gone: the stick stays
    EXPECT_EQ(drives.GetDrive(), "/media/anne/CLE");
}

// Mounting and unmounting while the list is open: the list follows. Binding a folder onto itself
// mounts the file system it lies on there, which the list shows (outside the system folders, so
// not under /tmp). Mounting takes a privilege the tests may not have.
TEST(DriveComboBox, FollowsMountsAndUnmounts) {
    // The folder is made under the current folder, away from the system folders. waitFor pumps
    // events for at most 1000 rounds of about 10 ms each, and reports whether the folder's
    // presence in the list matches what was asked.
    QTemporaryDir dir(QDir::currentPath() + "/mount-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString point = QDir(dir.path()).canonicalPath();
    TDriveComboBox drives;
    const auto waitFor = [&](bool listed) {
        for (int i = 0; i < 1000 && (drives.findData(point) >= 0) != listed; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return (drives.findData(point) >= 0) == listed;
    };
    ASSERT_TRUE(waitFor(false));
    const QByteArray path = QFile::encodeName(point);
    // A bind mount of the folder onto itself. If the call fails, for example for lack of
    // privilege, the test is skipped rather than failed.
    if (mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no privilege to mount: " << strerror(errno);
    const bool mounted = waitFor(true);
    // The lazy unmount runs before the result is checked, so the mount is removed even when the
    // expectation fails.
    umount2(path.constData(), MNT_DETACH);
    EXPECT_TRUE(mounted) << "the list did not see the mount";
    EXPECT_TRUE(waitFor(false)) << "the list did not see the unmount";
}

// The filter alternates description and mask. The trailing "Sans masque" has no mask of its own
// and gets "*.*", making 4 items. Choices made from code neither hand the mask to the file list
// nor raise OnChange; a key from the user does both. An index out of range selects nothing, with
// an empty mask.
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

namespace {

// Every row of the lists, and the text of the combo boxes, holds the font's full height whatever
// the font: the designed heights (13 for files, 16 for folders, 19 and 21 for the combo boxes)
// stay the least, and a font that needs more gets more.
TEST(ListHeights, RowsAndComboBoxesFitTheFontsFullHeight) {
    // The file and folder names contain letters that reach above and below the line, so a row that
    // clips them would show it. Each of the 18 font and size pairs must give every row, and each
    // combo box, at least the larger of its designed height and the font's ascent plus descent; at
    // 40 px that full height is the bound. The geometries requested are the designed heights,
    // which the controls may exceed.
    QTemporaryDir dir;
    for (const char* name : {"gif.gif", "jpeg.jpeg", "Qyp.txt"}) Touch(dir.filePath(name));
    QDir(dir.path()).mkdir("pjqy");
    TFileListBox files;
    files.SetItemHeight(13);
    files.SetDirectory(dir.path());
    TDirectoryListBox folders;
    folders.SetDirectory(dir.path());
    TFilterComboBox filter;
    filter.SetFilter("Image JPEG|*.jpg;*.jpeg|Image GIF|*.gif");
    TDriveComboBox drives;
    for (int pixels : {8, 11, 13, 17, 24, 40}) {
        for (const char* family : {"DejaVu Sans", "Liberation Serif", "Noto Sans CJK JP"}) {
            QFont font{QString::fromUtf8(family)};
            font.setPixelSize(pixels);
            const QFontMetrics metrics(font);
            const int full = metrics.ascent() + metrics.descent();
            SCOPED_TRACE(testing::Message() << family << " " << pixels << " px: " << full);
            for (QWidget* w : std::initializer_list<QWidget*>{&files, &folders, &filter, &drives})
                w->setFont(font);
            filter.setGeometry(0, 0, 145, 21);
            drives.setGeometry(0, 0, 153, 19);
            files.doItemsLayout();
            folders.doItemsLayout();
            ASSERT_EQ(files.count(), 3);
            for (int row = 0; row < files.count(); ++row)
                EXPECT_GE(files.visualItemRect(files.item(row)).height(), std::max(13, full));
            for (int row = 0; row < folders.count(); ++row)
                EXPECT_GE(folders.visualItemRect(folders.item(row)).height(), std::max(16, full));
            EXPECT_GE(filter.height(), std::max(21, full));
            EXPECT_GE(drives.height(), std::max(19, full));
            EXPECT_GE(filter.view()->sizeHintForRow(1), full);
            EXPECT_EQ(files.GetItemHeight(), 13);  // the designed height stays as set
        }
    }
}

}  // namespace
