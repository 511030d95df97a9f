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
};

bool ReadTgaParams(const QByteArray &data, ImageParams *params, QString *error);
TgaDecodeResult DecodeTga(const QByteArray &data);
// Run-length encoded, 24-bit, or 32-bit with alpha when the picture has one;
// top-left origin and a version 2 footer.
QByteArray EncodeTga(const QImage &image);
