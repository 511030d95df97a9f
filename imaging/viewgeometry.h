#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// The geometry of an image shown in a scrolled, zoomed view, as free
// functions so that the rules can be tested without a window.
//
// Conventions: zoom is in percent (100 = one image pixel per view pixel).
// The zoomed picture is centred in the viewport along an axis where it is
// smaller than the viewport; along an axis where it is larger, the scroll
// position (0 .. content - viewport) says which part is shown.

// The largest zoom (percent) at which the whole image fits into box. Without
// enlarge, a picture that already fits stays at 100. An empty image or box
// gives 100.
double fitZoom(QSize image, QSize box, bool enlarge = false);

// The size of image scaled to fit into box, keeping its proportions (each
// side at least 1). Without enlarge, a picture that fits keeps its own size.
QSize fitSize(QSize image, QSize box, bool enlarge = false);

// The size of the picture at zoom (percent), rounded, each side at least 1
// for a non-empty image.
QSize zoomedSize(QSize image, double zoom);

// A scroll position limited to 0 .. max(0, content - viewport).
int clampScroll(int value, int content, int viewport);
QPoint clampScroll(QPoint value, QSize content, QSize viewport);

// Where the top left corner of the zoomed picture sits in the viewport.
QPointF imageOrigin(QSize zoomed, QSize viewport, QPoint scroll);

// View point -> image point (fractional pixels) and back.
QPointF viewToImage(QPointF view, QSize image, double zoom, QSize viewport, QPoint scroll);
QPointF imageToView(QPointF image, QSize imageSize, double zoom, QSize viewport, QPoint scroll);

// The scroll position after changing the zoom from oldZoom to newZoom so that
// the image point under viewPoint stays under it (as far as the clamping and
// the centring of a small picture allow). newViewport is the viewport at the
// new zoom when scroll bars come or go with it (empty: the same viewport).
QPoint scrollForZoomAt(QSize image, QSize viewport, double oldZoom, QPoint oldScroll,
                       double newZoom, QPointF viewPoint, QSize newViewport = QSize());

// The part of the image (in image pixels) that is visible, for drawing only
// what is seen. Empty when nothing of the picture is visible.
QRect visibleImageRect(QSize image, double zoom, QSize viewport, QPoint scroll);

// Magnifier travel: while the magnifier is held, a pointer move of delta
// (view pixels, since the press) scrolls the magnified picture by delta *
// ratio, where ratio = magnified zoom / zoom at the press. Moving the
// pointer across the whole fitted picture therefore sweeps the whole
// magnified picture. The result is the new scroll position, clamped.
double magnifyRatio(double magnifiedZoom, double zoomAtPress);
QPoint magnifierScroll(QPoint scrollAtPress, QPoint pointerDelta, double ratio, QSize content,
                       QSize viewport);
