#pragma once

#include "thumbcomposition.h"
#include "thumbgridinterface.h"
#include "thumbjobs.h"
#include "thumbnailcache.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <array>
#include <memory>

// How the pipeline schedules its work.
struct ThumbLoadOptions
{
    int workers = 0;          // worker threads; 0: one per core
    int maxInFlight = 0;      // jobs handed out at once; 0: eight per worker
    int sliceMs = 4;          // longest run of steps before the window gets a turn
    bool recordTimes = false; // keep every job's times in stats() (benchmark)
    // Read and write the desktop's shared thumbnails (see sharedthumbnails.h);
    // ORVANE_SHARED_THUMBNAILS=0 turns them off as well.
    bool sharedThumbnails = true;
    // While nothing else waits, make the thumbnails of the screen after and
    // the screen before the visible one, so that paging shows them at once
    // (ORVANE_THUMB_LOOKAHEAD=0 turns it off).
    bool lookAhead = true;
};

// Gives the entries of the thumbnail grid their thumbnails. The window queues
// the index of each entry whose cell is drawn for the first time; requests
// are served in that order, each looked up in the thumbnail cache and, on a
// miss, made from the folder's thumbs.db, the EXIF thumbnail or a reduced read
// of the image; folder entries get a composed thumbnail of up to four of their
// images while no request waits (the newest folder job first). When
// nothing else is left to do, the images of the screen after and the screen
// before the visible one are made too, one job per worker at most, so that
// a request of a cell coming into sight never waits for more than one
// decode that has begun before it.
//
// The loader is no thread: it lives on the user-interface thread,
// which alone touches the grid and the cache, a few short steps at a
// time between the window's own events. The decoding runs on a pool of worker
// threads; every result is checked against its entry before it is applied.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    using Options = ThumbLoadOptions;

    // Time spent, for the benchmark and for tuning.
    struct Stats
    {
        qint64 longestUiNs = 0;    // the longest single stretch on the user-interface thread
        qint64 longestUiCpuNs = 0; // the most processor time one stretch took
        qint64 uiNs = 0;           // all of them together
        int uiStretches = 0;
        int uiStretchesOver10ms = 0;    // by wall time
        int uiStretchesOver10msCpu = 0; // by processor time
        QList<qint64> thumbNs;          // per picture applied: from being taken up to applied
        QList<qint64> workNs;           // per job: time spent on a worker
        int indexSaves = 0;
    };

    // The grid must outlive this object. errorGlyph and folderGlyph are the
    // pictures of drawErrorGlyph and drawFolderGlyph (or the window's own).
    ThumbnailLoader(ThumbGridInterface *view, const QString &indexPath, const QString &dataPath,
                    const QImage &errorGlyph, const QImage &folderGlyph,
                    const ThumbLoaders &loaders = defaultThumbLoaders(),
                    const Options &options = Options(), QObject *parent = nullptr);
    // Waits for running jobs (their results are dropped) and saves the index.
    ~ThumbnailLoader() override;

    // Queues the entry at index (the window sets its tag to 1 first).
    void queueIndex(int index);
    // Forgets every queued request (the grid is about to be refilled) and
    // sets the tag of those entries back from 1 to 0, so that they are
    // queued again when drawn. Jobs under way finish; their results are
    // applied only where the entry is still the same.
    void clearRequests();

    // The grid was scrolled or resized: the screens next to the visible one
    // may want their thumbnails.
    void visibleAreaChanged();

    int pendingRequests() const { return int(m_requests.size()); }
    int jobsAheadInFlight() const { return m_aheadInFlight; }
    // No request is queued or under way: everything visible has its
    // thumbnail (work ahead of the visible screen may go on).
    bool requestsDone() const
    {
        return m_requests.isEmpty() && m_folderJobs.isEmpty() && m_inFlight == m_aheadInFlight;
    }
    int pendingFolderJobs() const { return int(m_folderJobs.size()); }
    int jobsInFlight() const { return m_inFlight; }
    bool isIdle() const;

    // Writes the cache index now and waits for it (it is also written, on a
    // worker, whenever the pipeline runs out of work, every five seconds
    // while it is busy, and at destruction).
    // Atomic: the old index stays whole when the write fails.
    bool saveIndex(QString *error = nullptr);

    const Stats &stats() const { return m_stats; }
    void resetStats() { m_stats = Stats(); }

    // The cache objects, for inspection.
    const ThumbnailCacheIndex &cacheIndex() const { return *m_index; }
    const ThumbnailCacheData &cacheData() const { return *m_data; }

