// The main window driven as a user drives it: real widgets, real files in a temporary folder,
// the boxes it opens caught and answered.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <QSet>
#include "Application.h"
#include "Art.h"
#include "FenAbout.h"
#include "Forms.h"
#include "HexBoxes.h"
#include "HexLines.h"
#include "MainForm.h"
#include "ModalWatcher.h"
#include "ProgramWindows.h"
#include "WindowFont.h"

// In the global namespace, beside QString, gtest finds this by argument-dependent lookup and
// prints a failing QString as quoted text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Folder of sample files, taken from the build definition MIRANDEL_TEST_DATA.
const QString kData = QStringLiteral(MIRANDEL_TEST_DATA);
// Expected texts of the program's error boxes; they are compared exactly.
const QString kCannotRead = QStringLiteral("Impossible de lire le fichier");
const QString kUnsupported = QString::fromUtf8("Format graphique non supporté");

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here only returns from this helper; the calling test goes on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A 16 x 16 bitmap in four coloured quarters, so that scaling and placement can be read back.
const QRgb kQuarters[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
// Red top left, green top right, blue bottom left, yellow bottom right, each 8 x 8. The painter is
// ended before saving so all four fills are in the image.
void WriteQuarters(const QString& path) {
    QImage image(16, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 8, 8, kQuarters[0]);
    painter.fillRect(8, 0, 8, 8, kQuarters[1]);
    painter.fillRect(0, 8, 8, 8, kQuarters[2]);
    painter.fillRect(8, 8, 8, 8, kQuarters[3]);
    painter.end();
    ASSERT_TRUE(image.save(path, "BMP"));
}

QStringList Items(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Press then release, delivered synchronously to the target with no modifiers.
void SendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The picture class of a device that fails to read: the one way to meet the input/output
// error kind in the picture branch.
class TFailingReadGraphic : public TBitmap {
  public:
    // Any read throws EInOutError; PictureErrorsByKind registers this class under the extension
    // "ioerr".
    void LoadFromStream(TStream*) override { throw EInOutError("Erreur E/S 5"); }
};

// Builds a temporary tree for each test: root holds two text files, and Images holds binary,
// empty, fake, text and sample picture files. The current folder is moved to root.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // canonicalPath resolves symbolic links, so the expected paths in the tests are in
        // resolved form.
        root = QDir(dir.path()).canonicalPath();
        QDir(root).mkdir("Images");
        folder = root + "/Images";
        Write(root + "/notes.txt", "Bonjour\r\nle monde\r\n");
        Write(root + "/lisez.txt", "deux");
        // The length is given because the data holds a NUL: 4 control bytes, 8 letters and a
        // newline make 13. Without it the array would stop at the first byte.
        Write(folder + "/data.bin", QByteArray("\x00\x01\x02\xFFMirandel\n", 13));
        Write(folder + "/empty.bin", "");
        Write(folder + "/fake.jpg", "this is no JPEG data");
        Write(folder + "/readme.txt", "texte");
        WriteQuarters(folder + "/quarters.bmp");
        // PHOTO.JPG keeps an upper-case extension to check how masks match case. photo2.jpeg is
        // the same picture under the longer extension.
        for (const auto& [from, to] : {std::pair{"pcx/kimg_indexed8.pcx", "pic.pcx"},
                                       {"jpeg/go_video-005.gray.jpeg", "PHOTO.JPG"},
                                       {"jpeg/go_video-005.gray.jpeg", "photo2.jpeg"},
                                       {"ico/wx_horse_4bpp.ico", "horse.ico"},
                                       {"gif/gts_interlace.gif", "red.gif"},
                                       {"wmf/pillow_drawing.wmf", "drawing.wmf"},
                                       {"rtf/rtfwriter_la_dame_fr.rtf", "dame.rtf"}})
            ASSERT_TRUE(QFile::copy(kData + "/" + from, folder + "/" + to)) << from;
        // Start without arguments lists the current folder, so it is set to root and restored in
        // TearDown.
        previousFolder = QDir::currentPath();
        QDir::setCurrent(root);
        // The application title is the caption the tests expect on the application's own error
        // boxes.
        Application->SetTitle("Le Mirandel");
    }

    void TearDown() override {
        // The windows are stopped before the folder is restored.
        windows.Stop();
        QDir::setCurrent(previousFolder);
    }

    // Creates both windows as the process entry does, the command line given.
    void Start(const QStringList& arguments = {}) {
        // form and about are pointers borrowed from windows, which keeps ownership; they are valid
        // until Stop.
        windows.Start(arguments);
        form = windows.form.get();
        about = windows.about.get();
    }
    void Show() { windows.Show(); }

    // What a user's choice in the filter list does.
    void PickFilter(int index) {
        // setCurrentIndex alone does not emit activated, which Qt sends only on user interaction,
        // so the signal is emitted by hand.
        form->FilterComboBox1->setCurrentIndex(index);
        emit form->FilterComboBox1->activated(index);
    }

    // A mouse click on the file named `name` in the file list.
    void ClickFile(const QString& name) {
        QListWidget* list = form->FileListBox1;
        // indexOf gives -1 for a name that is not listed; the ASSERT then ends the helper before
        // any click is sent.
        const int row = Items(list).indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString() << " not listed";
        // The item's centre is in viewport coordinates; the global position is mapped from the
        // viewport.
        const QPoint at = list->visualItemRect(list->item(row)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The press carries the left button in its button state and the release carries none,
            // as a real click does.
            QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
        }
    }

    // Picks the filter entry, moves to the folder and clicks the file: the whole user gesture.
    void Choose(int entry, const QString& name, const QString& in = QString()) {
        // An empty in means the fixture's Images folder.
        form->DirectoryListBox1->SetDirectory(in.isEmpty() ? folder : in);
        PickFilter(entry);
        ClickFile(name);
    }

    // isHidden rather than isVisible, so the answer holds before the window is shown. It returns
    // nullptr if no view is shown, and flags a failure if more than one is.
    QWidget* VisibleView() const {
        QWidget* shown = nullptr;
        for (QWidget* view :
             {static_cast<QWidget*>(form->Image1), static_cast<QWidget*>(form->RichEdit1),
              static_cast<QWidget*>(form->HexMemo1)})
            if (!view->isHidden()) {
                EXPECT_EQ(shown, nullptr) << "two views shown";
                shown = view;
            }
        return shown;
    }

    QByteArray Dump() const {
        const THexMemo* hex = form->HexMemo1;
        // A null Tab and an empty file both give an empty array, which is why some tests check Tab
        // and TabSize directly.
        return hex->Tab ? QByteArray(reinterpret_cast<const char*>(hex->Tab), int(hex->TabSize))
                        : QByteArray();
    }

    // The temporary folder and everything in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString root, folder, previousFolder;
    ProgramWindows windows;
    TForm1* form = nullptr;
    TFAboutBox* about = nullptr;
};

