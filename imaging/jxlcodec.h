#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class MemoryReservation;

// JPEG XL through libjxl, as a bare codestream or in its container. Pictures
// come upright (the codestream's orientation is applied by the decoder, an
// EXIF orientation is only a note of it) and in sRGB. The frames of an
// animation are offered as frames, each composed on the ones before.

struct JxlDecodeResult
{
    QImage image;
    QString error;
    QString warning; // a truncated file gives what could be decoded of it
    int scale = 1;   // about full width / preview width when the preview was used
    bool fromPreview = false;
};

// Size (upright), depth, frame count and, in *exifTiff, the EXIF data of an
// Exif box as a TIFF structure (empty when there is none).
bool readJxlParams(const QByteArray &data, ImageParams *params, QString *error,
                   QByteArray *exifTiff = nullptr);
// One frame; frame 0 reduced to the file's preview picture when that covers
// the target. With a reservation the decoded picture is added to it first.
JxlDecodeResult decodeJxl(const QByteArray &data, int frame, QSize target,
                          MemoryReservation *reservation = nullptr);
// A JPEG XL codestream of the picture at quality 1..100 (100 is lossless);
// with exifTiff (an EXIF block as a TIFF structure) it goes into a container
// with an Exif box.
QByteArray encodeJxl(const QImage &image, int quality, QString *error,
                     const QByteArray &exifTiff = {});
