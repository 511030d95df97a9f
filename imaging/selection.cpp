/*
 * Builds and uses Selection values. The static factories turn an empty or degenerate shape into
 * the empty selection, which means the whole image; otherwise they store the shape with its bounds
 * in m_rect, and masks become two-valued Alpha8. maskFor() rasterises any shape into an Alpha8
 * mask of a given size and applies the inverted flag last, while boundsIn() and isPlainRect()
 * answer without rasterising. maskOutline() traces a mask's pixel edges as merged segments.
 * magicWandMask() fills a mask by scanline flood fill, which mask() can then take.
 */
#include "selection.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

QImage toAlpha8(const QImage &src)
{
    // An Alpha8 input is kept as given, not thresholded; maskBounds and invertMask still read it
    // at 128.
    if (src.format() == QImage::Format_Alpha8)
        return src;
    // Grey value >= 128 counts as selected; threshold so the mask is two-valued.
    const QImage g = src.convertToFormat(QImage::Format_Grayscale8);
    QImage m(g.size(), QImage::Format_Alpha8);
    for (int y = 0; y < g.height(); ++y) {
        const uchar *s = g.constScanLine(y);
        uchar *d = m.scanLine(y);
        for (int x = 0; x < g.width(); ++x)
            d[x] = s[x] >= 128 ? 255 : 0;
    }
    return m;
}

