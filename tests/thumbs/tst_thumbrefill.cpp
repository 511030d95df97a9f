#include "thumbnailloader.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The loader hands out many picture jobs at once, so that its workers never
// wait for the window's thread. When the grid is refilled, the jobs not yet
// started must not be done for the old entries, and the entries that are
// still shown must get their thumbnails all the same, each made once.

namespace {

QImage filled(QColor colour)
{
    QImage img(QSize(160, 120), QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

class Grid : public ThumbGridInterface
{
public:
    QList<ThumbGridEntry> entries;
    QList<QImage> pictures;

    void add(const QString &path)
    {
        ThumbGridEntry e;
        e.kind = u'C';
        e.path = path;
        e.sizeText = QStringLiteral(" 1,000 KB");
        e.modifiedText = QStringLiteral(" 2020-01-01 10:00");
        e.name = QFileInfo(path).fileName();
        entries << e;
        pictures << QImage();
    }
    int count() const override { return int(entries.size()); }
    ThumbGridEntry entry(int index) const override { return entries.at(index); }
    bool isVisible(int) const override { return true; }
    QSize pictureSize() const override { return {80, 80}; }
    void setPicture(int index, const QImage &picture) override { pictures[index] = picture; }
    void setTag(int index, int tag) override { entries[index].tag = tag; }
    void setKind(int index, QChar kind) override { entries[index].kind = kind; }
};

} // namespace

class TestThumbRefill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobsNotStartedAreDroppedOnRefill()
    {
        QTemporaryDir dir;
        auto file = [&](const QString &name) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(30000, 'x'));
            return f.fileName();
        };
        QMutex lock;
        QStringList reads;
        QSemaphore gate, started;
        ThumbLoaders loaders;
        loaders.exifThumbnail = [](const QString &) { return QImage(); };
        loaders.reducedRead = [&](const QString &path, QSize) {
            started.release();
            gate.acquire();
            QMutexLocker g(&lock);
            reads << QFileInfo(path).fileName();
            return filled(QFileInfo(path).fileName().startsWith(u'n') ? Qt::blue : Qt::green);
        };
        Grid grid;
        for (int i = 0; i < 6; ++i)
            grid.add(file(QStringLiteral("p%1.jpg").arg(i)));
        ThumbLoadOptions options;
        options.workers = 1;
        ThumbnailLoader p(&grid, dir.filePath("DataIDX.$"), dir.filePath("TmpData.$"),
                          filled(Qt::magenta), filled(Qt::yellow), loaders, options);
        QSignalSpy idle(&p, &ThumbnailLoader::idle);
        for (int i = 0; i < 6; ++i) {
            grid.entries[i].tag = 1;
            p.queueIndex(i);
        }
        // All six handed out; the worker holds the first at the gate.
        QTRY_COMPARE(p.jobsInFlight(), 6);
        QVERIFY(started.tryAcquire(1, 5000));

        // The grid is refilled: the first three places show other files.
        for (int i = 0; i < 3; ++i) {
            grid.entries[i].path = file(QStringLiteral("n%1.jpg").arg(i));
            grid.entries[i].name = QStringLiteral("n%1.jpg").arg(i);
        }
        p.clearRequests();
        for (int i = 0; i < 6; ++i) {
            grid.entries[i].tag = 1;
            p.queueIndex(i);
        }
        gate.release(100);
        QVERIFY(idle.wait(10000));

        QStringList sorted = reads;
        sorted.sort();
        // p0 was under way; p1 and p2 had not started and are not read.
        QCOMPARE(sorted, QStringList({"n0.jpg", "n1.jpg", "n2.jpg", "p0.jpg", "p3.jpg", "p4.jpg",
                                      "p5.jpg"}));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(grid.entries.at(i).tag, 3);
            QVERIFY(!grid.pictures.at(i).isNull());
            QCOMPARE(grid.pictures.at(i).pixel(5, 5), i < 3 ? qRgb(0, 0, 255) : qRgb(0, 255, 0));
        }
    }
};

QTEST_GUILESS_MAIN(TestThumbRefill)
#include "tst_thumbrefill.moc"
