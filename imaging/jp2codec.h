#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class MemoryReservation;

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

bool readJp2Params(const QByteArray &data, bool codestream, ImageParams *params, QString *error);
// With a reservation, the decoded samples and picture are added to it before
// they are allocated, and a decode that does not fit is refused.
Jp2DecodeResult decodeJp2(const QByteArray &data, bool codestream, QSize target,
                          MemoryReservation *reservation = nullptr);
// Lossless (reversible 5/3 wavelet), with alpha when the picture has one.
QByteArray encodeJp2(const QImage &image, bool codestream, QString *error);
