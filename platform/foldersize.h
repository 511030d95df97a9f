#pragma once

#include <QString>

#include <functional>

// What a folder holds, all levels down.
struct FolderSize
{
    qint64 bytes = 0;
    qint64 files = 0;      // everything that is not a folder, links included
    qint64 folders = 0;    // below the folder itself
    bool complete = false; // false when the count was stopped

    bool operator==(const FolderSize &) const = default;
};

// Told the running total after each entry; returns false to stop the count.
using FolderSizeReport = std::function<bool(const FolderSize &)>;

// Adds up the sizes of everything below path. Links are counted as small
// files and never followed, and a folder reached twice (a bind mount of one
// of its parents) is entered once, so the count always ends. Entries that
// vanish or cannot be read while counting are skipped. Slow on a big tree:
// run it on a worker.
FolderSize countFolderSize(const QString &path, const FolderSizeReport &report = {});
