// bench_thumbs: the thumbnail pipeline over one folder, without widgets.
//
//   bench_thumbs FOLDER [--thumbw 80] [--cache DIR] [--dump DIR] [--workers N]
//                       [--warm-seconds S] [--cold-only]
//
// Every entry of the folder is requested at once, in name order, as a grid
// that shows them all would. The run is done twice: with an empty cache
// (cold), then with the cache the first run left (warm; repeated until it
// has run for --warm-seconds, default 0.5; --cold-only leaves it out, for
// timing the whole process from outside). For each it prints the rate of
// thumbnails, the median and 95th percentile time per thumbnail (from being
// taken up to being applied, and the worker's share), the peak memory of
// the process during the run, and the longest single stretch the
// user-interface thread spent on thumbnail work.
//
// --dump DIR writes DIR/cold/ and DIR/warm/: each entry's picture as
// NNNN.png and a list.tsv with one line per entry: file, name, kind letter,
// source (cache, shared, thumbs.db, EXIF, decode, DWG, folder, error, none).
//
// The last line starts with RESULT and carries the figures as key=value for
// scripts.

#include "filekinds.h"
#include "imagereader.h"
#include "pathhelpers.h"
#include "sizetext.h"
#include "thumbnailloader.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

class BenchGrid : public ThumbGridInterface
{
public:
    QList<ThumbGridEntry> entries;
    QList<QImage> pictures;
    QList<ThumbSource> sources;
    int thumbW = 80;

    int count() const override { return int(entries.size()); }
    ThumbGridEntry entry(int index) const override { return entries.at(index); }
    bool isVisible(int) const override { return true; }
    QSize pictureSize() const override { return {thumbW, thumbW}; }
    void setPicture(int index, const QImage &picture) override { pictures[index] = picture; }
    void setTag(int index, int tag) override { entries[index].tag = tag; }
    void setKind(int index, QChar kind) override { entries[index].kind = kind; }

    void reset()
    {
        for (int i = 0; i < entries.size(); ++i) {
            entries[i].tag = 1;
            if (entries[i].kind == u'E')
                entries[i].kind = u'C';
            pictures[i] = QImage();
            sources[i] = ThumbSource::None;
        }
    }
};

// The folder as the browser lists it: folders first, then files, each in
// natural name order; size and modification texts as its columns show them.
void fillGrid(BenchGrid &grid, const QString &folder)
{
    QDir dir(folder);
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto sorted = [&](QStringList l) {
        std::sort(l.begin(), l.end(), collator);
        return l;
    };
    const QStringList folders = sorted(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    const QStringList files = sorted(dir.entryList(QDir::Files));
    auto add = [&](const QString &name, bool isFolder) {
        const QFileInfo info(dir.filePath(name));
        ThumbGridEntry e;
        e.path = info.absoluteFilePath() + (isFolder ? QStringLiteral("/") : QString());
        e.kind = isFolder ? u'B' : isDwgFile(name) ? u'D' : isReadableImage(name) ? u'C' : u'F';
        e.sizeText = isFolder ? QString() : u' ' + sizeText(info.size());
        e.modifiedText = u' ' + info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        e.name = name;
        e.tag = 1;
        grid.entries << e;
        grid.pictures << QImage();
        grid.sources << ThumbSource::None;
    };
    for (const QString &f : folders)
        add(f, true);
    for (const QString &f : files)
        add(f, false);
}

// Peak resident memory since the last reset, in MiB.
double peakMemoryMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void resetPeakMemory()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype i = qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return double(values.at(i)) / 1e6;
}

struct Phase
{
    int thumbnails = 0;
    double seconds = 0;
    QList<qint64> thumbNs;
    QList<qint64> workNs;
    qint64 longestUiNs = 0;
    qint64 longestUiCpuNs = 0;
    int stretches = 0;
    int stretchesOver10 = 0;
    int stretchesOver10Cpu = 0;
    qint64 longestGapNs = 0;
    double peakMiB = 0;
    QMap<QString, int> sources;
    int runs = 0;
    double lastDoneSeconds = 0; // up to the last thumbnail applied, without the index write after

    double rate() const { return seconds > 0 ? thumbnails / seconds : 0; }
};

