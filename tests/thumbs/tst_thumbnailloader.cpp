/*
 * Tests the thumbnail pipeline by driving a ThumbnailLoader with a fake grid and fake image
 * sources instead of a window and real decoders. FakeGrid keeps entries, pictures and hidden
 * indexes in plain lists that the loader reads and writes through ThumbGridInterface. FakeSources
 * answers EXIF and reduced-read calls from tables keyed by file name, logs each call under a mutex
 * and can hold reads at a semaphore. Each test gets fresh photo and cache directories from init,
 * builds loaders with pipeline, queues indexes and waits for idle, then checks the call log, tags,
 * kinds, pictures and the cache index and data files, which later pipelines in the same test
 * reopen.
 */
#include "thumbnailloader.h"

#include "filesizelimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QThread>

namespace {

// Solid-colour RGB32 image, used for fake source pictures and for both glyphs, so tests can
// compare pixels and whole images exactly.
QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// 80 x 62 differs from every size a real result gets in these tests (80 x 60, 80 x 53, 80 x 80),
// so a picture of this size can only be the error glyph.
const QImage ErrorGlyph = filled({80, 62}, Qt::magenta);
// Yellow, so folder tests can tell an empty cell of a folder thumbnail by sampling for qRgb(255,
// 255, 0).
const QImage FolderGlyph = filled({80, 80}, Qt::yellow);

// The grid as plain lists.
class FakeGrid : public ThumbGridInterface
{
public:
    // entries and pictures are parallel lists that add keeps the same length; pictures start null,
    // which is how tests see that nothing was drawn.
    QList<ThumbGridEntry> entries;
    QList<QImage> pictures;
    // Indexes that isVisible reports as not visible.
    QSet<int> hidden;

    // Strips a trailing slash before taking the name, so a folder path such as root + "album/"
    // gets the name "album"; the tag starts at 0 and the new index is returned.
    int add(QChar kind, const QString &path, const QString &sizeText = QStringLiteral(" 1,000 KB"),
            const QString &modified = QStringLiteral(" 2020-01-01 10:00"))
    {
        ThumbGridEntry e;
        e.kind = kind;
        e.path = path;
        e.sizeText = sizeText;
        e.modifiedText = modified;
        e.name = QFileInfo(path.endsWith(u'/') ? path.chopped(1) : path).fileName();
        e.tag = 0;
        entries << e;
        pictures << QImage();
        return int(entries.size() - 1);
    }

    int count() const override { return int(entries.size()); }
    // entry returns a copy, so changes the tests make to entries later are only seen on the
    // loader's next call.
    ThumbGridEntry entry(int index) const override { return entries.at(index); }
    bool isVisible(int index) const override { return !hidden.contains(index); }
    // Fixed 80 x 80 target: a 160 x 120 source scales to 80 x 60 and a 750 x 500 one to 80 x 53
    // (500 * 80 / 750 = 53.3), the sizes the tests expect.
    QSize pictureSize() const override { return {80, 80}; }
    // These setters index the lists directly, so the loader must only pass indexes below count().
    void setPicture(int index, const QImage &picture) override { pictures[index] = picture; }
    void setTag(int index, int tag) override { entries[index].tag = tag; }
    void setKind(int index, QChar kind) override { entries[index].kind = kind; }
};

// Loaders that answer from tables by file name and log what was asked.
class FakeSources
{
public:
    // Both tables are keyed by file name alone, so files of the same name in different folders get
    // the same picture.
    QHash<QString, QImage> exif;
    QHash<QString, QImage> read;
    // When set, each reduced read takes one permit before answering, so a test can keep a worker
    // busy and release it later.
    QSemaphore *gate = nullptr; // reads wait here when set

    // Returns a copy under the lock because worker threads append to the log while the test reads
    // it.
    QStringList calls() const
    {
        QMutexLocker g(&m_lock);
        return m_calls;
    }
    void clearCalls()
    {
        QMutexLocker g(&m_lock);
        m_calls.clear();
    }
    // True once any source call has run on the application's main thread; tests expect every call
    // to run on workers.
    bool ranOnTheUserInterfaceThread() const { return m_onMainThread.loadRelaxed() != 0; }

    // The lambdas capture this, so the FakeSources must outlive any loader built from them. A read
    // is logged with its target width: "read80" for the 80-wide grid picture, "read-1" for a
    // default QSize, whose width is -1.
    ThumbLoaders loaders()
    {
        ThumbLoaders l;
        l.exifThumbnail = [this](const QString &p) { return answer("exif", p, exif); };
        l.reducedRead = [this](const QString &p, QSize target) {
            if (gate)
                gate->acquire();
            return answer(QStringLiteral("read%1").arg(target.width()), p, read);
        };
        // Only the two image sources are faked; modification times still go through
        // parseModifiedText.
        l.modifiedTime = parseModifiedText;
        return l;
    }

private:
    // Records main-thread use before taking the lock, logs "what name" and returns the table's
    // picture, or a null QImage when the name is absent, which the loader treats as a miss.
    QImage answer(const QString &what, const QString &path, const QHash<QString, QImage> &table)
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            m_onMainThread.storeRelaxed(1);
        const QString name = QFileInfo(path).fileName();
        QMutexLocker g(&m_lock);
        m_calls << what + " " + name;
        return table.value(name);
    }
    // Mutable so the const calls() can lock it.
    mutable QMutex m_lock;
    QStringList m_calls;
    // Atomic because answer sets it from whichever thread runs the call.
    QAtomicInt m_onMainThread;
};

