#include "imageview.h"

#include "processing.h"
#include "viewgeometry.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double MinZoom = 1.0;
constexpr double MaxZoom = 5000.0;
// Below this zoom, drawing straight from the picture would alias; a smoothly
// scaled copy is drawn instead.
constexpr double ScaledCopyBelow = 50.0;
// A click that moves less than this (view pixels) draws no rectangle.
constexpr int ClickSlop = 3;
// A polygon closes when its first corner is clicked within this distance.
constexpr double CloseDistance = 5.0;

QPen outlinePen(const QColor &c, bool dashed)
{
    QPen pen(c);
    pen.setCosmetic(true);
    pen.setWidth(1);
    if (dashed)
        pen.setDashPattern({4, 4});
    return pen;
}

} // namespace

ImageView::ImageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    // Everything is painted by paintEvent, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

ImageView::~ImageView() = default;

// --- picture -----------------------------------------------------------------

void ImageView::setImage(const QImage &image)
{
    const bool sizeChanged = image.size() != m_image.size();
    m_image = image;
    m_scaled = QImage();
    m_scaledZoom = 0;
    if (sizeChanged) {
        m_drag = Drag::None;
        m_polygon.clear();
        if (!m_selection.isEmpty()) {
            m_selection = Selection();
            m_outlineValid = false;
            Q_EMIT selectionChanged();
        }
    }
    if (m_autoShrink)
        refit();
    else
        updateScrollBars();
    invalidateFrame();
    Q_EMIT imageChanged();
}

void ImageView::clear()
{
    stopTransition();
    setImage(QImage());
}

void ImageView::setBackgroundColor(const QColor &colour)
{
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
    m_settingScrollBars = true;
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    m_settingScrollBars = false;
}

void ImageView::setZoomValue(double percent)
{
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
    applyZoom(percent, viewPoint);
}

QList<int> ImageView::zoomSteps()
{
    return {1, 2, 5, 10, 25, 33, 50, 75, 100, 150, 200, 300, 400, 500, 600, 800, 1000, 1500, 2000};
}

