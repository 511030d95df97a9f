/*
 * Exercises the program's image reader end to end through readImage, readImageParams,
 * readExifThumbnail and the scale and orientation helpers, expecting each call to give either a
 * picture or a non-empty reason. Inputs come from a corpus folder when it is present, and tests
 * skip when it is missing. Other inputs are built in memory: a gradient picture, JPEGs compressed
 * with libjpeg-turbo, a minimal DNG, and bitmaps and TIFF directories with doctored fields. Files
 * go into one temporary folder owned by the test object, which initTestCase checks first. Several
 * tests measure peak allocation between AllocationMeter::start and peakSinceStart to show that
 * declared sizes are checked before they are allocated.
 */
#include "allocationmeter.h"
#include "exifblock.h"
#include "imagereader.h"
#include "pngbytes.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <turbojpeg.h>

// The reader as the rest of the program calls it: every corpus file reads or
// says why not, reduced JPEG reads, orientation, frames, EXIF thumbnails,
// colour profiles, damaged and truncated files.

namespace {

// Joins the corpus root with a relative path. With no argument it yields the root plus a trailing
// slash, whose length corpusFiles_data uses to cut the root off row names.
QString corpus(const QString &relative = QString())
{
    return QStringLiteral(ORVANE_CORPUS) + QLatin1Char('/') + relative;
}

// A picture with detail in both directions, so that turns and mirrors show.
QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red rises with x and green with y across the full 0..255 range, while blue alternates
    // between 0 and 150 in 40-pixel squares. std::max(1, w - 1) keeps a one-pixel-wide or
    // one-pixel-high picture from dividing by zero. E.g. at w = 1200, x = 1199 gives red 255, and
    // x = 40, y = 0 gives blue 150.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1),
                                (x / 40 + y / 40) % 2 * 150));
    return image;
}

QByteArray jpegBytes(const QImage &source, bool progressive, int subsampling = TJSAMP_420)
{
    // Converted to RGB32 first so the buffer given to tjCompress2 has four bytes per pixel. On a
    // little-endian machine those bytes lie in B, G, R, X order, which is what TJPF_BGRX tells the
    // compressor.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    tjhandle h = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    QByteArray out;
    // Quality 90, the given chroma subsampling, and progressive scans only when asked. On failure
    // out stays empty. The compressed bytes are copied into a QByteArray because tjFree releases
    // turbojpeg's own buffer right after.
    if (tjCompress2(h, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    TJPF_BGRX, &buf, &size, subsampling, 90,
                    progressive ? TJFLAG_PROGRESSIVE : 0) == 0)
        out = QByteArray(reinterpret_cast<const char *>(buf), qsizetype(size));
    tjFree(buf);
    tjDestroy(h);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opened and every byte was written; a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double meanDifference(const QImage &a, const QImage &b)
{
    // A size mismatch returns 1e9, so every threshold comparison in the callers fails instead of
    // comparing pixels of different pictures.
    if (a.size() != b.size())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB32),
                 y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col])) +
                   qAbs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Mean absolute difference per colour channel on the 0..255 scale: the sum over all pixels of
    // |dR| + |dG| + |dB|, divided by three times the pixel count. Alpha plays no part because both
    // sides are converted to RGB32.
    return sum / (3.0 * x.width() * x.height());
}

// A minimal DNG (TIFF with a 2x2 RGGB colour filter array, 16 bits, no
// compression), which LibRaw develops like any camera's RAW file.
QByteArray dngBytes(int w, int h, int orientation)
{
    // One directory entry: tag, field type, value count and the value's bytes. Values of four
    // bytes or less go inline in the entry; longer ones go to an area after the directory.
    struct Entry
    {
        quint16 tag, type;
        quint32 count;
        QByteArray value; // little-endian bytes; empty: the pixel offset
    };
    // Writes each value as two little-endian bytes, matching the "II" byte order of the header.
    // u32 builds on it as the low half, then the high half.
    auto u16 = [](std::initializer_list<int> v) {
        QByteArray b;
        for (int x : v)
            b += QByteArray(1, char(x & 0xFF)) + QByteArray(1, char((x >> 8) & 0xFF));
        return b;
    };
    auto u32 = [&](quint32 v) { return u16({int(v & 0xFFFF), int(v >> 16)}); };
    QByteArray pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sensor values follow a 2x2 mosaic. Even-row, even-column sites ramp with x (x *
            // 1000), odd-row, odd-column sites ramp with y, and the other two sites are a flat
            // 20000. At 64 x 48 the largest ramp value is 63 * 1000 = 63000, still within 16 bits,
            // and the whole array is 64 * 48 * 2 = 6144 bytes.
            const int v = (y % 2 == 0 && x % 2 == 0) ? x * 1000
                          : (y % 2 && x % 2)         ? y * 1000
                                                     : 20000;
            pixels += u16({v});
        }
    QByteArray matrix;
    // Nine rational pairs, each a numerator over a denominator of 1, form a 3x3 row-major matrix.
    // i % 4 == 0 holds for i = 0, 4 and 8, the diagonal, so the matrix is the identity.
    for (int i = 0; i < 9; ++i)
        matrix += u32(i % 4 == 0 ? 1 : 0) + u32(1);
    // Position matters here: the strip-offset placeholder must stay ninth in this list, because
    // stripOffset below patches that entry by its position.
    const QList<Entry> entries{
        {254, 4, 1, u32(0)},
        {256, 4, 1, u32(quint32(w))},
        {257, 4, 1, u32(quint32(h))},
        {258, 3, 1, u16({16})},
        {259, 3, 1, u16({1})},
        {262, 3, 1, u16({32803})},
        {271, 2, 7, QByteArray("Orvane\0", 7)},
        {272, 2, 5, QByteArray("Test\0", 5)},
        {273, 4, 1, QByteArray()},
        {274, 3, 1, u16({orientation})},
        {277, 3, 1, u16({1})},
        {278, 4, 1, u32(quint32(h))},
        {279, 4, 1, u32(quint32(pixels.size()))},
        {284, 3, 1, u16({1})},
        {33421, 3, 2, u16({2, 2})},
        {33422, 1, 4, QByteArray("\0\1\1\2", 4)},
        {50706, 1, 4, QByteArray("\1\4\0\0", 4)},
        {50708, 2, 12, QByteArray("Orvane Test\0", 12)},
        {50717, 4, 1, u32(65535)},
        {50721, 10, 9, matrix},
        {50778, 3, 1, u16({21})},
    };
    // Offset where out-of-line values start: 8 header bytes, the 2-byte entry count, 12 bytes per
    // entry and the 4-byte link to the next directory. With 21 entries that is 8 + 2 + 252 + 4 =
    // 266.
    const quint32 dataStart = 8 + 2 + quint32(entries.size()) * 12 + 4;
    QByteArray ifd = u16({int(entries.size())}), extra;
    for (const Entry &e : entries) {
        ifd += u16({e.tag, e.type}) + u32(e.count);
        if (e.value.isEmpty()) {
            ifd += QByteArray(4, '\0'); // patched below
        } else if (e.value.size() <= 4) {
            // Inline values are padded to the four bytes the entry's value field holds.
            ifd += e.value + QByteArray(4 - e.value.size(), '\0');
        } else {
            // Longer values are stored after the directory in list order, and the entry holds
            // their file offset. These are the three strings of 7, 5 and 12 bytes and the 72-byte
            // matrix, 96 bytes in all.
            ifd += u32(dataStart + quint32(extra.size()));
            extra += e.value;
        }
    }
    // A zero link ends the directory chain. rawWithPreview later overwrites this link to add a
    // second directory.
    ifd += u32(0);
    // Pixels follow the out-of-line values at 266 + 96 = 362, so a 64 x 48 file is 362 + 6144 =
    // 6506 bytes.
    const quint32 pixelStart = dataStart + quint32(extra.size());
    // The 2-byte count plus eight 12-byte entries reach the ninth entry. Its value field sits 8
    // bytes further in, after the tag, type and count.
    const qsizetype stripOffset = 2 + 8 * 12 + 8; // the ninth entry's value
    ifd.replace(stripOffset, 4, u32(pixelStart));
    // The 8-byte header points at offset 8, so the directory follows it directly.
    return QByteArray("II*\0", 4) + u32(8) + ifd + extra + pixels;
}

} // namespace

