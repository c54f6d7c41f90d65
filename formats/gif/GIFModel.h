// Unit GIFImage: the object tree of a GIF picture. One TGIFImage owns a header (logical screen
// and global colour table) and a list of frames; each frame owns its descriptor, local colour
// table, pixels (one colour index per byte) and the extension blocks that stood before it.
// Children are owned through std::unique_ptr; every back pointer is plain and never owns.
#pragma once

#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "GIFColorMap.h"
#include "GIFReduce.h"
#include "GIFTypes.h"
#include "Graphics.h"
#include "Memory.h"
#include "PixelArena.h"
#include "Threads.h"

class TGIFList;
class TGIFExtension;
class TGIFExtensionList;
class TGIFGraphicControlExtension;
class TGIFImageList;
class TGIFSubImage;

// One block of the file that knows its owning image.
class TGIFItem : public TPersistent {
  public:
    explicit TGIFItem(TGIFImage* GIFImage) : FGIFImage(GIFImage) {}
    // An item destroyed while a list still holds it leaves that list first.
    ~TGIFItem() override;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    virtual TGIFVersion GetVersion() { return gv87a; }
    // Forwards to the image's Warning with this item as Sender.
    virtual void Warning(TGIFSeverity Severity, const QString& Message);
    virtual void SaveToStream(TStream* Stream) = 0;
    virtual void LoadFromStream(TStream* Stream) = 0;
    virtual void SaveToFile(const QString& FileName);
    // Opens the file for reading, denying others write access.
    virtual void LoadFromFile(const QString& FileName);

    TGIFImage* GetGIFImage() const { return FGIFImage; }

  protected:
    TGIFImage* FGIFImage;  // not owned

  private:
    friend class TGIFList;
    friend class TGIFImage;
    TGIFList* FOwnerList = nullptr;  // the list that holds this item; lets removal skip a search
};

// An owning list of items. Delete destroys; Remove hands the item back to the caller.
class TGIFList : public TPersistent {
  public:
    explicit TGIFList(TGIFImage* GIFImage) : FGIFImage(GIFImage) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    virtual void Warning(TGIFSeverity Severity, const QString& Message);
    virtual void SaveToStream(TStream* Stream);
    virtual void LoadFromStream(TStream* Stream, TObject* Parent) = 0;

    TGIFItem* GetItem(int Index) const;
    // Puts Item at Index and hands the item it replaces back to the caller.
    std::unique_ptr<TGIFItem> SetItem(int Index, std::unique_ptr<TGIFItem> Item);
    int GetCount() const { return int(FItemList.size()); }
    int Add(std::unique_ptr<TGIFItem> Item);
    void Insert(int Index, std::unique_ptr<TGIFItem> Item);
    void Delete(int Index);
    // Takes Item out without destroying it; the caller owns it from then on. Answers the index
    // it had, or -1.
    int Remove(TGIFItem* Item);
    void Clear();
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    int IndexOf(const TGIFItem* Item) const;
    TGIFItem* First() const { return GetItem(0); }
    TGIFItem* Last() const { return GetItem(GetCount() - 1); }
    TGIFImage* GetGIFImage() const { return FGIFImage; }

  protected:
    friend class TGIFImage;
    void CheckIndex(int Index, int Limit) const;
    std::vector<std::unique_ptr<TGIFItem>> FItemList;
    TGIFImage* FGIFImage;  // not owned
};

// The frames of an image, in file order.
class TGIFImageList : public TGIFList {
  public:
    using TGIFList::TGIFList;
    TGIFSubImage* GetImage(int Index) const;
    std::unique_ptr<TGIFItem> SetImage(int Index, std::unique_ptr<TGIFSubImage> Frame);
    void SaveToStream(TStream* Stream) override;
    // The frame loop: frames until the trailer, an unknown block or the end of the stream.
    void LoadFromStream(TStream* Stream, TObject* Parent) override;
};

// The extensions of a frame, in file order.
class TGIFExtensionList : public TGIFList {
  public:
    using TGIFList::TGIFList;
    TGIFExtension* GetExtension(int Index) const;
    std::unique_ptr<TGIFItem> SetExtension(int Index, std::unique_ptr<TGIFExtension> Extension);
    // The extension blocks before one image descriptor; Parent is the frame.
    void LoadFromStream(TStream* Stream, TObject* Parent) override;
};

// Signature, logical screen descriptor and global colour table.
class TGIFHeader : public TGIFItem {
  public:
    explicit TGIFHeader(TGIFImage* GIFImage);
    ~TGIFHeader() override;

    void Assign(TPersistent* Source) override;
    TGIFVersion GetVersion() override;
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;

