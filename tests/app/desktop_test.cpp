// The window as the desktop reaches it: a file given with --voir, or dropped on the window from
// the file manager, lands under the filter entry of its extension in the view of that entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "Application.h"
#include "FenAbout.h"
#include "MainForm.h"
#include "ModalWatcher.h"
#include "ProgramWindows.h"

namespace {

const QString kData = QStringLiteral(MIRANDEL_TEST_DATA);

enum class Shown { kText, kPicture, kDump };

struct FileCase {
    const char* sample;  // under tests/data; "" for the generated binary file
    const char* entry;   // the filter entry it is shown under
    Shown view;
};

const FileCase kFiles[] = {
    {"txt/qt_iso-8859-1.txt", "Fichiers Texte", Shown::kText},
    {"rtf/rtfwriter_la_dame_fr.rtf", "Fichiers RTF", Shown::kText},
    {"bmp/bmpsuite_g_pal1.bmp", "Image Bitmap", Shown::kPicture},
    {"ico/wx_horse_4bpp.ico", "Icône Windows", Shown::kPicture},
    {"wmf/pillow_drawing.wmf", "MetaFichier Windows", Shown::kPicture},
    {"emf/emf2svg_test-027.emf", "MetaFichier Windows", Shown::kPicture},
    {"jpeg/go_video-005.gray.jpeg", "Image JPEG", Shown::kPicture},
    {"gif/gts_interlace.gif", "Image GIF", Shown::kPicture},
    {"pcx/kimg_indexed8.pcx", "Toutes Images", Shown::kPicture},
    {"", "Tout Fichier (binaire)", Shown::kDump},
};

class DesktopWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = QDir(dir.path()).canonicalPath();
        for (const FileCase& c : kFiles) {
            const QString path = PathOf(c);
            if (*c.sample)
                ASSERT_TRUE(QFile::copy(kData + "/" + c.sample, path)) << c.sample;
            else
                WriteBinary(path);
        }
        Application->SetTitle("Le Mirandel");
    }

    void TearDown() override { windows.Stop(); }

    QString PathOf(const FileCase& c) const {
        return folder + "/" + (*c.sample ? QFileInfo(c.sample).fileName() : "octets.bin");
    }

    static void WriteBinary(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x00\x01\xFE\xFFMirandel", 12));
    }

    // Creates both windows as the process entry does, the command line given.
    void Start(const QStringList& arguments = {}) {
        windows.Start(arguments);
        form = windows.form.get();
        about = windows.about.get();
    }
    void Show() { windows.Show(); }

    // What a drag from the file manager delivers to Target: enter, then the drop. Answers whether
    // the window took it.
    static bool Drop(QWidget* Target, const QList<QUrl>& Urls) {
        QMimeData data;
        data.setUrls(Urls);
        const QPoint at(Target->width() / 2, Target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &drop);
        QApplication::processEvents();  // the window shows the file once the drop is over
        return drop.isAccepted();
    }

    // The file is shown as a click on it under its entry would show it.
    void ExpectShown(const FileCase& c) {
        const QString path = PathOf(c);
        EXPECT_EQ(form->FilterComboBox1->currentText(), QString::fromUtf8(c.entry));
        EXPECT_EQ(form->FileListBox1->GetFileName(), path);
        QWidget* const views[] = {form->RichEdit1, form->Image1, form->HexMemo1};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(views[i]->isHidden(), i != int(c.view)) << "view " << i;
        switch (c.view) {
            case Shown::kText:
                EXPECT_FALSE(form->RichEdit1->Lines->GetText().trimmed().isEmpty());
                break;
            case Shown::kPicture: {
                const TGraphic* graphic = form->Image1->Picture()->GetGraphic();
                ASSERT_NE(graphic, nullptr);
                EXPECT_GT(form->Image1->Picture()->GetWidth(), 0);
                break;
            }
            case Shown::kDump:
                EXPECT_EQ(form->HexMemo1->TabSize, QFileInfo(path).size());
                break;
        }
    }

    QTemporaryDir dir;
    QString folder;
    ProgramWindows windows;
    TForm1* form = nullptr;
    TFAboutBox* about = nullptr;
};

TEST_F(DesktopWindow, VoirShowsEachFormatUnderItsEntryAndKeepsItOnceShown) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.entry + std::string(" ") + c.sample);
        ModalWatcher watcher;
        Start({"--voir", PathOf(c)});
        ExpectShown(c);
        Show();  // the first activation leaves the entry that shows the file
        ExpectShown(c);
        EXPECT_TRUE(watcher.boxes.empty());
        TearDown();
    }
}

TEST_F(DesktopWindow, ADroppedFileIsShownAsVoirShowsIt) {
    ModalWatcher watcher;
    Start();
    Show();
    int n = 0;
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.entry + std::string(" ") + c.sample);
        // Dropped on whatever lies under the mouse: the window, a list, a text view.
        QWidget* const targets[] = {form, form->FileListBox1->viewport(),
                                    form->RichEdit1->viewport(), form->HexMemo1->viewport(),
                                    form->Panel1};
        QWidget* target = targets[n++ % std::size(targets)];
        ASSERT_TRUE(Drop(target, {QUrl::fromLocalFile(PathOf(c))}));
        ExpectShown(c);
    }
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(DesktopWindow, ADroppedFileThatCannotBeShownGetsTheBoxOfAClick) {
    ModalWatcher watcher;
    QFile fake(folder + "/faux.jpg");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("no JPEG data here");
    fake.close();
    Start();
    Show();
    ASSERT_TRUE(Drop(form->RichEdit1->viewport(), {QUrl::fromLocalFile(fake.fileName())}));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].caption, "Erreur");
    EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8("Format graphique non supporté"));
    EXPECT_EQ(form->FilterComboBox1->currentText(), "Image JPEG");
    EXPECT_FALSE(form->Image1->isHidden());
    EXPECT_EQ(form->Image1->Picture()->GetGraphic(), nullptr);
}

TEST_F(DesktopWindow, DropsThatAreNoLocalFileAreLeftToTheControls) {
    ModalWatcher watcher;
    Start();
    Show();
    EXPECT_FALSE(Drop(form, {QUrl("https://www.example.org/image.gif")}));
    EXPECT_FALSE(Drop(form, {}));
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 0);
    EXPECT_FALSE(form->HexMemo1->isHidden());
    EXPECT_EQ(form->HexMemo1->Tab, nullptr);
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(DesktopWindow, ADroppedFolderIsOpenedInTheLists) {
    ModalWatcher watcher;
    ASSERT_TRUE(QDir(folder).mkdir("Sous-dossier"));
    Start();
    Show();
    ASSERT_TRUE(
        Drop(form->FileListBox1->viewport(), {QUrl::fromLocalFile(folder + "/Sous-dossier")}));
    EXPECT_EQ(form->DirectoryListBox1->GetDirectory(), folder + "/Sous-dossier");
    EXPECT_FALSE(form->HexMemo1->isHidden());
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(DesktopWindow, VoirOnAMissingFileShowsTheFileListErrorThenTheWindow) {
    ModalWatcher watcher;
    Start({"--voir", folder + "/absent.gif"});
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].caption, "Le Mirandel");
    EXPECT_TRUE(watcher.boxes[0].text.contains("absent.gif"));
    Show();  // nothing shown, so the activation brings the text files back as usual
    EXPECT_EQ(form->FilterComboBox1->GetItemIndex(), 0);
    EXPECT_FALSE(form->HexMemo1->isHidden());
    EXPECT_EQ(form->HexMemo1->Tab, nullptr);
}

}  // namespace
