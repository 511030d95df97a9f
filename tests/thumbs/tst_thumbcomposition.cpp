/*
 * Tests for building thumbnails. They cover how fitInto scales a size into a bound and where
 * folderCell puts four 34x32 cells on the 80x80 folder glyph. They check that composeFolderThumb
 * centres and clips images in those cells, and what the folder and error glyphs look like. They
 * trace which loaders makeSmallImage calls and in what order, using a Recorder in place of real
 * decoders. Catalog JPEG data and real drawings and icons from a sample folder are also covered,
 * along with parsing of "modified" texts, which depends on the locale being fixed before main().
 */
#include "filelistmodel.h"
#include "imagereader.h"
#include "thumbcomposition.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTest>

namespace {

// Opaque one-colour image, so pixel comparisons have exact values.
QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Encodes at quality 90 into memory, the form makeCatalogImage takes.
QByteArray jpegOf(const QImage &img)
{
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", 90);
    return data;
}

// Modification texts are written and read in the system's locale, and the
// default one is tried next. Both are English (United States) here, whose
// short format writes two-digit years, wherever the test runs: the system's
// is taken from the environment when it is first asked for, before main().
const bool EnglishLocale = [] {
    // LC_ALL overrides LANG and LC_TIME, so no other locale setting of the environment can win.
    qputenv("LC_ALL", "en_US.UTF-8");
    return true;
}();

// Loaders that record what was asked.
struct Recorder
{
    // Each loader takes this lock before adding to calls, so the record stays whole if loaders run
    // on other threads.
    QMutex lock;
    // Entries look like "exif a.jpg" or "read a.jpg 34x34", in call order.
    QStringList calls;
    // A null image here makes that loader fail.
    QImage exif;
    QImage read;

    // The loaders capture this, so the Recorder must outlive them.
    ThumbLoaders loaders()
    {
        ThumbLoaders l;
        l.exifThumbnail = [this](const QString &p) {
            QMutexLocker g(&lock);
            calls << "exif " + QFileInfo(p).fileName();
            return exif;
        };
        l.reducedRead = [this](const QString &p, QSize target) {
            QMutexLocker g(&lock);
            calls << QStringLiteral("read %1 %2x%3")
                         .arg(QFileInfo(p).fileName())
                         .arg(target.width())
                         .arg(target.height());
            return read;
        };
        return l;
    }
};

} // namespace

class TestThumbComposition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitInto_data();
    void fitInto();
    void folderCells();
    void smallImagesAreCentredInTheirCells_data();
    void smallImagesAreCentredInTheirCells();
    void missingImagesLeaveTheGlyph();
    void glyphs();
    void smallImageSources_data();
    void smallImageSources();
    void catalogImage();
    void dwgThumbFromRealDrawings();
    void iconFilesShowTheirBestImage_data();
    void iconFilesShowTheirBestImage();
    void modifiedTexts_data();
    void modifiedTexts();
};

void TestThumbComposition::fitInto_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("fitted");
    // The longer side fills the bound and the other is scaled: 100x50 into 34 gives 34x17.
    QTest::newRow("wide") << QSize(100, 50) << QSize(34, 34) << QSize(34, 17);
    QTest::newRow("tall") << QSize(50, 100) << QSize(34, 34) << QSize(17, 34);
    QTest::newRow("small stays") << QSize(30, 20) << QSize(34, 34) << QSize(30, 20);
    // The catalog bound is 34 wide but 32 high, so a square is limited by its height: 32x32.
    QTest::newRow("catalog bound") << QSize(96, 96) << QSize(34, 32) << QSize(32, 32);
    QTest::newRow("file bound") << QSize(96, 96) << QSize(34, 34) << QSize(34, 34);
    // 34 × 34/35 is about 33.03, which rounds to 33.
    QTest::newRow("one pixel too wide") << QSize(35, 34) << QSize(34, 34) << QSize(34, 33);
    QTest::newRow("exact fit") << QSize(34, 34) << QSize(34, 34) << QSize(34, 34);
    // 5 × 34/68 = 2.5 rounds to even 2, and 7 × 34/68 = 3.5 rounds to 4.
    QTest::newRow("tie rounds to even, down") << QSize(68, 5) << QSize(34, 34) << QSize(34, 2);
    QTest::newRow("tie rounds to even, up") << QSize(68, 7) << QSize(34, 34) << QSize(34, 4);
    // 1 × 34/1000 would round to 0, but at least one pixel is kept.
    QTest::newRow("thin keeps a pixel") << QSize(1000, 1) << QSize(34, 34) << QSize(34, 1);
    // 4000 × 80/6000 is about 53.3, so 53.
    QTest::newRow("photo into 80") << QSize(6000, 4000) << QSize(80, 80) << QSize(80, 53);
    QTest::newRow("empty") << QSize(0, 0) << QSize(34, 34) << QSize(0, 0);
}

