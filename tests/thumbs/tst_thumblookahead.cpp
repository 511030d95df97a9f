#include "thumbnailloader.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A grid of photo entries that shows the span [first, last].
class ScrolledGrid : public ThumbGridInterface
{
public:
    QList<ThumbGridEntry> entries;
    QList<QImage> pictures;
    int first = 0;
    int last = -1;
    QSet<int> textsLater; // modification texts read only by prepareEntries
    QList<std::pair<int, int>> prepared;

    explicit ScrolledGrid(int count)
    {
        for (int i = 0; i < count; ++i) {
            ThumbGridEntry e;
            e.kind = u'C';
            e.name = QStringLiteral("p%1.jpg").arg(i);
            e.path = QStringLiteral("/no/such/folder/") + e.name;
            e.sizeText = QStringLiteral(" 1,000 KB");
            e.modifiedText = QStringLiteral(" 2020-01-01 10:00");
            entries << e;
            pictures << QImage();
        }
    }
    // The cells come into sight: drawn, they are asked for.
    void show(int from, int to, ThumbnailLoader &loader)
    {
        first = from;
        last = to;
        for (int i = from; i <= to; ++i) {
            if (entries[i].tag == 0) {
                entries[i].tag = 1;
                loader.queueIndex(i);
            }
        }
        loader.visibleAreaChanged();
    }
    int count() const override { return int(entries.size()); }
    ThumbGridEntry entry(int index) const override
    {
        ThumbGridEntry e = entries.at(index);
        if (textsLater.contains(index))
            e.modifiedText.clear();
        return e;
    }
    bool isVisible(int index) const override { return index >= first && index <= last; }
    QSize pictureSize() const override { return {80, 80}; }
    std::pair<int, int> visibleSpan() const override { return {first, last}; }
    void prepareEntries(int from, int to) override
    {
        prepared << std::pair{from, to};
        for (int i = from; i <= to; ++i)
            textsLater.remove(i);
    }
    void setPicture(int index, const QImage &picture) override { pictures[index] = picture; }
    void setTag(int index, int tag) override { entries[index].tag = tag; }
    void setKind(int index, QChar kind) override { entries[index].kind = kind; }
};

// Reads that log the entry's number and may be held at a gate.
class GatedReads
{
public:
    QSemaphore *gate = nullptr;

    QList<int> order() const
    {
        QMutexLocker g(&m_lock);
        return m_order;
    }
    ThumbLoaders loaders()
    {
        ThumbLoaders l;
        l.reducedRead = [this](const QString &path, QSize) {
            {
                QMutexLocker g(&m_lock);
                m_order << QStringView(path).mid(path.lastIndexOf(u'/') + 2).chopped(4).toInt();
            }
            if (gate)
                gate->acquire();
            return filled({100, 75}, Qt::darkGreen);
        };
        return l;
    }

private:
    mutable QMutex m_lock;
    QList<int> m_order;
};

QList<int> range(int from, int to)
{
    QList<int> r;
    for (int i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i)
        r << i;
    return r;
}

} // namespace

class TestThumbLookAhead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fillsTheScreensNextToTheVisibleOne_data();
    void fillsTheScreensNextToTheVisibleOne();
    void yieldsToAVisibleRequest();
    void refillWithTheSameCellsInSightLooksAheadAgain();

private:
    std::unique_ptr<ThumbnailLoader> makeLoader(ScrolledGrid &grid, GatedReads &reads,
                                                bool lookAhead = true);
    QTemporaryDir m_cache;
};

std::unique_ptr<ThumbnailLoader> TestThumbLookAhead::makeLoader(ScrolledGrid &grid,
                                                                GatedReads &reads, bool lookAhead)
{
    ThumbLoadOptions options;
    options.workers = 1; // one order of reads
    options.sharedThumbnails = false;
    options.lookAhead = lookAhead;
    QFile::remove(m_cache.filePath(QStringLiteral("DataIDX.$")));
    QFile::remove(m_cache.filePath(QStringLiteral("TmpData.$")));
    return std::make_unique<ThumbnailLoader>(
        &grid, m_cache.filePath(QStringLiteral("DataIDX.$")),
        m_cache.filePath(QStringLiteral("TmpData.$")), filled({80, 62}, Qt::magenta),
        filled({80, 80}, Qt::yellow), reads.loaders(), options);
}

