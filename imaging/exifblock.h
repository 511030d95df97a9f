#pragma once

#include <QByteArray>
#include <QString>

// The EXIF fields the reader needs (orientation, resolution, the embedded
// thumbnail), read through Exiv2. Every entry point catches Exiv2's
// exceptions: broken EXIF data gives an empty block, never a failure of the
// picture itself.

// Sets Exiv2 up once for the whole program before its first use: quiet,
// its XMP toolkit locked for threads, ISO media files (CR3, HEIF) read.
// Everything here calls it; other users of Exiv2 call it first too.
void setUpExiv2();

struct ExifBlock
{
    bool hasExif = false;
    int orientation = 0; // 1..8; 0 when the data does not say
    double dpiX = 0;     // 0 when the data does not say
    double dpiY = 0;
    int bitsPerSample = 0; // from the TIFF image directory, 0 when absent
    int samplesPerPixel = 0;
    QByteArray thumbnail; // the embedded JPEG thumbnail, empty when none
};

// From the payload of a JPEG APP1 segment (starting with "Exif\0\0").
ExifBlock readExifFromApp1(const QByteArray &app1);
// From a whole file held in memory (TIFF, PNG, WebP, PSD, JPEG 2000, RAW ...).
ExifBlock readExifFromBuffer(const QByteArray &file);
// From a file on disk, without reading more of it than Exiv2 needs.
ExifBlock readExifFromFile(const QString &path);

// The TIFF structure of an EXIF block stored with a 4-byte offset before it
// (HEIF's Exif item, JPEG XL's Exif box); empty when the block is broken.
QByteArray exifTiffFromOffsetBlock(const QByteArray &block);

// The payload of a JPEG file's APP1 EXIF segment (starting with "Exif\0\0"),
// found by walking the segments from the start of the file: only their
// headers and the EXIF segment itself are read, never the image data. A
// segment cut short by the end of the file gives what there is of it.
struct JpegExifSegment
{
    bool isJpeg = false; // the file starts with a JPEG start-of-image marker
    QByteArray app1;     // empty when there is no EXIF segment before the image data
};
JpegExifSegment readJpegExifSegment(const QString &path);

// The orientation and the embedded JPEG thumbnail (the second image
// directory's) of an APP1 EXIF payload, read straight from its TIFF
// structure: no more than a thumbnail needs. Offsets, counts and lengths
// outside the payload give no thumbnail, never a read past it.
struct ExifThumbnailData
{
    int orientation = 0; // 1..8; 0 when the data does not say
    QByteArray jpeg;     // empty when none
};
ExifThumbnailData readExifThumbnailFromApp1(const QByteArray &app1);
