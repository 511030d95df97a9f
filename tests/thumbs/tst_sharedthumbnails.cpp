/*
 * Tests how the thumbnail loader reads and writes shared desktop thumbnails in the freedesktop
 * cache under XDG_CACHE_HOME/thumbnails. Each test gets a temporary folder holding that cache and
 * copies of three corpus photos. FakeGrid stands in for the thumbnail grid and records each
 * entry's picture and source. CountedReaders wraps the real decoders to count decodes and EXIF
 * reads. runLoader drives a ThumbnailLoader over every entry until it is idle, using a fresh
 * private cache each time, so only shared thumbnails carry over between runs. Thumbnails made by
 * gdk-pixbuf-thumbnailer stand for ones that other desktop programs wrote.
 */
#include "sharedthumbnails.h"
#include "thumbnailloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <sys/stat.h>

namespace {

// Looked up under ORVANE_CORPUS/exif by init; if any one is missing, the whole test is skipped.
const char *const Photos[] = {"debian_mate_Storm.jpg", "debian_mate_Wood.jpg",
                              "debian_plasma_ColorfulCups_2560x1600.jpg"};

// Every entry counts as visible, and each cell is a square of cell pixels. pictures and sources
// run parallel to entries, with one slot each added by add(), so indexes given to the setters must
// come from add().
class FakeGrid : public ThumbGridInterface
{
public:
    QList<ThumbGridEntry> entries;
    QList<QImage> pictures;
    QList<ThumbSource> sources;
    // 80 by default; decodedThumbnailIsWrittenByTheRules sets 150 to get the large size.
    int cell = 80;

    void add(const QString &path)
    {
        const QFileInfo info(path);
        ThumbGridEntry e;
        e.kind = u'C';
        e.path = path;
        e.sizeText = QStringLiteral(" %1 KB").arg(info.size() / 1024);
        e.modifiedText = info.lastModified().toString(QStringLiteral(" yyyy-MM-dd HH:mm"));
        e.name = info.fileName();
        entries << e;
        pictures << QImage();
        sources << ThumbSource::None;
    }
    int count() const override { return int(entries.size()); }
    ThumbGridEntry entry(int index) const override { return entries.at(index); }
    bool isVisible(int) const override { return true; }
    QSize pictureSize() const override { return {cell, cell}; }
    void setPicture(int index, const QImage &picture) override { pictures[index] = picture; }
    void setTag(int index, int tag) override { entries[index].tag = tag; }
    void setKind(int index, QChar kind) override { entries[index].kind = kind; }
};

// The real readers, counted: a full or reduced decode of the photo and a
// read of its EXIF thumbnail are what shared thumbnails save.
struct CountedReaders
{
    // Atomic because runLoader gives the loader two workers, which can call the wrapped readers at
    // the same time.
    std::atomic<int> decodes{0};
    std::atomic<int> exifReads{0};

    ThumbLoaders loaders(bool withExif = true)
    {
        const ThumbLoaders real = defaultThumbLoaders();
        ThumbLoaders l = real;
        // real is captured by value, so the wrappers keep working after loaders() returns. this is
        // captured as a pointer, so the CountedReaders must outlive the loader run.
        l.reducedRead = [this, real](const QString &path, QSize target) {
            ++decodes;
            return real.reducedRead(path, target);
        };
        // With withExif false there is no EXIF reader at all. Tests that expect
        // ThumbSource::Decode for a photo pass false.
        l.exifThumbnail = nullptr;
        if (withExif)
            l.exifThumbnail = [this, real](const QString &path) {
                ++exifReads;
                return real.exifThumbnail(path);
            };
        return l;
    }
};

// A solid colour, so readPicksTheFittingSize can tell from one pixel which stored thumbnail came
// back.
QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

mode_t permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    // stat follows links. Only the permission bits are kept, and 0 on failure is a value no check
    // expects.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Keys of the plain tEXt chunks ahead of the pixels: where readers that
// look only at the header find them.
QStringList textKeysBeforePixels(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray png = f.readAll();
    QStringList keys;
    // Starts after the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, its data and
    // 4 CRC bytes, so the next chunk begins 12 + length bytes on; for example, IHDR with length 13
    // puts the next chunk 25 bytes later. at + 8 keeps the length and type readable.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            break;
        if (type == "tEXt")
            keys << QString::fromLatin1(png.mid(at + 8, length).split('\0').value(0));
        at += 12 + qsizetype(length);
    }
    return keys;
}

} // namespace

