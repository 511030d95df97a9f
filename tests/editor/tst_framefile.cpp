// Files with several frames: reading every frame, and the GIF, TIFF and icon
// writers that keep them all.
#include "filesizelimit.h"
#include "framefile.h"
#include "gifwriter.h"
#include "tiffwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// readsCorpusFrames skips any row whose file is absent under this root, so the test passes without
// the corpus.
const QString Corpus = QStringLiteral(ORVANE_CORPUS);

QImage noise(int w, int h, quint32 seed, bool alpha = false)
{
    // A fixed seed makes each image the same on every run.
    QRandomGenerator rng(seed);
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgba(rng.bounded(256), rng.bounded(256), rng.bounded(256),
                               alpha ? (rng.bounded(2) ? 255 : 0) : 255));
    return img;
}

// A picture of few colours: what GIF frames hold.
QImage fewColours(int w, int h, int colours, quint32 seed)
{
    // Random palette entries may repeat, so the picture has at most, not exactly, the requested
    // number of colours.
    QRandomGenerator rng(seed);
    QList<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette << qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256));
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, palette[rng.bounded(colours)]);
    return img;
}

// Two images match when they have the same size and every pixel falls on the same side of alpha
// 128. For visible pixels each channel may differ by up to the tolerance, and colour under hidden
// pixels is ignored. Example: alpha 0 against 100 matches, but 127 against 128 does not.
bool sameVisible(const QImage &a, const QImage &b, int tolerance = 0)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return false;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            if ((qAlpha(p) < 128) != (qAlpha(q) < 128))
                return false;
            if (qAlpha(p) < 128)
                continue;
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                return false;
        }
    return true;
}

} // namespace

class TestFrameFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void gifKeepsFramesExactly_data();
    void gifKeepsFramesExactly();
    void gifReducesManyColours();
    void gifLoopCount_data();
    void gifLoopCount();
    void quantizeLimits();
    void tiffPages();
    void iconImages();
    void iconRefusesLargeImages();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void readsCorpusFrames_data();
    void readsCorpusFrames();
    void brokenFileGivesError();
    void iconThumbSize_data();
    void iconThumbSize();

private:
    // init() replaces the folder before every test function and every data row, so checks that
    // list the folder's files see only what that test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFrameFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFrameFile::gifKeepsFramesExactly_data()
{
    QTest::addColumn<QList<FrameInfo>>("frames");
    QTest::newRow("one frame, two colours") << QList<FrameInfo>{{fewColours(7, 5, 2, 1), 0, 8}};
    // A 300x200 frame with up to 256 colours gives a long LZW stream; the second frame uses only
    // three colours.
    QTest::newRow("256 colours, long LZW stream") << QList<FrameInfo>{
        {fewColours(300, 200, 256, 2), 100, 8}, {fewColours(300, 200, 3, 3), 250, 8}};
    QImage holes = fewColours(40, 30, 200, 4).convertToFormat(QImage::Format_ARGB32);
    // One row becomes fully transparent, so the writer needs a transparent index on top of up to
    // 200 colours.
    for (int x = 0; x < 40; ++x)
        holes.setPixel(x, 10, qRgba(0, 0, 0, 0));
    QTest::newRow("transparency and 200 colours")
        << QList<FrameInfo>{{holes, 70, 8}, {holes.mirrored(), 30, 8}};
}

void TestFrameFile::gifKeepsFramesExactly()
{
    QFETCH(QList<FrameInfo>, frames);
    const QString path = m_dir->filePath(QStringLiteral("a.gif"));
    QString error;
    QVERIFY2(writeFrames(frames, -1, path, &error), qPrintable(error));
    const FramesResult back = readAllFrames(path);
    QVERIFY(back.complete);
    QCOMPARE(back.frames.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        QVERIFY2(sameVisible(back.frames[i].image, frames[i].image),
                 qPrintable(QString::number(i)));
        // Delays are compared only for animations; the single-frame row's delay is not checked on
        // reading back.
        if (frames.size() > 1)
            QCOMPARE(back.frames[i].delayMs, frames[i].delayMs);
    }
}

void TestFrameFile::gifReducesManyColours()
{
    const QImage photo = noise(64, 48, 9);
    QByteArray bytes = encodeGif({GifFrame{photo, 100}}, 0);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const QImage back = reader.read();
    QCOMPARE(back.size(), photo.size());
    // Random noise is the worst case for 256 colours; each channel still
    // lands near its value on average.
    double sum = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = photo.pixel(x, y), q = back.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The mean absolute error over all 3 * 64 * 48 = 9216 channel samples must stay below 24.
    QVERIFY(sum / (3 * 64 * 48) < 24);
}