// ---- start ------------------------------------------------------------------------------------

TEST_F(MainWindow, StartWithoutArgumentListsTheTextFilesOfTheCurrentFolder) {
    // The watcher exists before Start, so any box opened while starting is recorded.
    ModalWatcher watcher;
    Start();
    Show();
    EXPECT_EQ(form->windowTitle(), "Mirandel de fichiers");
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 0);
    EXPECT_EQ(form->FilterComboBox1->currentText(), "Fichiers Texte");
    EXPECT_EQ(form->FileListBox1->GetDirectory(), root);
    // Only the two .txt files at root are listed, in name order; the Images folder is not among
    // them.
    EXPECT_EQ(Items(form->FileListBox1), QStringList({"lisez.txt", "notes.txt"}));
    EXPECT_EQ(VisibleView(), form->HexMemo1);
    EXPECT_EQ(form->HexMemo1->Tab, nullptr);
    EXPECT_EQ(form->focusWidget(), form->FilterComboBox1);
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(MainWindow, StartWithAFileDumpsItThenListsTheTextFilesOfItsFolder) {
    ModalWatcher watcher;
    // A quote in a name is part of it: the shell has removed its own quoting.
    const QString quoted = folder + "/\"data\".bin";
    ASSERT_TRUE(QFile::copy(folder + "/data.bin", quoted));
    // Only the first argument is used; the second must not change anything.
    Start({quoted, "ignored-second-argument"});
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 8);  // as FormCreate left it
    EXPECT_EQ(Dump(), ReadAll(quoted));
    EXPECT_EQ(form->HexMemo1->GetSelStart(), 0);
    EXPECT_EQ(VisibleView(), form->HexMemo1);
    Show();
    // Showing the window resets the filter to text files and lists the file's folder, which holds
    // only readme.txt as a text file.
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 0);
    EXPECT_EQ(form->DirectoryListBox1->GetDirectory(), folder);
    EXPECT_EQ(Items(form->FileListBox1), QStringList({"readme.txt"}));
    EXPECT_EQ(form->FileListBox1->GetFileName(), "");
    EXPECT_EQ(Dump(), ReadAll(folder + "/data.bin"));  // the activation leaves the views be
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(MainWindow, StartWithAMissingPathShowsTheFileListErrorThenAnEmptyWindow) {
    ModalWatcher watcher;
    // A missing path gives one box, with the application title as its caption.
    Start({root + "/nothing-here.bin"});
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].caption, "Le Mirandel");
    EXPECT_EQ(watcher.boxes[0].text,
              "Le fichier \"" + root + "/nothing-here.bin\" est introuvable.");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    Show();
    EXPECT_EQ(VisibleView(), form->HexMemo1);
    EXPECT_EQ(form->HexMemo1->Tab, nullptr);
}