class TestSharedThumbnails : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sizeForTheCell_data();
    void sizeForTheCell();
    void readPicksTheFittingSize_data();
    void readPicksTheFittingSize();
    void folderWithSharedThumbnailsNeedsNoDecode();
    void staleThumbnailsAreIgnored_data();
    void staleThumbnailsAreIgnored();
    void decodedThumbnailIsWrittenByTheRules();
    void nothingIsWrittenWhereItCannotBe_data();
    void nothingIsWrittenWhereItCannotBe();

private:
    // The thumbnail of path that the desktop's thumbnailer makes, with the
    // keys its thumbnail factory adds (uri and mtime as given).
    void makeDesktopThumbnail(const QString &path, int pixels, const QByteArray &uri, qint64 mtime,
                              const QString &folder = QString());
    QList<ThumbSource> runLoader(FakeGrid &grid, const ThumbLoaders &loaders);
    QString thumbnailPath(const QString &file, int pixels) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QStringList m_photos;
};

void TestSharedThumbnails::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set in this test process itself, so sharedThumbnailRoot() and the loader resolve into the
    // temporary folder. The switch is cleared so that an earlier "off" row cannot carry over.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("cache"))));
    qunsetenv("ORVANE_SHARED_THUMBNAILS");
    m_root = sharedThumbnailRoot();
    // Confirms the root before any test writes, so nothing can land in the user's real cache.
    QCOMPARE(m_root, m_dir->filePath(QStringLiteral("cache/thumbnails")));
    QDir().mkpath(m_dir->filePath(QStringLiteral("photos")));
    m_photos.clear();
    for (const char *name : Photos) {
        const QString source = QStringLiteral(ORVANE_CORPUS "/exif/") + QLatin1String(name);
        if (!QFileInfo::exists(source))
            QSKIP("the photo corpus is missing");
        const QString copy = m_dir->filePath(QStringLiteral("photos/") + QLatin1String(name));
        QVERIFY(QFile::copy(source, copy));
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Canonical path, because the URI written into a thumbnail comes from the canonical path,
        // as decodedThumbnailIsWrittenByTheRules checks.
        m_photos << QFileInfo(copy).canonicalFilePath();
    }
}

void TestSharedThumbnails::cleanup()
{
    qunsetenv("ORVANE_SHARED_THUMBNAILS");
    m_dir.reset();
}

void TestSharedThumbnails::sizeForTheCell_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("written");
    QTest::addColumn<QList<int>>("readOrder");
    // written is the size folder used for a cell. readOrder tries the smallest size at least as
    // big as the cell, then larger ones, then smaller ones downward. For example, cell 150 writes
    // 256 and reads 256, 512, 1024, then 128.
    QTest::newRow("small cell") << 50 << 128 << QList<int>{128, 256, 512, 1024};
    QTest::newRow("exactly normal") << 128 << 128 << QList<int>{128, 256, 512, 1024};
    QTest::newRow("above normal") << 150 << 256 << QList<int>{256, 512, 1024, 128};
    QTest::newRow("above all") << 1500 << 1024 << QList<int>{1024, 512, 256, 128};
}

void TestSharedThumbnails::sizeForTheCell()
{
    QFETCH(int, cell);
    QFETCH(int, written);
    QFETCH(QList<int>, readOrder);
    QCOMPARE(sharedThumbnailSizeFor(cell), written);
    QCOMPARE(sharedThumbnailReadOrder(cell), readOrder);
}

void TestSharedThumbnails::readPicksTheFittingSize_data()
{
    // Thumbnails present: normal red, large green; which one a cell gets.
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QColor>("expected"); // invalid: none
    QTest::newRow("normal for a small cell") << true << true << 80 << QColor(Qt::red);
    QTest::newRow("large for a bigger cell") << true << true << 150 << QColor(Qt::green);
    QTest::newRow("a bigger one when the fitting one is missing")
        << false << true << 80 << QColor(Qt::green);
    QTest::newRow("a smaller one only when nothing else")
        << true << false << 150 << QColor(Qt::red);
    QTest::newRow("none") << false << false << 80 << QColor();
}

