/*
 * Tests the thumbnail cache's two on-disk stores: a data file of 6000-byte slots in a ring of
 * 3000, each slot holding a little-endian length and then the JPEG bytes, and a text index that
 * maps folder groups and their entries to slots. init gives each test a fresh temporary directory.
 * Most tests then build a ThumbnailCacheIndex and a ThumbnailCacheData over its two files, passing
 * the index's storedNextSlot to the data constructor, and follow the order findEntry, appendThumb,
 * storeEntry, saveIndex. Other tests write damaged, huge or cut files directly, or cap file size
 * with FileSizeLimit. They check that loading stays within its bounds and that a failed write
 * leaves earlier bytes as they were. The helpers read and write whole files, set file times, pull
 * the quantisation table out of a JPEG and read Linux peak memory.
 */
#include "thumbnailcache.h"

#include "filesizelimit.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QThread>

#include <utime.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE here is recorded by QTest, but it returns only from this helper,
// not from the calling test.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Data of a given length that stands in for a JPEG (the store does not look
// inside).
QByteArray blob(int length, char fill = 'j')
{
    return QByteArray(length, fill);
}

// Creates the file if it is absent, then sets both its access and modification times to the given
// moment in whole seconds, so packedFileTimeOf later reads a known value.
void touch(const QString &path, const QDateTime &time)
{
    QFile f(path);
    if (!f.exists()) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
    }
    // utimbuf's two fields are the access time and then the modification time; both get the same
    // seconds since the epoch.
    struct utimbuf t
    {
        time.toSecsSinceEpoch(), time.toSecsSinceEpoch()
    };
    QCOMPARE(utime(QFile::encodeName(path).constData(), &t), 0);
}

// Empty sample-image paths and zero times, used for entries that are plain files rather than
// folder entries.
const std::array<QString, 4> NoImages{};
const std::array<qint32, 4> NoTimes{};

// The luminance quantisation table of a JPEG, its 64 values sorted (the
// order in the file does not matter here); empty when there is none.
QList<int> lumaTable(const QByteArray &jpeg)
{
    // Starts just past the two-byte start-of-image marker and walks the marker segments. Each
    // segment is 0xFF, a marker byte, then a big-endian length that counts itself but not the two
    // marker bytes.
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (d[at] != 0xFF)
            return {};
        const int marker = d[at + 1];
        const int length = qFromBigEndian<quint16>(d + at + 2);
        if (marker == 0xDA) // start of scan: no more tables
            return {};
        // One segment may hold several tables; the loop stops at the first 8-bit table numbered 0
        // and ignores the others.
        if (marker == 0xDB) {
            // Tables of 8-bit values: one byte of precision and number, 64 values.
            for (qsizetype t = at + 4; t + 65 <= at + 2 + length; t += 65) {
                if (d[t] != 0) // 16-bit values or not table 0
                    continue;
                QList<int> values;
                for (int i = 0; i < 64; ++i)
                    values << d[t + 1 + i];
                std::sort(values.begin(), values.end());
                return values;
            }
        }
        // Jumps over the two marker bytes plus the segment length; a byte that is not 0xFF where
        // the next marker should be ends the search with an empty list.
        at += 2 + length;
    }
    return {};
}

// The luminance table the JPEG standard suggests, scaled to a quality the way
// the Independent JPEG Group's library scales it, sorted.
QList<int> standardLumaTable(int quality)
{
    static const int base[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    // Example: quality 90 gives scale 200 - 180 = 20, so a base value of 16 becomes (320 + 50) /
    // 100 = 3 in integer division. Quality 50 gives scale 100 and leaves the table as it is, and
    // quality 25 gives 5000 / 25 = 200, which doubles it.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QList<int> values;
    for (const int b : base)
        values << std::clamp((b * scale + 50) / 100, 1, 255);
    std::sort(values.begin(), values.end());
    return values;
}

// Resets the process's peak resident size; false where the system cannot.
bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Reports false when procfs is absent or the write is refused; hugeIndexIsReadWithinItsBounds
    // then skips its memory check.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The peak resident size in kB since the last reset.
qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Takes the first word after the "VmHWM:" label, which drops the unit; gives -1 when the file
    // or the line is missing.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Each slot works on the files of one temporary directory. Data-driven slots pair with a _data
// function that lists their rows.
class TestThumbnailCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstRunWritesTheDocumentedBytes();
    void aFreshInstanceReadsWhatTheLastOneWrote();
    void ringWrapsAfter3000Slots();
    void slotSizeLimit();
    void nextSlotClamps_data();
    void nextSlotClamps();
    void unreadableSlots_data();
    void unreadableSlots();
    void ownerStampRejectsAnotherEntrysPicture();
    void indexParsing_data();
    void indexParsing();
    void modifiedTextMustMatchExactly();
    void folderEntryValidation();
    void unknownFolderGroupIsNotSaved();
    void groupOfAVanishedFolderIsDropped();
    void staleEntryPositionStoresANewEntry();
    void saveReplacesTheIndexWhole();
    void storableNames_data();
    void storableNames();
    void packedTimes_data();
    void packedTimes();
    void cacheJpegIsBaselineColour();
    void damagedIndexAndDataAreReadSafely();
    void fullDiskKeepsTheOldIndex();
    void readErrorEndsTheIndex();
    void hugeIndexIsReadWithinItsBounds_data();
    void hugeIndexIsReadWithinItsBounds();
    void failedDataWritesAreNoSlots_data();
    void failedDataWritesAreNoSlots();

private:
    // The fixed file names the cache uses, inside the per-test directory.
    QString dataPath() const { return m_dir->filePath("TmpData.$"); }
    QString indexPath() const { return m_dir->filePath("DataIDX.$"); }
    // Ends in a slash, the form the index's "?" folder lines use and the form that findEntry and
    // storeEntry are given.
    QString folder() const { return m_dir->path() + "/"; }
    // Held by pointer so init can make a new directory before every test, and before every data
    // row, so no file carries over between them.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestThumbnailCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestThumbnailCache::firstRunWritesTheDocumentedBytes()
{
    // On a first run the index constructor creates its file while the data file stays empty; the
    // data starts at slot 0 with 2999 as its last slot.
    ThumbnailCacheIndex index(indexPath());
    ThumbnailCacheData data(dataPath(), index.storedNextSlot());
    QVERIFY(data.isOpen());
    QVERIFY(QFileInfo::exists(indexPath()));
    QCOMPARE(QFileInfo(dataPath()).size(), 0);
    QCOMPARE(index.storedNextSlot(), 0);
    QCOMPARE(data.lastSlot(), 2999);

    const QByteArray jpeg = blob(1234);
    // A miss reports slot and entryPos as -1. Its folderPos is still valid and goes to storeEntry,
    // so the new entry joins that folder's group.
    const CacheLookup miss = index.findEntry(folder(), "a.jpg", " 1/2/2008 10:15");
    QCOMPARE(miss.slot, -1);
    QCOMPARE(miss.entryPos, -1);
    const int slot = data.appendThumb(jpeg);
    QCOMPARE(slot, 0);
    QCOMPARE(data.nextSlot(), 1);
    index.storeEntry(folder(), "a.jpg", " 1/2/2008 10:15", NoImages, NoTimes, slot, miss.folderPos,
                     miss.entryPos);
    QVERIFY(index.saveIndex(data.nextSlot()));

    const QByteArray bytes = readAll(dataPath());
    // Exactly one slot is written in full: 6000 bytes, of which the first 4 hold the length 1234,
    // the next 1234 the JPEG, and the rest padding.
    QCOMPARE(bytes.size(), 6000);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData()), 1234);
    QCOMPARE(bytes.mid(4, 1234), jpeg);
    // The first line is the next slot (1). Then comes a "?" line per folder and, per entry, eleven
    // bar-separated fields: name, modified text, slot, four image paths and four packed times.
    // Every line ends in CRLF.
    QCOMPARE(readAll(indexPath()),
             "1\r\n?" + folder().toUtf8() + "\r\na.jpg| 1/2/2008 10:15|0|||||0|0|0|0\r\n");
}

