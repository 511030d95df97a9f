#include "transition.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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
    // Every kind but None, spread over the other numbers.
    constexpr int kinds = int(TransitionKind::ZoomIn);
    const int n = ((effect % kinds) + kinds) % kinds;
    return TransitionKind(n + 1);
}

namespace {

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

constexpr int Cell = 4; // random points are squares of this many pixels

} // namespace

void paintTransition(QPainter &p, const QRect &area, const QImage &from, const QImage &to,
                     TransitionKind kind, double t, const QColor &background, quint32 seed)
{
    t = std::clamp(t, 0.0, 1.0);
    p.save();
    p.setClipRect(area);
    p.fillRect(area, background);
    const QPoint o = area.topLeft();
    const int w = area.width(), h = area.height();
    const auto drawFrom = [&](QPoint at = {}) { p.drawImage(o + at, from); };
    const auto drawTo = [&](QPoint at = {}) { p.drawImage(o + at, to); };

    switch (kind) {
    case TransitionKind::None:
        drawTo();
        break;
    case TransitionKind::CrossFade:
        drawFrom();
        p.setOpacity(t);
        drawTo();
        break;
    case TransitionKind::FadeOutIn:
        if (t < 0.5) {
            p.setOpacity(1.0 - 2 * t);
            drawFrom();
        } else {
            p.setOpacity(2 * t - 1.0);
            drawTo();
        }
        break;
    case TransitionKind::WipeLeftRight:
    case TransitionKind::WipeRightLeft:
    case TransitionKind::WipeTopBottom:
    case TransitionKind::WipeBottomTop: {
        drawFrom();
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
        p.fillRect(shown, background);
        p.setClipRect(shown, Qt::IntersectClip);
        drawTo();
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
        const QPoint span(dir.x() * w, dir.y() * h);
        const QPoint step(int(std::lround(span.x() * t)), int(std::lround(span.y() * t)));
        drawFrom(step);
        drawTo(step - span);
        break;
    }
    case TransitionKind::RandomPoints: {
        drawFrom();
        const int cw = (w + Cell - 1) / Cell, ch = (h + Cell - 1) / Cell;
        if (cw <= 0 || ch <= 0)
            break;
        // The picture to come shows through the cells whose number is below t.
        const quint32 limit = quint32(std::lround(t * 65536.0));
        QImage mask(cw, ch, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < ch; ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(mask.scanLine(y));
            for (int x = 0; x < cw; ++x)
                row[x] =
                    (cellHash(quint32(x), quint32(y), seed) & 0xffff) < limit ? 0xffffffffu : 0u;
        }
        QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
        layer.fill(background);
        {
            QPainter lp(&layer);
            lp.drawImage(0, 0, to);
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.drawImage(QRect(0, 0, cw * Cell, ch * Cell), mask);
        }
        p.drawImage(o, layer);
        break;
    }
    case TransitionKind::ZoomIn: {
        drawFrom();
        const double s = std::max(t, 0.01);
        const QRectF target(o.x() + w * (1 - s) / 2, o.y() + h * (1 - s) / 2, w * s, h * s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(target, background);
        p.drawImage(target, to, QRectF(0, 0, w, h));
        break;
    }
    }
    p.restore();
}