void TestFrameFile::gifLoopCount_data()
{
    QTest::addColumn<int>("loops");
    QTest::newRow("for ever") << -1;
    QTest::newRow("once") << 0;
    QTest::newRow("three times") << 3;
}

void TestFrameFile::gifLoopCount()
{
    QFETCH(int, loops);
    const QString path = m_dir->filePath(QStringLiteral("l.gif"));
    // Two frames, so the file is an animation and the loop count is written; -1, 0 and 3 must read
    // back unchanged through QImageReader.
    QVERIFY(writeFrames({{fewColours(4, 4, 2, 1), 50, 8}, {fewColours(4, 4, 2, 2), 50, 8}}, loops,
                        path));
    QImageReader reader(path);
    QCOMPARE(reader.loopCount(), loops);
}

void TestFrameFile::quantizeLimits()
{
    // Noise with alpha has far more than 256 colours plus clear pixels, so the palette must be
    // capped and a transparent index given; there is one index byte for each of the 50 * 50 = 2500
    // pixels.
    const IndexedFrame q = quantizeFrame(noise(50, 50, 5, true));
    QVERIFY(q.palette.size() <= 256);
    QVERIFY(q.transparentIndex >= 0);
    QCOMPARE(q.indexes.size(), 2500);
    // The cast to quint8 is needed because char may be signed, which would make an index such as
    // 200 negative.
    for (char c : q.indexes)
        QVERIFY(quint8(c) < q.palette.size());
    // One colour and no clear pixels: the palette holds exactly one entry, and -1 means there is
    // no transparent index.
    const IndexedFrame flat = quantizeFrame(fewColours(10, 10, 1, 7));
    QCOMPARE(flat.palette.size(), 1);
    QCOMPARE(flat.transparentIndex, -1);
}

void TestFrameFile::tiffPages()
{
    QImage grey(31, 17, QImage::Format_Grayscale8);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x)
            grey.scanLine(y)[x] = uchar(x * 8 + y);
    QImage alpha = noise(20, 10, 3, true);
    // The pages differ in size and kind (colour, grey, alpha), and each must come back in its own
    // kind.
    const QList<QImage> pages{noise(64, 40, 1), grey, alpha};
    const QString path = m_dir->filePath(QStringLiteral("p.tiff"));
    QString error;
    QVERIFY2(writeMultiPageTiff(pages, path, &error), qPrintable(error));
    const FramesResult back = readAllFrames(path);
    QCOMPARE(back.frames.size(), 3);
    QVERIFY(sameVisible(back.frames[0].image, pages[0]));
    QVERIFY(sameVisible(back.frames[1].image, grey));
    QVERIFY(back.frames[1].image.isGrayscale());
    QVERIFY(back.frames[2].image.hasAlphaChannel());
    QVERIFY(sameVisible(back.frames[2].image, alpha));
}

void TestFrameFile::iconImages()
{
    const QList<FrameInfo> frames{
        {noise(16, 16, 1, true), 0, 32}, {noise(32, 32, 2), 0, 32}, {noise(256, 256, 3), 0, 32}};
    const QString path = m_dir->filePath(QStringLiteral("i.ico"));
    QString error;
    QVERIFY2(writeFrames(frames, 0, path, &error), qPrintable(error));
    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage img = reader.read();
        QVERIFY2(sameVisible(img, frames[i].image), qPrintable(QString::number(i)));
    }
}

void TestFrameFile::iconRefusesLargeImages()
{
    QString error;
    // 300 wide is refused; the test expects error text and no file created.
    QVERIFY(!writeFrames({{noise(300, 20, 1), 0, 32}}, 0,
                         m_dir->filePath(QStringLiteral("big.ico")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("big.ico"))));
}

