// The GDI playback engine: one device context played onto a QPainter.
//
// The WMF and EMF front ends decode their records and call the engine, which keeps what a GDI
// device context keeps (mapping mode, window and viewport, world transform, selected objects,
// colours and modes, current position, clipping, the path being built, the saved states) and
// draws with Qt. Coordinates given to the engine are logical; the engine turns them into the
// metafile's device space (world and page transforms) and from there into the output rectangle
// (the device-to-output transform its owner gives).
//
// Without a painter the engine only measures: every drawing operation widens Bounds(), in device
// space. That is how a metafile that states no size of its own gets one.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "Memory.h"

namespace metafile {

// Limits that keep hostile files cheap. Each is far above anything a real picture needs.
namespace limits {
inline constexpr size_t kMaxFileBytes = size_t(256) << 20;
inline constexpr size_t kMaxRecords = 4'000'000;
inline constexpr size_t kMaxObjects = 65'536;
inline constexpr int kMaxSaveDepth = 1'024;
inline constexpr size_t kMaxPathPoints = 2'000'000;
}  // namespace limits

// What a playback may cost. A work unit is about 50 ns of a desktop machine's time in Qt's
// rasteriser (GdiCost.cpp says how each step is priced); a playback may spend kWork of them,
// under a second, whatever the file's size, and stops, keeping what it drew, before a step that
// would go past that.
namespace budget {
inline constexpr int64_t kWork = 16'000'000;
inline constexpr int64_t kDrawCallWork = 32;  // the fixed part of any drawing operation
// Looking up a font the playback has not used yet, and its metrics.
inline constexpr int64_t kNewFontWork = 4'096;
// Decoding a bitmap costs one unit per so many pixels of its full declared area.
inline constexpr int64_t kBitmapPixelsPerUnit = 4;
}  // namespace budget

// GDI's numbers, as the records carry them.
namespace gdi {
enum MapMode {
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};
enum BkMode { TRANSPARENT = 1, OPAQUE = 2 };
enum PolyFill { ALTERNATE = 1, WINDING = 2 };
enum Rop2 {
    R2_BLACK = 1,
    R2_NOTMERGEPEN,
    R2_MASKNOTPEN,
    R2_NOTCOPYPEN,
    R2_MASKPENNOT,
    R2_NOT,
    R2_XORPEN,
    R2_NOTMASKPEN,
    R2_MASKPEN,
    R2_NOTXORPEN,
    R2_NOP,
    R2_MERGENOTPEN,
    R2_COPYPEN,
    R2_MERGEPENNOT,
    R2_MERGEPEN,
    R2_WHITE
};
enum PenStyle : uint32_t {
    PS_SOLID = 0,
    PS_DASH,
    PS_DOT,
    PS_DASHDOT,
    PS_DASHDOTDOT,
    PS_NULL,
    PS_INSIDEFRAME,
    PS_USERSTYLE,
    PS_ALTERNATE,
    PS_STYLE_MASK = 0xF,
    PS_ENDCAP_SQUARE = 0x100,
    PS_ENDCAP_FLAT = 0x200,
    PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_BEVEL = 0x1000,
    PS_JOIN_MITER = 0x2000,
    PS_JOIN_MASK = 0xF000,
    PS_GEOMETRIC = 0x10000
};
enum BrushStyle {
    BS_SOLID = 0,
    BS_NULL,
    BS_HATCHED,
    BS_PATTERN,
    BS_INDEXED,
    BS_DIBPATTERN,
    BS_DIBPATTERNPT,
    BS_PATTERN8X8,
    BS_DIBPATTERN8X8,
    BS_MONOPATTERN
};
enum TextAlign : uint32_t {
    TA_UPDATECP = 1,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_HMASK = 6,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
    TA_VMASK = 24
};
enum TextOptions : uint32_t {
    ETO_OPAQUE = 2,
    ETO_CLIPPED = 4,
    ETO_GLYPH_INDEX = 0x10,
    ETO_PDY = 0x2000
};
enum ClipMode { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
enum ArcKind { kArc, kArcTo, kChord, kPie };
// Raster operations of bit-block transfers that pictures use.
enum Rop : uint32_t {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
    SRCERASE = 0x00440328,
    NOTSRCCOPY = 0x00330008,
    NOTSRCERASE = 0x001100A6,
    MERGECOPY = 0x00C000CA,
    MERGEPAINT = 0x00BB0226,
    PATCOPY = 0x00F00021,
    PATPAINT = 0x00FB0A09,
    PATINVERT = 0x005A0049,
    DSTINVERT = 0x00550009,
    BLACKNESS = 0x00000042,
    WHITENESS = 0x00FF0062,
    DSna = 0x00220326,
    PSDPxax = 0x00B8074A,
    DSPDxax = 0x00E20746,
    NOP = 0x00AA0029,
};
}  // namespace gdi

struct LogPen {
    uint32_t style = gdi::PS_SOLID;
    double width = 0;            // logical units; 0 is one device pixel
    uint32_t color = 0;          // COLORREF
    bool extended = false;       // an EMF extended pen: styles apply at any width
    std::vector<double> dashes;  // PS_USERSTYLE, in logical units
};

struct LogBrush {
    uint32_t style = gdi::BS_SOLID;
    uint32_t color = 0xFFFFFF;
    uint32_t hatch = 0;
    QImage pattern;            // BS_PATTERN / BS_DIBPATTERN*
    bool monoPattern = false;  // two-colour pattern drawn in the text and background colours
};

struct LogFont {
    int height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    uint8_t charSet = 1, pitchAndFamily = 0;  // DEFAULT_CHARSET: as the face is
    QString faceName;
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

struct GdiObject {
    enum Kind { kNone, kPen, kBrush, kFont, kPalette, kRegion };
    Kind kind = kNone;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::vector<QRgb> palette;
    QPainterPath region;  // device space
};

// The device context's state, as SaveDC keeps it.
struct DcState {
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::vector<QRgb> palette;
    uint32_t textColor = 0x000000, bkColor = 0xFFFFFF;
    int bkMode = gdi::OPAQUE, polyFillMode = gdi::ALTERNATE, rop2 = gdi::R2_COPYPEN;
    int stretchMode = 1, arcDirection = 1 /* counter-clockwise */;
    uint32_t textAlign = 0;
    double charExtra = 0, miterLimit = 10;
    int mapMode = gdi::MM_TEXT;
    QPointF windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
    QTransform world;
    QPointF currentPos{0, 0};
    std::optional<QPainterPath> clip;  // device space; none = everything
    std::optional<QPainterPath> metaClip;
};

class GdiEngine {
  public:
    // painter: where to draw (null: measure only). deviceToOutput: the metafile's device space
    // onto the painter's. outputClip: what the picture may cover, in the painter's space.
    // deviceUnitsPerMm: device units per millimetre (x, y), for the fixed mapping modes.
    GdiEngine(QPainter* painter, const QTransform& deviceToOutput, const QRectF& outputClip,
              QPointF deviceUnitsPerMm);
    ~GdiEngine();
    GdiEngine(const GdiEngine&) = delete;
    GdiEngine& operator=(const GdiEngine&) = delete;

