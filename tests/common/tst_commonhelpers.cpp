/*
 * Exercises the shared helpers through Qt Test: each slot ending in _data fills named columns with
 * rows, and the slot of the same stem reads one row at a time with QFETCH and checks a single
 * call. The rows pin the save-type index of file names, the kilobyte size text and its reverse,
 * path and file kinds, file times, the split of item info strings, icon choice in an ICO list,
 * colour blending, the soft shadow and icon-to-bitmap conversion. Files are made inside a
 * QTemporaryDir, which removes them when it goes out of scope. Texts that depend on the locale use
 * one fixed US English locale.
 */
#include "filekinds.h"
#include "filetimes.h"
#include "fixturefile.h"
#include "iconimages.h"
#include "iteminfo.h"
#include "sizetext.h"
#include "softshadow.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

// The small helpers both programs share: file kinds, size texts, file times,
// information texts, icon choice and the soft shadow.

namespace {

// US English gives the comma thousands separator found in expected texts such as "1,234KB"; the
// machine's own locale could group digits differently.
const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

// Qt Test runs each private slot as one test, in declaration order, and a slot whose name ends in
// _data supplies the rows for its twin.
class TestCommonHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
private Q_SLOTS:
    void saveTypeIndex_data();
    void saveTypeIndex();
    void sizeText_data();
    void sizeText();
    void sizeFromText_data();
    void sizeFromText();
    void sizeRoundTrip();
    void pathKind();
    void fileKinds_data();
    void fileKinds();
    void fileTimesAndSize();
    void splitItemInfo_data();
    void splitItemInfo();
    void itemInfoHint();
    void bestIconIndex_data();
    void bestIconIndex();
    void bestIconIndexBoundedByHeader();
    void blendColor();
    void softShadow();
    void iconToBitmap();
};

// The index follows the extension after the last dot of the last path part, compared without case:
// jpg and JPEG both give 3, tif and TIFF both give 1. The final rows pin edge cases as the
// function has them: "a.if" and a bare trailing dot map to 1, "a.ng" maps to 0, and a dot that
// sits only in a folder name does not count as an extension.
void TestCommonHelpers::saveTypeIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("JPEG upper") << "photo.JPEG" << 3;
    QTest::newRow("jpg") << "/home/me/a.jpg" << 3;
    QTest::newRow("tif") << "a.tif" << 1;
    QTest::newRow("TIFF") << "a.TIFF" << 1;
    QTest::newRow("gif") << "a.gif" << 2;
    QTest::newRow("pcx") << "a.pcx" << 4;
    QTest::newRow("dib") << "a.dib" << 5;
    QTest::newRow("ico") << "a.ico" << 6;
    QTest::newRow("png") << "a.png" << 7;
    QTest::newRow("targa") << "a.targa" << 8;
    QTest::newRow("pgm") << "a.pgm" << 9;
    QTest::newRow("wbmp") << "a.wbmp" << 10;
    QTest::newRow("jp2") << "a.jp2" << 11;
    QTest::newRow("j2k") << "a.j2k" << 12;
    QTest::newRow("eps") << "a.eps" << 13;
    QTest::newRow("pdf") << "a.pdf" << 14;
    QTest::newRow("dcx") << "a.dcx" << 15;
    QTest::newRow("avi") << "a.avi" << 16;
    QTest::newRow("tail of tif") << "a.if" << 1;
    QTest::newRow("ends in dot") << "a." << 1;
    QTest::newRow("no extension") << "a" << 0;
    QTest::newRow("dot in folder only") << "/photos.jpg/a" << 0;
    QTest::newRow("unknown") << "a.xyz" << 0;
    QTest::newRow("equal rows need equality") << "a.ng" << 0;
}

void TestCommonHelpers::saveTypeIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    // The leading :: reaches the free function, which the test slot of the same name would
    // otherwise hide.
    QCOMPARE(::saveTypeIndex(name), index);
}

