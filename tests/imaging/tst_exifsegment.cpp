#include "exifblock.h"
#include "imagereader.h"
#include "jpegcodec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The EXIF thumbnail of a JPEG is read from its EXIF segment alone, found by
// walking the segments from the start of the file, and its TIFF structure is
// read without Exiv2. Both walks must stay inside what they were given
// whatever the lengths and offsets claim, find the segment wherever it sits
// among the others ahead of the image data, and agree with Exiv2 on real
// camera files.

namespace {

QByteArray bytes(int first, int second)
{
    QByteArray b;
    b.append(char(first & 0xFF));
    b.append(char(second & 0xFF));
    return b;
}

QByteArray be16(int v)
{
    return bytes(v >> 8, v);
}

QByteArray segment(uchar marker, const QByteArray &payload)
{
    return QByteArray("\xFF", 1) + char(marker) + be16(int(payload.size()) + 2) + payload;
}

// A TIFF structure in Intel or Motorola order: IFD0 with an orientation,
// IFD1 pointing at the thumbnail placed after it.
QByteArray tiff(bool motorola, int orientation, const QByteArray &thumbnail,
                quint32 offsetDelta = 0, quint32 lengthDelta = 0, int compression = 6)
{
    auto u16 = [&](int v) { return motorola ? be16(v) : bytes(v, v >> 8); };
    auto u32 = [&](quint32 v) {
        return motorola ? be16(int(v >> 16)) + be16(int(v & 0xFFFF))
                        : u16(int(v & 0xFFFF)) + u16(int(v >> 16));
    };
    auto entry = [&](int tag, int type, quint32 value) {
        QByteArray e = u16(tag) + u16(type) + u32(1);
        return e + (type == 3 ? u16(int(value)) + u16(0) : u32(value));
    };
    QByteArray t = motorola ? QByteArray("MM") : QByteArray("II");
    t += u16(42) + u32(8);
    // IFD0 at 8: one entry; IFD1 at 8 + 18: three entries; thumbnail at 26 + 42.
    t += u16(1) + entry(0x0112, 3, quint32(orientation)) + u32(26);
    const quint32 thumbAt = 26 + 2 + 3 * 12 + 4;
    t += u16(3) + entry(0x0103, 3, quint32(compression)) + entry(0x0201, 4, thumbAt + offsetDelta) +
         entry(0x0202, 4, quint32(thumbnail.size()) + lengthDelta) + u32(0);
    return t + thumbnail;
}

QByteArray app1(const QByteArray &tiffData)
{
    return QByteArray("Exif\0\0", 6) + tiffData;
}

QByteArray smallJpeg(QSize size = QSize(16, 8))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    for (int x = 0; x < size.width() / 2; ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, qRgb(20, 40, 220));
    return encodeJpeg(image, 90, nullptr);
}

// A JPEG file's bytes with extra segments put right after its SOI.
QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments)
{
    return jpeg.left(2) + segments + jpeg.mid(2);
}

} // namespace

