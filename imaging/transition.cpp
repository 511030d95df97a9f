/*
 * Maps slide-show effect numbers to transition kinds and names, and paints one frame of a
 * transition between two pictures at progress t from 0 to 1. paintTransition clips to the area and
 * lays down the background where a picture does not cover it. Per kind, it draws the old and new
 * picture with offsets, opacity or clip shapes. RandomPoints instead composes its frame pixel by
 * pixel in paintRandomPoints. That path keeps fitted pictures and cell ranks in a
 * TransitionScratch, which the caller may keep between frames.
 */
#include "transition.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

TransitionKind transitionForEffect(int effect)
{
    switch (effect) {
    case TransitionEffect::None:
        return TransitionKind::None;
    case TransitionEffect::CrossFade:
        return TransitionKind::CrossFade;
    case TransitionEffect::FadeOutIn:
        return TransitionKind::FadeOutIn;
    case TransitionEffect::WipeLeftRight:
        return TransitionKind::WipeLeftRight;
    case TransitionEffect::WipeTopBottom:
        return TransitionKind::WipeTopBottom;
    case TransitionEffect::PushLeftRight:
        return TransitionKind::PushLeftRight;
    case TransitionEffect::PushTopBottom:
        return TransitionKind::PushTopBottom;
    case TransitionEffect::RandomPoints:
        return TransitionKind::RandomPoints;
    default:
        break;
    }
    // Every kind but None, spread evenly over the other numbers, so a number
    // drawn at random may give any of them.
    const int kinds = transitionCount();
    // Negative numbers wrap as well. With 28 kinds, effect -1 gives ((-1 % 28) + 28) % 28 = 27,
    // which is transitionAt(27), the kind named "Split open up and down".
    const int n = ((effect % kinds) + kinds) % kinds;
    return transitionAt(n);
}

// The number of kinds without None, equal to the number of names.
int transitionCount()
{
    return int(TransitionKind::Last);
}

// Index 0 is the first kind after None; an index out of range gives None.
TransitionKind transitionAt(int index)
{
    if (index < 0 || index >= transitionCount())
        return TransitionKind::None;
    return TransitionKind(index + 1);
}

// Names follow the same indexes as transitionAt; an index out of range gives an empty string.
QString transitionName(int index)
{
    // The first seven are the slide show's named modes, in their words.
    static const char *const names[] = {
        "Cross fade",
        "Fade out then in",
        "Wipe left to right",
        "Wipe right to left",
        "Wipe top to bottom",
        "Wipe bottom to top",
        "Push left to right",
        "Push right to left",
        "Push Top to Bottom",
        "Push bottom to top",
        "Random points",
        "Zoom in",
        "Zoom out",
        "Horizontal blinds",
        "Vertical blinds",
        "Clock wipe",
        "Circle out",
        "Circle in",
        "Diagonal wipe from top left",
        "Diagonal wipe from bottom right",
        "Cover from the right",
        "Cover from the bottom",
        "Uncover to the left",
        "Uncover to the top",
        "Checkerboard",
        "Box out",
        "Split open sideways",
        "Split open up and down",
    };
    // Keeps the name list and the kind count the same length.
    static_assert(std::size(names) == size_t(TransitionKind::Last));
    if (index < 0 || index >= transitionCount())
        return QString();
    return QString::fromLatin1(names[index]);
}

// Returns the smallest positive effect number that transitionForEffect turns into kind.
int transitionEffectFor(TransitionKind kind)
{
    if (kind == TransitionKind::None)
        return TransitionEffect::None;
    for (int e = 1;; ++e) {
        if (transitionForEffect(e) == kind)
            return e;
    }
}

