#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QString>

// Parameters of the simple formats straight from their headers (PNG, GIF,
// PNM, WebP), so a parameters-only read decodes nothing. Each reads only the
// bytes given.

bool ReadPngParams(const QByteArray &head, ImageParams *params, QString *error);
bool ReadGifParams(const QByteArray &head, ImageParams *params, QString *error);
bool ReadPnmParams(const QByteArray &head, ImageParams *params, QString *error);
bool ReadWebpParams(const QByteArray &head, ImageParams *params, QString *error);