void TestThumbComposition::fitInto()
{
    QFETCH(QSize, size);
    QFETCH(QSize, bound);
    QFETCH(QSize, fitted);
    QCOMPARE(::fitInto(size.width(), size.height(), bound.width(), bound.height()), fitted);
}

void TestThumbComposition::folderCells()
{
    // A 2x2 grid: columns start at 4 and 42, rows at 6 and 44; any other index gives an empty
    // rectangle.
    QCOMPARE(folderCell(0), QRect(4, 6, 34, 32));
    QCOMPARE(folderCell(1), QRect(42, 6, 34, 32));
    QCOMPARE(folderCell(2), QRect(4, 44, 34, 32));
    QCOMPARE(folderCell(3), QRect(42, 44, 34, 32));
    QCOMPARE(folderCell(4), QRect());
}

void TestThumbComposition::smallImagesAreCentredInTheirCells_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QSize>("small");
    QTest::addColumn<QRect>("placed");
    // Row names count cells from 1, the index from 0. Here y = 6 + (32-17)/2 = 6 + 7 = 13, with
    // the half pixel dropped.
    QTest::newRow("34x17 in cell 1") << 0 << QSize(34, 17) << QRect(4, 13, 34, 17);
    // 34 high: the bottom rows are cut at the cell's 32.
    QTest::newRow("17x34 in cell 2") << 1 << QSize(17, 34) << QRect(50, 6, 17, 32);
    QTest::newRow("30x20 in cell 3") << 2 << QSize(30, 20) << QRect(6, 50, 30, 20);
    // x = 42 + (34-32)/2 = 43; the height fills the cell exactly.
    QTest::newRow("32x32 in cell 4") << 3 << QSize(32, 32) << QRect(43, 44, 32, 32);
    // Odd spare pixels (one across, one down) halve to 0, so the image sits at the cell's corner.
    QTest::newRow("odd 33x31 in cell 4") << 3 << QSize(33, 31) << QRect(42, 44, 33, 31);
    // An oversized image is cut to exactly the cell.
    QTest::newRow("oversized 50x50 in cell 1") << 0 << QSize(50, 50) << QRect(4, 6, 34, 32);
}

