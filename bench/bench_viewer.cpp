// Time from asking the viewer to show a 24 MP JPEG until its picture is
// shown, against a full decode of the same file.
//
//   QT_QPA_PLATFORM=offscreen bench_viewer [photo.jpg]
#include "imagereader.h"
#include "imageview.h"
#include "viewerside.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir temp;
    QString photo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (photo.isEmpty()) {
        photo = temp.filePath(QStringLiteral("big.jpg"));
        QImage picture(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb((x / 7) & 255, (y / 5) & 255, ((x + y) / 11) & 255);
        }
        picture.save(photo, "JPEG", 90);
    }
    QWidget panel;
    QLabel path;
    ViewerSide viewer(&panel, &path);
    panel.resize(700, 500);
    panel.show();
    QApplication::processEvents();

    QList<double> shown, full;
    for (int run = 0; run < 5; ++run) {
        viewer.clearViewer(QString(), QString());
        QSignalSpy spy(&viewer, &ViewerSide::shown);
        QElapsedTimer clock;
        clock.start();
        viewer.showImageFile(photo, QStringLiteral("JPEG image"), QString(), QString(), true);
        spy.wait(30000);
        viewer.view()->viewport()->repaint();
        shown << clock.nsecsElapsed() / 1e6;

        clock.restart();
        const ReadResult r = readImage(photo, ReadOptions());
        full << clock.nsecsElapsed() / 1e6;
        if (!r.ok())
            std::printf("full decode failed: %s\n", qPrintable(r.error));
    }
    std::printf("%s: %dx%d shown as %dx%d\n", qPrintable(photo),
                readImageParams(photo).params.width, readImageParams(photo).params.height,
                viewer.view()->image().width(), viewer.view()->image().height());
    std::printf("selected to shown (median of 5): %.1f ms; full decode: %.1f ms; ratio %.2f (goal: "
                "at most 0.5)\n",
                median(shown), median(full), median(shown) / median(full));
    return 0;
}
