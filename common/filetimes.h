#pragma once

#include <QDateTime>
#include <QString>

// A file's size and times, as the information listings show them.

struct FileTimesAndSize
{
    bool ok = false; // false when the file cannot be opened for reading
    qint64 size = 0;
    QDateTime created; // local times; invalid when the file system keeps none
    QDateTime accessed;
    QDateTime written;
};
FileTimesAndSize getFileTimesAndSize(const QString &path);
