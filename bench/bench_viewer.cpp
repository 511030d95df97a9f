// The viewer as a person meets it, in the real window with a 1280x800 view:
// a click on a grid cell until the first picture is on screen and until the
// sharp one is, and the right-arrow key stepping through a folder of camera
// photos at one step per 500 ms until each sharp picture is on screen. djpeg
// decoding the same file in full, timed here too, is the yardstick.
//
//   bench_viewer [photo.jpg [folder]]   (on a screen of at least 1700x1250,
//   e.g. Xvfb -screen 0 1920x1300x24)
//
// photo: the file clicked (default: the corpus' 5640x3172 camera photo);
// folder: the photos stepped through (default: the bench corpus' 12-24 MP
// photos, made by bench/thumbs/make_and_run.sh; else the photo's folder).
#include "browserside.h"
#include "imagereader.h"
#include "imageview.h"
#include "mainwindow.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double maximum(const QList<double> &v)
{
    return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
}

// djpeg's full decode of the file, as a whole process, in ms.
double djpegOnce(const QString &photo)
{
    QElapsedTimer clock;
    clock.start();
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"),
                {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), photo});
    if (!djpeg.waitForFinished(60000) || djpeg.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

// Waits until the window reads nothing any more: thumbnails, pictures,
// neighbours.
void settle(MainWindow &w)
{
    ViewerSide *viewer = w.viewer();
    for (int quiet = 0; quiet < 3;) {
        QTest::qWait(100);
        const bool busy = !w.browser()->loader()->isIdle() || viewer->isLoading() ||
                          viewer->isSharpening() || viewer->isReadingAhead();
        quiet = busy ? 0 : quiet + 1;
    }
}

// Runs the event loop until done() or the time is up; false then. It sleeps
// between events, leaving the cores to the readers.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > ms)
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

int entryOf(MainWindow &w, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    for (int i = 0; i < w.browser()->grid()->count(); ++i)
        if (w.browser()->listModel()->item(i).displayName == name ||
            QFileInfo(w.browser()->listModel()->item(i).path).fileName() == name)
            return i;
    return -1;
}

// A viewer figure beside its goal and djpeg's time.
void report(const char *what, const QList<double> &times, double goalRatio, double djpeg)
{
    const double m = median(times);
    std::printf("%-40s median %7.1f ms (max %7.1f)  = %.2fx djpeg  goal <= %.2fx (%.1f ms)  %s\n",
                what, m, maximum(times), m / djpeg, goalRatio, goalRatio * djpeg,
                m <= goalRatio * djpeg ? "met" : "NOT met");
}

} // namespace