// Sizes are shown in whole kilobytes rounded half to even, but a non-zero size never shows as 0.
// For example, 512 bytes is 0.5 KB, which ties to 0 and is shown as 1, while 0 bytes stays 0KB.
// 2560 bytes is 2.5 KB and ties down to 2, while 2561 is just past the tie and gives 3. The last
// two rows go past 32-bit range: 5 TiB is 5,368,709,120 KB.
void TestCommonHelpers::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0KB";
    QTest::newRow("one byte") << qint64(1) << "1KB";
    QTest::newRow("half a KB rounds to even 0, shown as 1") << qint64(512) << "1KB";
    QTest::newRow("1.5 KB") << qint64(1536) << "2KB";
    QTest::newRow("2.5 KB ties to even") << qint64(2560) << "2KB";
    QTest::newRow("3.5 KB ties to even") << qint64(3584) << "4KB";
    QTest::newRow("just over half") << qint64(2561) << "3KB";
    QTest::newRow("thousands") << qint64(1263616) << "1,234KB";
    QTest::newRow("3 GiB") << qint64(3221225472) << "3,145,728KB";
    QTest::newRow("5 TiB") << qint64(5497558138880) << "5,368,709,120KB";
}

void TestCommonHelpers::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::sizeText(bytes, English), text);
}

// The text is read as a number with grouping commas, after any leading blanks, followed by a unit
// of KB, MB or bytes in any case. For example, " 1,234 KB" is 1234 × 1024 = 1263616 bytes. Each
// failure gives 0 with ok false: text with no digits, digits with no unit, more digits than a
// qint64 holds, or a product that overflows once the unit is applied. In the last row, 9×10^16 ×
// 1024 is past the qint64 limit of about 9.2×10^18.
void TestCommonHelpers::sizeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("KB with blank") << " 1,234 KB" << qint64(1263616) << true;
    QTest::newRow("MB") << " 2 MB" << qint64(2097152) << true;
    QTest::newRow("unit es") << "512 bytes" << qint64(512) << true;
    QTest::newRow("lower case kb") << "10kb" << qint64(10240) << true;
    QTest::newRow("over 2 GiB") << "3,145,728KB" << qint64(3221225472) << true;
    QTest::newRow("over 4 GiB in MB") << "5,000 MB" << qint64(5242880000) << true;
    QTest::newRow("no digits") << " KB" << qint64(0) << false;
    QTest::newRow("empty") << "" << qint64(0) << false;
    QTest::newRow("only a unit") << "12" << qint64(0) << false;
    QTest::newRow("too many digits") << "99999999999999999999 KB" << qint64(0) << false;
    QTest::newRow("overflow by unit") << "90,000,000,000,000,000 KB" << qint64(0) << false;
}

void TestCommonHelpers::sizeFromText()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QFETCH(bool, ok);
    // The flag starts as the opposite of the expected value, so the check fails if the function
    // never sets it.
    bool converted = !ok;
    QCOMPARE(::sizeFromText(text, &converted), bytes);
    QCOMPARE(converted, ok);
}

void TestCommonHelpers::sizeRoundTrip()
{
    // Whole kilobytes survive the trip through the size column, also past
    // what 32 bits hold.
    for (qint64 kb : {qint64(1), qint64(999), qint64(1234), qint64(2097152), qint64(3145728),
                      qint64(4194305), qint64(1) << 40}) {
        bool ok = false;
        // Whole kilobytes format without rounding, so parsing the text must give back exactly kb ×
        // 1024. The last value, 2^40 KB, is 2^50 bytes.
        QCOMPARE(::sizeFromText(::sizeText(kb * 1024, English), &ok), kb * 1024);
        QVERIFY(ok);
    }
}

// The temporary folder holds two subfolders, one of them named like a JPEG, and four one-byte
// files whose names cover an image, DWG in both cases, and some other extension.
void TestCommonHelpers::pathKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("album"));
    QVERIFY(QDir(dir.path()).mkdir("looks-like.jpg"));
    for (const char *name : {"a.jpg", "b.dwg", "c.txt", "d.DWG"})
        QVERIFY(!writeFile(dir, name, "x").isEmpty());

    // The file system root has its own kind, apart from an ordinary folder.
    QCOMPARE(::pathKind("/"), int(PathDriveRoot));
    QCOMPARE(::pathKind(dir.filePath("album")), int(PathFolder));
    // A trailing slash still names the same folder.
    QCOMPARE(::pathKind(dir.filePath("album") + '/'), int(PathFolder));
    QCOMPARE(::pathKind(dir.filePath("looks-like.jpg")),
             int(PathFolder)); // the folder test comes first
    QCOMPARE(::pathKind(dir.filePath("a.jpg")), int(PathImage));
    QCOMPARE(::pathKind(dir.filePath("b.dwg")), int(PathDwg));
    QCOMPARE(::pathKind(dir.filePath("d.DWG")), int(PathDwg));
    QCOMPARE(::pathKind(dir.filePath("c.txt")), int(PathOther));
    // Both a path that does not exist and an empty string fall to PathOther.
    QCOMPARE(::pathKind(dir.filePath("missing")), int(PathOther));
    QCOMPARE(::pathKind(QString()), int(PathOther));
}

