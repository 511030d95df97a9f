#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The encoders behind writeImage(), for callers that change the bytes before
// they reach the disk (the editor adds the metadata of the file a picture
// came from).

// The bytes of image in the format of suffix (lower case, no dot); empty with
// the reason in *error when the picture cannot be encoded. path names the
// target, for formats that record their file name.
QByteArray encodeImage(const QImage &image, const QString &suffix, const WriteOptions &options,
                       const QString &path, QString *error);

// WBMP type 0: a monochrome picture, white where the grey level is 128 or
// more (transparent pixels count as white), with width and height as the
// format's multi-byte integers.
QByteArray encodeWbmp(const QImage &image);
