/*
 * Builds Photoshop documents in memory with Document and decodes them with decodePsd. Document
 * writes the header, three length-prefixed sections and the plane data, either raw or packed into
 * literal runs. The tests cover each colour mode, 16-bit samples, a merged alpha channel, and
 * resolution and pixels read back through readImageParams and readImage from a file in a temporary
 * directory. They also cover cut-short and damaged documents. A PsdDecodeResult must hold either
 * an image or an error, and a warning when data was cut short.
 */
#include "imagereader.h"
#include "psdreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The composite picture of Photoshop documents, from documents written here
// in each colour mode, depth and compression, and damaged ones.

namespace {

// Writes the value high byte first, since the format stores integers big-endian.
QByteArray be16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF));
}

QByteArray be32(quint32 v)
{
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

QByteArray section(const QByteArray &data)
{
    // Prefixes four length bytes, so empty data becomes a zero length and nothing else.
    return be32(quint32(data.size())) + data;
}

// Packs each row as literal runs of at most 128 bytes.
QByteArray packRow(const QByteArray &row, QByteArray *counts)
{
    // For example, a 300-byte row splits into runs of 128, 128 and 44 bytes with headers 127, 127
    // and 43, and 303 packed bytes are recorded.
    QByteArray out;
    for (qsizetype i = 0; i < row.size(); i += 128) {
        const QByteArray part = row.mid(i, 128);
        // A header byte n - 1 in 0..127 marks a literal run of n bytes.
        out.append(char(part.size() - 1));
        out += part;
    }
    *counts += be16(int(out.size()));
    return out;
}

struct Document
{
    // The defaults describe a 4 by 3, 8-bit RGB (mode 3) document stored raw.
    int mode = 3;
    int depth = 8;
    int width = 4;
    int height = 3;
    QList<QByteArray> planes; // one per channel, rows one after another
    QByteArray colourData;
    QByteArray resources;
    QByteArray layers;
    int compression = 0;

    QByteArray bytes() const
    {
        // The 26-byte header holds the signature, version 1, six reserved bytes, the channel count
        // taken from planes, height, width, depth and mode.
        QByteArray b = QByteArray("8BPS") + be16(1) + QByteArray(6, '\0') +
                       be16(int(planes.size())) + be32(quint32(height)) + be32(quint32(width)) +
                       be16(depth) + be16(mode);
        b += section(colourData) + section(resources) + section(layers) + be16(compression);
        if (compression == 0) {
            for (const QByteArray &p : planes)
                b += p;
        } else {
            // Row bytes round up, so 10 one-bit pixels take 2 bytes.
            const qsizetype rowBytes = (qsizetype(width) * depth + 7) / 8;
            QByteArray counts, data;
            for (const QByteArray &p : planes)
                for (int y = 0; y < height; ++y)
                    data += packRow(p.mid(y * rowBytes, rowBytes), &counts);
            // The counts for every row of every plane come before all the packed data.
            b += counts + data;
        }
        return b;
    }
};

// With two bytes per sample the value is written big-endian. Otherwise only its low byte is kept.
QByteArray plane(int w, int h, int bytesPerSample, int (*value)(int x, int y))
{
    QByteArray p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = value(x, y);
            if (bytesPerSample == 2)
                p += be16(v);
            else
                p.append(char(v));
        }
    return p;
}

// Layer section whose layer count is negative: the first extra channel is the
// merged picture's transparency.
QByteArray mergedAlphaLayers()
{
    // The inner length is 2, followed by a count of 0xFFFF, which is -1 as a signed 16-bit number.
    // bytes() wraps this in the outer section length.
    return be32(2) + be16(-1 & 0xFFFF);
}

} // namespace

class TestPsdReader : public QObject
{
    Q_OBJECT

private slots:
    // The temporary directory is created when the test object is built, and it must be usable
    // before any file is written.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void rgb_data();
    void rgb();
    void mergedAlphaOnlyWhenTheLayersSaySo();
    void greySixteenBits();
    void indexed();
    void cmyk();
    void bitmap();
    void lab();
    void resolutionAndReaderIntegration();
    void truncatedDataShowsWhatItHolds();
    void damaged_data();
    void damaged();

private:
    QTemporaryDir m_dir;
};

void TestPsdReader::rgb_data()
{
    QTest::addColumn<int>("compression");
    QTest::newRow("raw") << 0;
    QTest::newRow("run-length") << 1;
}