Q_SIGNALS:
    // An entry received its final picture (or kept its placeholder).
    void thumbnailDone(int index, ThumbSource source);
    // Nothing is queued or under way any more; the index has been saved.
    void idle();

private:
    // One pending folder thumbnail.
    struct FolderThumbnailJob
    {
        bool Rebuild = false;
        int CheckedImages = 0;
        QString JobPath;
        QString ParentFolder;
        QString FolderName;
        QString EntryName;
        int ItemIndex = -1;
        int Slot = -1;
    };
    // What a result is checked against before it is applied.
    struct Asked
    {
        int index = -1;
        ThumbGridEntry entry;
        QString folder;
        QString name;
        qint64 startNs = 0;
        bool ahead = false; // made before its cell is drawn
    };
    class Stretch;

    void schedulePump();
    void pump();
    void checkIdle();
    void finishIdle();
    void writeIndexInBackground();
    void step(int index);
    void serveImageOrFolder(const Asked &asked, bool isFolder);
    void runFolderJob(const FolderThumbnailJob &job);
    bool startAhead();
    void planAhead();

    void startSingle(const Asked &asked, const QByteArray &cachedJpeg, bool cacheable);
    void startCachedFolder(const Asked &asked, const QByteArray &cachedJpeg,
                           const CacheLookup &lookup);
    void startDwg(const Asked &asked);

    void applySingle(const Asked &asked, const SingleThumbResult &result);
    void applyCachedFolder(const Asked &asked, const CacheLookup &lookup,
                           const CachedThumbResult &result);
    void applyFolder(const FolderThumbnailJob &job, const FolderThumbResult &result);
    void applyDwg(const Asked &asked, const DwgThumbResult &result);

    // Runs apply on this thread with the job's result when it is done.
    template <typename T, typename Apply> void whenDone(QFuture<T> job, Apply apply);
    bool stillSame(const Asked &asked) const;
    void finishJob(const Asked &asked, qint64 workNs, bool applied);
    void storeThumb(const QString &folder, const QString &name, const QString &modifiedText,
                    const std::array<QString, 4> &images, const std::array<qint32, 4> &times,
                    const QByteArray &jpeg);
    void appendFolderJob(const Asked &asked, bool rebuild, int checkedImages, int slot);

    ThumbGridInterface *m_view;
    QImage m_errorGlyph;
    QImage m_folderGlyph;
    ThumbLoaders m_loaders;
    Options m_options;
    std::unique_ptr<ThumbnailCacheIndex> m_index;
    std::unique_ptr<ThumbnailCacheData> m_data;
    std::shared_ptr<SharedCatalog> m_catalog;
    // Counts clearRequests(): picture jobs handed out before it and not yet
    // started are not done.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_pool;
    QThreadPool m_ioPool; // one thread: index writes, in order

    QList<int> m_requests;                  // first in, first out
    QList<FolderThumbnailJob> m_folderJobs; // last in, first out
    QHash<int, ThumbGridEntry> m_busy;      // entries with a job under way
    int m_inFlight = 0;
    QString m_sharedRoot; // empty: shared thumbnails are off
    QList<int> m_ahead;   // entries to make ahead, nearest to the visible ones first
    std::pair<int, int> m_aheadPlannedFor{-1, -1}; // the visible span m_ahead was made for
    int m_aheadInFlight = 0;
    bool m_folderJobRunning = false;
    bool m_pumpScheduled = false;
    bool m_idleScheduled = false;
    bool m_destroying = false;
    bool m_active = false; // work since the last idle()
    int m_stretchDepth = 0;

    QElapsedTimer m_clock;
    QElapsedTimer m_sinceSave;
    int m_writesPending = 0;
    static constexpr qint64 BusySaveIntervalMs = 5000;
    Stats m_stats;
};
