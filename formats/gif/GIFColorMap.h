// Unit GIFImage: colour tables. A table holds up to 256 GIF colours, converts them to and from
// the class library's colours and exports itself as a palette for drawing.
#pragma once

#include <cstdint>

#include "GIFTypes.h"
#include "Graphics.h"

class TGIFHeader;
class TGIFSubImage;

class TGIFColorMap : public TPersistent {
  public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    // The system colour codes in the top byte are ignored, not translated.
    static TGIFColor Color2RGB(TColor Color);
    static TColor RGB2Color(TGIFColor Color);

    void Assign(TPersistent* Source) override;

    // Frees the entries; does not report a change.
    void Clear();
    // Grows the allocation (never shrinks): 16 entries up to 16, else a multiple of 32, at most
    // 256.
    void SetCapacity(int Size);
    // Replaces the table with Count entries read from the stream; the sort flag stays false.
    void LoadFromStream(TStream* Stream, int Count);
    // Writes the used entries, padded with black to the 2^bits entries a file table holds.
    void SaveToStream(TStream* Stream);

    TColor GetColor(int Index);
    void SetColor(int Index, TColor Color);
    int IndexOf(TColor Color);
    int Add(TColor Color);
    int AddUnique(TColor Color);
    void Delete(int Index);

    int GetCount() const { return FEntryCount; }
    int GetCapacity() const { return FAllocated; }
    int GetBitsPerPixel() const;
    bool GetSortFlag() const { return FSortFlag; }
    void SetSortFlag(bool Value) { FSortFlag = Value; }
    // Entry i; valid for i below GetCount().
    const TGIFColor& Entry(int Index) const { return FEntries[Index]; }
    const TGIFColor* Data() const { return FEntries; }

    // A new palette of the used entries (no-collapse flag), owned by the caller; null when empty.
    HPALETTE ExportPalette() const;
    void ImportPalette(HPALETTE Palette);
    // The caller guarantees Count <= 256.
    void ImportColorMap(const TGIFColor* Map, int Count);
    // Count four-byte quads in the system's blue-green-red-reserved order.
    void ImportColorTable(const void* Quads, int Count);
    // The colour table of an indexed bitmap (the colours of its device-independent form).
    void ImportDIBColors(TBitmap* Bitmap);

    virtual void Warning(TGIFSeverity Severity, const QString& Message) = 0;
    // Reports a change of the entries: drops the palette cached by the owner.
    virtual void Changed() = 0;

  protected:
    void CheckIndex(int Index) const;

    TGIFColor* FEntries = nullptr;
    int FEntryCount = 0;
    int FAllocated = 0;
    bool FSortFlag = false;
};

// The header's table.
class TGIFGlobalColorMap : public TGIFColorMap {
  public:
    explicit TGIFGlobalColorMap(TGIFHeader* OwnerHeader) : FOwnerHeader(OwnerHeader) {}
    void Warning(TGIFSeverity Severity, const QString& Message) override;
    void Changed() override;
    TGIFHeader* GetOwnerHeader() const { return FOwnerHeader; }

  private:
    TGIFHeader* FOwnerHeader;  // not owned
};

// A frame's table.
class TGIFLocalColorMap : public TGIFColorMap {
  public:
    explicit TGIFLocalColorMap(TGIFSubImage* OwnerFrame) : FOwnerFrame(OwnerFrame) {}
    void Warning(TGIFSeverity Severity, const QString& Message) override;
    void Changed() override;
    TGIFSubImage* GetOwnerFrame() const { return FOwnerFrame; }

  private:
    TGIFSubImage* FOwnerFrame;  // not owned
};