void TestPsdReader::rgb()
{
    QFETCH(int, compression);
    Document d;
    d.width = 300; // rows longer than one packed run
    d.height = 3;
    d.compression = compression;
    d.planes = {plane(300, 3, 1, [](int x, int) { return x % 256; }),
                plane(300, 3, 1, [](int, int y) { return y * 100; }),
                plane(300, 3, 1, [](int x, int y) { return (x + y) % 7 * 30; })};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    QCOMPARE(r.image.size(), QSize(300, 3));
    QVERIFY(!r.image.hasAlphaChannel());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 300; x += 13)
            QCOMPARE(r.image.pixel(x, y), qRgb(x % 256, y * 100, (x + y) % 7 * 30));
}

void TestPsdReader::mergedAlphaOnlyWhenTheLayersSaySo()
{
    Document d;
    d.planes = {plane(4, 3, 1, [](int, int) { return 200; }),
                plane(4, 3, 1, [](int, int) { return 100; }),
                plane(4, 3, 1, [](int, int) { return 50; }),
                plane(4, 3, 1, [](int x, int) { return x * 80; })};
    // Without a layer section the fourth channel is some other channel: ignored.
    PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QCOMPARE(qAlpha(r.image.pixel(0, 0)), 255);
    // A layer section with a negative count turns the fourth channel into alpha. Compression is
    // switched on too, so the alpha channel is also read from packed rows.
    d.layers = mergedAlphaLayers();
    d.compression = 1;
    r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.image.hasAlphaChannel());
    for (int x = 0; x < 4; ++x)
        QCOMPARE(r.image.pixel(x, 1), qRgba(200, 100, 50, x * 80));
}

void TestPsdReader::greySixteenBits()
{
    Document d;
    d.mode = 1;
    d.depth = 16;
    d.planes = {plane(4, 3, 2, [](int x, int y) { return x * 16000 + y * 100; })};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    for (int x = 0; x < 4; ++x) {
        // Row 2 adds 200, and the high byte is kept. For x = 3, 48200 >> 8 = 188.
        const int v = (x * 16000 + 200) >> 8;
        QCOMPARE(r.image.pixel(x, 2), qRgb(v, v, v));
    }
}

void TestPsdReader::indexed()
{
    Document d;
    d.mode = 2;
    // The palette holds 256 reds, then 256 greens, then 256 blues.
    QByteArray palette(768, '\0');
    for (int i = 0; i < 256; ++i) {
        palette[i] = char(i);
        palette[256 + i] = char(255 - i);
        palette[512 + i] = char(i / 2);
    }
    d.colourData = palette;
    d.planes = {plane(4, 3, 1, [](int x, int y) { return x * 60 + y; })};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    // The index at (3, 1) is 181, which gives (181, 74, 90).
    const int i = 3 * 60 + 1;
    QCOMPARE(r.image.pixel(3, 1), qRgb(i, 255 - i, i / 2));
}

void TestPsdReader::cmyk()
{
    // Photoshop stores inks inverted: 255 is no ink.
    Document d;
    d.mode = 4;
    // The cyan plane is 0 only at x = 1, and the black plane only at x = 3.
    d.planes = {plane(4, 3, 1, [](int x, int) { return x == 1 ? 0 : 255; }),
                plane(4, 3, 1, [](int, int) { return 255; }),
                plane(4, 3, 1, [](int, int) { return 255; }),
                plane(4, 3, 1, [](int x, int) { return x == 3 ? 0 : 255; })};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QCOMPARE(r.image.pixel(0, 0), qRgb(255, 255, 255)); // paper
    QCOMPARE(qRed(r.image.pixel(1, 0)), 0);             // full cyan: no red
    QCOMPARE(qGreen(r.image.pixel(1, 0)), 255);
    QCOMPARE(r.image.pixel(3, 0), qRgb(0, 0, 0)); // full black
}

