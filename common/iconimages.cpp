/*
 * Picks which image of an icon file to show, and draws a QIcon onto an opaque picture. The
 * path-taking bestIconIndex reads the file's six-byte header and takes the little-endian count at
 * offset 4. When that count is below the list size, it truncates a copy of the list and runs the
 * plain scan on the copy.
 */
#include "iconimages.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QtEndian>

int bestIconIndex(const ImageParams &params)
{
    int best = 0;
    int bestWidth = 0;
    int bestDepth = 0;
    for (int i = 0; i < params.icons.size(); ++i) {
        const IconImageInfo &icon = params.icons.at(i);
        // Entries after the first zero width are never looked at, even when they are wider.
        if (icon.width == 0)
            break;
        // Strict comparisons keep the earliest of equal entries: widths/depths 32/8, 48/8, 48/32
        // give index 2.
        if (icon.width > bestWidth || (icon.width == bestWidth && icon.bitsPerPixel > bestDepth)) {
            best = i;
            bestWidth = icon.width;
            bestDepth = icon.bitsPerPixel;
        }
    }
    return best;
}

int bestIconIndex(const QString &path, const ImageParams &params)
{
    // The count in the file's own header may be smaller than the list the
    // reader gave; it may also be larger, and then only the list counts.
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray header = file.read(6);
        if (header.size() == 6) {
            const int count = qFromLittleEndian<quint16>(header.constData() + 4);
            if (count < params.icons.size()) {
                ImageParams bounded = params;
                // A header count of 0 empties the list, so the scan returns 0.
                bounded.icons.resize(count);
                return bestIconIndex(bounded);
            }
        }
    }
    return bestIconIndex(params);
}

QImage iconToBitmap(const QIcon &icon, const QColor &colour, QSize size)
{
    if (size.isEmpty()) {
        const QList<QSize> sizes = icon.availableSizes();
        size = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
        for (const QSize &s : sizes) {
            // Sizes are ranked by area; on equal area the earlier size stays.
            if (s.width() * s.height() > size.width() * size.height())
                size = s;
        }
    }
    // RGB32 has no alpha, so the icon's transparent parts show colour.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (!icon.isNull()) {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, icon.pixmap(size));
    }
    return image;
}
