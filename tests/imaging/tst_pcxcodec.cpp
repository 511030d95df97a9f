/*
 * Tests the PCX and DCX codec by building files both ways: the encoder's output is decoded back
 * and compared pixel by pixel, and hand-made 128-byte headers plus run-length data exercise old
 * layouts and damaged input. Each case checks the result image together with the error or warning
 * text, since a damaged file either gives a null image with an error or a partial image with a
 * warning. File-based checks go through the generic reader and writer, using the temporary
 * directory that initTestCase checks first.
 */
#include "imagereader.h"
#include "pcxcodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// PCX and DCX: pictures written by our encoder and by hand in the layouts
// older programs wrote (mono, EGA planes, CGA, 8-bit palette, 24-bit), and
// damaged ones.

namespace {

// Writes v as two bytes, low byte first, so 300 becomes 0x2C then 0x01; a negative v keeps only
// its low 16 bits, so -1 is stored as 0xFFFF.
void put16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

// A PCX header; lines follow as given (already encoded).
QByteArray header(int w, int h, int bitsPerPixel, int planes, int bytesPerLine, int encoding = 1,
                  int version = 5)
{
    // Zero-filled, so the minimum window corner, the 16-colour palette at offset 16 and the
    // reserved bytes stay zero unless a test sets them; offsets 8 and 10 hold the maximum corner,
    // hence w - 1 and h - 1.
    QByteArray b(128, '\0');
    b[0] = 0x0A;
    b[1] = char(version);
    b[2] = char(encoding);
    b[3] = char(bitsPerPixel);
    put16(b, 8, w - 1);
    put16(b, 10, h - 1);
    put16(b, 12, 300);
    put16(b, 14, 300);
    b[65] = char(planes);
    put16(b, 66, bytesPerLine);
    return b;
}

// The 0xC1 prefix has its top two bits set with a count of 1, so even values of 0xC0 and above,
// which would otherwise be read as counts, come through intact; the output is twice the input's
// length.
QByteArray literal(const QList<int> &bytes)
{
    // Every byte as a run of one, which is valid for any value.
    QByteArray out;
    for (int v : bytes) {
        out.append(char(0xC1));
        out.append(char(v));
    }
    return out;
}

// Each channel follows x, y or x ^ y, so a shifted line or swapped channel changes the compared
// pixels.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x ^ y) * 13 % 256));
    return image;
}

} // namespace

class TestPcxCodec : public QObject
{
    Q_OBJECT

private slots:
    // Later tests write their files into m_dir, so an invalid directory would make them fail for
    // reasons unrelated to the codec.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void encodedPictureReadsBack_data();
    void encodedPictureReadsBack();
    void monochrome();
    void egaPlanes();
    void cgaTwoBits();
    void eightBitWithoutPaletteIsGrey();
    void runCrossingTheEndOfALine();
    void truncatedFileGivesTheLinesItHolds();
    void damagedHeaders_data();
    void damagedHeaders();
    void dcxPages();
    void dcxWithBrokenTable();

private:
    QTemporaryDir m_dir;
};

void TestPcxCodec::encodedPictureReadsBack_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("24-bit, odd width") << picture(33, 17);
    QTest::newRow("24-bit, one pixel") << picture(1, 1);
    QTest::newRow("palette") << picture(20, 10).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("grey") << picture(21, 9).convertToFormat(QImage::Format_Grayscale8);
    // Every channel byte is 0xC0 or more and a run count has only six bits, so 300 equal bytes
    // must be split into several runs that each carry a count byte.
    QImage runs(300, 4, QImage::Format_RGB32); // runs longer than 63 bytes
    runs.fill(qRgb(0xC5, 0xC0, 0xFF));
    QTest::newRow("long runs of marker-like bytes") << runs;
}