void TestPsdReader::bitmap()
{
    Document d;
    d.mode = 0;
    d.depth = 1;
    d.width = 10;
    d.height = 2;
    // Each row of 10 one-bit pixels takes 2 bytes, so these four bytes hold both rows.
    d.planes = {QByteArray("\xA5\xC0\x00\x00", 4)};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    const QList<int> ink{1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
    for (int x = 0; x < 10; ++x) {
        QCOMPARE(r.image.pixel(x, 0), ink[x] ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        QCOMPARE(r.image.pixel(x, 1), qRgb(255, 255, 255));
    }
}

void TestPsdReader::lab()
{
    Document d;
    d.mode = 9;
    // L is 255 at x = 0 and 0 elsewhere, while both other planes stay at 128. The results need
    // only lie within 5 levels of white and black.
    d.planes = {plane(4, 3, 1, [](int x, int) { return x == 0 ? 255 : 0; }),
                plane(4, 3, 1, [](int, int) { return 128; }),
                plane(4, 3, 1, [](int, int) { return 128; })};
    const PsdDecodeResult r = decodePsd(d.bytes());
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    const QRgb white = r.image.pixel(0, 0), black = r.image.pixel(1, 0);
    QVERIFY(qRed(white) > 250 && qGreen(white) > 250 && qBlue(white) > 250);
    QVERIFY(qRed(black) < 5 && qGreen(black) < 5 && qBlue(black) < 5);
}

void TestPsdReader::resolutionAndReaderIntegration()
{
    Document d;
    // Resolution info: 150 dpi both ways (16.16 fixed point, unit 1 = pixels per inch).
    const QByteArray info =
        be32(150u << 16) + be16(1) + be16(1) + be32(150u << 16) + be16(1) + be16(1);
    // The resource block holds the signature, ID 1005, two zero bytes for an empty name, and then
    // the length-prefixed data.
    d.resources = QByteArray("8BIM") + be16(1005) + QByteArray(2, '\0') + section(info);
    d.planes = {plane(4, 3, 1, [](int, int) { return 10; }),
                plane(4, 3, 1, [](int, int) { return 20; }),
                plane(4, 3, 1, [](int, int) { return 30; })};
    const QString path = m_dir.filePath(QStringLiteral("doc.psd"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(d.bytes());
    f.close();
    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.type, ImageFileType::Psd);
    QCOMPARE(params.params.width, 4);
    QCOMPARE(params.params.height, 3);
    QCOMPARE(params.params.bitsPerSample, 8);
    QCOMPARE(params.params.samplesPerPixel, 3);
    QCOMPARE(params.params.dpiX, 150.0);
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.pixel(2, 2), qRgb(10, 20, 30));
}

void TestPsdReader::truncatedDataShowsWhatItHolds()
{
    Document d;
    d.width = 64;
    d.height = 64;
    d.compression = 1;
    d.planes = {plane(64, 64, 1, [](int x, int) { return x; }),
                plane(64, 64, 1, [](int, int y) { return y; }),
                plane(64, 64, 1, [](int, int) { return 7; })};
    const QByteArray whole = d.bytes();
    // Each 64-byte row packs to 65 bytes, so a plane takes 64 × 65 = 4160 bytes. Dropping the last
    // 2000 bytes therefore cuts only into the third plane's data.
    const PsdDecodeResult r = decodePsd(whole.left(whole.size() - 2000));
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(!r.warning.isEmpty());
    QCOMPARE(qRed(r.image.pixel(5, 5)), 5); // the red plane is whole
}

void TestPsdReader::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    Document good;
    good.planes = {plane(4, 3, 1, [](int, int) { return 1; }),
                   plane(4, 3, 1, [](int, int) { return 2; }),
                   plane(4, 3, 1, [](int, int) { return 3; })};
    // Byte offsets: the channel count is at 12..13, depth at 22..23, mode at 24..25, and the
    // colour, resource and layer lengths at 26, 30 and 34. Compression follows at 38..39.
    const QByteArray b = good.bytes();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header cut") << b.left(20);
    QByteArray version = b;
    // Sets the low byte of the version.
    version[5] = 3;
    QTest::newRow("version 3") << version;
    QByteArray depth = b;
    depth[23] = 7;
    QTest::newRow("7 bits per sample") << depth;
    QByteArray noChannels = b;
    noChannels[13] = 0;
    QTest::newRow("no channels") << noChannels;
    QByteArray tooFew = b;
    tooFew[13] = 2; // RGB with two channels
    QTest::newRow("too few channels for RGB") << tooFew;
    QByteArray mode = b;
    mode[25] = 5;
    QTest::newRow("unknown colour mode") << mode;
    QByteArray sections = b;
    sections[26] = char(0x7F); // colour data length far past the end
    QTest::newRow("section past the end") << sections;
    QByteArray compression = b;
    // 26 + 12 + 1 = 39 is the low byte of the compression field.
    compression[26 + 12 + 1] = 9;
    QTest::newRow("unknown compression") << compression;
    // The first 40 bytes hold the header, the empty sections and the compression field, but no
    // plane data.
    QTest::newRow("no picture data") << b.left(26 + 12 + 2);
}

void TestPsdReader::damaged()
{
    QFETCH(QByteArray, bytes);
    const PsdDecodeResult r = decodePsd(bytes);
    // Damaged input must either fail with an error message or, when it still gives a picture,
    // carry a warning.
    if (r.image.isNull())
        QVERIFY(!r.error.isEmpty());
    else
        QVERIFY(!r.warning.isEmpty()); // only data cut short may still give a picture
}

QTEST_GUILESS_MAIN(TestPsdReader)
#include "tst_psdreader.moc"
