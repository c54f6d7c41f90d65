#include "FileCtrl.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "Application.h"
#include "SysUtils.h"

// ---- masks ------------------------------------------------------------------------------------

namespace {

// Matches one pattern against a name, both already case-folded. Classic greedy "*" with one
// backtracking point: linear in practice and never recursive, whatever the pattern.
bool MatchesPattern(QStringView name, QStringView pattern) {
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

bool HasWildcard(QStringView pattern) {
    return pattern.contains(u'*') || pattern.contains(u'?');
}

QStringList SplitMask(const QString& mask) {
    QStringList patterns;
    for (const QString& part : mask.split(u';', Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed().toCaseFolded();
        if (!pattern.isEmpty()) patterns << pattern;
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");  // an empty mask lists everything
    return patterns;
}

bool MatchesAny(const QString& foldedName, const QStringList& patterns) {
    for (const QString& pattern : patterns) {
        if (MatchesPattern(foldedName, pattern)) return true;
        // "x.*" also names "x" without an extension, as the masks' home system has it.
        if (pattern.endsWith(QLatin1String(".*")) && !foldedName.contains(u'.') &&
            MatchesPattern(foldedName, QStringView(pattern).chopped(2)))
            return true;
    }
    return false;
}

// Names sorted as a user reads them: case ignored, ties broken by case so the order is stable.
void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QString AbsoluteFolder(const QString& base, const QString& path) {
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

[[noreturn]] void RaiseNotFound(const QString& path) {
    throw EInOutError(Exception::Fmt("Le fichier \"%s\" est introuvable", {path}));
}

QString CheckedFolder(const QString& base, const QString& path) {
    const QString folder = AbsoluteFolder(base, path);
    if (!QFileInfo(folder).isDir()) RaiseNotFound(folder);
    return folder;
}

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Item roles used by the lists' delegate.
constexpr int kIndentRole = Qt::UserRole + 1;  // indentation level of a folder entry
constexpr int kPathRole = Qt::UserRole + 2;    // full path of a folder entry

// Draws list entries at the designed item height, or taller when the font needs it: the
// designed heights were made for a font of 11 pixels whose letters fit in 13, which a font of
// the same size here does not (descenders were cut: "gif" read "qif"). Folder entries are
// indented by their level, the way a folder tree reads.
class TListItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int itemHeight = 16;
    static constexpr int kIndent = 8;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        return {QStyledItemDelegate::sizeHint(option, index).width() + Indent(index),
                std::max(itemHeight, FullTextHeight(item.font))};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

  private:
    static int Indent(const QModelIndex& index) {
        return index.data(kIndentRole).toInt() * kIndent;
    }
};

}  // namespace

int FullTextHeight(const QFont& Font) {
    const QFontMetrics metrics(Font);
    // A pixel above and below: the text is centred in its row and rounded to whole pixels.
    return metrics.ascent() + metrics.descent() + 2;
}

namespace {

TListItemDelegate* InstallDelegate(QListWidget* list, int itemHeight) {
    auto* delegate = new TListItemDelegate(list);
    delegate->itemHeight = itemHeight;
    list->setItemDelegate(delegate);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return delegate;
}

void SetDelegateItemHeight(QListWidget* list, int value) {
    static_cast<TListItemDelegate*>(list->itemDelegate())->itemHeight = value;
    list->doItemsLayout();
}

int DelegateItemHeight(const QListWidget* list) {
    return static_cast<TListItemDelegate*>(list->itemDelegate())->itemHeight;
}

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QString VolumeText(const TVolume& volume) {
    return volume.Label.isEmpty() ? volume.RootPath
                                  : QStringLiteral("%1 [%2]").arg(volume.RootPath, volume.Label);
}

}  // namespace

bool MatchesMask(const QString& FileName, const QString& Mask) {
    return MatchesAny(FileName.toCaseFolded(), SplitMask(Mask));
}

// ---- TFittedComboBox --------------------------------------------------------------------------

TFittedComboBox::TFittedComboBox(QWidget* Parent) : QComboBox(Parent) {
    FitHeight();
}

void TFittedComboBox::changeEvent(QEvent* Event) {
    QComboBox::changeEvent(Event);
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) FitHeight();
}

void TFittedComboBox::FitHeight() {
    const QFontMetrics metrics(font());
    const int frame = style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, nullptr, this);
    setMinimumHeight(metrics.ascent() + metrics.descent() + 2 * frame);
}

// ---- TDriveComboBox ---------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* Parent)
    : TFittedComboBox(Parent), mountWatcher_(new TMountWatcher(this, [this] { Refresh(); })) {
    Refresh();
    ShowVolumeOf(QDir::currentPath());
    // activated() comes from the user only; setting the index from code stays silent.
    connect(this, &QComboBox::activated, this,
            [this](int index) { Application->Guard([&] { UserPicked(index); }); });
}

void TDriveComboBox::Refresh() {
    SetVolumes(UserVolumes());
}

void TDriveComboBox::SetVolumes(const std::vector<TVolume>& Volumes) {
    const QString selected = GetDrive();
    QSignalBlocker silent(this);
    clear();
    for (const TVolume& volume : Volumes) addItem(VolumeText(volume), volume.RootPath);
    setCurrentIndex(findData(selected));
    // The volume shown went away: the one that now holds the folder list's folder.
    if (currentIndex() < 0 && dirList_) ShowVolumeOf(dirList_->GetDirectory());
}

QString TDriveComboBox::GetDrive() const {
    return currentData().toString();
}

void TDriveComboBox::ShowVolumeOf(const QString& Path) {
    const QString path = QDir::cleanPath(Path);
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        const bool holds = root == u"/" || path == root || path.startsWith(root + u'/');
        if (holds && root.size() > bestLength) best = i, bestLength = root.size();
    }
    QSignalBlocker silent(this);
    setCurrentIndex(best);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* Value) {
    if (dirList_) dirList_->driveCombo_ = nullptr;
    dirList_ = Value;
    if (!dirList_) return;
    dirList_->driveCombo_ = this;
    ShowVolumeOf(dirList_->GetDirectory());
}

