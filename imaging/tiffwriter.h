#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// The one TIFF writer of both programs (the viewer's Save As of a .tif and
// the editor's pages). Every picture becomes one page, LZW-compressed:
// black-and-white pictures at 1 bit per pixel, others at 8 bits per sample as
// grey, RGB, or RGB with unassociated alpha. Qt's TIFF writer can only write
// a single page.

// The file's bytes; empty, with the reason in *error, when a page cannot be
// encoded.
QByteArray encodeTiff(const QList<QImage> &pages, QString *error = nullptr);
// Writes the pages through the checked atomic write: the target is replaced
// only when the whole file reached the disk.
bool writeMultiPageTiff(const QList<QImage> &pages, const QString &path, QString *error = nullptr);
