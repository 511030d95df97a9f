/*
 * Checks the Thumbs.db reader at three levels: parseThumbsCatalog on raw catalog streams,
 * ThumbsDbFile on whole compound files, and FolderThumbsDb on a folder that holds one. Inputs come
 * from sample files under ORVANE_CORPUS, whose tests skip when a sample is absent, from catalog
 * streams built by catalogStream, and from compound files built byte by byte by sharedChainFile.
 * Besides the parsed names, times and thumbnails, the tests check how many bytes the reader takes
 * through bytesRead, fileSize and readAllowance, including on damaged, truncated and
 * self-referencing files.
 */
#include "thumbsdb.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

namespace {

// The path is built by plain concatenation, so ORVANE_CORPUS must be a string literal defined at
// build time; the file need not exist, and every caller checks that before use.
QString corpus(const QString &name)
{
    return QStringLiteral(ORVANE_CORPUS "/thumbsdb/") + name;
}

// Gives the 64-bit count the catalog records store: milliseconds since the Unix epoch are shifted
// by a fixed offset, then multiplied by 10000 so that each unit is 100 ns.
quint64 fileTimeOf(const QDateTime &t)
{
    return quint64(t.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
}

// One record for catalogStream; any length other than -1 is written as is, which is how the
// broken-record rows are made.
struct Record
{
    QString name;
    QDateTime time;
    int length = -1; // the record length written, -1: the right one
};

// A "Catalog" stream as Windows XP writes it.
QByteArray catalogStream(const QList<Record> &records, quint16 headerSize = 16, quint16 version = 7,
                         qint64 count = -1)
{
    // The 16-byte header holds the header size, the version, the record count and two fields set
    // to 96, the values the sample catalog reports as its width and height; a negative count
    // writes the true number of records, any other value lets a row claim records that do not
    // follow.
    QByteArray out(16, '\0');
    qToLittleEndian<quint16>(headerSize, out.data());
    qToLittleEndian<quint16>(version, out.data() + 2);
    qToLittleEndian<quint32>(quint32(count < 0 ? records.size() : count), out.data() + 4);
    qToLittleEndian<quint32>(96, out.data() + 8);
    qToLittleEndian<quint32>(96, out.data() + 12);
    for (const Record &r : records) {
        // Names are stored as UTF-16 code units, two bytes each, with no terminator inside the
        // name.
        const int nameBytes = int(r.name.size()) * 2;
        QByteArray rec(16, '\0');
        // The default length counts 16 fixed bytes, the name and 4 trailing zero bytes, exactly
        // what is appended: "a.jpg" gives 20 + 10 = 30.
        qToLittleEndian<quint32>(quint32(r.length >= 0 ? r.length : 20 + nameBytes), rec.data());
        qToLittleEndian<quint32>(7, rec.data() + 4);
        qToLittleEndian<quint64>(fileTimeOf(r.time), rec.data() + 8);
        for (const QChar c : r.name) {
            char u[2];
            qToLittleEndian<quint16>(c.unicode(), u);
            rec.append(u, 2);
        }
        // These four zero bytes close the record and are part of its counted length.
        rec.append(QByteArray(4, '\0'));
        out += rec;
    }
    return out;
}

// Every built record carries this time, and the time-window rows are measured against its minute.
const QDateTime Listed(QDate(2008, 2, 1), QTime(10, 15)); // "1/2/2008 10:15"

// A compound file (version 3, 512-byte sectors, no mini stream) holding a
// "Catalog" of `streams` records and their thumbnail streams "1", "2", ...,
// which all point at one chain of `sectors` sectors: a 12-byte header, a
// JPEG, zeros. Directory entries are chained through their right siblings.
struct SharedChain
{
    // Number of thumbnail streams, and of catalog records, since each stream gets one record.
    int streams = 0;
    // Length of the single data chain in 512-byte sectors; 2048 makes each stream 1 MB.
    int sectors = 0;
    bool loops = false;       // the chain's last sector points back to its first
    qint64 declaredSize = -1; // each stream's size: -1 the chain's, -2 the whole file's
};

QByteArray sharedChainFile(const SharedChain &shape, const QByteArray &jpeg)
{
    constexpr int Sector = 512;
    constexpr quint32 EndOfChain = 0xFFFFFFFE, Free = 0xFFFFFFFF, FatSector = 0xFFFFFFFD;
    QList<Record> records;
    // Record k is named img000k.jpg with four digits, and its stream is thumbStreamName(k).
    for (int k = 1; k <= shape.streams; ++k)
        records.append({QStringLiteral("img%1.jpg").arg(k, 4, 10, QChar(u'0')), Listed});
    QByteArray catalog = catalogStream(records);
    // At 4096 bytes and above a stream lives in ordinary sectors.
    if (catalog.size() < 4096)
        catalog.append(QByteArray(4096 - catalog.size(), '\0'));
    // The chain is zeros except for the JPEG at offset 12; the thumbnail comes back from after
    // these 12 bytes, which the startsWith checks rely on.
    QByteArray data(qsizetype(shape.sectors) * Sector, '\0');
    data.replace(12, jpeg.size(), jpeg);

    // Four 128-byte entries fit in a sector, and the directory holds the root, the catalog and one
    // entry per stream, rounded up: 200 streams give (2 + 200 + 3) / 4 = 51 sectors.
    const int dirSectors = (2 + shape.streams + 3) / 4;
    // Whole sectors, rounded up: 200 records make 16 + 200 * 36 = 7216 bytes and take 15.
    const int catalogSectors = int((catalog.size() + Sector - 1) / Sector);
    int fatSectors = 1;
    // A FAT sector holds 128 entries and must also describe the FAT sectors themselves; for 200
    // streams over 2048 sectors, 17 sectors give 2176 entries for 17 + 51 + 15 + 2048 = 2131
    // sectors, while 16 give only 2048.
    while (fatSectors * (Sector / 4) < fatSectors + dirSectors + catalogSectors + shape.sectors)
        ++fatSectors;
    // The header's own list has room for 109 FAT sector ids, filled at the end; more FAT sectors
    // would not be reachable.
    Q_ASSERT(fatSectors <= 109);
    // The FAT follows the header, so sector ids 0 to fatSectors - 1 are marked as FAT sectors.
    QList<quint32> fat(fatSectors, FatSector);
    // Appends one chain at the next free sector ids, each entry pointing to the next; the last
    // ends the chain or, with loops, points back to the first, and the first id is returned as the
    // chain's start.
    auto chain = [&fat](int length, bool loops) {
        const quint32 first = quint32(fat.size());
        for (int i = 0; i < length; ++i)
            fat.append(i + 1 < length ? first + i + 1 : loops ? first : EndOfChain);
        return first;
    };
    // The three chains must be made in the order their sectors are appended to the file:
    // directory, catalog, data.
    const quint32 dirStart = chain(dirSectors, false);
    const quint32 catalogStart = chain(catalogSectors, false);
    const quint32 dataStart = chain(shape.sectors, shape.loops);
    fat.resize(fatSectors * (Sector / 4), Free);
    // The header sector plus every other sector; the assert at the end compares it with the bytes
    // produced.
    const qint64 fileSize =
        qint64(1 + fat.size() / (Sector / 4) + dirSectors + catalogSectors + shape.sectors) *
        Sector;

    // Builds one 128-byte directory entry: the UTF-16 name at 0, its byte length with the
    // terminator at 64, the type at 66, left, right and child ids at 68, 72 and 76, start sector
    // at 116 and size at 120.
    auto entry = [](const QString &name, quint8 type, quint32 start, qint64 size, quint32 child,
                    quint32 right) {
        QByteArray e(128, '\0');
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian<quint16>(name.at(i).unicode(), e.data() + 2 * i);
        qToLittleEndian<quint16>(quint16(2 * name.size() + 2), e.data() + 64);
        e[66] = char(type);
        e[67] = 1; // black
        qToLittleEndian<quint32>(Free, e.data() + 68);
        qToLittleEndian<quint32>(right, e.data() + 72);
        qToLittleEndian<quint32>(child, e.data() + 76);
        qToLittleEndian<quint32>(start, e.data() + 116);
        qToLittleEndian<quint32>(quint32(size), e.data() + 120);
        return e;
    };
    // Every thumbnail stream gets the same start sector and this size, so all of them read the
    // same sectors.
    const qint64 streamSize = shape.declaredSize == -1   ? data.size()
                              : shape.declaredSize == -2 ? fileSize
                                                         : shape.declaredSize;
    // The root (type 5) has the catalog at index 1 as its child; the catalog (type 2) points right
    // to stream 1 at index 2, and stream k at index k + 1 points to k + 2, forming one sibling
    // list.
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, EndOfChain, 0, 1, Free);
    dir += entry(QStringLiteral("Catalog"), 2, catalogStart, catalog.size(), Free,
                 shape.streams > 0 ? 2 : Free);
    for (int k = 1; k <= shape.streams; ++k)
        dir += entry(thumbStreamName(k), 2, dataStart, streamSize, Free,
                     k < shape.streams ? quint32(k + 2) : Free);
    dir.resize(qsizetype(dirSectors) * Sector, '\0');

    QByteArray header(Sector, '\0');
    // The fixed compound-file signature the reader checks; the notACompoundFile rows reuse it.
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    char *h = header.data();
    qToLittleEndian<quint16>(0x3E, h + 24);
    qToLittleEndian<quint16>(3, h + 26);
    qToLittleEndian<quint16>(0xFFFE, h + 28);
    // A sector shift of 9 gives 2^9 = 512 bytes, matching Sector.
    qToLittleEndian<quint16>(9, h + 30);
    qToLittleEndian<quint16>(6, h + 32);
    // Number of FAT sectors, first directory sector, the 4096-byte cutoff that keeps the padded
    // catalog out of the mini stream, and end-of-chain for both the mini FAT and extra FAT-list
    // sectors.
    qToLittleEndian<quint32>(quint32(fatSectors), h + 44);
    qToLittleEndian<quint32>(dirStart, h + 48);
    qToLittleEndian<quint32>(4096, h + 56);
    qToLittleEndian<quint32>(EndOfChain, h + 60);
    qToLittleEndian<quint32>(EndOfChain, h + 68);
    for (int i = 0; i < 109; ++i)
        qToLittleEndian<quint32>(i < fatSectors ? quint32(i) : Free, h + 76 + 4 * i);

    // Sectors must be laid out in the order chain gave their ids: header, FAT, directory, catalog
    // padded to whole sectors, data.
    QByteArray file = header;
    for (const quint32 next : std::as_const(fat)) {
        char b[4];
        qToLittleEndian<quint32>(next, b);
        file.append(b, 4);
    }
    file += dir;
    file += catalog;
    file.resize(file.size() + (catalogSectors * Sector - catalog.size()), '\0');
    file += data;
    Q_ASSERT(file.size() == fileSize);
    return file;
}

QByteArray smallJpeg()
{
    // A 96 x 64 JPEG, small enough to fit in the chain after its 12-byte header.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return jpeg;
}

// Resets the process's peak resident size; false where the system cannot.
bool resetPeakMemory()
{
    // Writing "5" to this Linux file resets the peak resident size; where it is missing or not
    // writable, open or write fails and the memory check is skipped.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The peak resident size in kB since the last reset.
qint64 peakMemoryKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Lets QTest hold SharedChain values in a data column, as addColumn and QFETCH need.
Q_DECLARE_METATYPE(SharedChain)

class TestThumbsDb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs each slot once per row of the _data slot of the same name.
    void corpusFiles_data();
    void corpusFiles();
    void version7CatalogYieldsEveryThumbnail();
    void streamNames_data();
    void streamNames();
    void timeWindow_data();
    void timeWindow();
    void brokenCatalogs_data();
    void brokenCatalogs();
    void firstOfTwoNamesWins();
    void enumerationAndLookupInAFolder();
    void folderWithoutCatalog();
    void notACompoundFile_data();
    void notACompoundFile();
    void damagedCopiesAreReadSafely();
    void sharedSectorChains_data();
    void sharedSectorChains();
    void onlyTheStreamsAskedForAreRead();
};

void TestThumbsDb::corpusFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("records");
    // Only the version 7 catalog opens; every other row must fail with an error and no records.
    QTest::newRow("XP, version 7") << "twelvemonkeys_Thumbs.db" << true << 9;
    QTest::newRow("version 6, one record") << "povray-projects_test_Thumbs.db" << false << 0;
    QTest::newRow("version 6, 154 records")
        << "povray-projects_ZooTV_stage1_Thumbs.db" << false << 0;
    QTest::newRow("Vista, 4 streams") << "quantlet_QID-1683_vista_Thumbs.db" << false << 0;
    QTest::newRow("Vista, 3 streams") << "quantlet_QID-1234_vista_Thumbs.db" << false << 0;
    QTest::newRow("empty compound file") << "quantlet_QID-1744_vista_empty_Thumbs.db" << false << 0;
}