void TestThumbnailCache::aFreshInstanceReadsWhatTheLastOneWrote()
{
    // A subfolder with one image whose packed time is recorded, so the folder entry can later be
    // checked against the file on disk.
    const QString sub = folder() + "sub/";
    QVERIFY(QDir().mkpath(sub));
    touch(sub + "x.jpg", QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10)));
    qint32 xTime = 0;
    QVERIFY(packedFileTimeOf(sub + "x.jpg", &xTime));
    {
        ThumbnailCacheIndex index(indexPath());
        ThumbnailCacheData data(dataPath(), index.storedNextSlot());
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("f%1.jpg").arg(i);
            const CacheLookup at = index.findEntry(folder(), name, " t");
            // Each file's picture is stamped with an owner key made from its folder and name; the
            // folder entry's picture below is written without one.
            const int slot =
                data.appendThumb(blob(100 + i, char('a' + i)), cacheOwnerKey(folder(), name));
            index.storeEntry(folder(), name, " t", NoImages, NoTimes, slot, at.folderPos,
                             at.entryPos);
        }
        const CacheLookup at = index.findEntry(folder(), "sub", QString());
        const int slot = data.appendThumb(blob(300, 'F'));
        // Folder entries have an empty modified text and carry up to four sample image paths, with
        // the packed time of each one.
        index.storeEntry(folder(), "sub", QString(), {sub + "x.jpg", "", "", ""}, {xTime, 0, 0, 0},
                         slot, at.folderPos, at.entryPos);
        QVERIFY(index.saveIndex(data.nextSlot()));
    }
    // The second instance reads back next slot 6 (five files and one folder), and the data file
    // resumes there.
    ThumbnailCacheIndex index(indexPath());
    ThumbnailCacheData data(dataPath(), index.storedNextSlot());
    QCOMPARE(index.storedNextSlot(), 6);
    QCOMPARE(data.nextSlot(), 6);
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i);
        const CacheLookup at = index.findEntry(folder(), name, " t");
        QCOMPARE(at.slot, i);
        QVERIFY(!at.changed);
        QCOMPARE(data.readThumb(at.slot, cacheOwnerKey(folder(), name)),
                 blob(100 + i, char('a' + i)));
    }
    const CacheLookup f = index.findEntry(folder(), "sub", QString());
    QCOMPARE(f.slot, 5);
    QVERIFY(!f.changed);
    QCOMPARE(f.changedImage, 1);
    QCOMPARE(data.readThumb(5), blob(300, 'F'));
    // slotOwner maps a slot back to the folder group and the entry position that hold it.
    QCOMPARE(index.slotOwner(5), std::make_pair(f.folderPos, f.entryPos));
}