void TestThumbLookAhead::fillsTheScreensNextToTheVisibleOne_data()
{
    QTest::addColumn<bool>("lookAhead");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestThumbLookAhead::fillsTheScreensNextToTheVisibleOne()
{
    QFETCH(bool, lookAhead);
    ScrolledGrid grid(40);
    grid.entries[25].kind = u'B'; // a folder waits for its cell
    grid.entries[25].path = QStringLiteral("/no/such/folder/p25/");
    for (int i = 20; i < 30; ++i)
        grid.textsLater << i;
    GatedReads reads;
    auto loader = makeLoader(grid, reads, lookAhead);
    QSignalSpy idle(loader.get(), &ThumbnailLoader::idle);
    grid.show(10, 19, *loader);
    QVERIFY(idle.wait(10000));

    // The visible cells first, then the screen after, then the one before,
    // each from the visible cells outwards; nothing farther.
    QList<int> expected = range(10, 19);
    if (lookAhead) {
        QList<int> after = range(20, 29);
        after.removeOne(25);
        expected << after << range(9, 0);
    }
    QCOMPARE(reads.order(), expected);
    for (int i = 0; i < grid.count(); ++i) {
        QCOMPARE(grid.entries[i].tag == 3, expected.contains(i));
        QCOMPARE(grid.pictures[i].isNull(), !expected.contains(i));
    }
    if (lookAhead)
        QCOMPARE(grid.prepared, (QList<std::pair<int, int>>{{20, 29}, {0, 9}}));
}

void TestThumbLookAhead::yieldsToAVisibleRequest()
{
    ScrolledGrid grid(30);
    GatedReads reads;
    QSemaphore gate;
    reads.gate = &gate;
    auto loader = makeLoader(grid, reads);
    // Whatever happens, the held reads end before the loader waits for them.
    const auto open = qScopeGuard([&gate] { gate.release(100000); });
    QSignalSpy idle(loader.get(), &ThumbnailLoader::idle);
    gate.release(10);
    grid.show(0, 9, *loader);
    // The visible ten, then the first cell of the next screen, held.
    QTRY_COMPARE_WITH_TIMEOUT(reads.order().size(), 11, 10000);
    QCOMPARE(reads.order().last(), 10);
    QCOMPARE(loader->jobsAheadInFlight(), 1);
    QVERIFY(!loader->isIdle());
    QVERIFY(loader->requestsDone());

    // The user pages down: the new cells are asked for while the work ahead
    // is under way. They come right after the decode that had begun.
    grid.show(20, 29, *loader);
    QVERIFY(!loader->requestsDone());
    gate.release(1000);
    QVERIFY(idle.wait(10000));
    const QList<int> order = reads.order();
    QCOMPARE(order.mid(11, 10), range(20, 29));
    // Then the work ahead goes on around the new screen: the one before it.
    QCOMPARE(order.mid(21), range(19, 11));
    QCOMPARE(grid.entries[10].tag, 3);
    QVERIFY(!grid.pictures[10].isNull());
}

void TestThumbLookAhead::refillWithTheSameCellsInSightLooksAheadAgain()
{
    ScrolledGrid grid(30);
    GatedReads reads;
    auto loader = makeLoader(grid, reads);
    QSignalSpy idle(loader.get(), &ThumbnailLoader::idle);
    grid.show(0, 9, *loader);
    QVERIFY(idle.wait(10000));
    QCOMPARE(reads.order(), range(0, 19));

    // Another folder takes the grid without the requests being forgotten
    // (the grid comes back from the list page); the top cells stay in sight.
    for (int i = 0; i < grid.count(); ++i) {
        grid.entries[i].name = QStringLiteral("q%1.jpg").arg(i + 100);
        grid.entries[i].path = QStringLiteral("/no/such/other/") + grid.entries[i].name;
        grid.entries[i].tag = 0;
        grid.pictures[i] = QImage();
    }
    grid.show(0, 9, *loader);
    QVERIFY(idle.wait(10000));
    QCOMPARE(reads.order().mid(20), range(100, 119));
    QVERIFY(!grid.pictures[19].isNull());
}

QTEST_GUILESS_MAIN(TestThumbLookAhead)
#include "tst_thumblookahead.moc"
