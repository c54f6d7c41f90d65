/*
 * Keeps two registries, one mapping label bytes to extension classes and one mapping an
 * application identifier plus authentication code to classes, and uses them to choose the class
 * for a block about to be read. The label picks a first class, whose FindSubExtension may refine
 * the choice by peeking at the following bytes, and then the stream is put back. The registries
 * are built on first use with the built-in classes, grow through RegisterExtension, and are
 * deleted by FreeExtensionRegistries. The rest are field accessors: the graphic control extension
 * keeps its frame's transparency flag and control-extension pointer in step with itself, and the
 * text and application extensions map indexes and text onto their records.
 */
#include "GIFExtensions.h"

#include <algorithm>
#include <cstring>

#include "GIFStreamIO.h"

// ---- registries --------------------------------------------------------------------------------

namespace {
// Extension classes by label byte. A lookup scans from the newest registration, so a later
// registration of the same label takes precedence.
class TExtensionList {
  public:
    TExtensionList() {
        // The four GIF 89a extension labels: plain text, graphic control, comment and application.
        entries_ = {{0x01, TGIFTextExtension::ClassInfo()},
                    {0xF9, TGIFGraphicControlExtension::ClassInfo()},
                    {0xFE, TGIFCommentExtension::ClassInfo()},
                    {0xFF, TGIFApplicationExtension::ClassInfo()}};
    }
    void Add(uint8_t label, TGIFExtensionClass cls) { entries_.push_back({label, cls}); }
    TGIFExtensionClass Find(uint8_t label) const {
        // The reverse scan makes later registrations win; an unknown label answers null.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->label == label) return it->cls;
        return nullptr;
    }

  private:
    struct Entry {
        uint8_t label;
        TGIFExtensionClass cls;
    };
    std::vector<Entry> entries_;
};

// Application extension classes by identifier and authentication code, compared on all 11
// bytes, case included.
class TAppExtensionList {
  public:
    TAppExtensionList() {
        // Both identifiers map to the looping class, and a later Add of either one takes over.
        Add(Rec("NETSCAPE2.0"), TGIFAppExtNSLoop::ClassInfo());
        Add(Rec("ANIMEXTS1.0"), TGIFAppExtNSLoop::ClassInfo());
    }
    void Add(const TGIFApplicationRec& rec, TGIFAppExtensionClass cls) {
        entries_.push_back({rec, cls});
    }
    TGIFAppExtensionClass Find(const TGIFApplicationRec& rec) const {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (std::memcmp(&it->rec, &rec, sizeof rec) == 0) return it->cls;
        return nullptr;
    }
    // The parameter type accepts only literals of exactly 11 characters plus the terminating zero.
    static TGIFApplicationRec Rec(const char (&text)[12]) {
        TGIFApplicationRec rec;
        std::memcpy(&rec, text, sizeof rec);
        return rec;
    }

  private:
    struct Entry {
        TGIFApplicationRec rec;
        TGIFAppExtensionClass cls;
    };
    std::vector<Entry> entries_;
};

// Plain pointers, not owning wrappers: they have no destructor of their own, so unit shutdown
// (run among the other static destructors, in no set order) frees them exactly once.
TExtensionList* extensionRegistry = nullptr;
TAppExtensionList* appExtensionRegistry = nullptr;

TExtensionList& ExtensionRegistry() {
    // Building on first use means a registration made from any static initializer finds a
    // registry, whatever the initialization order.
    if (!extensionRegistry) extensionRegistry = new TExtensionList;
    return *extensionRegistry;
}

TAppExtensionList& AppExtensionRegistry() {
    if (!appExtensionRegistry) appExtensionRegistry = new TAppExtensionList;
    return *appExtensionRegistry;
}
}  // namespace

// Resetting the pointers lets a later use build fresh registries holding only the built-in
// entries, and a second call deletes nothing.
void FreeExtensionRegistries() {
    delete extensionRegistry;
    extensionRegistry = nullptr;
    delete appExtensionRegistry;
    appExtensionRegistry = nullptr;
}

// Adds rather than replaces: the newest entry for a label shadows the older ones, which stay in
// the list.
void TGIFExtension::RegisterExtension(uint8_t Label, TGIFExtensionClass Class) {
    ExtensionRegistry().Add(Label, Class);
}

void TGIFApplicationExtension::RegisterExtension(const TGIFApplicationRec& Rec,
                                                 TGIFAppExtensionClass Class) {
    AppExtensionRegistry().Add(Rec, Class);
}

// ---- choosing a class --------------------------------------------------------------------------

TGIFExtensionClass TGIFExtension::FindExtension(TStream* Stream) {
    const int64_t start = Stream->GetPosition();
    const int label = gif_io::ReadByte(Stream);
    // A negative value means no byte could be read.
    if (label < 0) return nullptr;
    TGIFExtensionClass cls = ExtensionRegistry().Find(uint8_t(label));
    // Each class may know a better one for the bytes that follow (an application extension
    // knows the classes of its identifiers); ask until a class keeps the choice.
    while (cls) {
        TGIFExtensionClass refined = cls->FindSubExtension(cls, Stream);
        if (refined == cls) break;
        cls = refined;
    }
    // Rewinds to just after the introducer, so the chosen class reads the label itself.
    Stream->SetPosition(start);
    return cls;
}