// Qt Test slots: each X_data/X pair supplies rows to a data-driven test and runs it. m_dir lives
// as long as the test object, so files written by one row stay available to later rows;
// reducedJpeg reuses its JPEGs this way.
class TestImageReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void corpusFiles_data();
    void corpusFiles();
    void orientation_data();
    void orientation();

    void reducedJpeg_data();
    void reducedJpeg();
    void reducedScaleRule_data();
    void reducedScaleRule();
    void applyOrientationTurnsPixels_data();
    void applyOrientationTurnsPixels();

    void frames_data();
    void frames();
    void exifThumbnail();
    void typeFromContentNotName();
    void metafilesAreReportedUnreadable_data();
    void metafilesAreReportedUnreadable();
    void truncatedJpegShowsWhatItHolds();
    void damagedFiles_data();
    void damagedFiles();
    void missingAndEmptyFiles();
    void iccProfileIsHonoured_data();
    void iccProfileIsHonoured();
    void reducedJpeg2000();
    void cameraRaw_data();
    void cameraRaw();
    void notRawThoughNamedSo();
    void readableExtensionsCoverTheBrowserMask();
    void bitmapsDeclaringMoreThanTheyHold_data();
    void bitmapsDeclaringMoreThanTheyHold();
    void rawDeclaringMoreThanItHolds_data();
    void rawDeclaringMoreThanItHolds();
    void exifDepthsOutOfRange();

private:
    // Holds every file the tests write; it is removed together with the test object.
    QTemporaryDir m_dir;
};

void TestImageReader::initTestCase()
{
    // Runs before any test. Without a usable temporary folder none of the writing tests could
    // work, so the run fails here instead.
    QVERIFY(m_dir.isValid());
}

void TestImageReader::corpusFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readable");
    // Skipping inside a _data function skips the whole test, since no rows are produced.
    if (!QDir(corpus()).exists())
        QSKIP("the test corpus is missing");
    // Files that cannot be pictures, and pictures no library here decodes.
    const QStringList unreadable{
        QStringLiteral("INVENTORY.txt"),
        QStringLiteral("SOURCES.tsv"),
        QStringLiteral("PNGSUITE_LICENSE"),
        QStringLiteral("imagers_zero-loop-count.gif"), // 15 bytes: a header and nothing else
        QStringLiteral("tm_lzw-rgba-4444.tif"),        // 4-bit RGBA: libtiff cannot
        QStringLiteral("its_b1247c37897d354610a07ddfe17eb669.tif"), // damaged fax data
        QStringLiteral("r11_ACEB10.dwg"), // a drawing from before drawings carried a preview
    };
    // Each folder is listed recursively and sorted, so row names and their order stay stable
    // whatever order the file system returns. Every file not named in unreadable is expected to
    // read.
    for (const QString &folder :
         {QStringLiteral("formats"), QStringLiteral("exif"), QStringLiteral("dwg")}) {
        QDirIterator it(corpus(folder), QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : files) {
            const QString name = QFileInfo(file).fileName();
            const bool readable = !unreadable.contains(name);
            // The row name is the file's path relative to the corpus root.
            QTest::newRow(qPrintable(file.mid(corpus().size()))) << file << readable;
        }
    }
}

