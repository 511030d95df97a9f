#pragma once

#include "exifblock.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class MemoryReservation;

// JPEG through libjpeg-turbo: a header read that keeps the EXIF and ICC
// segments, decoding reduced by DCT scaling (1/2, 1/4, 1/8), and encoding.
// Broken data ends in an error text through libjpeg's error manager, never in
// an exit or a crash.

struct JpegInfo
{
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    double dpiX = 0;
    double dpiY = 0;
    QByteArray icc; // the embedded ICC profile, empty when none
    ExifBlock exif;
};

struct JpegDecodeRequest
{
    QSize target;             // the size to fit; empty: full size
    bool orientTarget = true; // the target is in the displayed orientation (EXIF turn applied)
    bool headerOnly = false;
    // When set, the decoded picture's bytes are added to it before they are
    // allocated; a picture that does not fit the budget is refused.
    MemoryReservation *reservation = nullptr;
    // A large sequential picture is decoded by up to this many threads.
    int threads = 2;
};

struct JpegDecodeResult
{
    QImage image;    // sRGB; null when the read failed or only the header was asked for
    QString error;   // set when it failed
    QString warning; // damaged data that still gave a picture (e.g. a truncated file)
    int scale = 1;   // 1, 2, 4 or 8
    JpegInfo info;
    bool headerOk = false;
};

JpegDecodeResult decodeJpeg(const QByteArray &data, const JpegDecodeRequest &request);

// A small JPEG kept by the program or found in a catalog (a thumbnail),
// decoded as stored; one that claims more than maxSide pixels a side is read
// reduced towards that, so a forged header costs no more than such a
// picture. Null when it cannot be read.
QImage decodeThumbnailJpeg(const QByteArray &data, int maxSide = 1024);

// How a colour JPEG stores its chroma: Auto keeps it whole from quality 90
// up and halves it both ways below; Halved always halves it (4:2:0, what
// small pictures such as thumbnails are stored with).
enum class JpegChroma
{
    Auto,
    Halved
};

// A baseline JPEG of the picture (alpha flattened on white, grey pictures as
// one-channel JPEGs). Empty with *error set on failure.
QByteArray encodeJpeg(const QImage &image, int quality, QString *error,
                      JpegChroma chroma = JpegChroma::Auto);