// Only the final extension counts, compared without case. A dot in a folder name or a longer
// extension such as dwgx does not match, while a name that is just ".ico" does.
void TestCommonHelpers::fileKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("dwg");
    QTest::addColumn<bool>("ico");
    QTest::newRow("dwg") << "/a/plan.dwg" << true << false;
    QTest::newRow("DWG") << "/a/PLAN.DwG" << true << false;
    QTest::newRow("ico") << "/a/app.ICO" << false << true;
    QTest::newRow("dot in folder") << "/a.dwg/plan" << false << false;
    QTest::newRow("longer extension") << "/a/plan.dwgx" << false << false;
    QTest::newRow("bare extension") << "/a/.ico" << false << true;
}

void TestCommonHelpers::fileKinds()
{
    QFETCH(QString, path);
    QFETCH(bool, dwg);
    QFETCH(bool, ico);
    QCOMPARE(isDwgFile(path), dwg);
    QCOMPARE(isIcoFile(path), ico);
}

void TestCommonHelpers::fileTimesAndSize()
{
    QTemporaryDir dir;
    // Writes 5000 bytes, so the size the helper reports can be checked exactly.
    const QString path = writeFile(dir, "f.bin", QByteArray(5000, 'x'));
    const QDateTime written(QDate(2008, 1, 2), QTime(10, 0));
    {
        QFile f(path);
        // The scope closes the file before the helper reads it, so the time set here is the one on
        // disk.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const FileTimesAndSize t = getFileTimesAndSize(path);
    QVERIFY(t.ok);
    QCOMPARE(t.size, qint64(5000));
    QCOMPARE(t.written, written);
    // The access time is never set here, so only its validity is checked.
    QVERIFY(t.accessed.isValid());

    QVERIFY(!getFileTimesAndSize(dir.filePath("missing")).ok);

    // A file that cannot be opened gives nothing: a link to itself, which
    // stops root too (file permissions would not).
    const QString loop = dir.filePath("loop.bin");
    // QFile::link makes a symbolic link that points at itself. Opening it fails, and the helper
    // must then report ok false.
    QVERIFY(QFile::link(loop, loop));
    QVERIFY(!QFile(loop).open(QIODevice::ReadOnly));
    QVERIFY(!getFileTimesAndSize(loop).ok);
}

// An item info string is a path followed by up to three bar-separated columns, each written
// "Caption: value". The text up to the colon is dropped and the value keeps its leading blank,
// while a column with no colon is kept whole. Missing columns come back empty, and the third part
// keeps any later bars, as in " 3|4".
void TestCommonHelpers::splitItemInfo_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("full") << "/p/a.jpg|Size: 12 KB|Type: JPEG image|Modified: 1/2/08 10:00"
                          << QStringList{"/p/a.jpg", " 12 KB", " JPEG image", " 1/2/08 10:00"};
    QTest::newRow("path only") << "/p/a.jpg" << QStringList{"/p/a.jpg", "", "", ""};
    QTest::newRow("one column") << "/p/a.jpg|Size: 12 KB"
                                << QStringList{"/p/a.jpg", " 12 KB", "", ""};
    QTest::newRow("empty columns") << "/p/|||" << QStringList{"/p/", "", "", ""};
    QTest::newRow("empty middle") << "/p/a.jpg|Size: 1 KB||Modified: x"
                                  << QStringList{"/p/a.jpg", " 1 KB", "", " x"};
    QTest::newRow("no caption keeps the text")
        << "/p/a|12 KB|b|c" << QStringList{"/p/a", "12 KB", "b", "c"};
    QTest::newRow("bar in the last column")
        << "/p/a|A: 1|B: 2|C: 3|4" << QStringList{"/p/a", " 1", " 2", " 3|4"};
    QTest::newRow("empty") << "" << QStringList{"", "", "", ""};
}

