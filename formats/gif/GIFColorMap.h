// Unit GIFImage: colour tables. A table holds up to 256 GIF colours, converts them to and from
// the class library's colours and exports itself as a palette for drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "GIFTypes.h"
#include "Graphics.h"

class TGIFHeader;
class TGIFSubImage;

// How often one index of a table is used by the pixels of the frames it colours.
struct TUsageCount {
    int Index;
    uint64_t Count;
};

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
    // ---- colour optimisation (GIFOptimizeColors.cpp)
    // Fills 256 counts: entry i tells how many pixels of the frames this table colours hold i.
    virtual void BuildHistogram(TUsageCount* Histogram);
    // Gives every index i of the frames this table colours the index Map[i] (256 entries):
    // their pixels, transparent indexes and, for the global table, the background index.
    virtual void MapImages(const uint8_t* Map);
    // Drops the entries no pixel uses (a transparent index stays), merges equal colours and
    // orders what is left by use, the most used first.
    virtual void Optimize();
    // Reports a change of the entries: drops the palette cached by the owner.
    virtual void Changed() = 0;

  protected:
    void CheckIndex(int Index) const;
    // The frames whose pixels index this table.
    virtual std::vector<TGIFSubImage*> ColoredFrames() const = 0;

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
    void MapImages(const uint8_t* Map) override;
    TGIFHeader* GetOwnerHeader() const { return FOwnerHeader; }

  protected:
    std::vector<TGIFSubImage*> ColoredFrames() const override;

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

  protected:
    std::vector<TGIFSubImage*> ColoredFrames() const override;

  private:
    TGIFSubImage* FOwnerFrame;  // not owned
};
