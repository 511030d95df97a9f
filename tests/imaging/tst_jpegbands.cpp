#include "jpegbytes.h"
#include "jpegcodec.h"

#include <QRandomGenerator>
#include <QtTest>

#include <jpeglib.h>

// A large sequential JPEG is decoded by two threads, each writing its own
// band of rows, the lower one after skipping the upper rows. The picture must
// be the one-thread picture to the bit for every sampling, restart layout and
// size (bands that do not start on a block row), and damage in either band
// must end the same way.

namespace {

struct Layout
{
    int hLuma = 2, vLuma = 2; // sampling of the first component; chroma is 1 x 1
    bool grey = false;
    int restart = 0; // MCUs per restart interval
};

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(30));
            px[x] = qRgb((x / 3 + n) % 256, (y / 2 + n) % 256, ((x ^ y) / 4 + n) % 256);
        }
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
    jpeg.quality = 90;
    return encodeTestJpeg(source, jpeg);
}

JpegDecodeResult decode(const QByteArray &data, int threads, QSize target = QSize())
{
    JpegDecodeRequest request;
    request.target = target;
    request.threads = threads;
    return decodeJpeg(data, request);
}

// The first row where the pictures differ, -1 when none.
int firstDifferentRow(const QImage &a, const QImage &b)
{
    const qsizetype bytes = qsizetype(a.width()) * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(bytes)) != 0)
            return y;
    return -1;
}

} // namespace

class TestJpegBands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsOneThread_data()
    {
        QTest::addColumn<int>("hLuma");
        QTest::addColumn<int>("vLuma");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("restart");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("target");
        // 2003 x 1501: the lower band starts inside a block row.
        QTest::newRow("4:2:0") << 2 << 2 << false << 0 << QSize(2003, 1501) << QSize();
        QTest::newRow("4:2:2") << 2 << 1 << false << 0 << QSize(2003, 1501) << QSize();
        QTest::newRow("4:4:0") << 1 << 2 << false << 0 << QSize(1501, 2003) << QSize();
        QTest::newRow("4:4:4") << 1 << 1 << false << 0 << QSize(2003, 1501) << QSize();
        QTest::newRow("grey") << 1 << 1 << true << 0 << QSize(3001, 2999) << QSize();
        QTest::newRow("restarts") << 2 << 2 << false << 7 << QSize(2003, 1501) << QSize();
        QTest::newRow("half size")
            << 2 << 2 << false << 0 << QSize(4003, 3001) << QSize(2001, 1500);
    }
    void sameAsOneThread()
    {
        QFETCH(int, hLuma);
        QFETCH(int, vLuma);
        QFETCH(bool, grey);
        QFETCH(int, restart);
        QFETCH(QSize, size);
        QFETCH(QSize, target);
        const QByteArray jpeg =
            compress(testPicture(size.width(), size.height()), Layout{hLuma, vLuma, grey, restart});
        const JpegDecodeResult one = decode(jpeg, 1, target);
        const JpegDecodeResult two = decode(jpeg, 2, target);
        QVERIFY2(one.error.isEmpty(), qPrintable(one.error));
        QVERIFY2(two.error.isEmpty(), qPrintable(two.error));
        QCOMPARE(two.image.size(), one.image.size());
        QCOMPARE(two.image.format(), one.image.format());
        QCOMPARE(firstDifferentRow(two.image, one.image), -1);
        QVERIFY(two.warning.isEmpty());
    }

    // A file cut short in either band, or damaged in the lower one, gives
    // the same picture and the same warning as one thread gives.
    void damageEndsTheSameWay_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut in the upper band") << 0.3 << true;
        QTest::newRow("cut in the lower band") << 0.85 << true;
        QTest::newRow("garbage in the lower band") << 0.8 << false;
    }
    void damageEndsTheSameWay()
    {
        QFETCH(double, at);
        QFETCH(bool, cut);
        QByteArray jpeg = compress(testPicture(2003, 1501), Layout{});
        const auto pos = qsizetype(jpeg.size() * at);
        if (cut) {
            jpeg.truncate(pos);
        } else {
            for (qsizetype i = pos; i < pos + 4000; ++i)
                jpeg[i] = char(QRandomGenerator::global()->bounded(256) & 0x7F);
        }
        const JpegDecodeResult one = decode(jpeg, 1);
        const JpegDecodeResult two = decode(jpeg, 2);
        QCOMPARE(two.error, one.error);
        QCOMPARE(two.warning.isEmpty(), one.warning.isEmpty());
        QCOMPARE(two.image.isNull(), one.image.isNull());
        if (!one.image.isNull())
            QCOMPARE(firstDifferentRow(two.image, one.image), -1);
    }
};

QTEST_GUILESS_MAIN(TestJpegBands)
#include "tst_jpegbands.moc"