void TestThumbnailCache::ringWrapsAfter3000Slots()
{
    ThumbnailCacheIndex index(indexPath());
    // The data store is given start slot 0 directly instead of taking it from the index.
    ThumbnailCacheData data(dataPath(), 0);
    auto store = [&](const QString &name) {
        const CacheLookup at = index.findEntry(folder(), name, " t");
        const int slot = data.appendThumb(blob(10));
        index.storeEntry(folder(), name, " t", NoImages, NoTimes, slot, at.folderPos, at.entryPos);
        return slot;
    };
    // Filling every slot grows the file to 3000 × 6000 = 18000000 bytes and wraps nextSlot back to
    // 0.
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(store(QStringLiteral("f%1").arg(i)), i);
    QCOMPARE(QFileInfo(dataPath()).size(), 18000000);
    QCOMPARE(data.nextSlot(), 0);
    // Later appends overwrite from slot 0 without growing the file. Storing into a reused slot
    // drops the entry that held it, so f0 and f1 vanish while f2 keeps slot 2.
    QCOMPARE(store("new"), 0);
    QCOMPARE(store("newer"), 1);
    QCOMPARE(QFileInfo(dataPath()).size(), 18000000);
    QCOMPARE(index.findEntry(folder(), "f0", " t").slot, -1);
    QCOMPARE(index.findEntry(folder(), "new", " t").slot, 0);
    QCOMPARE(index.findEntry(folder(), "f2", " t").slot, 2);

    QVERIFY(index.saveIndex(data.nextSlot()));
    const QByteArray saved = readAll(indexPath());
    QVERIFY(saved.startsWith("2\r\n"));
    QVERIFY(!saved.contains("\r\nf0|"));
    QVERIFY(!saved.contains("\r\nf1|"));
    QVERIFY(saved.contains("\r\nf2| t|2|"));
    QVERIFY(saved.contains("\r\nnew| t|0|"));
    // 3002 line endings: the next-slot line, one folder line, and 3000 live entries (f2 to f2999
    // plus "new" and "newer").
    QCOMPARE(saved.count("\r\n"), 2 + 3000);
}

void TestThumbnailCache::slotSizeLimit()
{
    ThumbnailCacheData data(dataPath(), 0);
    // 5996 bytes is the largest payload, since the 4-byte length plus the data exactly fill one
    // 6000-byte slot. A 5997-byte append is refused with -1 and nextSlot does not move.
    QCOMPARE(data.appendThumb(blob(5996)), 0);
    QCOMPARE(data.readThumb(0), blob(5996));
    QCOMPARE(data.appendThumb(blob(5997)), -1);
    QCOMPARE(data.nextSlot(), 1);
    // writeThumbAt refuses oversized data, slots outside 0..2999 and empty data; slot 0 and the
    // one-slot file size stay as they were.
    QVERIFY(!data.writeThumbAt(blob(5997), 0));
    QVERIFY(!data.writeThumbAt(blob(10), 3000));
    QVERIFY(!data.writeThumbAt(blob(10), -1));
    QVERIFY(!data.writeThumbAt(QByteArray(), 0));
    QCOMPARE(data.readThumb(0), blob(5996));
    QCOMPARE(QFileInfo(dataPath()).size(), 6000);
}

void TestThumbnailCache::nextSlotClamps_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("nextSlot");
    // The stored next slot is clamped to the slots the data file holds whole. 12000 bytes is two
    // slots, so 7 becomes 2, and 12500 is still two because a partial slot does not count. On a
    // full file 5000 becomes the last slot, 2999. 60000 bytes is ten slots, so 3 stays. Negative,
    // non-numeric and empty first lines give 0.
    QTest::newRow("5000 on a full file") << QByteArray("5000") << 18000000 << 2999;
    QTest::newRow("7 on a 2-slot file") << QByteArray("7") << 12000 << 2;
    QTest::newRow("7 on 2 slots and a piece") << QByteArray("7") << 12500 << 2;
    QTest::newRow("negative") << QByteArray("-5") << 60000 << 0;
    QTest::newRow("not a number") << QByteArray("seven") << 60000 << 0;
    QTest::newRow("empty index") << QByteArray() << 60000 << 0;
    QTest::newRow("3 of 10") << QByteArray("3") << 60000 << 3;
}

void TestThumbnailCache::nextSlotClamps()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(int, dataSize);
    QFETCH(int, nextSlot);
    // An empty row writes a zero-length index rather than a bare CRLF.
    writeAll(indexPath(), firstLine.isEmpty() ? QByteArray() : firstLine + "\r\n");
    writeAll(dataPath(), QByteArray(dataSize, '\0'));
    ThumbnailCacheIndex index(indexPath());
    ThumbnailCacheData data(dataPath(), index.storedNextSlot());
    QCOMPARE(data.nextSlot(), nextSlot);
    // The first append lands on the clamped slot, so the constructor's value is the one used for
    // writing.
    QCOMPARE(data.appendThumb(blob(20)), nextSlot);
}

void TestThumbnailCache::unreadableSlots_data()
{
    QTest::addColumn<qint32>("storedLength");
    QTest::addColumn<bool>("readable");
    // A stored length reads back only from 1 to 5996. Zero, negative lengths and lengths that
    // would run past the 6000-byte slot read as empty.
    QTest::newRow("1") << 1 << true;
    QTest::newRow("5996") << 5996 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("5997, into the next slot") << 5997 << false;
    QTest::newRow("6000") << 6000 << false;
    QTest::newRow("huge") << 0x7FFFFFFF << false;
}

void TestThumbnailCache::unreadableSlots()
{
    QFETCH(qint32, storedLength);
    QFETCH(bool, readable);
    // Three slots of filler, with slot 1's length prefix written over bytes 6000 to 6003; start
    // slot 3 matches the slots the file holds.
    QByteArray file(3 * 6000, 'x');
    qToLittleEndian<qint32>(storedLength, file.data() + 6000);
    writeAll(dataPath(), file);
    ThumbnailCacheData data(dataPath(), 3);
    QCOMPARE(data.readThumb(1).size(), readable ? storedLength : 0);
    // Slots past the end of the file, or outside the ring, read as absent.
    QVERIFY(data.readThumb(3).isEmpty());
    QVERIFY(data.readThumb(2999).isEmpty());
    QVERIFY(data.readThumb(3000).isEmpty());
    QVERIFY(data.readThumb(-1).isEmpty());
}

