/*
 * Implements the view: the picture, its zoom and its scroll position, which is kept in the scroll
 * bars' values, with all geometry worked out by the free functions of viewgeometry. Every zoom
 * change goes through applyZoom. It works out the new scroll from the old zoom, stores the zoom,
 * widens the scroll bar ranges and then sets the scroll. Every new picture, whether from undo,
 * turning or an operation, goes through setImage, which drops cached scaling and, on a size
 * change, the selection. The magnifier saves the zoom, scroll and autoShrink at its start and puts
 * them back at its end. Changes are recorded in m_history before they are made.
 */
#include "imageview.h"

#include "processing.h"
#include "viewgeometry.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// Zoom bounds in percent for every zoom the view takes; the magnifier's integer zoom is clamped to
// the same 1 .. 5000.
constexpr double MinZoom = 1.0;
constexpr double MaxZoom = 5000.0;

} // namespace

ImageView::ImageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Move events then arrive without a button held, so the pointer can be followed over the
    // picture.
    viewport()->setMouseTracking(true);
    // Everything is painted by paintEvent, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Arrow clicks on either scroll bar move 20 view pixels.
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

ImageView::~ImageView() = default;

// --- picture -----------------------------------------------------------------

void ImageView::setImage(const QImage &image)
{
    // Taken before the assignment, which overwrites the old size.
    const bool sizeChanged = image.size() != m_image.size();
    m_image = image;
    // What follows the last step is known: the history may pack it now.
    m_history.noteCurrent(m_image);
    // The scaled copy belongs to the old picture; a zero zoom keeps it from matching any real
    // zoom.
    m_scaled = QImage();
    m_scaledZoom = 0;
    // A same-size replacement, such as an undo of a filter, keeps the selection, since its pixels
    // still line up; a new size drops drags, an unfinished polygon and the selection.
    if (sizeChanged) {
        m_drag = Drag::None;
        m_polygon.clear();
        if (!m_selection.isEmpty()) {
            m_selection = Selection();
            m_outlineValid = false;
            Q_EMIT selectionChanged();
        }
    }
    // Without autoShrink the zoom stays, but the content size can still change, so the scroll bar
    // ranges are redone.
    if (m_autoShrink)
        refit();
    else
        updateScrollBars();
    invalidateFrame();
    Q_EMIT imageChanged();
}

void ImageView::setSharperImage(const QImage &image)
{
    // With no old or no new picture there is nothing to line up, so this is a plain replacement.
    if (m_image.isNull() || image.isNull()) {
        setImage(image);
        return;
    }
    // The zoom that shows the new picture exactly as the old one was shown.
    const double factor = double(m_image.width()) / image.width();
    // Example: an old picture 1000 wide at 50 % and a new one 2000 wide give a factor of 0.5 and a
    // zoom of 25, so both appear 500 wide.
    const double same = m_zoom * factor;
    const QPoint scroll = scrollPosition();
    m_image = image;
    m_scaled = QImage();
    m_scaledZoom = 0;
    m_sourceScale = 1.0;
    // endMagnify then returns to the same size on screen, counted in the new picture's pixels.
    m_magnifyOldZoom *= factor;
    if (m_autoShrink && !m_magnifying) {
        refit();
    } else {
        // A magnification goes on at its zoom, now counted in real pixels.
        const double zoom =
            std::clamp(m_magnifying ? double(m_magnifierZoom) : same, MinZoom, MaxZoom);
        const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
        // The old scroll stays valid at zoom `same`, because the picture looks the same there; the
        // scroll is then carried to the target zoom about the view's centre. When not magnifying,
        // zoom equals same and this only re-clamps.
        const QPoint s =
            scrollForZoomAt(m_image.size(), viewport()->size(), same, scroll, zoom, centre,
                            viewportSizeFor(::zoomedSize(m_image.size(), zoom)));
        setZoomValue(zoom);
        updateScrollBars();
        setScrollPosition(s);
        if (m_magnifying) {
            // The ratio is magnified zoom over press zoom, so it follows the change of zoom; the
            // press point and scroll restart at the pointer's last place, and the next move
            // continues from there without a jump.
            m_magnifyRatio *= zoom / same;
            m_magnifyPress = m_magnifyLast;
            m_magnifyScroll = scrollPosition();
        }
    }
    invalidateFrame();
    Q_EMIT imageChanged();
}