// The quantisation tables of a JPEG: its DQT segments as they are in the
// file. They follow from the quality the picture was encoded at.
QByteArray quantisationTables(const QByteArray &jpeg)
{
    QByteArray tables;
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    // Walks the marker segments from offset 2, just past the start-of-image marker; each segment
    // is 0xFF, a marker byte and a big-endian length that counts the two length bytes. The walk
    // stops at start of scan (0xDA), at a byte that is not 0xFF or at the end of the data.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && d[at] == 0xFF && d[at + 1] != 0xDA;) {
        const int length = qFromBigEndian<quint16>(d + at + 2);
        // Keeps DQT segments (0xDB) whole, marker included; for a segment at offset 2 with length
        // 67 the next one starts at 2 + 2 + 67 = 71.
        if (d[at + 1] == 0xDB)
            tables += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return tables;
}

// One thumbnailDone emission, kept in the order the signals arrive.
struct Done
{
    int index;
    ThumbSource source;
};

} // namespace

// Each private slot is a test case; init runs before every one, so each test starts with empty
// cache files.
class TestThumbnailLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sourcesAreTriedCheapestFirst_data();
    void sourcesAreTriedCheapestFirst();
    void cacheHitOnTheNextRun();
    void unreadableCacheSlotIsAMiss();
    void catalogSourcesAndTheirMisses();
    void requestsAreServedInOrder();
    void invisibleEntriesAreDroppedAndAskedAgain();
    void tagsAndKinds();
    void folderJobsRunLastInFirstOutWhileNoRequestWaits();
    void folderThumbnailsAreCachedAndRechecked();
    void folderThumbnailTakesTheCatalogFirst_data();
    void folderThumbnailTakesTheCatalogFirst();
    void folderJobFollowsThePathNotThePosition();
    void staleResultsAreDiscarded();
    void whatIsCached_data();
    void whatIsCached();
    void indexIsSavedWhenIdle();
    void failedCacheWriteStoresNoEntry();
    void cacheDataFitsASlot();

private:
    // Builds a loader over the test's cache files; inFlight 1 gives a single worker so results
    // come in a fixed order.
    std::unique_ptr<ThumbnailLoader> pipeline(FakeGrid &grid, FakeSources &sources,
                                              int inFlight = 0);
    QList<Done> run(ThumbnailLoader &p, const QList<int> &indexes);
    QString makeFile(const QString &relative, int size = 100);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_cache;
};

void TestThumbnailLoader::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its directory along
    // with the old cache.
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path() + "/photos/";
    m_cache = m_dir->path() + "/cache/";
    // The program's own sources; the desktop's shared thumbnails are tested
    // on their own.
    qputenv("ORVANE_SHARED_THUMBNAILS", "0");
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(QDir().mkpath(m_cache));
}

std::unique_ptr<ThumbnailLoader> TestThumbnailLoader::pipeline(FakeGrid &grid, FakeSources &sources,
                                                               int inFlight)
{
    ThumbLoadOptions o;
    // One worker only when exactly one job may be in flight; otherwise two, with maxInFlight
    // passed through unchanged.
    o.workers = inFlight == 1 ? 1 : 2;
    o.maxInFlight = inFlight;
    return std::make_unique<ThumbnailLoader>(&grid, m_cache + "DataIDX.$", m_cache + "TmpData.$",
                                             ErrorGlyph, FolderGlyph, sources.loaders(), o);
}

// Queues the indexes (tag 1 first, as the window does) and waits for idle.
QList<Done> TestThumbnailLoader::run(ThumbnailLoader &p, const QList<int> &indexes)
{
    QList<Done> done;
    // The lambda captures the local list by reference, so it is disconnected before returning;
    // later runs on the same loader would otherwise append to a list that no longer exists.
    auto c = connect(&p, &ThumbnailLoader::thumbnailDone, [&done](int i, ThumbSource s) {
        done << Done{i, s};
    });
    QSignalSpy idle(&p, &ThumbnailLoader::idle);
    for (const int i : indexes)
        p.queueIndex(i);
    // On timeout only a warning is logged; the results gathered so far are still returned and the
    // test's own comparisons report the failure.
    if (!idle.wait(10000))
        qWarning("no idle");
    disconnect(c);
    return done;
}

// Creates parent folders and writes size bytes of 'x'; the content is never decoded, since the
// fakes answer by name, and the size only counts where the size column cannot be read.
QString TestThumbnailLoader::makeFile(const QString &relative, int size)
{
    const QString path = m_root + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(size, 'x'));
    return path;
}

void TestThumbnailLoader::sourcesAreTriedCheapestFirst_data()
{
    QTest::addColumn<bool>("hasExif");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QSize>("picture");
    // EXIF present: one call, 160 x 120 scaled to 80 x 60.
    QTest::newRow("EXIF thumbnail")
        << true << true << int(ThumbSource::Exif) << QStringList{"exif a.jpg"} << QSize(80, 60);
    // No EXIF: the reduced read at width 80 follows, 750 x 500 giving 80 x 53.
    QTest::newRow("reduced read") << false << true << int(ThumbSource::Decode)
                                  << QStringList{"exif a.jpg", "read80 a.jpg"} << QSize(80, 53);
    // Neither answers: both calls are made and the 80 x 62 error glyph is shown.
    QTest::newRow("nothing reads it") << false << false << int(ThumbSource::Error)
                                      << QStringList{"exif a.jpg", "read80 a.jpg"} << QSize(80, 62);
}

