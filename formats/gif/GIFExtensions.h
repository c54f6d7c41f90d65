// Unit GIFImage: extension blocks. Each block of a GIF 89a file that stands before an image
// becomes an object owned by that frame: graphic control, plain text, comment and application
// extensions (the looping extension among them). Reading picks the class through two
// registries, one by label byte and one by application identifier.
#pragma once

#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "GIFModel.h"

class TGIFExtension;

// A class reference (metaclass) of an extension class: how to make one and how the class
// refines a choice made by label.
struct TGIFExtensionClassInfo {
    const char* Name;
    TGIFExtension* (*Create)(TGIFSubImage* Frame);
    // Answers the class that suits the block at the stream position (Self when nothing
    // better), or null when the block cannot be one.
    const TGIFExtensionClassInfo* (*FindSubExtension)(const TGIFExtensionClassInfo* Self,
                                                      TStream* Stream);
};
using TGIFExtensionClass = const TGIFExtensionClassInfo*;
using TGIFAppExtensionClass = TGIFExtensionClass;

template <class T>
TGIFExtensionClass ExtensionClassOf(const char* Name) {
    static const TGIFExtensionClassInfo info{
        Name, [](TGIFSubImage* frame) -> TGIFExtension* { return new T(frame); },
        &T::FindSubExtension};
    return &info;
}

class TGIFExtension : public TGIFItem {
  public:
    // Does not add the extension to the frame's list: whoever creates it does that.
    explicit TGIFExtension(TGIFSubImage* Frame);

    TGIFVersion GetVersion() override { return gv89a; }
    // Writes the introducer and the label.
    void SaveToStream(TStream* Stream) override;
    // Reads and checks the introducer and the label.
    void LoadFromStream(TStream* Stream) override;
    virtual uint8_t GetExtensionType() const = 0;
    virtual TGIFExtensionClass ClassType() const = 0;
    TGIFSubImage* GetFrame() const { return FFrame; }

    static TGIFExtensionClass FindSubExtension(TGIFExtensionClass Self, TStream* Stream);
    static void RegisterExtension(uint8_t Label, TGIFExtensionClass Class);
    // With the stream just after the 0x21: the class for the block, or null. Leaves the stream
    // where it was.
    static TGIFExtensionClass FindExtension(TStream* Stream);

  protected:
    TGIFSubImage* FFrame;  // not owned
};

class TGIFGraphicControlExtension : public TGIFExtension {
  public:
    // Becomes the frame's control extension when the frame has none yet.
    explicit TGIFGraphicControlExtension(TGIFSubImage* Frame);
    // A transparent one leaves its frame opaque; the frame forgets it as control extension.
    ~TGIFGraphicControlExtension() override;
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    uint8_t GetExtensionType() const override { return 0xF9; }
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
    using TGIFExtension::FindSubExtension;

    bool GetTransparent() const { return FGCERec.PackedFields & 0x01; }
    void SetTransparent(bool Value);
    uint8_t GetTransparentColorIndex() const { return FGCERec.TransparentColorIndex; }
    void SetTransparentColorIndex(uint8_t Index);
    TColor GetTransparentColor();
    void SetTransparentColor(TColor Color);
    uint16_t GetDelay() const { return FGCERec.DelayTime; }
    void SetDelay(uint16_t Delay) { FGCERec.DelayTime = Delay; }
    // The three bits as they stand: 4-7 come through unchanged.
    TDisposalMethod GetDisposal() const { return TDisposalMethod((FGCERec.PackedFields >> 2) & 7); }
    void SetDisposal(TDisposalMethod Value);
    bool GetUserInput() const { return FGCERec.PackedFields & 0x02; }
    void SetUserInput(bool Value);
    const TGIFGCERec& GetRec() const { return FGCERec; }