void ImageView::clear()
{
    // Stopping first keeps a running transition from drawing over the blank view.
    stopTransition();
    setImage(QImage());
}

void ImageView::setBackgroundColor(const QColor &colour)
{
    // The same colour again costs no repaint.
    if (m_background == colour)
        return;
    m_background = colour;
    invalidateFrame();
}

// --- zoom and scrolling --------------------------------------------------------

QSize ImageView::zoomedSize() const
{
    return ::zoomedSize(m_image.size(), m_zoom);
}

QSize ImageView::viewportSizeFor(const QSize &content) const
{
    // The viewport the content will get once the scroll bars it needs are
    // shown (they come and go a moment later, through the layout).
    const QSize max = maximumViewportSize();
    const int barW = verticalScrollBar()->sizeHint().width();
    const int barH = horizontalScrollBar()->sizeHint().height();
    const auto need = [](Qt::ScrollBarPolicy policy, bool overflow) {
        return policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && overflow);
    };
    // Example: with a largest viewport of 800 x 600, bars 15 thick and content 810 x 590, the
    // horizontal bar is needed. The content is then 590 > 585, so the vertical bar is needed too,
    // and the result is 785 x 585.
    bool needH = need(horizontalScrollBarPolicy(), content.width() > max.width());
    bool needV = need(verticalScrollBarPolicy(), content.height() > max.height());
    if (needH && !needV)
        needV = need(verticalScrollBarPolicy(), content.height() > max.height() - barH);
    if (needV && !needH)
        needH = need(horizontalScrollBarPolicy(), content.width() > max.width() - barW);
    return QSize(std::max(0, max.width() - (needV ? barW : 0)),
                 std::max(0, max.height() - (needH ? barH : 0)));
}

void ImageView::updateScrollBars()
{
    const QSize content = zoomedSize();
    const QSize vp = viewportSizeFor(content);
    // While the ranges change, the scroll bars may clamp their values; the flag keeps
    // scrollContentsBy from reporting that as a user scroll.
    m_settingScrollBars = true;
    // Example: content 2000 wide in a 785-wide viewport scrolls over 0 .. 1215. Content smaller
    // than the viewport gets the range 0 .. 0.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    m_settingScrollBars = false;
}

void ImageView::setZoomValue(double percent)
{
    // A tiny difference counts as no change, so zoomChanged is not sent.
    if (qFuzzyCompare(m_zoom, percent))
        return;
    m_zoom = percent;
    Q_EMIT zoomChanged(m_zoom);
}

void ImageView::applyZoom(double percent, const QPointF &viewPoint)
{
    const double z = std::clamp(percent, MinZoom, MaxZoom);
    if (m_image.isNull()) {
        setZoomValue(z);
        updateScrollBars();
        invalidateFrame();
        return;
    }
    // The scroll is computed with the old zoom and the current viewport before anything changes.
    // The ranges are widened before setScrollPosition, because a scroll bar clamps the value to
    // its old range.
    const QPoint scroll =
        scrollForZoomAt(m_image.size(), viewport()->size(), m_zoom, scrollPosition(), z, viewPoint,
                        viewportSizeFor(::zoomedSize(m_image.size(), z)));
    setZoomValue(z);
    updateScrollBars();
    setScrollPosition(scroll);
    invalidateFrame();
}

