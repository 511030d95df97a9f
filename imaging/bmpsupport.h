#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// What Qt's BMP reader needs help with: bitmaps whose header is one of the
// rare 52- or 56-byte variants (their colour masks sit where a 40-byte header
// with BI_BITFIELDS keeps them, so the header is relabelled), and bitmaps that
// carry a whole JPEG or PNG stream as their pixels.

bool readBmpParams(const QByteArray &data, ImageParams *params, QString *error);

struct BmpPrepared
{
    QByteArray data;     // what to give Qt's BMP reader (maybe relabelled)
    QByteArray embedded; // a JPEG or PNG stream to decode instead, when the bitmap holds one
    QString error;
};
BmpPrepared prepareBmp(const QByteArray &data);
