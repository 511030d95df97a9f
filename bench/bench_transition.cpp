// Frames per second of the slide show's transitions: two 1920x1080 photos-like
// pictures on a 1920x1080 image view in a real window, each transition run
// for 600 ms as the slide show runs it; frames are the view's paint events.
//
//   bench_transition [all]   (on a screen of at least 1920x1080, e.g.
//   Xvfb -screen 0 1920x1080x24)
//
// Without "all" only the cross fade and the push left to right are timed.
#include "imageview.h"
#include "transition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Smooth gradients with a little grain, like a photo, so nothing compresses
// or shortcuts a flat colour.
QImage picture(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = int(rng.bounded(16));
            row[x] = qRgb((x * 255 / w + grain + int(seed) * 40) & 255, (y * 255 / h + grain) & 255,
                          ((x + y) * 255 / (w + h) + int(seed) * 90) & 255);
        }
    }
    return img;
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The drawing alone: ms per frame of paintTransition into a 1920x1080
// picture, as the view draws its opaque frames; at dpr, as on a screen
// scaled by that much.
double drawingMs(QImage a, QImage b, TransitionKind kind, qreal dpr = 1.0)
{
    a.setDevicePixelRatio(dpr);
    b.setDevicePixelRatio(dpr);
    QImage out(a.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(dpr);
    const QRect area(QPoint(0, 0), a.deviceIndependentSize().toSize());
    TransitionScratch scratch;
    const int frames = 36;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        QPainter p(&out);
        paintTransition(p, area, a, b, kind, (i + 0.5) / frames, Qt::black, 7, &scratch);
    }
    return clock.nsecsElapsed() / 1e6 / frames;
}

struct Run
{
    double fps = 0;
    int frames = 0;
    double ms = 0;
};

Run runOnce(ImageView &view, PaintCounter &counter, const QImage &a, const QImage &b, int effect,
            int duration)
{
    view.setImage(a);
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();

    const QImage from = view.captureFrame();
    view.setImage(b);
    QEventLoop loop;
    QObject::connect(&view, &ImageView::transitionFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(duration * 5 + 2000, &loop, &QEventLoop::quit);
    counter.paints = 0;
    QElapsedTimer clock;
    clock.start();
    view.startTransition(from, effect, duration);
    loop.exec();
    Run r;
    r.ms = clock.nsecsElapsed() / 1e6;
    r.frames = counter.paints;
    r.fps = r.frames * 1000.0 / std::max(1.0, r.ms);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool all = argc > 1 && QByteArray(argv[1]) == "all";
    const int w = 1920, h = 1080, duration = 600;

    ImageView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setBackgroundColor(Qt::black);
    view.setAutoShrink(true);
    view.setGeometry(0, 0, w, h);
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.show();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);

    const QImage a = picture(w, h, 1), b = picture(w, h, 2);
    std::printf("view %dx%d, pictures %dx%d, %d ms per transition, median of 3 runs\n",
                view.viewport()->width(), view.viewport()->height(), w, h, duration);

    QList<TransitionKind> kinds{TransitionKind::CrossFade, TransitionKind::PushLeftRight};
    if (all) {
        kinds.clear();
        for (int i = 0; i < transitionCount(); ++i)
            kinds << transitionAt(i);
    }
    for (TransitionKind kind : kinds) {
        QList<Run> runs;
        for (int i = 0; i < 3; ++i)
            runs << runOnce(view, counter, a, b, transitionEffectFor(kind), duration);
        std::sort(runs.begin(), runs.end(),
                  [](const Run &x, const Run &y) { return x.fps < y.fps; });
        const Run &m = runs[1];
        std::printf("%-34s %6.1f fps  (%d frames in %.0f ms), drawing %.2f ms a frame, "
                    "%.2f ms at 150%%\n",
                    qPrintable(transitionName(int(kind) - 1)), m.fps, m.frames, m.ms,
                    drawingMs(a, b, kind), drawingMs(a, b, kind, 1.5));
    }
    return 0;
}