void TestThumbnailCache::ownerStampRejectsAnotherEntrysPicture()
{
    ThumbnailCacheData data(dataPath(), 0);
    // The owner key depends on the folder and the name, and the same pair gives the same key
    // again.
    const quint64 a = cacheOwnerKey(folder(), "a.jpg");
    const quint64 b = cacheOwnerKey(folder(), "b.jpg");
    QVERIFY(a != b);
    QCOMPARE(cacheOwnerKey(folder(), "a.jpg"), a);
    QCOMPARE(data.appendThumb(blob(100), a), 0);
    // A stamped slot reads back for its own key and as empty for any other key; a read without a
    // key ignores the stamp.
    QCOMPARE(data.readThumb(0, a), blob(100));
    QVERIFY(data.readThumb(0, b).isEmpty());
    QCOMPARE(data.readThumb(0), blob(100));
    // A slot without a stamp (another writer, or data too long for one) is
    // taken as it is.
    QCOMPARE(data.appendThumb(blob(100)), 1);
    QCOMPARE(data.readThumb(1, b), blob(100));
    QCOMPARE(data.appendThumb(blob(5990), a), 2);
    QCOMPARE(data.readThumb(2, b), blob(5990));
}

void TestThumbnailCache::indexParsing_data()
{
    // %D is the test folder. The expected text is what a save writes back.
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<int>("nextSlot");
    // The "%D" in each row is replaced with the real test folder, because groups of folders
    // missing from disk are dropped when saving.
    QTest::newRow("round trip") << QByteArray("4\r\n?%D\r\na|m|3|||||0|0|0|0\r\n")
                                << QByteArray("?%D\r\na|m|3|||||0|0|0|0\r\n") << 4;
    // Bare LF endings are accepted on reading; saving always writes CRLF.
    QTest::newRow("LF only") << QByteArray("4\n?%D\na|m|3|||||0|0|0|0\n")
                             << QByteArray("?%D\r\na|m|3|||||0|0|0|0\r\n") << 4;
    QTest::newRow("empty file") << QByteArray() << QByteArray() << 0;
    // A non-numeric first line gives next slot 0, but the lines after it are still parsed. Short
    // entries are padded to eleven fields when saved.
    QTest::newRow("first line not a number")
        << QByteArray("x\r\n?%D\r\na|m|3\r\n") << QByteArray("?%D\r\na|m|3|||||0|0|0|0\r\n") << 0;
    // An entry line before any "?" folder line belongs to no group and is dropped.
    QTest::newRow("entry before the first folder")
        << QByteArray("1\r\na|m|3\r\n?%D\r\nb|m|4\r\n")
        << QByteArray("?%D\r\nb|m|4|||||0|0|0|0\r\n") << 1;
    // Only slots 0..2999 are kept: lines giving 3000, -1 or a non-number are dropped.
    QTest::newRow("slots 3000, -1 and x dropped")
        << QByteArray("1\r\n?%D\r\na|m|3000\r\nb|m|-1\r\nc|m|x\r\nd|m|2999\r\n")
        << QByteArray("?%D\r\nd|m|2999|||||0|0|0|0\r\n") << 1;
    // Time fields that are missing or not numbers become 0; the path field keeps its text.
    QTest::newRow("bad times become 0") << QByteArray("1\r\n?%D\r\nb|m|4|%Dq|||||7|z\r\n")
                                        << QByteArray("?%D\r\nb|m|4|%Dq||||0|7|0|0\r\n") << 1;
    // A line is split into at most eleven fields, the last taking the rest of the line, here
    // "4|5". That is not a number, so it is saved as 0.
    QTest::newRow("eleventh field keeps the rest")
        << QByteArray("1\r\n?%D\r\nb|m|4|||||1|2|3|4|5\r\n")
        << QByteArray("?%D\r\nb|m|4|||||1|2|3|0\r\n") << 1;
    // When two lines name the same slot, the later line keeps it and the earlier entry is dropped.
    QTest::newRow("a later line takes the slot over")
        << QByteArray("1\r\n?%D\r\na|m|5\r\nb|m|5\r\n")
        << QByteArray("?%D\r\nb|m|5|||||0|0|0|0\r\n") << 1;
    QTest::newRow("blank lines skipped") << QByteArray("1\r\n\r\n?%D\r\n\r\na|m|5\r\n")
                                         << QByteArray("?%D\r\na|m|5|||||0|0|0|0\r\n") << 1;
    // An overlong line is dropped whole, and parsing goes on with the next line.
    QTest::newRow("a line longer than 64 KB is dropped")
        << "1\r\n?%D\r\na|m|3|" + QByteArray(70000, 'x') + "\r\nb|m|4\r\n"
        << QByteArray("?%D\r\nb|m|4|||||0|0|0|0\r\n") << 1;
    // The length is given explicitly so the literal's embedded zero bytes are kept. The rubbish
    // yields no folder and no entry, and next slot 0.
    QTest::newRow("binary rubbish")
        << QByteArray("\xff\xfe\x00\x01|||\r\n?\x00\r\n|||\r\n", 17) << QByteArray() << 0;
}

void TestThumbnailCache::indexParsing()
{
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, saved);
    QFETCH(int, nextSlot);
    const QByteArray d = folder().toUtf8();
    writeAll(indexPath(), index.replace("%D", d));
    ThumbnailCacheIndex cache(indexPath());
    QCOMPARE(cache.storedNextSlot(), nextSlot);
    // serialize writes the number it is given as the first line, whatever next slot was read.
    QCOMPARE(cache.serialize(9), "9\r\n" + saved.replace("%D", d));
}

