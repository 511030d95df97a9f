/*
 * Runs on the worker threads. Each job takes a request, produces a picture and returns it with the
 * nanoseconds it took. makeSingleThumb walks the sources in order and passes every picture through
 * a shared finish step that fits it and may encode it for the cache. buildFolderThumb gathers up
 * to four image paths, first from the folder's thumbs.db and then from a name-sorted listing, and
 * composes them into the glyph. SharedCatalog puts one FolderThumbsDb behind a mutex so that
 * concurrent lookups take turns.
 */
#include "thumbjobs.h"

#include "filekinds.h"
#include "imagereader.h"
#include "jpegcodec.h"
#include "pathhelpers.h"
#include "sharedthumbnails.h"
#include "thumbnailcache.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

QString thumbSourceName(ThumbSource source)
{
    switch (source) {
    case ThumbSource::None:
        return QStringLiteral("none");
    case ThumbSource::Cache:
        return QStringLiteral("cache");
    case ThumbSource::Shared:
        return QStringLiteral("shared");
    case ThumbSource::ThumbsDb:
        return QStringLiteral("thumbs.db");
    case ThumbSource::Exif:
        return QStringLiteral("EXIF");
    case ThumbSource::Decode:
        return QStringLiteral("decode");
    case ThumbSource::Dwg:
        return QStringLiteral("DWG");
    case ThumbSource::Folder:
        return QStringLiteral("folder");
    case ThumbSource::Error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QByteArray SharedCatalog::lookup(const QString &path, const std::function<QDateTime()> &fileTime)
{
    // The lock is held through fileTime() too, so the modification-time parse runs inside it.
    QMutexLocker lock(&m_lock);
    m_db.openFolder(QFileInfo(path).path());
    if (!m_db.isOpen())
        return {};
    const QDateTime t = fileTime();
    if (!t.isValid())
        return {};
    return m_db.lookupThumb(path, true, t);
}

QByteArray encodeForCache(const QImage &picture)
{
    // Quality 90 first. Detailed pictures at the larger thumbnail sizes do not
    // fit a slot at 90; a lower quality that fits beats decoding the image
    // again on every visit.
    for (const int quality : {90, 75, 60}) {
        const QByteArray jpeg = encodeCacheJpeg(picture, quality);
        // A failed encode ends the search at once, without trying a lower quality.
        if (jpeg.isEmpty())
            return {};
        if (jpeg.size() <= CacheMaxJpeg)
            return jpeg;
    }
    return {};
}

SingleThumbResult makeSingleThumb(const SingleThumbRequest &request)
{
    QElapsedTimer timer;
    timer.start();
    SingleThumbResult r;
    // A relaxed load is enough, because only the counter's value is compared. A skipped result has
    // a null picture and no cache data.
    if (request.generation &&
        request.generation->load(std::memory_order_relaxed) != request.askedGeneration) {
        r.skipped = true;
        return r;
    }
    // Fits every picture to pictureSize. It encodes for the cache only pictures that did not come
    // from the cache and only for files of at least CacheMinFileSize bytes. With listedSize -1 the
    // size is taken from the file, and a missing file gives 0, so nothing is cached.
    auto finish = [&](QImage picture, ThumbSource source) {
        r.picture = fitPicture(picture, request.pictureSize);
        r.source = source;
        if (source != ThumbSource::Cache && !r.picture.isNull() && request.cacheable) {
            qint64 size = request.listedSize;
            if (size < 0)
                size = QFileInfo(request.path).size();
            if (size >= CacheMinFileSize)
                r.cacheJpeg = encodeForCache(r.picture);
        }
        r.workNs = timer.nsecsElapsed();
        return r;
    };

    // Cache data that does not decode falls through to the other sources.
    if (!request.cachedJpeg.isEmpty()) {
        QImage cached = decodeThumbnailJpeg(request.cachedJpeg);
        if (!cached.isNull())
            return finish(cached, ThumbSource::Cache);
    }
    // The larger side, e.g. 96 for a 96 x 72 picture size.
    const int cellPixels = std::max(request.pictureSize.width(), request.pictureSize.height());
    SharedThumbnailFile shared;
    if (!request.sharedRoot.isEmpty()) {
        // Filled even when the read below finds nothing, so the reduced read can write the shared
        // copy.
        shared = describeSharedThumbnailFile(request.path, request.sharedRoot);
        const QImage found = readSharedThumbnail(request.sharedRoot, shared, cellPixels);
        if (!found.isNull())
            return finish(found, ThumbSource::Shared);
    }
    if (request.catalog && request.loaders.modifiedTime) {
        const QImage catalogImage = decodeCatalogJpeg(request.catalog->lookup(
            request.path, [&] { return request.loaders.modifiedTime(request.modifiedText); }));
        if (!catalogImage.isNull())
            return finish(catalogImage, ThumbSource::ThumbsDb);
    }
    if (request.loaders.exifThumbnail) {
        const QImage exif = request.loaders.exifThumbnail(request.path);
        if (!exif.isNull())
            return finish(exif, ThumbSource::Exif);
    }
    if (request.loaders.reducedRead) {
        // Read big enough for the shared size too; for a photo it is the
        // same reduction.
        const bool share = shared.isValid() && shared.size >= CacheMinFileSize;
        const int sharedPixels = sharedThumbnailSizeFor(cellPixels);
        // When the shared size is larger, the read target grows to that square. finish still fits
        // the result to pictureSize.
        const QSize target = share ? request.pictureSize.expandedTo({sharedPixels, sharedPixels})
                                   : request.pictureSize;
        const QImage read = request.loaders.reducedRead(request.path, target);
        if (!read.isNull()) {
            // The full read is stored before fitting, so the shared copy keeps the larger size.
            if (share)
                writeSharedThumbnail(request.sharedRoot, shared, read, sharedPixels);
            return finish(read, ThumbSource::Decode);
        }
    }
    // Every source failed: the picture stays null and nothing is cached.
    r.source = ThumbSource::Error;
    r.workNs = timer.nsecsElapsed();
    return r;
}

CachedThumbResult decodeCachedThumb(const QByteArray &jpeg)
{
    QElapsedTimer timer;
    timer.start();
    CachedThumbResult r;
    r.picture = decodeThumbnailJpeg(jpeg);
    r.workNs = timer.nsecsElapsed();
    return r;
}

FolderThumbResult buildFolderThumb(const FolderThumbRequest &request)
{
    QElapsedTimer timer;
    timer.start();
    FolderThumbResult r;
    // The trailing separator lets folder + name form each path.
    const QString folder = includeSlash(request.folderPath);
    auto isImage = [](const QString &name) { return isReadableImage(name) || isDwgFile(name); };

    // The folder's thumbs.db first, in catalog order.
    FolderThumbsDb catalog;
    QStringList paths;
    QList<QByteArray> catalogJpegs;
    QString name;
    // Entries that are not images are skipped and do not count towards the four.
    for (int entry = catalog.findFirstEntry(folder, &name); entry >= 0 && paths.size() < 4;
         entry = catalog.findNextEntry(folder, &name)) {
        if (!isImage(name))
            continue;
        paths << folder + name;
        catalogJpegs << catalog.readEntryThumb(folder, entry);
    }
    // The first c paths come from the catalog; below, index k < c selects its JPEG instead of
    // reading the file.
    const int c = int(paths.size());

    // Then the folder's own files; hidden files are not looked at.
    QList<qint32> times;
    for (const QString &p : std::as_const(paths)) {
        qint32 t = 0;
        const bool hidden = QFileInfo(p).fileName().startsWith(u'.');
        // Hidden or missing files get time 0.
        times << (!hidden && packedFileTimeOf(p, &t) ? t : 0);
    }
    if (paths.size() < 4) {
        QStringList files = QDir(folder).entryList(QDir::Files);
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Numeric mode puts "img2" before "img10".
        std::sort(files.begin(), files.end(), collator);
        for (const QString &f : std::as_const(files)) {
            if (paths.size() >= 4)
                break;
            if (!isImage(f))
                continue;
            const QString p = folder + f;
            // Only catalog paths can repeat a listed file, so the case-insensitive check is
            // skipped when c is 0.
            if (c > 0 && std::any_of(paths.cbegin(), paths.cend(), [&p](const QString &q) {
                    return q.compare(p, Qt::CaseInsensitive) == 0;
                }))
                continue;
            qint32 t = 0;
            paths << p;
            times << (packedFileTimeOf(p, &t) ? t : 0);
        }
    }

    // An image count equal to the expected one, or no images at all, returns count 0 with no
    // picture.
    if ((request.expectedCount >= 0 && paths.size() == request.expectedCount) || paths.isEmpty()) {
        r.workNs = timer.nsecsElapsed();
        return r;
    }

    QList<QImage> smalls;
    for (int k = 0; k < paths.size(); ++k)
        smalls << (k < c ? makeCatalogImage(catalogJpegs.at(k))
                         : makeSmallImage(paths.at(k), request.loaders));
    r.picture = composeFolderThumb(request.folderGlyph, smalls);
    r.count = int(paths.size());
    // Positions past count keep an empty path and time 0.
    for (int k = 0; k < r.count; ++k) {
        r.images[k] = paths.at(k);
        r.times[k] = times.at(k);
    }
    if (request.encodeForCache)
        r.cacheJpeg = encodeForCache(r.picture);
    r.workNs = timer.nsecsElapsed();
    return r;
}

DwgThumbResult buildDwgThumb(const QString &path, QSize pictureSize, const ThumbLoaders &loaders)
{
    QElapsedTimer timer;
    timer.start();
    DwgThumbResult r;
    // A drawing without a preview gives a null picture, which fitPicture leaves null.
    r.picture = fitPicture(makeDwgThumb(path, loaders), pictureSize);
    r.workNs = timer.nsecsElapsed();
    return r;
}