void TestThumbnailLoader::sourcesAreTriedCheapestFirst()
{
    QFETCH(bool, hasExif);
    QFETCH(bool, readable);
    QFETCH(int, source);
    QFETCH(QStringList, calls);
    QFETCH(QSize, picture);
    FakeSources sources;
    if (hasExif)
        sources.exif["a.jpg"] = filled({160, 120}, Qt::red);
    if (readable)
        sources.read["a.jpg"] = filled({750, 500}, Qt::green);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg", 30000));
    auto p = pipeline(grid, sources);
    const QList<Done> done = run(*p, {0});
    QCOMPARE(done.size(), 1);
    QCOMPARE(int(done.first().source), source);
    QCOMPARE(sources.calls(), calls);
    QCOMPARE(grid.pictures.at(0).size(), picture);
    // Every finished entry ends with tag 3 in these tests, error included.
    QCOMPARE(grid.entries.at(0).tag, 3);
    // A failed load turns the entry's kind to 'E'.
    QCOMPARE(grid.entries.at(0).kind, readable ? u'C' : u'E');
    if (!readable)
        QCOMPARE(grid.pictures.at(0), ErrorGlyph);
    QVERIFY(!sources.ranOnTheUserInterfaceThread());
    // A failed load is never cached; the others are.
    QCOMPARE(p->cacheIndex().locateEntry(m_root, "a.jpg").slot, readable ? 0 : -1);
}

void TestThumbnailLoader::cacheHitOnTheNextRun()
{
    FakeSources sources;
    sources.read["a.jpg"] = filled({750, 500}, Qt::green);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg", 30000));
    run(*pipeline(grid, sources), {0});
    sources.clearCalls();

    // A second loader over the same cache files must answer from the cache without calling any
    // source, keeping the 80 x 53 size that was stored.
    FakeGrid again;
    again.add('C', m_root + "a.jpg");
    const QList<Done> done = run(*pipeline(again, sources), {0});
    QCOMPARE(int(done.value(0).source), int(ThumbSource::Cache));
    QCOMPARE(sources.calls(), QStringList());
    QCOMPARE(again.pictures.at(0).size(), QSize(80, 53));
    QCOMPARE(again.entries.at(0).tag, 3);

    // Another modification text: the thumbnail is made again.
    FakeGrid changed;
    // Same path, modification text one minute later: the cached entry no longer matches and the
    // picture is decoded again.
    changed.add('C', m_root + "a.jpg", " 1,000 KB", " 2020-01-01 10:01");
    QCOMPARE(int(run(*pipeline(changed, sources), {0}).value(0).source), int(ThumbSource::Decode));
}

void TestThumbnailLoader::unreadableCacheSlotIsAMiss()
{
    FakeSources sources;
    sources.read["a.jpg"] = filled({750, 500}, Qt::green);
    sources.read["b.jpg"] = filled({750, 500}, Qt::blue);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg", 30000));
    grid.add('C', makeFile("b.jpg", 30000));
    // One worker, so a.jpg takes slot 0 and b.jpg slot 1.
    run(*pipeline(grid, sources, 1), {0, 1});

    // Slot 0 keeps a sane length but no JPEG in it.
    QFile data(m_cache + "TmpData.$");
    QVERIFY(data.open(QIODevice::ReadWrite));
    // A slot starts with a 4-byte length followed by the JPEG (as whatIsCached reads it), so
    // zeroing bytes 4 to 103 keeps the length and destroys the JPEG.
    data.seek(4);
    data.write(QByteArray(100, '\0'));
    data.close();

    sources.clearCalls();
    FakeGrid again;
    again.add('C', m_root + "a.jpg");
    again.add('C', m_root + "b.jpg");
    auto p = pipeline(again, sources, 1);
    const QList<Done> done = run(*p, {0, 1});
    QCOMPARE(int(done.value(0).source), int(ThumbSource::Decode));
    QCOMPARE(int(done.value(1).source), int(ThumbSource::Cache));
    // Only a.jpg reaches the sources; b.jpg still comes from its intact slot.
    QCOMPARE(sources.calls(), (QStringList{"exif a.jpg", "read80 a.jpg"}));
    // Made anew and written back into its own slot.
    QCOMPARE(p->cacheIndex().locateEntry(m_root, "a.jpg").slot, 0);
    // No new slot is taken: nextSlot stays 2.
    QCOMPARE(p->cacheData().nextSlot(), 2);
}

void TestThumbnailLoader::catalogSourcesAndTheirMisses()
{
    const QString db = QStringLiteral(ORVANE_CORPUS "/thumbsdb/twelvemonkeys_Thumbs.db");
    if (!QFileInfo::exists(db))
        QSKIP("corpus not present");
    // Break the JPEG of "test.jpg" (record 6) inside a copy of the catalog.
    // Records share their JPEG headers, so try each place the header occurs.
    QFile in(db);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    const ThumbsCatalog catalog = readThumbsCatalog(db);
    // The first 48 bytes of record 6's JPEG, searched for in the raw catalog file.
    const QByteArray head = ThumbsDbFile(db).readThumb(6).left(48);
    const QString copy = m_root + "Thumbs.db";
    bool broken = false;
    // Each try zeroes two bytes at one occurrence in a fresh copy; a copy counts only when record
    // 6 no longer decodes while record 5 still does, so the break hits that record alone.
    for (qsizetype at = original.indexOf(head); at >= 0 && !broken;
         at = original.indexOf(head, at + 1)) {
        QByteArray bytes = original;
        bytes[at] = 0;
        bytes[at + 1] = 0;
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        ThumbsDbFile c(copy);
        broken = decodeCatalogJpeg(c.readThumb(6)).isNull() &&
                 !decodeCatalogJpeg(c.readThumb(5)).isNull();
    }
    QVERIFY(broken);

    // The grid's modified text for a catalog record: a leading space and the record's time to the
    // minute.
    auto minute = [&](int record) {
        return " " + catalog.times.at(record).toString("yyyy-MM-dd HH:mm");
    };
    FakeSources sources;
    sources.exif["sunflower.jpg"] = filled({160, 120}, Qt::red);
    sources.exif["test.jpg"] = filled({160, 120}, Qt::red);
    FakeGrid grid;
    // Matches its catalog record by time, so it is served from the catalog without any source
    // call.
    grid.add('C', makeFile("sunflower.jpg"), " 1 KB", minute(4));
    grid.add('C', makeFile("test.jpg"), " 1 KB", minute(5));
    // The same file again with a time that cannot be parsed, so the catalog is not used for it.
    grid.add('C', m_root + "sunflower.jpg", " 1 KB", " an unreadable time");
    grid.add('C', makeFile("test.png"), " 1 KB", minute(4)); // a minute that does not fit
    const QList<Done> done = run(*pipeline(grid, sources, 1), {0, 1, 2, 3});
    QCOMPARE(done.size(), 4);
    QCOMPARE(int(done.at(0).source), int(ThumbSource::ThumbsDb));
    // The catalog picture scaled to fit 80 x 80.
    QCOMPARE(grid.pictures.at(0).size(), QSize(52, 80));
    // The undecodable catalog JPEG, the unreadable time and the time that does
    // not fit all pass on to the EXIF thumbnail and the reduced read.
    QCOMPARE(int(done.at(1).source), int(ThumbSource::Exif));
    QCOMPARE(int(done.at(2).source), int(ThumbSource::Exif));
    QCOMPARE(int(done.at(3).source), int(ThumbSource::Error));
    // The call order shows no source call for entry 0; test.png has no table entry, so both its
    // calls miss and it ends in Error.
    QCOMPARE(sources.calls(), (QStringList{"exif test.jpg", "exif sunflower.jpg", "exif test.png",
                                           "read80 test.png"}));
}