void TestThumbComposition::smallImagesAreCentredInTheirCells()
{
    QFETCH(int, cell);
    QFETCH(QSize, small);
    QFETCH(QRect, placed);
    const QImage glyph = filled(FolderGlyphSize, Qt::yellow);
    // Four slots, all null except the one under test.
    QList<QImage> images(4);
    images[cell] = filled(small, Qt::blue);
    const QImage thumb = composeFolderThumb(glyph, images);
    QCOMPARE(thumb.size(), FolderGlyphSize);
    QVERIFY(!thumb.hasAlphaChannel());
    // Every pixel is checked, so any paint outside the placed rectangle fails as well.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QRgb expected = placed.contains(x, y) ? qRgb(0, 0, 255) : qRgb(255, 255, 0);
            if (thumb.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void TestThumbComposition::missingImagesLeaveTheGlyph()
{
    const QImage glyph = drawFolderGlyph();
    // Two images: cells 3 and 4 stay plain; a null image leaves cell 1 plain.
    const QImage two = composeFolderThumb(glyph, {QImage(), filled({34, 32}, Qt::red)});
    for (const int k : {0, 2, 3})
        QCOMPARE(two.copy(folderCell(k)), glyph.copy(folderCell(k)));
    QCOMPARE(two.copy(folderCell(1)), filled({34, 32}, Qt::red));
    // Extra images beyond the fourth are ignored; the glyph is not changed.
    const QList<QImage> five(5, filled({34, 32}, Qt::green));
    QCOMPARE(composeFolderThumb(glyph, five).size(), FolderGlyphSize);
    QCOMPARE(glyph, drawFolderGlyph());
}

void TestThumbComposition::glyphs()
{
    const QImage folder = drawFolderGlyph();
    QCOMPARE(folder.size(), QSize(80, 80));
    QVERIFY(!folder.hasAlphaChannel());
    const QRgb body = folder.pixel(40, 40);
    QVERIFY(qRed(body) > 200 && qGreen(body) > 150 && qBlue(body) < 140);         // yellow
    QVERIFY(qRed(folder.pixel(10, 3)) > 200 && qBlue(folder.pixel(10, 3)) < 100); // the tab
    // White above the right half shows the tab is drawn on the left only.
    QCOMPARE(folder.pixel(70, 1), qRgb(255, 255, 255)); // no tab on the right

    const QImage error = drawErrorGlyph();
    QCOMPARE(error.size(), QSize(80, 62));
    QVERIFY(!error.hasAlphaChannel());
    const QRgb disc = error.pixel(40, 8);
    QVERIFY(qRed(disc) > 180 && qGreen(disc) < 60);     // red
    // The bar across the red disc is pure white.
    QCOMPARE(error.pixel(40, 21), qRgb(255, 255, 255)); // the bar
    // Some dark text below the sign.
    bool text = false;
    // Searches rows 44 to 61 for any dark pixel.
    for (int y = 44; y < 62 && !text; ++y)
        for (int x = 0; x < 80 && !text; ++x)
            text = qGreen(error.pixel(x, y)) < 100;
    QVERIFY(text);
}

void TestThumbComposition::smallImageSources_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("exif");
    QTest::addColumn<QSize>("read");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QSize>("result");
    // With an EXIF thumbnail, no reduced read follows; 120 × 34/160 = 25.5 rounds to even 26.
    QTest::newRow("EXIF thumbnail") << "a.jpg" << QSize(160, 120) << QSize(500, 500)
                                    << QStringList{"exif a.jpg"} << QSize(34, 26);
    // Without EXIF, the reduced read asks for a 34x34 target; 500 × 34/750 is about 22.7, so 23.
    QTest::newRow("reduced read") << "a.jpg" << QSize() << QSize(750, 500)
                                  << QStringList{"exif a.jpg", "read a.jpg 34x34"} << QSize(34, 23);
    QTest::newRow("unreadable") << "a.png" << QSize() << QSize()
                                << QStringList{"exif a.png", "read a.png 34x34"} << QSize();
    QTest::newRow("small picture not enlarged")
        << "a.gif" << QSize() << QSize(16, 16) << QStringList{"exif a.gif", "read a.gif 34x34"}
        << QSize(16, 16);
    // A drawing's preview comes from the same reader as any picture.
    QTest::newRow("DWG preview") << "p.DWG" << QSize() << QSize(256, 128)
                                 << QStringList{"exif p.DWG", "read p.DWG 34x34"} << QSize(34, 17);
    QTest::newRow("DWG without preview")
        << "p.dwg" << QSize() << QSize() << QStringList{"exif p.dwg", "read p.dwg 34x34"}
        << QSize();
}

void TestThumbComposition::smallImageSources()
{
    QFETCH(QString, file);
    QFETCH(QSize, exif);
    QFETCH(QSize, read);
    QFETCH(QStringList, calls);
    QFETCH(QSize, result);
    Recorder r;
    if (exif.isValid())
        r.exif = filled(exif, Qt::red);
    if (read.isValid())
        r.read = filled(read, Qt::green);
    const QImage small = makeSmallImage("/nowhere/" + file, r.loaders());
    QCOMPARE(r.calls, calls);
    // A null QImage reports 0x0, so an invalid expected size is compared as 0x0.
    QCOMPARE(small.size(), result.isValid() ? result : QSize(0, 0));
    if (!small.isNull())
        QCOMPARE(small.format(), QImage::Format_RGB32);
}

void TestThumbComposition::catalogImage()
{
    // Catalog images use the 34x32 bound: 96x96 gives 32x32, 96x45 gives 34x16 (about 15.9
    // rounded), and 16x16 stays as it is.
    QCOMPARE(makeCatalogImage(jpegOf(filled({96, 96}, Qt::red))).size(), QSize(32, 32));
    QCOMPARE(makeCatalogImage(jpegOf(filled({96, 45}, Qt::red))).size(), QSize(34, 16));
    QCOMPARE(makeCatalogImage(jpegOf(filled({16, 16}, Qt::red))).size(), QSize(16, 16));
    // A JPEG start marker with no valid data after it, like empty input, gives a null image.
    QVERIFY(makeCatalogImage(QByteArray("\xFF\xD8not a jpeg")).isNull());
    QVERIFY(makeCatalogImage(QByteArray()).isNull());
}

void TestThumbComposition::dwgThumbFromRealDrawings()
{
    const QString dir = QStringLiteral(ORVANE_CORPUS "/dwg/");
    // The drawing samples are optional; without them the test is skipped rather than failed.
    if (!QFileInfo::exists(dir))
        QSKIP("corpus not present");
    const ThumbLoaders loaders = defaultThumbLoaders();
    int with = 0;
    int without = 0;
    for (const QString &f : QDir(dir).entryList({"*.dwg"})) {
        const QImage thumb = makeDwgThumb(dir + f, loaders);
        if (thumb.isNull()) {
            ++without;
            continue;
        }
        ++with;
        QVERIFY(!thumb.hasAlphaChannel());
        const QImage small = makeSmallImage(dir + f, loaders);
        QVERIFY(small.width() <= 34 && small.height() <= 34);
        // Each drawing with a preview must touch 34 on one side, so the preview was scaled to fit
        // and not left small.
        QVERIFY(small.width() == 34 || small.height() == 34);
    }
    // The samples must include both drawings with previews and at least one without, and a missing
    // file yields null.
    QVERIFY(with >= 10);
    QVERIFY(without >= 1);
    QVERIFY(makeDwgThumb(dir + "missing.dwg", loaders).isNull());
}

void TestThumbComposition::iconFilesShowTheirBestImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // The best image is the widest, then the deepest, wherever it stands.
    QTest::newRow("large one fifth") << "tm_colors.ico" << QSize(256, 256);
    QTest::newRow("deep one late") << "tm_JavaCup.ico" << QSize(48, 48);
    QTest::newRow("single image") << "imagers_bmp_v5_with_icc.ico" << QSize(127, 64);
    QTest::newRow("cursor") << "tm_hand.cur" << QSize(32, 32);
}

