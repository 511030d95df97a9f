// A slide show over a folder of camera photos in the real window, full
// screen, at one slide a second: how late each slide comes on screen after
// its tick (the goal: none later than 50 ms), how late the ticks themselves
// come, and the longest time the window did not answer.
//
//   bench_slideshow [--folder DIR] [--delay MS] [--slides N] [--busy 1]
//
// DIR: the photos (default: the bench corpus' 20 photos without EXIF
// thumbnails, made by /work/shared/bench/make_corpus.sh; else the corpus'
// camera photos). N: slides timed after the first (default: one round).
// --busy 1: the show starts at once, while the thumbnails are still made.
// The window's stalls longer than 20 ms are listed with where they fell.
// Run on a screen of the size to measure, e.g. under Xvfb -screen 0 1600x900x24.
#include "browserside.h"
#include "imageview.h"
#include "mainwindow.h"
#include "slideshow.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // The shared thumbnail folder starts empty, and the user's stays untouched.
    QTemporaryDir sharedCache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sharedCache.path()));
    QApplication app(argc, argv);
    QString folder = QStringLiteral(ORVANE_BENCH_PHOTOS);
    if (!QDir(folder).exists())
        folder = QStringLiteral(ORVANE_CORPUS "/exif");
    int delay = 1000;
    int slides = -1;
    bool busy = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--folder")
            folder = args[i + 1];
        else if (args[i] == u"--delay")
            delay = args[i + 1].toInt();
        else if (args[i] == u"--slides")
            slides = args[i + 1].toInt();
        else if (args[i] == u"--busy")
            busy = args[i + 1].toInt() != 0;
    }
    folder = QFileInfo(folder).absoluteFilePath();

    // The photos are the start folder, so that the first activation does not
    // take the browser elsewhere after the show has begun.
    QTemporaryDir home;
    QFile rec(home.filePath(QStringLiteral("Rec.ini")));
    if (rec.open(QIODevice::WriteOnly))
        rec.write(("[INTERFACE]\r\nDPath=" + folder + "\r\nCSIDL=50\r\n").toUtf8());
    rec.close();
    MainWindow w(home.path());
    ViewerDialogs dialogs = w.dialogs();
    SlideShow *show = connectSlideShow(&w, dialogs);
    w.setDialogs(dialogs);
    w.settings().Delay = delay;
    w.settings().Duration = 600;
    w.settings().Type = 1;
    w.settings().Music = false;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !waitFor([&] { return w.browsingActive(); }, 20000))
        return 1;
    ThumbnailGrid *grid = w.browser()->grid();
    if (!waitFor([&] { return w.browserFolder() == folder && grid->count() > 0; }, 20000)) {
        std::printf("no pictures in %s\n", qPrintable(folder));
        return 1;
    }
    // The thumbnails are made before the show, as when a person starts one
    // in a folder they have been looking at.
    QElapsedTimer clock;
    clock.start();
    // Idle three times in a row: the loader may not have begun at the first look.
    for (int quiet = 0; !busy && quiet < 3 && clock.elapsed() < 600000;) {
        QTest::qWait(100);
        quiet = w.browser()->loader()->isIdle() ? quiet + 1 : 0;
    }
    std::printf("%s: %d entries, thumbnails %s %.1f s\n", qPrintable(folder), grid->count(),
                busy ? "still being made after" : "made in", clock.elapsed() / 1000.0);
    if (slides < 0)
        slides = grid->count();

    ViewerSide *viewer = w.viewer();
    QList<qint64> ticks;
    struct Slide
    {
        qint64 at;
        QString path;
        bool quick;
    };
    QList<Slide> shown;
    QObject::connect(show, &SlideShow::slideTick, [&] { ticks << clock.nsecsElapsed(); });
    QObject::connect(viewer, &ViewerSide::shown, [&](const QString &path) {
        shown.append({clock.nsecsElapsed(), path, viewer->isSharpening()});
    });
    // The longest time the event loop did not come round.
    qint64 lastBeat = 0, longestStall = 0;
    QList<std::pair<qint64, qint64>> stalls; // end, length
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastBeat)
            longestStall = std::max(longestStall, now - lastBeat);
        if (lastBeat && now - lastBeat > 20000000)
            stalls.append({now, now - lastBeat});
        lastBeat = now;
    });

    clock.restart();
    beat.start(5);
    show->enterFullScreen(true);
    std::printf("view %dx%d, delay %d ms, transition %d ms\n", viewer->view()->viewport()->width(),
                viewer->view()->viewport()->height(), delay, w.settings().Duration);
    waitFor([&] { return ticks.size() > slides && shown.size() > slides; },
            (slides + 3) * delay + 20000);
    beat.stop();
    show->leaveFullScreen();
    if (shown.isEmpty()) {
        std::printf("nothing shown\n");
        return 1;
    }
    std::printf("start: first slide after %.1f ms%s\n", shown[0].at / 1e6,
                shown[0].quick ? " (quick picture first)" : "");

    // Each tick and the first slide shown after it.
    QList<double> late;
    int over = 0, next = 1;
    for (int t = 0; t < ticks.size() && t < slides; ++t) {
        while (next < shown.size() && shown[next].at < ticks[t])
            ++next;
        if (next >= shown.size())
            break;
        const double ms = (shown[next].at - ticks[t]) / 1e6;
        const double tickLate = t == 0 ? 0 : (ticks[t] - ticks[t - 1]) / 1e6 - delay;
        late << ms;
        over += ms > 50;
        std::printf("slide %2d  %-28s on screen %6.1f ms after its tick%s  (tick %+6.1f ms)\n",
                    t + 1, qPrintable(QFileInfo(shown[next].path).fileName()), ms,
                    shown[next].quick ? ", quick picture" : "", tickLate);
        ++next;
    }
    const double worst = late.isEmpty() ? 0 : *std::max_element(late.begin(), late.end());
    std::printf("%lld slides: median %.1f ms, max %.1f ms after the tick; %d later than 50 ms "
                "(goal: none)  %s\n",
                qlonglong(late.size()), median(late), worst, over, over ? "NOT met" : "met");
    std::printf("longest the window did not answer: %.1f ms\n", longestStall / 1e6);
    for (const auto &[end, length] : std::as_const(stalls)) {
        // Where it fell: after which tick (0: the start).
        const auto after = std::upper_bound(ticks.cbegin(), ticks.cend(), end - length);
        const qint64 from = after == ticks.cbegin() ? 0 : *(after - 1);
        std::printf("  stall %.1f ms, %.1f ms after %s\n", length / 1e6,
                    (end - length - from) / 1e6, after == ticks.cbegin() ? "the start" : "a tick");
    }
    return 0;
}
