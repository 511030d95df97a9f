#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class MemoryReservation;

// HEIF (HEIC, as phones write it) and AVIF through libheif. The picture is
// the file's primary image with the file's own turns, mirrors and crop
// applied, its colour profile converted to sRGB. Frames are the file's
// top-level images, the primary one first.

struct HeifDecodeResult
{
    QImage image;
    QString error;
    int scale = 1; // about full width / thumbnail width when the embedded thumbnail was used
    bool fromThumbnail = false;
    // How the picture must still be turned (1..8): the image's own EXIF
    // orientation when the file turns nothing itself, else 1.
    int orientation = 1;
};

// The primary image's size (with the file's turns applied), depth and image
// count; *exifTiff gets its EXIF data as a TIFF structure (empty when the
// file has none).
bool readHeifParams(const QByteArray &data, ImageParams *params, QString *error,
                    QByteArray *exifTiff = nullptr);
// One frame; frame 0 reduced to the embedded thumbnail when that covers the
// target. With a reservation the decoded picture is added to it first. The
// picture comes as the file's turns leave it; result.orientation says the rest.
HeifDecodeResult decodeHeif(const QByteArray &data, int frame, QSize target,
                            MemoryReservation *reservation = nullptr);
// Whether the file turns or mirrors its pictures itself (irot and imir
// properties). Such a file's EXIF orientation only notes the turn already
// made; in a file without them the EXIF orientation is the only word on how
// the camera was held.
bool heifHasTransformations(const QByteArray &data);
// An AVIF file of the picture at quality 1..100 (lossy; 100 is near lossless),
// with exifTiff (an EXIF block as a TIFF structure) stored beside it when
// not empty.
QByteArray encodeAvif(const QImage &image, int quality, QString *error,
                      const QByteArray &exifTiff = {});