void TestFrameFile::failedWriteKeepsOldFile()
{
    const QString path = m_dir->filePath(QStringLiteral("keep.tif"));
    // This existing file's bytes are kept so that the failed saves below can be shown to leave it
    // untouched.
    QVERIFY(writeMultiPageTiff({noise(8, 8, 1), noise(8, 8, 2)}, path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    QString error;
    // A null page, an empty frame list and a .png target are each expected to fail.
    QVERIFY(!writeMultiPageTiff({noise(8, 8, 1), QImage()}, path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writeFrames({}, 0, path, &error));
    QVERIFY(!writeFrames({{noise(8, 8, 1), 0, 24}}, 0, m_dir->filePath(QStringLiteral("x.png")),
                         &error));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // No temporary files are left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.tif"});
}

void TestFrameFile::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("gif") << "keep.gif";
    QTest::newRow("icon") << "keep.ico";
    QTest::newRow("tiff") << "keep.tif";
}

void TestFrameFile::fullDiskKeepsOldFile()
{
    // Small files stay in the writer's buffer until the commit: a disk that
    // is full by then must still fail the save and keep the old file.
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old content");
    f.close();
    const QList<FrameInfo> frames{{fewColours(16, 16, 4, 1), 50, 8},
                                  {fewColours(16, 16, 4, 2), 50, 8}};
    QString error;
    {
        // The limit object lives only inside this block, so the reads below run after it is gone.
        FileSizeLimit full(64);
        QVERIFY(!writeFrames(frames, 0, path, &error));
    }
    QVERIFY(!error.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old content"));
    // Only the original file remains: no temporary file is left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestFrameFile::readsCorpusFrames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QSize>("size");
    QTest::newRow("tiff, 3 grey pages") << "/formats/tiff/tm_multipage.tif" << 3 << QSize(6, 4);
    QTest::newRow("tiff, 4 pages")
        << "/formats/tiff/its_0c84d07e1b22b76f24cccc70d8788e4a.tif" << 4 << QSize(246, 345);
    QTest::newRow("gif, 7 frames")
        << "/formats/gif/its_0646caeb9b9161c777f117007921a687.gif" << 7 << QSize(192, 168);
    QTest::newRow("gif, 518 frames")
        << "/formats/gif/its_e6aa0c45a13dd7fc94f7b5451bd89bf4.gif" << 518 << QSize(60, 60);
    // An invalid size skips the size check, since an icon holds images of several sizes.
    QTest::newRow("icon, 10 images") << "/formats/ico/tm_colors.ico" << 10 << QSize();
}

void TestFrameFile::readsCorpusFrames()
{
    QFETCH(QString, path);
    QFETCH(int, frames);
    QFETCH(QSize, size);
    if (!QFile::exists(Corpus + path))
        QSKIP("corpus missing");
    const FramesResult r = readAllFrames(Corpus + path);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(r.complete);
    QCOMPARE(r.frames.size(), frames);
    // Pages may differ in size; the first is the one listed.
    if (size.isValid())
        QCOMPARE(r.frames[0].image.size(), size);
    for (const FrameInfo &f : r.frames) {
        QVERIFY(!f.image.isNull());
        // Every frame read must report a positive bit depth.
        QVERIFY(f.bitsPerPixel > 0);
    }
}

void TestFrameFile::brokenFileGivesError()
{
    const QString path = m_dir->filePath(QStringLiteral("broken.gif"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The length is given explicitly because the literal holds zero bytes, where a string-length
    // count would stop.
    f.write("GIF89a\x10\x00\x10\x00", 10);
    f.close();
    const FramesResult r = readAllFrames(path);
    QVERIFY(!r.ok());
    // Either error text or an incomplete result is accepted for a broken file.
    QVERIFY(!r.error.isEmpty() || !r.complete);
    const FramesResult missing = readAllFrames(m_dir->filePath(QStringLiteral("none.tif")));
    QVERIFY(!missing.ok());
}

void TestFrameFile::iconThumbSize_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("expected");
    // The rows expect the widest image from the start up to the first zero width, but never less
    // than 80. For example, 48, 0, 256 gives 80 because the scan stops at 0 before 256.
    QTest::newRow("no images") << QList<int>{} << 80;
    QTest::newRow("16, 32") << QList<int>{16, 32} << 80;
    QTest::newRow("16, 32, 128") << QList<int>{16, 32, 128} << 128;
    QTest::newRow("stops after a zero width") << QList<int>{48, 0, 256} << 80;
    QTest::newRow("256 first") << QList<int>{256, 16} << 256;
}

void TestFrameFile::iconThumbSize()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, expected);
    ImageParams p;
    for (int w : widths)
        p.icons << IconImageInfo{w, w, 32};
    // The leading :: calls the free function, which the test slot of the same name would otherwise
    // hide.
    QCOMPARE(::iconThumbSize(p), expected);
}

QTEST_GUILESS_MAIN(TestFrameFile)
#include "tst_framefile.moc"
