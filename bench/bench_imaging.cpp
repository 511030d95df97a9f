// Times the processing functions and the image view's drawing on a 24 MP
// picture and prints the figures. Run by hand:
//   QT_QPA_PLATFORM=offscreen bench_imaging [photo]
// Without a photo a synthetic 6000 x 4000 picture is used; a photo is scaled
// to 6000 x 4000 first.

#include "imageview.h"
#include "processing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

QImage synthetic(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7 + y) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff);
    }
    return img;
}

// Best of three runs, in milliseconds.
double timeIt(const std::function<void()> &fn)
{
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QImage img = argc > 1 ? QImage(QString::fromLocal8Bit(argv[1])) : synthetic(6000, 4000);
    if (img.isNull()) {
        out << "cannot read " << argv[1] << "\n";
        return 1;
    }
    img = img.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB32);
    out << "picture " << img.width() << " x " << img.height() << ", " << QThread::idealThreadCount()
        << " threads\n";

    const Selection ellipse = Selection::ellipse(QRect(1000, 800, 4000, 2400));
    QImage sink;
    const QList<QPair<QString, std::function<void()>>> cases = {
        {"Negative", [&] { sink = negative(img); }},
        {"Negative in ellipse", [&] { sink = negative(img, ellipse); }},
        {"ConvertToGray", [&] { sink = convertToGray(img); }},
        {"HistAutoEqualize", [&] { sink = histAutoEqualize(img); }},
        {"Blur 3", [&] { sink = blur(img, 3.0); }},
        {"Edges", [&] { sink = applyFilter(img, edgesKernel()); }},
        {"Emboss", [&] { sink = applyFilter(img, embossKernel()); }},
        {"RemoveRedEyes", [&] { sink = removeRedEyes(img); }},
        {"Contrast 30", [&] { sink = contrast(img, 30); }},
        {"HSLvar", [&] { sink = hsLvar(img, 20, 10, 5); }},
        {"TurnLeft", [&] { sink = turnLeft(img); }},
        {"Rotate 13", [&] { sink = rotate(img, 13, Qt::white); }},
        {"Resample to half", [&] { sink = resample(img, 3000, -1); }},
        {"AddSoftShadow 3", [&] { sink = addSoftShadow(img, 3, 3, 3); }},
        {"Ellipse mask", [&] { sink = ellipse.maskFor(img.size()); }},
        {"Magic wand (tol 40)", [&] { sink = magicWandMask(img, QPoint(3000, 2000), 40); }},
    };
    for (const auto &c : cases)
        out << QStringLiteral("%1 %2 ms\n").arg(c.first, -24).arg(timeIt(c.second), 8, 'f', 1);

    ImageView view;
    view.resize(1280, 800);
    view.show();
    app.processEvents();
    view.setAutoShrink(true);
    const double setImage = timeIt([&] {
        view.setImage(QImage());
        view.setImage(img);
        sink = view.captureFrame(); // the first frame builds the scaled copy
    });
    out << QStringLiteral("%1 %2 ms\n").arg("View: new picture, fit", -24).arg(setImage, 8, 'f', 1);
    const double fitted = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at fit", -24).arg(fitted, 8, 'f', 1);
    view.zoomAt(75, QPointF(640, 400));
    const double at75 = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at 75 %", -24).arg(at75, 8, 'f', 1);
    view.zoomAt(300, QPointF(640, 400));
    const double at300 = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at 300 %", -24).arg(at300, 8, 'f', 1);
    return 0;
}
