// platform/graphics: pictures. The picture framework with its registry of picture classes by
// extension (here), BMP and DIB records (Dib.h), JPEG through libjpeg (Jpeg.h), and the pixel
// memory of large images (ImageAlloc.h). Other formats register their classes from formats/.
//
// The picture framework: palettes, canvases, the abstract picture class, bitmaps, icons, and the
// holder of a picture with its registry of picture classes by file extension. One unit each:
// canvas and bitmaps (Graphics.cpp), the BMP reader (BmpReader.cpp), the icon reader
// (IconReader.cpp), the picture holder and its registry (Picture.cpp).
//
// Pixels live in QImage underneath; nothing outside platform/ needs to know that. A bitmap keeps
// an 8-bit indexed image as it is (with its colour table) and turns it into a 32-bit surface
// only when someone asks for its canvas, because QPainter cannot paint on indexed images.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes.h"
#include "Streams.h"

class QPainter;
class TCanvas;
class TGraphic;

// ---- palettes ---------------------------------------------------------------------------------

struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A logical palette. "Palette handles" are owned pointers to these: CreatePalette makes one,
// DeleteObject frees it, 0 (nullptr) means none.
struct TLogPalette {
    std::vector<TPaletteEntry> entries;
};
using HPALETTE = TLogPalette*;
HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
HPALETTE CopyPalette(HPALETTE palette);  // 0 for 0
void DeleteObject(HPALETTE palette);
// Copies up to count entries from start; answers how many were copied.
int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);

// ---- progress ---------------------------------------------------------------------------------

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent =
    std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                       const TRect& R, const QString& Msg)>;

// ---- monochrome masks -------------------------------------------------------------------------

// A 1-bit mask the size of a picture: a set bit marks a transparent pixel.
class TMaskBitmap {
  public:
    // bits: rows top to bottom, stride bytes apart, bit 7 of byte 0 is pixel 0.
    TMaskBitmap(int width, int height, const uint8_t* bits, int stride);
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool IsTransparent(int x, int y) const { return image_.pixelIndex(x, y) == 1; }
    const QImage& Image() const { return image_; }

  private:
    QImage image_;  // Format_Mono, index 1 = transparent
};

// ---- canvas -----------------------------------------------------------------------------------

enum TCopyMode : uint32_t {
    cmSrcCopy = 0x00CC0020,
    cmSrcAnd = 0x008800C6,
    cmSrcPaint = 0x00EE0086
};

// A drawing surface. It paints with a QPainter on a 32-bit QImage that it either owns or
// borrows (a bitmap's pixels, a control's off-screen surface).
class TCanvas : public TPersistent {
  public:
    explicit TCanvas(QImage* surface = nullptr);
    ~TCanvas() override;

    void SetSurface(QImage* surface);  // a canvas without a surface draws nothing
    QImage* Surface() const { return surface_; }
    bool HandleAllocated() const { return surface_ && !surface_->isNull(); }

    TColor BrushColor = clWhite;
    TColor PenColor = clBlack;
    TCopyMode CopyMode = cmSrcCopy;

    void FillRect(const TRect& R);
    // Draws Graphic into R through its own Draw.
    void StretchDraw(const TRect& R, TGraphic* Graphic);
    void Draw(int X, int Y, TGraphic* Graphic);
    // Copies Source's SourceRect into Dest, scaled.
    void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);
    // Draws an image scaled into R: nearest neighbour when enlarging (pixels stay crisp, as the
    // system's stretch does), smooth when shrinking, so a reduced picture stays legible.
    void DrawImage(const TRect& R, const QImage& Image, const QRect& SourceRect);
    // Draws Source into Dest through Mask: transparent pixels keep what the canvas held.
    void MaskedDraw(const TRect& Dest, const QImage& Source, const TMaskBitmap& Mask);
    // Draws an 8-bit indexed Image into R when R has the image's own size, each pixel's colour
    // looked up straight into the surface (through Mask when given): the pixels that converting
    // the image to 32 bits and drawing that would give, without making the 32-bit copy. Answers
    // false, drawing nothing, for any other draw (another size or format, a raster-op copy mode,
    // a painter in use, translucent colours under a mask).
    bool DrawIndexedAtOwnSize(const TRect& R, const QImage& Image, const TMaskBitmap* Mask);

    // A painter on the surface for platform code (metafile player, controls); ends with the
    // next call of EndPaint or when the canvas goes.
    QPainter* Painter();
    void EndPaint();

    TNotifyEvent OnChange;
    void Changed();

  private:
    void CountDrawn(const TRect& R) const;

    QImage* surface_ = nullptr;
    std::unique_ptr<QPainter> painter_;
};

// ---- the abstract picture ---------------------------------------------------------------------

class TGraphic : public TPersistent {
  public:
    TGraphic() = default;
    ~TGraphic() override = default;

    virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
    virtual bool GetEmpty() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    virtual HPALETTE GetPalette() { return nullptr; }  // not owned by the caller
    virtual void SetPalette(HPALETTE) {}
    virtual bool GetTransparent() { return transparent_; }
    virtual void SetTransparent(bool Value);
    virtual bool Equals(TGraphic* Other) { return Other == this; }

    virtual void LoadFromStream(TStream* Stream) = 0;
    virtual void SaveToStream(TStream* Stream);
    // Opens the file for reading, denying writers, and loads it.
    virtual void LoadFromFile(const QString& FileName);