void TestThumbComposition::iconFilesShowTheirBestImage()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = QStringLiteral(ORVANE_CORPUS "/formats/ico/") + file;
    if (!QFile::exists(path))
        QSKIP("corpus not present");
    const ThumbLoaders loaders = defaultThumbLoaders();
    // The chosen image comes back at its own size even above the 80x80 target; 256x256 is not
    // reduced.
    const QImage read = loaders.reducedRead(path, QSize(80, 80));
    QCOMPARE(read.size(), size);
    // Which image it is shows in its depth: the 32-bit one has soft edges.
    if (file == "tm_JavaCup.ico") {
        ReadOptions deepest;
        // Frame 6 is read on its own, and its pixels must equal what the loader picked.
        deepest.frame = 6;
        // Both sides are converted to ARGB32, so only the pixels are compared and not the formats.
        QCOMPARE(read.convertToFormat(QImage::Format_ARGB32),
                 readImage(path, deepest).image.convertToFormat(QImage::Format_ARGB32));
    }
    QVERIFY(!makeSmallImage(path, loaders).isNull());
}

void TestThumbComposition::modifiedTexts_data()
{
    // The default locale is set too, and both are checked here, so every row below is built in
    // en_US.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(EnglishLocale);
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("ISO with leading blank")
        << " 2008-02-01 10:15" << QDateTime(QDate(2008, 2, 1), QTime(10, 15));
    QTest::newRow("ISO with seconds")
        << "2008-02-01 10:15:42" << QDateTime(QDate(2008, 2, 1), QTime(10, 15, 42));
    // Built from whatever the system's short format writes, so the parser must accept its own
    // locale's output.
    QTest::newRow("locale short format")
        << " " + QLocale::system().toString(QDateTime(QDate(2008, 2, 1), QTime(10, 15)),
                                            QLocale::ShortFormat)
        << QDateTime(QDate(2008, 2, 1), QTime(10, 15));
    // Two-digit years are this century's, also 49; 50 would be 1950.
    QTest::newRow("two-digit year 08")
        << " 2/1/08 10:15 AM" << QDateTime(QDate(2008, 2, 1), QTime(10, 15));
    QTest::newRow("two-digit year 49")
        << " 12/31/49 11:59 PM" << QDateTime(QDate(2049, 12, 31), QTime(23, 59));
    QTest::newRow("two-digit year 99")
        << " 7/4/99 9:05 AM" << QDateTime(QDate(1999, 7, 4), QTime(9, 5));
    // The list's own texts carry four-digit years and read back whole.
    for (const QDateTime &t : {QDateTime(QDate(2008, 2, 1), QTime(10, 15)),
                               QDateTime(QDate(1949, 12, 31), QTime(23, 59))})
        QTest::addRow("list's text for %d", t.date().year())
            << " " + FileListModel::modifiedColumnText(t) << t;
    // Empty and unparsable texts give an invalid time.
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("rubbish") << " yesterday" << QDateTime();
}

void TestThumbComposition::modifiedTexts()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    const QDateTime parsed = parseModifiedText(text);
    // Validity is compared first; values are compared only when one is expected.
    QCOMPARE(parsed.isValid(), time.isValid());
    if (time.isValid())
        QCOMPARE(parsed, time); // a two-digit year is taken as 20xx
}

QTEST_MAIN(TestThumbComposition)
#include "tst_thumbcomposition.moc"
