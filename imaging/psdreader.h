#pragma once

#include "exifblock.h"
#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The flattened composite picture that Photoshop stores after the layers
// (PSD and the large-document PSB), in bitmap, grey, indexed, RGB, CMYK,
// Lab, duotone and multichannel modes at 1, 8, 16 or 32 bits. Layers are not
// read. Every read stays inside the bytes given.

struct PsdDecodeResult
{
    QImage image;
    QString error;
    QString warning;
    QByteArray icc; // the embedded profile (resource 1039)
    ExifBlock exif; // from resource 1058
    int scale = 1;  // the reduction used
};

bool readPsdParams(const QByteArray &data, ImageParams *params, QString *error);
// The EXIF block of resource 1058, read without copying the document.
ExifBlock readPsdExif(const QByteArray &data);
// scale 2, 4 or 8 reads the picture reduced by that much, averaging row by
// row, without ever holding the full-size picture.
PsdDecodeResult decodePsd(const QByteArray &data, int scale = 1);