class TestExifSegment : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QByteArray &bytes)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("f%1.jpg").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void findsTheSegment_data()
    {
        const QByteArray exif = app1(tiff(false, 6, smallJpeg()));
        const QByteArray image = smallJpeg(QSize(64, 48));
        const QByteArray jfif = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
        const QByteArray xmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
        const QByteArray icc =
            segment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(3000, 'p'));
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("isJpeg");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("first") << withSegments(image, segment(0xE1, exif)) << true << exif;
        QTest::newRow("after JFIF, XMP, ICC and a comment")
            << withSegments(image, jfif + xmp + icc + segment(0xFE, "hello") + segment(0xE1, exif))
            << true << exif;
        QTest::newRow("fill bytes before a marker")
            << withSegments(image, jfif + QByteArray("\xFF\xFF\xFF", 3) + segment(0xE1, exif))
            << true << exif;
        QTest::newRow("none") << withSegments(image, jfif) << true << QByteArray();
        QTest::newRow("only after the image data")
            << image.left(image.size() - 2) + segment(0xE1, exif) + QByteArray("\xFF\xD9", 2)
            << true << QByteArray();
        const QByteArray whole = withSegments(image, segment(0xE1, exif));
        QTest::newRow("cut inside the segment") << whole.left(40) << true << exif.left(34);
        QTest::newRow("cut inside a segment header")
            << withSegments(image, jfif).left(5) << true << QByteArray();
        QTest::newRow("length zero")
            << withSegments(image, QByteArray("\xFF\xE0\x00\x00", 4) + segment(0xE1, exif)) << true
            << QByteArray();
        QTest::newRow("length past the end")
            << QByteArray("\xFF\xD8\xFF\xE0\xFF\xF0", 6) + exif << true << QByteArray();
        QTest::newRow("no JPEG") << QByteArray("\x89PNG\r\n\x1a\n", 8) + exif << false
                                 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
    }
    void findsTheSegment()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, isJpeg);
        QFETCH(QByteArray, expected);
        const JpegExifSegment s = readJpegExifSegment(write(file));
        QCOMPARE(s.isJpeg, isJpeg);
        QCOMPARE(s.app1, expected);
    }

    void readsTheThumbnail_data()
    {
        const QByteArray thumb = smallJpeg();
        QTest::addColumn<QByteArray>("segment");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("hasThumbnail");
        QTest::newRow("Intel") << app1(tiff(false, 6, thumb)) << 6 << true;
        QTest::newRow("Motorola") << app1(tiff(true, 3, thumb)) << 3 << true;
        QTest::newRow("orientation out of range") << app1(tiff(false, 9, thumb)) << 0 << true;
        // Some cameras mark their JPEG thumbnail as uncompressed.
        QTest::newRow("JPEG thumbnail marked uncompressed")
            << app1(tiff(false, 1, thumb, 0, 0, 1)) << 1 << true;
        QTest::newRow("uncompressed thumbnail")
            << app1(tiff(false, 1, QByteArray(48, '\x40'), 0, 0, 1)) << 1 << false;
        QTest::newRow("thumbnail one byte too long")
            << app1(tiff(false, 1, thumb, 0, 1)) << 1 << false;
        QTest::newRow("thumbnail offset far out")
            << app1(tiff(false, 1, thumb, 0xFFFFFF00u)) << 1 << false;
        QTest::newRow("thumbnail length huge")
            << app1(tiff(false, 1, thumb, 0, 0x7FFFFFFFu)) << 1 << false;
        QByteArray loop = tiff(false, 8, thumb);
        loop[22] = 8; // IFD0's next directory is IFD0
        QTest::newRow("directory loop") << app1(loop) << 8 << false;
        QByteArray manyEntries = tiff(false, 8, thumb);
        manyEntries[8] = char(0xFF); // IFD0 claims 65535 entries
        manyEntries[9] = char(0xFF);
        QTest::newRow("entry count past the end") << app1(manyEntries) << 8 << false;
        QTest::newRow("cut in IFD1") << app1(tiff(false, 5, thumb).left(40)) << 5 << false;
        QTest::newRow("no TIFF header") << app1("XX*\0") << 0 << false;
        QTest::newRow("not EXIF") << QByteArray("Exif\0") << 0 << false;
    }
    void readsTheThumbnail()
    {
        QFETCH(QByteArray, segment);
        QFETCH(int, orientation);
        QFETCH(bool, hasThumbnail);
        const ExifThumbnailData d = readExifThumbnailFromApp1(segment);
        QCOMPARE(d.orientation, orientation);
        QCOMPARE(!d.jpeg.isEmpty(), hasThumbnail);
        if (hasThumbnail)
            QCOMPARE(d.jpeg, smallJpeg());
    }

    // A camera file cut short after its EXIF segment (a copy that did not
    // finish) still shows its thumbnail, turned.
    void thumbnailOfAFileCutAfterItsExif()
    {
        const QByteArray file = withSegments(smallJpeg(QSize(64, 48)),
                                             segment(0xE1, app1(tiff(false, 6, smallJpeg()))));
        const int exifEnd = 2 + 4 + int(app1(tiff(false, 6, smallJpeg())).size());
        QString error;
        const QImage thumb = readExifThumbnail(write(file.left(exifEnd + 10)), &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), QSize(8, 16)); // turned a quarter
        // The blue left half of the stored picture is on top once turned.
        QVERIFY(qBlue(thumb.pixel(4, 2)) > 150 && qRed(thumb.pixel(4, 2)) < 100);
        QVERIFY(qRed(thumb.pixel(4, 13)) > 150 && qBlue(thumb.pixel(4, 13)) < 100);
        QVERIFY(readExifThumbnail(write(withSegments(smallJpeg(), QByteArray())), &error).isNull());
        QVERIFY(!error.isEmpty());
    }

    // Real camera files: the same thumbnail and orientation as Exiv2 finds.
    void agreesWithExiv2OnCameraFiles()
    {
        const QDir corpus(QStringLiteral(ORVANE_CORPUS "/exif"));
        const QStringList files = corpus.entryList({QStringLiteral("*.jpg")}, QDir::Files);
        if (files.isEmpty())
            QSKIP("no corpus");
        int withThumbnail = 0;
        for (const QString &name : files) {
            const QString path = corpus.filePath(name);
            const JpegExifSegment s = readJpegExifSegment(path);
            QVERIFY2(s.isJpeg, qPrintable(name));
            const ExifThumbnailData ours = readExifThumbnailFromApp1(s.app1);
            const ExifBlock exiv2 = readExifFromApp1(s.app1);
            QCOMPARE(ours.jpeg, exiv2.thumbnail);
            QCOMPARE(ours.orientation, exiv2.orientation);
            withThumbnail += !ours.jpeg.isEmpty();
        }
        QVERIFY(withThumbnail >= 5);
    }
};

QTEST_GUILESS_MAIN(TestExifSegment)
#include "tst_exifsegment.moc"