void TestThumbnailLoader::requestsAreServedInOrder()
{
    FakeSources sources;
    FakeGrid grid;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        sources.exif[name] = filled({160, 120}, Qt::red);
        grid.add('C', makeFile(name));
    }
    // One worker, so results arrive in the order queued, not in index order.
    auto p = pipeline(grid, sources, 1);
    const QList<Done> done = run(*p, {4, 1, 5, 0, 2});
    QList<int> order;
    for (const Done &d : done)
        order << d.index;
    QCOMPARE(order, (QList<int>{4, 1, 5, 0, 2}));
    QCOMPARE(sources.calls(), (QStringList{"exif p4.jpg", "exif p1.jpg", "exif p5.jpg",
                                           "exif p0.jpg", "exif p2.jpg"}));
    // Entry 3 was never requested and keeps tag 0.
    QCOMPARE(grid.entries.at(3).tag, 0);
}

void TestThumbnailLoader::invisibleEntriesAreDroppedAndAskedAgain()
{
    FakeSources sources;
    sources.exif["a.jpg"] = filled({160, 120}, Qt::red);
    sources.exif["b.jpg"] = filled({160, 120}, Qt::red);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg"));
    grid.add('C', makeFile("b.jpg"));
    // Both entries carry tag 1, as when the window queues them.
    grid.entries[0].tag = grid.entries[1].tag = 1;
    grid.hidden = {0};
    auto p = pipeline(grid, sources);
    QList<Done> done = run(*p, {0, 1});
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).index, 1);
    // The hidden entry is dropped: its tag goes back to 0, it gets no picture and its source is
    // never asked.
    QCOMPARE(grid.entries.at(0).tag, 0);
    QVERIFY(grid.pictures.at(0).isNull());
    QCOMPARE(sources.calls(), QStringList{"exif b.jpg"});

    // Drawn again: asked again, served.
    grid.hidden.clear();
    // Tag 1 again, as the window sets it when the entry is drawn.
    grid.entries[0].tag = 1;
    done = run(*p, {0});
    QCOMPARE(done.size(), 1);
    QCOMPARE(grid.entries.at(0).tag, 3);
    // A request for an entry that is done already, or out of range, is ignored.
    done = run(*p, {0, 7, -1});
    QCOMPARE(done.size(), 0);
}

void TestThumbnailLoader::tagsAndKinds()
{
    FakeSources sources;
    sources.read["plan.dwg"] = filled({400, 200}, Qt::blue);
    sources.read["icon.ico"] = filled({64, 64}, Qt::green);
    FakeGrid grid;
    // Kind 'A' and kind 'F': served at once with source None and no picture, but still tagged 3.
    grid.add('A', "/");
    grid.add('F', makeFile("notes.txt"));
    // An icon file of 50000 bytes: read like a picture and cached.
    grid.add('C', makeFile("icon.ico", 50000));
    grid.add('D', makeFile("plan.dwg"));
    grid.add('D', makeFile("empty.dwg"));
    // Already of kind 'E': not served at all, so only five results come back and its tag stays 0.
    grid.add('E', makeFile("broken.jpg"));
    auto p = pipeline(grid, sources, 1);
    const QList<Done> done = run(*p, {0, 1, 2, 3, 4, 5});
    QCOMPARE(done.size(), 5);
    const QList<int> tags{3, 3, 3, 3, 3, 0};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(grid.entries.at(i).tag, tags.at(i));
    // Placeholders stay for A and F; an icon file's generic icon gives way
    // to its own picture.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(int(done.at(i).source), int(ThumbSource::None));
        QVERIFY(grid.pictures.at(i).isNull());
    }
    QCOMPARE(int(done.at(2).source), int(ThumbSource::Decode));
    // The 64 x 64 icon is kept at its own size, not scaled up to 80.
    QCOMPARE(grid.pictures.at(2).size(), QSize(64, 64));
    QCOMPARE(int(done.at(3).source), int(ThumbSource::Dwg));
    // 400 x 200 scaled to fit: 80 x 40.
    QCOMPARE(grid.pictures.at(3).size(), QSize(80, 40));
    QCOMPARE(grid.entries.at(3).kind, u'D');
    QCOMPARE(int(done.at(4).source), int(ThumbSource::Error));
    QCOMPARE(grid.pictures.at(4), ErrorGlyph);
    // A drawing with no preview becomes an error with the glyph, like a failed picture.
    QCOMPARE(grid.entries.at(4).kind, u'E');
    // A drawing's preview is read whole (no target), through the same reader
    // as pictures.
    QCOMPARE(sources.calls(), (QStringList{"exif icon.ico", "read80 icon.ico", "read-1 plan.dwg",
                                           "read-1 empty.dwg"}));
    // Drawings are not cached; the icon file's picture is, like any other.
    QCOMPARE(p->cacheData().nextSlot(), 1);
}

