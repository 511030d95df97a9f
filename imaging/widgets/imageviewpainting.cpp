// ImageView: transitions between pictures and painting.
#include "imageview.h"

#include "viewgeometry.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QVariantAnimation>

namespace {

// Below this zoom, drawing straight from the picture would alias; a smoothly
// scaled copy is drawn instead.
constexpr double ScaledCopyBelow = 50.0;

// A cosmetic width-1 pen stays one device pixel wide at any zoom. The dashed black pass, 4 on and
// 4 off, is drawn over a solid white pass so the outline shows on any colour.
QPen outlinePen(const QColor &c, bool dashed)
{
    QPen pen(c);
    pen.setCosmetic(true);
    pen.setWidth(1);
    if (dashed)
        pen.setDashPattern({4, 4});
    return pen;
}

// The grey and white squares that show where a picture is see-through.
const QBrush &checkerBrush()
{
    // The brush is built once, on first use. When repeated, the 16x16 tile with grey 8x8 squares
    // in two opposite corners forms a checkerboard.
    static const QBrush brush = [] {
        QPixmap tile(16, 16);
        tile.fill(QColor(255, 255, 255));
        QPainter p(&tile);
        p.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
        p.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
        return QBrush(tile);
    }();
    return brush;
}

// A frame with no see-through pixel is marked opaque, so that a transition
// copies it instead of blending it, frame after frame.
QImage opaqueFrame(QImage frame)
{
    // Only premultiplied ARGB32 is scanned; any other format is returned unchanged. The scan stops
    // at the first pixel that is not fully opaque.
    if (frame.format() != QImage::Format_ARGB32_Premultiplied)
        return frame;
    for (int y = 0; y < frame.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return frame;
    }
    // reinterpretAsFormat relabels the pixels without converting them. That is correct here
    // because every alpha is 255, so the premultiplied values already equal their RGB32 form.
    frame.reinterpretAsFormat(QImage::Format_RGB32);
    return frame;
}

} // namespace

// --- transitions ---------------------------------------------------------------

void ImageView::invalidateFrame()
{
    // Clearing this flag makes the next transition paint render the target frame again. Any change
    // to the content during a transition must pass through here, or the old target keeps showing.
    m_transToValid = false;
    viewport()->update();
}

QImage ImageView::renderContent() const
{
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels and carries the ratio, so the painter works in the same
    // logical coordinates as the viewport. For example, 800x600 at 1.5 gives a 1200x900 image.
    QImage img(viewport()->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    paintContent(p);
    return img;
}

QImage ImageView::captureFrame() const
{
    // While a transition runs, the capture is the blended frame on screen. A new transition
    // therefore starts from what is shown instead of jumping.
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
    // This must be called before the content changes, and runTransition after. The snapshot is
    // used once and then released.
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
    // An unknown effect, a duration of zero or less, or no snapshot skips the animation and simply
    // repaints the new content.
    if (kind == TransitionKind::None || ms <= 0 || from.isNull()) {
        m_transFrom = QImage();
        invalidateFrame();
        return;
    }
    m_transFrom = opaqueFrame(from);
    m_transScratch = TransitionScratch();
    m_transKind = kind;
    // Each transition gets a fresh random seed, handed to paintTransition on every frame.
    m_transSeed = QRandomGenerator::global()->generate();
    // The animation is created once and reused, so its connections are made only once. Its value
    // runs from 0 to 1, and each change repaints the viewport.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, viewport(),
                [this] { viewport()->update(); });
        // When the animation runs to its end, the frames and scratch data are released before
        // transitionFinished is emitted.
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            m_transFrom = QImage();
            m_transTo = QImage();
            m_transScratch = TransitionScratch();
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
    m_transScratch = TransitionScratch();
    invalidateFrame();
}

void ImageView::paintTransitionFrame(QPainter &p) const
{
    // The target frame is rendered lazily: on the first paint after invalidateFrame, or when the
    // viewport's size or pixel ratio no longer matches. These members are changed from a const
    // method.
    if (!m_transToValid || m_transTo.size() != viewport()->size() * devicePixelRatioF()) {
        m_transTo = opaqueFrame(renderContent());
        m_transToValid = true;
    }
    // Without an animation, t is 1, the fully new frame.
    const double t = m_animation ? m_animation->currentValue().toDouble() : 1.0;
    paintTransition(p, QRect(QPoint(0, 0), viewport()->size()), m_transFrom, m_transTo, m_transKind,
                    t, m_background, m_transSeed, &m_transScratch);
}

// --- painting ------------------------------------------------------------------

const QImage &ImageView::scaledCopy() const
{
    // The copy is rebuilt when the zoom changes or the picture's cacheKey changes. Otherwise the
    // same scaled image is reused on every paint.
    if (m_scaled.isNull() || m_scaledZoom != m_zoom || m_scaledKey != m_image.cacheKey()) {
        // Releasing first keeps at most one scaled copy alive beside the picture while the new one
        // is made.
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
    // A window that sets the "transparencyGrid" property shows the
    // see-through parts of a picture on squares instead of the background.
    if (m_image.hasAlphaChannel() && property("transparencyGrid").toBool())
        p.fillRect(QRectF(origin, QSizeF(zoomedSize())) & QRectF(QPointF(0, 0), QSizeF(vp)),
                   checkerBrush());
    if (m_zoom < ScaledCopyBelow) {
        const QImage &s = scaledCopy();
        const QPoint o = origin.toPoint();
        // Only the part of the scaled copy that falls inside the viewport is drawn. For example,
        // with the origin at (-300,20), drawing starts at x 300 of the copy.
        const QRect part = QRect(-o, vp) & s.rect();
        if (!part.isEmpty())
            p.drawImage(o + part.topLeft(), s, part);
    } else {
        // From 50% up, only the visible source pixels are drawn, scaled directly. Smoothing is
        // used when reducing, never at exactly 100%, and when enlarging only if m_smoothEnlarge is
        // set.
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
        // The mask outline is computed on first need and kept until m_outlineValid is cleared.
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
            // Each segment's box is grown by one pixel. A horizontal or vertical segment would
            // otherwise have an empty box and never intersect.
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
        // For an inverted selection, the picture's border is added to the path, marking the
        // outside as part of the selection.
        if (m_selection.isInverted())
            path.addRect(QRectF(m_image.rect()));
        // The path is mapped from image to view coordinates: scaled by zoom/100, then moved by the
        // picture's origin.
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
        // The far corner is top-left plus size, not bottomRight(), so the band runs along the
        // outer edges of its pixels.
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
        // The polyline ends at the pointer, previewing the edge that the next click would add.
        line << toView(m_pointerImage);
        for (int pass = 0; pass < 2; ++pass) {
            p.setPen(outlinePen(pass ? Qt::black : Qt::white, pass == 1));
            p.drawPolyline(line);
        }
    }
    p.restore();
}
