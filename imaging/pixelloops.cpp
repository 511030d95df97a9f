#include "pixelloops.h"

#include <cstring>

namespace PixelLoops {

QImage working(const QImage &image)
{
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return image.format() == f ? image : image.convertToFormat(f);
}

Area areaFor(const QSize &size, const Selection &sel)
{
    Area a;
    a.bounds = sel.boundsIn(size);
    if (!sel.isPlainRect(size) && !a.bounds.isEmpty())
        a.mask = sel.maskFor(size);
    return a;
}

QImage mergeSelected(const QImage &src, const QImage &filtered, const Area &area)
{
    QImage out = src;
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // out of memory
    const QRect b = area.bounds;
    forRows(b.top(), b.bottom() + 1, b.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *d = rows[y];
            const QRgb *s = reinterpret_cast<const QRgb *>(filtered.constScanLine(y - b.top()));
            const uchar *m = area.maskRow(y);
            if (!m) {
                std::memcpy(d + b.left(), s, size_t(b.width()) * 4);
                continue;
            }
            for (int x = b.left(); x <= b.right(); ++x)
                if (m[x] >= 128)
                    d[x] = s[x - b.left()];
        }
    });
    return out;
}

} // namespace PixelLoops
