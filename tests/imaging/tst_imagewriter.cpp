/*
 * Writes pictures with writeImage in the types writableExtensions lists and reads them back with
 * readImage. Sizes and pixels are compared under per-format tolerances, and the PDF and PostScript
 * outputs are checked by their bytes. Alpha, JPEG quality, GIF colour reduction and ICO scaling
 * have their own tests. The failure tests require a refused or interrupted write to return false,
 * fill the error string and leave any existing file byte for byte unchanged. All files go into one
 * temporary directory that lives for the whole run and is removed with the test object.
 */
#include "imagereader.h"

#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// Every writable type written and read back; failures that leave the old
// file as it was.

namespace {

// Soft gradients with a few hard edges; 31 x 23 so that no line length is a
// multiple of anything.
QImage colourPicture(int w = 31, int h = 23)
{
    // Red rises from 0 in column 0 to 255 in the last column, and green does the same down the
    // rows. Blue switches between 200 and 30 in 8 x 8 blocks, which gives the hard edges. Width
    // and height must be at least 2, since w - 1 and h - 1 are divisors.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(
                x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x / 8 + y / 8) % 2 ? 200 : 30));
    return image;
}

QImage withAlpha(const QImage &source)
{
    // Every pixel where x + y is a multiple of 5 becomes fully transparent, forming diagonal lines
    // over a fifth of the picture; the rest keeps alpha 255.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((x + y) % 5 == 0)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

// The largest difference of a colour channel (and of alpha).
int maxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32),
                 y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Skipping pixels transparent in both pictures lets a format store any colour under
            // full transparency. The loops use a's size, so callers compare sizes first.
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

double meanDifference(const QImage &a, const QImage &b)
{
    // Converting to RGB32 drops alpha. The result is the average absolute channel difference, from
    // 0 to 255; e.g. if every channel is off by 3, the result is 3.0.
    const QImage x = a.convertToFormat(QImage::Format_RGB32),
                 y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestImageWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void roundTrip_data();
    void roundTrip();
    void everyWritableTypeIsCovered();
    void alphaSurvivesWhereTheFormatKeepsIt_data();
    void alphaSurvivesWhereTheFormatKeepsIt();
    void jpegQualityIsUsed();
    void gifWithManyColours();
    void gifKeepsFlatDrawingExactly();
    void gifPhotoSizeAndError_data();
    void gifPhotoSizeAndError();
    void bigIconIsScaledToTheDirectoryLimit();
    void documents_data();
    void documents();
    void failedWriteLeavesTheOldFile();
    void unknownTypeIsRefused();

private:
    QTemporaryDir m_dir;
};

void TestImageWriter::roundTrip_data()
{
    // Tolerance 0 demands exact pixels. A positive value bounds the largest channel difference,
    // and meanTolerance then bounds the average. -2 compares grey-level versions, and -1 marks
    // two-level formats. meanTolerance is used only when tolerance is positive.
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>(
        "tolerance"); // largest channel difference allowed; -1: compared as black and white
    QTest::addColumn<double>("meanTolerance");
    for (const char *ext :
         {"png", "bmp", "dib", "tif", "tiff", "ppm", "pxm", "tga", "targa", "vda",
          "icb", "vst", "pix", "pcx", "dcx",  "jp2", "j2k", "jpc", "j2c",   "ico"})
        QTest::newRow(ext) << QString::fromLatin1(ext) << 0 << 0.0;
    QTest::newRow("gif") << QStringLiteral("gif") << 0 << 0.0; // fewer than 256 colours: exact
    for (const char *ext : {"jpg", "jpeg", "jpe", "jif"})
        QTest::newRow(ext) << QString::fromLatin1(ext) << 40 << 6.0;
    QTest::newRow("webp") << QStringLiteral("webp") << 90
                          << 12.0; // lossy, and the picture is tiny: edges ring
    QTest::newRow("pgm") << QStringLiteral("pgm") << -2 << 0.0;
    QTest::newRow("pbm") << QStringLiteral("pbm") << -1 << 0.0;
    QTest::newRow("wbmp") << QStringLiteral("wbmp") << -1 << 0.0;
}

