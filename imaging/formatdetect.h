#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Telling file types apart by their first bytes, with the file name's
// extension only for formats that carry no signature (TGA, WBMP), for DWG
// drawings, and to pick the camera RAW reader for TIFF-like RAW files.

// The type of a file from its first bytes (a few hundred are enough) and its
// name. Content wins over the extension: a PNG named .jpg is a PNG.
ImageFileType detectImageFileType(const QByteArray &head, const QString &path);

// "JPEG", "PNG", ... for a type; empty for Unknown.
QString imageFileTypeName(ImageFileType type);

// The file's extension, lower case, without the dot.
QString lowerSuffix(const QString &path);

// Camera RAW extensions that LibRaw reads (lower case, no dot).
const QStringList &rawExtensions();
bool isRawExtension(const QString &suffix);
