// ImageView: the mouse and the keyboard.
#include "imageview.h"

#include "processing.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A click that moves less than this (view pixels) draws no rectangle.
constexpr int ClickSlop = 3;
// A polygon closes when its first corner is clicked within this distance.
constexpr double CloseDistance = 5.0;

} // namespace

// --- mouse and keys ------------------------------------------------------------

void ImageView::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const bool left = event->button() == Qt::LeftButton;
    m_pressView = pos.toPoint();

    if (event->button() == Qt::MiddleButton || (left && m_mode == MouseMode::Pan)) {
        m_drag = Drag::Pan;
        m_panStart = pos.toPoint();
        m_panScroll = scrollPosition();
        // The cursor is refreshed only in Pan mode; a middle-button pan in another mode keeps that
        // mode's cursor.
        if (m_mode == MouseMode::Pan)
            updateCursor();
        event->accept();
        return;
    }
    switch (m_mode) {
    case MouseMode::None:
    case MouseMode::Pan:
        break;
    case MouseMode::Magnifier:
        if (left)
            beginMagnify(pos.toPoint());
        break;
    case MouseMode::SelectRect:
    case MouseMode::SelectEllipse:
        // Both ends of the rubber band start at the press point in image coordinates. Shift held
        // at the press makes the shape square, and it is read again on every move and on release.
        if (left && !m_image.isNull()) {
            m_drag = Drag::Rubber;
            m_dragStartImage = m_dragNowImage = viewToImage(pos);
            m_dragSquare = event->modifiers() & Qt::ShiftModifier;
        }
        break;
    case MouseMode::SelectPolygon:
        if (left && !m_image.isNull()) {
            const QPointF ip = viewToImage(pos);
            // The closing test is measured in view pixels, so the reach of 5 is the same at every
            // zoom, and it needs at least three corners. For example, with the first corner at
            // view (100,100), a click at (103,104) is exactly 5 away and closes the polygon.
            if (m_polygon.size() >= 3 &&
                QLineF(imageToView(m_polygon.first()), pos).length() <= CloseDistance) {
                finishPolygon();
            } else {
                // Corners are clamped to 0..width and 0..height, the outer edge rather than
                // width-1, so an edge can run along the far side of the last pixel. For example, x
                // = -3.2 on a 640-wide picture becomes 0. The preview point is kept unclamped so
                // the line follows the pointer.
                m_polygon << QPointF(std::clamp(ip.x(), 0.0, double(m_image.width())),
                                     std::clamp(ip.y(), 0.0, double(m_image.height())));
                m_pointerImage = ip;
                invalidateFrame();
            }
        }
        break;
    case MouseMode::SelectMagicWand:
        if (left && !m_image.isNull()) {
            // A click outside the picture does nothing. Otherwise the wand's mask replaces the
            // whole selection.
            const QPoint ip = imagePointAt(pos);
            if (m_image.rect().contains(ip))
                setSelection(Selection::mask(magicWandMask(m_image, ip, m_wandTolerance)));
        }
        break;
    case MouseMode::Zoom:
        if (left)
            zoomIn(pos);
        else if (event->button() == Qt::RightButton)
            zoomOut(pos);
        break;
    case MouseMode::SetTransparent:
        // Unlike the other modes, any button picks the colour here. The pixel's colour is captured
        // into the operation, and the signal is sent after applyOperation has been asked to apply
        // it.
        if (!m_image.isNull()) {
            const QPoint ip = imagePointAt(pos);
            if (m_image.rect().contains(ip)) {
                const QColor colour = m_image.pixelColor(ip);
                applyOperation(tr("Set Transparent"),
                               [colour](const QImage &img, const Selection &) {
                                   return setTransparentColor(img, colour);
                               });
                Q_EMIT transparentColorSet(colour);
            }
        }
        break;
    }
    // Every press is accepted, whether or not the mode used it, so none reaches the parent widget.
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // The pointer is tracked on every move, even with no button down; the polygon preview draws
    // its last segment to it. The signal's flag is false off the picture or when there is no
    // picture.
    m_pointerImage = viewToImage(pos);
    const QPoint ip = imagePointAt(pos);
    Q_EMIT mouseImagePosition(ip, !m_image.isNull() && m_image.rect().contains(ip));

    // The magnifier takes precedence over any drag state.
    if (m_magnifying) {
        moveMagnify(pos.toPoint());
    } else if (m_drag == Drag::Pan) {
        // The scroll position is recomputed from the total movement since the press, not
        // accumulated step by step. For example, from scroll (200,0), dragging 30 px right gives
        // (170,0), so the picture follows the hand.
        setScrollPosition(m_panScroll - (pos.toPoint() - m_panStart));
    } else if (m_drag == Drag::Rubber) {
        m_dragNowImage = m_pointerImage;
        m_dragSquare = event->modifiers() & Qt::ShiftModifier;
        invalidateFrame();
    } else if (m_mode == MouseMode::SelectPolygon && !m_polygon.isEmpty()) {
        invalidateFrame();
    }
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Either the left or the middle button ends a pan, whichever one started it.
    if (m_drag == Drag::Pan &&
        (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_drag = Drag::None;
        updateCursor();
    } else if (m_drag == Drag::Rubber && event->button() == Qt::LeftButton) {
        m_drag = Drag::None;
        m_dragNowImage = viewToImage(pos);
        // Movement is measured as a Manhattan length in view pixels. A move of (1,1) is 2, a
        // click, and drops the selection; (2,1) is 3 and makes a shape.
        if ((pos.toPoint() - m_pressView).manhattanLength() < ClickSlop) {
            deselect(); // a plain click drops the selection
        } else {
            // Shift is read again at release, so letting go of it before the button gives a free
            // shape.
            QRect r =
                dragRect(m_dragStartImage, m_dragNowImage, event->modifiers() & Qt::ShiftModifier);
            if (m_mode == MouseMode::SelectRect) {
                // A rectangle is cut to the picture. An ellipse wholly outside the picture gives
                // an empty Selection.
                r &= m_image.rect();
                setSelection(Selection::rect(r));
            } else {
                // An ellipse keeps its shape; the part outside the picture is cut off later.
                setSelection(r.intersects(m_image.rect()) ? Selection::ellipse(r) : Selection());
            }
        }
        invalidateFrame();
    } else if (m_magnifying && event->button() == Qt::LeftButton) {
        endMagnify();
    }
    event->accept();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of a double click has already added a corner at this spot; the double click
    // then closes the polygon.
    if (m_mode == MouseMode::SelectPolygon && event->button() == Qt::LeftButton) {
        finishPolygon();
        event->accept();
        return;
    }
    // Elsewhere a double click is just another press.
    mousePressEvent(event);
}

