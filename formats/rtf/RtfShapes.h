// Shapes drawn without text: Word's shapes (\shp, described by named properties) and the older
// drawing objects (\do, described by control words). What each is, where it stands, its colours,
// and its picture, drawn at the size it is shown. The reader puts that picture where the shape
// is anchored, as it does with embedded pictures.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringView>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rtf {

enum class ShapeKind : uint8_t {
    None,  // not a shape this unit draws (a picture frame, a free form it cannot read)
    Rectangle,
    RoundRectangle,
    Ellipse,
    Line,
    Polyline,
    Polygon,
    Arc,
    TextBox,  // its text is shown by the reader; the shape draws its outline and fill
};

// Most points a polygon keeps; writers of drawing objects never need more.
inline constexpr int kMaxShapePoints = 1024;

struct Shape {
    ShapeKind kind = ShapeKind::None;
    QRect bounds;  // twips, from the anchor's origin; may be empty for a straight line
    bool filled = true, lined = true;
    QColor fill = QColor(255, 255, 255), line = QColor(0, 0, 0);
    int32_t lineTwips = 15;             // width of the outline
    bool flipH = false, flipV = false;  // a line from the top right, or the bottom left
    std::vector<QPoint> points;         // twips from the bounds' top left (polygons, lines)
    int32_t z = 0;                      // \shpz: order among the shapes of a page
    // Fill colour pattern of a drawing object: 0 none, 1 solid, 2.. shades of the fore colour
    // over the back colour.
    int32_t fillPattern = 1;
    QColor fillBack = QColor(255, 255, 255);
};

// \shpleft, \shptop, \shpright, \shpbottom, \shpz: the position words of a \shp group. Answers
// whether the word is one of them.
bool ReadShapePositionWord(Shape& shape, std::string_view word, int32_t param);

// A shape property (\sn name, \sv value) that says what is drawn: shapeType, fillColor,
// lineColor, fFilled, fLine, lineWidth, fFlipH, fFlipV.
void SetShapeProperty(Shape& shape, QStringView name, QStringView value);

// A control word of a drawing object (\dprect, \dpx, \dpfillfgcr, \dpptx...). Answers whether
// the word is one of them.
bool ReadDrawingWord(Shape& shape, std::string_view word, int32_t param);

// Whether the shape draws anything: a kind this unit knows, with an outline or a fill.
bool DrawsSomething(const Shape& shape);

// The size the shape takes in the document, in pixels at 96 per inch (a line's thickness at
// least); within 1..8192 on each side.
QSize ShapeDisplaySize(const Shape& shape);

// The shape drawn into a transparent image of `size` pixels, its bounds stretched to it.
QImage DrawShape(const Shape& shape, QSize size);

}  // namespace rtf