TEST_F(MainWindow, StartWithAFolderMovesThereAndCannotReadIt) {
    ModalWatcher watcher;
    // A folder as argument becomes the current directory, yet reading it fails with the program's
    // own reading box.
    Start({folder});
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].caption, "Erreur");
    EXPECT_EQ(watcher.boxes[0].text, kCannotRead);
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->DirectoryListBox1->GetDirectory(), folder);
    EXPECT_EQ(form->FileListBox1->GetFileName(), "");
    EXPECT_EQ(VisibleView(), form->HexMemo1);
    EXPECT_EQ(form->HexMemo1->Tab, nullptr);
}

// ---- the outcome of a click, by filter entry ----------------------------------------------------

struct Outcome {
    const char* label;
    int entry;
    const char* file;
    const char* view;     // "text", "picture", "hex" or "unchanged"
    const char* box;      // expected text of the one box, or nullptr
    const char* caption;  // its caption
};

TEST_F(MainWindow, EachFilterEntrySendsTheFileToItsView) {
    // Order matters: the last picture loaded is red.gif through entry 7 and the last hex dump is
    // quarters.bmp through entry 8, which the checks after the loop rely on.
    const Outcome loaded[] = {
        {"text", 0, "readme.txt", "text", nullptr, nullptr},
        {"rtf", 1, "dame.rtf", "text", nullptr, nullptr},
        {"picture as text", 9, "quarters.bmp", "text", nullptr, nullptr},
        {"all pictures: pcx", 2, "pic.pcx", "picture", nullptr, nullptr},
        {"bitmap", 3, "quarters.bmp", "picture", nullptr, nullptr},
        {"metafile", 4, "drawing.wmf", "picture", nullptr, nullptr},
        {"icon", 5, "horse.ico", "picture", nullptr, nullptr},
        {"jpeg", 6, "photo2.jpeg", "picture", nullptr, nullptr},
        {"gif", 7, "red.gif", "picture", nullptr, nullptr},
        {"picture as bytes", 8, "quarters.bmp", "hex", nullptr, nullptr},
    };
    Start();
    Show();
    for (const Outcome& c : loaded) {
        // A new watcher for each case, so boxes from one case do not count against the next.
        ModalWatcher watcher;
        Choose(c.entry, c.file);
        QWidget* expected = QString(c.view) == "text"      ? static_cast<QWidget*>(form->RichEdit1)
                            : QString(c.view) == "picture" ? static_cast<QWidget*>(form->Image1)
                                                           : static_cast<QWidget*>(form->HexMemo1);
        EXPECT_EQ(VisibleView(), expected) << c.label;
        // gtest streams the message only on failure, so boxes[0] is read only when a box exists.
        EXPECT_TRUE(watcher.boxes.empty())
            << c.label << ": " << watcher.boxes[0].text.toStdString();
        if (expected == form->Image1) {
            TGraphic* graphic = form->Image1->Picture()->GetGraphic();
            ASSERT_NE(graphic, nullptr) << c.label;
            EXPECT_FALSE(graphic->GetEmpty()) << c.label;
        }
    }
    // The picture left in the view comes from the gif case, the last picture case.
    EXPECT_EQ(form->Image1->Picture()->GetGraphic()->ClassName(), "TGIFImage");
    EXPECT_EQ(Dump(), ReadAll(folder + "/quarters.bmp"));
    EXPECT_EQ(form->HexMemo1->GetSelStart(), 0);
}

