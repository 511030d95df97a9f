#pragma once

#include "framefile.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

// Writing the editor's document to its file, value in, value out, so that it
// can run on a worker while the window stays responsive.

struct DocumentSaveRequest
{
    QImage image; // the picture being edited
    // Every frame, for a file that keeps them all: image goes in at
    // frameIndex.
    QList<FrameInfo> frames;
    int frameIndex = 0;
    int loopCount = -1; // of the frames, as read
    // Valid for a format without transparency: the picture is laid onto it.
    QColor flattenOnto;
    QString target;
    // The file the picture was opened from: its metadata goes along where the
    // target's format keeps it.
    QString source;
};

struct DocumentSaveResult
{
    bool written = false;
    QString error;
    QImage image; // the picture as written
};

// Writes the frames when there are any, else the picture. The target is
// replaced only when the whole file was written.
DocumentSaveResult writeDocument(const DocumentSaveRequest &request);