int main(int argc, char *argv[])
{
    // The shared thumbnail folder starts empty, and the user's stays untouched.
    QTemporaryDir sharedCache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sharedCache.path()));
    QApplication app(argc, argv);
    const QString photo =
        QFileInfo(argc > 1
                      ? QString::fromLocal8Bit(argv[1])
                      : QStringLiteral(ORVANE_CORPUS "/exif/debian_mate_Elephants_5640x3172.jpg"))
            .absoluteFilePath();
    QString folder =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ORVANE_BENCH_PHOTOS);
    if (!QDir(folder).exists())
        folder = QFileInfo(photo).absolutePath();
    if (!QFileInfo(photo).isFile()) {
        std::printf("no photo at %s\n", qPrintable(photo));
        return 1;
    }
    // The reads behind the figures, one at a time, in this process.
    {
        const auto timeRead = [&](const std::function<void()> &read) {
            QList<double> t;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer clock;
                clock.start();
                read();
                t << clock.nsecsElapsed() / 1e6;
            }
            return median(t);
        };
        const auto readAt = [&](QSize target) {
            return timeRead([&] {
                ReadOptions options;
                options.target = target;
                readImage(photo, options);
            });
        };
        const double load = timeRead([&] { loadShownFile(photo, QSize(1280, 800), 0, true); });
        std::printf("in-process medians: 1/8 read %.1f ms, read for 1280x800 %.1f ms, full read "
                    "%.1f ms, quick load with listings %.1f ms\n",
                    readAt(QSize(1, 1)), readAt(QSize(1280, 800)), readAt(QSize()), load);
    }

    // The clicked photo alone in a folder, beside one more so that it has a
    // neighbour to read ahead, as in any folder.
    QTemporaryDir home, clickFolder;
    const QString clicked = clickFolder.filePath(QFileInfo(photo).fileName());
    QFile::link(photo, clicked);
    QFile::link(photo, clickFolder.filePath(QStringLiteral("zz_") + QFileInfo(photo).fileName()));

    MainWindow w(home.path());
    w.resize(1700, 1250);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;
    if (!waitFor([&] { return w.browsingActive(); }, 20000)) {
        std::printf("timed out\n");
        return 1;
    }
    // A 1280x800 view.
    ImageView *view = w.viewer()->view();
    for (int i = 0; i < 4 && view->viewport()->size() != QSize(1280, 800); ++i) {
        const QSize off = view->viewport()->size() - QSize(1280, 800);
        auto *across = w.findChild<QSplitter *>(QStringLiteral("Splitter1"));
        auto *down = w.findChild<QSplitter *>(QStringLiteral("Splitter2"));
        const QList<int> a = across->sizes(), d = down->sizes();
        // The viewer sits under the tree or under the grid, at the bottom.
        const int dx = across->widget(0)->isAncestorOf(view) ? -off.width() : off.width();
        across->setSizes({a[0] + dx, a[1] - dx});
        down->setSizes({d[0] + off.height(), d[1] - off.height()});
        QTest::qWait(100);
    }
    std::printf("window %dx%d, view %dx%d\n", w.width(), w.height(), view->viewport()->width(),
                view->viewport()->height());
    ViewerSide *viewer = w.viewer();
    ThumbnailGrid *grid = w.browser()->grid();

    QList<double> djpeg;
    const auto timeDjpeg = [&] {
        const double t = djpegOnce(photo);
        if (t >= 0)
            djpeg << t;
    };
    timeDjpeg();
    djpeg.clear();

    // Click -> first picture, click -> sharp picture.
    w.navigateToFolder(clickFolder.path());
    if (!waitFor(
            [&] { return w.browser()->listedFolder() == clickFolder.path() && grid->count() == 2; },
            20000)) {
        std::printf("timed out\n");
        return 1;
    }
    const int cell = entryOf(w, clicked);
    QList<double> first, sharp;
    QSize firstSize, sharpSize;
    for (int run = 0; run < 7; ++run) {
        settle(w);
        grid->clearSelection();
        viewer->clearViewer(QString(), QString());
        viewer->dropPrefetched();
        timeDjpeg();
        settle(w);
        QElapsedTimer clock;
        double tFirst = -1, tSharp = -1;
        // The first picture is the grid's thumbnail enlarged, or the 1/8
        // read when no thumbnail stands in.
        auto firstPicture = [&] {
            if (tFirst >= 0)
                return;
            view->viewport()->repaint();
            tFirst = clock.nsecsElapsed() / 1e6;
            firstSize = view->image().size();
        };
        auto c1 = QObject::connect(viewer, &ViewerSide::shown, viewer, firstPicture);
        auto c3 = QObject::connect(viewer, &ViewerSide::previewShown, viewer, firstPicture);
        auto c2 = QObject::connect(viewer, &ViewerSide::shownSharp, viewer, [&] {
            view->viewport()->repaint();
            tSharp = clock.nsecsElapsed() / 1e6;
            sharpSize = view->image().size();
        });
        clock.start();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(cell).center());
        if (!waitFor([&] { return tSharp >= 0; }, 30000)) {
            std::printf("timed out\n");
            return 1;
        }
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
        if (run < 2)
            continue; // warm-up
        first << tFirst;
        sharp << tSharp;
    }
    const double peer = median(djpeg);
    std::printf("%s (view %dx%d): first picture %dx%d, sharp %dx%d\n", qPrintable(photo),
                view->viewport()->width(), view->viewport()->height(), firstSize.width(),
                firstSize.height(), sharpSize.width(), sharpSize.height());
    std::printf("djpeg full decode (whole process)      median %7.1f ms of %lld\n", peer,
                qlonglong(djpeg.size()));
    report("click -> first picture", first, 0.25, peer);
    report("click -> sharp picture", sharp, 0.8, peer);

    // Stepping with the right-arrow key, one step per 500 ms.
    w.navigateToFolder(folder);
    if (!waitFor([&] { return w.browser()->listedFolder() == folder && grid->count() > 1; },
                 20000)) {
        std::printf("timed out\n");
        return 1;
    }
    settle(w);
    int start = 0;
    while (start < grid->count() && grid->kind(start) != u'C')
        ++start;
    grid->setSelection({start});
    grid->setFocus();
    settle(w);
    QList<double> steps;
    int slow = 0;
    for (int i = start + 1; i < grid->count(); ++i) {
        QElapsedTimer clock;
        double tSharp = -1;
        auto c = QObject::connect(viewer, &ViewerSide::shownSharp, viewer, [&] {
            view->viewport()->repaint();
            tSharp = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        QTest::keyClick(grid, Qt::Key_Right);
        if (!waitFor([&] { return tSharp >= 0; }, 30000)) {
            std::printf("timed out\n");
            return 1;
        }
        QObject::disconnect(c);
        steps << tSharp;
        slow += tSharp > 30 ? 1 : 0;
        while (clock.elapsed() < 500)
            QTest::qWait(5);
    }
    std::printf("%s: %lld steps\n", qPrintable(folder), qlonglong(steps.size()));
    std::printf("%-40s median %7.1f ms (max %7.1f)  goal <= 30 ms each: %lld of %lld over\n",
                "right arrow -> sharp picture, 500 ms/step", median(steps), maximum(steps),
                qlonglong(slow), qlonglong(steps.size()));
    return 0;
}
