#include "icodirectory.h"
#include "imagereader.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

// The icon directory reader: real icons, and directories that claim more
// than their file holds. The directory's own image count is only a claim;
// nothing past the data given may be read (the count in the header used to
// be trusted to index the list of images).

namespace {

QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

QByteArray le32(quint32 v)
{
    return le16(int(v & 0xFFFF)) + le16(int(v >> 16));
}

QByteArray entry(int w, int h, int bits, quint32 size, quint32 offset)
{
    return QByteArray(1, char(w & 0xFF)) + QByteArray(1, char(h & 0xFF)) + QByteArray(1, '\0') +
           QByteArray(1, '\0') + le16(1) + le16(bits) + le32(size) + le32(offset);
}

// A 32-bit BITMAPINFOHEADER icon image of w x h: header, pixels, mask.
QByteArray dibImage(int w, int h)
{
    QByteArray d = le32(40) + le32(quint32(w)) + le32(quint32(h * 2)) + le16(1) + le16(32) +
                   le32(0) + le32(quint32(w * h * 4)) + le32(0) + le32(0) + le32(0) + le32(0);
    for (int i = 0; i < w * h; ++i)
        d += QByteArray("\x20\x80\xE0\xFF", 4);
    d += QByteArray(((w + 31) / 32) * 4 * h, '\0');
    return d;
}

QByteArray iconFile(const QList<QSize> &sizes, int claimedCount = -1)
{
    const int count = claimedCount < 0 ? int(sizes.size()) : claimedCount;
    QByteArray header = le16(0) + le16(1) + le16(count);
    QByteArray dir, data;
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (const QSize &s : sizes) {
        const QByteArray img = dibImage(s.width(), s.height());
        dir += entry(s.width(), s.height(), 32, quint32(img.size()), offset);
        data += img;
        offset += quint32(img.size());
    }
    return header + dir + data;
}

QByteArray be32(quint32 v)
{
    QByteArray b;
    for (int shift : {24, 16, 8, 0})
        b += char((v >> shift) & 0xFF);
    return b;
}

// A PNG header declaring width x height RGBA pixels, and an IDAT of
// idatBytes (the directory reader looks at no checksum).
QByteArray pngDeclaring(quint32 width, quint32 height, int idatBytes)
{
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x06\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + ihdr + be32(0) +
           be32(quint32(idatBytes)) + "IDAT" + QByteArray(idatBytes, '\x01') + be32(0) + be32(0) +
           "IEND" + be32(0);
}

QByteArray iconHolding(const QByteArray &picture)
{
    return le16(0) + le16(1) + le16(1) + entry(0, 0, 32, quint32(picture.size()), 22) + picture;
}

} // namespace

class TestIcoDirectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void corpusIconsAgreeWithTheirPictures();
    void wellFormedDirectory();
    void directoryClaimingMoreImagesThanItHolds();
    void brokenDirectories_data();
    void brokenDirectories();
    void everyPrefixOfAnIconIsSafe();
    void pngImagesDeclaringMoreThanTheyHold_data();
    void pngImagesDeclaringMoreThanTheyHold();

private:
    QTemporaryDir m_dir;
};

void TestIcoDirectory::corpusIconsAgreeWithTheirPictures()
{
    const QString folder = QStringLiteral(ORVANE_CORPUS "/formats/ico");
    if (!QDir(folder).exists())
        QSKIP("The corpus is missing");
    QDirIterator it(folder, {QStringLiteral("*.ico"), QStringLiteral("*.cur")}, QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const IconDirectory dir = parseIconDirectory(f.readAll());
        QVERIFY2(dir.ok(), qPrintable(path + QStringLiteral(": ") + dir.error));
        QCOMPARE(dir.entries.size(), QImageReader(path).imageCount());
        const ParamsResult params = readImageParams(path);
        QCOMPARE(params.params.icons.size(), dir.entries.size());
        QCOMPARE(params.params.frameCount, int(dir.entries.size()));
        for (int i = 0; i < dir.entries.size(); ++i) {
            const IconEntry &e = dir.entries[i];
            QVERIFY(e.complete);
            QVERIFY(e.fillable);
            QVERIFY(e.info.bitsPerPixel > 0);
            ReadOptions options;
            options.frame = i;
            const ReadResult r = readImage(path, options);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.image.size(), QSize(e.info.width, e.info.height));
        }
        ++files;
    }
    QVERIFY(files >= 10);
}

void TestIcoDirectory::wellFormedDirectory()
{
    const QByteArray bytes = iconFile({QSize(16, 16), QSize(32, 32), QSize(48, 24)});
    const IconDirectory dir = parseIconDirectory(bytes);
    QVERIFY(dir.ok());
    QVERIFY(dir.error.isEmpty());
    QCOMPARE(dir.type, 1);
    QCOMPARE(dir.entries.size(), 3);
    QCOMPARE(dir.entries[2].info.width, 48);
    QCOMPARE(dir.entries[2].info.height, 24);
    QCOMPARE(dir.entries[2].info.bitsPerPixel, 32);
    QVERIFY(!dir.entries[0].png);
}

