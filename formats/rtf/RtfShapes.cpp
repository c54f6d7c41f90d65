/*
 * Reads the properties of shapes and drawing objects from RTF control words and shape property
 * pairs into a Shape, then paints that Shape as an image. ReadShapePositionWord takes the \shp
 * position words, SetShapeProperty takes named shape properties, and ReadDrawingWord takes the \dp
 * words of drawing objects; all three write into the same Shape, and a later word overwrites an
 * earlier one. DrawsSomething decides whether there is anything to paint, ShapeDisplaySize gives
 * the pixel size to show, and DrawShape paints at a given size, scaling twips into it. Coordinates
 * are clamped to kMaxTwips and image sides to kMaxSide.
 */
#include "RtfShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "WorkMeter.h"

namespace rtf {
namespace {

constexpr double kTwipsPerPixel = 15.0;  // 1440 twips an inch, 96 pixels an inch
constexpr int32_t kEmusPerTwip = 635;    // shape line widths are in English metric units
// Largest side in pixels that ShapeDisplaySize returns and that DrawShape accepts.
constexpr int kMaxSide = 8192;
// Coordinates further out than this (twips: 45 inches) are clamped: no page is larger.
constexpr int32_t kMaxTwips = 64800;

// For example, 100000 becomes 64800; the clamp also keeps Twips(param) - 1 in the position words
// clear of int32 overflow.
int32_t Twips(int32_t v) {
    return std::clamp(v, -kMaxTwips, kMaxTwips);
}

// Word writes colours of shape properties as 0x00BBGGRR in decimal; the high byte, when set,
// names a system or scheme colour, which shows as the default.
bool ColourOfValue(QStringView value, QColor& out) {
    bool ok = false;
    const qlonglong v = value.trimmed().toLongLong(&ok);
    // Negative values and values with the high byte set are rejected, so out keeps the colour it
    // had. For example, 255 gives red and 16711680 gives blue.
    if (!ok || v < 0 || v > 0xFFFFFF) return false;
    out = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    return true;
}

// The kinds of shape Word's shapeType numbers name that are drawn here.
ShapeKind KindOfShapeType(int type) {
    // Unlisted numbers give None, which DrawsSomething treats as nothing to draw.
    switch (type) {
        case 1:
            return ShapeKind::Rectangle;
        case 2:
            return ShapeKind::RoundRectangle;
        case 3:
            return ShapeKind::Ellipse;
        case 20:
            return ShapeKind::Line;
        case 202:
            return ShapeKind::TextBox;
        default:
            return ShapeKind::None;
    }
}

// A fill pattern of a drawing object as the share of the fore colour: 0 none, 1 solid, then
// shades of 5 % to 90 %; hatchings show as half and half.
double ForeShare(int32_t pattern) {
    static constexpr double kShades[] = {0,   1,   .05, .10, .20, .25, .30,
                                         .40, .50, .60, .70, .75, .80, .90};
    // The pattern indexes kShades: 2 gives .05 and 13 gives .90. Negative patterns give 0, and 14
    // and above give .5.
    if (pattern < 0) return 0;
    if (pattern < int32_t(std::size(kShades))) return kShades[pattern];
    return .5;
}

QColor Mix(const QColor& fore, const QColor& back, double share) {
    // A share of 1 gives the fore colour and 0 the back colour; fore 255, back 0 and share .25
    // give lround(63.75) = 64.
    auto mix = [&](int f, int b) { return int(std::lround(f * share + b * (1 - share))); };
    return QColor(mix(fore.red(), back.red()), mix(fore.green(), back.green()),
                  mix(fore.blue(), back.blue()));
}

void SetComponent(QColor& colour, char which, int32_t param) {
    // A letter other than r, g or b leaves the colour unchanged.
    const int v = std::clamp(param, 0, 255);
    if (which == 'r') colour.setRed(v);
    if (which == 'g') colour.setGreen(v);
    if (which == 'b') colour.setBlue(v);
}

QColor Grey(int32_t percent) {
    // The percent is darkness: 0 gives white, 100 gives black, and 50 gives 255 - 127 = 128 with
    // integer division.
    const int v = 255 - std::clamp(percent, 0, 100) * 255 / 100;
    return QColor(v, v, v);
}

}  // namespace

// Returns true only for a word it consumed, so the caller can try other readers.
bool ReadShapePositionWord(Shape& shape, std::string_view word, int32_t param) {
    QRect& b = shape.bounds;
    if (word == "shpleft") {
        b.setLeft(Twips(param));
    } else if (word == "shptop") {
        b.setTop(Twips(param));
    } else if (word == "shpright") {
        // QRect's right and bottom are inclusive, so subtracting one makes the width right minus
        // left: shpleft 0 and shpright 1440 give a width of 1440.
        b.setRight(Twips(param) - 1);
    } else if (word == "shpbottom") {
        b.setBottom(Twips(param) - 1);
    } else if (word == "shpz") {
        shape.z = param;
    } else {
        return false;
    }
    return true;
}

void SetShapeProperty(Shape& shape, QStringView name, QStringView value) {
    name = name.trimmed();
    bool ok = false;
    // The value is parsed once for the numeric properties. An unparsable number leaves the field
    // as it was, and unknown names are ignored.
    const int number = value.trimmed().toInt(&ok);
    if (name == u"shapeType") {
        if (ok) shape.kind = KindOfShapeType(number);
    } else if (name == u"fillColor") {
        ColourOfValue(value, shape.fill);
    } else if (name == u"lineColor") {
        ColourOfValue(value, shape.line);
    } else if (name == u"fFilled") {
        if (ok) shape.filled = number != 0;
    } else if (name == u"fLine") {
        if (ok) shape.lined = number != 0;
    } else if (name == u"lineWidth") {
        // Line widths arrive in EMUs: 12700 (one point) / 635 = 20 twips, clamped to one inch.
        if (ok) shape.lineTwips = std::clamp(number / kEmusPerTwip, 0, 1440);
    } else if (name == u"fFlipH") {
        if (ok) shape.flipH = number != 0;
    } else if (name == u"fFlipV") {
        if (ok) shape.flipV = number != 0;
    }
}

bool ReadDrawingWord(Shape& shape, std::string_view word, int32_t param) {
    // Words without the dp prefix are left for the caller.
    if (word.substr(0, 2) != "dp") return false;
    const std::string_view w = word.substr(2);
    QRect& b = shape.bounds;
    if (w == "rect") {
        shape.kind = ShapeKind::Rectangle;
    } else if (w == "roundr") {
        shape.kind = ShapeKind::RoundRectangle;
    } else if (w == "ellipse") {
        shape.kind = ShapeKind::Ellipse;
    } else if (w == "arc") {
        shape.kind = ShapeKind::Arc;
    } else if (w == "line") {
        shape.kind = ShapeKind::Line;
    } else if (w == "polyline") {
        // A polyline word does not turn a shape already marked as a polygon back into an open one.
        if (shape.kind != ShapeKind::Polygon) shape.kind = ShapeKind::Polyline;
    } else if (w == "polygon") {
        shape.kind = ShapeKind::Polygon;
    } else if (w == "txbx") {
        shape.kind = ShapeKind::TextBox;
    } else if (w == "x") {
        // moveLeft and moveTop keep the size, so position and size words may come in either order.
        b.moveLeft(Twips(param));
    } else if (w == "y") {
        b.moveTop(Twips(param));
    } else if (w == "xsize") {
        b.setWidth(std::clamp(param, 0, kMaxTwips));
    } else if (w == "ysize") {
        b.setHeight(std::clamp(param, 0, kMaxTwips));
    } else if (w == "ptx") {
        // Each ptx starts a new point, up to kMaxShapePoints; pty sets the y of the last point and
        // is dropped if no ptx came first.
        if (int(shape.points.size()) < kMaxShapePoints) shape.points.push_back({Twips(param), 0});
    } else if (w == "pty") {
        if (!shape.points.empty()) shape.points.back().setY(Twips(param));
    } else if (w.substr(0, 6) == "lineco" && w.size() == 7) {
        SetComponent(shape.line, w[6], param);
    } else if (w == "linegray") {
        shape.line = Grey(param);
    } else if (w == "linew") {
        shape.lineTwips = std::clamp(param, 0, 1440);
    } else if (w == "linehollow") {
        shape.lined = false;
    } else if (w.substr(0, 6) == "fillfg" || w.substr(0, 6) == "fillbg") {
        // w[4] is the 'f' of fillfg or the 'b' of fillbg, which chooses between the fore and back
        // fill colours.
        QColor& colour = w[4] == 'f' ? shape.fill : shape.fillBack;
        if (w.substr(6) == "gray")
            colour = Grey(param);
        else if (w.size() == 8 && w[6] == 'c')  // fillfgcr, fillbgcg...
            SetComponent(colour, w[7], param);
    } else if (w == "fillpat") {
        // Pattern 0 clears filling, and any pattern with a nonzero share turns it on.
        shape.fillPattern = param;
        shape.filled = ForeShare(param) > 0;
    } else {
        return false;
    }
    return true;
}

bool DrawsSomething(const Shape& shape) {
    if (shape.kind == ShapeKind::None) return false;
    const bool open = shape.kind == ShapeKind::Line || shape.kind == ShapeKind::Polyline ||
                      shape.kind == ShapeKind::Arc;
    // Open kinds (line, polyline and arc) count only their line; closed kinds count either a line
    // or a fill.
    return (shape.lined && shape.lineTwips >= 0) || (!open && shape.filled);
}

QSize ShapeDisplaySize(const Shape& shape) {
    const double pen = std::max(shape.lined ? shape.lineTwips / kTwipsPerPixel : 0.0, 1.0);
    auto side = [&](int twips) {
        return int(std::clamp(std::max(twips / kTwipsPerPixel, pen) + 0.5, 1.0, double(kMaxSide)));
    };
    return QSize(side(shape.bounds.width()), side(shape.bounds.height()));
}

QImage DrawShape(const Shape& shape, QSize size) {
    // Empty or oversize sizes, or a failed allocation, give a null image.
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    work_meter::CountArea(size.width(), size.height());
    // A shape with nothing to draw still returns a transparent image of the requested size.
    if (!DrawsSomething(shape)) return image;

    // Twips to pixels of this image, which may be smaller than the size shown.
    const QSize shown = ShapeDisplaySize(shape);
    // The scale comes from the width alone: shown 200 px and image 100 px give 0.5, which halves
    // the pen, though never below one pixel.
    const double scale = double(size.width()) / shown.width();
    const double pen = shape.lined ? std::max(shape.lineTwips / kTwipsPerPixel * scale, 1.0) : 0;
    // The area is inset by half the pen, so a stroke centred on its edge stays inside the image.
    const QRectF area =
        QRectF(0, 0, size.width(), size.height()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // The maximum of 1 keeps a zero-width or zero-height shape from dividing by zero; points are
    // taken as offsets from the shape's own top left.
    const double sx = area.width() / std::max(shape.bounds.width(), 1);
    const double sy = area.height() / std::max(shape.bounds.height(), 1);
    auto at = [&](QPoint p) { return QPointF(area.left() + p.x() * sx, area.top() + p.y() * sy); };

    QPainter painter(&image);
    // Edges along the pixel grid are drawn sharp; curves and slants smooth.
    const bool square = shape.kind == ShapeKind::Rectangle || shape.kind == ShapeKind::TextBox;
    painter.setRenderHint(QPainter::Antialiasing, !square);
    painter.setPen(shape.lined ? QPen(shape.line, pen, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                               : QPen(Qt::NoPen));
    // Patterns 0 and 1 use the fill colour as is; shade patterns mix it with fillBack.
    const QColor fill = shape.fillPattern > 1
                            ? Mix(shape.fill, shape.fillBack, ForeShare(shape.fillPattern))
                            : shape.fill;
    painter.setBrush(shape.filled ? QBrush(fill) : QBrush(Qt::NoBrush));
    switch (shape.kind) {
        case ShapeKind::Rectangle:
        case ShapeKind::TextBox:
            painter.drawRect(area);
            break;
        case ShapeKind::RoundRectangle: {
            // The corner radius is a sixth of the shorter side.
            const double r = std::min(area.width(), area.height()) / 6;
            painter.drawRoundedRect(area, r, r);
            break;
        }
        case ShapeKind::Ellipse:
            painter.drawEllipse(area);
            break;
        case ShapeKind::Arc:
            // Word's arc is the quarter of an ellipse from the top to the right.
            painter.setBrush(Qt::NoBrush);
            // The rectangle is widened leftward and downward by its own size, so the area becomes
            // the top-right quarter of that ellipse; the angles are in sixteenths of a degree.
            painter.drawArc(area.adjusted(-area.width(), 0, 0, area.height()), 0, 90 * 16);
            break;
        case ShapeKind::Line: {
            // Two given points take precedence over the corner-to-corner line.
            if (shape.points.size() >= 2) {
                painter.drawLine(at(shape.points[0]), at(shape.points[1]));
                break;
            }
            // From the top left to the bottom right, unless flipped across either axis.
            const QLineF line(
                shape.flipH ? area.right() : area.left(), shape.flipV ? area.bottom() : area.top(),
                shape.flipH ? area.left() : area.right(), shape.flipV ? area.top() : area.bottom());
            painter.drawLine(line);
            break;
        }
        case ShapeKind::Polyline:
        case ShapeKind::Polygon: {
            QPolygonF polygon;
            for (QPoint p : shape.points) polygon << at(p);
            if (shape.kind == ShapeKind::Polygon)
                painter.drawPolygon(polygon);
            else
                painter.drawPolyline(polygon);
            break;
        }
        case ShapeKind::None:
            break;
    }
    return image;
}

}  // namespace rtf
