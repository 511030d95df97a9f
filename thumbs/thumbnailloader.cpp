#include "thumbnailloader.h"

#include "filekinds.h"
#include "pathhelpers.h"
#include "sharedthumbnails.h"
#include "sizetext.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QTimer>

#include <ctime>

namespace {

// CPU time of the calling thread: a stretch's wall time also counts the
// moments the system gave the processor to someone else.
qint64 threadCpuNs()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool sameEntry(const ThumbGridEntry &a, const ThumbGridEntry &b)
{
    return a.kind == b.kind && a.path == b.path && a.name == b.name && a.sizeText == b.sizeText &&
           a.modifiedText == b.modifiedText;
}

// The worker's result, or a failed one when the job threw.
template <typename T> T takeResult(QFuture<T> &future)
{
    try {
        if (future.isValid() && !future.isCanceled() && future.resultCount() > 0)
            return future.result();
    } catch (...) {
    }
    return T();
}

} // namespace

// Measures one stretch of work on the user-interface thread; nested stretches
// count as part of the outer one.
class ThumbnailLoader::Stretch
{
public:
    explicit Stretch(ThumbnailLoader *owner) : m_owner(owner)
    {
        if (m_owner->m_stretchDepth++ == 0) {
            m_timer.start();
            m_cpuStart = threadCpuNs();
        }
    }
    ~Stretch()
    {
        if (--m_owner->m_stretchDepth != 0)
            return;
        const qint64 ns = m_timer.nsecsElapsed();
        Stats &s = m_owner->m_stats;
        s.uiNs += ns;
        ++s.uiStretches;
        s.longestUiNs = qMax(s.longestUiNs, ns);
        const qint64 cpu = threadCpuNs() - m_cpuStart;
        s.longestUiCpuNs = qMax(s.longestUiCpuNs, cpu);
        if (ns > 10000000)
            ++s.uiStretchesOver10ms;
        if (cpu > 10000000)
            ++s.uiStretchesOver10msCpu;
    }

private:
    ThumbnailLoader *m_owner;
    QElapsedTimer m_timer;
    qint64 m_cpuStart = 0;
};

ThumbnailLoader::ThumbnailLoader(ThumbGridInterface *view, const QString &indexPath,
                                 const QString &dataPath, const QImage &errorGlyph,
                                 const QImage &folderGlyph, const ThumbLoaders &loaders,
                                 const Options &options, QObject *parent)
    : QObject(parent), m_view(view), m_errorGlyph(errorGlyph), m_folderGlyph(folderGlyph),
      m_loaders(loaders), m_options(options), m_catalog(std::make_shared<SharedCatalog>())
{
    m_index = std::make_unique<ThumbnailCacheIndex>(indexPath);
    m_data = std::make_unique<ThumbnailCacheData>(dataPath, m_index->storedNextSlot());
    if (m_options.workers <= 0)
        m_options.workers = qMax(1, QThread::idealThreadCount());
    // Enough jobs handed out that the workers go on from one to the next
    // without waiting for this thread, even when the system keeps it from
    // running for a while; those not started when the grid is refilled are
    // dropped (see clearRequests).
    if (m_options.maxInFlight <= 0)
        m_options.maxInFlight = 8 * m_options.workers;
    if (m_options.sharedThumbnails)
        m_sharedRoot = sharedThumbnailRoot();
    // For measuring paging without the work ahead.
    if (qEnvironmentVariable("ORVANE_THUMB_LOOKAHEAD") == u"0")
        m_options.lookAhead = false;
    m_pool.setMaxThreadCount(m_options.workers);
    m_pool.setObjectName(QStringLiteral("ThumbnailWorkers"));
    m_ioPool.setMaxThreadCount(1);
    m_sinceSave.start();
    m_ioPool.setObjectName(QStringLiteral("ThumbnailIndexWriter"));
    m_clock.start();
}

ThumbnailLoader::~ThumbnailLoader()
{
    m_destroying = true;
    m_pool.clear();
    m_pool.waitForDone();
    m_ioPool.waitForDone();
    saveIndex();
}

void ThumbnailLoader::queueIndex(int index)
{
    // A cell drawn without its thumbnail: the grid scrolled or took other
    // entries (a refill that kept the same cells in sight, a switch back
    // from the list). What lies next to it is looked at anew once the
    // visible cells are served.
    m_ahead.clear();
    m_aheadPlannedFor = {-1, -1};
    m_requests.append(index);
    m_active = true;
    schedulePump();
}