QRect maskBounds(const QImage &m)
{
    // Starts inverted (x0 past the right edge, x1 at -1) so any selected pixel narrows it; x1
    // still -1 at the end means nothing was selected.
    int x0 = m.width(), y0 = m.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < m.height(); ++y) {
        const uchar *s = m.constScanLine(y);
        int first = -1, last = -1;
        for (int x = 0; x < m.width(); ++x) {
            if (s[x] >= 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    if (x1 < 0)
        return QRect();
    // Inclusive corners: a lone selected pixel at (3, 5) gives a 1 x 1 rect there.
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Flips around the 128 threshold, so the result is always 0 or 255, even for a mask with grey
// values.
void invertMask(QImage &m)
{
    for (int y = 0; y < m.height(); ++y) {
        uchar *s = m.scanLine(y);
        for (int x = 0; x < m.width(); ++x)
            s[x] = s[x] >= 128 ? 0 : 255;
    }
}

} // namespace

Selection Selection::rect(const QRect &r)
{
    Selection s;
    if (r.isEmpty())
        return s;
    s.m_shape = Shape::Rect;
    s.m_rect = r.normalized();
    return s;
}

Selection Selection::ellipse(const QRect &r)
{
    Selection s;
    if (r.isEmpty())
        return s;
    s.m_shape = Shape::Ellipse;
    s.m_rect = r.normalized();
    return s;
}

Selection Selection::polygon(const QPolygon &points)
{
    Selection s;
    // Fewer than three points, or points spanning less than 2 pixels either way, give the empty
    // selection.
    if (points.size() < 3 || points.boundingRect().width() < 2 ||
        points.boundingRect().height() < 2)
        return s;
    s.m_shape = Shape::Polygon;
    s.m_polygon = points;
    s.m_rect = points.boundingRect();
    return s;
}

Selection Selection::mask(const QImage &mask)
{
    Selection s;
    if (mask.isNull())
        return s;
    QImage m = toAlpha8(mask);
    const QRect bounds = maskBounds(m);
    // A mask with no pixel at 128 or above gives the empty selection, which the operations treat
    // as the whole image.
    if (bounds.isEmpty())
        return s;
    s.m_shape = Shape::Mask;
    s.m_mask = m;
    s.m_rect = bounds;
    return s;
}

Selection Selection::inverted() const
{
    if (m_shape == Shape::None)
        return *this;
    Selection s = *this;
    if (m_shape == Shape::Mask) {
        // A mask is simply flipped, so its outline and bounds stay exact.
        s.m_mask = m_mask.copy();
        invertMask(s.m_mask);
        s.m_rect = maskBounds(s.m_mask);
        // Inverting a mask that selected every pixel leaves nothing, and that becomes the empty
        // selection.
        if (s.m_rect.isEmpty())
            return Selection();
        return s;
    }
    // Other shapes keep their geometry; maskFor() applies the flag, and boundsIn() widens to the
    // whole image for it.
    s.m_inverted = !m_inverted;
    return s;
}

QImage Selection::maskFor(const QSize &imageSize) const
{
    QImage m(imageSize, QImage::Format_Alpha8);
    if (m.isNull())
        return m;
    const QRect all(QPoint(0, 0), imageSize);
    switch (m_shape) {
    case Shape::None:
        m.fill(255);
        return m;
    case Shape::Rect: {
        m.fill(0);
        const QRect r = m_rect & all;
        // r is clipped to the image first, so memset stays inside each row; an empty intersection
        // skips the loop.
        for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y)
            std::memset(m.scanLine(y) + r.left(), 255, size_t(r.width()));
        break;
    }
    case Shape::Ellipse:
    case Shape::Polygon: {
        m.fill(0);
        QPainter p(&m);
        p.setPen(Qt::NoPen);
        // Alpha8 stores only alpha, so only the brush's opacity matters and the fill is 255.
        p.setBrush(QColor(0, 0, 0, 255));
        // WindingFill also fills the parts a self-crossing polygon wraps around twice, which
        // OddEvenFill would leave out.
        if (m_shape == Shape::Ellipse)
            p.drawEllipse(QRectF(m_rect));
        else
            p.drawPolygon(m_polygon, Qt::WindingFill);
        break;
    }
    case Shape::Mask:
        m.fill(0);
        {
            // The stored mask goes into the top-left corner: where it is smaller than the image
            // the rest stays unselected, and where it is larger it is cut.
            const int w = std::min(imageSize.width(), m_mask.width());
            const int h = std::min(imageSize.height(), m_mask.height());
            for (int y = 0; y < h; ++y)
                std::memcpy(m.scanLine(y), m_mask.constScanLine(y), size_t(w));
        }
        break;
    }
    // Applied after rasterising, so an inverted rectangle selects everything outside it.
    if (m_inverted)
        invertMask(m);
    return m;
}

QRect Selection::boundsIn(const QSize &imageSize) const
{
    const QRect all(QPoint(0, 0), imageSize);
    // An inverted shape may select pixels anywhere, so no tighter bound is given.
    if (m_shape == Shape::None || m_inverted)
        return all;
    if (m_shape == Shape::Polygon)
        return m_polygon.boundingRect() & all;
    return m_rect & all;
}

bool Selection::isPlainRect(const QSize &) const
{
    // Only an uninverted rectangle, or no selection, equals its bounds; the size plays no part.
    return m_shape == Shape::None || (m_shape == Shape::Rect && !m_inverted);
}

QPainterPath Selection::outlinePath() const
{
    QPainterPath path;
    switch (m_shape) {
    case Shape::None:
        break;
    case Shape::Rect:
        path.addRect(QRectF(m_rect));
        break;
    case Shape::Ellipse:
        path.addEllipse(QRectF(m_rect));
        break;
    case Shape::Polygon:
        path.addPolygon(QPolygonF(m_polygon));
        path.closeSubpath();
        break;
    case Shape::Mask:
        for (const QLine &l : maskOutline()) {
            // Each segment is its own subpath, so the path draws as separate lines, not one closed
            // outline.
            path.moveTo(l.p1());
            path.lineTo(l.p2());
        }
        break;
    }
    return path;
}

QList<QLine> Selection::maskOutline() const
{
    QList<QLine> lines;
    if (m_shape != Shape::Mask)
        return lines;
    const int w = m_mask.width(), h = m_mask.height();
    // A row of zeros standing in for the rows above and below the mask, so its first and last rows
    // get their outer edges.
    const std::vector<uchar> outside(size_t(w) + 1, 0);
    const auto row = [&](int y) -> const uchar * {
        return y >= 0 && y < h ? m_mask.constScanLine(y) : outside.data();
    };
    // Everything is walked row by row, so a 24 MP mask is read in memory
    // order. Horizontal edges lie between rows y-1 and y; vertical edges
    // between columns x-1 and x of row y, merged downwards through
    // runStart, which holds where the open vertical run of each column began.
    std::vector<int> runStart(size_t(w) + 1, -1);
    for (int y = 0; y <= h; ++y) {
        const uchar *above = row(y - 1);
        const uchar *here = row(y);
        int start = -1;
        for (int x = 0; x <= w; ++x) {
            // A horizontal edge lies wherever a pixel and the one above it differ in selection;
            // consecutive edge columns merge into one segment ending at x.
            const bool edge = x < w && (above[x] >= 128) != (here[x] >= 128);
            if (edge && start < 0)
                start = x;
            else if (!edge && start >= 0) {
                lines.append(QLine(start, y, x, y));
                start = -1;
            }
        }
        for (int x = 0; x <= w; ++x) {
            // At x = 0 and x = w one side lies off the mask and counts as unselected; at y = h
            // both sides are false, which closes every open run. A 2 x 1 mask, all selected, gives
            // (0,0)-(2,0), (0,1)-(2,1), (0,0)-(0,1) and (2,0)-(2,1).
            const bool left = y < h && x > 0 && here[x - 1] >= 128;
            const bool right = y < h && x < w && here[x] >= 128;
            const bool edge = left != right;
            int &open = runStart[size_t(x)];
            if (edge && open < 0)
                open = y;
            else if (!edge && open >= 0) {
                lines.append(QLine(x, open, x, y));
                open = -1;
            }
        }
    }
    return lines;
}

bool Selection::operator==(const Selection &o) const
{
    // QImage equality compares pixels, so masks with the same content compare equal.
    return m_shape == o.m_shape && m_inverted == o.m_inverted && m_rect == o.m_rect &&
           m_polygon == o.m_polygon && m_mask == o.m_mask;
}

QImage magicWandMask(const QImage &image, const QPoint &seed, int tolerance)
{
    if (image.isNull() || !image.rect().contains(seed))
        return QImage();
    // RGB32 and ARGB32 are read directly as QRgb rows; other formats are converted so every row
    // has that layout.
    const QImage src =
        (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32)
            ? image
            : image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    const int tol = std::clamp(tolerance, 0, 255);
    QImage mask(src.size(), QImage::Format_Alpha8);
    mask.fill(0);
    const QRgb ref = src.pixel(seed);
    const int rr = qRed(ref), rg = qGreen(ref), rb = qBlue(ref), ra = qAlpha(ref);
    // RGB32 pixels are all opaque, so alpha is not compared for them.
    const bool opaque = src.format() == QImage::Format_RGB32;
    const auto matches = [&](const QRgb *row, int x) {
        const QRgb c = row[x];
        return std::abs(qRed(c) - rr) <= tol && std::abs(qGreen(c) - rg) <= tol &&
               std::abs(qBlue(c) - rb) <= tol && (opaque || std::abs(qAlpha(c) - ra) <= tol);
    };

    // Scanline fill with an explicit stack: no recursion, so a 24 MP area
    // cannot overflow the call stack.
    std::vector<QPoint> stack;
    stack.push_back(seed);
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        const QRgb *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        uchar *m = mask.scanLine(y);
        // A point may be pushed more than once or land in a run already filled; this check skips
        // it.
        if (m[p.x()] || !matches(row, p.x()))
            continue;
        int x0 = p.x(), x1 = p.x();
        while (x0 > 0 && !m[x0 - 1] && matches(row, x0 - 1))
            --x0;
        while (x1 < w - 1 && !m[x1 + 1] && matches(row, x1 + 1))
            ++x1;
        std::memset(m + x0, 255, size_t(x1 - x0 + 1));
        // Only the columns under the filled run are looked at, so the fill spreads to 4-neighbours
        // and never diagonally. One point is pushed per stretch of matching, unfilled pixels, and
        // popping it later fills that whole stretch.
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb *nrow = reinterpret_cast<const QRgb *>(src.constScanLine(ny));
            const uchar *nm = mask.constScanLine(ny);
            bool inRun = false;
            for (int x = x0; x <= x1; ++x) {
                const bool ok = !nm[x] && matches(nrow, x);
                if (ok && !inRun)
                    stack.push_back(QPoint(x, ny));
                inRun = ok;
            }
        }
    }
    return mask;
}