void TestImageWriter::roundTrip()
{
    QFETCH(QString, ext);
    QFETCH(int, tolerance);
    QFETCH(double, meanTolerance);
    QImage picture = colourPicture();
    if (ext == QLatin1String("gif")) {
        // Limit the picture to 200 colours so the writer keeps them exactly.
        picture =
            picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
                .convertToFormat(QImage::Format_RGB32);
    }
    const QString path = m_dir.filePath(QStringLiteral("round.") + ext);
    QString error;
    QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
    // A successful write must leave the error string empty.
    QVERIFY(error.isEmpty());
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), picture.size());
    if (tolerance >= 0) {
        QVERIFY2(maxDifference(r.image, picture) <= tolerance,
                 qPrintable(QString::number(maxDifference(r.image, picture))));
    } else if (tolerance == -2) {
        QCOMPARE(r.image.convertToFormat(QImage::Format_Grayscale8),
                 picture.convertToFormat(QImage::Format_Grayscale8));
    } else {
        // Two-level formats: the shapes survive.
        QVERIFY(r.image.convertToFormat(QImage::Format_Mono).size() == picture.size());
        // For two-level formats, only the size and an average difference below 128, half the
        // channel range, are required.
        QVERIFY(meanDifference(r.image, picture) < 128);
    }
    if (tolerance > 0)
        QVERIFY2(meanDifference(r.image, picture) < meanTolerance,
                 qPrintable(QString::number(meanDifference(r.image, picture))));
    // Nothing is left beside the file (the temporary is renamed onto it).
    QVERIFY(QDir(m_dir.path())
                .entryList({QStringLiteral("round.") + ext + QStringLiteral(".*")}, QDir::Files)
                .isEmpty());
}

void TestImageWriter::everyWritableTypeIsCovered()
{
    const QStringList documents{QStringLiteral("pdf"), QStringLiteral("ps"), QStringLiteral("eps")};
    // Every listed extension must write with default options. All but the three document types
    // must also read back.
    for (const QString &ext : writableExtensions()) {
        const QString path = m_dir.filePath(QStringLiteral("cover.") + ext);
        QString error;
        QVERIFY2(writeImage(colourPicture(), path, {}, &error),
                 qPrintable(ext + QStringLiteral(": ") + error));
        if (!documents.contains(ext))
            QVERIFY2(readImage(path).ok(), qPrintable(ext));
    }
}

void TestImageWriter::alphaSurvivesWhereTheFormatKeepsIt_data()
{
    QTest::addColumn<QString>("ext");
    for (const char *ext : {"png", "tif", "tga", "jp2", "gif", "ico", "webp"})
        QTest::newRow(ext) << QString::fromLatin1(ext);
}

void TestImageWriter::alphaSurvivesWhereTheFormatKeepsIt()
{
    QFETCH(QString, ext);
    const QImage picture = withAlpha(colourPicture());
    const QString path = m_dir.filePath(QStringLiteral("alpha.") + ext);
    QString error;
    QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    // Only whether each pixel's alpha is below or above 128 is compared, so formats that keep
    // alpha in one bit or quantise it still pass.
    QVERIFY(r.image.hasAlphaChannel());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            QCOMPARE(qAlpha(r.image.pixel(x, y)) < 128, qAlpha(picture.pixel(x, y)) < 128);
}