void TestThumbsDb::corpusFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, open);
    QFETCH(int, records);
    if (!QFileInfo::exists(corpus(file)))
        QSKIP("corpus not present");
    ThumbsDbFile db(corpus(file));
    const ThumbsCatalog &c = db.catalog();
    QCOMPARE(c.isOpen, open);
    QCOMPARE(c.error.isEmpty(), open);
    QCOMPARE(c.names.size(), records);
    QCOMPARE(c.times.size(), records);
    // The free function readThumbsCatalog must find the same names as ThumbsDbFile.
    QCOMPARE(readThumbsCatalog(corpus(file)).names, c.names);
    // Every record has its thumbnail; a sound file gives all of them for
    // no more than its own size.
    int thumbs = 0;
    // Entries are numbered from 1.
    for (int k = 1; k <= records; ++k)
        thumbs += db.readThumb(k).isEmpty() ? 0 : 1;
    QCOMPARE(thumbs, records);
    QVERIFY(db.bytesRead() <= db.fileSize());
}

void TestThumbsDb::version7CatalogYieldsEveryThumbnail()
{
    if (!QFileInfo::exists(corpus("twelvemonkeys_Thumbs.db")))
        QSKIP("corpus not present");
    ThumbsDbFile db(corpus("twelvemonkeys_Thumbs.db"));
    const ThumbsCatalog &c = db.catalog();
    QVERIFY2(c.isOpen, qPrintable(c.error));
    QCOMPARE(c.recordCount, 9u);
    QCOMPARE(c.catalogWidth, 96u);
    QCOMPARE(c.catalogHeight, 96u);
    const QStringList names{"{A42CD7B6-E9B9-4D02-B7A6-288B71AD28BA}",
                            "CoffeeBean.bmp",
                            "JavaCup.ico",
                            "office_05.gif",
                            "sunflower.jpg",
                            "test.jpg",
                            "test.png",
                            "test.tif",
                            "test.wmf"};
    QCOMPARE(c.names, names);
    const QList<QSize> sizes{{96, 96}, {96, 96}, {16, 16}, {96, 45}, {63, 96},
                             {96, 96}, {96, 64}, {96, 96}, {96, 77}};
    // readThumb takes 1-based entries, so names.at(i) pairs with entry i + 1.
    for (int i = 0; i < c.names.size(); ++i)
        QCOMPARE(decodeCatalogJpeg(db.readThumb(i + 1)).size(), sizes.at(i));
    // Times are compared in UTC so the test passes in any time zone, while the values returned are
    // in local time.
    QCOMPARE(c.times.at(1).toUTC(), QDateTime(QDate(2005, 12, 14), QTime(13, 25, 2), Qt::UTC));
    QCOMPARE(c.times.at(4).toUTC(), QDateTime(QDate(1998, 10, 22), QTime(1, 2), Qt::UTC));
    QCOMPARE(c.times.at(0).toUTC(), QDateTime(QDate(2006, 8, 30), QTime(15, 50, 17, 469), Qt::UTC));
    QCOMPARE(c.times.at(0).timeSpec(), Qt::LocalTime);
}

