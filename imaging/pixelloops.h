#pragma once

#include "selection.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// How the picture operations of processing.h visit pixels: in bands of rows
// on the global pool, over the selected area only, in one working format.
namespace PixelLoops {

// Below this many pixels the work is done on the calling thread.
constexpr qint64 ParallelThreshold = 256 * 1024;

// Runs fn(y0, y1) over [first, last) in bands of rows, on the global pool
// for large pictures.
template <typename Fn> void forRows(int first, int last, qint64 width, Fn fn)
{
    const int rows = last - first;
    if (rows <= 0)
        return;
    if (rows * width < ParallelThreshold) {
        fn(first, last);
        return;
    }
    const int bands = std::min(rows, 64);
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve(size_t(bands));
    for (int i = 0; i < bands; ++i)
        ranges.emplace_back(first + rows * i / bands, first + rows * (i + 1) / bands);
    QtConcurrent::blockingMap(ranges,
                              [&fn](const std::pair<int, int> &r) { fn(r.first, r.second); });
}

// The picture in Format_ARGB32 when it has alpha, else Format_RGB32.
QImage working(const QImage &image);

// A new, uninitialised picture for a result. A large one is placed in huge
// pages where the system has them: faulting in a 24 MP picture's 96 MB a
// 4 KB page at a time costs the kernel about as long as a colour operation.
QImage newImage(const QSize &size, QImage::Format format);
// The same for a result of like: its size and format, and what it says
// besides its pixels (resolution, offset, colour space, texts).
QImage newImage(const QImage &like);

// Rows written from several threads are reached through the raw buffer:
// QImage::scanLine() would detach and count on each call, from every thread.
struct Rows
{
    uchar *base;
    qsizetype bpl;
    explicit Rows(QImage &image) : base(image.bits()), bpl(image.bytesPerLine()) {}
    QRgb *operator[](int y) const { return reinterpret_cast<QRgb *>(base + y * bpl); }
};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// What a selection means for one picture: the rows and columns to visit,
// and the mask when the shape is not a plain rectangle.
struct Area
{
    QRect bounds;
    QImage mask; // null: every pixel of bounds

    bool empty() const { return bounds.isEmpty(); }
    const uchar *maskRow(int y) const { return mask.isNull() ? nullptr : mask.constScanLine(y); }
};

Area areaFor(const QSize &size, const Selection &sel);

// Applies fn(QRgb) -> QRgb to the selected pixels.
template <typename Fn> QImage mapPixels(const QImage &image, const Selection &sel, Fn fn)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return src;
    // Each row copied and changed while it is in the cache.
    QImage out = newImage(src);
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the picture to write into could not be made
    const int x0 = area.bounds.left(), x1 = area.bounds.right();
    const int top = area.bounds.top(), bottom = area.bounds.bottom();
    const size_t rowBytes = size_t(src.width()) * 4;
    forRows(0, src.height(), src.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *row = rows[y];
            std::memcpy(row, src.constScanLine(y), rowBytes);
            if (y < top || y > bottom)
                continue;
            const uchar *m = area.maskRow(y);
            for (int x = x0; x <= x1; ++x) {
                if (m && m[x] < 128)
                    continue;
                row[x] = fn(row[x]);
            }
        }
    });
    return out;
}

// Copies the selected pixels of filtered (which covers src's bounds rect,
// placed at bounds.topLeft()) into src.
QImage mergeSelected(const QImage &src, const QImage &filtered, const Area &area);

// Runs a neighbourhood filter over the selection's bounds plus a margin of
// reach pixels of context, and keeps only the selected pixels.
template <typename Filter>
QImage filterSelected(const QImage &image, const Selection &sel, int reach, Filter filter)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return src;
    const QRect ctx = area.bounds.adjusted(-reach, -reach, reach, reach) & src.rect();
    const QImage part = ctx == src.rect() ? src : src.copy(ctx);
    const QImage done = filter(part);
    if (done.isNull())
        return QImage();
    const QRect inner = area.bounds.translated(-ctx.topLeft());
    return mergeSelected(src, inner == part.rect() ? done : done.copy(inner), area);
}

} // namespace PixelLoops