void TestImageReader::corpusFiles()
{
    if (!QDir(corpus()).exists())
        QSKIP("The corpus is missing");
    QFETCH(QString, path);
    QFETCH(bool, readable);

    // The header read, a full read and a reduced read with a 160 x 120 target are all taken first,
    // so readable and unreadable files go through the same three calls.
    const ParamsResult params = readImageParams(path);
    const ReadResult full = readImage(path);
    ReadOptions reducedOptions;
    reducedOptions.target = QSize(160, 120);
    const ReadResult reduced = readImage(path, reducedOptions);

    if (!readable) {
        QVERIFY(!full.ok());
        QVERIFY2(!full.error.isEmpty(), "an unreadable file needs a reason");
        QVERIFY(!reduced.ok());
        QVERIFY(!reduced.error.isEmpty());
        // readImageParams may succeed even where the pixel reads fail, so a reason is required
        // only when it fails.
        if (!params.ok())
            QVERIFY(!params.error.isEmpty());
        return;
    }
    QVERIFY2(params.ok(), qPrintable(params.error));
    QVERIFY2(full.ok(), qPrintable(full.error));
    QVERIFY2(reduced.ok(), qPrintable(reduced.error));
    const ImageParams &p = params.params;
    QVERIFY(!p.typeName.isEmpty());
    QVERIFY(p.width > 0 && p.height > 0);
    QVERIFY(p.frameCount >= 1);
    QVERIFY(p.orientation >= 1 && p.orientation <= 8);
    QVERIFY(p.bitsPerSample > 0);
    QVERIFY(p.samplesPerPixel > 0);

    // Sizes are compared in the turned picture. orientedSize swaps width and height for
    // orientations 5 to 8, as applyOrientationTurnsPixels shows, so a 3 x 2 stored picture is
    // shown as 2 x 3.
    const QSize shown = orientedSize(QSize(p.width, p.height), p.orientation);
    QCOMPARE(full.image.size(), shown);
    // fileSize reports the whole shown size even for a reduced read, and scale 1 marks a full
    // read.
    QCOMPARE(full.fileSize, shown);
    QCOMPARE(full.scale, 1);
    QCOMPARE(reduced.fileSize, shown);
    QVERIFY(reduced.scale == 1 || reduced.scale == 2 || reduced.scale == 4 || reduced.scale == 8);
    // Reduced sides are the shown sides divided by the scale and rounded up, e.g. a 1201-pixel
    // side at scale 4 gives (1201 + 3) / 4 = 301.
    QCOMPARE(reduced.image.width(), (shown.width() + reduced.scale - 1) / reduced.scale);
    QCOMPARE(reduced.image.height(), (shown.height() + reduced.scale - 1) / reduced.scale);
    // Never below what the target needs.
    const QSize fitted = shown.scaled(reducedOptions.target, Qt::KeepAspectRatio).boundedTo(shown);
    // fitted is the shown picture fitted inside the target with its aspect ratio kept, and
    // boundedTo stops it from enlarging a small picture. The reduced image must cover it in both
    // directions.
    QVERIFY(reduced.image.width() >= fitted.width() && reduced.image.height() >= fitted.height());
    // Only JPEG reads are checked against reducedScaleForTarget; other formats need only one of
    // the scales 1, 2, 4 or 8.
    if (p.type == ImageFileType::Jpeg)
        QCOMPARE(reduced.scale, reducedScaleForTarget(shown, reducedOptions.target));
}

void TestImageReader::orientation_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("orientation");
    // Sixteen rows: both corpus shapes with each orientation value from 1 to 8, named like
    // landscape_6 to match the corpus file names.
    for (const char *shape : {"landscape", "portrait"})
        for (int o = 1; o <= 8; ++o)
            QTest::addRow("%s_%d", shape, o) << QString::fromLatin1(shape) << o;
}

void TestImageReader::orientation()
{
    const QString dir = corpus(QStringLiteral("exif/orientation/"));
    if (!QDir(dir).exists())
        QSKIP("The corpus is missing");
    QFETCH(QString, shape);
    QFETCH(int, orientation);
    const QString path = dir + QStringLiteral("%1_%2.jpg").arg(shape).arg(orientation);
    // The _1 file serves as the upright reference that every orientation of the same shape must
    // match once turned.
    const QString upright = dir + QStringLiteral("%1_1.jpg").arg(shape);

    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.orientation, orientation);

    // Turned as the camera was held, every file shows the same picture.
    const ReadResult turned = readImage(path);
    const ReadResult reference = readImage(upright);
    QVERIFY(turned.ok() && reference.ok());
    QCOMPARE(turned.image.size(), reference.image.size());
    // A mean channel difference under 6 out of 255 is taken to mean the same picture.
    QVERIFY2(meanDifference(turned.image, reference.image) < 6,
             qPrintable(QString::number(meanDifference(turned.image, reference.image))));

    // Without turning, the picture is as stored.
    ReadOptions asStored;
    // With applyOrientation off, both the image and fileSize keep the stored width and height
    // reported by the header read.
    asStored.applyOrientation = false;
    const ReadResult stored = readImage(path, asStored);
    QVERIFY(stored.ok());
    QCOMPARE(stored.image.size(), QSize(params.params.width, params.params.height));
    QCOMPARE(stored.fileSize, QSize(params.params.width, params.params.height));

    // A reduced read is turned too, and its target counts in the turned picture.
    ReadOptions reduced;
    // The target is matched against the turned picture, so the expected size uses the reference's
    // upright width and height, rounded up at scale 4.
    reduced.target = QSize(150, 113);
    const ReadResult small = readImage(path, reduced);
    QVERIFY(small.ok());
    QCOMPARE(small.scale, 4);
    QCOMPARE(small.image.size(),
             QSize((reference.image.width() + 3) / 4, (reference.image.height() + 3) / 4));
}

void TestImageReader::reducedJpeg_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("scale");
    // The same eight targets run against a baseline and a progressive file of the same 1200 x 800
    // picture.
    for (const bool progressive : {false, true}) {
        const char *kind = progressive ? "progressive" : "baseline";
        QTest::addRow("%s full", kind) << progressive << QSize() << 1;
        // A target larger than the picture is bounded to the picture's own size, so the read is
        // not reduced.
        QTest::addRow("%s larger target", kind) << progressive << QSize(3000, 3000) << 1;
        QTest::addRow("%s half", kind) << progressive << QSize(600, 400) << 2;
        // For 601 x 401 the fitted size is 601 x 400. Half size gives only 600 columns, so no
        // reduction covers it.
        QTest::addRow("%s just over half", kind) << progressive << QSize(601, 401) << 1;
        QTest::addRow("%s quarter", kind) << progressive << QSize(300, 200) << 4;
        QTest::addRow("%s eighth", kind) << progressive << QSize(150, 100) << 8;
        // 160 x 120 fits the picture about 160 wide. 1/8 gives 150 x 100, which is too narrow, so
        // 1/4 (300 x 200) is the largest scale that covers it.
        QTest::addRow("%s thumbnail cell", kind) << progressive << QSize(160, 120) << 4;
        // A tall target is limited by its width: 150 wide fits as 150 x 100, which 1/8 gives
        // exactly.
        QTest::addRow("%s tall target", kind) << progressive << QSize(150, 1000) << 8;
    }
}

void TestImageReader::reducedJpeg()
{
    QFETCH(bool, progressive);
    QFETCH(QSize, target);
    QFETCH(int, scale);
    const QImage source = testPicture(1200, 800);
    const QString path =
        m_dir.filePath(progressive ? QStringLiteral("p.jpg") : QStringLiteral("b.jpg"));
    // The JPEG is written once per kind and reused by later rows, since m_dir outlives each row.
    if (!QFile::exists(path))
        QVERIFY(writeFile(path, jpegBytes(source, progressive)));

    ReadOptions options;
    options.target = target;
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.scale, scale);
    // Rounded-up division again: at scale 8, 1200 x 800 gives 150 x 100.
    QCOMPARE(r.image.size(), QSize((1200 + scale - 1) / scale, (800 + scale - 1) / scale));
    QCOMPARE(r.fileSize, QSize(1200, 800));
    // A complete file reduces without a warning, unlike the truncated files in
    // truncatedJpegShowsWhatItHolds.
    QVERIFY(r.warning.isEmpty());
    // The reduced picture is the picture, smaller (colour edges soften where
    // 1/8 reads take chroma from 16 x 16 pixel blocks).
    const QImage expected =
        source.scaled(r.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(meanDifference(r.image, expected) < 12,
             qPrintable(QString::number(meanDifference(r.image, expected))));
}

