#include "colorprofile.h"
#include "jpegbytes.h"
#include "jpegcodec.h"

#include <QtTest>

#include <jpeglib.h>
#include <lcms2.h>
#include <pthread.h>

// A large picture's rows are spread over threads when it is read and when its
// colours are converted. A process that can start no more threads (at its
// limit of threads or of address space) must get the same picture from the
// calling thread alone: no error, no exception, no end of the program. Nor
// may two bands give another picture than one for the samplings only odd
// encoders (or damaged files) use.

namespace {

// While alive, every new thread asks for a stack larger than a process's
// address space, so that no thread can be started.
class NoNewThreads
{
public:
    NoNewThreads()
    {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads()
    {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    NoNewThreads(const NoNewThreads &) = delete;
    NoNewThreads &operator=(const NoNewThreads &) = delete;

private:
    pthread_attr_t m_saved;
};

bool threadsCanStart()
{
    bool started = false;
    try {
        std::thread([] {}).join();
        started = true;
    } catch (const std::system_error &) {
    }
    return started;
}

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            px[x] = qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256);
    }
    return image;
}

QByteArray adobeRgb()
{
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A JPEG with each component's own sampling factors.
QByteArray compress(const QImage &source, const int sampling[3][2])
{
    TestJpegLayout jpeg;
    for (int i = 0; i < 3; ++i) {
        jpeg.sampling[i][0] = sampling[i][0];
        jpeg.sampling[i][1] = sampling[i][1];
    }
    jpeg.quality = 85;
    return encodeTestJpeg(source, jpeg);
}

} // namespace

class TestNoThreadLeft : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(threadsCanStart());
        {
            const NoNewThreads none;
            m_threadsHeldBack = !threadsCanStart();
        }
        QVERIFY(threadsCanStart());
    }

    void jpegIsReadOnOneThread()
    {
        if (!m_threadsHeldBack)
            QSKIP("This system starts threads of any stack size");
        // 12 MB of pixels: read in two bands where a thread can be had.
        const QByteArray jpeg = encodeJpeg(testPicture(2003, 1501), 90, nullptr);
        QVERIFY(!jpeg.isEmpty());
        JpegDecodeRequest request;
        request.threads = 1;
        const JpegDecodeResult expected = decodeJpeg(jpeg, request);
        QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
        request.threads = 2;
        JpegDecodeResult got;
        {
            const NoNewThreads none;
            got = decodeJpeg(jpeg, request);
        }
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QCOMPARE(got.image, expected.image);
    }

    void samplingsAreReadAlike_data()
    {
        QTest::addColumn<QList<int>>("sampling"); // h, v of each component
        QTest::addColumn<int>("reduce");
        QTest::newRow("chroma finer than luma") << QList<int>{1, 1, 2, 2, 2, 2} << 1;
        QTest::newRow("4:1:1") << QList<int>{4, 1, 1, 1, 1, 1} << 1;
        QTest::newRow("4:1:0") << QList<int>{4, 2, 1, 1, 1, 1} << 1;
        QTest::newRow("1x4") << QList<int>{1, 4, 1, 1, 1, 1} << 1;
        QTest::newRow("3x2") << QList<int>{3, 2, 1, 1, 1, 1} << 1;
        QTest::newRow("3x1") << QList<int>{3, 1, 1, 1, 1, 1} << 1;
        QTest::newRow("mixed chroma") << QList<int>{2, 2, 1, 1, 1, 2} << 1;
        QTest::newRow("4:1:0 at 1/2") << QList<int>{4, 2, 1, 1, 1, 1} << 2;
        QTest::newRow("1x4 at 1/2") << QList<int>{1, 4, 1, 1, 1, 1} << 2;
        QTest::newRow("3x2 at 1/2") << QList<int>{3, 2, 1, 1, 1, 1} << 2;
    }
    void samplingsAreReadAlike()
    {
        QFETCH(QList<int>, sampling);
        QFETCH(int, reduce);
        const int s[3][2] = {
            {sampling[0], sampling[1]}, {sampling[2], sampling[3]}, {sampling[4], sampling[5]}};
        // The lower band of a reduced read starts inside a block row too.
        const QSize size = QSize(3003, 2251) * reduce;
        const QByteArray jpeg = compress(testPicture(size.width(), size.height()), s);
        JpegDecodeRequest request;
        if (reduce > 1)
            request.target = size / reduce;
        request.threads = 1;
        const JpegDecodeResult one = decodeJpeg(jpeg, request);
        request.threads = 2;
        const JpegDecodeResult two = decodeJpeg(jpeg, request);
        QVERIFY2(one.error.isEmpty(), qPrintable(one.error));
        QCOMPARE(two.error, one.error);
        QCOMPARE(two.image.size(), one.image.size());
        QCOMPARE(two.image, one.image);
    }

    void coloursAreConvertedOnOneThread()
    {
        if (!m_threadsHeldBack)
            QSKIP("This system starts threads of any stack size");
        const QByteArray icc = adobeRgb();
        const QImage source = testPicture(1500, 1000);
        QImage expected = source;
        convertToSrgb(expected, icc);
        QVERIFY(expected != source);
        QImage got = source;
        {
            const NoNewThreads none;
            convertToSrgb(got, icc);
        }
        QCOMPARE(got, expected);
    }

private:
    bool m_threadsHeldBack = false;
};

QTEST_GUILESS_MAIN(TestNoThreadLeft)
#include "tst_nothreadleft.moc"
