// The geometry: turning, flipping, rotating and resizing the whole picture.
#include "processing.h"

#include "pixelloops.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace PixelLoops;

QImage turnLeft(const QImage &image)
{
    if (image.isNull())
        return QImage();
    return image.transformed(QTransform().rotate(-90));
}

QImage turnRight(const QImage &image)
{
    if (image.isNull())
        return QImage();
    return image.transformed(QTransform().rotate(90));
}

QImage flip(const QImage &image, Qt::Orientation direction)
{
    if (image.isNull())
        return QImage();
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
    return direction == Qt::Horizontal ? image.flipped(Qt::Horizontal)
                                       : image.flipped(Qt::Vertical);
#else
    return direction == Qt::Horizontal ? image.mirrored(true, false) : image.mirrored(false, true);
#endif
}

QImage rotate(const QImage &image, double angle, const QColor &background)
{
    if (image.isNull())
        return QImage();
    // std::fmod keeps the sign of the angle, so -90 gives -90 here and then 270 below.
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    // Exact quarter turns go through the lossless turns instead of the painter, so no pixels are
    // resampled; 90 counter-clockwise matches turnLeft.
    if (a == 0)
        return working(image);
    if (a == 90)
        return working(turnLeft(image));
    if (a == 180)
        return working(turnLeft(turnLeft(image)));
    if (a == 270)
        return working(turnRight(image));
    const QImage src = working(image);
    // Screen y points down, so a counter-clockwise turn is a negative angle here.
    const QTransform t = QTransform().rotate(-a);
    // The turned rectangle's bounding box, rounded outward to whole pixels; a 100 x 50 picture at
    // 45 degrees needs about 107 x 107.
    const QRect bounds = t.mapRect(QRectF(src.rect())).toAlignedRect();
    QImage out(bounds.size(), src.format());
    // Formats without alpha take the background's opaque colour, dropping its alpha.
    out.fill(src.hasAlphaChannel() ? background.rgba() : background.rgb());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-bounds.topLeft());
    // Combining appends t before the translation, so each point is turned first and then shifted,
    // placing the box's top left corner at (0,0).
    p.setTransform(t, true);
    p.drawImage(0, 0, src);
    p.end();
    return out;
}

QImage resample(const QImage &image, int width, int height)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    // A -1 keeps the aspect ratio: 400 x 300 asked for height 150 gets width 200; the minimum of 1
    // keeps very thin pictures from reaching zero.
    if (width == -1 && height > 0)
        width = std::max(1, int(qint64(height) * src.width() / src.height()));
    else if (height == -1 && width > 0)
        height = std::max(1, int(qint64(width) * src.height() / src.width()));
    if (width < 1 || height < 1 || QSize(width, height) == src.size())
        return src;
    // Smooth scaling may return a different format, so the result is converted back to the
    // source's.
    return src.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(src.format());
}

QImage resizeCanvas(const QImage &image, int width, int height, Qt::Alignment align,
                    const QColor &fill)
{
    if (image.isNull() || width < 1 || height < 1)
        return image.isNull() ? QImage() : working(image);
    const QImage src = working(image);
    QImage out(width, height, src.format());
    if (out.isNull())
        return src; // too large to allocate: leave the picture as it was
    out.fill(src.hasAlphaChannel() ? fill.rgba() : fill.rgb());
    int x = 0, y = 0;
    // A canvas narrower than the picture gives a negative offset: 100 pixels centred in 60 gives x
    // = -20.
    if (align & Qt::AlignHCenter)
        x = (width - src.width()) / 2;
    else if (align & Qt::AlignRight)
        x = width - src.width();
    if (align & Qt::AlignVCenter)
        y = (height - src.height()) / 2;
    else if (align & Qt::AlignBottom)
        y = height - src.height();
    // Clipping to the canvas crops what falls outside; with x = -20 the rows are copied from
    // source column 20, 60 pixels of 4 bytes each.
    const QRect dst = QRect(x, y, src.width(), src.height()) & out.rect();
    for (int row = dst.top(); row <= dst.bottom() && !dst.isEmpty(); ++row)
        std::memcpy(out.scanLine(row) + dst.left() * 4,
                    src.constScanLine(row - y) + (dst.left() - x) * 4, size_t(dst.width()) * 4);
    return out;
}