void TestImageReader::reducedScaleRule_data()
{
    // The rows agree with one rule: pick the largest of 1, 2, 4 and 8 whose rounded-up reduction
    // still covers the picture fitted inside the target. No target, or an empty picture, gives 1.
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("scale");
    QTest::newRow("no target") << QSize(6000, 4000) << QSize() << 1;
    QTest::newRow("empty picture") << QSize() << QSize(100, 100) << 1;
    // 6000 x 4000 at 1/8 is 750 x 500, still above the 160-wide fitted size, and 8 is the largest
    // scale.
    QTest::newRow("bench thumbnail") << QSize(6000, 4000) << QSize(160, 120) << 8;
    QTest::newRow("fits exactly at 1/2") << QSize(1600, 1200) << QSize(800, 600) << 2;
    QTest::newRow("one pixel more") << QSize(1600, 1200) << QSize(801, 601) << 1;
    // Fitting 1600 x 1200 into 801 x 600 is limited by height and gives 800 x 600. Half size
    // covers that exactly, even though 800 is below the target width.
    QTest::newRow("limited by height") << QSize(1600, 1200) << QSize(801, 600) << 2;
    // 1601 x 1201 halves to 801 x 601 after rounding up, which covers the target.
    QTest::newRow("odd size rounds up") << QSize(1601, 1201) << QSize(801, 601) << 2;
    // 3000 x 4000 fits the 1600 x 1000 view as 750 x 1000. 1/4 gives exactly that, while 1/8 gives
    // only 375 x 500.
    QTest::newRow("portrait in landscape view") << QSize(3000, 4000) << QSize(1600, 1000) << 4;
    QTest::newRow("small picture") << QSize(100, 80) << QSize(160, 120) << 1;
    // 8000 x 1000 fits as 1600 x 200. 1/4 gives 2000 x 250, while 1/8 gives only 1000 x 125.
    QTest::newRow("panorama") << QSize(8000, 1000) << QSize(1600, 1200) << 4;
}

void TestImageReader::reducedScaleRule()
{
    QFETCH(QSize, full);
    QFETCH(QSize, target);
    QFETCH(int, scale);
    QCOMPARE(reducedScaleForTarget(full, target), scale);
}

void TestImageReader::applyOrientationTurnsPixels_data()
{
    // A 3x2 picture with pixels numbered 0..5 row by row:  0 1 2 / 3 4 5.
    // Each row: the orientation and the shown picture, row by row.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("pixels");
    QTest::newRow("1 as stored") << 1 << QSize(3, 2) << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("2 mirrored") << 2 << QSize(3, 2) << QList<int>{2, 1, 0, 5, 4, 3};
    QTest::newRow("3 upside down") << 3 << QSize(3, 2) << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("4 flipped") << 4 << QSize(3, 2) << QList<int>{3, 4, 5, 0, 1, 2};
    // Orientations 5 to 8 swap width and height, so the shown picture is 2 x 3.
    QTest::newRow("5 transposed") << 5 << QSize(2, 3) << QList<int>{0, 3, 1, 4, 2, 5};
    QTest::newRow("6 turned right") << 6 << QSize(2, 3) << QList<int>{3, 0, 4, 1, 5, 2};
    QTest::newRow("7 transversed") << 7 << QSize(2, 3) << QList<int>{5, 2, 4, 1, 3, 0};
    QTest::newRow("8 turned left") << 8 << QSize(2, 3) << QList<int>{2, 5, 1, 4, 0, 3};
    // Values outside 1..8 leave the picture as stored.
    QTest::newRow("0 unknown") << 0 << QSize(3, 2) << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("9 unknown") << 9 << QSize(3, 2) << QList<int>{0, 1, 2, 3, 4, 5};
}

void TestImageReader::applyOrientationTurnsPixels()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QList<int>, pixels);
    // The red channel encodes the pixel index as i * 40 (0 to 200), so dividing a shown pixel's
    // red by 40 recovers which stored pixel landed there.
    QImage stored(3, 2, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i)
        stored.setPixel(i % 3, i / 3, qRgb(i * 40, 0, 0));
    const QImage shown = applyExifOrientation(stored, orientation);
    QCOMPARE(shown.size(), size);
    QCOMPARE(orientedSize(QSize(3, 2), orientation), size);
    // Pixels are walked row by row in the shown size: index i sits at column i % width, row i /
    // width.
    for (int i = 0; i < pixels.size(); ++i)
        QCOMPARE(qRed(shown.pixel(i % size.width(), i / size.width())) / 40, pixels[i]);
}

void TestImageReader::frames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("distinct"); // the frames are different pictures
    QTest::newRow("animated GIF") << QStringLiteral(
                                         "formats/gif/its_0646caeb9b9161c777f117007921a687.gif")
                                  << 7 << true;
    // distinct is false here because the three pages are equal, so the set below ends up with one
    // entry.
    QTest::newRow("three equal TIFF pages")
        << QStringLiteral("formats/tiff/tm_multipage.tif") << 3 << false;
    QTest::newRow("TIFF pages of other sizes")
        << QStringLiteral("formats/tiff/its_0c84d07e1b22b76f24cccc70d8788e4a.tif") << 4 << true;
    QTest::newRow("icon of 10 images") << QStringLiteral("formats/ico/tm_colors.ico") << 10 << true;
    QTest::newRow("animated WebP") << QStringLiteral("formats/webp/imagers_anim.webp") << 6 << true;
}

void TestImageReader::frames()
{
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(bool, distinct);
    const QString path = corpus(file);
    if (!QFile::exists(path))
        QSKIP("The corpus is missing");
    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.frameCount, frames);
    // Each decoded frame is converted to ARGB32 and its raw bytes are put into a set. Equal frames
    // collapse into one entry, so more than one entry means the frames differ.
    QSet<QByteArray> pictures;
    for (int i = 0; i < frames; ++i) {
        ReadOptions options;
        options.frame = i;
        const ReadResult r = readImage(path, options);
        QVERIFY2(r.ok(), qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(r.error)));
        QCOMPARE(r.fileSize, r.image.size());
        // For icons each frame has its own size, which must match the size readImageParams lists
        // at that index.
        if (params.params.type == ImageFileType::Ico) {
            QCOMPARE(r.image.width(), params.params.icons.at(i).width);
            QCOMPARE(r.image.height(), params.params.icons.at(i).height);
        }
        const QImage rgb = r.image.convertToFormat(QImage::Format_ARGB32);
        pictures.insert(
            QByteArray(reinterpret_cast<const char *>(rgb.constBits()), rgb.sizeInBytes()));
    }
    QCOMPARE(pictures.size() > 1, distinct);
    // Out-of-range indices: one past the last frame, further past it, and negative. Each must fail
    // with an error that mentions the frame.
    for (const int bad : {frames, frames + 5, -1}) {
        ReadOptions options;
        options.frame = bad;
        const ReadResult r = readImage(path, options);
        QVERIFY(!r.ok());
        QVERIFY(r.error.contains(QLatin1String("frame")));
    }
}

