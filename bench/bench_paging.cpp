// Paging through a folder of camera photos with an empty thumbnail cache:
// the time from Page Down to the last thumbnail of the new screen drawn.
// Before each key the pipeline is left to go idle, so the work it does
// ahead of the visible screen has been done (goal: under 50 ms).
//
//   QT_QPA_PLATFORM=offscreen bench_paging [--photos DIR] [--count N] [--pages N]
//                                          [--no-lookahead]
//
// The folder is N (1,000) hard links to the photos of DIR (default
// build/bench-corpus/photos-noexif-20, made by bench/thumbs/make_and_run.sh),
// in a temporary folder; the program's thumbnail cache and the shared
// thumbnail folder start empty. --no-lookahead measures the same without
// the work ahead (every thumbnail of the new screen is made after the key).
#include "browserrig.h"
#include "browserside.h"
#include "filelistmodel.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

} // namespace

int main(int argc, char *argv[])
{
    const bool noLookAhead = [&] {
        for (int i = 1; i < argc; ++i)
            if (qstrcmp(argv[i], "--no-lookahead") == 0)
                return true;
        return false;
    }();
    if (noLookAhead)
        qputenv("ORVANE_THUMB_LOOKAHEAD", "0");
    QTemporaryDir temp;
    // Both caches start empty: the program's own and the shared one.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.filePath(QStringLiteral("xdg-cache"))));
    QApplication app(argc, argv);

    QString photos = QStringLiteral(ORVANE_BENCH_PHOTOS);
    int count = 1000;
    int pages = 8;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--photos")
            photos = args[i + 1];
        else if (args[i] == u"--count")
            count = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--pages")
            pages = std::max(1, args[i + 1].toInt());
    }
    const QStringList sources = QDir(photos).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "no photos in %s (bench/thumbs/make_and_run.sh makes them)\n",
                     qPrintable(photos));
        return 2;
    }
    const QString folder = temp.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString from = QDir(photos).filePath(sources.at(i % sources.size()));
        const QString to = folder + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(to));
            return 2;
        }
    }

    QWidget window;
    ViewerSettings settings;
    BrowserSide *browser =
        makeBrowserRig(&window, settings, temp.filePath(QStringLiteral("cache"))).browser;
    window.resize(1280, 900);
    window.show();
    QApplication::processEvents();

    ThumbnailGrid *grid = browser->grid();
    ThumbnailLoader *loader = browser->loader();
    auto settle = [&] {
        QElapsedTimer limit;
        limit.start();
        do
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        while ((browser->listModel()->isFilling() || browser->listModel()->detailsPending() ||
                !loader->isIdle() || browser->listedFolder() != QDir::cleanPath(folder)) &&
               limit.elapsed() < 120000);
    };
    browser->navigateToPath(folder);
    settle();

    // When each cell was drawn with its finished thumbnail after the key.
    QElapsedTimer clock;
    std::vector<qint64> shownNs(size_t(grid->count()), -1);
    bool measuring = false;
    const ThumbnailGrid::CellHook hook = grid->cellHook();
    grid->setCellHook([&, hook](QPainter &p, int index, const QRect &cell, QRect &pictureRect) {
        hook(p, index, cell, pictureRect);
        if (measuring && index >= 0 && grid->tag(index) == 3 && !grid->picture(index).isNull() &&
            shownNs[size_t(index)] < 0)
            shownNs[size_t(index)] = clock.nsecsElapsed();
    });

    std::printf("%d photos (hard links to %lld of %s), %d per screen, work ahead %s\n",
                grid->count(), qlonglong(sources.size()), qPrintable(photos),
                grid->visibleRange().size(), noLookAhead ? "off" : "on");
    std::vector<double> times;
    grid->setFocus();
    for (int page = 0; page < pages; ++page) {
        settle();
        // From the last row wholly in sight, Page Down shows a new screen.
        const ThumbGridRange before = grid->visibleRange();
        int from = before.last;
        while (from > before.first && !grid->isEntryFullyVisible(from))
            --from;
        from -= from % std::max(1, grid->columns());
        grid->setCurrentIndex(from);
        if (before.last >= grid->count() - 1)
            break;
        int readyAtKey = 0;
        std::fill(shownNs.begin(), shownNs.end(), -1);
        measuring = true;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
        const ThumbGridRange now = grid->visibleRange();
        for (int i = now.first; i <= now.last; ++i)
            readyAtKey += i > before.last && grid->tag(i) == 3;
        int newCells = 0;
        for (int i = now.first; i <= now.last; ++i)
            newCells += i > before.last;
        double ms = -1;
        while (clock.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const ThumbGridRange shown = grid->visibleRange();
            qint64 last = 0;
            bool all = true;
            for (int i = shown.first; i <= shown.last && all; ++i) {
                all = shownNs[size_t(i)] >= 0;
                last = std::max(last, shownNs[size_t(i)]);
            }
            if (all) {
                ms = last / 1e6;
                break;
            }
        }
        measuring = false;
        times.push_back(ms);
        std::printf("page %d: cells %d..%d (%d new, %d finished at the key), last thumbnail "
                    "drawn after %.1f ms\n",
                    page + 1, now.first, now.last, newCells, readyAtKey, ms);
        std::fflush(stdout);
    }
    std::printf("median %.1f ms, slowest %.1f ms over %zu pages (goal under 50 ms; load average "
                "%s)\n",
                median(times), times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()),
                times.size(), loadAverage().constData());
    return 0;
}