void TestThumbnailCache::modifiedTextMustMatchExactly()
{
    ThumbnailCacheIndex index(indexPath());
    // The modified text is compared exactly. A missing leading space or a different minute marks
    // the entry as changed, yet it is still found with its slot.
    const CacheLookup miss = index.findEntry(folder(), "a.jpg", " 1/2/2008 10:15");
    index.storeEntry(folder(), "a.jpg", " 1/2/2008 10:15", NoImages, NoTimes, 7, miss.folderPos,
                     miss.entryPos);
    QVERIFY(!index.findEntry(folder(), "a.jpg", " 1/2/2008 10:15").changed);
    QVERIFY(index.findEntry(folder(), "a.jpg", "1/2/2008 10:15").changed);
    QVERIFY(index.findEntry(folder(), "a.jpg", " 1/2/2008 10:16").changed);
    // File names are compared with their letter case here.
    QCOMPARE(index.findEntry(folder(), "A.jpg", " 1/2/2008 10:15").slot, -1);
    QCOMPARE(index.findEntry(folder(), "a.jpg", " x").slot, 7);
}

void TestThumbnailCache::folderEntryValidation()
{
    const QString sub = folder() + "sub/";
    QVERIFY(QDir().mkpath(sub));
    std::array<QString, 4> images{sub + "1.jpg", sub + "2.jpg", sub + "3.jpg", QString()};
    std::array<qint32, 4> times{};
    // Three images with different dates; the fourth path stays empty and its time 0.
    for (int k = 0; k < 3; ++k) {
        touch(images[k], QDateTime(QDate(2021, 1, 1 + k), QTime(12, 0)));
        QVERIFY(packedFileTimeOf(images[k], &times[k]));
    }
    ThumbnailCacheIndex index(indexPath());
    const CacheLookup at = index.findEntry(folder(), "sub", QString());
    index.storeEntry(folder(), "sub", QString(), images, times, 0, at.folderPos, at.entryPos);

    CacheLookup r = index.findEntry(folder(), "sub", QString());
    QVERIFY(!r.changed);
    QCOMPARE(r.changedImage, 3);
    // A newer modification time on one sample image marks the folder entry as changed.
    touch(images[2], QDateTime(QDate(2022, 1, 1), QTime(12, 0)));
    r = index.findEntry(folder(), "sub", QString());
    QVERIFY(r.changed);
    QCOMPARE(r.changedImage, 3);
    // A removed sample image also marks it as changed, and changedImage now reports 2.
    QVERIFY(QFile::remove(images[1]));
    r = index.findEntry(folder(), "sub", QString());
    QVERIFY(r.changed);
    QCOMPARE(r.changedImage, 2);
    // The slot is still reported for a changed entry, so the caller can rewrite the same slot.
    QCOMPARE(r.slot, 0);
}

void TestThumbnailCache::unknownFolderGroupIsNotSaved()
{
    ThumbnailCacheIndex index(indexPath());
    // A lookup in a folder the index lacks creates an empty group (folderPos 0) that later lookups
    // reuse. serialize leaves empty groups out, so only the next-slot line is written.
    const CacheLookup r = index.findEntry(folder(), "a.jpg", " t");
    QCOMPARE(r.slot, -1);
    QCOMPARE(r.folderPos, 0);
    QCOMPARE(index.folders().size(), 1);
    QCOMPARE(index.findEntry(folder(), "b.jpg", " t").folderPos, 0);
    QCOMPARE(index.serialize(0), QByteArray("0\r\n"));
}

void TestThumbnailCache::groupOfAVanishedFolderIsDropped()
{
    const QString gone = folder() + "gone/";
    QVERIFY(QDir().mkpath(gone));
    ThumbnailCacheIndex index(indexPath());
    for (const QString &f : {folder(), gone}) {
        const CacheLookup at = index.findEntry(f, "a.jpg", " t");
        index.storeEntry(f, "a.jpg", " t", NoImages, NoTimes, f == gone ? 1 : 2, at.folderPos,
                         at.entryPos);
    }
    // Whether a folder still exists is checked when serializing: once the subfolder is removed,
    // its whole group drops out of the text.
    QVERIFY(index.serialize(3).contains(gone.toUtf8()));
    QVERIFY(QDir(gone).removeRecursively());
    QCOMPARE(index.serialize(3), "3\r\n?" + folder().toUtf8() + "\r\na.jpg| t|2|||||0|0|0|0\r\n");
}

void TestThumbnailCache::staleEntryPositionStoresANewEntry()
{
    ThumbnailCacheIndex index(indexPath());
    CacheLookup a = index.findEntry(folder(), "a.jpg", " t");
    index.storeEntry(folder(), "a.jpg", " t", NoImages, NoTimes, 4, a.folderPos, a.entryPos);
    a = index.findEntry(folder(), "a.jpg", " t");
    // Deleted entries keep their positions in memory. Once b takes slot 4, a's old entry still
    // fills position 0, so b sits at 1, and the a stored again with stale positions is added at 2
    // instead of overwriting b.
    QCOMPARE(a.entryPos, 0);
    // b takes slot 4 over; a is gone from the index.
    const CacheLookup b = index.findEntry(folder(), "b.jpg", " t");
    index.storeEntry(folder(), "b.jpg", " t", NoImages, NoTimes, 4, b.folderPos, b.entryPos);
    QCOMPARE(index.findEntry(folder(), "a.jpg", " t").slot, -1);
    // Storing a with its old position must not write into b's slot entry.
    index.storeEntry(folder(), "a.jpg", " u", NoImages, NoTimes, 9, a.folderPos, a.entryPos);
    QCOMPARE(index.findEntry(folder(), "a.jpg", " u").slot, 9);
    QCOMPARE(index.findEntry(folder(), "b.jpg", " t").slot, 4);
    QCOMPARE(index.slotOwner(4).second, 1);
    QCOMPARE(index.slotOwner(9).second, 2);
    // Out-of-range slots are refused.
    index.storeEntry(folder(), "c.jpg", " t", NoImages, NoTimes, 3000, 0, -1);
    // With entryPos -1, slots 3000 and -1 add nothing.
    index.storeEntry(folder(), "c.jpg", " t", NoImages, NoTimes, -1, 0, -1);
    QCOMPARE(index.findEntry(folder(), "c.jpg", " t").slot, -1);
}