void ThumbnailLoader::clearRequests()
{
    // An entry waiting in the queue was marked as asked for when it was
    // drawn; unmarked, it is asked for again when the refilled grid is drawn
    // (a job under way for the same entry still serves it: see step()).
    for (int index : std::as_const(m_requests)) {
        if (index >= 0 && index < m_view->count() && m_view->entry(index).tag == 1)
            m_view->setTag(index, 0);
    }
    m_requests.clear();
    m_ahead.clear();
    m_aheadPlannedFor = {-1, -1};
    // Picture jobs not yet started come back undone (see applySingle).
    ++*m_generation;
}

bool ThumbnailLoader::isIdle() const
{
    return m_requests.isEmpty() && m_folderJobs.isEmpty() && m_inFlight == 0;
}

bool ThumbnailLoader::saveIndex(QString *error)
{
    Stretch stretch(this);
    m_sinceSave.restart();
    m_ioPool.waitForDone(); // a write under way must not land after this one
    if (!m_index->isDirty())
        return true;
    ++m_stats.indexSaves;
    return m_index->saveIndex(m_data->nextSlot(), error);
}

void ThumbnailLoader::schedulePump()
{
    if (m_pumpScheduled || m_destroying)
        return;
    m_pumpScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailLoader::pump);
}

void ThumbnailLoader::pump()
{
    m_pumpScheduled = false;
    if (m_destroying)
        return;
    Stretch stretch(this);
    QElapsedTimer slice;
    slice.start();
    const qint64 budget = qint64(m_options.sliceMs) * 1000000;
    while (m_inFlight < m_options.maxInFlight) {
        if (slice.nsecsElapsed() > budget) {
            // Let the window run; carry on afterwards.
            schedulePump();
            return;
        }
        if (!m_requests.isEmpty()) {
            step(m_requests.takeFirst());
        } else if (!m_folderJobs.isEmpty() && !m_folderJobRunning) {
            runFolderJob(m_folderJobs.takeLast());
        } else if (!startAhead()) {
            break;
        }
    }
    checkIdle();
}

void ThumbnailLoader::visibleAreaChanged()
{
    if (m_options.lookAhead)
        schedulePump();
}

bool ThumbnailLoader::startAhead()
{
    // Only while nothing for the visible cells waits or is under way, and
    // one job per worker at most: the jobs start at once on free workers,
    // and a cell that comes into sight waits for no more than the first of
    // them to end.
    if (!m_options.lookAhead || !requestsDone() || m_aheadInFlight >= m_options.workers)
        return false;
    planAhead();
    while (!m_ahead.isEmpty()) {
        const int index = m_ahead.takeFirst();
        if (index >= m_view->count())
            continue;
        const ThumbGridEntry e = m_view->entry(index);
        // Images only (folders and drawings wait for their cells); an entry
        // whose texts are not read yet would be cached under the wrong key.
        if (e.tag != 0 || e.kind != u'C' || e.modifiedText.trimmed().isEmpty())
            continue;
        const auto busy = m_busy.constFind(index);
        if (busy != m_busy.constEnd() && sameEntry(busy.value(), e))
            continue;
        Asked asked;
        asked.index = index;
        asked.entry = e;
        asked.startNs = m_clock.nsecsElapsed();
        asked.ahead = true;
        m_active = true;
        serveImageOrFolder(asked, false);
        return true;
    }
    return false;
}

void ThumbnailLoader::planAhead()
{
    const std::pair<int, int> span = m_view->visibleSpan();
    if (span == m_aheadPlannedFor)
        return;
    m_aheadPlannedFor = span;
    m_ahead.clear();
    const int count = m_view->count();
    const int first = span.first;
    const int last = std::min(span.second, count - 1);
    if (first < 0 || last < first)
        return;
    // The screen after the visible one first (paging down is the usual way),
    // then the one before, each from the visible cells outwards.
    const int screen = last - first + 1;
    const int afterLast = int(std::min<qint64>(count - 1, qint64(last) + screen));
    const int beforeFirst = std::max(0, first - screen);
    if (last < afterLast)
        m_view->prepareEntries(last + 1, afterLast);
    if (beforeFirst < first)
        m_view->prepareEntries(beforeFirst, first - 1);
    for (int i = last + 1; i <= afterLast; ++i)
        m_ahead.append(i);
    for (int i = first - 1; i >= beforeFirst; --i)
        m_ahead.append(i);
}

void ThumbnailLoader::checkIdle()
{
    if (!m_active || !isIdle() || m_idleScheduled)
        return;
    m_idleScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailLoader::finishIdle);
}