    void Clear();
    // Recomputes the packed byte from the table and the image's colour depth.
    void Prepare();
    TColor GetBackgroundColor();
    void SetBackgroundColor(TColor Color);
    uint8_t GetBackgroundColorIndex() const { return FScreenRec.BackgroundColorIndex; }
    void SetBackgroundColorIndex(uint8_t Index);
    int GetBitsPerPixel() const;
    int GetColorResolution() const { return GetBitsPerPixel() - 1; }
    uint16_t GetWidth() const { return FScreenRec.Width; }
    uint16_t GetHeight() const { return FScreenRec.Height; }
    void SetWidth(uint16_t Value) { FScreenRec.Width = Value; }
    void SetHeight(uint16_t Value) { FScreenRec.Height = Value; }
    uint8_t GetAspectRatio() const { return FScreenRec.AspectRatio; }
    void SetAspectRatio(uint8_t Value) { FScreenRec.AspectRatio = Value; }
    const TGIFScreenRec& GetScreenRec() const { return FScreenRec; }
    TGIFGlobalColorMap* GetColorMap() const { return FGlobalMap.get(); }

  private:
    TGIFScreenRec FScreenRec{};
    std::unique_ptr<TGIFGlobalColorMap> FGlobalMap;
};

// One frame: extensions, image descriptor, local colour table, pixels.
class TGIFSubImage : public TGIFItem {
  public:
    explicit TGIFSubImage(TGIFImage* GIFImage);
    ~TGIFSubImage() override;

    // From another frame: a copy of it. From another picture: the picture as an indexed frame.
    void Assign(TPersistent* Source) override;
    TGIFVersion GetVersion() override;
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
    // Decodes the frame's image data (code size byte and data sub-blocks) into its pixels.
    void Decompress(TStream* Stream);
    // Becomes Picture (at most 65535 pixels a side, else "Invalid image dimensions") reduced to
    // a local colour table by Options; transparent pixels get a graphic control extension with
    // the transparent index (GIFReduce.cpp).
    void AssignPicture(const QImage& Picture, const TReductionOptions& Options);

    // ---- geometry and pixels
    // 1 left, 2 top, 3 width, 4 height; other indexes read 0 and write nothing.
    int GetBounds(int Index) const;
    void SetBounds(int Index, int Value);
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect GetBoundsRect() const;
    // Counts both edges of R, unlike GetBoundsRect.
    void SetBoundsRect(const TRect& R);
    TRect GetClientRect() const;
    int GetLeft() const { return FDescriptor.Left; }
    int GetTop() const { return FDescriptor.Top; }
    int GetWidth() const { return FDescriptor.Width; }
    int GetHeight() const { return FDescriptor.Height; }
    bool GetInterlaced() const { return FDescriptor.PackedFields & 0x40; }
    void SetInterlaced(bool Value);
    const TImageDescriptor& GetDescriptor() const { return FDescriptor; }
    bool GetEmpty() const;
    void NewImage();
    void FreeImage();
    void NeedImage();
    uint8_t* GetScanline(int Row);
    uint8_t GetPixel(int X, int Y);
    // The pixel buffer (null or GetDataSize() bytes), rows top to bottom, no padding.
    uint8_t* GetData() const { return FPixels.data(); }
    uint32_t GetDataSize() const { return FPixelCount; }
    int GetBitsPerPixel() const;
    int GetColorResolution() const { return GetBitsPerPixel() - 1; }
    void Clear();

    // ---- colour
    TGIFLocalColorMap* GetColorMap() const { return FLocalMap.get(); }
    // The table the pixels index: the global one when the local one is empty and it is not.
    TGIFColorMap* GetActiveColorMap() const;
    HPALETTE GetPalette();
    void SetPalette(HPALETTE Value);

    // ---- extensions
    TGIFExtensionList* GetExtensions() const { return FExtensionList.get(); }
    TGIFGraphicControlExtension* GetGraphicControlExtension() const { return FControlExt; }
    bool GetTransparent() const { return FTransparency; }

    // ---- rendered bitmap and mask caches
    void FreeBitmap();
    void NewBitmap();
    void FreeMask();
    bool GetHasBitmap() const { return FFrameBitmap != nullptr; }
    void SetHasBitmap(bool Value);
    bool HasMask();
    // The frame rendered as a bitmap (cached); null for an empty frame.
    TBitmap* GetBitmap();
    const TMaskBitmap* GetMask() const { return FMaskBitmap.get(); }

    // ---- drawing
    TRect ScaleRect(const TRect& ARect);
    void Draw(TCanvas* ACanvas, const TRect& ARect, bool Transparent, bool Tiled);
    void StretchDraw(TCanvas* ACanvas, const TRect& ARect, bool Transparent, bool Tiled);