void TDriveComboBox::showPopup() {
    Refresh();
    QComboBox::showPopup();
}

void TDriveComboBox::UserPicked(int Index) {
    const QString root = itemData(Index).toString();
    if (dirList_) dirList_->SetDrive(root);
    if (OnChange) OnChange(this);
}

// ---- TDirectoryListBox ------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* Parent) : QListWidget(Parent) {
    InstallDelegate(this, 16);
    directory_ = QDir::cleanPath(QDir::currentPath());
    ReadFolders();
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Application->Guard([&] { OpenItem(row(item)); }); });
}

void TDirectoryListBox::SetItemHeight(int Value) {
    SetDelegateItemHeight(this, Value);
}
int TDirectoryListBox::GetItemHeight() const {
    return DelegateItemHeight(this);
}

QString TDirectoryListBox::GetItemPath(int Index) const {
    const QListWidgetItem* entry = item(Index);
    return entry ? entry->data(kPathRole).toString() : QString();
}

void TDirectoryListBox::SetDirectory(const QString& Value) {
    // Going to a folder, even the current one, reads it afresh: what a user sees there is what
    // the folder holds now.
    directory_ = CheckedFolder(directory_, Value);
    ReadFolders();
    if (fileList_) fileList_->SetDirectory(directory_);
    if (driveCombo_) driveCombo_->ShowVolumeOf(directory_);
}

void TDirectoryListBox::SetFileList(TFileListBox* Value) {
    if (fileList_) fileList_->dirList_ = nullptr;
    fileList_ = Value;
    if (!fileList_) return;
    fileList_->dirList_ = this;
    fileList_->SetDirectory(directory_);
}

void TDirectoryListBox::OpenItem(int Index) {
    const QString path = GetItemPath(Index);
    if (path.isEmpty()) return;
    SetDirectory(path);
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* Event) {
    if (IsEnterKey(Event)) {  // Enter opens the entry; it never reaches the window's default button
        Application->Guard([&] { OpenItem(currentRow()); });
        return;
    }
    QListWidget::keyPressEvent(Event);
}

void TDirectoryListBox::ReadFolders() {
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QSignalBlocker silent(this);
    clear();

    // The ancestors, from the root down to the current folder, each one level deeper.
    QStringList ancestors;
    for (QDir dir(directory_);; dir.cdUp()) {
        ancestors.prepend(dir.absolutePath());
        if (dir.isRoot()) break;
    }
    int level = 0;
    for (const QString& path : ancestors) {
        const QString name = level == 0 ? path : QFileInfo(path).fileName();
        auto* entry = new QListWidgetItem(openIcon, name, this);
        entry->setData(kIndentRole, level++);
        entry->setData(kPathRole, path);
    }
    const int current = count() - 1;

    // Then the sub-folders of the current one, hidden ones left out as the file list does.
    QStringList folders = QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    SortNames(folders);
    for (const QString& name : folders) {
        auto* entry = new QListWidgetItem(closedIcon, name, this);
        entry->setData(kIndentRole, level);
        entry->setData(kPathRole, JoinPath(directory_, name));
    }
    setCurrentRow(current);
    scrollToItem(item(current), QAbstractItemView::PositionAtCenter);
}

// ---- TFileListBox -----------------------------------------------------------------------------

TFileListBox::TFileListBox(QWidget* Parent) : QListWidget(Parent) {
    InstallDelegate(this, 13);
    directory_ = QDir::cleanPath(QDir::currentPath());
    ReadFileNames();
    // A mouse click raises the event even on the entry already selected: clicking a file again
    // shows it again. Keyboard moves are caught in keyPressEvent.
    connect(this, &QListWidget::itemClicked, this, [this] { Click(); });
}

