#include "softshadow.h"

#include <QPainter>

#include <cmath>

QRgb blendColor(QRgb fore, QRgb back, int alpha)
{
    const double a = std::clamp(alpha, 0, 255) / 255.0;
    auto mix = [a](int f, int b) { return int(std::nearbyint(f * a + b * (1.0 - a))); };
    return qRgb(mix(qRed(fore), qRed(back)), mix(qGreen(fore), qGreen(back)),
                mix(qBlue(fore), qBlue(back)));
}

void drawSoftShadow(QPainter &painter, const QRect &rect, int depth, const QColor &colour)
{
    if (depth <= 0)
        return;
    // Right and bottom are exclusive here, as for a frame drawn around rect.
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.left() + rect.width();
    const int b = rect.top() + rect.height();
    const int n = depth;
    const int step = 128 / n;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A run of pixels from (x0, y0) to (x1, y1) inclusive, along one axis.
    auto run = [&painter](int x0, int y0, int x1, int y1, const QColor &c) {
        if (x1 < x0 || y1 < y0)
            return;
        painter.fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), c);
    };
    for (int i = 1; i <= n; ++i) {
        QColor c = colour;
        c.setAlpha(std::clamp(128 - (i - 1) * step, 0, 255));
        const int bx = l + 2 * n - i; // where the ring starts along the bottom
        const int ry = t + 2 * n - i; // and along the right side
        run(bx, b - 1, bx, b + i - 2, c);
        run(bx + 1, b + i - 2, bx + 1, b + i - 2, c);
        run(bx + 1, b + i - 1, r + i - 2, b + i - 1, c);
        run(r + i - 2, b + i - 2, r + i - 2, b + i - 2, c);
        run(r - 1, ry, r + i - 2, ry, c);
        run(r + i - 2, ry + 1, r + i - 2, ry + 1, c);
        run(r + i - 1, ry + 1, r + i - 1, b + i - 2, c);
    }
    painter.restore();
}