TEST_F(MainWindow, TextEntriesReportAnyLoadErrorAndStillShowTheTextView) {
    Start();
    Show();
    ModalWatcher watcher;
    form->DirectoryListBox1->SetDirectory(folder);
    PickFilter(0);
    QFile::remove(folder + "/readme.txt");  // gone between the listing and the click
    ClickFile("readme.txt");
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, kCannotRead);
    EXPECT_EQ(watcher.boxes[0].caption, "Erreur");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    // The text view is shown even though the load failed.
    EXPECT_EQ(VisibleView(), form->RichEdit1);
}

TEST_F(MainWindow, PictureErrorsByKind) {
    // The failing class is registered under its own extension so that EInOutError can be met
    // through the normal picture path.
    TGraphicClass failing = GraphicClassOf<TFailingReadGraphic>("TFailingReadGraphic");
    TPicture::RegisterFileFormat("ioerr", "Lecture impossible", failing);
    Write(folder + "/device.ioerr", "x");
    Start();
    Show();
    Choose(3, "quarters.bmp");
    // The bitmap just loaded; the error cases below must leave this same graphic in place.
    TGraphic* previous = form->Image1->Picture()->GetGraphic();
    ASSERT_NE(previous, nullptr);

    {  // Data that no picture class takes: its own box, and the previous picture stays.
        ModalWatcher watcher;
        // fake.jpg has a picture extension but no picture data.
        Choose(6, "fake.jpg");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, kUnsupported);
        EXPECT_EQ(watcher.boxes[0].caption, "Erreur");
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(VisibleView(), form->Image1);
        EXPECT_EQ(form->Image1->Picture()->GetGraphic(), previous);
    }
    {  // An input/output error: the reading box.
        ModalWatcher watcher;
        form->FileListBox1->SetFileName(folder + "/device.ioerr");
        // The filter index is set without emitting activated; the click then loads with entry 3.
        form->FilterComboBox1->SetItemIndex(3);
        ClickFile("device.ioerr");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, kCannotRead);
        EXPECT_EQ(watcher.boxes[0].caption, "Erreur");
        EXPECT_EQ(form->Image1->Picture()->GetGraphic(), previous);
    }
    {  // Any other error, here a file that cannot be opened: the application's error display,
       // and no view switched.
        Choose(8, "data.bin");
        ModalWatcher watcher;
        form->DirectoryListBox1->SetDirectory(folder);
        PickFilter(3);
        // Renamed after the listing, so the list still shows quarters.bmp but opening it fails.
        ASSERT_TRUE(QFile::rename(folder + "/quarters.bmp", folder + "/moved.bmp"));
        ClickFile("quarters.bmp");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].caption, "Le Mirandel");
        EXPECT_EQ(watcher.boxes[0].text,
                  "Impossible d'ouvrir le fichier " + folder + "/quarters.bmp.");
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(VisibleView(), form->HexMemo1);
    }
    TPicture::UnregisterGraphicClass(failing);
}