void TestThumbsDb::streamNames_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("stream");
    // thumbStreamName writes the decimal digits in reverse: 12 gives "21", 105 gives "501", and 10
    // gives "01" with its leading zero kept.
    QTest::newRow("1") << 1 << "1";
    QTest::newRow("10") << 10 << "01";
    QTest::newRow("12") << 12 << "21";
    QTest::newRow("105") << 105 << "501";
}

void TestThumbsDb::streamNames()
{
    QFETCH(int, entry);
    QFETCH(QString, stream);
    QCOMPARE(thumbStreamName(entry), stream);
}

void TestThumbsDb::timeWindow_data()
{
    QTest::addColumn<QTime>("catalogTime");
    QTest::addColumn<bool>("fits");
    // The window runs from the listed minute to 60 seconds after it, both ends included: for
    // 10:15, 10:15:00 to 10:16:00 fit, 10:14:59 and 10:16:01 do not.
    QTest::newRow("same minute, :00") << QTime(10, 15, 0) << true;
    QTest::newRow("same minute, :42") << QTime(10, 15, 42) << true;
    QTest::newRow("next minute, :00") << QTime(10, 16, 0) << true;
    QTest::newRow("one second earlier") << QTime(10, 14, 59) << false;
    QTest::newRow("61 seconds later") << QTime(10, 16, 1) << false;
}

