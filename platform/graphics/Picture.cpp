// The picture holder and the registry of picture classes by file extension, with the classes
// the class library registers at start-up (bitmaps, icons, JPEG pictures).
#include <QFileInfo>
#include <mutex>
#include <vector>

#include "Graphics.h"
#include "Jpeg.h"

// ---- TPicture and the registry ----------------------------------------------------------------

namespace {
struct FileFormat {
    QString extension;
    QString description;
    TGraphicClass cls;
};
struct Registry {
    std::mutex lock;
    std::vector<FileFormat> formats;  // oldest first
    std::vector<std::pair<unsigned, TGraphicClass>> clipboard;
    std::vector<QString> clipboardNames;
};
Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives until exit: units unregister at shutdown
    return *registry;
}
}  // namespace

void TPicture::RegisterFileFormat(const QString& Extension, const QString& Description,
                                  TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.formats.push_back({Extension.toLower(), Description, Class});
}

void TPicture::UnregisterGraphicClass(TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.formats, [&](const FileFormat& f) { return f.cls == Class; });
    std::erase_if(r.clipboard, [&](const auto& c) { return c.second == Class; });
}

TGraphicClass TPicture::FindFileFormat(const QString& Extension) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const QString ext = Extension.toLower();
    for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
        if (it->extension == ext) return it->cls;
    return nullptr;
}

QString TPicture::FileFormatDescription(const QString& Extension) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const QString ext = Extension.toLower();
    for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
        if (it->extension == ext) return it->description;
    return {};
}

void TPicture::RegisterClipboardFormat(unsigned Format, TGraphicClass Class) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.clipboard.emplace_back(Format, Class);
}

unsigned TPicture::RegisterClipboardFormatName(const QString& Name) {
    // Numbers from 0xC000 up, as registered clipboard formats are numbered.
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (size_t i = 0; i < r.clipboardNames.size(); ++i)
        if (r.clipboardNames[i].compare(Name, Qt::CaseInsensitive) == 0)
            return unsigned(0xC000 + i);
    r.clipboardNames.push_back(Name);
    return unsigned(0xC000 + r.clipboardNames.size() - 1);
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::GraphicChanged(TObject*) {
    if (OnChange) OnChange(this);
}

void TPicture::Adopt(std::unique_ptr<TGraphic> Value) {
    if (Value) {
        Value->OnChange = [this](TObject* s) { GraphicChanged(s); };
        Value->OnProgress = [this](TObject* s, TProgressStage st, uint8_t pct, bool redraw,
                                   const TRect& r, const QString& msg) {
            if (OnProgress) OnProgress(s, st, pct, redraw, r, msg);
        };
    }
    // The old picture goes after the new one is in place, so that a holder repainting on the
    // change never sees a destroyed object.
    std::unique_ptr<TGraphic> old = std::move(graphic_);
    graphic_ = std::move(Value);
    old.reset();
    GraphicChanged(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
    if (Value == graphic_.get()) return;
    if (!Value) {
        Adopt(nullptr);
        return;
    }
    // A copy of the same kind where the kind is known here; any other picture becomes a bitmap.
    std::unique_ptr<TGraphic> copy;
    if (dynamic_cast<TIcon*>(Value))
        copy = std::make_unique<TIcon>();
    else
        copy = std::make_unique<TBitmap>();
    copy->Assign(Value);
    Adopt(std::move(copy));
}

TBitmap* TPicture::GetBitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
    Adopt(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

int TPicture::GetWidth() const {
    return graphic_ ? graphic_->GetWidth() : 0;
}
int TPicture::GetHeight() const {
    return graphic_ ? graphic_->GetHeight() : 0;
}

void TPicture::LoadFromFile(const QString& FileName) {
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    TGraphicClass cls = FindFileFormat(ext);
    if (!cls) throw EInvalidGraphic(Exception::Fmt(resstr::SUnknownExtension, {ext}));
    std::unique_ptr<TGraphic> graphic(cls->create());
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(FileName);  // on an error the new object goes, the old one stays
    Adopt(std::move(graphic));
}

void TPicture::Assign(TPersistent* Source) {
    if (!Source) {
        Adopt(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(picture->GetGraphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(Source);
    }
}

// ---- unit start-up: the picture classes the class library brings
// ----------------------------------------------------------------------------

extern "C" {
int mirandel_unit_graphics = 0;
}
namespace {
const bool registered = [] {
    TPicture::RegisterFileFormat("ico", "Icône", GraphicClassOf<TIcon>("TIcon"));
    TPicture::RegisterFileFormat("bmp", "Bitmap", GraphicClassOf<TBitmap>("TBitmap"));
    TGraphicClass jpeg = GraphicClassOf<TJPEGImage>("TJPEGImage");
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", jpeg);
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", jpeg);
    return true;
}();
}  // namespace