void TestPcxCodec::encodedPictureReadsBack()
{
    QFETCH(QImage, image);
    const QByteArray bytes = encodePcx(image);
    QVERIFY(!bytes.isEmpty());
    ImageParams params;
    QString error;
    QVERIFY2(readPcxParams(bytes, &params, &error), qPrintable(error));
    QCOMPARE(QSize(params.width, params.height), image.size());
    // The header holds whole dots per inch; for example, 3780 dots per metre times 0.0254 is
    // 96.012, which rounds to 96.
    QCOMPARE(params.dpiX, double(qRound(image.dotsPerMeterX() * 0.0254)));
    const PcxDecodeResult r = decodePcx(bytes);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    // Both sides go to RGB32 because the decoder may return a different format from the source,
    // such as RGB for an indexed picture.
    QCOMPARE(r.image.convertToFormat(QImage::Format_RGB32),
             image.convertToFormat(QImage::Format_RGB32));

    // And through the reader, by content.
    const QString path = m_dir.filePath(QStringLiteral("round.pcx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const ReadResult read = readImage(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.params.type, ImageFileType::Pcx);
}

void TestPcxCodec::monochrome()
{
    // 10 x 2, one bit per pixel, lines padded to 2 bytes: 1 is white.
    QByteArray b = header(10, 2, 1, 1, 2) + literal({0xA5, 0xC0, 0xFF, 0x00});
    const PcxDecodeResult r = decodePcx(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    const QList<int> first{1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
    for (int x = 0; x < 10; ++x) {
        QCOMPARE(r.image.pixel(x, 0), first[x] ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        QCOMPARE(r.image.pixel(x, 1), x < 8 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
}

void TestPcxCodec::egaPlanes()
{
    // 8 x 1 in four one-bit planes; the header palette gives 16 colours.
    QByteArray b = header(8, 1, 1, 4, 1);
    for (int i = 0; i < 16; ++i) {
        b[16 + i * 3] = char(i * 16);
        b[16 + i * 3 + 1] = char(255 - i * 16);
        b[16 + i * 3 + 2] = char(i);
    }
    // Pixel x has colour index x + 8 * (x % 2): planes hold bit 0..3 of it.
    QList<int> planes(4, 0);
    for (int x = 0; x < 8; ++x) {
        const int index = x + 8 * (x % 2);
        for (int p = 0; p < 4; ++p)
            if (index & (1 << p))
                planes[p] |= 0x80 >> x;
    }
    b += literal(planes);
    const PcxDecodeResult r = decodePcx(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    for (int x = 0; x < 8; ++x) {
        const int index = x + 8 * (x % 2);
        QCOMPARE(r.image.pixel(x, 0), qRgb(index * 16, 255 - index * 16, index));
    }
}

void TestPcxCodec::cgaTwoBits()
{
    // Two bits per pixel with one plane: the palette's red bytes become 10, 70, 130 and 190, and
    // the second line byte is padding.
    QByteArray b = header(4, 1, 2, 1, 2);
    for (int i = 0; i < 4; ++i)
        b[16 + i * 3] = char(60 * i + 10);
    b += literal({0x1B, 0x00}); // 00 01 10 11
    const PcxDecodeResult r = decodePcx(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    for (int x = 0; x < 4; ++x)
        QCOMPARE(qRed(r.image.pixel(x, 0)), 60 * x + 10);
}

void TestPcxCodec::eightBitWithoutPaletteIsGrey()
{
    // With eight bits per pixel and no 0x0C marker and palette after the data, the value 20 is
    // expected as grey (20, 20, 20), and the fourth byte is padding beyond the width of 3.
    const QByteArray b = header(3, 1, 8, 1, 4) + literal({10, 20, 30, 0});
    const PcxDecodeResult r = decodePcx(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QCOMPARE(r.image.pixel(1, 0), qRgb(20, 20, 20));
}

void TestPcxCodec::runCrossingTheEndOfALine()
{
    // Some encoders let a run go on into the next line: 4 x 2, one run of 8.
    QByteArray b = header(4, 2, 8, 1, 4);
    // Count 8 of value 7 covers both four-byte lines, and 0x0C then introduces the 768-byte
    // palette, whose entry 7 starts at byte 21.
    b.append(char(0xC8));
    b.append(char(7));
    b.append(char(0x0C));
    QByteArray palette(768, '\0');
    palette[21] = char(200);
    b += palette;
    const PcxDecodeResult r = decodePcx(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(r.image.pixel(x, y), qRgb(200, 0, 0));
}

void TestPcxCodec::truncatedFileGivesTheLinesItHolds()
{
    const QImage image = picture(40, 30);
    const QByteArray whole = encodePcx(image);
    // Keeps the header and half of the encoded lines; the image keeps its full size and the
    // missing part is reported only as a warning.
    const QByteArray cut = whole.left(128 + (whole.size() - 128) / 2);
    const PcxDecodeResult r = decodePcx(cut);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QCOMPARE(r.image.size(), image.size());
    QVERIFY(!r.warning.isEmpty());
    // The first line is intact.
    for (int x = 0; x < 40; ++x)
        QCOMPARE(r.image.pixel(x, 0), image.pixel(x, 0));
    // Just the header: no picture, a reason.
    const PcxDecodeResult none = decodePcx(whole.left(128));
    QVERIFY(none.image.isNull());
    QVERIFY(!none.error.isEmpty());
}

void TestPcxCodec::damagedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row breaks one rule: fewer than 128 header bytes, width 0 stored as 0xFFFF, 10 bytes
    // per line for 100 eight-bit pixels, an unsupported bit depth or plane count, encoding 7, or
    // 65535 by 65535 in three planes.
    QTest::newRow("short header") << header(4, 4, 8, 3, 4).left(60);
    QTest::newRow("no size") << header(0, 1, 8, 3, 4);
    QTest::newRow("line shorter than width") << (header(100, 2, 8, 1, 10) + QByteArray(100, '\1'));
    QTest::newRow("three bits per pixel") << (header(4, 4, 3, 1, 2) + QByteArray(100, '\1'));
    QTest::newRow("two planes of eight bits") << (header(4, 4, 8, 2, 4) + QByteArray(100, '\1'));
    QTest::newRow("unknown encoding") << (header(4, 4, 8, 1, 4, 7) + QByteArray(100, '\1'));
    QTest::newRow("huge") << (header(65535, 65535, 8, 3, 65535) + QByteArray(100, '\1'));
}

void TestPcxCodec::damagedHeaders()
{
    QFETCH(QByteArray, bytes);
    ImageParams params;
    QString error;
    const PcxDecodeResult r = decodePcx(bytes);
    QVERIFY(r.image.isNull());
    QVERIFY(!r.error.isEmpty());
    // readPcxParams must refuse the same headers, so a file that the reader cannot decode is never
    // reported as a valid picture.
    QVERIFY(!readPcxParams(bytes, &params, &error));
    QVERIFY(!error.isEmpty());
}

void TestPcxCodec::dcxPages()
{
    const QImage first = picture(10, 8), second = picture(5, 12);
    const QByteArray p1 = encodePcx(first), p2 = encodePcx(second);
    // Sixteen bytes hold the DCX identifier, two page offsets and the closing zero offset, so the
    // first page starts at offset 16.
    QByteArray dcx(4 + 3 * 4, '\0');
    const quint32 table[4] = {987654321u, quint32(dcx.size()), quint32(dcx.size() + p1.size()), 0};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            dcx[i * 4 + b] = char((table[i] >> (8 * b)) & 0xFF);
    dcx += p1 + p2;
    const QString path = m_dir.filePath(QStringLiteral("pages.dcx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(dcx);
    f.close();

    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.type, ImageFileType::Dcx);
    QCOMPARE(params.params.frameCount, 2);
    QCOMPARE(QSize(params.params.width, params.params.height), first.size());
    ReadOptions options;
    // Frames count from zero, so frame 1 is the second page and frame 2 is past the two-page
    // table.
    options.frame = 1;
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.convertToFormat(QImage::Format_RGB32), second);
    options.frame = 2;
    QVERIFY(!readImage(path, options).ok());

    // Our own writer gives a one-page DCX.
    const QString written = m_dir.filePath(QStringLiteral("written.dcx"));
    // The writer chooses DCX from the file name and stores a single page.
    QVERIFY(writeImage(second, written));
    QCOMPARE(readImageParams(written).params.frameCount, 1);
    QCOMPARE(readImage(written).image.convertToFormat(QImage::Format_RGB32), second);
}

void TestPcxCodec::dcxWithBrokenTable()
{
    // A page offset past the end of the file, then one inside it.
    QByteArray dcx(4 + 3 * 4, '\0');
    const QByteArray page = encodePcx(picture(4, 4));
    const quint32 table[4] = {987654321u, 0x7FFFFFFFu, 16, 0};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            dcx[i * 4 + b] = char((table[i] >> (8 * b)) & 0xFF);
    dcx += page;
    QString error;
    // The leading :: is needed because the member slot dcxPages hides the free function; one
    // out-of-range offset makes the whole table fail, even though the next entry points at a valid
    // page.
    const auto pages = ::dcxPages(dcx, &error);
    QVERIFY(pages.isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(decodeDcx(dcx, 0).image.isNull());
    // A table with no pages.
    const QByteArray empty("\xB1\x68\xDE\x3A\0\0\0\0", 8);
    QVERIFY(::dcxPages(empty, &error).isEmpty());
    QVERIFY(!decodeDcx(empty, 0).error.isEmpty());
}

// No GUI application is created, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPcxCodec)
#include "tst_pcxcodec.moc"