void TFileListBox::SetItemHeight(int Value) {
    SetDelegateItemHeight(this, Value);
}
int TFileListBox::GetItemHeight() const {
    return DelegateItemHeight(this);
}

void TFileListBox::SetDirectory(const QString& Value) {
    directory_ = CheckedFolder(directory_, Value);
    ReadFileNames();
}

void TFileListBox::SetMask(const QString& Value) {
    if (Value == mask_) return;
    mask_ = Value;
    ReadFileNames();
}

QString TFileListBox::GetFileName() const {
    const QListWidgetItem* entry = currentItem();
    return entry && entry->isSelected() ? JoinPath(directory_, entry->text()) : QString();
}

// Moves to the folder of Value and selects the file. A path that is a folder only moves there; a
// name part with "*" or "?" becomes the mask; a file the mask hides becomes the mask itself, so
// that the file is listed and selected. Nothing happens for "" or the file already selected.
void TFileListBox::SetFileName(const QString& Value) {
    if (Value.isEmpty()) return;
    const QString path = AbsoluteFolder(directory_, Value);
    if (path == GetFileName()) return;

    const QFileInfo info(path);
    const bool isFolder = info.isDir();
    const QString folder = isFolder ? path : info.absolutePath();
    const QString name = isFolder ? QString() : info.fileName();
    const bool pattern = HasWildcard(name);
    // Only ordinary files can be selected: a pipe or a device would block whoever reads it.
    if (!QFileInfo(folder).isDir() || (!isFolder && !pattern && !info.isFile()))
        RaiseNotFound(path);

    if (dirList_)
        dirList_->SetDirectory(folder);
    else
        SetDirectory(folder);
    if (pattern) {
        SetMask(name);
        return;
    }
    if (name.isEmpty()) return;
    if (FindName(name) < 0) SetMask(name);
    SelectRow(FindName(name));
}

int TFileListBox::FindName(const QString& Name) const {
    int caseless = -1;
    for (int row = 0; row < count(); ++row) {
        const QString text = item(row)->text();
        if (text == Name) return row;
        if (caseless < 0 && text.compare(Name, Qt::CaseInsensitive) == 0) caseless = row;
    }
    return caseless;
}

void TFileListBox::SelectRow(int Row) {
    QSignalBlocker silent(this);
    setCurrentRow(Row);
    if (Row >= 0) scrollToItem(item(Row));
}

void TFileListBox::ReadFileNames() {
    const QStringList patterns = SplitMask(mask_);
    // Hidden files are listed only when a pattern names one exactly: a user who asks for
    // ".profile" by name wants to see it.
    QStringList names;
    for (const QString& name : QDir(directory_).entryList(QDir::Files | QDir::Hidden)) {
        const QString folded = name.toCaseFolded();
        const bool hidden = name.startsWith(u'.');
        if (hidden ? patterns.contains(folded) : MatchesAny(folded, patterns)) names << name;
    }
    SortNames(names);
    QSignalBlocker silent(this);
    clear();
    addItems(names);
    setCurrentRow(-1);
}

void TFileListBox::keyPressEvent(QKeyEvent* Event) {
    const int before = currentRow();
    const bool wasSelected = currentItem() && currentItem()->isSelected();
    QListWidget::keyPressEvent(Event);  // Enter is ignored there and goes on to the window
    if (currentRow() != before || (currentItem() && currentItem()->isSelected() != wasSelected))
        Click();
}

void TFileListBox::Click() {
    if (OnClick) Application->Guard([&] { OnClick(this); });
}

// ---- TFilterComboBox --------------------------------------------------------------------------

TFilterComboBox::TFilterComboBox(QWidget* Parent) : TFittedComboBox(Parent) {
    connect(this, &QComboBox::activated, this,
            [this](int index) { Application->Guard([&] { UserPicked(index); }); });
}

void TFilterComboBox::SetFilter(const QString& Value) {
    filter_ = Value;
    const QStringList parts = Value.split(u'|');
    QSignalBlocker silent(this);
    clear();
    masks_.clear();
    // A description without a mask lists every file.
    for (qsizetype i = 0; i + 1 <= parts.size() && !(parts.size() == 1 && parts[0].isEmpty());
         i += 2) {
        addItem(parts[i]);
        masks_ << (i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*.*"));
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

void TFilterComboBox::SetItemIndex(int Value) {
    QSignalBlocker silent(this);
    setCurrentIndex(Value >= 0 && Value < count() ? Value : -1);
}

QString TFilterComboBox::GetMaskOf(int Index) const {
    return Index >= 0 && Index < masks_.size() ? masks_[Index] : QString();
}

QString TFilterComboBox::GetMask() const {
    return GetMaskOf(currentIndex());
}

void TFilterComboBox::UserPicked(int Index) {
    if (fileList_) fileList_->SetMask(GetMaskOf(Index));
    if (OnChange) OnChange(this);
}
