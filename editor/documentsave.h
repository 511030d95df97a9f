#pragma once

#include "framefile.h"

#include <QImage>
#include <QList>
#include <QString>

// Writing the editor's document to its file, value in, value out, so that it
// can run on a worker while the window stays responsive.

struct DocumentSaveRequest
{
    QImage image;            // the picture, for a file that keeps one
    QList<FrameInfo> frames; // every frame, for a file that keeps them all
    int loopCount = -1;      // of the frames, as read
    QString target;
    // The file the picture was opened from: its metadata goes along where the
    // target's format keeps it.
    QString source;
};

struct DocumentSaveResult
{
    bool written = false;
    QString error;
};

// Writes the frames when there are any, else the picture. The target is
// replaced only when the whole file was written.
DocumentSaveResult writeDocument(const DocumentSaveRequest &request);
