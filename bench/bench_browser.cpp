// The browser with a large folder: time until the first screen of
// placeholders is drawn, peak memory once the visible thumbnails are in,
// and how long the window went without answering while they loaded.
//
//   QT_QPA_PLATFORM=offscreen bench_browser [--files N] [--folder DIR]
//
// Without --folder it makes N (10,000) small JPEG files in a temporary
// folder first.
#include "browserside.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int files = 10000;
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--files")
            files = args[i + 1].toInt();
        else if (args[i] == u"--folder")
            folder = args[i + 1];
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
    auto *layout = new QHBoxLayout(&window);
    auto *tree = new QWidget(&window);
    auto *notebook = new QStackedWidget(&window);
    auto *panel = new QWidget(&window);
    auto *path = new QLabel(&window);
    layout->addWidget(tree);
    layout->addWidget(notebook, 1);
    layout->addWidget(panel);
    ViewerSettings settings;
    auto *viewer = new ViewerSide(panel, path, &window);
    QDir().mkpath(temp.filePath(QStringLiteral("cache")));
    auto *browser = new BrowserSide(settings, viewer, tree, notebook,
                                    temp.filePath(QStringLiteral("cache")), &window);
    browser->setBrowsingActive(true);
    window.resize(1280, 900);
    window.show();
    QApplication::processEvents();
    const long before = peakKb();

    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            browser->navigateToPath(QDir::tempPath()); // away and back: the warm cache
            QApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        browser->navigateToPath(folder);
        browser->grid()->viewport()->repaint();
        const double firstScreenMs = clock.nsecsElapsed() / 1e6;

        // The window must keep answering: a timer that should fire every
        // 5 ms records how late it comes.
        qint64 worstLateNs = 0;
        QElapsedTimer tick;
        tick.start();
        QTimer ping;
        ping.setInterval(5);
        QObject::connect(&ping, &QTimer::timeout, [&] {
            worstLateNs = std::max<qint64>(worstLateNs, tick.nsecsElapsed() - 5'000'000);
            tick.restart();
        });
        ping.start();
        QElapsedTimer loading;
        loading.start();
        do {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        } while (!browser->loader()->isIdle() && loading.elapsed() < 120000);
        ping.stop();
        const double pipelineMs = browser->loader()->stats().longestUiNs / 1e6;
        browser->loader()->resetStats();
        int loaded = 0;
        for (int i = 0; i < browser->grid()->count(); ++i)
            loaded += browser->grid()->tag(i) == 3;

        std::printf(
            "%s cache: entries %d, first screen of placeholders %.1f ms, visible thumbnails in "
            "after %.0f ms "
            "(%d loaded), longest wait of the event loop %.1f ms (longest pipeline step %.1f ms), "
            "peak memory %.1f MB (%.1f MB before)\n",
            round == 0 ? "cold" : "warm", browser->grid()->count(), firstScreenMs,
            loading.nsecsElapsed() / 1e6, loaded, worstLateNs / 1e6, pipelineMs, peakKb() / 1024.0,
            before / 1024.0);
        std::fflush(stdout);
    }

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