void ImageView::zoomIn(const QPointF &viewPoint)
{
    for (int step : zoomSteps()) {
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
    applyZoom(fitZoom(m_image.size(), maximumViewportSize(), enlarge),
              QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::refit()
{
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
    if (m_autoShrink && !m_magnifying)
        refit();
    else
        updateScrollBars();
    invalidateFrame();
}

void ImageView::scrollContentsBy(int, int)
{
    invalidateFrame();
    if (!m_settingScrollBars)
        Q_EMIT scrollChanged(scrollPosition());
}

// --- magnifier -----------------------------------------------------------------

void ImageView::setMagnifierZoom(int percent)
{
    m_magnifierZoom = std::clamp(percent, int(MinZoom), int(MaxZoom));
}

void ImageView::beginMagnify(const QPoint &viewPoint)
{
    if (m_image.isNull() || m_magnifying)
        return;
    m_magnifyHadAutoShrink = m_autoShrink;
    m_magnifyOldZoom = m_zoom;
    m_magnifyOldScroll = scrollPosition();
    m_magnifyRatio = magnifyRatio(m_magnifierZoom, m_zoom);
    m_autoShrink = false;
    applyZoom(m_magnifierZoom, viewPoint);
    m_magnifyPress = viewPoint;
    m_magnifyScroll = scrollPosition();
    m_magnifying = true;
    Q_EMIT magnifyingChanged(true);
}

void ImageView::moveMagnify(const QPoint &viewPoint)
{
    if (!m_magnifying)
        return;
    const QSize content = zoomedSize();
    setScrollPosition(magnifierScroll(m_magnifyScroll, viewPoint - m_magnifyPress, m_magnifyRatio,
                                      content, viewportSizeFor(content)));
}

void ImageView::endMagnify()
{
    if (!m_magnifying)
        return;
    m_magnifying = false;
    if (m_magnifyHadAutoShrink) {
        setAutoShrink(true);
    } else {
        applyZoom(m_magnifyOldZoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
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
    if (m_polygon.size() >= 3)
        setSelection(Selection::polygon(m_polygon.toPolygon()));
    m_polygon.clear();
    invalidateFrame();
}

QRect ImageView::dragRect(const QPointF &a, const QPointF &b, bool square) const
{
    QPointF end = b;
    if (square) {
        const double side = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        end =
            QPointF(a.x() + (b.x() < a.x() ? -side : side), a.y() + (b.y() < a.y() ? -side : side));
    }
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
    if (recorded || hadRedo != m_history.canRedo())
        Q_EMIT historyChanged();
    return recorded;
}

void ImageView::undo()
{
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

// --- transitions ---------------------------------------------------------------

void ImageView::invalidateFrame()
{
    m_transToValid = false;
    viewport()->update();
}

QImage ImageView::renderContent() const
{
    const qreal dpr = devicePixelRatioF();
    QImage img(viewport()->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    paintContent(p);
    return img;
}

QImage ImageView::captureFrame() const
{
    if (!isTransitionRunning())
        return renderContent();
    const qreal dpr = devicePixelRatioF();
    QImage img(viewport()->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    paintTransitionFrame(p);
    return img;
}

void ImageView::prepareTransition()
{
    m_prepared = captureFrame();
}

void ImageView::runTransition(int effect, int ms)
{
    const QImage from = m_prepared;
    m_prepared = QImage();
    startTransition(from, effect, ms);
}

bool ImageView::isTransitionRunning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ImageView::startTransition(const QImage &from, int effect, int ms)
{
    if (isTransitionRunning())
        m_animation->stop();
    const TransitionKind kind = transitionForEffect(effect);
    if (kind == TransitionKind::None || ms <= 0 || from.isNull()) {
        m_transFrom = QImage();
        invalidateFrame();
        return;
    }
    m_transFrom = from;
    m_transKind = kind;
    m_transSeed = QRandomGenerator::global()->generate();
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, viewport(),
                [this] { viewport()->update(); });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            m_transFrom = QImage();
            m_transTo = QImage();
            invalidateFrame();
            Q_EMIT transitionFinished();
        });
    }
    m_animation->setDuration(ms);
    invalidateFrame();
    m_animation->start();
}

void ImageView::stopTransition()
{
    if (!isTransitionRunning())
        return;
    m_animation->stop();
    m_transFrom = QImage();
    m_transTo = QImage();
    invalidateFrame();
}

void ImageView::paintTransitionFrame(QPainter &p) const
{
    if (!m_transToValid || m_transTo.size() != viewport()->size() * devicePixelRatioF()) {
        m_transTo = renderContent();
        m_transToValid = true;
    }
    const double t = m_animation ? m_animation->currentValue().toDouble() : 1.0;
    paintTransition(p, QRect(QPoint(0, 0), viewport()->size()), m_transFrom, m_transTo, m_transKind,
                    t, m_background, m_transSeed);
}

// --- painting ------------------------------------------------------------------

const QImage &ImageView::scaledCopy() const
{
    if (m_scaled.isNull() || m_scaledZoom != m_zoom || m_scaledKey != m_image.cacheKey()) {
        m_scaled = QImage(); // let go of the old copy before making the new one
        m_scaled = m_image.scaled(zoomedSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledZoom = m_zoom;
        m_scaledKey = m_image.cacheKey();
    }
    return m_scaled;
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    if (isTransitionRunning())
        paintTransitionFrame(p);
    else
        paintContent(p);
}

void ImageView::paintContent(QPainter &p) const
{
    const QSize vp = viewport()->size();
    p.fillRect(QRect(QPoint(0, 0), vp), m_background);
    if (m_image.isNull())
        return;
    const QPoint scroll = scrollPosition();
    const QPointF origin = imageOrigin(zoomedSize(), vp, scroll);
    if (m_zoom < ScaledCopyBelow) {
        const QImage &s = scaledCopy();
        const QPoint o = origin.toPoint();
        const QRect part = QRect(-o, vp) & s.rect();
        if (!part.isEmpty())
            p.drawImage(o + part.topLeft(), s, part);
    } else {
        const QRect src = visibleImageRect(m_image.size(), m_zoom, vp, scroll);
        if (!src.isEmpty()) {
            const double f = m_zoom / 100.0;
            const QRectF target(origin + QPointF(src.topLeft()) * f, QSizeF(src.size()) * f);
            const bool smooth = m_zoom < 100.0 || (m_zoom > 100.0 && m_smoothEnlarge);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.drawImage(target, m_image, src);
        }
    }
    paintSelection(p);
    paintRubberBand(p);
}

void ImageView::paintSelection(QPainter &p) const
{
    if (m_selection.isEmpty() || m_image.isNull())
        return;
    const QPointF origin = imageOrigin(zoomedSize(), viewport()->size(), scrollPosition());
    const double f = m_zoom / 100.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_selection.shape() == Selection::Shape::Mask) {
        if (!m_outlineValid) {
            m_maskOutline = m_selection.maskOutline();
            m_outlineValid = true;
        }
        // Only the segments that touch the visible part are drawn.
        const QRect visible =
            visibleImageRect(m_image.size(), m_zoom, viewport()->size(), scrollPosition())
                .adjusted(-1, -1, 1, 1);
        QList<QLineF> lines;
        for (const QLine &l : m_maskOutline) {
            const QRect box = QRect(l.p1(), l.p2()).normalized().adjusted(0, 0, 1, 1);
            if (box.intersects(visible))
                lines.append(QLineF(origin + QPointF(l.p1()) * f, origin + QPointF(l.p2()) * f));
        }
        p.setPen(outlinePen(Qt::white, false));
        p.drawLines(lines);
        p.setPen(outlinePen(Qt::black, true));
        p.drawLines(lines);
    } else {
        QPainterPath path = m_selection.outlinePath();
        if (m_selection.isInverted())
            path.addRect(QRectF(m_image.rect()));
        const QTransform t = QTransform::fromTranslate(origin.x(), origin.y()).scale(f, f);
        const QPainterPath mapped = t.map(path);
        p.setBrush(Qt::NoBrush);
        p.setPen(outlinePen(Qt::white, false));
        p.drawPath(mapped);
        p.setPen(outlinePen(Qt::black, true));
        p.drawPath(mapped);
    }
    p.restore();
}

void ImageView::paintRubberBand(QPainter &p) const
{
    const auto toView = [this](const QPointF &ip) { return imageToView(ip); };
    p.save();
    p.setBrush(Qt::NoBrush);
    if (m_drag == Drag::Rubber) {
        const QRect r = dragRect(m_dragStartImage, m_dragNowImage, m_dragSquare);
        const QRectF vr(toView(r.topLeft()), toView(r.topLeft() + QPoint(r.width(), r.height())));
        for (int pass = 0; pass < 2; ++pass) {
            p.setPen(outlinePen(pass ? Qt::black : Qt::white, pass == 1));
            if (m_mode == MouseMode::SelectEllipse)
                p.drawEllipse(vr);
            else
                p.drawRect(vr);
        }
    }
    if (m_mode == MouseMode::SelectPolygon && !m_polygon.isEmpty()) {
        QPolygonF line;
        for (const QPointF &pt : m_polygon)
            line << toView(pt);
        line << toView(m_pointerImage);
        for (int pass = 0; pass < 2; ++pass) {
            p.setPen(outlinePen(pass ? Qt::black : Qt::white, pass == 1));
            p.drawPolyline(line);
        }
    }
    p.restore();
}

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
        if (left && !m_image.isNull()) {
            m_drag = Drag::Rubber;
            m_dragStartImage = m_dragNowImage = viewToImage(pos);
            m_dragSquare = event->modifiers() & Qt::ShiftModifier;
        }
        break;
    case MouseMode::SelectPolygon:
        if (left && !m_image.isNull()) {
            const QPointF ip = viewToImage(pos);
            if (m_polygon.size() >= 3 &&
                QLineF(imageToView(m_polygon.first()), pos).length() <= CloseDistance) {
                finishPolygon();
            } else {
                m_polygon << QPointF(std::clamp(ip.x(), 0.0, double(m_image.width())),
                                     std::clamp(ip.y(), 0.0, double(m_image.height())));
                m_pointerImage = ip;
                invalidateFrame();
            }
        }
        break;
    case MouseMode::SelectMagicWand:
        if (left && !m_image.isNull()) {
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
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    m_pointerImage = viewToImage(pos);
    const QPoint ip = imagePointAt(pos);
    Q_EMIT mouseImagePosition(ip, !m_image.isNull() && m_image.rect().contains(ip));

    if (m_magnifying) {
        moveMagnify(pos.toPoint());
    } else if (m_drag == Drag::Pan) {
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
    if (m_drag == Drag::Pan &&
        (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_drag = Drag::None;
        updateCursor();
    } else if (m_drag == Drag::Rubber && event->button() == Qt::LeftButton) {
        m_drag = Drag::None;
        m_dragNowImage = viewToImage(pos);
        if ((pos.toPoint() - m_pressView).manhattanLength() < ClickSlop) {
            deselect(); // a plain click drops the selection
        } else {
            QRect r =
                dragRect(m_dragStartImage, m_dragNowImage, event->modifiers() & Qt::ShiftModifier);
            if (m_mode == MouseMode::SelectRect) {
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
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0)
            zoomIn(event->position());
        else if (event->angleDelta().y() < 0)
            zoomOut(event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ImageView::keyPressEvent(QKeyEvent *event)
{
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
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}