void TestImageReader::exifThumbnail()
{
    const QString plain = corpus(QStringLiteral("exif/exifsamples_exif-org_canon-ixus.jpg"));
    const QString turned = corpus(QStringLiteral("exif/exifsamples_hdr_canon_hdr_NO.jpg"));
    if (!QFile::exists(plain))
        QSKIP("The corpus is missing");
    const ParamsResult params = readImageParams(plain);
    QVERIFY(params.ok());
    QVERIFY(params.params.hasExif);
    // The stored thumbnail must begin with the JPEG start-of-image marker.
    QVERIFY(params.params.exifThumbnail.startsWith("\xFF\xD8"));
    QString error;
    const QImage thumb = readExifThumbnail(plain, &error);
    QVERIFY2(!thumb.isNull(), qPrintable(error));
    QVERIFY(thumb.width() > thumb.height());
    QVERIFY(thumb.width() <= 320);

    // The thumbnail of a picture taken upright is shown upright.
    const ParamsResult turnedParams = readImageParams(turned);
    // Orientation 6 swaps the sides, so an upright thumbnail of this file must be taller than it
    // is wide.
    QCOMPARE(turnedParams.params.orientation, 6);
    const QImage upright = readExifThumbnail(turned, &error);
    QVERIFY2(!upright.isNull(), qPrintable(error));
    QVERIFY(upright.height() > upright.width());

    const QString none = corpus(QStringLiteral("formats/png/pngsuite_basn6a08.png"));
    // A PNG carries no EXIF thumbnail: the call returns a null image and fills error. A missing
    // file also returns null.
    QVERIFY(readExifThumbnail(none, &error).isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY(readExifThumbnail(m_dir.filePath(QStringLiteral("missing.jpg")), &error).isNull());
}

void TestImageReader::typeFromContentNotName()
{
    const QImage picture = testPicture(40, 30);
    const QString pngAsJpg = m_dir.filePath(QStringLiteral("really_png.jpg"));
    // Saved as PNG under a .jpg name, so the type must come from the content. PNG is lossless,
    // which allows an exact comparison after converting to RGB32.
    QVERIFY(picture.save(pngAsJpg, "PNG"));
    const ParamsResult params = readImageParams(pngAsJpg);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.type, ImageFileType::Png);
    QCOMPARE(params.params.typeName, QStringLiteral("PNG"));
    const ReadResult r = readImage(pngAsJpg);
    QVERIFY(r.ok());
    QCOMPARE(r.image.convertToFormat(QImage::Format_RGB32), picture);

    const QString jpgAsBmp = m_dir.filePath(QStringLiteral("really_jpeg.bmp"));
    QVERIFY(writeFile(jpgAsBmp, jpegBytes(picture, false)));
    QCOMPARE(readImageParams(jpgAsBmp).params.type, ImageFileType::Jpeg);
    QVERIFY(readImage(jpgAsBmp).ok());

    const QString textAsJpg = m_dir.filePath(QStringLiteral("notes.jpg"));
    // Text under a picture name fails both the header read and the full read.
    QVERIFY(writeFile(textAsJpg, "These are notes, not a picture.\n"));
    const ReadResult text = readImage(textAsJpg);
    QVERIFY(!text.ok());
    QVERIFY(!text.error.isEmpty());
    QVERIFY(!readImageParams(textAsJpg).ok());
}

void TestImageReader::metafilesAreReportedUnreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("word");
    // An 88-byte buffer with 1 in its first byte and " EMF" at offset 40. The reader must refuse
    // it with a message naming EMF.
    QByteArray emf(88, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    QTest::newRow("EMF") << QStringLiteral("drawing.emf") << emf << QStringLiteral("EMF");
    // The two WMF rows cover a file with the leading four bytes and one with only an eight-byte
    // header start. Both must be refused with a message naming WMF.
    QByteArray wmf("\xD7\xCD\xC6\x9A", 4);
    wmf += QByteArray(40, '\0');
    QTest::newRow("placeable WMF") << QStringLiteral("drawing.wmf") << wmf << QStringLiteral("WMF");
    QTest::newRow("WMF without header")
        << QStringLiteral("plain.wmf") << QByteArray("\x01\0\x09\0\0\x03\0\0", 8)
        << QStringLiteral("WMF");
}

void TestImageReader::metafilesAreReportedUnreadable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, word);
    const QString path = m_dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    // isReadableImage judges by path here, and the metafile extensions are not in the readable
    // list checked by readableExtensionsCoverTheBrowserMask.
    QVERIFY(!isReadableImage(path));
    const ParamsResult params = readImageParams(path);
    QVERIFY(!params.ok());
    QVERIFY2(params.error.contains(word), qPrintable(params.error));
    const ReadResult r = readImage(path);
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(word), qPrintable(r.error));
}

void TestImageReader::truncatedJpegShowsWhatItHolds()
{
    // whole is also reused for the header cut below.
    const QByteArray whole = jpegBytes(testPicture(640, 480), false);
    for (const bool progressive : {false, true}) {
        const QByteArray bytes = progressive ? jpegBytes(testPicture(640, 480), true) : whole;
        const QString path = m_dir.filePath(QStringLiteral("cut_%1.jpg").arg(progressive));
        // Only the first 60% of the bytes is kept. The reader must still decode what is there at
        // the full 640 x 480 and warn about the truncation.
        QVERIFY(writeFile(path, bytes.left(bytes.size() * 6 / 10)));
        const ReadResult r = readImage(path);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.size(), QSize(640, 480));
        QVERIFY2(!r.warning.isEmpty(), "a truncated file is reported");
        ReadOptions small;
        small.target = QSize(80, 60);
        QVERIFY(readImage(path, small).ok());
    }
    // Cut inside the header: nothing to show.
    const QString header = m_dir.filePath(QStringLiteral("cut_header.jpg"));
    // With only the first 120 bytes, even the header read must fail.
    QVERIFY(writeFile(header, whole.left(120)));
    const ReadResult r = readImage(header);
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!readImageParams(header).ok());
}