void runOnce(BenchGrid &grid, const QString &cacheDir, const ThumbLoadOptions &options,
             Phase &phase)
{
    grid.reset();
    ThumbnailLoader pipeline(&grid, cacheDir + QStringLiteral("DataIDX.$"),
                             cacheDir + QStringLiteral("TmpData.$"), drawErrorGlyph(),
                             drawFolderGlyph(), defaultThumbLoaders(), options);
    QElapsedTimer clock;
    qint64 lastDoneNs = 0;
    QObject::connect(&pipeline, &ThumbnailLoader::thumbnailDone,
                     [&grid, &clock, &lastDoneNs](int i, ThumbSource s) {
                         grid.sources[i] = s;
                         lastDoneNs = clock.nsecsElapsed();
                     });
    QEventLoop loop;
    QObject::connect(&pipeline, &ThumbnailLoader::idle, &loop, &QEventLoop::quit);

    // How late the event loop gets to a 1 ms timer: what a user would feel.
    QElapsedTimer gapClock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = gapClock.nsecsElapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });

    resetPeakMemory();
    clock.start();
    gapClock.start();
    ticker.start(1);
    for (int i = 0; i < grid.count(); ++i)
        pipeline.queueIndex(i);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();

    phase.seconds += seconds;
    phase.lastDoneSeconds += lastDoneNs / 1e9;
    phase.peakMiB = qMax(phase.peakMiB, peakMemoryMiB());
    phase.longestUiNs = qMax(phase.longestUiNs, pipeline.stats().longestUiNs);
    phase.longestUiCpuNs = qMax(phase.longestUiCpuNs, pipeline.stats().longestUiCpuNs);
    phase.stretches += pipeline.stats().uiStretches;
    phase.stretchesOver10 += pipeline.stats().uiStretchesOver10ms;
    phase.stretchesOver10Cpu += pipeline.stats().uiStretchesOver10msCpu;
    phase.longestGapNs = qMax(phase.longestGapNs, longestGap - 1000000);
    phase.thumbNs += pipeline.stats().thumbNs;
    phase.workNs += pipeline.stats().workNs;
    ++phase.runs;
    for (int i = 0; i < grid.count(); ++i) {
        if (grid.sources.at(i) == ThumbSource::None)
            continue;
        ++phase.thumbnails;
        ++phase.sources[thumbSourceName(grid.sources.at(i))];
    }
}

void dump(const BenchGrid &grid, const QString &dir)
{
    QDir().mkpath(dir);
    QFile list(dir + QStringLiteral("/list.tsv"));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out() << "cannot write " << list.fileName() << "\n";
        return;
    }
    QTextStream s(&list);
    for (int i = 0; i < grid.count(); ++i) {
        const QString file = QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0'));
        if (!grid.pictures.at(i).isNull())
            grid.pictures.at(i).save(dir + u'/' + file, "PNG");
        s << (grid.pictures.at(i).isNull() ? QStringLiteral("-") : file) << '\t'
          << grid.entries.at(i).name << '\t' << grid.entries.at(i).kind << '\t'
          << thumbSourceName(grid.sources.at(i)) << '\n';
    }
}

