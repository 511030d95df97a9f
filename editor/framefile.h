#pragma once

#include "imagereader.h"

#include <QImage>
#include <QList>
#include <QString>

// The frames of a file with several pictures (GIF animations, TIFF pages,
// the images of an icon): read all at once, written all at once.

struct FrameInfo
{
    QImage image;
    int delayMs = 0;      // GIF frames only
    int bitsPerPixel = 0; // as stored in the file, for the frame list's caption
};

struct FramesResult
{
    QList<FrameInfo> frames;
    ImageParams params;
    int loopCount = -1; // as QImageReader reports it
    // False when reading stopped early (a damaged frame, or too many frames
    // to hold); frames then holds those before it.
    bool complete = true;
    QString error;
    bool ok() const { return !frames.isEmpty(); }
};

// Reads every frame of the file. Frames are full pictures (GIF frames come
// composited).
FramesResult readAllFrames(const QString &path);

// True for the extensions whose files keep all frames when written here:
// gif, tif, tiff, ico.
bool canWriteFrames(const QString &path);
// Writes the frames into one file in the format of the path's extension.
// The target is replaced only when the whole file was written.
bool writeFrames(const QList<FrameInfo> &frames, int loopCount, const QString &path,
                 QString *error = nullptr);

// Writes one picture in the format of the extension; GIF goes through the
// editor's own writer when the image layer has none.
bool writeSingleImage(const QImage &image, const QString &path, QString *error = nullptr);
// The extensions the editor can save, lower case without dot.
QStringList editorWritableExtensions();

// The thumbnail size of an icon's frame list: the widest image of the icon,
// walking the directory in order and stopping after the first image of
// width 0, at least 80.
int iconThumbSize(const ImageParams &params);