    bool GetModified() const { return modified_; }
    void SetModified(bool Value);
    bool PaletteModified = false;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    virtual void Changed(TObject* Sender);
    virtual void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone,
                          bool RedrawNow, const TRect& R, const QString& Msg);

  private:
    bool modified_ = false;
    bool transparent_ = false;
};

// ---- bitmaps ----------------------------------------------------------------------------------

enum TPixelFormat {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

class TBitmap : public TGraphic {
  public:
    TBitmap();
    ~TBitmap() override;

    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override { return image_.isNull(); }
    int GetWidth() override { return image_.width(); }
    int GetHeight() override { return image_.height(); }
    void SetWidth(int Value) override { SetSize(Value, GetHeight()); }
    void SetHeight(int Value) override { SetSize(GetWidth(), Value); }
    void SetSize(int Width, int Height);
    HPALETTE GetPalette() override;
    // Takes a copy of Value's entries as the colour table (indexed bitmaps).
    void SetPalette(HPALETTE Value) override;

    TPixelFormat GetPixelFormat() const;
    void SetPixelFormat(TPixelFormat Value);
    // Address of row Row (0 = top). Raises EInvalidGraphicOperation "Indice ligne hors limites".
    uint8_t* ScanLine(int Row);

    // Reads a BMP file from the current position: nothing left gives an empty bitmap; fewer
    // than 14 bytes raises EReadError; no "BM" or a corrupt body raises EInvalidGraphic.
    void LoadFromStream(TStream* Stream) override;
    void SaveToStream(TStream* Stream) override;
    void Assign(TPersistent* Source) override;

    // The canvas on the bitmap's pixels. Indexed bitmaps become 32-bit here.
    TCanvas* Canvas();

    // The pixels as they are, and a way to hand pixels over without a copy.
    const QImage& Image() const { return image_; }
    void SetImage(QImage Image);

  protected:
    void AssignTo(TPersistent* Dest) override;

  private:
    void ImageChanged();
    // The pixels in a form QPainter draws fast; converted once per change.
    const QImage& Drawable();
    // Draws an indexed picture shown smaller than itself straight from its indexes; false for
    // any other picture or size.
    bool DrawIndexedShrunk(TCanvas* ACanvas, const TRect& Rect);

    QImage image_;
    QImage drawable_;
    TPixelFormat pixelFormat_ = pfDevice;  // format of pixels still to be made
    std::unique_ptr<TCanvas> canvas_;
    HPALETTE palette_ = nullptr;  // cache answered by GetPalette
};

// Reads a BMP file image (from "BM") into a QImage; raises EInvalidGraphic when corrupt and
// EOutOfMemory for a picture beyond the pixel budget.
QImage DecodeBmp(const uint8_t* data, size_t size);

class TIcon : public TGraphic {
  public:
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override { return image_.isNull(); }
    int GetWidth() override { return image_.width(); }
    int GetHeight() override { return image_.height(); }
    void SetWidth(int) override;  // icons keep the size of their image
    void SetHeight(int) override;
    // Reads an ICO file; raises EInvalidGraphic "Icône incorrecte" when it is not one.
    void LoadFromStream(TStream* Stream) override;
    const QImage& Image() const { return image_; }
    void SetImage(QImage Image);

  private:
    QImage image_;
};

// ---- the picture holder and its registry ------------------------------------------------------

// A picture class as the registry knows it: a name and a way to make one.
struct TGraphicClassInfo {
    QString name;
    std::function<TGraphic*()> create;
};
using TGraphicClass = const TGraphicClassInfo*;
template <class T>
TGraphicClass GraphicClassOf(const char* name) {
    static const TGraphicClassInfo info{QString::fromLatin1(name), [] { return new T; }};
    return &info;
}

class TPicture : public TPersistent {
  public:
    TPicture();
    ~TPicture() override;

    TGraphic* GetGraphic() const { return graphic_.get(); }
    // Takes a copy of Value (through Assign into a new object of the same class).
    void SetGraphic(TGraphic* Value);
    // Takes ownership of Value.
    void Adopt(std::unique_ptr<TGraphic> Value);
    TBitmap* GetBitmap();  // the graphic as a bitmap, replacing it with an empty one if needed
    int GetWidth() const;
    int GetHeight() const;

    // Looks the lower-cased extension up, newest registration first; raises EInvalidGraphic
    // "Extension de fichier graphique inconnue (.%s)". On a failed load the new object goes
    // and the previous picture stays.
    void LoadFromFile(const QString& FileName);
    void Assign(TPersistent* Source) override;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    static void RegisterFileFormat(const QString& Extension, const QString& Description,
                                   TGraphicClass Class);
    static void UnregisterGraphicClass(TGraphicClass Class);
    static TGraphicClass FindFileFormat(const QString& Extension);  // null when unknown
    static QString FileFormatDescription(const QString& Extension);
    static void RegisterClipboardFormat(unsigned Format, TGraphicClass Class);
    // Names a clipboard format and answers its number (stable for the run).
    static unsigned RegisterClipboardFormatName(const QString& Name);

  private:
    void GraphicChanged(TObject* Sender);
    std::unique_ptr<TGraphic> graphic_;
};

// ---- the screen -------------------------------------------------------------------------------

namespace Screen {
// Bits per pixel of the primary screen (the offscreen platform reports 32).
int BitsPerPixel();
}  // namespace Screen
