/*
 * Tests the TGA encoder and decoder with files built byte by byte. header writes the 18-byte
 * header, bgr appends one pixel in file order, and picture makes a deterministic source image.
 * Round trips go through encodeTga, readTgaParams and decodeTga. Hand-made files cover origin
 * flags, grey, colour maps, run-length packets, 16- and 32-bit alpha, truncation and rejected
 * headers, and the last test reads a file under every accepted extension through readImage.
 */
#include "imagereader.h"
#include "tgacodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// TGA in the layouts in use: true colour, grey and colour-mapped, plain and
// run-length encoded, bottom-up and top-down; and damaged files.

namespace {

QByteArray header(int type, int w, int h, int depth, int descriptor, int mapLength = 0,
                  int mapBits = 0)
{
    QByteArray b(18, '\0');
    // Byte 1 flags a colour map only when the map has entries; width, height and map length are
    // stored low byte first, so 300 becomes 0x2C followed by 0x01.
    b[1] = char(mapLength ? 1 : 0);
    b[2] = char(type);
    b[5] = char(mapLength & 0xFF);
    b[6] = char(mapLength >> 8);
    b[7] = char(mapBits);
    b[12] = char(w & 0xFF);
    b[13] = char(w >> 8);
    b[14] = char(h & 0xFF);
    b[15] = char(h >> 8);
    b[16] = char(depth);
    b[17] = char(descriptor);
    return b;
}

QByteArray bgr(QRgb c)
{
    return QByteArray(1, char(qBlue(c))) + QByteArray(1, char(qGreen(c))) +
           QByteArray(1, char(qRed(c)));
}

QImage picture(int w, int h, bool alpha)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgba(x * 20 % 256, y * 30 % 256, x < w / 2 ? 10 : 10 + y,
                                 alpha ? (x * 50) % 256 : 255));
    return image;
}

} // namespace

class TestTgaCodec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void encodedPictureReadsBack_data();
    void encodedPictureReadsBack();
    void bottomUpTrueColour();
    void greyAndColourMapped();
    void runsAcrossLines();
    void sixteenBitWithAlphaBit();
    void alphaThatIsAllZeroMeansOpaque();
    void truncated();
    void damaged_data();
    void damaged();
    void everyExtensionIsATga_data();
    void everyExtensionIsATga();

private:
    // Holds the files for the extension test; initTestCase checks that it was created before any
    // test writes into it.
    QTemporaryDir m_dir;
};

void TestTgaCodec::encodedPictureReadsBack_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("opaque") << picture(37, 11, false);
    QTest::newRow("alpha") << picture(37, 11, true);
    QImage flat(300, 2, QImage::Format_RGB32); // runs longer than a packet
    flat.fill(qRgb(1, 2, 3));
    QTest::newRow("long runs") << flat;
}

void TestTgaCodec::encodedPictureReadsBack()
{
    QFETCH(QImage, image);
    const QByteArray bytes = encodeTga(image);
    QVERIFY(bytes.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18)));
    ImageParams params;
    QString error;
    QVERIFY2(readTgaParams(bytes, &params, &error), qPrintable(error));
    QCOMPARE(params.samplesPerPixel, image.hasAlphaChannel() ? 4 : 3);
    const TgaDecodeResult r = decodeTga(bytes);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    QCOMPARE(r.image.hasAlphaChannel(), image.hasAlphaChannel());
    // Both sides are converted to ARGB32, so only the pixel values count and not the format the
    // decoder chose.
    QCOMPARE(r.image.convertToFormat(QImage::Format_ARGB32),
             image.convertToFormat(QImage::Format_ARGB32));
}

