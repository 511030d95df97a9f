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
    int scale = 1; // 2 for a half-size development; about full / preview width for a preview
    bool fromPreview = false;
};

bool readRawParams(const QString &path, ImageParams *params, QString *error);
RawDecodeResult decodeRaw(const QString &path, QSize target, bool halfSize);