void TestThumbsDb::timeWindow()
{
    QFETCH(QTime, catalogTime);
    QFETCH(bool, fits);
    const ThumbsCatalog c =
        parseThumbsCatalog(catalogStream({{"Photo.JPG", QDateTime(Listed.date(), catalogTime)}}));
    QVERIFY(c.isOpen);
    // Letter case is ignored, so "photo.jpg" finds "Photo.JPG"; the result is the 0-based record
    // index, or -1.
    QCOMPARE(c.entryForName(QStringLiteral("photo.jpg"), true, Listed), fits ? 0 : -1);
    // Without the time check any time fits.
    QCOMPARE(c.entryForName(QStringLiteral("photo.jpg"), false, {}), 0);
    // Time check with an unreadable modification time finds nothing.
    QCOMPARE(c.entryForName(QStringLiteral("photo.jpg"), true, QDateTime()), -1);
}

void TestThumbsDb::brokenCatalogs_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("records");
    const Record a{"a.jpg", Listed};
    const Record b{"b.jpg", Listed};
    QTest::newRow("no records") << catalogStream({}) << true << 0;
    QTest::newRow("two records") << catalogStream({a, b}) << true << 2;
    // Fifteen bytes, one short of the 16-byte header.
    QTest::newRow("shorter than the header") << catalogStream({}).left(15) << false << 0;
    QTest::newRow("version 6") << catalogStream({a}, 16, 6) << false << 0;
    QTest::newRow("header size 24") << catalogStream({a}, 24, 7) << false << 0;
    QTest::newRow("count beyond the stream")
        << catalogStream({a}, 16, 7, 0xFFFFFFFFLL) << false << 0;
    QTest::newRow("count one too many") << catalogStream({a, b}, 16, 7, 3) << false << 0;
    // Fewer than 20 bytes cannot hold the fixed part and the trailer.
    QTest::newRow("record length below 20") << catalogStream({{"a.jpg", Listed, 19}}) << false << 0;
    QTest::newRow("record length past the end")
        << catalogStream({{"a.jpg", Listed, 400}}) << false << 0;
    // 261 units is the longest name accepted.
    QTest::newRow("name of 261 units")
        << catalogStream({{QString(261, u'n'), Listed}}) << true << 1;
    QTest::newRow("name of 262 units")
        << catalogStream({{QString(262, u'n'), Listed}}) << false << 0;
    // Cutting three bytes leaves the last record's trailer short, and the whole stream is
    // rejected.
    QTest::newRow("stream cut in the last record")
        << catalogStream({a, b}).chopped(3) << false << 0;
}