void ImageView::setZoom(double percent)
{
    m_autoShrink = false;
    applyZoom(percent, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::zoomAt(double percent, const QPointF &viewPoint)
{
    m_autoShrink = false;
    if (m_image.isNull()) {
        applyZoom(percent, viewPoint);
        return;
    }
    // Zooming again and again about the same point (a pinch sends many
    // small steps) keeps the exact image point found the first time: the
    // whole-pixel scroll positions would otherwise let it drift.
    const bool again = m_zoomAnchorValid && viewPoint == m_zoomAnchorView &&
                       scrollPosition() == m_zoomAnchorScroll &&
                       qFuzzyCompare(m_zoom, m_zoomAnchorZoom);
    // The image point is taken before the zoom changes, while it still lies under viewPoint.
    const QPointF imagePoint = again ? m_zoomAnchorImage : viewToImage(viewPoint);
    applyZoom(percent, viewPoint);
    const QSize content = zoomedSize();
    // The scroll that puts imagePoint under viewPoint at the new zoom. Example: image point (400,
    // 300) at 200 % under (300, 200) gives (500, 400). When the picture is smaller than the
    // viewport, the clamp makes the scroll 0.
    const QPointF wanted = imagePoint * (m_zoom / 100.0) - viewPoint;
    setScrollPosition(
        clampScroll(QPoint(int(std::lround(wanted.x())), int(std::lround(wanted.y()))), content,
                    viewportSizeFor(content)));
    m_zoomAnchorValid = true;
    m_zoomAnchorView = viewPoint;
    m_zoomAnchorImage = imagePoint;
    // The scroll actually reached is stored, so any scrolling in between ends the reuse of the
    // anchor.
    m_zoomAnchorScroll = scrollPosition();
    m_zoomAnchorZoom = m_zoom;
}

QList<int> ImageView::zoomSteps()
{
    return {1, 2, 5, 10, 25, 33, 50, 75, 100, 150, 200, 300, 400, 500, 600, 800, 1000, 1500, 2000};
}

void ImageView::zoomIn(const QPointF &viewPoint)
{
    for (int step : zoomSteps()) {
        // The 0.01 margin keeps a zoom such as 99.999 from stepping only to 100. Example: at 37.5
        // the zoom goes in to 50 and out to 33; at 2000 or above zoomIn does nothing, and at 1
        // zoomOut does nothing.
        if (step > m_zoom + 0.01) {
            zoomAt(step, viewPoint);
            return;
        }
    }
}

void ImageView::zoomOut(const QPointF &viewPoint)
{
    const QList<int> steps = zoomSteps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (*it < m_zoom - 0.01) {
            zoomAt(*it, viewPoint);
            return;
        }
    }
}

void ImageView::fit(bool enlarge)
{
    m_autoShrink = false;
    // The whole area without scroll bars is fitted, since a fitted picture needs none.
    applyZoom(fitZoom(m_image.size(), maximumViewportSize(), enlarge),
              QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::refit()
{
    // Unlike fit, this leaves m_autoShrink as it is and never enlarges.
    applyZoom(fitZoom(m_image.size(), maximumViewportSize(), false),
              QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::setAutoShrink(bool on)
{
    m_autoShrink = on;
    if (on)
        refit();
}

QPoint ImageView::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ImageView::setScrollPosition(const QPoint &position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QPointF ImageView::viewToImage(const QPointF &viewPoint) const
{
    return ::viewToImage(viewPoint, m_image.size(), m_zoom, viewport()->size(), scrollPosition());
}

QPointF ImageView::imageToView(const QPointF &imagePoint) const
{
    return ::imageToView(imagePoint, m_image.size(), m_zoom, viewport()->size(), scrollPosition());
}

QPoint ImageView::imagePointAt(const QPointF &viewPoint) const
{
    const QPointF p = viewToImage(viewPoint);
    // floor, not truncation, so -0.5 maps to pixel -1, off the picture, rather than to 0.
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

void ImageView::setSmoothEnlarge(bool on)
{
    m_smoothEnlarge = on;
    invalidateFrame();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // While magnifying, the magnified zoom is kept even with autoShrink on; endMagnify refits
    // afterwards.
    if (m_autoShrink && !m_magnifying)
        refit();
    else
        updateScrollBars();
    invalidateFrame();
}

void ImageView::scrollContentsBy(int, int)
{
    // Nothing is moved pixel by pixel; the whole frame is redrawn at the new scroll.
    invalidateFrame();
    if (!m_settingScrollBars)
        Q_EMIT scrollChanged(scrollPosition());
}

// --- magnifier -----------------------------------------------------------------

void ImageView::setMagnifierZoom(int percent)
{
    m_magnifierZoom = std::clamp(percent, int(MinZoom), int(MaxZoom));
}

void ImageView::setSourceScale(double scale)
{
    // Zero or negative scales fall back to 1.
    m_sourceScale = scale > 0 ? scale : 1.0;
}

void ImageView::beginMagnify(const QPoint &viewPoint)
{
    // A second press while magnifying is ignored, so the saved zoom and scroll stay those from
    // before the first press.
    if (m_image.isNull() || m_magnifying)
        return;
    m_magnifyHadAutoShrink = m_autoShrink;
    m_magnifyOldZoom = m_zoom;
    m_magnifyOldScroll = scrollPosition();
    // The magnifier counts the file's pixels. Example: 200 % with a source scale of 2 shows the
    // picture at 400 %.
    const double zoom = m_magnifierZoom * m_sourceScale;
    // Taken against the zoom before applyZoom changes it.
    m_magnifyRatio = magnifyRatio(zoom, m_zoom);
    m_autoShrink = false;
    applyZoom(zoom, viewPoint);
    m_magnifyPress = viewPoint;
    m_magnifyLast = viewPoint;
    m_magnifyScroll = scrollPosition();
    m_magnifying = true;
    Q_EMIT magnifyingChanged(true);
}

void ImageView::moveMagnify(const QPoint &viewPoint)
{
    if (!m_magnifying)
        return;
    m_magnifyLast = viewPoint;
    const QSize content = zoomedSize();
    // The offset is measured from the press and not from the last move, so rounding does not build
    // up.
    setScrollPosition(magnifierScroll(m_magnifyScroll, viewPoint - m_magnifyPress, m_magnifyRatio,
                                      content, viewportSizeFor(content)));
}

void ImageView::endMagnify()
{
    if (!m_magnifying)
        return;
    m_magnifying = false;
    // setAutoShrink refits, which replaces the saved zoom and scroll.
    if (m_magnifyHadAutoShrink) {
        setAutoShrink(true);
    } else {
        applyZoom(m_magnifyOldZoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
        // Set after applyZoom, which has already restored the ranges for the old zoom.
        setScrollPosition(m_magnifyOldScroll);
    }
    invalidateFrame();
    Q_EMIT magnifyingChanged(false);
}

// --- turning -------------------------------------------------------------------

void ImageView::turnLeft()
{
    if (m_image.isNull())
        return;
    // A square picture keeps its size when turned, so setImage alone would keep a selection that
    // no longer matches.
    deselect();
    setImage(::turnLeft(m_image));
}

void ImageView::turnRight()
{
    if (m_image.isNull())
        return;
    deselect();
    setImage(::turnRight(m_image));
}

// --- selection -----------------------------------------------------------------

void ImageView::setMouseMode(MouseMode mode)
{
    // Ending first puts the zoom from before the magnification back.
    if (m_magnifying)
        endMagnify();
    m_drag = Drag::None;
    m_polygon.clear();
    m_mode = mode;
    updateCursor();
    invalidateFrame();
}

void ImageView::updateCursor()
{
    switch (m_mode) {
    case MouseMode::None:
    case MouseMode::Magnifier:
        viewport()->unsetCursor();
        break;
    case MouseMode::Pan:
        viewport()->setCursor(m_drag == Drag::Pan ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        break;
    // The selection modes, Zoom and SetTransparent all show a cross.
    default:
        viewport()->setCursor(Qt::CrossCursor);
        break;
    }
}

void ImageView::setMagicWandTolerance(int tolerance)
{
    m_wandTolerance = std::clamp(tolerance, 0, 255);
}

void ImageView::setSelection(const Selection &selection)
{
    // An equal selection causes no repaint and no signal.
    if (selection == m_selection)
        return;
    m_selection = selection;
    m_outlineValid = false;
    invalidateFrame();
    Q_EMIT selectionChanged();
}

void ImageView::deselect()
{
    setSelection(Selection());
}

void ImageView::invertSelection()
{
    setSelection(m_selection.inverted());
}

void ImageView::cancelPolygon()
{
    if (m_polygon.isEmpty())
        return;
    m_polygon.clear();
    invalidateFrame();
}

void ImageView::finishPolygon()
{
    // Fewer than three corners make no area; they are thrown away and the selection stays.
    // toPolygon rounds the corners to whole pixels.
    if (m_polygon.size() >= 3)
        setSelection(Selection::polygon(m_polygon.toPolygon()));
    m_polygon.clear();
    invalidateFrame();
}

QRect ImageView::dragRect(const QPointF &a, const QPointF &b, bool square) const
{
    QPointF end = b;
    if (square) {
        // A square takes the longer side and keeps the drag's direction on each axis.
        const double side = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        end =
            QPointF(a.x() + (b.x() < a.x() ? -side : side), a.y() + (b.y() < a.y() ? -side : side));
    }
    // Rounding outward covers every pixel the drag touches. Example: a (10.2, 5) and b (4, 20) as
    // a square have side 15 and end (-4.8, 20), giving QRect(-5, 5, 16, 15).
    const int x0 = int(std::floor(std::min(a.x(), end.x())));
    const int y0 = int(std::floor(std::min(a.y(), end.y())));
    const int x1 = int(std::ceil(std::max(a.x(), end.x())));
    const int y1 = int(std::ceil(std::max(a.y(), end.y())));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// --- undo ----------------------------------------------------------------------

void ImageView::setUndoLimit(int limit)
{
    m_history.setLimit(limit);
    Q_EMIT historyChanged();
}

bool ImageView::saveUndo(const QString &caption, UndoHistory::RedoPolicy redo)
{
    if (m_image.isNull())
        return false;
    const bool hadRedo = m_history.canRedo();
    const bool recorded = m_history.record(m_image, caption, redo);
    // The signal also goes out when recording changed only the redo side.
    if (recorded || hadRedo != m_history.canRedo())
        Q_EMIT historyChanged();
    return recorded;
}

void ImageView::undo()
{
    // Nothing is returned when there is no step, and then the picture and the signals stay as they
    // are.
    if (const auto img = m_history.undo(m_image)) {
        setImage(*img);
        Q_EMIT historyChanged();
    }
}

void ImageView::redo()
{
    if (const auto img = m_history.redo(m_image)) {
        setImage(*img);
        Q_EMIT historyChanged();
    }
}

void ImageView::restoreLastUndo()
{
    // The history is not changed, so no historyChanged is sent.
    const QImage img = m_history.lastUndoImage();
    if (!img.isNull())
        setImage(img);
}

bool ImageView::discardLastUndo()
{
    const auto img = m_history.dropLastUndo();
    if (!img)
        return false;
    setImage(*img);
    Q_EMIT historyChanged();
    return true;
}

void ImageView::clearUndo()
{
    m_history.clearUndo();
    Q_EMIT historyChanged();
}

void ImageView::clearRedo()
{
    m_history.clearRedo();
    Q_EMIT historyChanged();
}

void ImageView::clearHistory()
{
    m_history.clear();
    Q_EMIT historyChanged();
}

void ImageView::applyOperation(const QString &caption, const Operation &op,
                               UndoHistory::RedoPolicy redo)
{
    if (m_image.isNull() || !op)
        return;
    // Recorded before op runs, so the undo step holds the picture before the change.
    const bool recorded = saveUndo(caption, redo);
    const QImage result = op(m_image, m_selection);
    if (result.isNull()) {
        // The operation failed: the picture stays, and so must the history.
        if (recorded && m_history.dropLastUndo())
            Q_EMIT historyChanged();
        return;
    }
    setImage(result);
}