void ThumbnailLoader::finishIdle()
{
    m_idleScheduled = false;
    if (!m_active || !isIdle() || m_destroying)
        return;
    Stretch stretch(this);
    m_active = false;
    if (!m_index->isDirty()) {
        if (m_writesPending == 0)
            Q_EMIT idle(); // otherwise when the write under way is done
        return;
    }
    // Saved now, not only at the end, so that a crash loses no thumbnail
    // already written; the file is written off this thread.
    writeIndexInBackground();
}

void ThumbnailLoader::writeIndexInBackground()
{
    m_sinceSave.restart();
    ++m_stats.indexSaves;
    ++m_writesPending;
    const QByteArray content = m_index->takeSnapshot(m_data->nextSlot());
    whenDone(QtConcurrent::run(&m_ioPool,
                               [path = m_index->indexFile(), content] {
                                   return ThumbnailCacheIndex::writeIndexFile(path, content);
                               }),
             [this](bool written) {
                 --m_writesPending;
                 if (!written)
                     m_index->setDirty(); // tried again at the next save and at the end
                 if (m_writesPending == 0 && !m_active && isIdle())
                     Q_EMIT idle();
             });
}

void ThumbnailLoader::step(int index)
{
    if (index < 0 || index >= m_view->count())
        return;
    const ThumbGridEntry e = m_view->entry(index);
    if (e.tag == 3)
        return; // served already (the same index was queued twice)
    const auto busy = m_busy.constFind(index);
    if (busy != m_busy.constEnd() && sameEntry(busy.value(), e))
        return; // already under way
    if (!m_view->isVisible(index)) {
        // Asked again when the cell is drawn again.
        m_view->setTag(index, 0);
        return;
    }
    Asked asked;
    asked.index = index;
    asked.entry = e;
    asked.startNs = m_clock.nsecsElapsed();
    switch (e.kind.unicode()) {
    case u'C':
        serveImageOrFolder(asked, false);
        break;
    case u'B':
        serveImageOrFolder(asked, true);
        break;
    case u'F':
    case u'A':
        m_view->setTag(index, 3);
        Q_EMIT thumbnailDone(index, ThumbSource::None);
        break;
    case u'D':
        startDwg(asked);
        break;
    default:
        break;
    }
}

void ThumbnailLoader::serveImageOrFolder(const Asked &in, bool isFolder)
{
    Asked asked = in;
    const QString p = excludeSlash(asked.entry.path);
    const qsizetype cut = p.lastIndexOf(u'/') + 1;
    asked.folder = p.left(cut);
    asked.name = p.mid(cut);

    // Names the index cannot hold are shown but never cached.
    const bool cacheable = !asked.name.isEmpty() && ThumbnailCacheIndex::canStoreName(asked.name) &&
                           ThumbnailCacheIndex::canStorePath(asked.folder) &&
                           ThumbnailCacheIndex::canStoreField(asked.entry.modifiedText);
    CacheLookup lookup;
    QByteArray cached;
    if (cacheable) {
        lookup = m_index->findEntry(asked.folder, asked.name, asked.entry.modifiedText);
        if (lookup.slot >= 0 && !lookup.changed)
            cached = m_data->readThumb(lookup.slot, cacheOwnerKey(asked.folder, asked.name));
    }

    if (!isFolder) {
        startSingle(asked, cached, cacheable);
        return;
    }
    // A folder is done as far as requests go; its picture follows from the
    // cache or from its folder job.
    m_view->setTag(asked.index, 3);
    if (!cached.isEmpty()) {
        startCachedFolder(asked, cached, lookup);
        return;
    }
    appendFolderJob(asked, true, lookup.changedImage, lookup.slot);
}

void ThumbnailLoader::appendFolderJob(const Asked &asked, bool rebuild, int checkedImages, int slot)
{
    FolderThumbnailJob job;
    job.Rebuild = rebuild;
    job.CheckedImages = checkedImages;
    job.JobPath = asked.entry.path;
    job.ParentFolder = asked.folder;
    job.FolderName = asked.name;
    job.EntryName = asked.entry.name;
    job.ItemIndex = asked.index;
    job.Slot = slot;
    m_folderJobs.append(job);
}

template <typename T, typename Apply> void ThumbnailLoader::whenDone(QFuture<T> job, Apply apply)
{
    // A watcher per job rather than QFuture::then(this, ...): in Qt 6.4 every
    // such continuation leaves a connection on this object, and handing out
    // jobs slowed down with each one.
    auto *watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [watcher, apply = std::move(apply)]() mutable {
                QFuture<T> f = watcher->future();
                watcher->deleteLater();
                apply(takeResult(f));
            });
    watcher->setFuture(job);
}

