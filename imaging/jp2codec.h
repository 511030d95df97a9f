#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// JPEG 2000 through OpenJPEG: JP2 files and bare codestreams (.j2k, .jpc,
// .j2c). Reduced reads decode fewer resolution levels, which is what makes
// large JPEG 2000 files quick to show.

struct Jp2DecodeResult
{
    QImage image;
    QString error;
    QString warning;
    int scale = 1;
};

bool ReadJp2Params(const QByteArray &data, bool codestream, ImageParams *params, QString *error);
Jp2DecodeResult DecodeJp2(const QByteArray &data, bool codestream, QSize target);
// Lossless (reversible 5/3 wavelet), with alpha when the picture has one.
QByteArray EncodeJp2(const QImage &image, bool codestream, QString *error);