void TestThumbsDb::brokenCatalogs()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, open);
    QFETCH(int, records);
    const ThumbsCatalog c = parseThumbsCatalog(stream);
    QCOMPARE(c.isOpen, open);
    QCOMPARE(c.error.isEmpty(), open);
    if (open)
        QCOMPARE(c.names.size(), records);
    else
        QCOMPARE(c.entryForName(QStringLiteral("a.jpg"), false, {}), -1);
}

void TestThumbsDb::firstOfTwoNamesWins()
{
    // The name is cut at its first zero unit, the rest of the record skipped.
    const ThumbsCatalog c =
        parseThumbsCatalog(catalogStream({{"x.jpg", Listed.addDays(-3)},
                                          {QStringLiteral("a.jpg") + QChar(0) + "junk", Listed},
                                          {"A.JPG", Listed.addDays(-1)}}));
    QVERIFY(c.isOpen);
    // The name stops at its zero unit and "junk" is dropped.
    QCOMPARE(c.names.at(1), QStringLiteral("a.jpg"));
    QCOMPARE(c.entryForName(QStringLiteral("a.jpg"), false, {}), 1);
    QCOMPARE(c.entryForName(QStringLiteral("A.jpg"), true, Listed), 1);
    // The first record decides: an older duplicate behind it is not tried.
    QCOMPARE(c.entryForName(QStringLiteral("a.jpg"), true, Listed.addDays(-1)), -1);
}

