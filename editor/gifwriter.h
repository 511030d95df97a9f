#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QIODevice;

// A GIF89a writer for one or more frames. Each frame is a full picture of the
// same size (as the readers hand composited frames out), written with its own
// colour table: exact when the frame has at most 256 colours, otherwise
// reduced by median cut. Pixels with alpha below 128 become the transparent
// index.
struct GifFrame
{
    QImage image;
    int delayMs = 100;
};

// loopCount: as QImageReader reports it: -1 loop for ever, 0 play once (no
// loop block), n repeat n times.
bool writeGif(QIODevice *device, const QList<GifFrame> &frames, int loopCount,
              QString *error = nullptr);

// The palette and indexes of one frame, exposed for tests: at most
// maxColours colours; transparentIndex is -1 when no pixel is transparent.
struct IndexedFrame
{
    QList<QRgb> palette;
    QByteArray indexes; // width * height, row by row
    int transparentIndex = -1;
};
IndexedFrame quantizeFrame(const QImage &image, int maxColours = 256);