void TestThumbnailCache::saveReplacesTheIndexWhole()
{
    writeAll(indexPath(), "7\r\n?" + folder().toUtf8() + "\r\nold|m|5\r\n");
    ThumbnailCacheIndex index(indexPath());
    // A freshly loaded index is not dirty; storeEntry makes it dirty and a successful save clears
    // that.
    QVERIFY(!index.isDirty());
    const CacheLookup at = index.findEntry(folder(), "new", " t");
    index.storeEntry(folder(), "new", " t", NoImages, NoTimes, 6, at.folderPos, at.entryPos);
    QVERIFY(index.isDirty());
    QVERIFY(index.saveIndex(8));
    QVERIFY(!index.isDirty());
    // The file is rewritten whole: the old entry comes back padded to eleven fields, with the new
    // entry after it and the new next slot first.
    QCOMPARE(readAll(indexPath()),
             "8\r\n?" + folder().toUtf8() + "\r\nold|m|5|||||0|0|0|0\r\nnew| t|6|||||0|0|0|0\r\n");
    // Only the index file is left in the directory, so a save leaves no temporary file behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DataIDX.$"});

    // Saving into a directory that does not exist fails and fills the error text.
    ThumbnailCacheIndex nowhere(folder() + "missing/DataIDX.$");
    const CacheLookup n = nowhere.findEntry(folder(), "x", " t");
    nowhere.storeEntry(folder(), "x", " t", NoImages, NoTimes, 1, n.folderPos, n.entryPos);
    QString error;
    QVERIFY(!nowhere.saveIndex(2, &error));
    QVERIFY(!error.isEmpty());
}

void TestThumbnailCache::storableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("storable");
    // Names are refused when they contain the index's separators (bar, CR, LF), start with the "?"
    // that begins folder lines, or are empty. A "?" inside a name is allowed.
    QTest::newRow("plain") << "photo.jpg" << true;
    QTest::newRow("blanks and unicode") << " Fête d'été.jpg" << true;
    QTest::newRow("bar") << "a|b.jpg" << false;
    QTest::newRow("CR") << "a\rb.jpg" << false;
    QTest::newRow("LF") << "a\nb.jpg" << false;
    QTest::newRow("leading ?") << "?a.jpg" << false;
    QTest::newRow("inner ?") << "a?.jpg" << true;
    QTest::newRow("empty") << "" << false;
}

void TestThumbnailCache::storableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, storable);
    QCOMPARE(ThumbnailCacheIndex::canStoreName(name), storable);
}

void TestThumbnailCache::packedTimes_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint32>("packed");
    QTest::newRow("2008-02-01 10:15:42")
        << QDateTime(QDate(2008, 2, 1), QTime(10, 15, 42)) << qint32(943804917);
    QTest::newRow("odd seconds round down")
        << QDateTime(QDate(2008, 2, 1), QTime(10, 15, 43)) << qint32(943804917);
    QTest::newRow("1980-01-01") << QDateTime(QDate(1980, 1, 1), QTime(0, 0)) << qint32(33 << 16);
    QTest::newRow("2100 sets the sign bit")
        << QDateTime(QDate(2100, 1, 1), QTime(0, 0)) << qint32(-266272768);
    // Times before 1980 and invalid times pack to 0, the same value the index gives a missing
    // time.
    QTest::newRow("before 1980") << QDateTime(QDate(1979, 12, 31), QTime(23, 59)) << qint32(0);
    QTest::newRow("invalid") << QDateTime() << qint32(0);
}

void TestThumbnailCache::packedTimes()
{
    QFETCH(QDateTime, time);
    QFETCH(qint32, packed);
    QCOMPARE(packedFileTime(time), packed);
}

void TestThumbnailCache::cacheJpegIsBaselineColour()
{
    // A grey 8-bit image must still come out as a baseline JPEG (SOF0 present, SOF2 absent) with
    // three components.
    QImage grey(80, 60, QImage::Format_Grayscale8);
    grey.fill(128);
    const QByteArray jpeg = encodeCacheJpeg(grey);
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    const qsizetype sof0 = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    QVERIFY(sof0 > 0);
    QVERIFY(!jpeg.contains(QByteArray("\xFF\xC2", 2)));
    // In a SOF0 segment the component count follows the two marker bytes, the 2-byte length, the
    // 1-byte precision, the 2-byte height and the 2-byte width, which puts it at offset 9.
    QCOMPARE(int(quint8(jpeg.at(sof0 + 9))), 3); // components
    const QImage back = QImage::fromData(jpeg, "JPG");
    QCOMPARE(back.size(), QSize(80, 60));
    QVERIFY(back.allGray());
    QVERIFY(jpeg.size() < CacheMaxJpeg);
    // Quality 90, told by the quantisation table in the file.
    QCOMPARE(lumaTable(jpeg), standardLumaTable(90));
    // Shows that the tables for 85 and 90 differ, so the comparison above can tell the quality
    // apart.
    QVERIFY(standardLumaTable(90) != standardLumaTable(85));
}