void TestThumbsDb::enumerationAndLookupInAFolder()
{
    if (!QFileInfo::exists(corpus("twelvemonkeys_Thumbs.db")))
        QSKIP("corpus not present");
    QTemporaryDir dir;
    // Three of the nine sample files are created empty beside the copy, one in another letter
    // case.
    QVERIFY(QFile::copy(corpus("twelvemonkeys_Thumbs.db"), dir.filePath("Thumbs.db")));
    // Three of the nine files are there, one in another letter case.
    for (const char *name : {"CoffeeBean.bmp", "SUNFLOWER.JPG", "test.tif"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FolderThumbsDb db;
    QString name;
    // Entries whose file exists are returned in catalog order as 1-based numbers: CoffeeBean.bmp
    // is 2, sunflower.jpg 5, test.tif 8.
    QCOMPARE(db.findFirstEntry(dir.path(), &name), 2);
    QCOMPARE(name, QStringLiteral("CoffeeBean.bmp"));
    QCOMPARE(db.findNextEntry(dir.path(), &name), 5);
    QCOMPARE(name, QStringLiteral("SUNFLOWER.JPG")); // the name on disk
    QCOMPARE(db.findNextEntry(dir.path(), &name), 8);
    QCOMPARE(db.findNextEntry(dir.path(), &name), -1);
    // A trailing slash names the same folder; catalogFolder keeps it with the slash.
    QCOMPARE(db.findFirstEntry(dir.path() + "/", &name), 2); // same folder, not reloaded
    QCOMPARE(db.catalogFolder(), dir.path() + "/");

    // A record whose file is gone is still found by name.
    QCOMPARE(db.entryForName(QStringLiteral("test.png"), false, {}), QStringLiteral("7"));
    QString recordName;
    QVERIFY(!db.readEntryThumb(dir.path(), 7, &recordName).isEmpty());
    QCOMPARE(recordName, QStringLiteral("test.png"));
    // Nine records: 10 lies past them and 0 before the first.
    QVERIFY(db.readEntryThumb(dir.path(), 10).isEmpty());
    QVERIFY(db.readEntryThumb(dir.path(), 0).isEmpty());

    // The look-up of a single file: the time must fit the listed minute.
    const QDateTime recorded = db.catalog().times.at(4);
    // Record 5 is sunflower.jpg; dropping seconds and milliseconds puts its time inside the listed
    // minute's window, while a minute later the window starts after it.
    QDateTime listed = recorded;
    listed.setTime(QTime(recorded.time().hour(), recorded.time().minute()));
    const QString path = dir.filePath("sunflower.jpg");
    QCOMPARE(decodeCatalogJpeg(db.lookupThumb(path, true, listed)).size(), QSize(63, 96));
    QVERIFY(db.lookupThumb(path, true, listed.addSecs(60)).isEmpty());
    QVERIFY(!db.lookupThumb(path, false, {}).isEmpty());
    QVERIFY(db.lookupThumb(dir.filePath("other.jpg"), false, {}).isEmpty());
}

void TestThumbsDb::folderWithoutCatalog()
{
    QTemporaryDir dir;
    FolderThumbsDb db;
    db.openFolder(dir.path());
    QVERIFY(!db.isOpen());
    QCOMPARE(db.findFirstEntry(dir.path()), -1);
    QVERIFY(db.lookupThumb(dir.filePath("a.jpg"), false, {}).isEmpty());
    // The folder is not tried again while it stays the current one.
    if (QFileInfo::exists(corpus("twelvemonkeys_Thumbs.db"))) {
        QVERIFY(QFile::copy(corpus("twelvemonkeys_Thumbs.db"), dir.filePath("thumbs.db")));
        QCOMPARE(db.findFirstEntry(dir.path()), -1);
        FolderThumbsDb fresh;
        // A new object opens the same folder, so the -1 came from remembering the failed folder,
        // not from the lowercase file name.
        fresh.openFolder(dir.path());
        QVERIFY(fresh.isOpen());
    }
}

void TestThumbsDb::notACompoundFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("not a compound file at all\n");
    QByteArray header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // Signature then zeros, too short for a header; the next row fills ids and sizes with 0xFF
    // bytes.
    QTest::newRow("compound signature, truncated") << header + QByteArray(100, '\0');
    QTest::newRow("compound signature, rubbish") << header + QByteArray(4096, '\xFF');
}

void TestThumbsDb::notACompoundFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile f(dir.filePath("Thumbs.db"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const ThumbsCatalog c = readThumbsCatalog(f.fileName());
    QVERIFY(!c.isOpen);
    QVERIFY(!c.error.isEmpty());
}

void TestThumbsDb::damagedCopiesAreReadSafely()
{
    // Bytes of a real catalog changed at random places: whatever comes back
    // is consistent, and nothing reads outside what was loaded.
    if (!QFileInfo::exists(corpus("twelvemonkeys_Thumbs.db")))
        QSKIP("corpus not present");
    QFile in(corpus("twelvemonkeys_Thumbs.db"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    const QByteArray stream = catalogStream({{"a.jpg", Listed}, {"b.jpg", Listed}});
    QTemporaryDir dir;
    const QString path = dir.filePath("Thumbs.db");
    // A fixed seed and a linear congruential step make the same damage on every run, so a failure
    // can be repeated.
    quint32 seed = 7;
    auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
    for (int round = 0; round < 150; ++round) {
        QByteArray bytes = original;
        QByteArray catalog = stream;
        // Each round changes 1 + round % 8 bytes in both the file and the built catalog, position
        // and value taken from separate steps.
        for (int k = 0; k < 1 + round % 8; ++k) {
            bytes[next() % bytes.size()] = char(next() >> 24);
            catalog[next() % catalog.size()] = char(next() >> 24);
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Every tenth round also truncates the file at a random length, which can be zero.
        out.write(round % 10 == 9 ? bytes.left(next() % bytes.size()) : bytes);
        out.close();
        ThumbsDbFile db(path);
        for (const ThumbsCatalog &c : {db.catalog(), parseThumbsCatalog(catalog)}) {
            QCOMPARE(c.isOpen, c.error.isEmpty());
            QCOMPARE(c.names.size(), c.times.size());
            QVERIFY(c.names.size() <= qsizetype(c.recordCount));
        }
        for (int k = 1; k <= db.catalog().names.size(); ++k)
            decodeCatalogJpeg(db.readThumb(k));
        QVERIFY(db.bytesRead() <= db.readAllowance());
    }
}

void TestThumbsDb::sharedSectorChains_data()
{
    QTest::addColumn<SharedChain>("shape");
    QTest::addColumn<bool>("readable"); // the shared stream gives its JPEG
    // 200 streams of 1 MB each in a file of about 1 MB: read whole, they
    // would take 200 MB.
    QTest::newRow("200 streams share one chain") << SharedChain{200, 2048} << true;
    QTest::newRow("the shared chain loops") << SharedChain{200, 2048, true} << true;
    // Each stream claims the whole file's size, more than its 64-sector chain holds, and no
    // thumbnail may come back.
    QTest::newRow("streams claim the whole file") << SharedChain{200, 64, false, -2} << false;
    QTest::newRow("streams claim more than the file")
        << SharedChain{200, 64, false, 0x7FFFFFFF} << false;
}

void TestThumbsDb::sharedSectorChains()
{
    QFETCH(SharedChain, shape);
    QFETCH(bool, readable);
    const QByteArray jpeg = smallJpeg();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Thumbs.db"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(sharedChainFile(shape, jpeg)) > 0);
    }

    const bool measured = resetPeakMemory();
    const qint64 before = peakMemoryKb();
    ThumbsDbFile db(path);
    QVERIFY2(db.catalog().isOpen, qPrintable(db.catalog().error));
    QCOMPARE(db.catalog().names.size(), shape.streams);
    QList<int> read;
    for (int k = 1; k <= shape.streams; ++k) {
        const QByteArray thumb = db.readThumb(k);
        if (!thumb.isEmpty()) {
            QVERIFY(thumb.startsWith(jpeg));
            read << k;
        }
    }
    // A 2048-sector chain makes a file of 2132 sectors, 1,091,584 bytes, so about four 1 MB
    // streams fit this limit.
    const qint64 limit = 4 * db.fileSize() + 64 * 1024;
    QVERIFY2(db.bytesRead() <= limit, qPrintable(QStringLiteral("%1 bytes read from a file of %2")
                                                     .arg(db.bytesRead())
                                                     .arg(db.fileSize())));
    if (readable) {
        // The first streams are read until the allowance is spent, no more.
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.first(), 1);
        QVERIFY2(read.size() <= 4, qPrintable(QString::number(read.size())));
        // A stream read before is read again without counting twice.
        const qint64 spent = db.bytesRead();
        QVERIFY(db.readThumb(1).startsWith(jpeg));
        QCOMPARE(db.bytesRead(), spent);
    } else {
        QVERIFY(read.isEmpty());
    }
    // Checked only when the peak could be reset and read; 64 MB is far below the 200 MB that
    // reading every stream whole would take.
    if (measured && before > 0)
        QVERIFY2(peakMemoryKb() - before < 64 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 kB").arg(peakMemoryKb() - before)));
}

void TestThumbsDb::onlyTheStreamsAskedForAreRead()
{
    if (!QFileInfo::exists(corpus("twelvemonkeys_Thumbs.db")))
        QSKIP("corpus not present");
    // Opening reads the catalog alone; a look-up reads its one stream.
    QTemporaryDir dir;
    QVERIFY(QFile::copy(corpus("twelvemonkeys_Thumbs.db"), dir.filePath("Thumbs.db")));
    FolderThumbsDb db;
    db.openFolder(dir.path());
    QVERIFY(db.isOpen());
    const qint64 catalogOnly = db.bytesRead();
    // The catalog of nine records alone fits in this range.
    QVERIFY(catalogOnly > 16 && catalogOnly < 1024);
    const QByteArray sunflower = db.lookupThumb(dir.filePath("sunflower.jpg"), false, {});
    QCOMPARE(decodeCatalogJpeg(sunflower).size(), QSize(63, 96));
    // The one look-up adds only its stream: the 12-byte header and the JPEG returned.
    QCOMPARE(db.bytesRead(), catalogOnly + 12 + sunflower.size());
    // Entry 5 is sunflower.jpg; reading it again returns the same bytes without counting them
    // twice.
    QCOMPARE(db.readEntryThumb(dir.path(), 5), sunflower);
    QCOMPARE(db.bytesRead(), catalogOnly + 12 + sunflower.size());
}

QTEST_GUILESS_MAIN(TestThumbsDb)
#include "tst_thumbsdb.moc"