void TestTgaCodec::bottomUpTrueColour()
{
    // 2 x 2, uncompressed, 24 bits, first line in the file is the bottom one.
    const QByteArray b = header(2, 2, 2, 24, 0) + bgr(qRgb(1, 2, 3)) + bgr(qRgb(4, 5, 6)) +
                         bgr(qRgb(7, 8, 9)) + bgr(qRgb(10, 11, 12));
    const TgaDecodeResult r = decodeTga(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    // The first pixel in the file belongs at (0, 1), bottom left, and the last at (1, 0).
    QCOMPARE(r.image.pixel(0, 1), qRgb(1, 2, 3));
    QCOMPARE(r.image.pixel(1, 0), qRgb(10, 11, 12));
    // Right to left as well.
    const TgaDecodeResult mirrored =
        decodeTga(header(2, 2, 2, 24, 0x30) + bgr(qRgb(1, 2, 3)) + bgr(qRgb(4, 5, 6)) +
                  bgr(qRgb(7, 8, 9)) + bgr(qRgb(10, 11, 12)));
    // Descriptor 0x30 adds the right-to-left bit to top-down, so the first pixel in the file lands
    // at the top right, (1, 0).
    QCOMPARE(mirrored.image.pixel(1, 0), qRgb(1, 2, 3));
}

void TestTgaCodec::greyAndColourMapped()
{
    // Type 3 with descriptor 0x20 is top-down grey at one byte per pixel, and each level comes out
    // as equal red, green and blue.
    const TgaDecodeResult grey =
        decodeTga(header(3, 3, 1, 8, 0x20) + QByteArray("\x00\x80\xFF", 3));
    QVERIFY2(!grey.image.isNull(), qPrintable(grey.error));
    QCOMPARE(grey.image.pixel(1, 0), qRgb(0x80, 0x80, 0x80));

    // Colour map of 3 entries of 24 bits, indexes 2, 0, 1.
    const QByteArray mapped = header(1, 3, 1, 8, 0x20, 3, 24) + bgr(qRgb(255, 0, 0)) +
                              bgr(qRgb(0, 255, 0)) + bgr(qRgb(0, 0, 255)) +
                              QByteArray("\x02\x00\x01", 3);
    // The map entries come before the pixel indexes, so index 2 gives blue at (0, 0) and index 0
    // gives red at (1, 0).
    const TgaDecodeResult m = decodeTga(mapped);
    QVERIFY2(!m.image.isNull(), qPrintable(m.error));
    QCOMPARE(m.image.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(m.image.pixel(1, 0), qRgb(255, 0, 0));
    // An index beyond the map is black, not a read past it.
    const TgaDecodeResult beyond = decodeTga(header(1, 1, 1, 8, 0x20, 3, 24) + bgr(1) + bgr(2) +
                                             bgr(3) + QByteArray("\xF0", 1));
    QCOMPARE(beyond.image.pixel(0, 0), qRgb(0, 0, 0));
}

void TestTgaCodec::runsAcrossLines()
{
    // 3 x 2 run-length encoded: one run of 4, then 2 raw pixels.
    QByteArray b = header(10, 3, 2, 24, 0x20);
    // In a packet header, the high bit marks a repeated run and the low seven bits hold the count
    // minus one. This run of four fills all of row 0 and wraps to (0, 1).
    b.append(char(0x83));
    b += bgr(qRgb(9, 9, 9));
    // Without the high bit the packet is raw, and a count minus one of 1 means two literal pixels
    // follow, filling (1, 1) and (2, 1).
    b.append(char(0x01));
    b += bgr(qRgb(1, 1, 1)) + bgr(qRgb(2, 2, 2));
    const TgaDecodeResult r = decodeTga(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(r.warning.isEmpty());
    QCOMPARE(r.image.pixel(2, 0), qRgb(9, 9, 9));
    QCOMPARE(r.image.pixel(0, 1), qRgb(9, 9, 9));
    QCOMPARE(r.image.pixel(2, 1), qRgb(2, 2, 2));
}

void TestTgaCodec::sixteenBitWithAlphaBit()
{
    // A RRRRR GGGGG BBBBB, little-endian; alpha bit set is opaque.
    const QByteArray b = header(2, 2, 1, 16, 0x21) + QByteArray("\x1F\x80\xE0\x03", 4);
    // Descriptor 0x21 keeps the top-down bit and declares one alpha bit; the first pixel must come
    // out opaque blue and the second fully transparent.
    const TgaDecodeResult r = decodeTga(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QCOMPARE(r.image.pixel(0, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(qAlpha(r.image.pixel(1, 0)), 0);
}

void TestTgaCodec::alphaThatIsAllZeroMeansOpaque()
{
    // Descriptor 0x28 declares eight alpha bits. Every alpha byte is zero, so the decoder must
    // report an opaque picture rather than an invisible one.
    QByteArray b = header(2, 2, 1, 32, 0x28);
    b += QByteArray("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
    const TgaDecodeResult r = decodeTga(b);
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(!r.image.hasAlphaChannel());
    QCOMPARE(r.image.pixel(0, 0), qRgb(0x30, 0x20, 0x10));
}

void TestTgaCodec::truncated()
{
    const QByteArray whole = encodeTga(picture(40, 40, false));
    // Half a file still yields a full-size picture, together with a warning.
    const TgaDecodeResult r = decodeTga(whole.left(whole.size() / 2));
    QVERIFY2(!r.image.isNull(), qPrintable(r.error));
    QVERIFY(!r.warning.isEmpty());
    QCOMPARE(r.image.size(), QSize(40, 40));
    // The bare 18-byte header has no pixels at all, which must give an error and no picture.
    const TgaDecodeResult none = decodeTga(whole.left(18));
    QVERIFY(none.image.isNull());
    QVERIFY(!none.error.isEmpty());
}

void TestTgaCodec::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every row must give a null picture and an error: fewer than 18 bytes, an untested image
    // type, zero width, 20 bits per pixel, a colour-mapped type with no map, a map of 200 24-bit
    // entries needing 600 bytes when 12 follow, and a 65535 x 65535 header backed by 12 bytes.
    QTest::newRow("short header") << QByteArray(10, '\0');
    QTest::newRow("type 5") << header(5, 2, 2, 24, 0) + QByteArray(12, '\1');
    QTest::newRow("no size") << header(2, 0, 2, 24, 0) + QByteArray(12, '\1');
    QTest::newRow("20 bits per pixel") << header(2, 2, 2, 20, 0) + QByteArray(12, '\1');
    QTest::newRow("mapped without map") << header(1, 2, 2, 8, 0) + QByteArray(12, '\1');
    QTest::newRow("map cut short") << header(1, 2, 2, 8, 0, 200, 24) + QByteArray(12, '\1');
    QTest::newRow("huge") << header(2, 65535, 65535, 24, 0) + QByteArray(12, '\1');
}

void TestTgaCodec::damaged()
{
    QFETCH(QByteArray, bytes);
    const TgaDecodeResult r = decodeTga(bytes);
    QVERIFY(r.image.isNull());
    QVERIFY(!r.error.isEmpty());
}

void TestTgaCodec::everyExtensionIsATga_data()
{
    QTest::addColumn<QString>("ext");
    for (const char *ext : {"tga", "targa", "vda", "icb", "vst", "pix"})
        QTest::newRow(ext) << QString::fromLatin1(ext);
}

void TestTgaCodec::everyExtensionIsATga()
{
    QFETCH(QString, ext);
    // A file written by another program: plain, bottom-up, no footer.
    const QByteArray b = header(2, 1, 1, 24, 0) + bgr(qRgb(50, 60, 70));
    const QString path = m_dir.filePath(QStringLiteral("x.") + ext);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
    f.close();
    QVERIFY(isReadableImage(path));
    const ReadResult r = readImage(path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.params.type, ImageFileType::Tga);
    QCOMPARE(r.image.pixel(0, 0), qRgb(50, 60, 70));
}

QTEST_GUILESS_MAIN(TestTgaCodec)
#include "tst_tgacodec.moc"