void TestThumbnailLoader::folderJobsRunLastInFirstOutWhileNoRequestWaits()
{
    FakeSources sources;
    FakeGrid grid;
    // Three folders each hold an x.jpg; the shared table entry answers all three.
    for (const char *f : {"one", "two", "three"}) {
        const QString image = QStringLiteral("%1/x.jpg").arg(QLatin1String(f));
        makeFile(image);
        sources.exif["x.jpg"] = filled({160, 120}, Qt::red);
        grid.add('B', m_root + f + "/");
    }
    for (const char *f : {"c1.jpg", "c2.jpg", "c3.jpg"}) {
        sources.exif[QLatin1String(f)] = filled({160, 120}, Qt::red);
        grid.add('C', makeFile(QLatin1String(f)));
    }
    auto p = pipeline(grid, sources, 1);
    // When the first folder is done, another request comes in: it goes
    // before the remaining folder jobs.
    bool asked = false;
    // On the first folder result (expected for index 2, the last folder queued) index 5 is
    // requested; the flag keeps later folder results from asking again. A failing QCOMPARE here
    // only returns from the lambda.
    connect(p.get(), &ThumbnailLoader::thumbnailDone, [&](int i, ThumbSource s) {
        if (s == ThumbSource::Folder && !asked) {
            asked = true;
            QCOMPARE(i, 2);
            p->queueIndex(5);
        }
    });
    const QList<Done> done = run(*p, {0, 1, 3, 2, 4});
    // Folder requests are done at once (tag 3) and leave their jobs behind.
    QList<int> order;
    for (const Done &d : done)
        order << d.index;
    // Files 3 and 4 come first; the folder jobs then run last in first out (2 before 1 and 0), and
    // request 5, queued while jobs remain, goes ahead of 1 and 0.
    QCOMPARE(order, (QList<int>{3, 4, 2, 5, 1, 0}));
    for (const int i : {0, 1, 2}) {
        QCOMPARE(grid.entries.at(i).tag, 3);
        QCOMPARE(grid.pictures.at(i).size(), QSize(80, 80));
    }
}

void TestThumbnailLoader::folderThumbnailsAreCachedAndRechecked()
{
    FakeSources sources;
    sources.exif["1.jpg"] = filled({160, 120}, Qt::red);
    sources.exif["2.jpg"] = filled({160, 120}, Qt::green);
    sources.exif["3.jpg"] = filled({160, 120}, Qt::blue);
    makeFile("album/1.jpg");
    makeFile("album/2.jpg");
    makeFile("album/.hidden.jpg");
    makeFile("album/notes.txt");
    QVERIFY(QDir().mkpath(m_root + "empty"));
    // A new grid for each run below, so every run starts with tag 0 and null pictures.
    auto grid = std::make_unique<FakeGrid>();
    grid->add('B', m_root + "album/");
    grid->add('B', m_root + "empty/");
    {
        auto p = pipeline(*grid, sources, 1);
        const QList<Done> done = run(*p, {0, 1});
        QCOMPARE(done.size(), 1);
        QCOMPARE(int(done.at(0).source), int(ThumbSource::Folder));
        QCOMPARE(grid->pictures.at(0).size(), QSize(80, 80));
        // The images sit in cells 1 and 2; 3 and 4 show the glyph.
        QCOMPARE(grid->pictures.at(0).pixel(20, 22), qRgb(255, 0, 0));
        QCOMPARE(grid->pictures.at(0).pixel(58, 22), qRgb(0, 255, 0));
        QCOMPARE(grid->pictures.at(0).pixel(20, 60), qRgb(255, 255, 0));
        // A folder without images keeps the glyph and is not cached.
        QVERIFY(grid->pictures.at(1).isNull());
        // The empty folder is finished (tag 3) without a result or a picture.
        QCOMPARE(grid->entries.at(1).tag, 3);
        QCOMPARE(p->cacheIndex().locateEntry(m_root, "empty").slot, -1);
        QCOMPARE(p->cacheIndex().locateEntry(m_root, "album").slot, 0);
    }
    // Unchanged with two images: the cached picture, then a check that finds
    // the same two and does nothing more.
    sources.clearCalls();
    grid = std::make_unique<FakeGrid>();
    grid->add('B', m_root + "album/");
    {
        auto p = pipeline(*grid, sources, 1);
        const QList<Done> done = run(*p, {0});
        QCOMPARE(done.size(), 1);
        QCOMPARE(int(done.at(0).source), int(ThumbSource::Cache));
        // No source calls: the cached picture is shown and the recheck finds the same two images.
        QCOMPARE(sources.calls(), QStringList());
    }
    // A third image: the cached picture first, then a rebuild into the same slot.
    makeFile("album/3.jpg");
    grid = std::make_unique<FakeGrid>();
    grid->add('B', m_root + "album/");
    {
        auto p = pipeline(*grid, sources, 1);
        const QList<Done> done = run(*p, {0});
        QCOMPARE(done.size(), 2);
        QCOMPARE(int(done.at(0).source), int(ThumbSource::Cache));
        QCOMPARE(int(done.at(1).source), int(ThumbSource::Folder));
        // The rebuild fills the third cell with 3.jpg's blue.
        QCOMPARE(grid->pictures.at(0).pixel(20, 60), qRgb(0, 0, 255));
        QCOMPARE(p->cacheIndex().locateEntry(m_root, "album").slot, 0);
        // Rebuilt into slot 0, so no new slot is taken.
        QCOMPARE(p->cacheData().nextSlot(), 1);
    }
    // One image modified: the glyph stays until the rebuild.
    QFile touched(m_root + "album/2.jpg");
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // Moving 2.jpg's modification time a day ahead makes the cached folder picture stale.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addDays(1),
                                QFileDevice::FileModificationTime));
    touched.close();
    grid = std::make_unique<FakeGrid>();
    grid->add('B', m_root + "album/");
    {
        auto p = pipeline(*grid, sources, 1);
        const QList<Done> done = run(*p, {0});
        QCOMPARE(done.size(), 1);
        // Only the rebuild is reported: the stale cached picture is not shown first.
        QCOMPARE(int(done.at(0).source), int(ThumbSource::Folder));
        QCOMPARE(p->cacheIndex().locateEntry(m_root, "album").slot, 0);
    }
}