void TestThumbnailCache::damagedIndexAndDataAreReadSafely()
{
    // A sane cache, then bytes changed at random places in both files: every
    // entry that survives loading points into the ring and reads as data or
    // as nothing.
    {
        ThumbnailCacheIndex index(indexPath());
        ThumbnailCacheData data(dataPath(), 0);
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("f%1.jpg").arg(i);
            const CacheLookup at = index.findEntry(folder(), name, " t");
            const int slot = data.appendThumb(blob(50 + 100 * i), cacheOwnerKey(folder(), name));
            index.storeEntry(folder(), name, " t", NoImages, NoTimes, slot, at.folderPos,
                             at.entryPos);
        }
        QVERIFY(index.saveIndex(data.nextSlot()));
    }
    const QByteArray index0 = readAll(indexPath());
    const QByteArray data0 = readAll(dataPath());
    // A fixed seed and a linear congruential step make every run change the same bytes, so a
    // failure can be repeated.
    quint32 seed = 11;
    auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
    for (int round = 0; round < 100; ++round) {
        QByteArray index1 = index0;
        QByteArray data1 = data0;
        // Each round changes 1 to 6 bytes in each file, with index bytes drawn from separators,
        // digits and signs so the damage still parses in plausible ways.
        for (int k = 0; k < 1 + round % 6; ++k) {
            index1[next() % index1.size()] = "|\r\n?0123456789x-"[next() % 17];
            data1[next() % data1.size()] = char(next() >> 24);
        }
        writeAll(indexPath(), index1);
        // In every seventh round the data file is also cut at a random length.
        writeAll(dataPath(), round % 7 == 6 ? data1.left(next() % data1.size()) : data1);
        ThumbnailCacheIndex index(indexPath());
        ThumbnailCacheData data(dataPath(), index.storedNextSlot());
        // The invariants: the next slot and every loaded entry's slot lie within 0..2999, and no
        // read returns more than CacheMaxJpeg bytes.
        QVERIFY(data.nextSlot() >= 0 && data.nextSlot() <= 2999);
        for (const ThumbnailCacheFolder &group : index.folders()) {
            for (const ThumbnailCacheEntry &e : group.Entries) {
                QVERIFY(e.Slot >= 0 && e.Slot <= 2999);
                QVERIFY(data.readThumb(e.Slot).size() <= CacheMaxJpeg);
            }
        }
        // Serializing the damaged state must also finish; its result is not checked.
        index.serialize(data.nextSlot());
    }
}