TEST_F(MainWindow, HexEntryReadsTheWholeFileOrKeepsThePreviousDump) {
    Start();
    Show();
    const QByteArray data = ReadAll(folder + "/data.bin");
    {
        ModalWatcher watcher;
        // An empty file gives a non-null Tab of size 0, unlike no dump at all.
        Choose(8, "empty.bin");
        EXPECT_TRUE(watcher.boxes.empty());
        EXPECT_NE(form->HexMemo1->Tab, nullptr);
        EXPECT_EQ(form->HexMemo1->TabSize, 0u);
        EXPECT_EQ(VisibleView(), form->HexMemo1);
    }
    struct Failure {
        const char* label;
        std::function<void()> prepare, undo;
        const char* file;
        // The box text expected unless a case names another.
        QString message = kCannotRead;
    };
    int lockHolder = -1;
    uint64_t limit = 0;
    const QString big = folder + "/huge.bin";
    const Failure failures[] = {
        {"held by another program",
         [&] {
             // An exclusive non-blocking flock held by this test during the program's read; the
             // program is expected to report the file as unreadable.
             lockHolder = ::open(QFile::encodeName(folder + "/pic.pcx").constData(), O_RDONLY);
             ASSERT_EQ(flock(lockHolder, LOCK_EX | LOCK_NB), 0);
         },
         [&] { ::close(lockHolder); }, "pic.pcx"},
        {"allocation refused", [&] { limit = hexdump::SetByteArrayLimit(4); },
         [&] { hexdump::SetByteArrayLimit(limit); }, "pic.pcx"},
        {"2 GiB",
         [&] {
             QFile file(big);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 1 << 31 is 2 147 483 648, one byte over the 2 147 483 647 named in the expected
             // message.
             ASSERT_TRUE(file.resize(int64_t(1) << 31));  // sparse: costs no disk
         },
         [&] { QFile::remove(big); }, "huge.bin",
         QString::fromUtf8("Fichier trop grand pour le vidage hexadécimal : 2 Go au plus "
                           "(2 147 483 647 octets)")},
    };
    for (const Failure& f : failures) {
        // Each case starts from a dump of data.bin, so the final check proves that a failed load
        // keeps the previous dump.
        Choose(8, "data.bin");
        ASSERT_EQ(Dump(), data);
        f.prepare();
        ModalWatcher watcher;
        Choose(8, f.file);
        // undo runs right after the load and before any ASSERT, so a failing case still releases
        // the lock, the limit or the big file.
        f.undo();
        ASSERT_EQ(watcher.boxes.size(), 1u) << f.label;
        EXPECT_EQ(watcher.boxes[0].text, f.message) << f.label;
        EXPECT_EQ(watcher.boxes[0].caption, "Erreur") << f.label;
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical) << f.label;
        EXPECT_EQ(Dump(), data) << f.label;
        EXPECT_EQ(VisibleView(), form->HexMemo1) << f.label;
    }
    // After all failures the cursor is back to the default.
    EXPECT_EQ(form->GetCursor(), crDefault);
}

TEST_F(MainWindow, NoFilterEntrySelectedChangesNothing) {
    Start();
    Show();
    Choose(3, "quarters.bmp");
    ModalWatcher watcher;
    // -1 leaves no entry selected; a click must then load nothing and open no box.
    form->FilterComboBox1->SetItemIndex(-1);
    ClickFile("quarters.bmp");
    EXPECT_EQ(VisibleView(), form->Image1);
    EXPECT_TRUE(watcher.boxes.empty());
}

// ---- the filter list --------------------------------------------------------------------------

TEST_F(MainWindow, FilterEntriesListTheirFiles) {
    Start();
    Show();
    form->DirectoryListBox1->SetDirectory(folder);
    ASSERT_EQ(form->FilterComboBox1->count(), 10);
    QList<int> withPcx, withJpeg, withUpperJpg;
    for (int entry = 0; entry < 10; ++entry) {
        PickFilter(entry);
        const QStringList listed = Items(form->FileListBox1);
        if (listed.contains("pic.pcx")) withPcx << entry;
        if (listed.contains("photo2.jpeg")) withJpeg << entry;
        if (listed.contains("PHOTO.JPG")) withUpperJpg << entry;
    }
    // Entry 2 lists pic.pcx and PHOTO.JPG but not photo2.jpeg; entry 6 lists both JPEG files;
    // entries 8 and 9 list every file. The upper-case extension matches in entries 2 and 6.
    EXPECT_EQ(withPcx, QList<int>({2, 8, 9}));
    EXPECT_EQ(withJpeg, QList<int>({6, 8, 9}));
    EXPECT_EQ(withUpperJpg, QList<int>({2, 6, 8, 9}));
    const char* descriptions[] = {
        "Fichiers Texte",         "Fichiers RTF",        "Toutes Images", "Image Bitmap",
        "MetaFichier Windows",    "Icône Windows",       "Image JPEG",    "Image GIF",
        "Tout Fichier (binaire)", "Tout Fichier (texte)"};
    for (int entry = 0; entry < 10; ++entry)
        EXPECT_EQ(form->FilterComboBox1->itemText(entry), QString::fromUtf8(descriptions[entry]));
}