void TestThumbnailLoader::folderThumbnailTakesTheCatalogFirst_data()
{
    // Files of a folder holding a copy of a real catalog, which lists
    // "{A42CD7B6-...}", CoffeeBean.bmp, JavaCup.ico, office_05.gif,
    // sunflower.jpg, test.jpg, test.png, test.tif and test.wmf in that order.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("images"); // the folder thumbnail's, in cell order
    QTest::addColumn<int>("fromCatalog");    // how many of them the catalog gives
    // Three names are in the catalog and come first in catalog order, then a.png; with four cells
    // filled, zz.png is not used.
    QTest::newRow("catalog pictures first, then the folder's")
        << QStringList{"a.png", "CoffeeBean.bmp", "sunflower.jpg", "test.png", "zz.png"}
        << QStringList{"CoffeeBean.bmp", "sunflower.jpg", "test.png", "a.png"} << 3;
    // The catalog's "sunflower.jpg" is one of them: the other, the same
    // name to the catalog, is not shown a second time.
    QTest::newRow("names differing in letter case once")
        << QStringList{"CoffeeBean.bmp", "SUNFLOWER.JPG", "sunflower.jpg", "zebra.png"}
        << QStringList{"CoffeeBean.bmp", "sunflower.jpg", "zebra.png"} << 2;
    // Four catalog pictures fill all four cells, so no file of the folder itself is read.
    QTest::newRow("four from the catalog")
        << QStringList{"a.png",         "CoffeeBean.bmp", "office_05.gif",
                       "sunflower.jpg", "test.jpg",       "test.png"}
        << QStringList{"CoffeeBean.bmp", "office_05.gif", "sunflower.jpg", "test.jpg"} << 4;
}

void TestThumbnailLoader::folderThumbnailTakesTheCatalogFirst()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, images);
    QFETCH(int, fromCatalog);
    const QString db = QStringLiteral(ORVANE_CORPUS "/thumbsdb/twelvemonkeys_Thumbs.db");
    if (!QFileInfo::exists(db))
        QSKIP("corpus not present");
    const QString album = m_root + "album/";
    QVERIFY(QDir().mkpath(album));
    // The catalog copy sits inside the folder whose thumbnail is built.
    QVERIFY(QFile::copy(db, album + "Thumbs.db"));
    FakeSources sources;
    for (const QString &f : files) {
        makeFile("album/" + f);
        sources.exif[f] = filled({160, 120}, Qt::red);
    }
    FakeGrid grid;
    grid.add('B', album);
    auto p = pipeline(grid, sources, 1);
    const QList<Done> done = run(*p, {0});
    QCOMPARE(done.size(), 1);
    QCOMPARE(int(done.at(0).source), int(ThumbSource::Folder));

    // The images as the index keeps them, letter case folded for the one
    // name that is on disk twice.
    const CacheLookup at = p->cacheIndex().locateEntry(m_root, "album");
    QVERIFY(at.entryPos >= 0);
    const ThumbnailCacheEntry &entry =
        p->cacheIndex().folders().at(at.folderPos).Entries.at(at.entryPos);
    QStringList used;
    // Images lists the chosen paths in cell order; an empty string ends the list.
    for (const QString &image : entry.Images) {
        if (image.isEmpty())
            break;
        QVERIFY2(image.startsWith(album), qPrintable(image));
        const QString name = image.mid(album.size());
        // Folds only the sunflower name to lower case, since which of the two case variants gets
        // stored is not fixed by the test.
        used << (name.compare("sunflower.jpg", Qt::CaseInsensitive) == 0 ? name.toLower() : name);
    }
    QCOMPARE(used, images);
    // The first ones are the catalog's pictures; only the rest were read.
    const QStringList calls = sources.calls();
    for (int k = 0; k < images.size(); ++k)
        QCOMPARE(calls.contains("exif " + images.at(k), Qt::CaseInsensitive), k >= fromCatalog);

    // Cell 1 holds the catalog's 96 x 96 CoffeeBean.bmp within 34 x 32: 32 x 32,
    // one column of the folder glyph on either side.
    const QImage picture = grid.pictures.at(0);
    QRect drawn;
    // The union of single-pixel rectangles gives the bounding box of every pixel in the scanned
    // area that is not the glyph's yellow.
    for (int y = 6; y < 38; ++y)
        for (int x = 4; x < 38; ++x)
            if (picture.pixel(x, y) != qRgb(255, 255, 0))
                drawn |= QRect(x, y, 1, 1);
    QCOMPARE(drawn, QRect(5, 6, 32, 32));
}

