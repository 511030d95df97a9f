#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The directory of an icon (.ico) or cursor (.cur) file: a 6-byte header
// (reserved, type, count) and one 16-byte entry per image. The count in the
// header is only a claim: entries are listed only as far as the data given
// really holds them, and an entry's picture header is looked at only when it
// lies inside the data.

struct IconEntry
{
    IconImageInfo info;    // size and bits per pixel as best known
    quint32 offset = 0;    // where the entry's picture starts in the file
    quint32 size = 0;      // its length as the directory claims
    bool png = false;      // the picture is a PNG stream (Vista icons)
    bool complete = false; // offset and size lie inside the data given
    // The picture's data could fill the picture its own header declares.
    // Only a PNG image can declare more than the directory's 256 x 256 (a
    // bitmap image is read at the directory's size), and Qt allocates its
    // whole picture before inflating any of it: one that cannot be filled
    // is not to be decoded.
    bool fillable = true;
};

struct IconDirectory
{
    int type = 0;          // 1 icon, 2 cursor; 0 when the data is no icon directory
    int declaredCount = 0; // the count in the header
    QList<IconEntry> entries;
    QString error; // why there is no directory, or what was cut short
    bool ok() const { return type != 0 && !entries.isEmpty(); }
};

IconDirectory parseIconDirectory(const QByteArray &data);