// ---- pictures, keys, the about box
// ----------------------------------------------------------------

TEST_F(MainWindow, ASmallPictureIsStretchedOverTheWholeView) {
    Start();
    Show();
    Choose(3, "quarters.bmp");
    ASSERT_EQ(form->Image1->size(), QSize(447, 175));
    // grab paints the view, which fills the surface read on the next line.
    form->Image1->grab();  // paints the view's surface
    const QImage& shown = form->Image1->Surface();
    ASSERT_EQ(shown.size(), QSize(447, 175));
    // The 16-pixel bitmap is stretched to 447 x 175, so the quarters meet near x = 223.5 and y =
    // 87.5. The corners show each colour, and (200, 80) lies in the top-left quarter and (246, 94)
    // in the bottom-right one.
    EXPECT_EQ(shown.pixel(0, 0), kQuarters[0]);
    EXPECT_EQ(shown.pixel(446, 0), kQuarters[1]);
    EXPECT_EQ(shown.pixel(0, 174), kQuarters[2]);
    EXPECT_EQ(shown.pixel(446, 174), kQuarters[3]);
    EXPECT_EQ(shown.pixel(200, 80), kQuarters[0]);  // each quarter spans a quarter of the view
    EXPECT_EQ(shown.pixel(246, 94), kQuarters[3]);
}

TEST_F(MainWindow, AfterTheAboutBoxTheFilterIsBackAtTextFiles) {
    Start();
    Show();
    Choose(3, "quarters.bmp");
    TGraphic* shownPicture = form->Image1->Picture()->GetGraphic();
    // When the about box opens modally, its BitBtn1 is clicked to close it; the watcher counts it
    // in otherModals.
    ModalWatcher watcher([](QWidget* modal) {
        if (auto* box = dynamic_cast<TFAboutBox*>(modal)) box->BitBtn1->click();
    });
    form->BitBtn2->click();
    EXPECT_EQ(watcher.otherModals, 1);
    // Lets events queued while the box closed run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 0);
    EXPECT_EQ(form->FileListBox1->GetMask(), "*.txt");
    EXPECT_EQ(Items(form->FileListBox1), QStringList({"readme.txt"}));
    EXPECT_EQ(VisibleView(), form->Image1);
    // The filter and list are reset but the picture view and its graphic stay as they were.
    EXPECT_EQ(form->Image1->Picture()->GetGraphic(), shownPicture);
}

TEST_F(MainWindow, EnterPressesFermerUnlessTheFocusedControlTakesIt) {
    Start();
    Show();
    Choose(0, "readme.txt");
    struct Case {
        QWidget* focused;
        bool closes;
    } cases[] = {
        {form->RichEdit1, false},          // an editor takes Enter itself
        {form->DirectoryListBox1, false},  // Enter opens the folder
        {form->HexMemo1, true},           {form->FilterComboBox1, true}, {form->FileListBox1, true},
    };
    for (const Case& c : cases) {
        // Shown again each round, because a case that presses Fermer hides the window.
        form->show();
        c.focused->setFocus();
        SendKey(c.focused, Qt::Key_Return);
        EXPECT_EQ(form->isVisible(), !c.closes) << c.focused->metaObject()->className();
    }
}