void TestThumbnailLoader::folderJobFollowsThePathNotThePosition()
{
    FakeSources sources;
    sources.exif["x.jpg"] = filled({160, 120}, Qt::red);
    makeFile("a/same/x.jpg");
    makeFile("b/same/x.jpg");
    FakeGrid grid;
    grid.add('B', m_root + "a/same/");
    // slow.jpg has no EXIF entry, so it goes on to a reduced read and blocks at the gate.
    grid.add('C', makeFile("slow.jpg"));
    QSemaphore gate;
    sources.gate = &gate;
    auto p = pipeline(grid, sources, 1);
    QSignalSpy idle(p.get(), &ThumbnailLoader::idle);
    p->queueIndex(0); // leaves a folder job
    p->queueIndex(1); // holds the worker at the gate
    // QTRY_COMPARE polls until the worker is busy, so the folder job must still be pending.
    QTRY_COMPARE(p->jobsInFlight(), 1);
    QCOMPARE(p->pendingFolderJobs(), 1);
    // The listing changes: position 0 now shows a folder of the same name elsewhere.
    grid.entries[0].path = m_root + "b/same/";
    grid.entries[0].tag = 0;
    gate.release(10);
    QVERIFY(idle.wait(10000));
    // The pending job, made for a/same, neither paints position 0 nor stores anything for either
    // folder.
    QVERIFY(grid.pictures.at(0).isNull());
    QCOMPARE(grid.entries.at(0).tag, 0);
    QCOMPARE(p->cacheIndex().locateEntry(m_root + "a/", "same").slot, -1);
    QCOMPARE(p->cacheIndex().locateEntry(m_root + "b/", "same").slot, -1);
}

void TestThumbnailLoader::staleResultsAreDiscarded()
{
    FakeSources sources;
    sources.read["old.jpg"] = filled({750, 500}, Qt::green);
    sources.read["new.jpg"] = filled({750, 500}, Qt::blue);
    FakeGrid grid;
    grid.add('C', makeFile("old.jpg", 30000));
    QSemaphore gate;
    sources.gate = &gate;
    // Two jobs may be in flight, so the read of old.jpg blocks at the gate while new requests are
    // taken.
    auto p = pipeline(grid, sources, 2);
    QSignalSpy idle(p.get(), &ThumbnailLoader::idle);
    QSignalSpy done(p.get(), &ThumbnailLoader::thumbnailDone);
    p->queueIndex(0);
    QTRY_COMPARE(p->jobsInFlight(), 1);
    // The grid is refilled while the picture is being made.
    grid.entries[0] = grid.entries[0];
    grid.entries[0].path = makeFile("new.jpg", 30000);
    grid.entries[0].name = "new.jpg";
    grid.entries[0].tag = 1;
    // The grid now shows new.jpg at position 0; pending requests are cleared and the entry is
    // queued again.
    p->clearRequests();
    p->queueIndex(0);
    gate.release(10);
    QVERIFY(idle.wait(10000));
    // Only one result: the blocked read of old.jpg is discarded when it finishes.
    QCOMPARE(done.size(), 1);
    // Blue is new.jpg's table picture, so the picture shown is the new file's.
    QCOMPARE(grid.pictures.at(0).pixel(10, 10), qRgb(0, 0, 255));
    QCOMPARE(grid.entries.at(0).tag, 3);
    // Only the entry that is shown was cached.
    QCOMPARE(p->cacheIndex().locateEntry(m_root, "old.jpg").slot, -1);
    QCOMPARE(p->cacheIndex().locateEntry(m_root, "new.jpg").slot, 0);
}

void TestThumbnailLoader::whatIsCached_data()
{
    // Files of at least 20000 bytes are cached: by the size column, or by the
    // file's own size when the column cannot be read.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<bool>("cached");
    // The size column, when it can be read, decides; the file on disk is 30000 bytes in these
    // rows.
    QTest::newRow("20 KB") << "a.jpg"
                           << " 20 KB" << 30000 << true;
    QTest::newRow("19 KB") << "a.jpg"
                           << " 19 KB" << 30000 << false;
    QTest::newRow("1 MB") << "a.jpg"
                          << " 1 MB" << 30000 << true;
    // An empty size column falls back to the file's size, which is cached from 20000 bytes up.
    QTest::newRow("unreadable size: the file's own 30000 bytes") << "a.jpg"
                                                                 << "" << 30000 << true;
    QTest::newRow("unreadable size: the file's own 20000 bytes") << "a.jpg"
                                                                 << "" << 20000 << true;
    QTest::newRow("unreadable size: the file's own 19999 bytes") << "a.jpg"
                                                                 << "" << 19999 << false;
    // Names with a bar, a leading question mark, a line feed or a carriage return are shown but
    // never cached.
    QTest::newRow("bar in the name") << "a|b.jpg"
                                     << " 1 MB" << 30000 << false;
    QTest::newRow("leading ?") << "?a.jpg"
                               << " 1 MB" << 30000 << false;
    QTest::newRow("line break in the name") << "a\nb.jpg"
                                            << " 1 MB" << 30000 << false;
    QTest::newRow("CR in the name") << "a\rb.jpg"
                                    << " 1 MB" << 30000 << false;
}