void TestThumbnailCache::fullDiskKeepsTheOldIndex()
{
    const QByteArray old = "7\r\n?" + folder().toUtf8() + "\r\nold|m|5|||||0|0|0|0\r\n";
    writeAll(indexPath(), old);
    ThumbnailCacheIndex index(indexPath());
    // One hundred new entries make the serialized index larger than 1000 bytes, so it cannot be
    // written under the cap below.
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("picture%1.jpg").arg(i);
        const CacheLookup at = index.findEntry(folder(), name, " 1/2/2008 10:15");
        index.storeEntry(folder(), name, " 1/2/2008 10:15", NoImages, NoTimes, 10 + i, at.folderPos,
                         at.entryPos);
    }
    QVERIFY(index.serialize(8).size() > 1000);
    QString error;
    bool saved = true;
    {
        // Caps the size of written files for this scope only.
        FileSizeLimit full(1000);
        saved = index.saveIndex(8, &error);
    }
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QVERIFY(index.isDirty()); // tried again at the next save
    // Neither the old index file nor the directory listing changes: the old file keeps its bytes
    // and no partial file is left.
    QCOMPARE(readAll(indexPath()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DataIDX.$"});
    // The same through the worker's entry point, and once there is room.
    {
        FileSizeLimit full(1000);
        QVERIFY(!ThumbnailCacheIndex::writeIndexFile(indexPath(), index.serialize(8)));
    }
    QCOMPARE(readAll(indexPath()), old);
    QVERIFY(index.saveIndex(8));
    // After the cap is lifted the save succeeds, and a fresh instance finds picture99 at slot 10 +
    // 99 = 109.
    QCOMPARE(ThumbnailCacheIndex(indexPath()).locateEntry(folder(), "picture99.jpg").slot, 109);
}

namespace {
// Gives its text, then fails every read without reaching its end, as a disk
// with a bad sector does.
class FailingDevice : public QIODevice
{
public:
    // Reports a size one MiB larger than its text, and atEnd is always false, so a reader relying
    // on either never sees an end; only a read's -1 can stop it.
    explicit FailingDevice(QByteArray text) : m_text(std::move(text)) {}
    qint64 size() const override { return m_text.size() + (1 << 20); }
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // Once the text has been given out, every read returns -1.
        if (m_at >= m_text.size())
            return -1;
        const qint64 n = std::min<qint64>(max, m_text.size() - m_at);
        memcpy(data, m_text.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_text;
    qint64 m_at = 0;
};
} // namespace

void TestThumbnailCache::readErrorEndsTheIndex()
{
    QTemporaryDir dir;
    ThumbnailCacheIndex index(dir.filePath(QStringLiteral("DataIDX.$")));
    // A line cut by the error, and one too long to keep, both end the read.
    for (const QByteArray &text : {QByteArray("?/photos\r\nimg"), QByteArray(100000, 'x')}) {
        // The first text is cut in the middle of an entry line; the second is 100000 bytes with no
        // line break, longer than the 64 KB line limit.
        FailingDevice device(text);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The load runs on another thread and is polled for up to five seconds, so a read loop
        // that never ends fails the test instead of hanging it.
        QFuture<void> load = QtConcurrent::run([&index, &device] { index.loadIndex(device); });
        QDeadlineTimer deadline(5000);
        while (!load.isFinished() && !deadline.hasExpired())
            QThread::msleep(10);
        QVERIFY2(load.isFinished(), "reading the index does not stop at a read error");
    }
}

void TestThumbnailCache::hugeIndexIsReadWithinItsBounds_data()
{
    // Entry lines of a million-line index: every one valid, the slots
    // going round the ring.
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("foldersToo"); // a folder line before every entry
    QTest::addColumn<int>("expectedEntries");
    // Loading keeps at most 3000 entries, so every row ends with 3000 and the lines after them are
    // not read.
    QTest::newRow("3000 entries, all read") << 3000 << false << 3000;
    QTest::newRow("3001 entries, the last not read") << 3001 << false << 3000;
    QTest::newRow("a million entries") << 1000000 << false << 3000;
    // Half a million entries, each after its own folder line, make about a million lines; the
    // groups must also stay within 3000.
    QTest::newRow("a million groups of one entry") << 500000 << true << 3000;
}

void TestThumbnailCache::hugeIndexIsReadWithinItsBounds()
{
    QFETCH(int, lines);
    QFETCH(bool, foldersToo);
    QFETCH(int, expectedEntries);
    {
        QFile f(indexPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first line gives next slot 12, followed by a single folder line.
        QByteArray chunk = "12\r\n?" + folder().toUtf8() + "\r\n";
        const QByteArray folderLine = "?" + folder().toUtf8() + "\r\n";
        for (int i = 0; i < lines; ++i) {
            if (foldersToo && i > 0)
                chunk += folderLine;
            chunk += 'f' + QByteArray::number(i) + "| t|" + QByteArray::number(i % 3000) +
                     "|||||0|0|0|0\r\n";
            // Flushed each time it passes 1 MiB, so writing a million lines never holds the whole
            // file in memory.
            if (chunk.size() > 1 << 20) {
                QCOMPARE(f.write(chunk), chunk.size());
                chunk.clear();
            }
        }
        QCOMPARE(f.write(chunk), chunk.size());
    }
    // Peak memory is reset just before loading, so only the index constructor's growth is
    // measured; the check is skipped where reset or reading fails.
    const bool measured = resetPeakMemory();
    const qint64 before = peakMemoryKb();
    QElapsedTimer timer;
    timer.start();
    // Only the constructor is timed, which is where the file is read.
    ThumbnailCacheIndex index(indexPath());
    const qint64 ms = timer.elapsed();
    QCOMPARE(index.storedNextSlot(), 12);
    int entries = 0;
    for (const ThumbnailCacheFolder &group : index.folders())
        entries += int(group.Entries.size());
    // Every entry kept in memory counts, deleted ones too.
    QCOMPARE(entries, expectedEntries);
    QVERIFY(index.folders().size() <= 3000);
    if (!foldersToo) // else f0 is in an older group of the same folder
        QCOMPARE(index.locateEntry(folder(), "f0").slot, 0);
    // f2999 is the last entry read. f3000 lies past the 3000-entry cap and is not found.
    QCOMPARE(index.locateEntry(folder(), "f2999").slot, 2999);
    QCOMPARE(index.locateEntry(folder(), "f3000").slot, -1);
    // Bounds: under two seconds and under 32 MiB of peak growth.
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    if (measured && before > 0)
        QVERIFY2(peakMemoryKb() - before < 32 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 kB").arg(peakMemoryKb() - before)));
}

void TestThumbnailCache::failedDataWritesAreNoSlots_data()
{
    QTest::addColumn<int>("limit"); // bytes the data file may reach
    // A limit of 6000 keeps the file from growing past slot 0; 6100 lets 100 bytes of slot 1 be
    // written; 11999 allows all of slot 1 but its last byte.
    QTest::newRow("no room for the slot") << 6000;
    QTest::newRow("room for part of the slot") << 6100;
    QTest::newRow("room for all but its last byte") << 11999;
}

void TestThumbnailCache::failedDataWritesAreNoSlots()
{
    QFETCH(int, limit);
    ThumbnailCacheData data(dataPath(), 0);
    QCOMPARE(data.appendThumb(blob(1000, 'a')), 0);
    int appended = 0;
    bool rewritten = true;
    {
        FileSizeLimit full{rlim_t(limit)};
        // The append to slot 1 and the rewrite of slot 2, past the end of the file, both fail
        // under the cap.
        appended = data.appendThumb(blob(5000, 'b'));
        rewritten = data.writeThumbAt(blob(5000, 'c'), 2);
    }
    QCOMPARE(appended, -1);
    QVERIFY(!rewritten);
    QVERIFY(!data.error().isEmpty());
    QCOMPARE(data.nextSlot(), 1); // the slot is written again next time
    // Whatever part of slot 1 reached the file reads as empty, and slot 0 is untouched.
    QVERIFY(data.readThumb(1).isEmpty());
    QCOMPARE(data.readThumb(0), blob(1000, 'a'));
    // A cut slot is not taken for a whole one by the next run either.
    {
        // A new instance told to start at slot 2 clamps to 1, because slot 1 is not a whole 6000
        // bytes in the file.
        ThumbnailCacheData again(dataPath(), 2);
        QCOMPARE(again.nextSlot(), 1);
        QVERIFY(again.readThumb(1).isEmpty());
    }
    // With the cap gone, the same append succeeds at slot 1 and reads back in full.
    QCOMPARE(data.appendThumb(blob(5000, 'b')), 1);
    QCOMPARE(data.readThumb(1), blob(5000, 'b'));
}

// Builds main around a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "tst_thumbnailcache.moc"
