// Files made to hurt a reader: tag values that trap integer division, scan
// layouts taken for something else, headers declaring pictures their data
// cannot fill. Every one goes through every entry point, at full size and
// at thumbnail size, and must give a picture or an error within bounded
// memory, never a crash.

#include "allocationmeter.h"
#include "dwgpreview.h"
#include "exif.h"
#include "exifblock.h"
#include "filetimes.h"
#include "fixturefile.h"
#include "heifcodec.h"
#include "icodirectory.h"
#include "imagereader.h"
#include "jp2codec.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "memorybudget.h"
#include "pcxcodec.h"
#include "pngbytes.h"
#include "psdreader.h"
#include "tgacodec.h"
#include "thumbcomposition.h"
#include "thumbjobs.h"
#include "thumbsdb.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1 << 20;

// Little-endian TIFF writing, enough for hand-made IFDs.
void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
void put32be(QByteArray &b, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

struct Entry
{
    int tag;
    int type; // 3 SHORT, 4 LONG, 10 SRATIONAL
    quint32 value;
};

// A 1 x 1 grey TIFF whose integer tags (in its own directory and in the
// camera directory) are all signed rationals of INT_MIN / -1: the one
// quotient that does not fit 32 bits and traps on x86.
QByteArray tiffWithTrappingRationals()
{
    const quint32 ifd0 = 8;
    const QList<int> rational0 = {0x0112, 0x011A, 0x011B, 0x0128, 0x0213};
    const QList<int> rationalExif = {0x8822, 0x8827, 0x9207, 0x9208, 0x9209, 0xA001,
                                     0xA002, 0xA003, 0xA217, 0xA300, 0xA301};
    const int n0 = 10 + int(rational0.size());
    const quint32 exifIfd = ifd0 + 2 + 12 * n0 + 4;
    const quint32 value = exifIfd + 2 + 12 * quint32(rationalExif.size()) + 4;
    const quint32 pixel = value + 8;

    QList<Entry> e0 = {{0x0100, 3, 1}, {0x0101, 3, 1},      {0x0102, 3, 8}, {0x0103, 3, 1},
                       {0x0106, 3, 1}, {0x0111, 4, pixel},  {0x0115, 3, 1}, {0x0116, 3, 1},
                       {0x0117, 4, 1}, {0x8769, 4, exifIfd}};
    for (int tag : rational0)
        e0.append({tag, 10, value});
    std::sort(e0.begin(), e0.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });

    QByteArray b("II*\0", 4);
    put32(b, ifd0);
    auto writeIfd = [&](const QList<Entry> &entries) {
        put16(b, int(entries.size()));
        for (const Entry &e : entries) {
            put16(b, e.tag);
            put16(b, e.type);
            put32(b, 1);
            if (e.type == 3) {
                put16(b, int(e.value));
                put16(b, 0);
            } else {
                put32(b, e.value);
            }
        }
        put32(b, 0);
    };
    writeIfd(e0);
    QList<Entry> ex;
    for (int tag : rationalExif)
        ex.append({tag, 10, value});
    writeIfd(ex);
    put32(b, 0x80000000u); // numerator INT_MIN
    put32(b, 0xFFFFFFFFu); // denominator -1
    b.append(char(0x80));
    return b;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            px[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    return image;
}

QByteArray jpegWithApp1(const QByteArray &exifTiff)
{
    QByteArray jpeg = encoded(gradient(16, 16), "JPEG");
    QByteArray app1("\xFF\xE1", 2);
    const QByteArray body = QByteArray("Exif\0\0", 6) + exifTiff;
    app1.append(char(((body.size() + 2) >> 8) & 0xFF)).append(char((body.size() + 2) & 0xFF));
    app1 += body;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray pngWithExif(const QByteArray &exifTiff)
{
    const QByteArray png = encoded(gradient(16, 16), "PNG");
    const qsizetype iend = png.size() - 12;
    return png.left(iend) + pngChunk("eXIf", exifTiff) + png.mid(iend);
}

QByteArray tgaDeclaring(int type, int width, int height, int depth, int dataBytes)
{
    QByteArray b(18, '\0');
    b[2] = char(type);
    b[12] = char(width & 0xFF);
    b[13] = char(width >> 8);
    b[14] = char(height & 0xFF);
    b[15] = char(height >> 8);
    b[16] = char(depth);
    return b + QByteArray(dataBytes, '\x7F');
}

QByteArray pcxDeclaring(int width, int height, int planes, int dataBytes)
{
    QByteArray b(128, '\0');
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    b[8] = char((width - 1) & 0xFF);
    b[9] = char((width - 1) >> 8);
    b[10] = char((height - 1) & 0xFF);
    b[11] = char((height - 1) >> 8);
    b[65] = char(planes);
    b[66] = char(width & 0xFF);
    b[67] = char(width >> 8);
    return b + QByteArray(dataBytes, '\x01');
}

QByteArray psdDeclaring(int width, int height, int compression, const QByteArray &data)
{
    QByteArray b("8BPS", 4);
    b.append('\0').append(char(1));
    b += QByteArray(6, '\0');
    b.append('\0').append(char(3)); // channels
    put32be(b, quint32(height));
    put32be(b, quint32(width));
    b.append('\0').append(char(8)); // depth
    b.append('\0').append(char(3)); // RGB
    put32be(b, 0);                  // colour mode data
    put32be(b, 0);                  // resources
    put32be(b, 0);                  // layers
    b.append('\0').append(char(compression));
    return b + data;
}

// A small JPEG 2000 codestream whose SIZ marker is patched to declare a
// picture of width x height in one tile of that size.
QByteArray j2kDeclaring(quint32 width, quint32 height)
{
    QString error;
    QByteArray j2k = encodeJp2(gradient(32, 32), true, &error);
    const qsizetype siz = j2k.indexOf(QByteArray("\xFF\x51", 2));
    if (siz < 0)
        return {};
    auto patch = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            j2k[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    const qsizetype fields = siz + 6; // marker, length, capabilities
    patch(fields, width);             // Xsiz
    patch(fields + 4, height);        // Ysiz
    patch(fields + 16, width);        // XTsiz
    patch(fields + 20, height);       // YTsiz
    return j2k;
}

// A JPEG whose EXIF block holds a thumbnail declaring 16384 x 16384.
QByteArray jpegWithHugeThumbnail()
{
    QByteArray thumb = encoded(gradient(8, 8), "JPEG");
    const qsizetype sof = thumb.indexOf(QByteArray("\xFF\xC0", 2));
    thumb[sof + 5] = char(0x40);
    thumb[sof + 6] = 0;
    thumb[sof + 7] = char(0x40);
    thumb[sof + 8] = 0;
    // IFD0 with nothing, IFD1 with the thumbnail's place and length.
    QByteArray b("II*\0", 4);
    put32(b, 8);
    put16(b, 0);
    put32(b, 14); // next IFD: IFD1
    put16(b, 3);
    put16(b, 0x0103);
    put16(b, 3);
    put32(b, 1);
    put32(b, 6);
    put16(b, 0x0201);
    put16(b, 4);
    put32(b, 1);
    put32(b, 14 + 2 + 36 + 4);
    put16(b, 0x0202);
    put16(b, 4);
    put32(b, 1);
    put32(b, quint32(thumb.size()));
    put32(b, 0);
    return jpegWithApp1(b + thumb);
}

// A small JPEG (progressive when asked) whose frame header is patched to
// declare width x height.
QByteArray jpegDeclaring(int width, int height, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    writer.write(gradient(16, 16));
    const qsizetype sof = bytes.indexOf(QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
    if (sof < 0)
        return {};
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The viewer has read ordinary pictures before it meets a hostile one,
    // and its first Qt read raises Qt's allocation limit for the process.
    void initTestCase()
    {
        QTemporaryDir dir;
        const QString path =
            writeFile(dir, QStringLiteral("plain.png"), encoded(gradient(16, 16), "PNG"));
        QVERIFY(readImage(path).ok());
    }

    void trappingRationalsInEveryContainer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray tiff = tiffWithTrappingRationals();
        QTest::newRow("jpeg") << QStringLiteral("rational.jpg") << jpegWithApp1(tiff);
        QTest::newRow("tiff") << QStringLiteral("rational.tif") << tiff;
        QTest::newRow("png") << QStringLiteral("rational.png") << pngWithExif(tiff);
    }
    // Reading the tags, the listings and the picture must survive values
    // that trap when divided in 32 bits; the integer tags come out as unknown.
    void trappingRationalsInEveryContainer()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        QVERIFY(!path.isEmpty());

        const ExifTags tags = readExifTags(path);
        QVERIFY(tags.hasExif);
        QCOMPARE(tags.orientation, -1);
        QCOMPARE(tags.resolutionUnit, -1);
        QCOMPARE(tags.colorSpace, -1);
        QCOMPARE(tags.isoSpeedRatings, 0);
        QVERIFY(!listExif(path).isEmpty());
        QVERIFY(!listFileInfo(path, true).isEmpty());
        const ParamsResult params = readImageParams(path);
        QVERIFY2(params.ok(), qPrintable(params.error));
        QCOMPARE(params.params.orientation, 1);
        QVERIFY(readImage(path).ok());
        ReadOptions reduced;
        reduced.target = QSize(8, 8);
        QVERIFY(readImage(path, reduced).ok());
    }

    // Several scans of one component each make a sequential file, not a
    // progressive one; the 1/8 read must not take it for progressive.
    void sequentialJpegInSeparateScans()
    {
        const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
        if (cjpeg.isEmpty())
            QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");
        QTemporaryDir dir;
        const QString ppm = dir.filePath(QStringLiteral("in.ppm"));
        QVERIFY(gradient(1280, 960).save(ppm, "PPM"));
        const QString scans = writeFile(dir, QStringLiteral("scans.txt"), "0;\n1;\n2;\n");
        const QString out = dir.filePath(QStringLiteral("scans.jpg"));
        QProcess p;
        p.start(cjpeg, {QStringLiteral("-scans"), scans, QStringLiteral("-outfile"), out, ppm});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        for (const QSize target : {QSize(), QSize(160, 120), QSize(640, 480)}) {
            ReadOptions options;
            options.target = target;
            const ReadResult r = readImage(out, options);
            QVERIFY2(r.ok(), qPrintable(r.error));
            // Top left is dark red-free, bottom right is bright: the picture
            // is really decoded, not left grey.
            const QColor corner = r.image.pixelColor(r.image.width() - 1, r.image.height() - 1);
            QVERIFY2(corner.red() > 200 && corner.green() > 200, qPrintable(corner.name()));
        }
    }

    // Headers that declare huge pictures over a few bytes of data: each
    // read is refused or gives what the data holds, and never holds more
    // than a few tens of megabytes on the way, at full size or reduced.
    void declaredSizeBeyondData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable"); // the main picture itself is fine
        QTest::newRow("tga raw 65535x4096")
            << QStringLiteral("a.tga") << tgaDeclaring(2, 65535, 4096, 32, 4) << false;
        QTest::newRow("tga rle 65535x4096")
            << QStringLiteral("b.tga") << tgaDeclaring(10, 65535, 4096, 32, 100) << false;
        QTest::newRow("pcx rgb 65535x4096")
            << QStringLiteral("a.pcx") << pcxDeclaring(65535, 4096, 3, 16) << false;
        QTest::newRow("psd raw 16384x16384")
            << QStringLiteral("a.psd") << psdDeclaring(16384, 16384, 0, QByteArray(64, '\0'))
            << false;
        QTest::newRow("psd zip 16384x16384")
            << QStringLiteral("b.psd")
            << psdDeclaring(16384, 16384, 2, qCompress(QByteArray(4096, '\0')).mid(4)) << false;
        QTest::newRow("psd rle 16384x16384")
            << QStringLiteral("c.psd") << psdDeclaring(16384, 16384, 1, QByteArray(64, '\0'))
            << false;
        QTest::newRow("png 16384x16384")
            << QStringLiteral("a.png") << pngDeclaring(16384, 16384) << false;
        QTest::newRow("j2k 2147483647 square")
            << QStringLiteral("a.j2k") << j2kDeclaring(0x7FFFFFFF, 0x7FFFFFFF) << false;
        QTest::newRow("j2k 40000 square")
            << QStringLiteral("b.j2k") << j2kDeclaring(40000, 40000) << false;
        {
            const QByteArray png = pngDeclaring(16000, 16000);
            QByteArray ico("\0\0\1\0\1\0", 6);
            ico += QByteArray(4, '\0'); // 256 x 256, no palette, reserved
            put16(ico, 1);              // planes
            put16(ico, 32);             // bits
            put32(ico, quint32(png.size()));
            put32(ico, 22);
            QTest::newRow("ico holding a png 16000 square")
                << QStringLiteral("a.ico") << ico + png << false;
        }
        QTest::newRow("exif thumbnail 16384 square")
            << QStringLiteral("thumb.jpg") << jpegWithHugeThumbnail() << true;
        QTest::newRow("jpeg 16000 square")
            << QStringLiteral("b.jpg") << jpegDeclaring(16000, 16000, false) << false;
        // Several scans go through a full-size array of coefficients, even
        // when the output is reduced.
        QTest::newRow("progressive jpeg 16383 square")
            << QStringLiteral("c.jpg") << jpegDeclaring(16383, 16383, true) << false;
    }
    void declaredSizeBeyondData()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QVERIFY(!bytes.isEmpty());
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);

        AllocationMeter::start();
        readImageParams(path);
        for (const QSize target : {QSize(), QSize(256, 256)}) {
            ReadOptions options;
            options.target = target;
            const ReadResult r = readImage(path, options);
            // Reduced, a few megabytes of grey may still be given for it.
            if (target.isEmpty())
                QCOMPARE(r.ok(), readable);
            QVERIFY(r.ok() || !r.error.isEmpty());
        }
        readExifThumbnail(path);
        // Every reader gets every file, whatever its type, at full size and
        // reduced: each must refuse what is not its own.
        for (const int scale : {1, 8}) {
            const QSize target = scale == 1 ? QSize() : QSize(256, 256);
            decodeJpeg(bytes, JpegDecodeRequest{target});
            decodeTga(bytes, scale);
            decodePcx(bytes, scale);
            decodeDcx(bytes, 0, scale);
            decodePsd(bytes, scale);
            decodeJp2(bytes, true, target);
            decodeJp2(bytes, false, target);
            decodeHeif(bytes, 0, target);
            decodeJxl(bytes, 0, target);
        }
        // Thumbnails kept in the cache or a catalog are JPEGs too.
        decodeThumbnailJpeg(bytes);
        decodeCachedThumb(bytes);
        decodeCatalogJpeg(bytes);
        makeCatalogImage(bytes);
        parseIconDirectory(bytes);
        readExifFromBuffer(bytes);
        readContainerExif(path);
        readDwgPreview(path);
        // And the thumbnail pipeline's own ways in.
        const ThumbLoaders loaders = defaultThumbLoaders();
        loaders.exifThumbnail(path);
        loaders.reducedRead(path, QSize(120, 120));
        const qint64 peak = AllocationMeter::peakSinceStart();
        if (AllocationMeter::available())
            QVERIFY2(peak < 64 * kMiB, qPrintable(QString::number(peak / kMiB) + " MiB"));
    }

    // A reduced read of our own readers decodes line by line into the
    // reduced picture: a 6000 x 4000 TGA thumbnail holds far less than the
    // 96 MB of its full picture, and looks like the full one made small.
    void reducedOwnReadsNeverHoldTheFullPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("tga") << QStringLiteral("big.tga");
        QTest::newRow("pcx") << QStringLiteral("big.pcx");
        QTest::newRow("psd") << QStringLiteral("big.psd");
    }
    void reducedOwnReadsNeverHoldTheFullPicture()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QImage picture = gradient(6000, 4000);
        const QString path = dir.filePath(name);
        if (name.endsWith(QLatin1String(".psd"))) {
            // Raw RGB planes.
            QByteArray planes;
            planes.reserve(6000 * 4000 * 3);
            for (int shift : {16, 8, 0})
                for (int y = 0; y < 4000; ++y) {
                    const auto *px = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
                    for (int x = 0; x < 6000; ++x)
                        planes.append(char((px[x] >> shift) & 0xFF));
                }
            QVERIFY(!writeFile(dir, name, psdDeclaring(6000, 4000, 0, planes)).isEmpty());
        } else {
            QString error;
            QVERIFY2(writeImage(picture, path, {}, &error), qPrintable(error));
        }

        const qint64 fileBytes = QFileInfo(path).size();
        AllocationMeter::start();
        ReadOptions options;
        options.target = QSize(200, 150);
        const ReadResult r = readImage(path, options);
        const qint64 peak = AllocationMeter::peakSinceStart();
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.scale, 8);
        QCOMPARE(r.image.size(), QSize(750, 500));
        const QColor mid = r.image.pixelColor(375, 250);
        QVERIFY2(qAbs(mid.red() - 127) < 6 && qAbs(mid.green() - 127) < 6 && mid.blue() == 128,
                 qPrintable(mid.name()));
        if (AllocationMeter::available())
            QVERIFY2(peak < fileBytes + 16 * kMiB,
                     qPrintable(QString::number(peak / kMiB) + " MiB"));
    }

    // A reduced read is the full picture averaged over boxes of 8 x 8, also
    // in the boxes the right and bottom edges cut short, for pictures stored
    // bottom-up and for planes inflated row by row (with and without the
    // predictor).
    void reducedReadsAverageTheFullPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const int w = 1001, h = 667;
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto *px = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < w; ++x)
                px[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF);
        }
        // TGA, 24-bit, bottom-up (the format's own default order).
        QByteArray tga = tgaDeclaring(2, w, h, 24, 0);
        for (int y = h - 1; y >= 0; --y) {
            const auto *px = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = 0; x < w; ++x)
                tga.append(char(qBlue(px[x])))
                    .append(char(qGreen(px[x])))
                    .append(char(qRed(px[x])));
        }
        QTest::newRow("tga bottom-up") << QStringLiteral("a.tga") << tga;
        // PSD planes, zipped whole, plain and with the row predictor.
        QByteArray plain, predicted;
        for (int shift : {16, 8, 0})
            for (int y = 0; y < h; ++y) {
                const auto *px = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
                int previous = 0;
                for (int x = 0; x < w; ++x) {
                    const int v = (px[x] >> shift) & 0xFF;
                    plain.append(char(v));
                    predicted.append(char((v - previous) & 0xFF));
                    previous = v;
                }
            }
        QTest::newRow("psd zip") << QStringLiteral("a.psd")
                                 << psdDeclaring(w, h, 2, qCompress(plain).mid(4));
        QTest::newRow("psd zip with prediction")
            << QStringLiteral("b.psd") << psdDeclaring(w, h, 3, qCompress(predicted).mid(4));
        QTest::newRow("psd raw") << QStringLiteral("c.psd") << psdDeclaring(w, h, 0, plain);
        // The same picture in 256 colours, as a PCX with a palette: its
        // indices are looked up before they are averaged.
        QImage few = picture;
        for (int y = 0; y < h; ++y) {
            auto *px = reinterpret_cast<QRgb *>(few.scanLine(y));
            for (int x = 0; x < w; ++x)
                px[x] &= 0xFFE0E0C0u;
        }
        const QString pcx = QDir::temp().filePath(QStringLiteral("tst_hostileinput_palette.pcx"));
        QString error;
        QVERIFY2(writeImage(few.convertToFormat(QImage::Format_Indexed8), pcx, {}, &error),
                 qPrintable(error));
        QFile pcxFile(pcx);
        QVERIFY(pcxFile.open(QIODevice::ReadOnly));
        QTest::newRow("pcx palette") << QStringLiteral("d.pcx") << pcxFile.readAll();
        pcxFile.remove();
    }
    void reducedReadsAverageTheFullPicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        const ReadResult full = readImage(path);
        QVERIFY2(full.ok(), qPrintable(full.error));
        QCOMPARE(full.image.size(), QSize(1001, 667));
        const bool palette = name.endsWith(QLatin1String(".pcx"));
        if (palette)
            QCOMPARE(readImageParams(path).params.samplesPerPixel, 1);
        const QRgb mask = palette ? 0xFFE0E0C0u : 0xFFFFFFFFu;
        QCOMPARE(full.image.pixel(1000, 0), qRgb((1000 * 7) & 0xFF, 0, 1000 & 0xFF) & mask);
        QCOMPARE(full.image.pixel(3, 666),
                 qRgb((21 + 666) & 0xFF, (666 * 3) & 0xFF, (3 ^ 666) & 0xFF) & mask);
        ReadOptions options;
        options.target = QSize(100, 60);
        const ReadResult reduced = readImage(path, options);
        QVERIFY2(reduced.ok(), qPrintable(reduced.error));
        QCOMPARE(reduced.scale, 8);
        QCOMPARE(reduced.image.size(), QSize(126, 84));
        const QImage f = full.image.convertToFormat(QImage::Format_RGB32);
        for (int oy = 0; oy < 84; ++oy)
            for (int ox = 0; ox < 126; ++ox) {
                int sum[3] = {0, 0, 0}, n = 0;
                for (int y = oy * 8; y < std::min(oy * 8 + 8, 667); ++y)
                    for (int x = ox * 8; x < std::min(ox * 8 + 8, 1001); ++x) {
                        const QRgb c = f.pixel(x, y);
                        sum[0] += qRed(c);
                        sum[1] += qGreen(c);
                        sum[2] += qBlue(c);
                        ++n;
                    }
                const QRgb got = reduced.image.pixel(ox, oy);
                const int expected[3] = {(sum[0] + n / 2) / n, (sum[1] + n / 2) / n,
                                         (sum[2] + n / 2) / n};
                if (qAbs(qRed(got) - expected[0]) > 1 || qAbs(qGreen(got) - expected[1]) > 1 ||
                    qAbs(qBlue(got) - expected[2]) > 1)
                    QFAIL(qPrintable(QStringLiteral("box %1,%2: %3 instead of %4,%5,%6")
                                         .arg(ox)
                                         .arg(oy)
                                         .arg(QColor(got).name())
                                         .arg(expected[0])
                                         .arg(expected[1])
                                         .arg(expected[2])));
            }
    }

    // A named pipe (or socket, or device) with a picture's name would block
    // whoever opens it, a worker for good: every reader refuses it unopened.
    void specialFilesAreNeverOpened()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe.jpg"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QThreadPool pool;
        QFuture<void> reads = QtConcurrent::run(&pool, [path] {
            readImageParams(path);
            readImage(path);
            readExifThumbnail(path);
            readExifTags(path);
            readExifFromFile(path);
            listFileInfo(path, true);
            listExif(path);
            readDwgPreview(path);
            getFileTimesAndSize(path);
            const ThumbLoaders loaders = defaultThumbLoaders();
            loaders.exifThumbnail(path);
            loaders.reducedRead(path, QSize(120, 120));
        });
        QDeadlineTimer deadline(10000);
        while (!reads.isFinished() && !deadline.hasExpired())
            QThread::msleep(20);
        const bool finished = reads.isFinished();
        // Free a reader stuck in open(): a writer that comes and goes.
        while (!reads.isFinished()) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(20);
        }
        QVERIFY2(finished, "a reader blocked on a named pipe");
        ReadResult r;
        QtConcurrent::run(&pool, [path, &r] { r = readImage(path); }).waitForFinished();
        QVERIFY(!r.error.isEmpty());
    }

    // Workers sharing a budget never hold more than it together, wait for
    // each other rather than fail, and a picture that could never fit is
    // refused with an error.
    void workersShareTheMemoryBudget()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.png"));
        QVERIFY(gradient(2000, 2000).save(path, "PNG"));
        // A Qt-read picture costs about twice its 16 MB while decoding.
        MemoryBudget budget(48 * kMiB);
        QList<QFuture<ReadResult>> reads;
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        for (int i = 0; i < 6; ++i)
            reads << QtConcurrent::run(&pool, [&budget, path] {
                ReadOptions options;
                options.target = QSize(100, 100);
                options.budget = &budget;
                return readImage(path, options);
            });
        for (auto &f : reads)
            QVERIFY2(f.result().ok(), qPrintable(f.result().error));
        QVERIFY(budget.peak() > 0);
        QVERIFY(budget.peak() <= budget.capacity());
        QCOMPARE(budget.inUse(), 0);

        MemoryBudget small(8 * kMiB);
        ReadOptions options;
        options.target = QSize(100, 100);
        options.budget = &small;
        const ReadResult refused = readImage(path, options);
        QVERIFY(!refused.ok());
        QVERIFY(!refused.error.isEmpty());
        QCOMPARE(small.inUse(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
