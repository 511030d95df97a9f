#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QString>

// Parameters of the simple formats straight from their headers (PNG, GIF,
// PNM, WebP), so a parameters-only read decodes nothing. Each reads only the
// bytes given.

bool readPngParams(const QByteArray &head, ImageParams *params, QString *error);
bool readGifParams(const QByteArray &head, ImageParams *params, QString *error);
bool readPnmParams(const QByteArray &head, ImageParams *params, QString *error);
bool readWebpParams(const QByteArray &head, ImageParams *params, QString *error);

// Whether a whole PNG stream could fill the picture its header declares (the
// rule of dataCanFillPicture): its IDAT data inflate to at most about 1032
// times their size, and each pixel takes its bits of that. Readers that hand
// a PNG stream found inside another file to Qt ask this first, since Qt
// allocates the whole picture before it inflates a byte. True when the
// stream has no header to judge by: the decoder refuses it then.
bool pngDataCanFillPicture(const QByteArray &png);