namespace {

// The same cell and seed always give the same value, so a cell's rank stays fixed across frames.
quint32 cellHash(quint32 x, quint32 y, quint32 seed)
{
    quint32 h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

constexpr int Cell = 4;    // random points are squares of this many pixels
constexpr int Blinds = 10; // slats of the blinds
constexpr int Squares = 8; // squares of the checkerboard along the longer side

// These are the formats that paintRandomPoints and blend read as one 32-bit word per pixel.
bool directFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// img as a picture of exactly px pixels in one of the direct formats, on the
// background where it does not reach; made once per picture.
const QImage &fitted(const QImage &img, QSize px, qreal dpr, const QColor &background,
                     QImage &cache, qint64 &cacheKey)
{
    // A picture that already fits is used as is, without a copy.
    if (img.size() == px && directFormat(img.format()))
        return img;
    // The cache is reused only for the same picture (by cacheKey) at the same size; a null picture
    // is redrawn each time.
    if (cache.size() == px && cacheKey == img.cacheKey() && !img.isNull())
        return cache;
    // img is drawn unscaled at the top left over the background; whatever lies beyond px is cut
    // off.
    cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
    cache.setDevicePixelRatio(dpr);
    cache.fill(background);
    if (!img.isNull()) {
        QPainter p(&cache);
        p.drawImage(0, 0, img);
    }
    cacheKey = img.cacheKey();
    return cache;
}

// The new picture shows through the cells whose rank lies below t. The frame
// is put together row by row from the two pictures and drawn in one go.
void paintRandomPoints(QPainter &p, const QRect &area, const QImage &from, const QImage &to,
                       double t, const QColor &background, quint32 seed, TransitionScratch &s)
{
    // Works in device pixels. For example, a 100x50 area at ratio 1.5 is 150x75 pixels with
    // 6-pixel cells, a grid of 25x13.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize px(qMax(1, qRound(area.width() * dpr)), qMax(1, qRound(area.height() * dpr)));
    const QImage &a = fitted(from, px, dpr, background, s.from, s.fromKey);
    const QImage &b = fitted(to, px, dpr, background, s.to, s.toKey);
    const int cell = qMax(1, qRound(Cell * dpr));
    const QSize cells((px.width() + cell - 1) / cell, (px.height() + cell - 1) / cell);
    // Ranks are remade only when the grid or the seed changes. Because limit only grows with t, a
    // cell shown at one t stays shown at any larger t.
    if (s.cells != cells || s.seed != seed ||
        s.cellRank.size() != qsizetype(cells.width()) * cells.height()) {
        s.cellRank.resize(qsizetype(cells.width()) * cells.height());
        for (int y = 0; y < cells.height(); ++y)
            for (int x = 0; x < cells.width(); ++x)
                s.cellRank[qsizetype(y) * cells.width() + x] =
                    quint16(cellHash(quint32(x), quint32(y), seed) & 0xffff);
        s.cells = cells;
        s.seed = seed;
    }
    const QImage::Format format = a.hasAlphaChannel() || b.hasAlphaChannel()
                                      ? QImage::Format_ARGB32_Premultiplied
                                      : QImage::Format_RGB32;
    if (s.frame.size() != px || s.frame.format() != format)
        s.frame = QImage(px, format);
    s.frame.setDevicePixelRatio(dpr);
    // At t = 0 the limit is 0 and no cell shows the new picture. At t = 1 it is 65536, above every
    // 16-bit rank. At t = 0.5 it is 32768, about half the cells.
    const quint32 limit = quint32(std::lround(t * 65536.0));
    for (int y = 0; y < px.height(); ++y) {
        // The ranks of the cell row this pixel row falls in.
        const quint16 *rank = s.cellRank.constData() + qsizetype(y / cell) * cells.width();
        const auto *ra = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        auto *out = reinterpret_cast<quint32 *>(s.frame.scanLine(y));
        // Runs of cells that take the same picture are copied at once.
        int cx = 0;
        while (cx < cells.width()) {
            const bool fromB = rank[cx] < limit;
            int end = cx + 1;
            while (end < cells.width() && (rank[end] < limit) == fromB)
                ++end;
            const int x0 = cx * cell, x1 = qMin(px.width(), end * cell);
            // The last cell of a row is cut at the picture width by x1.
            memcpy(out + x0, (fromB ? rb : ra) + x0, size_t(x1 - x0) * sizeof(quint32));
            cx = end;
        }
    }
    // The frame carries dpr, so it fills exactly the area.
    p.drawImage(area.topLeft(), s.frame);
}

} // namespace

void paintTransition(QPainter &p, const QRect &area, const QImage &from, const QImage &to,
                     TransitionKind kind, double t, const QColor &background, quint32 seed,
                     TransitionScratch *scratch)
{
    if (area.isEmpty())
        return;
    // A NaN or infinite t shows the end state. The painter state is saved here and restored at the
    // end.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 1.0;
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    const QPoint o = area.topLeft();
    const int w = area.width(), h = area.height();
    const QPointF centre = QRectF(area).center();

    // A picture covers when it is opaque and at least as large as the area in device-independent
    // size.
    const auto covers = [&](const QImage &img) {
        const QSizeF s = img.deviceIndependentSize();
        return !img.hasAlphaChannel() && s.width() >= w && s.height() >= h;
    };
    // Opaque pictures that fill the area need no background under them.
    const bool fromCovers = covers(from), toCovers = covers(to);
    if (!fromCovers || !toCovers)
        p.fillRect(area, background);
    // Where one picture is drawn over the other, the background goes first
    // under a picture that does not hide it.
    const auto drawFrom = [&](QPointF at = {}, bool under = true) {
        // Passing under = false skips the background, for callers that want the picture drawn
        // straight over what is there.
        if (under && !fromCovers)
            p.fillRect(QRectF(o + at, area.size()), background);
        p.drawImage(o + at, from);
    };
    const auto drawTo = [&](QPointF at = {}, bool under = true) {
        if (under && !toCovers)
            p.fillRect(QRectF(o + at, area.size()), background);
        p.drawImage(o + at, to);
    };
    // Draws a picture with opacity. On a screen scaled by a fraction,
    // blending through the painter's scale is several times slower than
    // pixel for pixel, and the pictures normally have the screen's pixels.
    const auto blend = [&](const QImage &img, qreal opacity) {
        p.setOpacity(opacity);
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        if (dpr == std::floor(dpr) || img.devicePixelRatio() != dpr ||
            !directFormat(img.format())) {
            p.drawImage(o, img);
            return;
        }
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr), true);
        // The wrapped copy of the bits has a ratio of 1, so under the 1/dpr scale each picture
        // pixel lands on one device pixel; the position is scaled by dpr to keep its place.
        p.drawImage(QPointF(o) * dpr, QImage(img.constBits(), img.width(), img.height(),
                                             img.bytesPerLine(), img.format()));
        p.restore();
    };
    // Draws one picture where clip lets it through, over what is there.
    const auto within = [&](const auto &clip, const auto &draw) {
        // The clip call is chosen at compile time by the argument's type; the restore removes the
        // clip afterwards.
        p.save();
        if constexpr (std::is_same_v<std::decay_t<decltype(clip)>, QPainterPath>)
            p.setClipPath(clip, Qt::IntersectClip);
        else
            p.setClipRegion(clip, Qt::IntersectClip);
        draw();
        p.restore();
    };
    // target is the area scaled by s about its centre; below half a pixel nothing is drawn.
    const auto scaledCentred = [&](const QImage &img, double s) {
        const QRectF target(centre.x() - w * s / 2, centre.y() - h * s / 2, w * s, h * s);
        if (target.width() < 0.5 || target.height() < 0.5)
            return;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(target, background);
        const QSizeF size = img.deviceIndependentSize();
        // The picture fills the area at full size; scaled it keeps that.
        const QRectF src(0, 0, img.width() * qMin(1.0, w / qMax(1.0, size.width())),
                         img.height() * qMin(1.0, h / qMax(1.0, size.height())));
        // A picture smaller than the area is scaled from its own size, and a larger one is cropped
        // to the area. For example, with w = 200, a 100-wide picture at s = 0.5 draws 50 wide
        // inside a 100-wide target.
        const QRectF dst(target.topLeft(), QSizeF(target.width() * qMin(1.0, size.width() / w),
                                                  target.height() * qMin(1.0, size.height() / h)));
        p.drawImage(dst, img, src);
        p.restore();
    };

    switch (kind) {
    case TransitionKind::None:
        drawTo();
        break;
    case TransitionKind::CrossFade:
        // The old picture is drawn fully opaque, then the new one at opacity t on top.
        blend(from, 1.0);
        blend(to, t);
        break;
    // The frame passes through the background at t = 0.5. The fill is needed here because no
    // background was laid when both pictures cover. For example, t = 0.25 draws the old picture at
    // opacity 0.5.
    case TransitionKind::FadeOutIn:
        if (fromCovers && toCovers)
            p.fillRect(area, background);
        if (t < 0.5)
            blend(from, 1.0 - 2 * t);
        else
            blend(to, 2 * t - 1.0);
        break;
    case TransitionKind::WipeLeftRight:
    case TransitionKind::WipeRightLeft:
    case TransitionKind::WipeTopBottom:
    case TransitionKind::WipeBottomTop: {
        drawFrom();
        // The revealed strip: with w = 300 and t = 0.5, 150 pixels.
        const int dx = int(std::lround(w * t)), dy = int(std::lround(h * t));
        QRect shown;
        if (kind == TransitionKind::WipeLeftRight)
            shown = QRect(o.x(), o.y(), dx, h);
        else if (kind == TransitionKind::WipeRightLeft)
            shown = QRect(o.x() + w - dx, o.y(), dx, h);
        else if (kind == TransitionKind::WipeTopBottom)
            shown = QRect(o.x(), o.y(), w, dy);
        else
            shown = QRect(o.x(), o.y() + h - dy, w, dy);
        if (!shown.isEmpty())
            within(QRegion(shown), [&] { drawTo(); });
        break;
    }
    case TransitionKind::PushLeftRight:
    case TransitionKind::PushRightLeft:
    case TransitionKind::PushTopBottom:
    case TransitionKind::PushBottomTop: {
        // The old picture moves out by t of the view; the new one follows
        // right behind it.
        QPoint dir;
        if (kind == TransitionKind::PushLeftRight)
            dir = QPoint(1, 0);
        else if (kind == TransitionKind::PushRightLeft)
            dir = QPoint(-1, 0);
        else if (kind == TransitionKind::PushTopBottom)
            dir = QPoint(0, 1);
        else
            dir = QPoint(0, -1);
        // Placed on whole device pixels: on a screen scaled by a fraction, a
        // picture edge half way into a pixel leaves a seam between the two
        // pictures that neither of them paints.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QPointF origin = QPointF(o) * dpr;
        const QPointF snap(std::floor(origin.x() + 0.5) - origin.x(),
                           std::floor(origin.y() + 0.5) - origin.y());
        // span is the whole area in device pixels along dir, and step is rounded to whole device
        // pixels. For example, w = 101 at ratio 1.5 gives a span of 152 (151.5 rounded), and t =
        // 0.5 gives a step of 76. The new picture follows one span behind.
        const QPoint span(dir.x() * qRound(w * dpr), dir.y() * qRound(h * dpr));
        const QPoint step(int(std::lround(span.x() * t)), int(std::lround(span.y() * t)));
        drawFrom((snap + step) / dpr);
        drawTo((snap + step - span) / dpr);
        break;
    }
    case TransitionKind::RandomPoints: {
        // Without a caller's scratch, the caches last only for this frame.
        TransitionScratch local;
        paintRandomPoints(p, area, from, to, t, background, seed, scratch ? *scratch : local);
        break;
    }
    // At the end the new picture is drawn plainly rather than smooth-scaled, so the last frame
    // matches the picture itself.
    case TransitionKind::ZoomIn:
        drawFrom();
        if (t >= 1.0)
            drawTo();
        else
            scaledCentred(to, t);
        break;
    case TransitionKind::ZoomOut:
        drawTo();
        if (t <= 0.0)
            drawFrom();
        else
            scaledCentred(from, 1.0 - t);
        break;
    case TransitionKind::BlindsHorizontal:
    case TransitionKind::BlindsVertical: {
        drawFrom();
        const bool across = kind == TransitionKind::BlindsHorizontal;
        const int length = across ? h : w;
        // slat is the length divided by 10, rounded up, and at least 1. For example, h = 95 gives
        // slats of 10, the last one clipped; t = 0.35 opens 4 rows of each, since std::lround
        // rounds 3.5 away from zero.
        const int slat = qMax(1, (length + Blinds - 1) / Blinds);
        const int open = int(std::lround(slat * t));
        QRegion shown;
        for (int at = 0; open > 0 && at < length; at += slat)
            shown += across ? QRect(o.x(), o.y() + at, w, open) : QRect(o.x() + at, o.y(), open, h);
        if (!shown.isEmpty())
            within(shown, [&] { drawTo(); });
        break;
    }
    case TransitionKind::Checkerboard: {
        // Every other square opens in the first half, the rest in the second,
        // each from its left edge.
        drawFrom();
        // A square with even row + col opens by 2t and an odd one by 2t - 1, both clamped. At t =
        // 0.75 the even squares are full and the odd ones half open.
        const int side = qMax(2, (qMax(w, h) + Squares - 1) / Squares);
        QRegion shown;
        for (int row = 0; row * side < h; ++row)
            for (int col = 0; col * side < w; ++col) {
                const double f = std::clamp(2 * t - ((row + col) & 1), 0.0, 1.0);
                const int open = int(std::lround(side * f));
                if (open > 0)
                    shown += QRect(o.x() + col * side, o.y() + row * side, open, side);
            }
        if (!shown.isEmpty())
            within(shown, [&] { drawTo(); });
        break;
    }
    case TransitionKind::ClockWipe:
    case TransitionKind::CircleOut:
    case TransitionKind::CircleIn: {
        // Large enough to reach every corner of the area.
        const double reach = std::hypot(w, h) / 2 + 2;
        QPainterPath path;
        if (kind == TransitionKind::ClockWipe) {
            path.moveTo(centre);
            // The sweep starts at 12 o'clock (90 degrees) and turns clockwise, since the angle is
            // negative, by 360t degrees.
            path.arcTo(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach), 90,
                       -360.0 * t);
            path.closeSubpath();
        } else {
            // For CircleIn the old picture stays inside a shrinking circle over the new one.
            const double r = reach * (kind == TransitionKind::CircleIn ? 1.0 - t : t);
            path.addEllipse(centre, r, r);
        }
        if (kind == TransitionKind::CircleIn) {
            drawTo();
            if (t < 1.0)
                within(path, [&] { drawFrom(); });
        } else {
            drawFrom();
            if (t > 0.0)
                within(path, [&] { drawTo(); });
        }
        break;
    }
    case TransitionKind::WipeDiagonalDown:
    case TransitionKind::WipeDiagonalUp: {
        drawFrom();
        // The triangle's legs grow to w + h + 2, so at t = 1 its long side lies past the far
        // corner and it covers the whole area.
        const double d = t * (w + h + 2);
        QPainterPath path;
        if (kind == TransitionKind::WipeDiagonalDown)
            path.addPolygon(
                QPolygonF({QPointF(o), QPointF(o.x() + d, o.y()), QPointF(o.x(), o.y() + d)}));
        else
            path.addPolygon(
                QPolygonF({QPointF(o.x() + w, o.y() + h), QPointF(o.x() + w - d, o.y() + h),
                           QPointF(o.x() + w, o.y() + h - d)}));
        if (t > 0.0)
            within(path, [&] { drawTo(); });
        break;
    }
    // Cover slides the new picture over the still old one; Uncover, below, slides the old picture
    // off the still new one.
    case TransitionKind::CoverFromRight:
        drawFrom();
        drawTo(QPoint(int(std::lround(w * (1.0 - t))), 0));
        break;
    case TransitionKind::CoverFromBottom:
        drawFrom();
        drawTo(QPoint(0, int(std::lround(h * (1.0 - t)))));
        break;
    case TransitionKind::UncoverToLeft:
        drawTo();
        drawFrom(QPoint(-int(std::lround(w * t)), 0));
        break;
    case TransitionKind::UncoverToTop:
        drawTo();
        drawFrom(QPoint(0, -int(std::lround(h * t))));
        break;
    case TransitionKind::BoxOut:
    case TransitionKind::SplitOpenHorizontal:
    case TransitionKind::SplitOpenVertical: {
        drawFrom();
        // BoxOut grows both sides with t. SplitOpenHorizontal keeps the full height and grows the
        // width; SplitOpenVertical keeps the full width. The & area keeps the rounded box inside
        // the area.
        const double bw = kind == TransitionKind::SplitOpenVertical ? w : w * t;
        const double bh = kind == TransitionKind::SplitOpenHorizontal ? h : h * t;
        const QRect shown =
            QRectF(centre.x() - bw / 2, centre.y() - bh / 2, bw, bh).toAlignedRect() & area;
        if (t > 0.0 && !shown.isEmpty())
            within(QRegion(shown), [&] { drawTo(); });
        break;
    }
    }
    // Undoes the clip and any opacity set above, leaving the painter as the caller gave it.
    p.restore();
}