void TestIcoDirectory::directoryClaimingMoreImagesThanItHolds()
{
    // The header claims 16 images; the file holds the entries of 2 and nothing after.
    QByteArray bytes = iconFile({QSize(16, 16), QSize(32, 32)}, 16);
    const IconDirectory dir = parseIconDirectory(bytes);
    QCOMPARE(dir.declaredCount, 16);
    QVERIFY(!dir.entries.isEmpty());
    QVERIFY(dir.entries.size() <= 16);
    // Entries are read only where the data holds them; the pictures of the two real
    // entries overlap where the claimed entries would be, so they are not complete.
    for (const IconEntry &e : dir.entries)
        QVERIFY(qint64(e.offset) + e.size <= bytes.size() || !e.complete);
    QVERIFY(!dir.error.isEmpty());

    // Cut right after the second entry: two entries, no more.
    const QByteArray cut = bytes.left(6 + 2 * 16);
    const IconDirectory short2 = parseIconDirectory(cut);
    QCOMPARE(short2.entries.size(), 2);
    QVERIFY(!short2.entries[0].complete);
    QVERIFY(short2.error.contains(QLatin1String("16")));

    // Through the reader: a frame the file does not hold is an error, not a crash.
    const QString path = m_dir.filePath(QStringLiteral("claims16.ico"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cut);
    f.close();
    const ParamsResult params = readImageParams(path);
    QVERIFY(params.ok());
    QCOMPARE(params.params.frameCount, 2);
    for (int frame : {0, 1, 2, 15}) {
        ReadOptions options;
        options.frame = frame;
        const ReadResult r = readImage(path, options);
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
}

void TestIcoDirectory::brokenDirectories_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasEntries");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("four bytes") << QByteArray("\0\0\1\0", 4) << false;
    QTest::newRow("no images") << (le16(0) + le16(1) + le16(0)) << false;
    QTest::newRow("wrong type") << (le16(0) + le16(7) + le16(1) + entry(16, 16, 32, 10, 22))
                                << false;
    QTest::newRow("reserved not zero")
        << (le16(5) + le16(1) + le16(1) + entry(16, 16, 32, 10, 22)) << false;
    QTest::newRow("entry cut in half")
        << (le16(0) + le16(1) + le16(1) + entry(16, 16, 32, 10, 22).left(8)) << false;
    QTest::newRow("picture outside the file")
        << (le16(0) + le16(1) + le16(1) + entry(16, 16, 32, 1000, 0x7FFFFFF0)) << true;
    QTest::newRow("picture inside the directory")
        << (le16(0) + le16(1) + le16(1) + entry(16, 16, 32, 10, 2)) << true;
    QTest::newRow("size overflowing")
        << (le16(0) + le16(1) + le16(1) + entry(0, 0, 0, 0xFFFFFFFF, 22) + QByteArray(40, 'x'))
        << true;
    QTest::newRow("65535 claimed")
        << (le16(0) + le16(2) + le16(65535) + entry(32, 32, 0, 10, 22)) << true;
}

void TestIcoDirectory::brokenDirectories()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasEntries);
    const IconDirectory dir = parseIconDirectory(bytes);
    QCOMPARE(!dir.entries.isEmpty(), hasEntries);
    if (!hasEntries) {
        QVERIFY(!dir.ok());
        QVERIFY(!dir.error.isEmpty());
    }
    for (const IconEntry &e : dir.entries) {
        QVERIFY(!e.complete);
        QVERIFY(e.info.width > 0 && e.info.width <= 65535);
    }
    // Through the reader: no crash, a reason.
    const QString path = m_dir.filePath(QStringLiteral("broken.ico"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const ReadResult r = readImage(path);
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
}

void TestIcoDirectory::everyPrefixOfAnIconIsSafe()
{
    const QByteArray bytes = iconFile({QSize(16, 16), QSize(8, 8)});
    for (int n = 0; n <= bytes.size(); ++n) {
        // A copy of exactly n bytes, so that a read past it is caught by the sanitizer.
        const QByteArray part(bytes.constData(), n);
        const IconDirectory dir = parseIconDirectory(part);
        QVERIFY(dir.entries.size() <= 2);
        for (const IconEntry &e : dir.entries)
            QVERIFY(!e.complete || qint64(e.offset) + e.size <= n);
    }
}

void TestIcoDirectory::pngImagesDeclaringMoreThanTheyHold_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("fillable");
    QImage real(300, 200, QImage::Format_ARGB32);
    real.fill(Qt::transparent);
    QByteArray realPng;
    QBuffer buffer(&realPng);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(real.save(&buffer, "PNG"));
    QTest::newRow("a real 300 x 200 png") << realPng << true;
    // 3000 x 3000 RGBA is 36 MB: deflate can give about 1032 times 200 bytes.
    QTest::newRow("3000 x 3000 over 200 bytes") << pngDeclaring(3000, 3000, 200) << false;
    QTest::newRow("3000 x 3000 over 20000 bytes") << pngDeclaring(3000, 3000, 20000) << true;
    QTest::newRow("16000 x 16000 without data") << pngDeclaring(16000, 16000, 0) << false;
    QTest::newRow("4294967295 square") << pngDeclaring(0xFFFFFFFF, 0xFFFFFFFF, 100) << false;
}

// Qt allocates a PNG image's whole picture before inflating any of it: one
// whose data could not fill a quarter of it is marked, whatever the
// directory's own (one-byte) size says.
void TestIcoDirectory::pngImagesDeclaringMoreThanTheyHold()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, fillable);
    const IconDirectory dir = parseIconDirectory(iconHolding(picture));
    QVERIFY(dir.ok());
    QCOMPARE(dir.entries.size(), 1);
    QVERIFY(dir.entries[0].png);
    QVERIFY(dir.entries[0].complete);
    QCOMPARE(dir.entries[0].fillable, fillable);
}

QTEST_GUILESS_MAIN(TestIcoDirectory)
#include "tst_icodirectory.moc"