TEST_F(MainWindow, ControlsSitWhereTheFormDescriptionPutsThem) {
    Start();
    // The form has a fixed size and no maximise button.
    EXPECT_EQ(form->size(), QSize(466, 422));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    struct Place {
        QWidget* control;
        QRect rect;
    } places[] = {
        {form->DirectoryListBox1, {16, 8, 209, 153}},
        {form->DriveComboBox1, {16, 168, 153, 19}},
        {form->FileListBox1, {248, 8, 193, 153}},
        {form->FilterComboBox1, {256, 168, 145, 21}},
        {form->BitBtn1, {256, 392, 75, 25}},
        {form->Panel1, {8, 200, 449, 177}},
        {form->Image1, {1, 1, 447, 175}},
        {form->RichEdit1, {1, 1, 447, 175}},
        {form->BitBtn2, {120, 392, 75, 25}},
        {form->MImage1, {240, 112, 105, 105}},
        {form->HexMemo1, {0, 0, 449, 177}},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.control->geometry(), p.rect) << p.control->metaObject()->className();
    // The hex view lies on top of the two other views.
    const QObjectList& stacked = form->Panel1->children();
    EXPECT_LT(stacked.indexOf(form->Image1), stacked.indexOf(form->RichEdit1));
    EXPECT_LT(stacked.indexOf(form->RichEdit1), stacked.indexOf(form->HexMemo1));
    // Tab order.
    QWidget* expected[] = {form->DirectoryListBox1, form->DriveComboBox1, form->FileListBox1,
                           form->FilterComboBox1,   form->BitBtn1,        form->RichEdit1,
                           form->HexMemo1,          form->BitBtn2};
    for (size_t i = 1; i < std::size(expected); ++i) {
        QWidget* next = expected[i - 1]->nextInFocusChain();
        // Widgets that take no focus and the previous control's own child widgets are skipped, so
        // only the form's controls are compared.
        while (next->focusPolicy() == Qt::NoFocus || next->parentWidget() == expected[i - 1])
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i]) << i;
    }
    EXPECT_EQ(form->BitBtn1->text(), "&Fermer");
    EXPECT_TRUE(form->BitBtn1->GetDefault());
    EXPECT_EQ(form->BitBtn1->GetGlyph().size(), QSize(36, 18));
    EXPECT_EQ(form->BitBtn2->text(), "A &Propos...");
    EXPECT_EQ(form->BitBtn2->GetGlyph().size(), QSize(12, 12));
}

TEST(Art, TheIconIs32By32In16ColoursOfThePalette) {
    const QImage icon = MirandelIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    bool transparent = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            // A fully transparent pixel only marks the icon as transparent. Other pixels are
            // forced to full alpha, so a colour counts once whatever its alpha.
            if (qAlpha(pixel) == 0)
                transparent = true;
            else
                colours.insert(pixel | 0xFF000000u);
        }
    EXPECT_TRUE(transparent);
    EXPECT_LE(colours.size(), 16);
    // Every colour is one of the 16 of the standard palette: components of 0, 128, 192 or 255.
    for (QRgb c : colours)
        for (int component : {qRed(c), qGreen(c), qBlue(c)})
            EXPECT_TRUE(component == 0 || component == 128 || component == 192 || component == 255)
                << std::hex << c;
}

}  // namespace

namespace {

// The lines of an image that hold ink: pixels away from the background colour.
std::pair<int, int> InkLines(const QImage& image, QRgb background) {
    // Returns the first and last rows holding a pixel whose grey level differs from the
    // background's by more than 40, or {-1, -1} if none does. The break moves on to the next row
    // at its first inked pixel.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(background)) > 40) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    return {top, bottom};
}

}  // namespace

