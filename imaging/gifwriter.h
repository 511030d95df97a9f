#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// A GIF89a writer (Qt has none) for one picture or an animation. Each frame
// is a full picture of the same size (as the readers hand composited frames
// out) with its own colour table: exact when the frame has at most 256
// colours, otherwise reduced by median cut. Pixels with alpha below 128
// become the transparent index.
struct GifFrame
{
    QImage image;
    int delayMs = 100;
};

// loopCount: as QImageReader reports it: -1 loop for ever, 0 play once (no
// loop block), n repeat n times. Empty, with error set, when there is
// nothing to write or the picture is too large for the format.
QByteArray encodeGif(const QList<GifFrame> &frames, int loopCount, QString *error = nullptr);
// One still picture: no delay and no loop block.
QByteArray encodeGif(const QImage &image);

// The palette and indexes of one frame, exposed for tests: at most
// maxColours colours; transparentIndex is -1 when no pixel is transparent.
struct IndexedFrame
{
    QList<QRgb> palette;
    QByteArray indexes; // width * height, row by row
    int transparentIndex = -1;
};
IndexedFrame quantizeFrame(const QImage &image, int maxColours = 256);