void TestCommonHelpers::splitItemInfo()
{
    QFETCH(QString, info);
    QFETCH(QStringList, parts);
    const ItemInfo i = ::splitItemInfo(info);
    // itemInfoPath must agree with the path part of the full split for every row.
    QCOMPARE((QStringList{i.path, i.first, i.second, i.third}), parts);
    QCOMPARE(itemInfoPath(info), parts.first());
}

void TestCommonHelpers::itemInfoHint()
{
    // The hint puts each non-empty column on its own line after a newline, captions included, and
    // skips the empty middle column. A path alone gives an empty hint.
    QCOMPARE(::itemInfoHint("/p/a.jpg|Size: 12 KB||Modified: 1/2/2008 10:00"),
             QString("\nSize: 12 KB\nModified: 1/2/2008 10:00"));
    QCOMPARE(::itemInfoHint("/p/a.jpg"), QString());
}

// Each row is a flat list of width, depth pairs. The widest entry wins, a deeper one breaks a tie
// in width, and a full tie keeps the earlier entry. A zero width ends the scan: in "16,8 0,0
// 256,32" the 256-wide entry is never reached, so index 0 wins.
void TestCommonHelpers::bestIconIndex_data()
{
    QTest::addColumn<QList<int>>("widthsAndDepths");
    QTest::addColumn<int>("best");
    QTest::newRow("none") << QList<int>{} << 0;
    QTest::newRow("widest") << QList<int>{16, 32, 48, 8, 32, 32} << 1;
    QTest::newRow("equal width, deeper") << QList<int>{32, 4, 32, 8, 32, 32, 16, 32} << 2;
    QTest::newRow("equal width and depth keeps the first") << QList<int>{32, 8, 32, 8} << 0;
    QTest::newRow("zero width ends the list") << QList<int>{16, 8, 0, 0, 256, 32} << 0;
    QTest::newRow("256 wide") << QList<int>{16, 32, 256, 32, 48, 32} << 1;
}

void TestCommonHelpers::bestIconIndex()
{
    QFETCH(QList<int>, widthsAndDepths);
    QFETCH(int, best);
    ImageParams params;
    // Each pair becomes an icon entry of equal width and height. The i + 1 bound drops an unpaired
    // trailing value.
    for (int i = 0; i + 1 < widthsAndDepths.size(); i += 2)
        params.icons.append({widthsAndDepths[i], widthsAndDepths[i], widthsAndDepths[i + 1]});
    QCOMPARE(::bestIconIndex(params), best);
}

// Given a file path, the count in the ICO header limits how many listed entries are looked at, but
// never beyond the length of the list.
void TestCommonHelpers::bestIconIndexBoundedByHeader()
{
    ImageParams params;
    params.icons = {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}};
    auto header = [](int count) {
        // This is the six-byte ICO header: a reserved zero word, type 1 at offset 2, and the image
        // count at offset 4, all little-endian.
        QByteArray h(6, '\0');
        qToLittleEndian<quint16>(1, h.data() + 2);
        qToLittleEndian<quint16>(quint16(count), h.data() + 4);
        return h;
    };
    QTemporaryDir dir;
    // The header counts two images: the third listed one is not looked at.
    QCOMPARE(::bestIconIndex(writeFile(dir, "two.ico", header(2)), params), 1);
    // The header claims far more images than the list holds: only the list counts.
    QCOMPARE(::bestIconIndex(writeFile(dir, "many.ico", header(60000)), params), 2);
    // A missing file, or one too short for a header, leaves the whole list in play, so the 48-wide
    // entry at index 2 wins.
    QCOMPARE(::bestIconIndex(dir.filePath("missing.ico"), params), 2);
    QCOMPARE(::bestIconIndex(writeFile(dir, "short.ico", "\0\0"), params), 2);
}

