// The TIFF writer both programs save through: what each kind of picture
// becomes on disk, and that a single picture saved by name is the same file.
#include "imagereader.h"
#include "tiffwriter.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

namespace {

// The values of the first directory's tags 258 (bits per sample) and 259
// (compression) in a little-endian TIFF; 0 when not found.
struct FirstPage
{
    int bitsPerSample = 0;
    int compression = 0;
};

FirstPage firstPage(const QByteArray &tiff)
{
    FirstPage r;
    if (tiff.size() < 8 || !tiff.startsWith("II*"))
        return r;
    const auto *d = reinterpret_cast<const uchar *>(tiff.constData());
    const quint32 ifd = qFromLittleEndian<quint32>(d + 4);
    if (ifd + 2 > quint32(tiff.size()))
        return r;
    const int count = qFromLittleEndian<quint16>(d + ifd);
    for (int i = 0; i < count && ifd + 2 + (i + 1) * 12 <= quint32(tiff.size()); ++i) {
        const uchar *e = d + ifd + 2 + i * 12;
        const int tag = qFromLittleEndian<quint16>(e);
        const int valueCount = int(qFromLittleEndian<quint32>(e + 4));
        // Several samples keep their sizes elsewhere; all are 8 here then.
        const int value = valueCount == 1 ? qFromLittleEndian<quint16>(e + 8) : 8;
        if (tag == 258)
            r.bitsPerSample = value;
        else if (tag == 259)
            r.compression = value;
    }
    return r;
}

QImage pattern(QImage::Format format)
{
    QImage image(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) & 0xFF, 255 - x * 3));
    if (format == QImage::Format_Mono)
        return image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return image.convertToFormat(format);
}

} // namespace

class TestTiffWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savedPicturesReadBackAlike_data();
    void savedPicturesReadBackAlike();
    void pagesAreKept();
};

void TestTiffWriter::savedPicturesReadBackAlike_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bits"); // per sample on disk
    QTest::newRow("colour") << int(QImage::Format_RGB32) << 8;
    QTest::newRow("alpha") << int(QImage::Format_ARGB32) << 8;
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << 8;
    QTest::newRow("black and white") << int(QImage::Format_Mono) << 1;
    QTest::newRow("palette") << int(QImage::Format_Indexed8) << 8;
}

// Saved by name (the viewer) or as pages (the editor), a picture becomes
// the same LZW file, which reads back pixel for pixel.
void TestTiffWriter::savedPicturesReadBackAlike()
{
    QFETCH(int, format);
    QFETCH(int, bits);
    const QImage picture = pattern(QImage::Format(format));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.TIF"));
    QString error;
    QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes, encodeTiff({picture}));
    const FirstPage page = firstPage(bytes);
    QCOMPARE(page.compression, 5); // LZW
    QCOMPARE(page.bitsPerSample, bits);

    const ReadResult back = readImage(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.image.size(), picture.size());
    const bool alpha = picture.hasAlphaChannel();
    QCOMPARE(back.image.hasAlphaChannel(), alpha);
    const QImage shown = back.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y), got = shown.pixel(x, y);
            QCOMPARE(qAlpha(got), qAlpha(want));
            // Colours under alpha round by one where the reader premultiplies.
            const int slack = alpha ? 1 : 0;
            QVERIFY(qAbs(qRed(got) - qRed(want)) <= slack);
            QVERIFY(qAbs(qGreen(got) - qGreen(want)) <= slack);
            QVERIFY(qAbs(qBlue(got) - qBlue(want)) <= slack);
        }
}

void TestTiffWriter::pagesAreKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    const QList<QImage> pages{pattern(QImage::Format_RGB32), pattern(QImage::Format_Mono),
                              pattern(QImage::Format_Grayscale8).scaled(5, 9)};
    QString error;
    QVERIFY2(writeMultiPageTiff(pages, path, &error), qPrintable(error));
    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.frameCount, 3);
    const ReadResult last = readImage(path, ReadOptions{QSize(), 2});
    QVERIFY2(last.ok(), qPrintable(last.error));
    QCOMPARE(last.image.size(), QSize(5, 9));
    QVERIFY(!writeMultiPageTiff({}, path, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestTiffWriter)
#include "tst_tiffwriter.moc"