void ThumbnailLoader::startSingle(const Asked &asked, const QByteArray &cachedJpeg, bool cacheable)
{
    SingleThumbRequest request;
    request.path = excludeSlash(asked.entry.path);
    request.cachedJpeg = cachedJpeg;
    request.modifiedText = asked.entry.modifiedText;
    bool ok = false;
    const qint64 size = sizeFromText(asked.entry.sizeText, &ok);
    request.listedSize = ok ? size : -1;
    request.cacheable = cacheable && m_data->isOpen();
    request.pictureSize = m_view->pictureSize();
    request.catalog = m_catalog;
    request.loaders = m_loaders;
    request.sharedRoot = m_sharedRoot;
    request.generation = m_generation;
    request.askedGeneration = m_generation->load();

    ++m_inFlight;
    if (asked.ahead)
        ++m_aheadInFlight;
    m_busy.insert(asked.index, asked.entry);
    whenDone(QtConcurrent::run(&m_pool, makeSingleThumb, request),
             [this, asked](const SingleThumbResult &r) { applySingle(asked, r); });
}

void ThumbnailLoader::startCachedFolder(const Asked &asked, const QByteArray &cachedJpeg,
                                        const CacheLookup &lookup)
{
    ++m_inFlight;
    m_busy.insert(asked.index, asked.entry);
    whenDone(
        QtConcurrent::run(&m_pool, decodeCachedThumb, cachedJpeg),
        [this, asked, lookup](const CachedThumbResult &r) { applyCachedFolder(asked, lookup, r); });
}

void ThumbnailLoader::startDwg(const Asked &asked)
{
    ++m_inFlight;
    m_busy.insert(asked.index, asked.entry);
    whenDone(QtConcurrent::run(&m_pool, buildDwgThumb, excludeSlash(asked.entry.path),
                               m_view->pictureSize(), m_loaders),
             [this, asked](const DwgThumbResult &r) { applyDwg(asked, r); });
}

void ThumbnailLoader::runFolderJob(const FolderThumbnailJob &job)
{
    // The listing may have changed since the job was made: the job belongs to
    // the folder at that path, not to whatever entry took its place.
    if (job.ItemIndex < 0 || job.ItemIndex >= m_view->count())
        return;
    const ThumbGridEntry e = m_view->entry(job.ItemIndex);
    if (e.kind != u'B' || e.path != job.JobPath)
        return;
    FolderThumbRequest request;
    request.folderPath = job.JobPath;
    if (job.Rebuild)
        request.expectedCount = -1;
    else if (job.CheckedImages < 4)
        request.expectedCount = job.CheckedImages;
    else
        return;
    request.folderGlyph = m_folderGlyph;
    request.loaders = m_loaders;
    request.encodeForCache = m_data->isOpen() &&
                             ThumbnailCacheIndex::canStoreName(job.FolderName) &&
                             ThumbnailCacheIndex::canStorePath(job.ParentFolder);

    ++m_inFlight;
    m_folderJobRunning = true;
    const qint64 startNs = m_clock.nsecsElapsed();
    whenDone(QtConcurrent::run(&m_pool, buildFolderThumb, request),
             [this, job, startNs](const FolderThumbResult &r) {
                 if (m_options.recordTimes && r.count > 0)
                     m_stats.thumbNs.append(m_clock.nsecsElapsed() - startNs);
                 applyFolder(job, r);
             });
}

bool ThumbnailLoader::stillSame(const Asked &asked) const
{
    return asked.index < m_view->count() && sameEntry(m_view->entry(asked.index), asked.entry);
}

void ThumbnailLoader::finishJob(const Asked &asked, qint64 workNs, bool applied)
{
    --m_inFlight;
    if (asked.ahead)
        --m_aheadInFlight;
    const auto busy = m_busy.constFind(asked.index);
    if (busy != m_busy.constEnd() && sameEntry(busy.value(), asked.entry))
        m_busy.erase(busy);
    if (m_options.recordTimes) {
        m_stats.workNs.append(workNs);
        if (applied)
            m_stats.thumbNs.append(m_clock.nsecsElapsed() - asked.startNs);
    }
}