TGIFExtensionClass TGIFExtension::FindSubExtension(TGIFExtensionClass Self, TStream*) {
    // Default: the label alone decides.
    return Self;
}

TGIFExtensionClass TGIFApplicationExtension::FindSubExtension(TGIFExtensionClass Self,
                                                              TStream* Stream) {
    const int64_t start = Stream->GetPosition();
    // The first byte is the size of the identifier block.
    const int size = gif_io::ReadByte(Stream);
    if (size < 0) return nullptr;
    // A 10-byte block is read through and taken as an unknown application extension without
    // consulting the registry.
    if (size == 10) {
        char identifier[10];
        // A short read means the block is incomplete, so there is no class.
        if (Stream->Read(identifier, 10) < 10) return nullptr;
        return TGIFUnknownAppExtension::ClassInfo();
    }
    if (size >= 11) {
        // A block longer than 11 bytes is recognised by its first 11, as the reader reads it.
        TGIFApplicationRec rec;
        // Example: size 14 reads 11 bytes, skips 3 and looks up the 11; an unregistered identifier
        // still gets the raw-block class.
        if (Stream->Read(&rec, 11) == 11) {
            if (size > 11) gif_io::Skip(Stream, size - 11);
            TGIFAppExtensionClass cls = AppExtensionRegistry().Find(rec);
            return cls ? cls : TGIFUnknownAppExtension::ClassInfo();
        }
    }
    // Sizes 0..9, or a short read of the 11 bytes, rewind and keep the plain application class.
    Stream->SetPosition(start);
    return Self;
}

// ExtensionClassOf holds one static record per class, so each ClassInfo returns the same pointer
// every time, and that pointer serves as the class's identity in the registries and in ClassType.
TGIFExtensionClass TGIFGraphicControlExtension::ClassInfo() {
    return ExtensionClassOf<TGIFGraphicControlExtension>("TGIFGraphicControlExtension");
}
TGIFExtensionClass TGIFTextExtension::ClassInfo() {
    return ExtensionClassOf<TGIFTextExtension>("TGIFTextExtension");
}
TGIFExtensionClass TGIFCommentExtension::ClassInfo() {
    return ExtensionClassOf<TGIFCommentExtension>("TGIFCommentExtension");
}
TGIFExtensionClass TGIFApplicationExtension::ClassInfo() {
    return ExtensionClassOf<TGIFApplicationExtension>("TGIFApplicationExtension");
}
TGIFExtensionClass TGIFUnknownAppExtension::ClassInfo() {
    return ExtensionClassOf<TGIFUnknownAppExtension>("TGIFUnknownAppExtension");
}
TGIFExtensionClass TGIFAppExtNSLoop::ClassInfo() {
    return ExtensionClassOf<TGIFAppExtNSLoop>("TGIFAppExtNSLoop");
}

// ---- TGIFExtension -----------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* Frame)
    : TGIFItem(Frame ? Frame->GetGIFImage() : nullptr), FFrame(Frame) {}

// ---- TGIFGraphicControlExtension ---------------------------------------------------------------

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* Frame)
    : TGIFExtension(Frame) {
    // Only the first control extension made for a frame becomes that frame's control extension.
    if (FFrame && !FFrame->FControlExt) FFrame->FControlExt = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (!FFrame) return;
    // A transparent extension clears the frame's transparency flag before the frame forgets it.
    if (GetTransparent()) FFrame->FTransparency = false;
    if (FFrame->FControlExt == this) FFrame->FControlExt = nullptr;
}