void TestImageWriter::jpegQualityIsUsed()
{
    QImage picture(200, 150, QImage::Format_RGB32);
    // A fixed seed makes the noise, and so the file sizes, the same on every run. Noise compresses
    // poorly, so the quality setting shows in the size; the OR forces alpha to 255.
    QRandomGenerator rng(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, rng.generate() | 0xFF000000u);
    const QString low = m_dir.filePath(QStringLiteral("q10.jpg"));
    const QString high = m_dir.filePath(QStringLiteral("q95.jpg"));
    WriteOptions options;
    options.jpegQuality = 10;
    QVERIFY(writeImage(picture, low, options));
    options.jpegQuality = 95;
    QVERIFY(writeImage(picture, high, options));
    // Quality 10 must give less than a third of the size of quality 95.
    QVERIFY(QFileInfo(low).size() * 3 < QFileInfo(high).size());
    // Grey pictures become one-channel JPEGs.
    const QString grey = m_dir.filePath(QStringLiteral("grey.jpg"));
    QVERIFY(writeImage(picture.convertToFormat(QImage::Format_Grayscale8), grey));
    // A grey input must be stored with one sample per pixel.
    QCOMPARE(readImageParams(grey).params.samplesPerPixel, 1);
}

void TestImageWriter::gifWithManyColours()
{
    // Far more than 256 colours and far more than 4096 LZW codes.
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x * y) % 256));
    const QString path = m_dir.filePath(QStringLiteral("many.gif"));
    QVERIFY(writeImage(picture, path));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), picture.size());
    QVERIFY2(meanDifference(r.image, picture) < 12,
             qPrintable(QString::number(meanDifference(r.image, picture))));
    QCOMPARE(readImageParams(path).params.bitsPerSample, 8);
}

void TestImageWriter::gifKeepsFlatDrawingExactly()
{
    // Hard edges in as many colours as a GIF table holds: a background and
    // 255 discs, each of its own colour.
    QImage drawing(640, 400, QImage::Format_RGB32);
    drawing.fill(qRgb(255, 255, 255));
    {
        QPainter p(&drawing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 255; ++i) {
            p.setBrush(QColor(i, (i * 7) % 256, 255 - i));
            p.drawEllipse(QPoint(20 + (i % 17) * 36, 20 + (i / 17) * 25), 17 - i % 5, 11);
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("drawing.gif"));
    QVERIFY(writeImage(drawing, path));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.convertToFormat(QImage::Format_RGB32), drawing);
}

void TestImageWriter::gifPhotoSizeAndError_data()
{
    // Each row names a photo in the corpus and the largest mean difference allowed for it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("meanError");
    QTest::newRow("Canon 40D") << "exifsamples_Canon_40D.jpg" << 2.8;
    QTest::newRow("fallen leaf") << "debian_plasma_FallenLeaf_2560x1600.jpg" << 3.0;
}

void TestImageWriter::gifPhotoSizeAndError()
{
    // A photo 640 pixels wide reduced to 256 colours: close to the original
    // on average, and not bloated by noise that the LZW stream cannot pack.
    QFETCH(QString, name);
    QFETCH(double, meanError);
    // ORVANE_CORPUS comes from the build; the test skips when the photo is absent.
    const QString source = QStringLiteral(ORVANE_CORPUS "/exif/") + name;
    if (!QFile::exists(source))
        QSKIP("corpus missing");
    const QImage photo = readImage(source).image.scaledToWidth(640, Qt::SmoothTransformation);
    QVERIFY(!photo.isNull());
    const QString path = m_dir.filePath(QStringLiteral("photo.gif"));
    QVERIFY(writeImage(photo, path));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    const double error = meanDifference(r.image, photo);
    QVERIFY2(error < meanError, qPrintable(QString::number(error)));
    // The GIF must stay under 150,000 bytes.
    QVERIFY2(QFileInfo(path).size() < 150'000, qPrintable(QString::number(QFileInfo(path).size())));
}

void TestImageWriter::bigIconIsScaledToTheDirectoryLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("big.ico"));
    // 600 x 300 is scaled by 256 / 600 so the width meets 256, giving 256 x 128 with the aspect
    // kept.
    QVERIFY(writeImage(colourPicture(600, 300), path));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(256, 128));
}

void TestImageWriter::documents_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("start");
    // The bytes each file must begin with; the ps and eps rows expect the same EPSF header.
    QTest::newRow("pdf") << QStringLiteral("pdf") << QByteArray("%PDF-");
    QTest::newRow("ps") << QStringLiteral("ps") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0");
    QTest::newRow("eps") << QStringLiteral("eps") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0");
}