void TestImageReader::damagedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QImage picture = testPicture(64, 48);
    // Encodes the shared 64 x 48 picture in memory with Qt's writer for the given format.
    auto encoded = [&](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(picture);
        return bytes;
    };
    const QByteArray jpeg = jpegBytes(picture, false);
    const QByteArray png = encoded("png");
    const QByteArray bmp = encoded("bmp");
    const QByteArray tif = encoded("tiff");
    const QByteArray ico = encoded("ico");
    // Each format gets three kinds of damage. It is cut to 60%, cut to 20 bytes, and has every
    // seventh byte from one third onwards flipped with XOR 0x5A, which leaves the leading headers
    // intact.
    for (const auto &[name, bytes] :
         {std::pair{"jpg", jpeg}, {"png", png}, {"bmp", bmp}, {"tif", tif}, {"ico", ico}}) {
        QTest::addRow("%s cut at 60%%", name) << QStringLiteral("cut60.%1").arg(QLatin1String(name))
                                              << bytes.left(bytes.size() * 6 / 10);
        QTest::addRow("%s cut at 20 bytes", name)
            << QStringLiteral("cut20.%1").arg(QLatin1String(name)) << bytes.left(20);
        QByteArray scrambled = bytes;
        for (qsizetype i = scrambled.size() / 3; i < scrambled.size(); i += 7)
            scrambled[i] = char(scrambled[i] ^ 0x5A);
        QTest::addRow("%s scrambled", name)
            << QStringLiteral("scrambled.%1").arg(QLatin1String(name)) << scrambled;
    }
    // A JPEG whose frame header claims 65000 x 65000.
    QByteArray huge = jpeg;
    // After the FF C0 marker come a 2-byte length and a 1-byte precision. Offsets 5-6 and 7-8
    // therefore hold the big-endian height and width overwritten here.
    const int sof = int(huge.indexOf("\xFF\xC0"));
    huge[sof + 5] = char(0xFD);
    huge[sof + 6] = char(0xE8);
    huge[sof + 7] = char(0xFD);
    huge[sof + 8] = char(0xE8);
    QTest::newRow("jpeg claiming 65000 x 65000") << QStringLiteral("huge.jpg") << huge;
}

void TestImageReader::damagedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    // Whatever happens: no crash, and either a picture or a reason.
    const ParamsResult params = readImageParams(path);
    // A header that parses counts as success; otherwise a reason is required.
    QVERIFY(params.ok() || !params.error.isEmpty());
    // Both a full read and a small-target read go through the damaged data, and a success must
    // yield a non-empty picture.
    for (const QSize &target : {QSize(), QSize(16, 12)}) {
        ReadOptions options;
        options.target = target;
        const ReadResult r = readImage(path, options);
        QVERIFY(r.ok() || !r.error.isEmpty());
        if (r.ok())
            QVERIFY(!r.image.size().isEmpty());
    }
}

void TestImageReader::missingAndEmptyFiles()
{
    const QString missing = m_dir.filePath(QStringLiteral("nothing_here.png"));
    // A missing file, an empty file whose error must mention "empty", and a folder path all fail
    // both calls.
    QVERIFY(!readImage(missing).ok());
    QVERIFY(!readImage(missing).error.isEmpty());
    QVERIFY(!readImageParams(missing).ok());

    const QString empty = m_dir.filePath(QStringLiteral("empty.jpg"));
    QVERIFY(writeFile(empty, QByteArray()));
    QVERIFY(readImage(empty).error.contains(QLatin1String("empty")));
    QVERIFY(!readImageParams(empty).ok());

    QVERIFY(!readImage(m_dir.path()).ok());
    QVERIFY(!readImageParams(m_dir.path()).ok());
}

void TestImageReader::iccProfileIsHonoured_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("tolerance");
    // JPEG is lossy even at quality 100, so it gets a tolerance of 6; PNG and TIFF are lossless
    // and get 2.
    QTest::newRow("JPEG") << QByteArray("jpg") << 6;
    QTest::newRow("PNG") << QByteArray("png") << 2;
    QTest::newRow("TIFF") << QByteArray("tif") << 2;
}

void TestImageReader::iccProfileIsHonoured()
{
    QFETCH(QByteArray, format);
    QFETCH(int, tolerance);
    // A flat Display P3 red, saved with its profile by Qt's writers.
    const QColor stored(200, 40, 40);
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(stored);
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString path = m_dir.filePath(QStringLiteral("p3.") + QString::fromLatin1(format));
    QImageWriter writer(path);
    writer.setQuality(100);
    QVERIFY2(writer.write(picture), qPrintable(writer.errorString()));

    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The expected colour is the stored Display P3 value mapped to sRGB by Qt itself, so the
    // reader must have converted the pixels into sRGB.
    const QColor expected = QColorSpace(QColorSpace::DisplayP3)
                                .transformationToColorSpace(QColorSpace::SRgb)
                                .map(stored);
    const QColor got = r.image.pixelColor(16, 16);
    QVERIFY2(qAbs(got.red() - expected.red()) <= tolerance &&
                 qAbs(got.green() - expected.green()) <= tolerance &&
                 qAbs(got.blue() - expected.blue()) <= tolerance,
             qPrintable(QStringLiteral("got %1, expected %2").arg(got.name(), expected.name())));
    QVERIFY(got.red() > stored.red() + 10); // the conversion really happened
}

void TestImageReader::reducedJpeg2000()
{
    const QImage picture = testPicture(800, 600);
    const QString path = m_dir.filePath(QStringLiteral("reduced.jp2"));
    QString error;
    // Written with default options. The picture is 800 x 600, so a 200 x 150 target is met exactly
    // at scale 4.
    QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
    ReadOptions options;
    options.target = QSize(200, 150);
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.scale, 4);
    QCOMPARE(r.image.size(), QSize(200, 150));
    QCOMPARE(r.fileSize, QSize(800, 600));
    const QImage expected =
        picture.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(meanDifference(r.image, expected) < 8);
}

void TestImageReader::cameraRaw_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("halfSize");
    QTest::addColumn<QSize>("expected");
    // A 64 x 48 sensor: half size gives 32 x 24, and orientations 6 and 8 swap to portrait.
    QTest::newRow("upright, half size") << 1 << true << QSize(32, 24);
    QTest::newRow("upright, full size") << 1 << false << QSize(64, 48);
    QTest::newRow("turned right, half size") << 6 << true << QSize(24, 32);
    QTest::newRow("turned left, full size") << 8 << false << QSize(48, 64);
}

