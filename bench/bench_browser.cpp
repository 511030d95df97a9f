// The browser with a large folder: time until the first screen of
// placeholders is drawn, how long the window went at most without
// answering while the folder filled and the visible thumbnails loaded, when
// the visible thumbnails were in, and peak memory.
//
//   QT_QPA_PLATFORM=offscreen bench_browser [--files N] [--folder DIR] [--runs N] [--trace]
//                                           [--mode thumbnail|report|list|icons]
//
// Without --folder it makes N (10,000) small JPEG files in a temporary
// folder first. A folder of 65,000 hard links to one photo shows a huge
// folder; one made by make_corpus.sh (photos-exif-20) real camera photos.
// Each run opens the folder twice: cold, after the system dropped its file
// caches (when it may: as root), and warm; the thumbnail cache is empty in
// the first run only. The medians of the runs are printed beside the goals.
#include "browserrig.h"
#include "browserside.h"
#include "filelistmodel.h"
#include "shelllistview.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Drops the system's caches of files and folders; false where not allowed.
bool dropFileCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

// The machine's load: the figures depend on what else runs.
QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// With --trace, every event that holds the window up longer than 15 ms is
// printed with what it went to, to find where the window waits.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool trace = false;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!trace)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const bool done = QApplication::notify(receiver, event);
        if (const qint64 ns = clock.nsecsElapsed(); ns > 15'000'000)
            std::fprintf(stderr, "  event %d to %s \"%s\" took %.1f ms\n", type,
                         receiver->metaObject()->className(), qPrintable(receiver->objectName()),
                         ns / 1e6);
        return done;
    }
};

struct Figures
{
    std::vector<double> firstScreen, longestStall, thumbnailsIn;
};

} // namespace

