#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QString>

// Telling file types apart by their first bytes, with the file name's
// extension only for formats that carry no signature (TGA, WBMP) and to pick
// the camera RAW reader for TIFF-like RAW files.

// The type of a file from its first bytes (a few hundred are enough) and its
// name. Content wins over the extension: a PNG named .jpg is a PNG.
ImageFileType DetectImageFileType(const QByteArray &head, const QString &path);

// "JPEG", "PNG", ... for a type; empty for Unknown.
QString ImageFileTypeName(ImageFileType type);

// The file's extension, lower case, without the dot.
QString LowerSuffix(const QString &path);

// Camera RAW extensions that LibRaw reads.
bool IsRawExtension(const QString &suffix);
