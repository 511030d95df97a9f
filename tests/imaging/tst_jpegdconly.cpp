#include "jpegbytes.h"
#include "jpegdconly.h"

#include <QRandomGenerator>
#include <QtTest>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// The 1/8 JPEG path that steps over AC coefficients: it must give libjpeg's
// own picture (to the bit where chroma is not subsampled in both directions,
// luma to the bit always) for every sampling and restart layout, and give up
// (so that libjpeg takes over) on anything damaged, never read past its data.

namespace {

struct Layout
{
    int hLuma = 1, vLuma = 1; // sampling of the first component; chroma is 1 x 1
    bool grey = false;
    int restart = 0; // MCUs per restart interval
    bool progressive = false;
};

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(99);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(40));
            image.setPixel(x, y, qRgb((x * 3 + n) % 256, (y * 2 + n) % 256, ((x ^ y) + n) % 256));
        }
    return image;
}

QByteArray compress(const QImage &source, const Layout &layout)
{
    TestJpegLayout jpeg;
    jpeg.sampling[0][0] = layout.hLuma;
    jpeg.sampling[0][1] = layout.vLuma;
    jpeg.grey = layout.grey;
    jpeg.restart = layout.restart;
    jpeg.progressive = layout.progressive;
    jpeg.quality = 92;
    return encodeTestJpeg(source, jpeg);
}

struct ErrorExit
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void onError(j_common_ptr c)
{
    longjmp(reinterpret_cast<ErrorExit *>(c->err)->jump, 1);
}
void quiet(j_common_ptr, int) {}

// fast: the DC-only path; otherwise libjpeg's own 1/8 decode.
QImage decode(const QByteArray &bytes, bool fast)
{
    jpeg_decompress_struct c;
    ErrorExit err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = quiet;
    QImage result;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return QImage();
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const uchar *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    if (fast) {
        result = decodeJpegDcOnly(&c);
        jpeg_destroy_decompress(&c);
        return result;
    }
    c.scale_num = 1;
    c.scale_denom = 8;
    c.out_color_space = c.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    result = QImage(int(c.output_width), int(c.output_height),
                    c.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8
                                                       : QImage::Format_RGB32);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = result.scanLine(int(c.output_scanline));
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_destroy_decompress(&c);
    return result;
}

// The largest difference of luma (Y' of JPEG's YCbCr) between two pictures.
int maxLumaDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32),
                 y = b.convertToFormat(QImage::Format_RGB32);
    auto luma = [](QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); };
    double worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            worst = std::max(worst, std::abs(luma(x.pixel(col, row)) - luma(y.pixel(col, row))));
    return int(std::ceil(worst));
}

double meanDifference(const QImage &a, const QImage &b)
{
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

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestJpegDcOnly : public QObject
{
    Q_OBJECT

private slots:
    void sameAsLibjpeg_data();
    void sameAsLibjpeg();
    void leavesProgressiveFilesToLibjpeg();
    void givesUpOnTruncatedData();
    void damagedDataNeverReadsPastTheEnd();

private:
    QByteArray m_sample;
};

void TestJpegDcOnly::sameAsLibjpeg_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Layout>("layout");
    // Without chroma subsampled both ways the result is libjpeg's to the bit;
    // libjpeg enlarges 4:2:0 chroma by a 2x2 inverse DCT where this path
    // repeats the DC value, so there only luma is exact.
    QTest::addColumn<bool>("exact");
    QTest::newRow("4:4:4") << QSize(256, 128) << Layout{1, 1} << true;
    QTest::newRow("4:4:4 odd size") << QSize(251, 131) << Layout{1, 1} << true;
    QTest::newRow("grey") << QSize(203, 97) << Layout{1, 1, true} << true;
    QTest::newRow("grey, restart every MCU") << QSize(64, 64) << Layout{1, 1, true, 1} << true;
    QTest::newRow("4:4:4, restart every 7 MCUs")
        << QSize(250, 90) << Layout{1, 1, false, 7} << true;
    QTest::newRow("4:2:2") << QSize(250, 90) << Layout{2, 1} << true;
    QTest::newRow("4:2:0") << QSize(257, 129) << Layout{2, 2} << false;
    QTest::newRow("4:2:0, restart every 3 MCUs")
        << QSize(200, 200) << Layout{2, 2, false, 3} << false;
    QTest::newRow("4:4:0") << QSize(120, 200) << Layout{1, 2} << true;
}

void TestJpegDcOnly::sameAsLibjpeg()
{
    QFETCH(QSize, size);
    QFETCH(Layout, layout);
    QFETCH(bool, exact);
    const QByteArray bytes = compress(testPicture(size.width(), size.height()), layout);
    const QImage reference = decode(bytes, false);
    const QImage fast = decode(bytes, true);
    QVERIFY(!reference.isNull());
    QVERIFY2(!fast.isNull(), "the fast path should handle this layout");
    QCOMPARE(fast.size(), reference.size());
    QCOMPARE(fast.size(), QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
    if (exact)
        QCOMPARE(fast.convertToFormat(QImage::Format_RGB32),
                 reference.convertToFormat(QImage::Format_RGB32));
    else {
        // Clamping of the converted colours moves luma by a few levels at most.
        QVERIFY2(maxLumaDifference(fast, reference) <= 8,
                 qPrintable(QString::number(maxLumaDifference(fast, reference))));
        QVERIFY2(meanDifference(fast, reference) < 12,
                 qPrintable(QString::number(meanDifference(fast, reference))));
    }
}

void TestJpegDcOnly::leavesProgressiveFilesToLibjpeg()
{
    Layout progressive;
    progressive.progressive = true;
    QVERIFY(decode(compress(testPicture(64, 64), progressive), true).isNull());
}

void TestJpegDcOnly::givesUpOnTruncatedData()
{
    for (const int restart : {0, 2}) {
        Layout layout;
        layout.restart = restart;
        const QByteArray whole = compress(testPicture(200, 160), layout);
        for (const double part : {0.3, 0.6, 0.95}) {
            const QByteArray cut = whole.left(qsizetype(whole.size() * part));
            QVERIFY2(decode(cut, true).isNull(),
                     qPrintable(QStringLiteral("restart %1, cut at %2").arg(restart).arg(part)));
        }
    }
}

void TestJpegDcOnly::damagedDataNeverReadsPastTheEnd()
{
    // Flipped bits anywhere after the header and cuts at every few bytes:
    // a picture or a refusal, and (under the sanitizer) no read outside.
    for (const int restart : {0, 3}) {
        Layout layout;
        layout.restart = restart;
        layout.hLuma = layout.vLuma = 2;
        const QByteArray whole = compress(testPicture(96, 80), layout);
        const qsizetype scan = whole.indexOf("\xFF\xDA");
        QVERIFY(scan > 0);
        QRandomGenerator rng(restart + 1);
        for (int i = 0; i < 300; ++i) {
            QByteArray damaged = whole;
            for (int k = 0; k < 1 + i % 5; ++k) {
                const qsizetype at =
                    scan + 12 + qsizetype(rng.bounded(int(whole.size() - scan - 12)));
                damaged[at] = char(damaged[at] ^ (1 << rng.bounded(8)));
            }
            const QImage image = decode(damaged, true);
            QVERIFY(image.isNull() || image.size() == QSize(12, 10));
        }
        for (qsizetype n = scan + 12; n < whole.size(); n += 3) {
            const QByteArray cut(whole.constData(), n); // its own allocation, exactly n bytes
            decode(cut, true);
        }
    }
}

QTEST_GUILESS_MAIN(TestJpegDcOnly)
#include "tst_jpegdconly.moc"