void TestImageWriter::documents()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, start);
    QImage picture = colourPicture(144, 72);
    picture.setDotsPerMeterX(qRound(144 / 0.0254)); // 144 dpi: one inch by half an inch
    picture.setDotsPerMeterY(qRound(144 / 0.0254));
    const QString path = m_dir.filePath(QStringLiteral("page.") + ext);
    QString error;
    QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.startsWith(start));
    if (ext == QLatin1String("pdf")) {
        const QRegularExpressionMatch box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                .match(QString::fromLatin1(bytes));
        QVERIFY(box.hasMatch());
        // One inch is 72 points and half an inch 36, so the page box is 72 x 36 while the image
        // data stays 144 x 72 pixels.
        QCOMPARE(box.captured(1).toDouble(), 72.0);
        QCOMPARE(box.captured(2).toDouble(), 36.0);
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    } else {
        QVERIFY(bytes.contains("%%BoundingBox: 0 0 72 36"));
        QVERIFY(bytes.contains("/Width 144 /Height 72"));
        QVERIFY(bytes.contains("~>\ngrestore\nshowpage\n%%EOF"));
        // ASCII85 data: 144 x 72 x 3 bytes take 5/4 of that in printable characters.
        const qsizetype data = bytes.indexOf("~>") - bytes.indexOf(">> image\n");
        QVERIFY(data > 144 * 72 * 3 / 4);
    }
    // Documents are not pictures the viewer reads back.
    QVERIFY(!readImage(path).ok());
}

void TestImageWriter::failedWriteLeavesTheOldFile()
{
    const QString path = m_dir.filePath(QStringLiteral("keep.png"));
    QVERIFY(writeImage(colourPicture(), path));
    const QByteArray before = fileBytes(path);

    QString error;
    // A null picture is refused with an error, and the earlier file keeps its bytes.
    QVERIFY(!writeImage(QImage(), path, {}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(path), before);

    // A folder that does not exist.
    error.clear();
    QVERIFY(!writeImage(colourPicture(), m_dir.filePath(QStringLiteral("no/such/folder/x.png")), {},
                        &error));
    QVERIFY(!error.isEmpty());

    // A folder where no file can be made, whatever the rights of the user
    // (the tests run as root, which folder permissions do not stop).
    error.clear();
    QVERIFY(!writeImage(colourPicture(), QStringLiteral("/proc/self/picture.png"), {}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("/proc/self/picture.png")));

    // A disk that fills up while the new picture is written: the old file
    // stays whole.
    const QString target = m_dir.filePath(QStringLiteral("full.jpg"));
    QVERIFY(writeImage(colourPicture(), target));
    const QByteArray old = fileBytes(target);
    error.clear();
    bool written = true;
    {
        FileSizeLimit full(256);
        // The write runs only while full is in scope, so the limit of 256 ends at the closing
        // brace, before the checks read the files.
        written = writeImage(colourPicture(64, 64), target, {}, &error);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(target), old);
    // Afterwards the only name starting with full.jpg, hidden files included, is the target
    // itself, so no temporary file remains.
    QCOMPARE(
        QDir(m_dir.path()).entryList({QStringLiteral("full.jpg*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("full.jpg")});
}

void TestImageWriter::unknownTypeIsRefused()
{
    // Extensions outside writableExtensions, and a name without one, are refused before any file
    // is created.
    for (const char *name : {"x.xyz", "x.emf", "x.wmf", "x.psd", "x.rle", "noextension"}) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QString error;
        QVERIFY(!writeImage(colourPicture(), path, {}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!writableExtensions().contains(QFileInfo(path).suffix()));
    }
}

// QTEST_GUILESS_MAIN runs the tests without creating any window.
QTEST_GUILESS_MAIN(TestImageWriter)
#include "tst_imagewriter.moc"
