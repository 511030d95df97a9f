#pragma once

#include <QImage>
#include <QList>
#include <QString>

// Writes every picture as one page of a TIFF file (LZW-compressed, 8 bits per
// sample: grey, RGB, or RGB with unassociated alpha). Qt's TIFF writer can
// only write a single page. The target is replaced only when the whole file
// was written.
bool writeMultiPageTiff(const QList<QImage> &pages, const QString &path, QString *error = nullptr);