    // ---- rendering (GIFRender.cpp): a new bitmap of the frame, plain or dithered to the web
    // palette; both build the transparency mask when it is due.
    std::unique_ptr<TBitmap> DoGetBitmap();
    std::unique_ptr<TBitmap> DoGetDitherBitmap();
    friend class TFrameRenderer;

  protected:
    void AssignTo(TPersistent* Dest) override;

  private:
    friend class TGIFGraphicControlExtension;
    friend class TGIFImage;
    friend class TGIFPainter;

    // Allocates width x height pixels set to Fill, with the decoder's slack after them, for
    // `DataBytes` bytes of LZW data (all of the pixels when they are not decoded); raises the
    // out-of-memory error when the image's pixel budget refuses them. Without a Fill the
    // pixels hold whatever the memory held: for the decoder, which writes every one.
    void AllocatePixels(std::optional<uint8_t> Fill, uint64_t DataBytes = UINT64_MAX);
    void ReadImageDescriptor(TStream* Stream);
    // Whether the frame lies wholly outside a logical screen that has a size: it is never seen.
    bool LiesOutsideScreen() const;
    void CopyFrom(TGIFSubImage* Source);
    void AssignGraphic(TGraphic* Source);

    std::unique_ptr<TBitmap> FFrameBitmap;
    std::unique_ptr<TMaskBitmap> FMaskBitmap;
    bool FNeedsMask = true;
    HPALETTE FPaletteHandle = nullptr;  // owned
    memory::PixelBlock FPixels;
    uint32_t FPixelCount = 0;
    pixel_budget::PixelBudget* FBudget = nullptr;  // what FPixelCount was claimed from
    std::unique_ptr<TGIFLocalColorMap> FLocalMap;
    TImageDescriptor FDescriptor{0x2C, 0, 0, 0, 0, 0};
    std::unique_ptr<TGIFExtensionList> FExtensionList;
    bool FTransparency = false;
    TGIFGraphicControlExtension* FControlExt = nullptr;  // an element of FExtensionList
};

// The trailer byte.
class TGIFTrailer : public TGIFItem {
  public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream* Stream) override;
    void LoadFromStream(TStream* Stream) override;
};

// The picture.
class TGIFImage : public TGraphic {
  public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // ---- the picture class
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool Equals(TGraphic* Graphic) override { return Graphic == this; }
    bool GetEmpty() override { return FFrames->GetCount() == 0; }
    int GetHeight() override { return FGIFHeader->GetHeight(); }
    HPALETTE GetPalette() override;
    int GetWidth() override { return FGIFHeader->GetWidth(); }
    void SetHeight(int Value) override;
    void SetPalette(HPALETTE Value) override;
    void SetWidth(int Value) override;
    virtual void WriteData(TStream* Stream);
    void LoadFromStream(TStream* Stream) override;
    void SaveToStream(TStream* Stream) override;
    // Reads the file into memory first: decoding then never waits on a system call.
    void LoadFromFile(const QString& FileName) override;
    // Hands the three values to OnWarning when it is set; never raises.
    virtual void Warning(TObject* Sender, TGIFSeverity Severity, const QString& Message);