  private:
    TGIFGCERec FGCERec{4, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
  public:
    explicit TGIFTextExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    uint8_t GetExtensionType() const override { return 0x01; }
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
    using TGIFExtension::FindSubExtension;

    // 1 grid left, 2 top, 3 width, 4 height; other indexes read 0 and write nothing.
    int GetBounds(int Index) const;
    void SetBounds(int Index, uint16_t Value);
    // 1 cell width, 2 cell height.
    int GetCharWidthHeight(int Index) const;
    void SetCharWidthHeight(int Index, uint8_t Value);
    // 1 foreground, 2 background.
    int GetColorIndex(int Index) const;
    void SetColorIndex(int Index, uint8_t Value);
    TColor GetForegroundColor();
    void SetForegroundColor(TColor Color);
    TColor GetBackgroundColor();
    void SetBackgroundColor(TColor Color);
    // One line per data sub-block, each byte one character (Latin-1): no byte is lost.
    QStringList& GetText() { return FTextLines; }
    const TGIFPlainTextExtensionRec& GetRec() const { return FTextRec; }

  private:
    QStringList FTextLines;
    TGIFPlainTextExtensionRec FTextRec{12, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TGIFCommentExtension : public TGIFExtension {
  public:
    explicit TGIFCommentExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    uint8_t GetExtensionType() const override { return 0xFE; }
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
    using TGIFExtension::FindSubExtension;

    // One line per data sub-block, each byte one character (Latin-1).
    QStringList& GetComment() { return FCommentLines; }

  private:
    QStringList FCommentLines;
};

class TGIFApplicationExtension : public TGIFExtension {
  public:
    explicit TGIFApplicationExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    uint8_t GetExtensionType() const override { return 0xFF; }
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
    // Writes and reads the data sub-blocks after the identifier. The base class knows no data:
    // it writes none and skips what it meets.
    virtual void SaveData(TStream* Stream);
    virtual void LoadData(TStream* Stream);

    static TGIFExtensionClass FindSubExtension(TGIFExtensionClass Self, TStream* Stream);
    static void RegisterExtension(const TGIFApplicationRec& Rec, TGIFAppExtensionClass Class);

    // The 8 identifier characters up to the first zero byte.
    QString GetIdentifier() const;
    // Blank-fills the 8 characters when Text is shorter, then copies at most 8 of them.
    void SetIdentifier(const QString& Text);
    QString GetAuthentication() const;
    void SetAuthentication(const QString& Text);
    const TGIFApplicationRec& GetRec() const { return FAppRec; }

  protected:
    TGIFApplicationRec FAppRec{};
};

// An application extension whose identifier is not registered: its data kept as raw blocks.
class TGIFBlock : public TObject {
  public:
    explicit TGIFBlock(uint8_t Size);
    void LoadFromStream(TStream* Stream);
    void SaveToStream(TStream* Stream);
    uint8_t GetSize() const { return FBlockSize; }
    uint8_t* GetData() const { return FBytes.get(); }

  private:
    uint8_t FBlockSize;
    std::unique_ptr<uint8_t[]> FBytes;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
  public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {}
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    void SaveData(TStream* Stream) override;
    void LoadData(TStream* Stream) override;
    const std::vector<std::unique_ptr<TGIFBlock>>& GetBlocks() const { return FBlockList; }

  private:
    std::vector<std::unique_ptr<TGIFBlock>> FBlockList;
};

// The looping extension ("NETSCAPE2.0", also read under "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
  public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* Frame);
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
    void SaveData(TStream* Stream) override;
    void LoadData(TStream* Stream) override;
    uint16_t GetLoopCount() const { return FLoopCount; }
    void SetLoopCount(uint16_t Value) { FLoopCount = Value; }
    int32_t GetBufferSize() const { return FBufferBytes; }
    void SetBufferSize(int32_t Value) { FBufferBytes = Value; }

  private:
    uint16_t FLoopCount = 0;
    int32_t FBufferBytes = 0;
};

// Frees both registries (unit shutdown); they are made again on the next use.
void FreeExtensionRegistries();