void TestImageReader::cameraRaw()
{
    QFETCH(int, orientation);
    QFETCH(bool, halfSize);
    QFETCH(QSize, expected);
    const QString path = m_dir.filePath(QStringLiteral("camera_%1.nef").arg(orientation));
    // DNG bytes under a .nef name. The header read must report Raw and the stored size 64 x 48,
    // before any turning.
    QVERIFY(writeFile(path, dngBytes(64, 48, orientation)));
    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.type, ImageFileType::Raw);
    QCOMPARE(QSize(params.params.width, params.params.height), QSize(64, 48));
    QCOMPARE(params.params.orientation, orientation);
    ReadOptions options;
    options.rawHalfSize = halfSize;
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.scale, halfSize ? 2 : 1);
    QCOMPARE(r.image.size(), expected);
    // fileSize is the turned full size even when the image itself is at half size.
    QCOMPARE(r.fileSize, orientedSize(QSize(64, 48), orientation));
}

void TestImageReader::notRawThoughNamedSo()
{
    const QString text = m_dir.filePath(QStringLiteral("notes.cr2"));
    QVERIFY(writeFile(text, "not a raw file at all, just some words\n"));
    const ReadResult r = readImage(text);
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!readImageParams(text).ok());
    // A damaged RAW: the header of one, then nothing.
    const QString cut = m_dir.filePath(QStringLiteral("cut.nef"));
    // 300 bytes hold the header and the 266-byte directory but end before the out-of-line values
    // finish at 362, and hold no pixels at all. Either a picture or a reason is accepted.
    QVERIFY(writeFile(cut, dngBytes(64, 48, 1).left(300)));
    const ReadResult damaged = readImage(cut);
    QVERIFY(damaged.ok() || !damaged.error.isEmpty());
    // A PNG that was given a RAW name reads as the PNG it is.
    const QString png = m_dir.filePath(QStringLiteral("really_png.pef"));
    QVERIFY(testPicture(20, 10).save(png, "PNG"));
    // The 20 x 10 size shows the file was decoded as the PNG it holds.
    QCOMPARE(readImage(png).image.size(), QSize(20, 10));
}

void TestImageReader::readableExtensionsCoverTheBrowserMask()
{
    // The browser's image mask; metafiles and drawings are not pictures we can read.
    const QString mask = QStringLiteral(
        "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;*.jpeg;*.jpe;*.jif;*.pcx;*.bmp;*.dib;*."
        "rle;*.ico;*.cur;*.png;"
        "*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.wbmp;*.jp2;*."
        "j2k;*.jpc;*.j2c;*.dcx;"
        "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.sre;*.mrw;*.dcr;*.psd;*.dwg");
    // pattern is taken by value so remove can strip the "*." prefix in place. Every extension
    // except wmf, emf and dwg must be readable, and the upper-cased path checks that the match
    // ignores case.
    for (QString pattern : mask.split(QLatin1Char(';'))) {
        const QString ext = pattern.remove(QStringLiteral("*."));
        const bool expected = ext != QLatin1String("wmf") && ext != QLatin1String("emf") &&
                              ext != QLatin1String("dwg");
        QCOMPARE(readableExtensions().contains(ext), expected);
        QCOMPARE(isReadableImage(QStringLiteral("/some/folder/Picture.") + ext.toUpper()),
                 expected);
    }
    QVERIFY(!isReadableImage(QStringLiteral("/some/folder/notes.txt")));
    QVERIFY(!isReadableImage(QStringLiteral("/some/folder/no_extension")));
}

namespace {

void putLe(QByteArray &b, quint32 v, int bytes)
{
    // Appends the low bytes of v, least significant first.
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

// A bitmap file with a 40-byte header declaring width x height, compression
// and the given pixel data.
QByteArray bitmapFile(qint32 width, qint32 height, int bits, quint32 compression,
                      const QByteArray &pixels)
{
    // A 14-byte file header (magic, total size, reserved, pixel offset 54) comes first. Then the
    // 40-byte info header holds size, width, height, planes, bits, compression and data size, with
    // 16 zero bytes for its last four fields. 14 + 40 = 54 puts the pixels right after it.
    QByteArray b("BM", 2);
    putLe(b, quint32(54 + pixels.size()), 4);
    putLe(b, 0, 4);
    putLe(b, 54, 4);
    putLe(b, 40, 4);
    putLe(b, quint32(width), 4);
    putLe(b, quint32(height), 4);
    putLe(b, 1, 2);
    putLe(b, quint32(bits), 2);
    putLe(b, compression, 4);
    putLe(b, quint32(pixels.size()), 4);
    b += QByteArray(16, '\0');
    return b + pixels;
}

// Sets the value of a one-value tag in the first directory of a TIFF.
void patchTag(QByteArray &tiff, int tag, quint32 value)
{
    // Reads the first directory's entry count at offset 8, which matches the layout dngBytes
    // writes, with the directory right after the header.
    const int count = quint8(tiff[8]) | quint8(tiff[9]) << 8;
    for (int i = 0; i < count; ++i) {
        char *e = tiff.data() + 10 + 12 * i;
        if ((quint8(e[0]) | quint8(e[1]) << 8) == tag) {
            QByteArray v;
            putLe(v, value, 4);
            // Overwrites all four value bytes of every entry with that tag. That suits LONG
            // entries, and dngBytes stores width, height and rows per strip as LONG.
            memcpy(e + 8, v.constData(), 4);
        }
    }
}

// A RAW file with a second directory: an uncompressed RGB preview of
// width x height whose data are the bytes given, and whose declared length
// is declaredLength (none when negative).
QByteArray rawWithPreview(int width, int height, const QByteArray &data, qint64 declaredLength)
{
    QByteArray raw = dngBytes(64, 48, 1);
    // The first directory's link to a next one sits after its count and entries, at 10 + 12 *
    // count; for 21 entries that is 262.
    const int count = quint8(raw[8]) | quint8(raw[9]) << 8;
    const qsizetype link = 10 + 12 * count;
    // Pads to an even size so the new directory starts on a word boundary. dngBytes(64, 48) is
    // 6506 bytes and needs no padding.
    if (raw.size() % 2)
        raw += '\0';
    const quint32 ifd = quint32(raw.size());
    // Each entry is a tag, a type and a value, and a count of 1 is written for all of them. Entry
    // 6, the strip offset, is patched once the directory size is known.
    QList<std::array<quint32, 3>> entries{{254, 4, 1},
                                          {256, 4, quint32(width)},
                                          {257, 4, quint32(height)},
                                          {258, 3, 8},
                                          {259, 3, 1},
                                          {262, 3, 2},
                                          {273, 4, 0},
                                          {277, 3, 3},
                                          {278, 4, quint32(height)}};
    if (declaredLength >= 0)
        entries.append({279, 4, quint32(declaredLength)});
    // Pixel data start right after this directory: in the 9-entry case at 6506 + 2 + 108 + 4 =
    // 6620.
    const quint32 dataAt = ifd + 2 + 12 * quint32(entries.size()) + 4;
    entries[6][2] = dataAt;
    putLe(raw, quint32(entries.size()), 2);
    for (const auto &e : entries) {
        putLe(raw, e[0], 2);
        putLe(raw, e[1], 2);
        putLe(raw, 1, 4);
        // Type 3 values take two bytes plus two bytes of padding; the others take four.
        putLe(raw, e[2], e[1] == 3 ? 2 : 4);
        if (e[1] == 3)
            putLe(raw, 0, 2);
    }
    putLe(raw, 0, 4);
    QByteArray linkValue;
    putLe(linkValue, ifd, 4);
    // Points the first directory's link at the new one, making the preview the second directory.
    raw.replace(link, 4, linkValue);
    return raw + data;
}

// One mebibyte, used for the 64 MiB allocation ceilings below.
constexpr qint64 kMiB = qint64(1) << 20;

} // namespace

void TestImageReader::bitmapsDeclaringMoreThanTheyHold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Compression 5 with 0 bits, carrying a PNG whose header declares 16000 x 16000. As RGBA that
    // is 16000 * 16000 * 4 = 1,024,000,000 bytes, far above the 64 MiB ceiling.
    QTest::newRow("png of 16000 x 16000 inside a bitmap")
        << bitmapFile(1, 1, 0, 5, pngDeclaring(16000, 16000));
    QTest::newRow("height of -2147483648")
        << bitmapFile(16, qint32(0x80000000), 24, 0, QByteArray(64, '\0'));
}

