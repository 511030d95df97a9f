#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Truevision TGA (also named .targa, .vda, .icb, .vst, .pix): colour-mapped,
// true-colour and grey pictures, plain or run-length encoded, any origin.
// Qt's own TGA plugin reads only plain true-colour files with a version 2
// footer, so the reader is our own. Every read stays inside the bytes given.

struct TgaDecodeResult
{
    QImage image;
    QString error;
    QString warning;
    int scale = 1; // the reduction used
};

bool readTgaParams(const QByteArray &data, ImageParams *params, QString *error);
// scale 2, 4 or 8 reads the picture reduced by that much, averaging as it
// decodes, without ever holding the full-size picture.
TgaDecodeResult decodeTga(const QByteArray &data, int scale = 1);
// Run-length encoded, 24-bit, or 32-bit with alpha when the picture has one;
// top-left origin and a version 2 footer.
QByteArray encodeTga(const QImage &image);