void TestThumbnailLoader::whatIsCached()
{
    QFETCH(QString, name);
    QFETCH(QString, sizeText);
    QFETCH(int, fileSize);
    QFETCH(bool, cached);
    FakeSources sources;
    sources.read[name] = filled({750, 500}, Qt::green);
    FakeGrid grid;
    grid.add('C', makeFile(name, fileSize), sizeText);
    auto p = pipeline(grid, sources);
    const QList<Done> done = run(*p, {0});
    // Shown in every case.
    QCOMPARE(int(done.value(0).source), int(ThumbSource::Decode));
    QCOMPARE(grid.pictures.at(0).size(), QSize(80, 53));
    QCOMPARE(p->cacheIndex().locateEntry(m_root, name).slot, cached ? 0 : -1);
    QCOMPARE(p->cacheData().nextSlot(), cached ? 1 : 0);
    // Destroys the loader before the cache files are read directly.
    p.reset();
    if (cached) {
        // Stored as a JPEG at quality 90: the tables of an encode at 90.
        QByteArray reference;
        QBuffer buffer(&reference);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(filled({80, 53}, Qt::green).save(&buffer, "JPG", 90));
        QFile data(m_cache + "TmpData.$");
        QVERIFY(data.open(QIODevice::ReadOnly));
        // The first slot starts with a little-endian 32-bit length, then the JPEG of that length.
        const QByteArray slot = data.read(6000);
        const QByteArray stored = slot.mid(4, qFromLittleEndian<qint32>(slot.constData()));
        QVERIFY(!quantisationTables(reference).isEmpty());
        // Equal DQT tables mean the stored JPEG used the same quality as the reference encode at
        // 90 of an image of the same size.
        QCOMPARE(quantisationTables(stored), quantisationTables(reference));
    }
    // Whatever was stored, the index on disk still parses.
    ThumbnailCacheIndex index(m_cache + "DataIDX.$");
    QCOMPARE(index.locateEntry(m_root, name).slot, cached ? 0 : -1);
}

void TestThumbnailLoader::indexIsSavedWhenIdle()
{
    FakeSources sources;
    sources.exif["a.jpg"] = filled({160, 120}, Qt::red);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg", 30000));
    auto p = pipeline(grid, sources);
    run(*p, {0});
    // Without destroying the pipeline (a crash later loses nothing written).
    ThumbnailCacheIndex index(m_cache + "DataIDX.$");
    QCOMPARE(index.storedNextSlot(), 1);
    QCOMPARE(index.locateEntry(m_root, "a.jpg").slot, 0);
    QCOMPARE(p->stats().indexSaves, 1);
    // The loader's stats record one index save and a nonzero longest time on the user interface
    // thread.
    QVERIFY(p->stats().longestUiNs > 0);
}

void TestThumbnailLoader::failedCacheWriteStoresNoEntry()
{
    FakeSources sources;
    sources.exif["a.jpg"] = filled({160, 120}, Qt::red);
    FakeGrid grid;
    grid.add('C', makeFile("a.jpg", 30000));
    {
        // The disk fills up inside the first slot.
        FileSizeLimit full(100);
        auto p = pipeline(grid, sources);
        const QList<Done> done = run(*p, {0});
        QCOMPARE(int(done.value(0).source), int(ThumbSource::Exif)); // still shown
        QCOMPARE(p->cacheIndex().locateEntry(m_root, "a.jpg").slot, -1);
        QCOMPARE(p->cacheData().nextSlot(), 0);
        // The failed write leaves no index entry, does not advance nextSlot and records an error
        // message.
        QVERIFY(!p->cacheData().error().isEmpty());
    }
    // After the loader is gone, the index on disk has no entry for the file either.
    QCOMPARE(ThumbnailCacheIndex(m_cache + "DataIDX.$").locateEntry(m_root, "a.jpg").slot, -1);
    // With room again the thumbnail is made anew and stored in slot 0.
    FakeGrid again;
    again.add('C', m_root + "a.jpg");
    auto p = pipeline(again, sources);
    // The picture is made again from EXIF, since nothing was cached.
    QCOMPARE(int(run(*p, {0}).value(0).source), int(ThumbSource::Exif));
    QCOMPARE(p->cacheIndex().locateEntry(m_root, "a.jpg").slot, 0);
    QCOMPARE(p->cacheData().nextSlot(), 1);
}

void TestThumbnailLoader::cacheDataFitsASlot()
{
    // Fine noise: at 150 x 100 too large for a slot at quality 90, not at 75.
    auto noise = [](QSize size, int amplitude) {
        QImage img(size, QImage::Format_RGB32);
        quint32 seed = 1;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // A fixed-seed linear congruential generator, so the noise is the same on each
                // run.
                seed = seed * 1664525 + 1013904223;
                // Uses the top byte: with amplitude 96 the value ranges over 128 + 0..95 - 48,
                // that is 80 to 175; with 255 it covers 1 to 255.
                const int v = 128 + int(seed >> 24) % amplitude - amplitude / 2;
                img.setPixel(x, y, qRgb(v, 255 - v, (v * 3) & 255));
            }
        return img;
    };
    const QImage busy = noise({150, 100}, 96);
    // Encoded at the default quality, the noise is larger than a slot allows.
    QVERIFY(encodeCacheJpeg(busy).size() > CacheMaxJpeg);
    const QByteArray fitted = encodeForCache(busy);
    QVERIFY(!fitted.isEmpty());
    QVERIFY(fitted.size() <= CacheMaxJpeg);
    // The version that fits keeps its 150 x 100 size.
    QCOMPARE(QImage::fromData(fitted, "JPG").size(), QSize(150, 100));
    // Full-range noise at 400 x 400 cannot be made to fit, and encodeForCache gives up with an
    // empty result.
    QVERIFY(encodeForCache(noise({400, 400}, 255)).isEmpty());
    const QImage plain = filled({80, 60}, Qt::red);
    // A picture that fits at once is the plain quality-90 encode, byte for byte.
    QCOMPARE(encodeForCache(plain), encodeCacheJpeg(plain, 90));
}

// Runs under a QCoreApplication, whose thread is the one FakeSources checks calls against.
QTEST_GUILESS_MAIN(TestThumbnailLoader)
#include "tst_thumbnailloader.moc"
