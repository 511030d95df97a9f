#pragma once

#include "thumbcomposition.h"
#include "thumbsdb.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The work the thumbnail pipeline hands to its worker threads: plain
// functions from a request to a result. They touch neither the grid nor the
// cache; the user-interface thread applies their results.

// Where an entry's picture came from.
enum class ThumbSource
{
    None, // the placeholder stays (other files, icon files)
    Cache,
    Shared, // the desktop's shared thumbnail folder
    ThumbsDb,
    Exif,
    Decode,
    Dwg,
    Folder, // a composed folder thumbnail
    Error,  // the error glyph
};
// "cache", "shared", "thumbs.db", "EXIF", "decode", "DWG", "folder", "error", "none".
QString thumbSourceName(ThumbSource source);

// Files of at least this many bytes get their thumbnail cached; smaller
// ones are cheaper to read again.
constexpr qint64 CacheMinFileSize = 20000;

// The thumbs.db catalog of the folder being browsed, shared by the workers:
// loaded once per folder, looked up under a lock.
class SharedCatalog
{
public:
    // The JPEG of path's record when its time fits the one fileTime() gives;
    // empty otherwise. fileTime is asked only when path's folder has a
    // catalog (most have none, and telling a time from its text is not free).
    QByteArray lookup(const QString &path, const std::function<QDateTime()> &fileTime);

private:
    QMutex m_lock;
    FolderThumbsDb m_db;
};

// The picture as cache data: a JPEG at quality 90, or at 75 or 60 when that
// is what fits a slot; empty when not even that fits.
QByteArray encodeForCache(const QImage &picture);

struct SingleThumbRequest
{
    QString path;
    QByteArray cachedJpeg;  // the entry's cache slot, empty when it has none
    QString modifiedText;   // the browser's text, for the thumbs.db time check
    qint64 listedSize = -1; // the size column in bytes, -1 when unreadable
    bool cacheable = false; // the entry's key can be written to the index
    QSize pictureSize;
    std::shared_ptr<SharedCatalog> catalog;
    ThumbLoaders loaders;
    // The desktop's shared thumbnail folder (sharedThumbnailRoot()); empty:
    // neither read nor written.
    QString sharedRoot;
    // The loader's count of forgotten request lists, live, and its value
    // when the job was handed out: a job that has not started by the time
    // the requests are forgotten (the grid is refilled) is not done.
    std::shared_ptr<const std::atomic<quint64>> generation;
    quint64 askedGeneration = 0;
};

struct SingleThumbResult
{
    QImage picture; // null: no source could read the file
    ThumbSource source = ThumbSource::Error;
    QByteArray cacheJpeg; // to be stored; empty when nothing is to be cached
    qint64 workNs = 0;
    bool skipped = false; // not made: the requests were forgotten before the job started
};

// Tries the sources from cheapest to dearest: the cached JPEG, the desktop's
// shared thumbnail, the folder's thumbs.db (skipped when the modification
// text cannot be read), the EXIF thumbnail, a reduced read. Any source that
// fails passes on to the next. A picture made by a reduced read of a file of
// at least CacheMinFileSize bytes is also written to the shared folder, at
// the shared size that fits the cell.
SingleThumbResult makeSingleThumb(const SingleThumbRequest &request);

struct CachedThumbResult
{
    QImage picture; // null when the cached data does not decode
    qint64 workNs = 0;
};
CachedThumbResult decodeCachedThumb(const QByteArray &jpeg);

struct FolderThumbRequest
{
    QString folderPath;     // with or without the trailing separator
    int expectedCount = -1; // >= 0: nothing to do when the folder still lists this many
    QImage folderGlyph;
    ThumbLoaders loaders;
    bool encodeForCache = true;
};

struct FolderThumbResult
{
    int count = 0; // images used; 0 when nothing was built
    QImage picture;
    std::array<QString, 4> images;
    std::array<qint32, 4> times{};
    QByteArray cacheJpeg;
    qint64 workNs = 0;
};

// Up to four images of a folder: first those of its thumbs.db (catalog order,
// files that exist), then the folder's own image files in name order; each
// made into a small image and laid into the folder glyph.
FolderThumbResult buildFolderThumb(const FolderThumbRequest &request);

struct DwgThumbResult
{
    QImage picture; // null when the drawing has no preview
    qint64 workNs = 0;
};
DwgThumbResult buildDwgThumb(const QString &path, QSize pictureSize, const ThumbLoaders &loaders);
