#pragma once

#include <QImage>
#include <QLine>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

// The selected area of an image: a rectangle, an ellipse, a polygon or a
// free mask (the magic wand), possibly inverted. A value type in image
// coordinates; the processing functions take it to limit their work, and an
// empty selection means "the whole image".
class Selection
{
public:
    enum class Shape
    {
        None,
        Rect,
        Ellipse,
        Polygon,
        Mask
    };

    Selection() = default;
    static Selection rect(const QRect &r);
    // The ellipse inscribed in r.
    static Selection ellipse(const QRect &r);
    static Selection polygon(const QPolygon &points);
    // mask: any size-matching image; a pixel is selected when its grey
    // (or alpha, for Alpha8) value is at least 128. Kept as Format_Alpha8.
    static Selection mask(const QImage &mask);

    Shape shape() const { return m_shape; }
    bool isInverted() const { return m_inverted; }
    // True for "no selection": the operations then act on the whole image.
    bool isEmpty() const { return m_shape == Shape::None; }

    QRect rect() const { return m_rect; } // Rect and Ellipse: the shape; others: the bounds
    QPolygon polygon() const { return m_polygon; }
    QImage maskImage() const { return m_mask; }

    // Everything the selection does not cover. Inverting no selection gives
    // no selection; a mask is flipped in place of being marked inverted.
    Selection inverted() const;

    // The pixels the selection covers within an image of the given size:
    // Format_Alpha8, 255 selected, 0 not. An empty selection gives a mask
    // that selects everything.
    QImage maskFor(const QSize &imageSize) const;
    // The smallest rectangle of an image of that size holding every selected
    // pixel (the whole image for an empty selection; may be empty when the
    // shape lies outside the image).
    QRect boundsIn(const QSize &imageSize) const;
    // True when the selected pixels are exactly boundsIn(): the operations
    // then need no mask.
    bool isPlainRect(const QSize &imageSize) const;

    // The outline to draw, in image coordinates: the shape's path for
    // rectangles, ellipses and polygons; for masks the boundary between
    // selected and unselected pixels as horizontal and vertical segments.
    QPainterPath outlinePath() const;
    QList<QLine> maskOutline() const;

    bool operator==(const Selection &o) const;
    bool operator!=(const Selection &o) const { return !(*this == o); }

private:
    Shape m_shape = Shape::None;
    bool m_inverted = false;
    QRect m_rect;
    QPolygon m_polygon;
    QImage m_mask;
};

// The magic wand: the pixels connected to seed (4-neighbours) whose colour
// differs from the seed's colour by at most tolerance in every channel
// (0..255, alpha included). Returns an Alpha8 mask of image's size; a null
// image when the seed lies outside the picture.
QImage magicWandMask(const QImage &image, const QPoint &seed, int tolerance);
