/*
 * Geometry for a zoomable, scrollable picture view, with zoom as a percentage (100 means the
 * zoomed size equals the image size) and scroll as the offset into the zoomed picture. fitZoom and
 * fitSize size a picture to a box, zoomedSize and imageOrigin place the zoomed picture in the
 * viewport, and viewToImage and imageToView convert points through that origin. scrollForZoomAt
 * and magnifierScroll derive new scroll positions and pass each through clampScroll, so the
 * picture cannot scroll past its edges.
 */
#include "viewgeometry.h"

#include <algorithm>
#include <cmath>

double fitZoom(QSize image, QSize box, bool enlarge)
{
    if (image.isEmpty() || box.isEmpty())
        return 100.0;
    // The smaller ratio lets both sides fit: 4000 x 3000 in an 800 x 800 box gives rx 0.2 and ry
    // 0.267, so 20.
    const double rx = double(box.width()) / image.width();
    const double ry = double(box.height()) / image.height();
    const double r = std::min(rx, ry);
    // Without enlarge, a picture that already fits stays at 100 rather than growing.
    if (!enlarge && r >= 1.0)
        return 100.0;
    return r * 100.0;
}

QSize fitSize(QSize image, QSize box, bool enlarge)
{
    if (image.isEmpty())
        return QSize();
    if (box.isEmpty())
        return image;
    if (!enlarge && image.width() <= box.width() && image.height() <= box.height())
        return image;
    // Integer arithmetic so that the side that limits comes out exactly as the box.
    const qint64 w = image.width(), h = image.height();
    // Compares aspect ratios by cross-multiplying: true when the picture is relatively wider than
    // the box, so its width limits. For 4000 x 3000 into 800 x 800, 3200000 >= 2400000 gives 800 x
    // round(3000 * 800 / 4000) = 800 x 600.
    if (w * box.height() >= h * box.width()) {
        const int nh = int(std::llround(double(h) * box.width() / w));
        return QSize(box.width(), std::max(1, nh));
    }
    const int nw = int(std::llround(double(w) * box.height() / h));
    return QSize(std::max(1, nw), box.height());
}

QSize zoomedSize(QSize image, double zoom)
{
    if (image.isEmpty() || zoom <= 0)
        return QSize();
    // Each side is rounded to nearest and kept at least 1, so a 3001-pixel side at 50 becomes
    // lround(1500.5) = 1501.
    const auto side = [zoom](int v) { return std::max(1, int(std::lround(v * zoom / 100.0))); };
    return QSize(side(image.width()), side(image.height()));
}

int clampScroll(int value, int content, int viewport)
{
    // When content is no larger than the viewport the upper bound is 0, so the scroll is forced to
    // 0.
    return std::clamp(value, 0, std::max(0, content - viewport));
}

QPoint clampScroll(QPoint value, QSize content, QSize viewport)
{
    return QPoint(clampScroll(value.x(), content.width(), viewport.width()),
                  clampScroll(value.y(), content.height(), viewport.height()));
}

QPointF imageOrigin(QSize zoomed, QSize viewport, QPoint scroll)
{
    const auto axis = [](int content, int view, int s) -> double {
        if (content <= view)
            return (view - content) / 2; // whole pixels, so the picture is drawn sharp
        // A picture larger than the view starts at minus the clamped scroll, so it never leaves a
        // gap at either edge.
        return -clampScroll(s, content, view);
    };
    return QPointF(axis(zoomed.width(), viewport.width(), scroll.x()),
                   axis(zoomed.height(), viewport.height(), scroll.y()));
}

QPointF viewToImage(QPointF view, QSize image, double zoom, QSize viewport, QPoint scroll)
{
    const QPointF o = imageOrigin(zoomedSize(image, zoom), viewport, scroll);
    const double f = zoom / 100.0;
    // A zoom of zero or less would divide by zero; the empty point is returned instead.
    if (f <= 0)
        return QPointF();
    return (view - o) / f;
}

QPointF imageToView(QPointF image, QSize imageSize, double zoom, QSize viewport, QPoint scroll)
{
    const QPointF o = imageOrigin(zoomedSize(imageSize, zoom), viewport, scroll);
    return o + image * (zoom / 100.0);
}

QPoint scrollForZoomAt(QSize image, QSize viewport, double oldZoom, QPoint oldScroll,
                       double newZoom, QPointF viewPoint, QSize newViewport)
{
    if (newViewport.isEmpty())
        newViewport = viewport;
    // The image point under viewPoint at the old zoom is kept under it at the new zoom: image x
    // 100 at view x 50 zoomed to 200 needs scroll 200 - 50 = 150. When the new zoomed picture fits
    // the viewport, clamping gives 0 and it is centred instead.
    const QPointF p = viewToImage(viewPoint, image, oldZoom, viewport, oldScroll);
    const QSize zoomed = zoomedSize(image, newZoom);
    // Wanted origin: viewPoint - p * newZoom; the scroll position is minus that.
    const QPointF wanted = p * (newZoom / 100.0) - viewPoint;
    const QPoint s(int(std::lround(wanted.x())), int(std::lround(wanted.y())));
    return clampScroll(s, zoomed, newViewport);
}

QRect visibleImageRect(QSize image, double zoom, QSize viewport, QPoint scroll)
{
    if (image.isEmpty() || viewport.isEmpty() || zoom <= 0)
        return QRect();
    const QPointF tl = viewToImage(QPointF(0, 0), image, zoom, viewport, scroll);
    const QPointF br =
        viewToImage(QPointF(viewport.width(), viewport.height()), image, zoom, viewport, scroll);
    // Floor and ceil take in partly visible pixels; the clamps matter when the picture is centred
    // and the viewport corners fall outside it.
    const int x0 = std::max(0, int(std::floor(tl.x())));
    const int y0 = std::max(0, int(std::floor(tl.y())));
    const int x1 = std::min(image.width(), int(std::ceil(br.x())));
    const int y1 = std::min(image.height(), int(std::ceil(br.y())));
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

double magnifyRatio(double magnifiedZoom, double zoomAtPress)
{
    // A press zoom of zero or less gives a ratio of 1, so the scroll then follows the pointer one
    // to one.
    if (zoomAtPress <= 0)
        return 1.0;
    return magnifiedZoom / zoomAtPress;
}

QPoint magnifierScroll(QPoint scrollAtPress, QPoint pointerDelta, double ratio, QSize content,
                       QSize viewport)
{
    // Measured from the press rather than summed move by move, so rounding
    // does not drift and coming back to the press point comes back exactly.
    const QPoint s(scrollAtPress.x() + int(std::lround(pointerDelta.x() * ratio)),
                   scrollAtPress.y() + int(std::lround(pointerDelta.y() * ratio)));
    return clampScroll(s, content, viewport);
}