// Refused with a reason, at full size and reduced, without allocating the
// declared picture. (A height of INT_MIN has no magnitude in 32 bits: the
// sanitizer build catches taking it.)
void TestImageReader::bitmapsDeclaringMoreThanTheyHold()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("declares.bmp"));
    QVERIFY(writeFile(path, bytes));
    AllocationMeter::start();
    // Both a full and a reduced read must refuse the file, and the measured peak covers both.
    for (const QSize target : {QSize(), QSize(256, 256)}) {
        ReadOptions options;
        options.target = target;
        const ReadResult r = readImage(path, options);
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
    const qint64 peak = AllocationMeter::peakSinceStart();
    // The ceiling is checked only where the meter can measure; elsewhere the test still requires a
    // refusal with a reason.
    if (AllocationMeter::available())
        QVERIFY2(peak < 64 * kMiB, qPrintable(QString::number(peak / kMiB) + " MiB"));
}

void TestImageReader::rawDeclaringMoreThanItHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable"); // developed from the sensor data
    QByteArray sensor = dngBytes(64, 48, 1);
    // Width, height and rows per strip are raised to 30000 in a file of about 6.5 KB. 30000 *
    // 30000 * 2 bytes is about 1.8 GB of sensor data the file cannot fill.
    patchTag(sensor, 256, 30000);
    patchTag(sensor, 257, 30000);
    patchTag(sensor, 278, 30000);
    QTest::newRow("sensor of 30000 x 30000 in 6 KB") << sensor << false;
    // A 12000 x 12000 RGB preview needs 432,000,000 bytes but gets 300. The sensor data remain
    // intact, so the file still develops.
    QTest::newRow("preview of 12000 x 12000 in 300 bytes")
        << rawWithPreview(12000, 12000, QByteArray(300, '\x40'), -1) << true;
    // A preview of a plausible 64 x 48 shape whose strip length claims 1 MiB, far past the end of
    // the file.
    QTest::newRow("preview declared longer than the file")
        << rawWithPreview(64, 48, QByteArray(300, '\x40'), 1 << 20) << true;
}

// LibRaw allocates the sensor data and a bitmap preview from their declared
// sizes: a file that cannot fill them is refused before, and a preview that
// cannot be unpacked leaves the sensor data to develop.
void TestImageReader::rawDeclaringMoreThanItHolds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    const QString path = m_dir.filePath(QStringLiteral("declares.nef"));
    QVERIFY(writeFile(path, bytes));
    AllocationMeter::start();
    ReadOptions options;
    // A 32 x 24 target on the 64 x 48 sensor expects a half-size development at scale 2.
    options.target = QSize(32, 24);
    const ReadResult r = readImage(path, options);
    // The peak is read right after the read, so the checks below are not counted.
    const qint64 peak = AllocationMeter::peakSinceStart();
    QCOMPARE(r.ok(), readable);
    if (readable) {
        QCOMPARE(r.scale, 2);
        QCOMPARE(r.image.size(), QSize(32, 24));
    } else {
        QVERIFY(!r.error.isEmpty());
    }
    if (AllocationMeter::available())
        QVERIFY2(peak < 64 * kMiB, qPrintable(QString::number(peak / kMiB) + " MiB"));
}

// Bits and samples per pixel are multiplied into a depth: values no TIFF can
// hold are unknown, not numbers that wrap.
void TestImageReader::exifDepthsOutOfRange()
{
    // A bare little-endian TIFF: a header pointing at offset 8, a two-entry directory, then a zero
    // link.
    QByteArray tiff("II*\0", 4);
    putLe(tiff, 8, 4);
    putLe(tiff, 2, 2);
    // Each entry is a LONG with count 1. Tag 258 gets 0xFFFFFFFF and tag 277 gets 0x7FFFFFFF,
    // whose product does not fit in 32 bits; both must come back as 0.
    for (const auto &[tag, value] : {std::pair{258u, 0xFFFFFFFFu}, std::pair{277u, 0x7FFFFFFFu}}) {
        putLe(tiff, tag, 2);
        putLe(tiff, 4, 2); // LONG
        putLe(tiff, 1, 4);
        putLe(tiff, value, 4);
    }
    putLe(tiff, 0, 4);
    // An APP1 segment's EXIF data begin with this six-byte identifier, so readExifFromApp1 is
    // given the segment body starting there.
    const ExifBlock block = readExifFromApp1(QByteArray("Exif\0\0", 6) + tiff);
    QVERIFY(block.hasExif);
    QCOMPARE(block.bitsPerSample, 0);
    QCOMPARE(block.samplesPerPixel, 0);
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestImageReader)
#include "tst_imagereader.moc"