    // ---- the model
    TGIFVersion GetVersion();
    int GetColorResolution();
    int GetBitsPerPixel();
    uint8_t GetBackgroundColorIndex() const { return FGIFHeader->GetBackgroundColorIndex(); }
    void SetBackgroundColorIndex(uint8_t Index) { FGIFHeader->SetBackgroundColorIndex(Index); }
    TColor GetBackgroundColor() { return FGIFHeader->GetBackgroundColor(); }
    void SetBackgroundColor(TColor Color) { FGIFHeader->SetBackgroundColor(Color); }
    uint8_t GetAspectRatio() const { return FGIFHeader->GetAspectRatio(); }
    void SetAspectRatio(uint8_t Value) { FGIFHeader->SetAspectRatio(Value); }
    TGIFGlobalColorMap* GetColorMap() const { return FGIFHeader->GetColorMap(); }
    TGIFHeader* GetHeader() const { return FGIFHeader.get(); }
    TGIFImageList* GetImages() const { return FFrames.get(); }
    bool GetIsTransparent();
    // Appends a frame (taking it over) or a picture converted into a new frame; answers its
    // index.
    int Add(TPersistent* Source);
    TGIFDrawOptions GetDrawOptions() const { return FDrawOpts; }
    void SetDrawOptions(TGIFDrawOptions Value);
    // Drops every cached bitmap and palette; moves a lone frame's table to the header.
    void Pack();
    int GetAnimationSpeed() const { return FAnimationSpeed; }
    void SetAnimationSpeed(int Value);
    int GetReductionBits() const { return FReductionBits; }
    void SetReductionBits(int Value);
    TColorReduction GetColorReduction() const { return FReduction; }
    void SetColorReduction(TColorReduction Value) { FReduction = Value; }
    TDitherMode GetDitherMode() const { return FDitherMode; }
    void SetDitherMode(TDitherMode Value) { FDitherMode = Value; }
    // The image's reduction, bits and dither mode as options; rmPalette maps onto the global
    // colour table.
    TReductionOptions GetReductionOptions() const;
    // Maps every frame onto one palette chosen for all of them by the image's options (or the
    // given ones): the global colour table, the local tables cleared, transparent pixels kept
    // on the transparent index. An animation of few enough colours keeps them exactly
    // (GIFReduce.cpp).
    void ReduceColors();
    void ReduceColors(const TReductionOptions& Options);
    TGIFCompression GetCompression() const { return FCompression; }
    void SetCompression(TGIFCompression Value) { FCompression = Value; }
    TThreadPriority GetThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(TThreadPriority Value) { FThreadPriority = Value; }
    TColor GetBackgroundOverride() const { return FBackgroundOverride; }
    void SetBackgroundOverride(TColor Value) { FBackgroundOverride = Value; }
    void Clear();
    void NewImage() { Clear(); }
    // Whether frames are rendered dithered to the web palette.
    bool GetDoDither() const;

    // ---- optimising (GIFOptimize.cpp): the composed animation stays as it is (colour
    // reduction aside), and the file written afterwards is never larger than before.
    void Optimize(TGIFOptimizeOptions Options);
    // The colour tables cut to the colours used, ordered by use, in one global table for
    // the frames where that is smaller than tables of their own.
    void OptimizeColorMap();

    // ---- the image's own bitmap and its painters
    TBitmap* GetBitmap();
    TBitmap* NewBitmap();
    void FreeBitmap();
    void StopDraw();
    TGIFPainter* InternalPaint(PGIFPainter Painter, TCanvas* ACanvas, const TRect& ARect,
                               TGIFDrawOptions Options);
    TGIFPainter* Paint(TCanvas* ACanvas, const TRect& ARect, TGIFDrawOptions Options);
    void PaintStart();
    void PaintPause();
    void PaintResume();
    void PaintRestart();
    void PaintStop();
    TGIFPainter* GetActivePainter() const { return FActivePainter; }

    TGIFWarning OnWarning;
    TNotifyEvent OnPaintBegin;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPaintFinish;

  protected:
    void AssignTo(TPersistent* Dest) override;

  private:
    friend class TGIFPainter;
    friend class TGIFSubImage;
    friend class TGIFOptimizer;

    void AssignGIF(TGIFImage* Source);
    // SetWidth (Horizontal) and SetHeight: no frame may stick out of the new size.
    void SetScreenExtent(bool Horizontal, int Value);
    // Asks the painter that the image's own drawing started to stop, without waiting.
    void StopActivePainter();
    // Sets FPaintedImage of every painter still listed to null (destruction).
    void DetachPainters();
    // Claims from the budget the bitmaps the logical screen is drawn on (GIFReader.cpp).
    void ClaimScreen();

    bool FDrawBusy = false;
    bool FPaletteBusy = false;
    std::unique_ptr<TGIFImageList> FFrames;
    std::unique_ptr<TGIFHeader> FGIFHeader;
    HPALETTE FGlobalPalette = nullptr;                        // owned
    std::unique_ptr<TThreadList<TGIFPainter*>> FPainterList;  // owns the list, not the painters
    TGIFDrawOptions FDrawOpts;
    TColorReduction FReduction;
    int32_t FReductionBits;
    TDitherMode FDitherMode;
    TGIFCompression FCompression;
    std::unique_ptr<TBitmap> FImageBitmap;
    TGIFPainter* FActivePainter = nullptr;
    TThreadPriority FThreadPriority;
    int32_t FAnimationSpeed;
    TColor FBackgroundOverride = clNone;
    // What the frames' pixels may cost together.
    pixel_budget::PixelBudget FPixelBudget;

    // ---- rendering (GIFRender.cpp): held while a frame's bitmap, mask or palette cache is
    // read or changed, so that a painter thread rendering ahead and the GUI thread never work on
    // the caches of one image at once. Re-entrant: a rendering asks for palettes.
    std::recursive_mutex FRenderLock;
};

// A new web palette of 216 entries (6 levels per channel); the caller owns it.
HPALETTE WebPalette();
