#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Saving a picture that was opened from a file keeps what the file said about
// it: its EXIF, IPTC and XMP metadata and its colour profile. The readers
// turn pictures upright and into sRGB, so what is carried is brought up to
// date: an orientation the reader applied becomes 1, the pixel dimensions are
// the saved picture's, an embedded EXIF thumbnail is made anew from the saved
// picture, and the pixels go back into the profile's colour space.

// True for the extensions whose files take the metadata along (JPEG, TIFF;
// AVIF and JPEG XL take the EXIF block only).
bool carriesMetadata(const QString &path);

// Saves image to path in the format of its extension; for the formats of
// carriesMetadata the metadata of sourcePath (the file the picture was opened
// from, which may be path itself) goes along. The target is replaced only
// when all was written.
bool writeImageKeepingMetadata(const QImage &image, const QString &path, const QString &sourcePath,
                               const WriteOptions &options = {}, QString *error = nullptr);
