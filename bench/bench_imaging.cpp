// Times the processing functions and the image view's drawing on a 24 MP
// picture and prints the figures. Run by hand:
//   QT_QPA_PLATFORM=offscreen bench_imaging [photo]
// Without a photo a synthetic 6000 x 4000 picture is used; a photo is scaled
// to 6000 x 4000 first. The editor's operations are then timed beside the
// same work done by vips (on its own .v files) and ImageMagick (on .mpc
// files) when those programs are installed; their figures include starting
// the program and reading the memory-mapped picture.

#include "adjustments.h"
#include "imageview.h"
#include "processing.h"
#include "resampling.h"
#include "undohistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QImage synthetic(int w, int h)
{
    // A fixed pattern with no randomness, so every run times the same pixels. Each channel is a
    // function of x and y masked to 0..255.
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
    // best starts huge so the first run always replaces it. The minimum is kept rather than a
    // median, so one slow run caused by other load does not count.
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Best of three runs of an outside program, in milliseconds; -1 when it is
// missing or fails.
double timeProgram(const QString &program, const QStringList &args)
{
    // An empty path, which findExecutable returns for a missing program, gives -1 without starting
    // anything.
    if (program.isEmpty())
        return -1;
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        // The process gets up to ten minutes (600,000 ms). A timeout, a crash or a non-zero exit
        // gives -1 at once, dropping the runs already timed.
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

QString figure(double ms)
{
    // A missing figure prints as "-" padded to the same 10 characters, so the columns stay
    // aligned.
    return ms < 0 ? QStringLiteral("%1").arg(QStringLiteral("-"), 10)
                  : QStringLiteral("%1").arg(ms, 10, 'f', 1);
}

// The editor's operations beside vips and ImageMagick on the same picture.
void compareWithOthers(const QImage &img, QTextStream &out)
{
    // The folder and the .ppm, .v and .mpc files in it are deleted when dir goes out of scope at
    // the end of this function.
    QTemporaryDir dir;
    const QString ppm = dir.filePath(QStringLiteral("in.ppm"));
    if (!img.save(ppm)) {
        out << "cannot write " << ppm << "\n";
        return;
    }
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    // ImageMagick is looked for only under this name; where it is absent, its whole column prints
    // "-".
    const QString im = QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16"));
    const QString inV = dir.filePath(QStringLiteral("in.v"));
    const QString outV = dir.filePath(QStringLiteral("out.v"));
    const QString inMpc = dir.filePath(QStringLiteral("in.mpc"));
    const QString outMpc = dir.filePath(QStringLiteral("out.mpc"));
    // Each program converts the picture once into its own format, untimed, so the timed runs only
    // read it back. If that conversion fails, the program's whole column is switched off.
    const bool haveVips = !vips.isEmpty() && QProcess::execute(vips, {"copy", ppm, inV}) == 0;
    const bool haveIm = !im.isEmpty() && QProcess::execute(im, {ppm, inMpc}) == 0;

    Adjustment contrastPage;
    contrastPage.page = Adjustment::Page::Contrast;
    contrastPage.contrast = 30;
    Adjustment hslPage;
    hslPage.page = Adjustment::Page::Hsl;
    hslPage.hue = 20;
    hslPage.saturation = 10;
    hslPage.luminosity = 5;

    QImage sink;
    struct Row
    {
        QString name;
        std::function<void()> ours;
        // Rows with an empty list skip vips. ImageMagick runs for every row whenever it was found.
        QStringList vipsArgs; // empty: no counterpart
        QStringList imArgs;
    };
    const QList<Row> rows = {
        {"Resize to half (Lanczos)",
         [&] { sink = resampleImage(img, img.width() / 2, -1); },
         {"resize", inV, outV, "0.5", "--kernel", "lanczos3"},
         {inMpc, "-filter", "Lanczos", "-resize", "50%", outMpc}},
        {"Rotate 13",
         [&] { sink = rotateImage(img, 13, Qt::white); },
         {"rotate", inV, outV, "13"},
         {inMpc, "-background", "white", "-rotate", "-13", outMpc}},
        {"Contrast 30",
         [&] { sink = applyAdjustment(img, contrastPage, {}, Qt::white); },
         // "--" ends the options: the offset is negative.
         {"linear", "--", inV, outV, "1.43", "-54.6"},
         {inMpc, "-brightness-contrast", "0x30", outMpc}},
        {"HSL 20 10 5",
         [&] { sink = applyAdjustment(img, hslPage, {}, Qt::white); },
         {},
         {inMpc, "-modulate", "105,110,111", outMpc}},
        {"Gaussian blur r3",
         [&] { sink = blur(img, 3.0); },
         {"gaussblur", inV, outV, "1.5"},
         {inMpc, "-gaussian-blur", "0x1.5", outMpc}},
        {"Soft shadow 3",
         [&] { sink = addSoftShadow(img, 3, 3, 3); },
         {},
         {inMpc, "(", "+clone", "-background", "black", "-shadow", "100x1.5+3+3", ")", "+swap",
          "-background", "none", "-layers", "merge", "+repage", outMpc}},
    };
    out << "\n"
        << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("6000 x 4000, ms"), -26)
               .arg(QStringLiteral("Orvane"), 10)
               .arg(QStringLiteral("vips"), 10)
               .arg(QStringLiteral("convert"), 10);
    // Our operations run in this process, so their times include no start-up. The outside
    // programs' times include starting the process and reading the file.
    for (const Row &r : rows) {
        const double ours = timeIt(r.ours);
        const double v = haveVips && !r.vipsArgs.isEmpty() ? timeProgram(vips, r.vipsArgs) : -1;
        const double m = haveIm ? timeProgram(im, r.imArgs) : -1;
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(r.name, -26)
                   .arg(figure(ours), figure(v), figure(m));
        out.flush();
    }
    out << "(vips has no HSL or drop-shadow command; - marks a missing program or counterpart)\n";
}

// The process's resident memory in bytes.
qint64 residentBytes()
{
    // The second field of statm is the count of resident pages, here counted as 4096 bytes each.
    // For example, 50,000 pages give 204,800,000 bytes.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // Fewer than two fields give -1, as a file that cannot be opened does.
    return parts.size() > 1 ? parts.at(1).toLongLong() * 4096 : -1;
}

// Ten editing steps recorded as the editor records them, then undone and
// redone: the memory the history holds and the time of each Undo and Redo.
void undoMemory(const QImage &img, QTextStream &out)
{
    // Both selections lie inside the 6000 x 4000 picture that main() passes in.
    const Selection ellipse = Selection::ellipse(QRect(1000, 800, 4000, 2400));
    const Selection small = Selection::rect(QRect(2500, 1500, 800, 600));
    const QList<QPair<QString, std::function<QImage(const QImage &)>>> steps = {
        {"Contrast 30", [](const QImage &i) { return contrast(i, 30); }},
        {"Blur in an ellipse", [&](const QImage &i) { return blur(i, 3.0, ellipse); }},
        {"Negative of 800 x 600", [&](const QImage &i) { return negative(i, small); }},
        {"HSL 20 10 5", [](const QImage &i) { return hsLvar(i, 20, 10, 5); }},
        {"Turn left", [](const QImage &i) { return turnLeft(i); }},
        {"Turn right", [](const QImage &i) { return turnRight(i); }},
        {"Red eyes in 800 x 600", [&](const QImage &i) { return removeRedEyes(i, small); }},
        {"Emboss in an ellipse",
         [&](const QImage &i) { return applyFilter(i, embossKernel(), ellipse); }},
        {"Brightness 20", [](const QImage &i) { return intensity(i, 20); }},
        {"Gray", [](const QImage &i) { return convertToGray(i); }},
    };
    // Taken before the history exists, so the difference computed later is what the history added.
    const qint64 rss0 = residentBytes();
    QImage current = img;
    double recordMs = 0;
    {
        // The history is made with 10, the number of steps recorded below. It is destroyed at the
        // closing brace, after every figure is printed.
        UndoHistory history(10);
        for (const auto &step : steps) {
            QElapsedTimer t;
            t.start();
            // Each step is recorded with the picture as it was before the step, under the step's
            // name. The new picture is then passed to noteCurrent.
            history.record(current, step.first);
            recordMs = std::max(recordMs, t.nsecsElapsed() / 1e6);
            current = step.second(current);
            history.noteCurrent(current); // as the view does when it shows the result
        }
        QElapsedTimer settle;
        settle.start();
        // The time until waitForPacking returns is printed as "settled after".
        history.waitForPacking();
        const double settleMs = settle.nsecsElapsed() / 1e6;
        // Kept to check that ten redos end on the same picture.
        const QImage last = current;
        // The picture shown is not the history's.
        const qint64 rss1 = residentBytes() - current.sizeInBytes();
        const qint64 stored = history.storedBytes();
        out << "\nUndo history, ten steps of a " << img.width() << " x " << img.height()
            << " picture (" << img.sizeInBytes() / 1000000 << " MB)\n";
        out << QStringLiteral("  held beyond the picture: %1 MB resident, %2 MB stored (goal: at "
                              "most half of 889 MB, what full copies held)\n")
                   .arg((rss1 - rss0) / 1e6, 0, 'f', 0)
                   .arg(stored / 1e6, 0, 'f', 0);
        out << QStringLiteral("  slowest record %1 ms, settled after %2 ms\n")
                   .arg(recordMs, 0, 'f', 1)
                   .arg(settleMs, 0, 'f', 0);
        double undoWorst = 0, redoWorst = 0;
        std::vector<double> undoTimes, redoTimes;
        // Each Undo and Redo comes after the history has packed the previous
        // one's picture, as when a person presses the keys.
        for (int i = 0; i < 10; ++i) {
            history.waitForPacking();
            QElapsedTimer t;
            t.start();
            // An empty optional becomes a null image, which then fails the backToStart comparison
            // rather than stopping the loop.
            current = history.undo(current).value_or(QImage());
            undoWorst = std::max(undoWorst, t.nsecsElapsed() / 1e6);
            undoTimes.push_back(t.nsecsElapsed() / 1e6);
            // Undo runs in reverse, so the i-th undo reverses steps[9 - i]: the first undo
            // reverses "Gray".
            if (qEnvironmentVariableIsSet("BENCH_UNDO_EACH"))
                out << "    undo " << steps.at(9 - i).first << ": " << t.nsecsElapsed() / 1e6
                    << " ms\n";
        }
        // The history began from img, so ten undos should give back exactly its pixels.
        const bool backToStart = current == img;
        for (int i = 0; i < 10; ++i) {
            history.waitForPacking();
            QElapsedTimer t;
            t.start();
            current = history.redo(current).value_or(QImage());
            redoWorst = std::max(redoWorst, t.nsecsElapsed() / 1e6);
            redoTimes.push_back(t.nsecsElapsed() / 1e6);
        }
        // For an even count this takes the upper middle value: of ten times, the sixth smallest.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        out << QStringLiteral("  Undo: median %1 ms, slowest %2 ms; Redo: median %3 ms, slowest %4 "
                              "ms (goal: each under 200 ms)\n")
                   .arg(median(undoTimes), 0, 'f', 1)
                   .arg(undoWorst, 0, 'f', 1)
                   .arg(median(redoTimes), 0, 'f', 1)
                   .arg(redoWorst, 0, 'f', 1);
        out << "  ten undos give the first picture back: " << (backToStart ? "yes" : "NO")
            << ", ten redos the last: " << (current == last ? "yes" : "NO") << "\n";
        out.flush();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // --only NAME times the cases whose names contain NAME and nothing else.
    QStringList args = app.arguments().mid(1);
    QString only;
    // The pair is removed from args, so the name after --only is not read as the photo path.
    if (const qsizetype i = args.indexOf(QStringLiteral("--only")); i >= 0 && i + 1 < args.size()) {
        only = args.at(i + 1);
        args.remove(i, 2);
    }
    // A photo given here is read by Qt's own image plugins, not by the editor's reader.
    QImage img = !args.isEmpty() ? QImage(args.first()) : synthetic(6000, 4000);
    if (img.isNull()) {
        out << "cannot read " << args.first() << "\n";
        return 1;
    }
    // Any photo is stretched to 6000 x 4000 regardless of its aspect ratio and converted to RGB32,
    // so every case gets the same size and format.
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
        {"Lanczos to half", [&] { sink = resampleImage(img, 3000, -1); }},
        {"AddSoftShadow 3", [&] { sink = addSoftShadow(img, 3, 3, 3); }},
        {"Ellipse mask", [&] { sink = ellipse.maskFor(img.size()); }},
        {"Magic wand (tol 40)", [&] { sink = magicWandMask(img, QPoint(3000, 2000), 40); }},
    };
    // The match is a case-insensitive substring: "--only negative" runs both negative cases.
    for (const auto &c : cases)
        if (only.isEmpty() || c.first.contains(only, Qt::CaseInsensitive))
            out << QStringLiteral("%1 %2 ms\n").arg(c.first, -24).arg(timeIt(c.second), 8, 'f', 1);

    // No case name contains "undo", so "--only undo" times the undo history alone. This match,
    // unlike the one above, is exact and case-sensitive.
    if (only.isEmpty() || only == QLatin1String("undo"))
        undoMemory(img, out);
    // Any --only ends the run here, so the view and the outside-program comparison run only when
    // no --only is given.
    if (!only.isEmpty())
        return 0;
    ImageView view;
    view.resize(1280, 800);
    view.show();
    // The window is shown and sized before any timing, so the first frame is not charged with
    // creating the window.
    app.processEvents();
    view.setAutoShrink(true);
    // Clearing the picture first makes each of the three runs load anew and build the scaled copy.
    const double setImage = timeIt([&] {
        view.setImage(QImage());
        view.setImage(img);
        sink = view.captureFrame(); // the first frame builds the scaled copy
    });
    out << QStringLiteral("%1 %2 ms\n").arg("View: new picture, fit", -24).arg(setImage, 8, 'f', 1);
    // The scaled copy already exists here, so these frames measure drawing at fit alone.
    const double fitted = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at fit", -24).arg(fitted, 8, 'f', 1);
    // 640, 400 is the centre of the 1280 x 800 view.
    view.zoomAt(75, QPointF(640, 400));
    const double at75 = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at 75 %", -24).arg(at75, 8, 'f', 1);
    view.zoomAt(300, QPointF(640, 400));
    const double at300 = timeIt([&] { sink = view.captureFrame(); });
    out << QStringLiteral("%1 %2 ms\n").arg("View: frame at 300 %", -24).arg(at300, 8, 'f', 1);
    out.flush();
    // Run last, since it writes files and starts outside programs that may each take minutes.
    compareWithOthers(img, out);
    return 0;
}