void ImageView::wheelEvent(QWheelEvent *event)
{
    // Only the sign of the vertical delta matters, one zoom step per event. A Ctrl wheel event
    // with no vertical movement is swallowed without zooming.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0)
            zoomIn(event->position());
        else if (event->angleDelta().y() < 0)
            zoomOut(event->position());
        event->accept();
        return;
    }
    // Without Ctrl the base class scrolls the view.
    QAbstractScrollArea::wheelEvent(event);
}

bool ImageView::viewportEvent(QEvent *event)
{
    // A pinch on a touchpad zooms about the fingers, like Ctrl+wheel.
    if (event->type() == QEvent::NativeGesture) {
        // The gesture value is a relative change: zoom 200 with value 0.1 becomes 220. With no
        // picture, or while the magnifier is active, the gesture is still consumed but does
        // nothing.
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (!m_image.isNull() && !m_magnifying)
                zoomAt(m_zoom * (1.0 + gesture->value()), gesture->position());
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ImageView::keyPressEvent(QKeyEvent *event)
{
    // Escape and Enter are taken only while a polygon is being drawn; otherwise they go to the
    // base class.
    if (m_mode == MouseMode::SelectPolygon && !m_polygon.isEmpty()) {
        if (event->key() == Qt::Key_Escape) {
            cancelPolygon();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            finishPolygon();
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ImageView::contextMenuEvent(QContextMenuEvent *event)
{
    // In the zoom mode the right button zooms out; no menu.
    if (m_mode == MouseMode::Zoom) {
        // Accepting the event suppresses the menu, because the right press has already zoomed out.
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}