void ThumbnailLoader::applySingle(const Asked &asked, const SingleThumbResult &result)
{
    Stretch stretch(this);
    const bool same = stillSame(asked);
    if (result.skipped) {
        finishJob(asked, result.workNs, false);
        // The requests were forgotten before the job started; an entry
        // still shown is served like any request (a new request for it
        // found this job under way and left it to it). Work ahead of the
        // screen is simply dropped.
        if (same && (!asked.ahead || m_view->entry(asked.index).tag == 1))
            m_requests.append(asked.index);
        pump();
        return;
    }
    finishJob(asked, result.workNs, same);
    if (same) {
        ThumbSource source = result.source;
        if (result.picture.isNull()) {
            m_view->setPicture(asked.index, m_errorGlyph);
            m_view->setKind(asked.index, u'E');
            source = ThumbSource::Error;
        } else {
            m_view->setPicture(asked.index, result.picture);
        }
        m_view->setTag(asked.index, 3);
        if (!result.cacheJpeg.isEmpty())
            storeThumb(asked.folder, asked.name, asked.entry.modifiedText, {}, {},
                       result.cacheJpeg);
        Q_EMIT thumbnailDone(asked.index, source);
    }
    pump();
}

void ThumbnailLoader::applyCachedFolder(const Asked &asked, const CacheLookup &lookup,
                                        const CachedThumbResult &result)
{
    Stretch stretch(this);
    const bool same = stillSame(asked);
    finishJob(asked, result.workNs, same && !result.picture.isNull());
    if (same) {
        if (result.picture.isNull()) {
            // An unreadable slot is a miss: build the folder's picture anew.
            appendFolderJob(asked, true, lookup.changedImage, lookup.slot);
        } else {
            m_view->setPicture(asked.index, result.picture);
            Q_EMIT thumbnailDone(asked.index, ThumbSource::Cache);
            // Fewer than four images: look for images added since.
            if (lookup.changedImage != 4)
                appendFolderJob(asked, false, lookup.changedImage, lookup.slot);
        }
    }
    pump();
}

void ThumbnailLoader::applyFolder(const FolderThumbnailJob &job, const FolderThumbResult &result)
{
    Stretch stretch(this);
    --m_inFlight;
    m_folderJobRunning = false;
    if (m_options.recordTimes)
        m_stats.workNs.append(result.workNs);
    const bool same = job.ItemIndex < m_view->count() &&
                      m_view->entry(job.ItemIndex).kind == u'B' &&
                      m_view->entry(job.ItemIndex).path == job.JobPath;
    if (same) {
        if (result.count > 0) {
            m_view->setPicture(job.ItemIndex, result.picture);
            if (!result.cacheJpeg.isEmpty() &&
                std::all_of(result.images.cbegin(), result.images.cend(),
                            [](const QString &p) { return ThumbnailCacheIndex::canStoreField(p); }))
                storeThumb(job.ParentFolder, job.FolderName, QString(), result.images, result.times,
                           result.cacheJpeg);
            Q_EMIT thumbnailDone(job.ItemIndex, ThumbSource::Folder);
        }
        m_view->setTag(job.ItemIndex, 3);
    }
    pump();
}

void ThumbnailLoader::applyDwg(const Asked &asked, const DwgThumbResult &result)
{
    Stretch stretch(this);
    const bool same = stillSame(asked);
    finishJob(asked, result.workNs, same);
    if (same) {
        if (result.picture.isNull()) {
            m_view->setPicture(asked.index, m_errorGlyph);
            m_view->setKind(asked.index, u'E');
        } else {
            m_view->setPicture(asked.index, result.picture);
        }
        m_view->setTag(asked.index, 3);
        Q_EMIT thumbnailDone(asked.index,
                             result.picture.isNull() ? ThumbSource::Error : ThumbSource::Dwg);
    }
    pump();
}

void ThumbnailLoader::storeThumb(const QString &folder, const QString &name,
                                 const QString &modifiedText, const std::array<QString, 4> &images,
                                 const std::array<qint32, 4> &times, const QByteArray &jpeg)
{
    // Where the entry is now: other results may have been stored (and slots
    // reused) since this job was handed out.
    const CacheLookup at = m_index->locateEntry(folder, name);
    const quint64 owner = cacheOwnerKey(folder, name);
    int slot = at.slot;
    if (at.entryPos >= 0 && slot >= 0) {
        if (!m_data->writeThumbAt(jpeg, slot, owner))
            return;
    } else {
        slot = m_data->appendThumb(jpeg, owner);
        if (slot < 0)
            return;
    }
    m_index->storeEntry(folder, name, modifiedText, images, times, slot, at.folderPos, at.entryPos);
    // A long run of work is not left unsaved until it ends.
    if (m_sinceSave.elapsed() >= BusySaveIntervalMs)
        writeIndexInBackground();
}
