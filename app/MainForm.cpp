#include "MainForm.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <cstdint>
#include <limits>

#include "Application.h"
#include "Art.h"
#include "CloseButton.h"
#include "FenAbout.h"
#include "FilterTable.h"
#include "Streams.h"
#include "WindowFont.h"

TForm1* Form1 = nullptr;

static_assert(kFilterEntries[TForm1::kTextFiles].View == TView::kText);
static_assert(kFilterEntries[TForm1::kHexEntry].View == TView::kDump);

namespace {

const char* const kCannotRead = "Impossible de lire le fichier";
const char* const kTooLargeForDump =
    "Fichier trop grand pour le vidage hexadécimal : 2 Go au plus (2 147 483 647 octets)";
const char* const kUnsupportedPicture = "Format graphique non supporté";
const char* const kErrorCaption = "Erreur";

// A file handle closed on every path out of the hex branch.
class TFileHandle {
  public:
    explicit TFileHandle(int handle) : handle_(handle) {}
    ~TFileHandle() {
        if (handle_ >= 0) FileClose(handle_);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return handle_; }

  private:
    int handle_;
};

// The hourglass over the window while the dump is rebuilt, taken down also when the rebuild
// fails, so that an error never leaves the window looking busy.
class THourGlass {
  public:
    explicit THourGlass(TForm* form) : form_(form) { form_->SetCursor(crHourGlass); }
    ~THourGlass() { form_->SetCursor(crDefault); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

  private:
    TForm* form_;
};

}  // namespace

TForm1::TForm1(const QStringList& Arguments, QWidget* Parent)
    : TForm(466, 422, Parent), commandLine_(ParseCommandLine(Arguments)) {
    SetCaption("Mirandel de fichiers");
    setFont(WindowFont());
    Icon.SetImage(MirandelIcon());
    SetIcon(QIcon(QPixmap::fromImage(Icon.Image())));
    LoadLayout();
    AcceptFileDrops();
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
    DoCreate();
}

// The form description: every control at its designed place (client pixels; the three views
// relative to Panel1), in the order the window creates them.
void TForm1::LoadLayout() {
    // Meant to lie beneath every other control, drawn on the window's own surface: created
    // first, so everything else lies above it. It never shows anything.
    MImage1 = new TMImage(this);
    MImage1->setGeometry(240, 112, 105, 105);

    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->setGeometry(16, 8, 209, 153);
    DirectoryListBox1->SetItemHeight(16);

    DriveComboBox1 = new TDriveComboBox(this);
    DriveComboBox1->setGeometry(16, 168, 153, 19);

    FileListBox1 = new TFileListBox(this);
    FileListBox1->setGeometry(248, 8, 193, 153);
    FileListBox1->SetItemHeight(13);
    FileListBox1->SetMask("*.txt");
    FileListBox1->OnClick = [this](TObject* Sender) { FileListBox1Change(Sender); };

    FilterComboBox1 = new TFilterComboBox(this);
    FilterComboBox1->setGeometry(256, 168, 145, 21);
    FilterComboBox1->SetFilter(FilterText());

    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    FilterComboBox1->SetFileList(FileListBox1);

    BitBtn1 = MakeCloseButton(this, 256, 392, [this](TObject* Sender) { BitBtn1Click(Sender); });

    Panel1 = new TPanel(this);
    Panel1->setGeometry(8, 200, 449, 177);
    Panel1->SetBevelOuter(bvRaised);
    Panel1->SetBevelWidth(1);

    // The three views, stacked in creation order: the hex view lies on top.
    Image1 = new TImage(Panel1);
    Image1->setGeometry(Panel1->ClientRect());  // 1, 1, 447, 175
    Image1->SetStretch(true);
    Image1->SetCenter(true);
    Image1->hide();

    RichEdit1 = new TRichEdit(Panel1);
    RichEdit1->setGeometry(Panel1->ClientRect());
    RichEdit1->SetScrollBars(ssBoth);
    RichEdit1->SetWordWrap(false);
    RichEdit1->hide();

    BitBtn2 = new TBitBtn(this);
    BitBtn2->setGeometry(120, 392, 75, 25);
    BitBtn2->SetCaption("A &Propos...");
    BitBtn2->SetGlyph(QuestionGlyph(), 1);
    BitBtn2->OnClick = [this](TObject* Sender) { BitBtn2Click(Sender); };

    HexMemo1 = new THexMemo(Panel1);
    HexMemo1->setGeometry(0, 0, 449, 177);  // the whole panel, bevel included
    HexMemo1->SetModif(false);

    // Tab order: the four browsing controls, the close button, the panel's views, the about button.
    QWidget* const tabOrder[] = {DirectoryListBox1, DriveComboBox1, FileListBox1, FilterComboBox1,
                                 BitBtn1,           RichEdit1,      HexMemo1,     BitBtn2};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    FilterComboBox1->setFocus();
}

// A file named on the command line opens before the window shows: a plain argument in the hex
// view, a file given with --voir under the filter entry of its extension.
void TForm1::FormCreate(TObject*) {
    if (!commandLine_.ViewFile.isEmpty()) {
        ShowFile(commandLine_.ViewFile);
        keepFilterOnce_ = true;  // not reached when the file list refused the path
        return;
    }
    if (commandLine_.DumpFile.isEmpty()) return;
    FilterComboBox1->SetItemIndex(kHexEntry);
    FileListBox1->SetFileName(commandLine_.DumpFile);
    FileListBox1Change(this);
}

// What a user does to see this file: picks the filter entry of its extension (the file list
// takes the entry's mask), goes to the file's folder and clicks the file.
void TForm1::ShowFile(const QString& FileName) {
    if (QFileInfo(FileName).isDir()) return DirectoryListBox1->SetDirectory(FileName);
    const int entry = FilterEntryFor(FileName);
    FilterComboBox1->SetItemIndex(entry);
    FileListBox1->SetMask(FilterComboBox1->GetMaskOf(entry));
    FileListBox1->SetFileName(FileName);
    FileListBox1Change(this);
}

namespace {

// The first local file a drag carries, or nothing.
QString DraggedFile(const QMimeData* Data) {
    if (Data && Data->hasUrls())
        for (const QUrl& url : Data->urls())
            if (url.isLocalFile()) return url.toLocalFile();
    return QString();
}

}  // namespace

// Controls that take drops themselves (the text views) would insert the file's address as text:
// the window sees every drag first.
void TForm1::AcceptFileDrops() {
    setAcceptDrops(true);
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return TForm::eventFilter(Watched, Event);
    auto* drop = static_cast<QDropEvent*>(Event);
    const QString file = DraggedFile(drop->mimeData());
    if (file.isEmpty()) return TForm::eventFilter(Watched, Event);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // Shown once the drop is over: the file manager waits for the drop to end, and showing the
    // file may open a box that waits for the user.
    if (type == QEvent::Drop)
        QMetaObject::invokeMethod(
            this, [this, file] { Application->Guard([this, file] { ShowFile(file); }); },
            Qt::QueuedConnection);
    return true;
}

// Each activation brings the filter back to the text files, whatever was chosen before; only the
// first one after a start with --voir keeps the entry that shows its file.
void TForm1::FormActivate(TObject*) {
    if (keepFilterOnce_) {
        keepFilterOnce_ = false;
        return;
    }
    FilterComboBox1->SetItemIndex(kTextFiles);
    FileListBox1->SetMask(FilterComboBox1->GetMaskOf(kTextFiles));
}

void TForm1::FileListBox1Change(TObject*) {
    const int entry = FilterComboBox1->GetItemIndex();
    if (entry < 0 || entry >= kFilterEntryCount) return;
    const QString fileName = FileListBox1->GetFileName();
    switch (kFilterEntries[entry].View) {
        case TView::kText:
            return LoadText(fileName);
        case TView::kPicture:
            return LoadPicture(fileName);
        case TView::kDump:
            return LoadDump(fileName);
    }
}

void TForm1::LoadText(const QString& FileName) {
    try {
        RichEdit1->Lines->LoadFromFile(FileName);
    } catch (...) {  // whatever stops the load, the user gets the same box
        CannotRead();
    }
    ShowOnly(RichEdit1);
}

// Errors of other kinds leave the handler untouched: the application's error display shows them
// and no view is switched.
void TForm1::LoadPicture(const QString& FileName) {
    try {
        Image1->Picture()->LoadFromFile(FileName);
    } catch (const EInvalidGraphic&) {
        Application->MessageBox(kUnsupportedPicture, kErrorCaption, MB_ICONERROR);
    } catch (const EInOutError&) {
        CannotRead();
    }
    ShowOnly(Image1);
}

// Reads the whole file into a new array and hands it to the hex view. The file is opened sharing
// nothing: while another program holds a lock on it, it cannot be read. On a failed open or
// allocation the view keeps its array and its text. Bytes the file no longer has when they are read
// (it shrank meanwhile) show as zeros, never as stale memory.
void TForm1::LoadDump(const QString& FileName) {
    TFileHandle file(FileOpen(FileName, fmOpenRead | fmShareExclusive));
    if (file.Get() < 0) {
        CannotRead();
        return ShowOnly(HexMemo1);
    }
    // The view counts in 32 bits: 2 GiB or more does not fit, nor does a failed seek.
    const int64_t length = FileSeek(file.Get(), 0, soFromEnd);
    if (length > std::numeric_limits<int32_t>::max()) {
        Application->MessageBox(kTooLargeForDump, kErrorCaption, MB_ICONERROR);
        return ShowOnly(HexMemo1);
    }
    unsigned char* bytes = length >= 0 ? THexMemo::ReadTab(file.Get(), unsigned(length)) : nullptr;
    if (!bytes) {
        CannotRead();
        return ShowOnly(HexMemo1);
    }
    if (HexMemo1->Tab) THexMemo::DeleteTab(HexMemo1->Tab);
    HexMemo1->Tab = bytes;
    HexMemo1->TabSize = unsigned(length);

    {
        THourGlass busy(this);
        HexMemo1->Update();
        HexMemo1->UpdateLine(0);
        HexMemo1->SetSelStart(0);
    }
    ShowOnly(HexMemo1);
}

void TForm1::ShowOnly(QWidget* View) {
    View->show();
    for (QWidget* other : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(RichEdit1),
                           static_cast<QWidget*>(HexMemo1)})
        if (other != View) other->hide();
}

void TForm1::CannotRead() {
    Application->MessageBox(kCannotRead, kErrorCaption, MB_ICONERROR);
}

void TForm1::BitBtn1Click(TObject*) {
    Close();
}

void TForm1::BitBtn2Click(TObject*) {
    FAboutBox->LTitre->SetCaption("Le Mirandel");
    FAboutBox->LVersion->SetCaption("Version " MIRANDEL_VERSION);
    auto icon = std::make_unique<TIcon>();
    icon->Assign(&Icon);
    FAboutBox->Image1->Picture()->Adopt(std::move(icon));
    FAboutBox->ShowModal();
}