void TestCommonHelpers::blendColor()
{
    // The third argument is the weight of the first colour out of 255, so 255 gives the first
    // colour and 0 the second. Black over white at 128 gives 255 × 127 / 255 = 127 per channel.
    // Grey 128 over white at 32 gives (128·32 + 255·223) / 255 ≈ 239.06, hence 239.
    QCOMPARE(::blendColor(qRgb(0, 0, 0), qRgb(255, 255, 255), 128), qRgb(127, 127, 127));
    QCOMPARE(::blendColor(qRgb(10, 20, 30), qRgb(200, 100, 0), 255), qRgb(10, 20, 30));
    QCOMPARE(::blendColor(qRgb(10, 20, 30), qRgb(200, 100, 0), 0), qRgb(200, 100, 0));
    QCOMPARE(::blendColor(qRgb(128, 128, 128), qRgb(255, 255, 255), 32), qRgb(239, 239, 239));
    // Out-of-range alphas are held to 0..255; the result is opaque.
    QCOMPARE(::blendColor(qRgba(1, 2, 3, 0), qRgb(9, 9, 9), 999), qRgb(1, 2, 3));
}

void TestCommonHelpers::softShadow()
{
    const QRgb white = qRgb(255, 255, 255);
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(white);
    {
        QPainter p(&image);
        // A shadow of size zero must leave every pixel white.
        drawSoftShadow(p, QRect(0, 0, 10, 10), 0, Qt::black);
    }
    QCOMPARE(image.pixel(9, 9), white);

    {
        QPainter p(&image);
        // A four-pixel shadow is drawn for the 10×10 rectangle, and the rings checked below lie
        // along its bottom and right edges.
        drawSoftShadow(p, QRect(0, 0, 10, 10), 4, Qt::black);
    }
    // Compares only the red channel, within one step, since every colour here is grey and blending
    // may round either way.
    auto near = [](QRgb got, QRgb want) { return std::abs(qRed(got) - qRed(want)) <= 1; };
    // Ring 1 at opacity 128, pixel by pixel.
    const QList<QPoint> ring1{{7, 9}, {8, 9}, {8, 10}, {9, 10}, {9, 9},
                              {9, 7}, {9, 8}, {10, 8}, {10, 9}};
    for (const QPoint &pt : ring1)
        QVERIFY2(near(image.pixel(pt), ::blendColor(qRgb(0, 0, 0), white, 128)),
                 qPrintable(QString("(%1, %2)").arg(pt.x()).arg(pt.y())));
    // Ring 4 at opacity 32: the bottom run y = 13 and the right run x = 13.
    for (int i = 5; i <= 12; ++i) {
        QVERIFY(near(image.pixel(i, 13), ::blendColor(qRgb(0, 0, 0), white, 32)));
        QVERIFY(near(image.pixel(13, i), ::blendColor(qRgb(0, 0, 0), white, 32)));
    }
    // Rings of 6i + 3 pixels each, none blended twice, nothing else touched.
    int touched = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            touched += image.pixel(x, y) != white;
    // Ring i holds 6i + 3 pixels, so rings 1 to 4 give 9, 15, 21 and 27. Any pixel drawn twice
    // would show a darker value, and any drawn outside the rings would raise this count.
    QCOMPARE(touched, 9 + 15 + 21 + 27);
    QCOMPARE(image.pixel(0, 0), white);
    QCOMPARE(image.pixel(3, 9), white); // the rounded ends
    QCOMPARE(image.pixel(4, 8), white);
    QCOMPARE(image.pixel(9, 3), white);
}

void TestCommonHelpers::iconToBitmap()
{
    // The left 8×8 half is opaque red and the right half is transparent.
    QImage picture(16, 8, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    const QIcon icon(QPixmap::fromImage(picture));
    // The bitmap keeps the icon's size and shows the background colour where the icon is
    // transparent, so green appears at x = 12.
    const QImage bitmap = ::iconToBitmap(icon, Qt::green);
    QCOMPARE(bitmap.size(), QSize(16, 8));
    QCOMPARE(bitmap.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(bitmap.pixel(12, 2), qRgb(0, 255, 0));
    // A null icon still yields an image, 32×32 in size.
    QCOMPARE(::iconToBitmap(QIcon(), Qt::blue).size(), QSize(32, 32));
}

// QTEST_MAIN creates the GUI application object that QPixmap and QIcon need before any slot runs.
QTEST_MAIN(TestCommonHelpers)
#include "tst_commonhelpers.moc"