int main(int argc, char *argv[])
{
    // The shared thumbnail folder starts empty too, and the user's stays
    // untouched.
    QTemporaryDir sharedCache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sharedCache.path()));
    TracingApplication app(argc, argv);
    int files = 10000;
    int runs = 3;
    QString mode = QStringLiteral("thumbnail"); // or report, list, icons
    QString folder;
    const QStringList args = app.arguments();
    app.trace = args.contains(QStringLiteral("--trace"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--files")
            files = args[i + 1].toInt();
        else if (args[i] == u"--folder")
            folder = args[i + 1];
        else if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--mode")
            mode = args[i + 1];
    }
    QTemporaryDir temp;
    if (folder.isEmpty()) {
        folder = temp.filePath(QStringLiteral("photos"));
        QDir().mkpath(folder);
        // Files of about 24 KB, so they are cached like real photos.
        QImage picture(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
        const QString first = folder + QStringLiteral("/photo00000.jpg");
        picture.save(first, "JPEG", 80);
        for (int i = 1; i < files; ++i)
            QFile::copy(first,
                        folder + QStringLiteral("/photo%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        std::printf("made %d files of %lld bytes in %s\n", files, QFileInfo(first).size(),
                    qPrintable(folder));
    }

    QWidget window;
    ViewerSettings settings;
    BrowserSide *browser =
        makeBrowserRig(&window, settings, temp.filePath(QStringLiteral("cache"))).browser;
    window.resize(1280, 900);
    window.show();
    if (mode == u"report")
        browser->setMode(BrowserMode::Report);
    else if (mode == u"list")
        browser->setMode(BrowserMode::List);
    else if (mode == u"icons")
        browser->setMode(BrowserMode::LargeIcon);
    QApplication::processEvents();
    const long before = peakKb();

    Figures cold, warm;
    for (int round = 0; round < 2 * runs; ++round) {
        const bool isCold = round % 2 == 0;
        browser->navigateToPath(QDir::tempPath()); // away and back
        do
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        while (browser->listModel()->isFilling() || !browser->loader()->isIdle());
        const bool dropped = isCold && dropFileCaches();
        Figures &figures = isCold ? cold : warm;

        // The window must keep answering: a timer that should fire every
        // millisecond records the longest gap between two of its calls.
        qint64 longestGapNs = 0;
        QElapsedTimer tick;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, tick.nsecsElapsed());
            tick.restart();
        });
        double firstScreenMs = -1;
        QElapsedTimer clock;
        const QMetaObject::Connection shown =
            QObject::connect(browser->listModel(), &FileListModel::fillComplete, [&] {
                // After the browser's own handler: the grid holds the entries.
                if (browser->gridPageShown())
                    browser->grid()->viewport()->repaint();
                else
                    browser->listView()->currentView()->viewport()->repaint();
                firstScreenMs = clock.nsecsElapsed() / 1e6;
            });
        heartbeat.start();
        tick.start();
        clock.start();
        browser->navigateToPath(folder);
        double thumbnailsMs = -1;
        do {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The work ahead of the visible screen that follows is not waited for.
            if (thumbnailsMs < 0 && firstScreenMs >= 0 && browser->loader()->requestsDone())
                thumbnailsMs = clock.nsecsElapsed() / 1e6;
        } while ((firstScreenMs < 0 || !browser->loader()->isIdle() ||
                  browser->listModel()->detailsPending() ||
                  browser->listedFolder() != QDir::cleanPath(folder)) &&
                 clock.elapsed() < 120000);
        const double allInMs = clock.nsecsElapsed() / 1e6;
        heartbeat.stop();
        QObject::disconnect(shown);
        const double pipelineMs = browser->loader()->stats().longestUiNs / 1e6;
        browser->loader()->resetStats();
        int loaded = 0;
        for (int i = 0; i < browser->grid()->count(); ++i)
            loaded += browser->grid()->tag(i) == 3;
        figures.firstScreen.push_back(firstScreenMs);
        figures.longestStall.push_back(longestGapNs / 1e6);
        figures.thumbnailsIn.push_back(thumbnailsMs);
        std::printf(
            "%s%s: entries %d, first screen of placeholders %.1f ms, visible thumbnails "
            "in after %.0f ms (%d loaded), all details after %.0f ms, longest wait of the event "
            "loop %.1f ms (longest pipeline step %.1f ms), peak memory %.1f MB (%.1f MB "
            "before)\n",
            isCold ? "cold" : "warm",
            isCold && !dropped ? " (file caches could not be dropped)" : "",
            browser->grid()->count(), firstScreenMs, thumbnailsMs, loaded, allInMs,
            longestGapNs / 1e6, pipelineMs, peakKb() / 1024.0, before / 1024.0);
        std::fflush(stdout);
    }
    for (const auto &[name, f] : {std::pair{"cold", &cold}, std::pair{"warm", &warm}})
        std::printf("median of %d %s runs: first screen of placeholders %.1f ms (goal under 300 "
                    "ms), longest wait of the event loop %.1f ms (goal under 50 ms), visible "
                    "thumbnails in after %.0f ms (load average %s)\n",
                    runs, name, median(f->firstScreen), median(f->longestStall),
                    median(f->thumbnailsIn), loadAverage().constData());
    std::fflush(stdout);

    // Switching pages with everything selected: the selection is carried
    // from the grid to the list and back.
    browser->grid()->selectAll();
    QElapsedTimer switching;
    switching.start();
    browser->setMode(BrowserMode::Report);
    const double toReportMs = switching.nsecsElapsed() / 1e6;
    switching.restart();
    browser->setMode(BrowserMode::List);
    browser->setMode(BrowserMode::LargeIcon);
    const double stylesMs = switching.nsecsElapsed() / 1e6;
    switching.restart();
    browser->setMode(BrowserMode::Thumbnail);
    const double toGridMs = switching.nsecsElapsed() / 1e6;
    std::printf("%d selected: Thumbnail to Report %.1f ms, List and Large Icons %.1f ms, back to "
                "Thumbnail %.1f ms (%d selected there)\n",
                browser->grid()->selectionCount(), toReportMs, stylesMs, toGridMs,
                browser->grid()->selectionCount());
    return 0;
}
