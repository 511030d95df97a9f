// bench_decode: full against reduced JPEG decoding of a 6000 x 4000 picture,
// baseline and progressive.
//
//   bench_decode [SOURCE_IMAGE] [--runs N]
//   bench_decode --decode FILE...
//   bench_decode --vs-djpeg FILE [--runs N]
//
// The test pictures are made at start-up with libjpeg-turbo (quality 90,
// 4:2:0) in a temporary folder, from SOURCE_IMAGE scaled to 6000 x 4000 when
// one is given (a camera photo is the realistic case), else from a synthetic
// picture with photo-like detail. Each decode goes through readImage, the
// way the viewer and the thumbnail pipeline call it; the median of the runs
// is printed. A reduced decode to 160 x 120 should be at least 3x faster
// than the full one.
//
// --decode reads each FILE at full size as the viewer does, and nothing
// else: a process to time from outside. --vs-djpeg times that process and
// libjpeg-turbo's djpeg on the same FILE as whole processes (start-up
// included), in turn, N times each (default 7), and prints the medians and
// the median of the pair-by-pair ratios; the goal is at most 1.1x djpeg.

#include "imagereader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QImage syntheticPicture(const QSize &size)
{
    // Smooth gradients, hard edges and fine noise, so that the entropy-coded
    // data is about as dense as a photo's.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(0.6, QColor(200, 210, 230));
    sky.setColorAt(1, QColor(60, 110, 40));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(12345);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 80 + rng.bounded(150), 60 + rng.bounded(190)));
        p.setPen(Qt::NoPen);
        const int w = 40 + rng.bounded(600), h = 40 + rng.bounded(600);
        p.drawEllipse(rng.bounded(size.width()), rng.bounded(size.height()), w, h);
    }
    p.end();
    for (int y = 0; y < size.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng.bounded(25)) - 12;
            px[x] = qRgb(std::clamp(qRed(px[x]) + n, 0, 255), std::clamp(qGreen(px[x]) + n, 0, 255),
                         std::clamp(qBlue(px[x]) + n, 0, 255));
        }
    }
    return image;
}

QByteArray encode(const QImage &image, bool progressive)
{
    tjhandle h = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    QByteArray result;
    if (tjCompress2(h, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB, &buf, &size,
                    TJSAMP_420, 90, flags) == 0)
        result = QByteArray(reinterpret_cast<const char *>(buf), qsizetype(size));
    tjFree(buf);
    tjDestroy(h);
    return result;
}

struct Timing
{
    double medianMs = 0;
    QSize size;
    int scale = 1;
    QString error;
};

Timing timeRead(const QString &path, const QSize &target, int runs)
{
    Timing t;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        ReadOptions options;
        options.target = target;
        QElapsedTimer timer;
        timer.start();
        const ReadResult r = readImage(path, options);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (!r.ok()) {
            t.error = r.error;
            return t;
        }
        t.size = r.image.size();
        t.scale = r.scale;
    }
    std::sort(ms.begin(), ms.end());
    t.medianMs = ms[ms.size() / 2];
    return t;
}