void TestSharedThumbnails::readPicksTheFittingSize()
{
    QFETCH(bool, normal);
    QFETCH(bool, large);
    QFETCH(int, cell);
    QFETCH(QColor, expected);
    const SharedThumbnailFile file = describeSharedThumbnailFile(m_photos.first(), m_root);
    QVERIFY(file.isValid());
    // Present sizes are written straight with writeSharedThumbnail, so this test does not involve
    // the loader.
    for (const auto &[present, pixels, colour] :
         {std::tuple{normal, 128, QColor(Qt::red)}, std::tuple{large, 256, QColor(Qt::green)}}) {
        if (!present)
            continue;
        QVERIFY(writeSharedThumbnail(m_root, file, filled({pixels * 2, pixels}, colour), pixels));
    }
    const QImage read = readSharedThumbnail(m_root, file, cell);
    QCOMPARE(read.isNull(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(read.pixelColor(10, 10), expected);
}

void TestSharedThumbnails::makeDesktopThumbnail(const QString &path, int pixels,
                                                const QByteArray &uri, qint64 mtime,
                                                const QString &folder)
{
    // Skips rather than fails where the tool is missing. The output goes into the size folder, or
    // into folder when given (the failure folder), named from the URI.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gdk-pixbuf-thumbnailer"));
    if (tool.isEmpty())
        QSKIP("gdk-pixbuf-thumbnailer is not installed");
    const QString dir =
        m_root + u'/' + (folder.isEmpty() ? sharedThumbnailFolderName(pixels) : folder);
    QVERIFY(QDir().mkpath(dir));
    const QString out = dir + u'/' + sharedThumbnailName(sharedThumbnailUri(path));
    QProcess run;
    run.start(tool, {QStringLiteral("-s"), QString::number(pixels), path, out});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    QImage thumb(out);
    QVERIFY(!thumb.isNull());
    // The tool has to keep within the requested size, as a real shared thumbnail would.
    QVERIFY(std::max(thumb.width(), thumb.height()) <= pixels);
    // An empty uri or a negative mtime leaves that key as loading the tool's file gave it. The
    // file is then saved again as PNG with the keys set here.
    if (!uri.isEmpty())
        thumb.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
    if (mtime >= 0)
        thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    QVERIFY(thumb.save(out, "PNG"));
}

QString TestSharedThumbnails::thumbnailPath(const QString &file, int pixels) const
{
    return m_root + u'/' + sharedThumbnailFolderName(pixels) + u'/' +
           sharedThumbnailName(sharedThumbnailUri(file));
}

QList<ThumbSource> TestSharedThumbnails::runLoader(FakeGrid &grid, const ThumbLoaders &loaders)
{
    // A fresh cache of the program's own each time: only the shared
    // thumbnails carry over.
    QTemporaryDir cache;
    // The magenta and yellow images are passed as fixed arguments; which one a result is matters
    // to no check here.
    ThumbLoadOptions options;
    options.workers = 2;
    ThumbnailLoader loader(&grid, cache.filePath(QStringLiteral("DataIDX.$")),
                           cache.filePath(QStringLiteral("TmpData.$")),
                           filled({80, 62}, Qt::magenta), filled({80, 80}, Qt::yellow), loaders,
                           options);
    QObject::connect(&loader, &ThumbnailLoader::thumbnailDone,
                     [&grid](int i, ThumbSource s) { grid.sources[i] = s; });
    QSignalSpy idle(&loader, &ThumbnailLoader::idle);
    for (int i = 0; i < grid.count(); ++i) {
        // Set to 1 on every entry before queueing. staleThumbnailsAreIgnored resets it to 0 before
        // its second run.
        grid.entries[i].tag = 1;
        loader.queueIndex(i);
    }
    // Only warns, so the comparisons that follow report the state that was reached.
    if (!idle.wait(60000))
        qWarning("the loader did not finish");
    return grid.sources;
}

// Each photo has a normal thumbnail with its own URI and current mtime. So all three must come
// from Shared, with no decode and no EXIF read, scaled so their larger side is the 80-pixel cell.
void TestSharedThumbnails::folderWithSharedThumbnailsNeedsNoDecode()
{
    FakeGrid grid;
    for (const QString &photo : std::as_const(m_photos)) {
        makeDesktopThumbnail(photo, 128, sharedThumbnailUri(photo),
                             QFileInfo(photo).lastModified().toSecsSinceEpoch());
        grid.add(photo);
    }
    CountedReaders readers;
    const QList<ThumbSource> sources = runLoader(grid, readers.loaders());
    QCOMPARE(sources, QList<ThumbSource>(m_photos.size(), ThumbSource::Shared));
    QCOMPARE(readers.decodes.load(), 0);
    QCOMPARE(readers.exifReads.load(), 0);
    for (const QImage &picture : std::as_const(grid.pictures)) {
        QCOMPARE(std::max(picture.width(), picture.height()), 80);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
    }
}

void TestSharedThumbnails::staleThumbnailsAreIgnored_data()
{
    QTest::addColumn<QString>("stale");
    // Each row makes the normal thumbnail unusable: an mtime 60 s too old, a URI with one byte
    // more, no keys, a thumbnail only in the failure folder, or a FIFO, which a plain open for
    // reading waits on until a writer comes.
    QTest::newRow("older modification time") << QStringLiteral("mtime");
    QTest::newRow("another file's URI") << QStringLiteral("uri");
    QTest::newRow("without keys") << QStringLiteral("keys");
    QTest::newRow("only a failed attempt") << QStringLiteral("fail");
    QTest::newRow("a pipe in its place") << QStringLiteral("pipe");
}

void TestSharedThumbnails::staleThumbnailsAreIgnored()
{
    QFETCH(QString, stale);
    const QString photo = m_photos.first();
    const qint64 mtime = QFileInfo(photo).lastModified().toSecsSinceEpoch();
    QByteArray uri = sharedThumbnailUri(photo);
    if (stale == u"mtime")
        makeDesktopThumbnail(photo, 128, uri, mtime - 60);
    else if (stale == u"uri")
        makeDesktopThumbnail(photo, 128, uri + "x", mtime);
    else if (stale == u"keys")
        makeDesktopThumbnail(photo, 128, QByteArray(), -1);
    else if (stale == u"fail")
        makeDesktopThumbnail(photo, 128, uri, mtime,
                             QStringLiteral("fail/gnome-thumbnail-factory"));
    else {
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/normal")));
        // The FIFO sits exactly where the loader looks for the normal thumbnail of this photo.
        QCOMPARE(::mkfifo(QFile::encodeName(thumbnailPath(photo, 128)).constData(), 0600), 0);
    }

    FakeGrid grid;
    grid.add(photo);
    CountedReaders readers;
    // Exactly one decode: the bad thumbnail neither counts as found nor breaks the loader.
    QCOMPARE(runLoader(grid, readers.loaders(false)), QList<ThumbSource>{ThumbSource::Decode});
    QCOMPARE(readers.decodes.load(), 1);

    // The decode left a fresh thumbnail in its place, which the next visit
    // takes.
    const QImage written(thumbnailPath(photo, 128));
    QCOMPARE(written.text(QStringLiteral("Thumb::MTime")), QString::number(mtime));
    QCOMPARE(written.text(QStringLiteral("Thumb::URI")).toLatin1(), uri);
    // Fresh readers count the second run alone, which must be served from Shared with no decode.
    grid.entries[0].tag = 0;
    CountedReaders again;
    QCOMPARE(runLoader(grid, again.loaders(false)), QList<ThumbSource>{ThumbSource::Shared});
    QCOMPARE(again.decodes.load(), 0);
}

void TestSharedThumbnails::decodedThumbnailIsWrittenByTheRules()
{
    FakeGrid grid;
    // Per sizeForTheCell, a cell of 150 writes into the 256 folder (large).
    grid.cell = 150; // takes the large size
    for (const QString &photo : std::as_const(m_photos))
        grid.add(photo);
    CountedReaders readers;
    QCOMPARE(runLoader(grid, readers.loaders(false)),
             QList<ThumbSource>(m_photos.size(), ThumbSource::Decode));

    // The root and size folders are 0700 and each thumbnail is 0600, so other users cannot read
    // them.
    QCOMPARE(permissionsOf(m_root), mode_t(0700));
    QCOMPARE(permissionsOf(m_root + QStringLiteral("/large")), mode_t(0700));
    // One finished file per photo: no temporary file stays behind.
    QCOMPARE(QDir(m_root + QStringLiteral("/large")).entryList(QDir::Files | QDir::Hidden).size(),
             m_photos.size());
    // Only the size for the cell is written; the normal folder is never made.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/normal")));
    for (const QString &photo : std::as_const(m_photos)) {
        const QString path = thumbnailPath(photo, 256);
        QCOMPARE(permissionsOf(path), mode_t(0600));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        const QFileInfo info(photo);
        QCOMPARE(image.text(QStringLiteral("Thumb::URI")).toLatin1(),
                 QUrl::fromLocalFile(info.canonicalFilePath()).toEncoded());
        QCOMPARE(image.text(QStringLiteral("Thumb::MTime")),
                 QString::number(info.lastModified().toSecsSinceEpoch()));
        // MTime is in whole seconds and Size is in bytes of the photo, matching the QFileInfo
        // values.
        QCOMPARE(image.text(QStringLiteral("Thumb::Size")), QString::number(info.size()));
        QCOMPARE(image.text(QStringLiteral("Thumb::Mime")), QStringLiteral("image/jpeg"));
        QVERIFY(!image.text(QStringLiteral("Software")).isEmpty());
        const QStringList early = textKeysBeforePixels(path);
        QVERIFY2(early.contains(QStringLiteral("Thumb::URI")) &&
                     early.contains(QStringLiteral("Thumb::MTime")),
                 qPrintable(early.join(u' ')));
        QCOMPARE(std::max(image.width(), image.height()), 256);
    }
}

void TestSharedThumbnails::nothingIsWrittenWhereItCannotBe_data()
{
    QTest::addColumn<QString>("case_");
    QTest::newRow("a picture inside the thumbnail folder") << QStringLiteral("inside");
    QTest::newRow("the size folder cannot be made") << QStringLiteral("blocked");
    QTest::newRow("switched off") << QStringLiteral("off");
    QTest::newRow("a file too small to be worth it") << QStringLiteral("small");
}

void TestSharedThumbnails::nothingIsWrittenWhereItCannotBe()
{
    QFETCH(QString, case_);
    QString photo = m_photos.first();
    // A picture that lies inside the thumbnail root itself.
    if (case_ == u"inside") {
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/mine")));
        const QString inside = m_root + QStringLiteral("/mine/photo.jpg");
        QVERIFY(QFile::copy(photo, inside));
        photo = QFileInfo(inside).canonicalFilePath();
    } else if (case_ == u"blocked") {
        // A file where the folder should be: full disks and read-only
        // folders end the same way, in a write that fails.
        QVERIFY(QDir().mkpath(m_root));
        QFile blocker(m_root + QStringLiteral("/normal"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (case_ == u"off") {
        qputenv("ORVANE_SHARED_THUMBNAILS", "0");
    } else {
        const QString small = m_dir->filePath(QStringLiteral("photos/small.png"));
        QVERIFY(filled({300, 200}, Qt::blue).save(small));
        // A single-colour 300 x 200 PNG compresses to few bytes; the row needs it below
        // CacheMinFileSize.
        QVERIFY(QFileInfo(small).size() < CacheMinFileSize);
        photo = QFileInfo(small).canonicalFilePath();
    }
    FakeGrid grid;
    grid.add(photo);
    CountedReaders readers;
    // The picture is shown all the same.
    QCOMPARE(runLoader(grid, readers.loaders(false)), QList<ThumbSource>{ThumbSource::Decode});
    QVERIFY(!grid.pictures.first().isNull());
    // In every row, no normal thumbnail exists for the photo afterwards.
    QVERIFY(!QFileInfo::exists(thumbnailPath(photo, 128)));
    // The root holds nothing but the blocker, so a failed write leaves no temporary file behind.
    if (case_ == u"blocked")
        QVERIFY(QDir(m_root).entryList(QDir::Files | QDir::Hidden).size() == 1); // the blocker
}

QTEST_GUILESS_MAIN(TestSharedThumbnails)
#include "tst_sharedthumbnails.moc"
