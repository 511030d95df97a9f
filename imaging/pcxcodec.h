#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// PCX pictures and DCX files (a table of up to 1023 PCX pages). Every read
// stays inside the bytes given: a truncated file gives the lines it holds.

struct PcxDecodeResult
{
    QImage image;
    QString error;
    QString warning;
    int scale = 1; // the reduction used
};

// Header fields (size, depth, resolution) of a PCX picture; false with
// *error when the data is no PCX picture we can read.
bool readPcxParams(const QByteArray &data, ImageParams *params, QString *error);
// scale 2, 4 or 8 reads the picture reduced by that much, averaging line by
// line, without ever holding the full-size picture.
PcxDecodeResult decodePcx(const QByteArray &data, int scale = 1);

// The pages of a DCX file: [offset, end) of each one, in order.
QList<QPair<qint64, qint64>> dcxPages(const QByteArray &data, QString *error);
bool readDcxParams(const QByteArray &data, ImageParams *params, QString *error);
PcxDecodeResult decodeDcx(const QByteArray &data, int page, int scale = 1);

// PCX version 5, run-length encoded: 8-bit with a palette for pictures of up
// to 256 grey levels or palette colours, 24-bit (three planes) otherwise.
// Alpha is flattened on white.
QByteArray encodePcx(const QImage &image);
// A DCX file holding the picture as its only page.
QByteArray encodeDcx(const QImage &image);