// The file list as the user sees it: every row shows its letters whole. A row's ink must reach
// as high and as low as the same name drawn alone in the same font; a row lower than the font
// cuts descenders ("gif" read "qif").
TEST_F(MainWindow, FileListRowsShowEveryLetterWhole) {
    Start();
    Show();
    form->DirectoryListBox1->SetDirectory(folder);
    PickFilter(8);  // every file: "photo2.jpeg", "pic.pcx", "red.gif"...
    QListWidget* list = form->FileListBox1;
    // No selection, no current item and focus elsewhere, so no highlight or focus frame is counted
    // as ink.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    form->BitBtn1->setFocus();  // no focus frame on the list
    ASSERT_GE(list->count(), 3);
    const QRgb background = list->viewport()->palette().color(QPalette::Base).rgb();
    const QFont font = list->font();
    int rowsSeen = 0;
    for (int row = 0; row < list->count(); ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        // A row only partly in view would be cut by the viewport and is skipped.
        if (!list->viewport()->rect().contains(rect)) continue;  // not wholly in view
        const QString name = list->item(row)->text();
        SCOPED_TRACE(name.toStdString());
        const QImage drawn = list->viewport()->grab(rect).toImage();
        // The grab is in device pixels; the reference image uses the same ratio so heights compare
        // pixel for pixel.
        const qreal ratio = drawn.devicePixelRatio();

        // Three row heights tall, with the baseline one row height plus the ascent down, so the
        // reference text has room above and below and nothing in it is clipped.
        QImage alone(drawn.width(), int(rect.height() * 3 * ratio), QImage::Format_RGB32);
        alone.setDevicePixelRatio(ratio);
        alone.fill(background);
        {
            QPainter painter(&alone);
            painter.setFont(font);
            painter.setPen(list->palette().color(QPalette::Text));
            painter.drawText(QPointF(4, rect.height() + QFontMetrics(font).ascent()), name);
        }
        const auto [rowTop, rowBottom] = InkLines(drawn, background);
        const auto [top, bottom] = InkLines(alone, background);
        ASSERT_GE(top, 0);
        ASSERT_GE(rowTop, 0) << "nothing drawn";
        // Only ink heights are compared, since the row and the reference place the text at
        // different offsets.
        EXPECT_EQ(rowBottom - rowTop, bottom - top) << "letters cut";
        // Ink on the first or last line of the grab means the row edge may cut the letters.
        EXPECT_GT(rowTop, 0) << "ink on the row's edge";
        EXPECT_LT(rowBottom, drawn.height() - 1) << "ink on the row's edge";
        ++rowsSeen;
    }
    EXPECT_GE(rowsSeen, 3);
}

// Every dialog shows its whole title (window managers cut a long one in its middle) and each of
// its labels whole, at the window's font and at larger ones.
TEST_F(MainWindow, DialogsFitTheirTitlesAndLabels) {
    Start();
    Show();
    form->DirectoryListBox1->SetDirectory(folder);
    PickFilter(8);
    ClickFile("data.bin");
    THexMemo* hex = form->HexMemo1;
    // The window font at three pixel sizes: 11, 16 and 24.
    for (int pixels : {11, 16, 24}) {
        SCOPED_TRACE(pixels);
        QFont font = WindowFont();
        font.setPixelSize(pixels);
        // Both boxes are shown before SearchBox and GoToBox are read.
        hex->ShowSearchBox();
        hex->ShowGoToBox();
        const QList<QWidget*> dialogs = {hex->SearchBox(), hex->GoToBox(),
                                         static_cast<QWidget*>(about)};
        for (QWidget* dialog : dialogs) {
            // Each dialog is hidden, given the font on itself and on its labels, then shown, and
            // events are processed before anything is measured.
            dialog->hide();
            for (QLabel* label : dialog->findChildren<QLabel*>()) label->setFont(font);
            dialog->setFont(font);
            dialog->show();
            QApplication::processEvents();
            SCOPED_TRACE(dialog->windowTitle().toStdString());
            // TitleBarWidth gives the width the title needs; a narrower dialog would have its
            // title cut.
            EXPECT_GE(dialog->width(), TitleBarWidth(dialog->windowTitle()));
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->isHidden() || label->text().isEmpty()) continue;
                SCOPED_TRACE(label->text().toStdString());
                const QFontMetrics metrics(label->font());
                EXPECT_GE(label->height(), metrics.ascent() + metrics.descent());
                // The ampersand only marks the mnemonic and is not drawn, so it is removed before
                // measuring.
                EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text().remove('&')));
                // Each label must also lie wholly inside the dialog.
                EXPECT_TRUE(dialog->rect().contains(label->geometry()));
            }
            dialog->hide();
        }
    }
}
