#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Thumbnails shared with the desktop's other programs: the per-user
// thumbnail folder of the freedesktop.org Thumbnail Managing Standard. A
// thumbnail there is a PNG named after the MD5 of the file's URI, in a
// folder per size, and carries the URI and the file's modification time as
// text keys; one whose keys do not fit the file is stale. Everything here
// is plain file work for the pipeline's workers.

// The standard's sizes: each the longest side in pixels and the folder
// that holds them.
struct SharedThumbnailSize
{
    int pixels;
    const char *folder;
};
inline constexpr SharedThumbnailSize SharedThumbnailSizes[] = {
    {128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

// $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails; empty (nothing is
// read or written) when ORVANE_SHARED_THUMBNAILS is 0, off, no or false.
QString sharedThumbnailRoot();

// The size a picture for a cell of cellPixels is written at: the smallest
// at least as big as the cell, the largest when none is.
int sharedThumbnailSizeFor(int cellPixels);
// The sizes looked at for a cell, best first: those at least as big as the
// cell from the smallest up (a bigger one is scaled down), then the smaller
// ones from the biggest down.
QList<int> sharedThumbnailReadOrder(int cellPixels);
// "normal", "large", ...; empty for a size the standard does not have.
QString sharedThumbnailFolderName(int pixels);

// The file:// URI of an absolute path, percent-encoded as the desktop's file
// managers encode it; the thumbnail's name and its Thumb::URI key are made
// from it.
QByteArray sharedThumbnailUri(const QString &absolutePath);
// The MD5 of the URI in lower-case hex, and ".png".
QString sharedThumbnailName(const QByteArray &uri);

// What a shared thumbnail of a file is checked against and written with.
struct SharedThumbnailFile
{
    QString path;     // absolute, as given (links in it are not resolved)
    QByteArray uri;   // empty: the file has no shared thumbnail
    qint64 mtime = 0; // seconds since the epoch
    qint64 size = 0;  // bytes

    bool isValid() const { return !uri.isEmpty(); }
};
// The file as the standard names it (by its absolute path as given); invalid
// when it is no regular file or lies inside root (thumbnails of thumbnails
// would never end).
SharedThumbnailFile describeSharedThumbnailFile(const QString &path, const QString &root);

// The first fresh thumbnail of file in sharedThumbnailReadOrder(cellPixels):
// Thumb::URI equal to the file's URI and Thumb::MTime to its modification
// time. Failed attempts (under fail/) are never looked at. Null when none.
QImage readSharedThumbnail(const QString &root, const SharedThumbnailFile &file, int cellPixels);

// Writes picture shrunk to fit pixels x pixels as the file's thumbnail of
// that size, with the keys Thumb::URI, Thumb::MTime, Thumb::Size, Thumb::Mime
// (when known) and Software: permissions 0600 in folders made 0700, through a
// temporary file in the same folder renamed into place, so that a reader
// never sees half a thumbnail. A picture smaller than pixels on its longer
// side (a small original) is not written. False when nothing was written
// (full disk, folder not writable, ...); the temporary file does not stay.
bool writeSharedThumbnail(const QString &root, const SharedThumbnailFile &file,
                          const QImage &picture, int pixels);