void TGIFGraphicControlExtension::SetTransparent(bool Value) {
    // Bit 0 of the packed fields is the transparency flag, and the frame's own flag follows it.
    if (Value)
        FGCERec.PackedFields |= 0x01;
    else
        FGCERec.PackedFields &= uint8_t(~0x01);
    if (FFrame) FFrame->FTransparency = Value;
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(uint8_t Index) {
    const TGIFColorMap* map = FFrame ? FFrame->GetActiveColorMap() : nullptr;
    // An index beyond a non-empty active colour map triggers a warning and falls back to 0; with
    // no frame, no map or an empty map, any index is kept.
    if (map && Index >= map->GetCount() && map->GetCount() > 0) {
        Warning(gsWarning, gif_text::SInvalidColorIndex);
        Index = 0;
    }
    FGCERec.TransparentColorIndex = Index;
}

TColor TGIFGraphicControlExtension::GetTransparentColor() {
    // Requires a frame whose active colour map exists.
    return FFrame->GetActiveColorMap()->GetColor(FGCERec.TransparentColorIndex);
}

void TGIFGraphicControlExtension::SetTransparentColor(TColor Color) {
    // The index that AddUnique answers is narrowed to a byte.
    FGCERec.TransparentColorIndex = uint8_t(FFrame->GetActiveColorMap()->AddUnique(Color));
}

void TGIFGraphicControlExtension::SetDisposal(TDisposalMethod Value) {
    // Disposal occupies bits 2-4: the code clears 0x1C and shifts in the value's low three bits.
    // Example: value 2 sets 0x08 and leaves the transparency and user-input bits alone.
    FGCERec.PackedFields = uint8_t((FGCERec.PackedFields & ~0x1C) | ((Value & 7) << 2));
}

void TGIFGraphicControlExtension::SetUserInput(bool Value) {
    // Bit 1 is the user-input flag.
    if (Value)
        FGCERec.PackedFields |= 0x02;
    else
        FGCERec.PackedFields &= uint8_t(~0x02);
}

// ---- TGIFTextExtension -------------------------------------------------------------------------

int TGIFTextExtension::GetBounds(int Index) const {
    switch (Index) {
        case 1:
            return FTextRec.Left;
        case 2:
            return FTextRec.Top;
        case 3:
            return FTextRec.Width;
        case 4:
            return FTextRec.Height;
        default:
            // Index 0 and any index above 4 read 0.
            return 0;
    }
}

void TGIFTextExtension::SetBounds(int Index, uint16_t Value) {
    switch (Index) {
        case 1:
            FTextRec.Left = Value;
            break;
        case 2:
            FTextRec.Top = Value;
            break;
        case 3:
            FTextRec.Width = Value;
            break;
        case 4:
            FTextRec.Height = Value;
            break;
        default:
            break;
    }
}

int TGIFTextExtension::GetCharWidthHeight(int Index) const {
    // Any index other than 1 or 2 reads 0.
    return Index == 1 ? FTextRec.CellWidth : Index == 2 ? FTextRec.CellHeight : 0;
}

void TGIFTextExtension::SetCharWidthHeight(int Index, uint8_t Value) {
    // Other indexes change nothing.
    if (Index == 1) FTextRec.CellWidth = Value;
    if (Index == 2) FTextRec.CellHeight = Value;
}

int TGIFTextExtension::GetColorIndex(int Index) const {
    return Index == 1 ? FTextRec.TextFGColorIndex : Index == 2 ? FTextRec.TextBGColorIndex : 0;
}

void TGIFTextExtension::SetColorIndex(int Index, uint8_t Value) {
    if (Index == 1) FTextRec.TextFGColorIndex = Value;
    if (Index == 2) FTextRec.TextBGColorIndex = Value;
}

TColor TGIFTextExtension::GetForegroundColor() {
    return FFrame->GetColorMap()->GetColor(FTextRec.TextFGColorIndex);
}

void TGIFTextExtension::SetForegroundColor(TColor Color) {
    FTextRec.TextFGColorIndex = uint8_t(FFrame->GetActiveColorMap()->AddUnique(Color));
}

TColor TGIFTextExtension::GetBackgroundColor() {
    return FFrame->GetActiveColorMap()->GetColor(FTextRec.TextBGColorIndex);
}

void TGIFTextExtension::SetBackgroundColor(TColor Color) {
    FTextRec.TextBGColorIndex = uint8_t(FFrame->GetColorMap()->AddUnique(Color));
}

// ---- TGIFApplicationExtension and its descendants ----------------------------------------------

namespace {
QString TextOf(const char* bytes, size_t size) {
    // Stops at the first zero byte or after size bytes, whichever comes first, so a field filled
    // to its end needs no terminator.
    return QString::fromLatin1(bytes, qsizetype(strnlen(bytes, size)));
}

void SetText(char* bytes, size_t size, const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    // Blank-fills only when the text is shorter, so every byte past the copied ones becomes a
    // space.
    if (size_t(latin1.size()) < size) std::memset(bytes, ' ', size);
    // Example: "ABC" into 8 bytes gives ABC followed by five spaces, and a 10-character text keeps
    // its first 8.
    std::memcpy(bytes, latin1.constData(), std::min(size, size_t(latin1.size())));
}
}  // namespace

QString TGIFApplicationExtension::GetIdentifier() const {
    return TextOf(FAppRec.Identifier, sizeof FAppRec.Identifier);
}

void TGIFApplicationExtension::SetIdentifier(const QString& Text) {
    SetText(FAppRec.Identifier, sizeof FAppRec.Identifier, Text);
}

QString TGIFApplicationExtension::GetAuthentication() const {
    return TextOf(FAppRec.Authentication, sizeof FAppRec.Authentication);
}

void TGIFApplicationExtension::SetAuthentication(const QString& Text) {
    SetText(FAppRec.Authentication, sizeof FAppRec.Authentication, Text);
}

// The data array holds exactly Size bytes (0..255), value-initialized to zero.
TGIFBlock::TGIFBlock(uint8_t Size) : FBlockSize(Size), FBytes(std::make_unique<uint8_t[]>(Size)) {}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {
    // A new looping extension starts with its identifier and authentication record already set, so
    // it saves under the registered name.
    std::memcpy(&FAppRec, "NETSCAPE2.0", sizeof FAppRec);
}