// Full-size reads of the files as the viewer does them, nothing else: the
// process to time from outside beside djpeg on the same file.
int decodeFiles(const QStringList &files)
{
    int failed = 0;
    for (const QString &file : files) {
        const ReadResult r = readImage(file);
        if (!r.ok()) {
            QTextStream(stderr) << file << ": " << r.error << '\n';
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

struct ProcessTime
{
    double wall = 0; // seconds
    double cpu = 0;  // user and system, seconds
    bool ok = false;
};

// One run of the command as a whole process, its output thrown away.
ProcessTime timeProcess(const QList<QByteArray> &command)
{
    ProcessTime t;
    std::vector<char *> argv;
    for (const QByteArray &a : command)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return t;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return t;
    clock_gettime(CLOCK_MONOTONIC, &end);
    t.wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    auto seconds = [](const timeval &v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
    t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int compareWithDjpeg(const QString &self, const QString &file, int runs)
{
    const QList<QByteArray> ours{QFile::encodeName(self), "--decode", QFile::encodeName(file)};
    const QList<QByteArray> djpeg{"djpeg", "-outfile", "/dev/null", QFile::encodeName(file)};
    std::vector<double> oursWall, oursCpu, djpegWall, djpegCpu, wallRatio, cpuRatio;
    for (int i = -1; i < runs; ++i) { // one warm-up turn each, not counted
        const ProcessTime a = timeProcess(ours);
        const ProcessTime b = timeProcess(djpeg);
        if (!a.ok || !b.ok) {
            QTextStream(stderr) << (a.ok ? "djpeg" : "bench_decode --decode") << " failed on "
                                << file << '\n';
            return 2;
        }
        if (i < 0)
            continue;
        oursWall.push_back(a.wall);
        oursCpu.push_back(a.cpu);
        djpegWall.push_back(b.wall);
        djpegCpu.push_back(b.cpu);
        wallRatio.push_back(a.wall / b.wall);
        cpuRatio.push_back(a.cpu / b.cpu);
    }
    const double ratio = median(wallRatio);
    out() << "file: " << file << '\n'
          << "whole processes, start-up included, " << runs << " turns each (medians):\n"
          << QStringLiteral("  bench_decode --decode  wall %1 ms, processor %2 ms\n")
                 .arg(median(oursWall) * 1000, 0, 'f', 1)
                 .arg(median(oursCpu) * 1000, 0, 'f', 1)
          << QStringLiteral("  djpeg                  wall %1 ms, processor %2 ms\n")
                 .arg(median(djpegWall) * 1000, 0, 'f', 1)
                 .arg(median(djpegCpu) * 1000, 0, 'f', 1)
          << QStringLiteral("  ours / djpeg: wall %1x (goal at most 1.1x), processor %2x\n")
                 .arg(ratio, 0, 'f', 2)
                 .arg(median(cpuRatio), 0, 'f', 2);
    out().flush();
    return ratio <= 1.1 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--decode") == 0)
        return decodeFiles(app.arguments().mid(2));
    if (argc >= 3 && qstrcmp(argv[1], "--vs-djpeg") == 0) {
        const int runs =
            argc >= 5 && qstrcmp(argv[3], "--runs") == 0 ? std::max(1, atoi(argv[4])) : 7;
        return compareWithDjpeg(QCoreApplication::applicationFilePath(),
                                QString::fromLocal8Bit(argv[2]), runs);
    }
    QString source;
    int runs = 7;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            source = args[i];
    }

    const QSize size(6000, 4000);
    QImage picture;
    if (!source.isEmpty()) {
        const ReadResult r = readImage(source);
        if (!r.ok()) {
            QTextStream(stderr) << "cannot read " << source << ": " << r.error << '\n';
            return 2;
        }
        picture = r.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        out() << "picture: " << source << " scaled to 6000 x 4000\n";
    } else {
        picture = syntheticPicture(size);
        out() << "picture: synthetic 6000 x 4000\n";
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        QTextStream(stderr) << "no temporary folder\n";
        return 2;
    }
    bool allFast = true;
    out() << "runs per figure: " << runs << " (median)\n\n";
    out() << QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(QStringLiteral("file"), -12)
                 .arg(QStringLiteral("size"), 10)
                 .arg(QStringLiteral("full ms"), 10)
                 .arg(QStringLiteral("160x120 ms"), 12)
                 .arg(QStringLiteral("speed-up"), 10);
    for (const bool progressive : {false, true}) {
        const QString name =
            progressive ? QStringLiteral("progressive") : QStringLiteral("baseline");
        const QString path = dir.filePath(name + QStringLiteral(".jpg"));
        const QByteArray jpeg = encode(picture, progressive);
        QFile f(path);
        if (jpeg.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) {
            QTextStream(stderr) << "cannot write " << path << '\n';
            return 2;
        }
        f.close();
        const Timing full = timeRead(path, QSize(), runs);
        const Timing reduced = timeRead(path, QSize(160, 120), runs);
        if (!full.error.isEmpty() || !reduced.error.isEmpty()) {
            QTextStream(stderr) << name << ": " << full.error << reduced.error << '\n';
            return 2;
        }
        const double speedUp = full.medianMs / std::max(0.001, reduced.medianMs);
        allFast = allFast && speedUp >= 3.0;
        out() << QStringLiteral("%1 %2 %3 %4 %5x   (reduced: %6 x %7 at 1/%8)\n")
                     .arg(name, -12)
                     .arg(QStringLiteral("%1 KB").arg(jpeg.size() / 1024), 10)
                     .arg(full.medianMs, 10, 'f', 1)
                     .arg(reduced.medianMs, 12, 'f', 1)
                     .arg(speedUp, 9, 'f', 1)
                     .arg(reduced.size.width())
                     .arg(reduced.size.height())
                     .arg(reduced.scale);
    }
    out() << '\n'
          << (allFast ? "reduced decodes are at least 3x faster: yes\n"
                      : "reduced decodes are at least 3x faster: NO\n");
    out().flush();
    return allFast ? 0 : 1;
}