    DcState& State() { return state_; }
    const DcState& State() const { return state_; }
    // False once a step was refused for want of budget: the front end stops playing.
    bool Alive() const { return !exhausted_; }
    int64_t Work() const { return work_; }
    int64_t BitmapPixels() const { return pixels_.Used(); }  // decoded in this playback
    // Counts work about to be done. False when it would pass the budget: then the step is not
    // done, and playback ends.
    bool Spend(int64_t amount) {
        amount = std::max<int64_t>(amount, 0);
        if (exhausted_ || amount > budget::kWork - work_) return !(exhausted_ = true);
        work_ += amount;
        return true;
    }
    void AddWork(int64_t amount) { Spend(amount); }
    // Whether a bitmap of width x height, from bitsBytes bytes of bits, may be decoded now;
    // counts its area as work. Nothing is allocated for a bitmap refused here.
    bool AllowBitmap(int64_t width, int64_t height, size_t bitsBytes);
    QRectF Bounds() const { return bounds_; }  // measuring mode: what was drawn, device space

    // ---- objects
    // The table grows as records fill it. The header's object count is not needed: a slot past
    // the table is as free as an empty one, and a 16-bit metafile that creates more objects than
    // it announced takes the next slot anyway. Sizing the table from the header cost a few bytes
    // of file up to 65 535 cleared objects (megabytes) on every play.
    // Index of the lowest free slot (16-bit metafiles fill slots that way); the end of the table
    // when every slot is taken.
    size_t FirstFreeSlot();
    void StoreObject(uint32_t index, GdiObject object);
    const GdiObject* Object(uint32_t index) const;
    // A stock object by its handle (the top bit set and its number), or null.
    static const GdiObject* StockObject(uint32_t index);
    // A table slot or a stock object, or null.
    const GdiObject* ObjectOrStock(uint32_t index) const;
    // index: table slot, or a stock object with the top bit set.
    void SelectObject(uint32_t index);
    void DeleteObject(uint32_t index);
    void SelectPalette(uint32_t index);
    QColor Color(uint32_t colorRef) const;