void report(const QString &label, const Phase &p)
{
    QStringList sources;
    for (auto it = p.sources.cbegin(); it != p.sources.cend(); ++it)
        sources << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    out() << label << ": " << p.thumbnails << " thumbnails";
    if (p.runs > 1)
        out() << " (" << p.runs << " runs)";
    out() << " in " << QString::number(p.seconds * 1000, 'f', 1)
          << " ms = " << QString::number(p.rate(), 'f', 1) << " thumbnails/s\n"
          << "  the last applied after " << QString::number(p.lastDoneSeconds * 1000, 'f', 1)
          << " ms; then the cache index is written\n"
          << "  per thumbnail: median " << QString::number(percentile(p.thumbNs, 0.5), 'f', 2)
          << " ms, 95th percentile " << QString::number(percentile(p.thumbNs, 0.95), 'f', 2)
          << " ms (worker: median " << QString::number(percentile(p.workNs, 0.5), 'f', 2)
          << " ms, 95th " << QString::number(percentile(p.workNs, 0.95), 'f', 2) << " ms)\n"
          << "  peak memory " << QString::number(p.peakMiB, 'f', 1) << " MiB; longest UI stretch "
          << QString::number(p.longestUiNs / 1e6, 'f', 2) << " ms ("
          << QString::number(p.longestUiCpuNs / 1e6, 'f', 2)
          << " ms processor time); longest event-loop delay "
          << QString::number(qMax<qint64>(0, p.longestGapNs) / 1e6, 'f', 2) << " ms\n"
          << "  UI stretches: " << p.stretches << ", over 10 ms: " << p.stretchesOver10
          << " by wall time, " << p.stretchesOver10Cpu << " by processor time\n"
          << "  sources: " << sources.join(QStringLiteral(", ")) << "\n";
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    // Glyph text needs a GUI application, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The cold run starts with an empty shared thumbnail folder as well
    // (thumbnails decoded are written there as in the program).
    QTemporaryDir sharedCache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sharedCache.path()));
    QGuiApplication app(argc, argv);

    QString folder;
    QString cacheDir;
    QString dumpDir;
    ThumbLoadOptions options;
    options.recordTimes = true;
    int thumbW = 80;
    double warmSeconds = 0.5;
    bool coldOnly = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString next = args.value(i + 1);
        if (a == QLatin1String("--thumbw")) {
            thumbW = next.toInt();
            ++i;
        } else if (a == QLatin1String("--cache")) {
            cacheDir = next;
            ++i;
        } else if (a == QLatin1String("--dump")) {
            dumpDir = next;
            ++i;
        } else if (a == QLatin1String("--workers")) {
            options.workers = next.toInt();
            ++i;
        } else if (a == QLatin1String("--warm-seconds")) {
            warmSeconds = next.toDouble();
            ++i;
        } else if (a == QLatin1String("--cold-only")) {
            coldOnly = true;
        } else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty()) {
            folder = a;
        } else {
            out() << "unknown argument " << a << "\n";
            return 2;
        }
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || thumbW < 16) {
        out() << "usage: bench_thumbs FOLDER [--thumbw 80] [--cache DIR] [--dump DIR] [--workers N]"
                 " [--warm-seconds S] [--cold-only]\n";
        return 2;
    }

    std::unique_ptr<QTemporaryDir> tempCache;
    if (cacheDir.isEmpty()) {
        tempCache = std::make_unique<QTemporaryDir>();
        cacheDir = tempCache->path();
    }
    cacheDir = includeSlash(QDir(cacheDir).absolutePath());
    QDir().mkpath(cacheDir);
    QFile::remove(cacheDir + QStringLiteral("DataIDX.$"));
    QFile::remove(cacheDir + QStringLiteral("TmpData.$"));

    BenchGrid grid;
    grid.thumbW = thumbW;
    fillGrid(grid, folder);
    if (grid.count() == 0) { // the pipeline would never report idle
        out() << "folder " << folder << " is empty\n";
        return 2;
    }
    out() << "folder " << QDir(folder).absolutePath() << ": " << grid.count() << " entries, ThumbW "
          << thumbW << ", " << (options.workers > 0 ? options.workers : QThread::idealThreadCount())
          << " workers\n";
    out().flush();

    // The image plugins load at their first use: a cost of starting the
    // program, not of making thumbnails.
    QImage::fromData(encodeCacheJpeg(drawFolderGlyph()), "JPG");

    Phase cold;
    runOnce(grid, cacheDir, options, cold);
    report(QStringLiteral("cold cache"), cold);
    if (!dumpDir.isEmpty())
        dump(grid, dumpDir + QStringLiteral("/cold"));

    Phase warm;
    if (coldOnly) {
        out() << "RESULT entries=" << grid.count()
              << " cold_rate=" << QString::number(cold.rate(), 'f', 2) << "\n";
        return 0;
    }
    do {
        runOnce(grid, cacheDir, options, warm);
    } while (warm.seconds < warmSeconds && warm.runs < 1000);
    report(QStringLiteral("warm cache"), warm);
    if (!dumpDir.isEmpty())
        dump(grid, dumpDir + QStringLiteral("/warm"));

    const double ratio = cold.rate() > 0 ? warm.rate() / cold.rate() : 0;
    out() << "warm/cold: " << QString::number(ratio, 'f', 1) << "x\n";
    out() << "RESULT entries=" << grid.count()
          << " cold_rate=" << QString::number(cold.rate(), 'f', 2)
          << " cold_median_ms=" << QString::number(percentile(cold.thumbNs, 0.5), 'f', 3)
          << " cold_p95_ms=" << QString::number(percentile(cold.thumbNs, 0.95), 'f', 3)
          << " cold_peak_mib=" << QString::number(cold.peakMiB, 'f', 1)
          << " cold_ui_ms=" << QString::number(cold.longestUiNs / 1e6, 'f', 3)
          << " cold_ui_cpu_ms=" << QString::number(cold.longestUiCpuNs / 1e6, 'f', 3)
          << " warm_rate=" << QString::number(warm.rate(), 'f', 2)
          << " warm_median_ms=" << QString::number(percentile(warm.thumbNs, 0.5), 'f', 3)
          << " warm_p95_ms=" << QString::number(percentile(warm.thumbNs, 0.95), 'f', 3)
          << " warm_peak_mib=" << QString::number(warm.peakMiB, 'f', 1)
          << " warm_ui_ms=" << QString::number(warm.longestUiNs / 1e6, 'f', 3)
          << " warm_ui_cpu_ms=" << QString::number(warm.longestUiCpuNs / 1e6, 'f', 3)
          << " warm_cold_ratio=" << QString::number(ratio, 'f', 2) << "\n";
    return 0;
}
