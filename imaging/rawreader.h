#pragma once

#include "imagereader.h"

#include <QImage>
#include <QSize>
#include <QString>

// Camera RAW files through LibRaw: the sensor picture developed at half or
// full size, or the camera's embedded preview when that is large enough for
// the size asked for. Pictures come back unturned; params.orientation says
// how the camera was held.

struct RawDecodeResult
{
    QImage image;
    QString error;
    QString warning; // the sensor data could not be developed; the preview stands in
    int scale = 1;   // the nearest of 1, 2, 4 and 8 to the full width / the picture's width
    bool fromPreview = false;
};

class MemoryReservation;

bool readRawParams(const QString &path, ImageParams *params, QString *error);
// Under a reservation, what the read will hold (LibRaw's buffers, the
// preview or the development, ours) is asked for before it is allocated.
RawDecodeResult decodeRaw(const QString &path, QSize target, bool halfSize,
                          MemoryReservation *reservation = nullptr);

// What the camera noted about the shot in the RAW file's own structures, as
// LibRaw reads them; 0 for what it does not say.
struct RawShotInfo
{
    double exposureTime = 0; // seconds
    double fNumber = 0;
    double focalLength = 0; // mm
    int iso = 0;
};
RawShotInfo readRawShotInfo(const QString &path);