    // ---- state
    void SaveDC();
    void RestoreDC(int which);
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p) { state_.windowOrg = p, Dirty(); }
    void SetWindowExt(QPointF e);
    void SetViewportOrg(QPointF p) { state_.viewportOrg = p, Dirty(); }
    void SetViewportExt(QPointF e);
    void OffsetWindowOrg(QPointF d) { state_.windowOrg += d, Dirty(); }
    void OffsetViewportOrg(QPointF d) { state_.viewportOrg += d, Dirty(); }
    void ScaleWindowExt(double xNum, double xDen, double yNum, double yDen);
    void ScaleViewportExt(double xNum, double xDen, double yNum, double yDen);
    void SetWorldTransform(const QTransform& t);
    // mode 1: identity, 2: t then world, 3: world then t, 4: set.
    void ModifyWorldTransform(const QTransform& t, int mode);
    // Logical to device, as it stands.
    QTransform LogicalToDevice();

    // ---- lines and shapes (logical coordinates)
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPointF* points, size_t count);
    void PolylineTo(const QPointF* points, size_t count);
    void PolyBezier(const QPointF* points, size_t count);
    void PolyBezierTo(const QPointF* points, size_t count);
    void Polygon(const QPointF* points, size_t count);
    void PolyPolygon(const QPointF* points, const std::vector<uint32_t>& counts);
    void PolyPolyline(const QPointF* points, const std::vector<uint32_t>& counts);
    // types: PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, with PT_CLOSEFIGURE 1.
    void PolyDraw(const QPointF* points, const uint8_t* types, size_t count);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, QSizeF corner);
    void Ellipse(const QRectF& box);
    void Arc(gdi::ArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void AngleArc(QPointF centre, double radius, double startDeg, double sweepDeg);
    void SetPixel(QPointF p, uint32_t colorRef);

    // ---- paths
    void BeginPath();
    void EndPath() { inPath_ = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath() { DrawPath(true, false); }
    void StrokePath() { DrawPath(false, true); }
    void StrokeAndFillPath() { DrawPath(true, true); }
    void FlattenPath();
    void WidenPath();
    void SelectClipPath(int mode);

    // ---- clipping and regions (regions in device space)
    void IntersectClipRect(const QRectF& logical);
    void ExcludeClipRect(const QRectF& logical);
    void OffsetClip(QPointF logical);
    // region null: reset the clip (with RGN_COPY).
    void SelectClipRegion(const QPainterPath* region, int mode);
    void SetMetaRegion();
    void FillRegion(const QPainterPath& region, const LogBrush& brush);
    void FrameRegion(const QPainterPath& region, const LogBrush& brush, QSizeF logicalSize);
    void InvertRegion(const QPainterPath& region);
    void PaintRegion(const QPainterPath& region);

    // ---- text
    // Decodes 8-bit text in the selected font's character set. dx, when given, holds one
    // advance per byte and is turned into one advance per UTF-16 unit of the answer.
    QString DecodeText(const uint8_t* bytes, size_t count, std::vector<double>* dx) const;
    // dx: advances in logical units, one per UTF-16 unit (or x,y pairs with ETO_PDY); may be
    // empty. rect: the ETO_OPAQUE / ETO_CLIPPED rectangle, logical.
    void TextOut(QPointF reference, const QString& text, const std::vector<double>& dx,
                 uint32_t options, const QRectF* rect);

    // ---- bitmaps (destination rectangles logical; negative sizes mirror)
    void StretchBlt(const QRectF& dest, const QImage& image, const QRectF& source, uint32_t rop);
    void PatBlt(const QRectF& dest, uint32_t rop);
    void AlphaBlend(const QRectF& dest, const QImage& image, const QRectF& source,
                    int constantAlpha, bool perPixelAlpha);
    void TransparentBlt(const QRectF& dest, const QImage& image, const QRectF& source,
                        uint32_t transparentColorRef);
    struct Vertex {
        QPointF p;
        QColor c;
    };
    // mode 0: rectangles, horizontal; 1: rectangles, vertical; 2: triangles.
    void GradientFill(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                      int mode);

  private:
    // Puts a slot that has become free among the candidates for the next object.
    void FreeSlot(uint32_t index);

    struct FontCacheEntry {
        LogFont key;
        double pixelHeight;  // requested height, output pixels (cell or em, as the key says)
        QFont font;
        double ascent, descent, averageWidth;
    };

    void Dirty() { transformValid_ = false; }
    void UpdateTransforms();
    QTransform PageTransform() const;
    bool Prepare(bool forPath);  // sets transform, clip and composition; false: draw nothing
    void ApplyClip();
    void SetClip(std::optional<QPainterPath> clip);
    // Combine() of two clips, priced.
    QPainterPath CombineClip(const QPainterPath& a, const QPainterPath& b, int mode);
    QPainterPath ClipOrAll() const;
    bool MakePen(QPen& pen, double logicalToPainter);
    QBrush MakeBrush(const LogBrush& brush);
    QPainter::CompositionMode PenComposition() const;
    // Draws a figure in logical coordinates (or adds it to the path being built).
    void DrawFigure(const QPainterPath& logical, bool fill, bool stroke);
    // Draws a figure already in device space (paths, regions) with the selected pen and brush.
    void DrawDeviceFigure(const QPainterPath& device, bool fill, bool stroke);
    // Prices and draws a figure in the painter's space with the selected pen and brush;
    // penScale: logical units to the painter's.
    void DrawInk(const QPainterPath& path, bool fill, bool stroke, double penScale);
    // The rule the polygon fill mode stands for.
    Qt::FillRule FillRule() const;
    // Ends the path being built and hands it over with the polygon fill mode as its fill rule.
    QPainterPath TakePath();
    // Ends the path being built and draws it with the selected pen and brush.
    void DrawPath(bool fill, bool stroke);
    void Measure(const QRectF& deviceRect);
    // What drawing a figure costs Qt's rasteriser, and whether it is drawn smoothed: a figure
    // whose smoothed edges would cost far more than sharp ones is drawn sharp (GdiCost.cpp).
    struct FigureCost {
        int64_t work = 0;
        bool antialias = true;
    };
    // points: one figure (closed: its last point joins its first); path: any number of them.
    // brush: the figure is filled; pen: stroked with it; toOutput: the painter's transform.
    FigureCost PolygonCost(const QPointF* points, size_t count, bool closed,
                           const QTransform& toOutput, bool brush, const QPen* pen);
    FigureCost PathCost(const QPainterPath& path, const QTransform& toOutput, bool brush,
                        const QPen* pen);
    template <class Walk>
    FigureCost FigureCostOf(Walk walk, const QTransform& toOutput, bool brush, const QPen* pen);
    // Spends the figure's cost and sets the painter's smoothing for it; false: not drawn.
    bool SpendFigure(const FigureCost& cost);
    // Text: per character, by its size on the output.
    int64_t TextWork(qsizetype characters, double pixelHeight) const;
    int64_t OutputAreaWork(const QRectF& logical) const;
    void AddToPath(const QPainterPath& logical);
    QPainterPath ArcPath(gdi::ArcKind kind, const QRectF& box, QPointF start, QPointF end,
                         QPointF* arcStart, QPointF* arcEnd);
    void BlitImage(const QRectF& dest, const QImage& image, const QRectF& source,
                   QPainter::CompositionMode mode, double opacity);
    QImage PrepareMonoMask(const QImage& image, const QRectF& source, bool blackIsPattern);
    const FontCacheEntry& FontFor(const LogFont& font, double pixelHeight);

    // A line of text placed on the output: font, size, where each character starts.
    struct TextLayout {
        const FontCacheEntry* font = nullptr;
        double pixelHeight = 0, sx = 1, stretch = 1;  // sx: logical x to output pixels
        double width = 0, x0 = 0, baseline = 0;       // output pixels along the baseline
        std::vector<QPointF> positions;               // per UTF-16 unit, from x0
        bool evenlySpaced = true;  // no advances and no extra spacing: drawn as one run
        QTransform local;          // baseline space (origin at the reference) to output
        QRectF box;                // the text's cell, in baseline space
        QPointF GlyphOrigin(qsizetype i) const;
    };
    bool LayOutText(QPointF reference, const QString& text, const std::vector<double>& dx,
                    uint32_t options, TextLayout& out);
    void FillTextBox(const QRectF& logicalRect);
    void AddTextToPath(const TextLayout& layout, const QString& text);
    // clip: the ETO_CLIPPED rectangle, or null. boxFilled: the opaque box is already drawn.
    void PaintText(const TextLayout& layout, const QString& text, const QRectF* clip,
                   bool boxFilled);

    QPainter* painter_;
    QTransform deviceToOutput_;
    QRectF outputClip_;
    QPointF unitsPerMm_;
    DcState state_;
    std::vector<DcState> saved_;
    int skippedSaves_ = 0;
    std::vector<GdiObject> objects_;
    // Slots below the table's end that were free when they were put here, lowest on top (a heap).
    // A slot taken since stays until it comes to the top. Scanning the table for the lowest free
    // slot instead made every object a file creates cost the whole table: tens of thousands of
    // creations, a file of a megabyte, cost billions of steps.
    std::vector<uint32_t> freeSlots_;
    bool transformValid_ = false;
    bool transformUsable_ = true;
    QTransform logicalToDevice_, logicalToOutput_;
    bool clipApplied_ = false;
    int64_t clipDrawWork_ = 0;  // what the applied clip adds to each figure drawn in it
    bool inPath_ = false;
    QPainterPath path_;  // device space
    size_t pathPoints_ = 0;
    int64_t work_ = 0;
    bool exhausted_ = false;
    pixel_budget::PixelBudget pixels_;  // bitmaps decoded in this playback
    QRectF bounds_;
    std::vector<FontCacheEntry> fontCache_;
    std::vector<double> rowVisits_;  // GdiCost.cpp's scratch, one slot per band of output rows
};

}  // namespace metafile
