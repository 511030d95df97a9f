#include "../imaging/allocationmeter.h"
#include "dwgpreview.h"
#include "imagereader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include "fixturefile.h"
#include "pngbytes.h"

#include <optional>

// The preview picture a drawing carries: real drawings, hand-made ones with
// every kind of entry, and damaged or lying ones.

namespace {

QString corpusDir(const QString &sub)
{
    return QStringLiteral(ORVANE_CORPUS) + u'/' + sub;
}

// A drawing file with a preview directory at offset 32 and the entries'
// data after it. Entries give code and data; start and size can be forced.
struct FixtureEntry
{
    int code;
    QByteArray data;
    std::optional<qint32> start = {}; // default: where the data lands
    std::optional<qint32> size = {};  // default: the data's length
};

QByteArray makeDwg(const QList<FixtureEntry> &entries, std::optional<int> count = {})
{
    const int directory = 32;
    QByteArray file("AC1015", 6);
    file.resize(directory, '\0');
    qToLittleEndian<qint32>(directory, file.data() + 13);
    QByteArray dir(16, '\x1f');                              // sentinel
    dir += QByteArray(4, '\0');                              // overall size, unused
    dir += char(qint8(count.value_or(int(entries.size())))); // entry count
    qint64 dataAt = directory + dir.size() + entries.size() * 9;
    QByteArray data;
    for (const FixtureEntry &e : entries) {
        char entry[9];
        entry[0] = char(e.code);
        qToLittleEndian<qint32>(e.start.value_or(qint32(dataAt)), entry + 1);
        qToLittleEndian<qint32>(e.size.value_or(qint32(e.data.size())), entry + 5);
        dir += QByteArray(entry, 9);
        data += e.data;
        dataAt += e.data.size();
    }
    return file + dir + data;
}

// A bitmap without file header: 40-byte information header, colour table, pixels.
QByteArray makeDib(int width, int height, int bitCount, const QByteArray &pixels, int colours = -1)
{
    QByteArray h(40, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    qToLittleEndian<quint32>(40, p);
    qToLittleEndian<qint32>(width, p + 4);
    qToLittleEndian<qint32>(height, p + 8);
    qToLittleEndian<quint16>(1, p + 12);
    qToLittleEndian<quint16>(quint16(bitCount), p + 14);
    qToLittleEndian<quint32>(quint32(pixels.size()), p + 20);
    qToLittleEndian<quint32>(quint32(colours < 0 ? 0 : colours), p + 32);
    QByteArray table;
    const int entries = bitCount <= 8 ? (colours > 0 ? colours : 1 << bitCount) : 0;
    for (int i = 0; i < entries; ++i) {
        // Entry i is blue i, green 10, red 200 - i, so patched entries show.
        table += char(i);
        table += char(10);
        table += char(200 - i);
        table += char(0);
    }
    return h + table + pixels;
}

// An 8-bit 4 x 2 picture: bottom row indexes 0, 1, 225, 7; top row all 1.
QByteArray eightBitDib()
{
    QByteArray pixels;
    pixels += QByteArray("\x00\x01\xe1\x07", 4);
    pixels += QByteArray("\x01\x01\x01\x01", 4);
    return makeDib(4, 2, 8, pixels);
}

// A 32-bit 2 x 1 picture without colour table.
QByteArray thirtyTwoBitDib()
{
    QByteArray pixels;
    pixels += QByteArray("\x10\x20\x30\x00", 4); // blue, green, red
    pixels += QByteArray("\xff\x80\x00\x00", 4);
    return makeDib(2, 1, 32, pixels);
}

QByteArray pngOf(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// More than one colour, and the minor colours cover a fair share, so a
// preview that came out as one flat field is caught.
bool looksLikeAPicture(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (int c : std::as_const(counts))
        most = std::max(most, c);
    const int total = image.width() * image.height();
    return counts.size() >= 2 && total - most >= total / 1000;
}

} // namespace

class TestDwgPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dwgCorpus_data();
    void dwgCorpus();
    void dwgThirtyTwoBitPixels();
    void dwgFixtures_data();
    void dwgFixtures();
    void dwgPalettePatched();
    void dwgTruncatedRealDrawing();
    void dwgDamagedCopies();
    void dwgMissingFile();
    void dwgSaveToFile();
    void dwgPreviewDeclaringMoreThanItHolds_data();
    void dwgPreviewDeclaringMoreThanItHolds();
    void imageReaderReadsThePreview_data();
    void imageReaderReadsThePreview();
};

void TestDwgPreview::dwgCorpus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size"); // 0 x 0: the drawing has no preview
    const QDir dir(corpusDir("dwg"));
    if (!dir.exists())
        QSKIP("the test corpus is missing");
    const QHash<QString, QSize> known{
        {"2004_material.dwg", {648, 512}},     // 32-bit bitmap
        {"2018_LiveSection1.dwg", {564, 448}}, // PNG
        {"example_2000.dwg", {184, 126}},      // 8-bit bitmaps
        {"example_2004.dwg", {216, 140}},
        {"example_2007.dwg", {672, 448}},
        {"example_2010.dwg", {672, 448}},
        {"example_2013.dwg", {670, 448}}, // PNG
        {"example_2018.dwg", {852, 448}}, // PNG
        {"example_r13.dwg", {216, 140}},
        {"example_r14.dwg", {216, 140}},
        {"r11_ACEB10.dwg", {0, 0}}, // older than previews
        {"r14_Leader.dwg", {184, 140}},
        {"sample_2000.dwg", {180, 88}},
        {"sample_2018.dwg", {597, 448}}, // PNG
    };
    // Every drawing of the folder is checked; a new one needs its entry here.
    for (const QString &name : dir.entryList({"*.dwg"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << name << known.value(name, QSize(-2, -2));
}

void TestDwgPreview::dwgCorpus()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QVERIFY2(size != QSize(-2, -2), "a drawing without an expected size");
    const QString path = corpusDir("dwg/") + name;
    const DwgPreview preview = readDwgPreview(path);
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QImage before = image;
    QString error;
    if (size.isEmpty()) {
        QVERIFY(!preview.ok());
        QVERIFY(!preview.error.isEmpty());
        QVERIFY(!loadDwgPreview(image, path, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(image, before); // untouched
        return;
    }
    QVERIFY2(preview.ok(), qPrintable(preview.error));
    // A complete bitmap file whose header agrees with its length.
    QVERIFY(preview.bitmap.startsWith("BM"));
    QCOMPARE(qFromLittleEndian<quint32>(preview.bitmap.constData() + 2),
             quint32(preview.bitmap.size()));
    QVERIFY(loadDwgPreview(image, path, &error));
    QCOMPARE(image.size(), size);
    QVERIFY2(looksLikeAPicture(image), "the preview is blank");
}

void TestDwgPreview::dwgThirtyTwoBitPixels()
{
    // The bitmap of a 32-bit preview has no colour table: its pixels begin
    // right after the 40-byte header, and the picture shows them from there.
    const QString path = corpusDir("dwg/2004_material.dwg");
    if (!QFile::exists(path))
        QSKIP("corpus missing");
    const DwgPreview preview = readDwgPreview(path);
    QVERIFY(preview.ok());
    QCOMPARE(qFromLittleEndian<quint32>(preview.bitmap.constData() + 10), quint32(14 + 40));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(567 + 40)); // the entry's data, after its header: bottom row first
    const QByteArray raw = f.read(648 * 4);
    QImage image;
    QVERIFY(loadDwgPreview(image, path));
    for (int x = 0; x < 648; x += 37) {
        const uchar *px = reinterpret_cast<const uchar *>(raw.constData()) + x * 4;
        QCOMPARE(qRgb(qRed(image.pixel(x, 511)), qGreen(image.pixel(x, 511)),
                      qBlue(image.pixel(x, 511))),
                 qRgb(px[2], px[1], px[0]));
    }
}

void TestDwgPreview::dwgFixtures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size"); // empty: no preview
    const QByteArray dib8 = eightBitDib();
    QImage pngImage(5, 3, QImage::Format_RGB32);
    pngImage.fill(Qt::blue);
    pngImage.setPixel(0, 0, qRgb(255, 255, 0));
    const QByteArray png = pngOf(pngImage);

    QTest::newRow("8-bit bitmap") << makeDwg({{2, dib8}}) << QSize(4, 2);
    QTest::newRow("32-bit bitmap without colour table")
        << makeDwg({{2, thirtyTwoBitDib()}}) << QSize(2, 1);
    QTest::newRow("png from 2013 on") << makeDwg({{6, png}}) << QSize(5, 3);
    QTest::newRow("codes 1, 2 and 3 give the code-2 bitmap")
        << makeDwg({{1, QByteArray(80, 'h')}, {2, dib8}, {3, QByteArray(100, 'w')}}) << QSize(4, 2);
    QTest::newRow("a broken entry after a good one keeps the good one")
        << makeDwg({{2, dib8}, {2, dib8.left(1064)}}) << QSize(4, 2);
    // Of several previews the best: a PNG, else the bitmap with the most pixels.
    const QByteArray dib8Wide = makeDib(8, 2, 8, QByteArray(16, '\x01'));
    QTest::newRow("a larger bitmap before a smaller one")
        << makeDwg({{2, dib8Wide}, {2, dib8}}) << QSize(8, 2);
    QTest::newRow("a smaller bitmap before a larger one")
        << makeDwg({{2, dib8}, {2, dib8Wide}}) << QSize(8, 2);
    QTest::newRow("a png before a larger bitmap")
        << makeDwg({{6, png}, {2, dib8Wide}, {2, dib8}}) << QSize(5, 3);
    QTest::newRow("entry too small") << makeDwg({{2, dib8.left(1064)}}) << QSize();
    QTest::newRow("entry of 40 bytes") << makeDwg({{2, dib8.left(40)}}) << QSize();
    QTest::newRow("entry past the end")
        << makeDwg({{2, dib8, {}, qint32(dib8.size() + 1)}}) << QSize();
    QTest::newRow("entry start past the end") << makeDwg({{2, dib8, 1 << 30}}) << QSize();
    QTest::newRow("negative start") << makeDwg({{2, dib8, -8}}) << QSize();
    QTest::newRow("negative size") << makeDwg({{2, dib8, {}, -5}}) << QSize();
    QTest::newRow("negative count") << makeDwg({{2, dib8}}, -2) << QSize();
    QTest::newRow("zero count") << makeDwg({{2, dib8}}, 0) << QSize();
    // The reader takes the data after the table for further entries; they
    // must be refused safely.
    QTest::newRow("count beyond the table") << makeDwg({{2, dib8}}, 127) << QSize(4, 2);
    QTest::newRow("not a png") << makeDwg({{6, QByteArray(200, 'p')}}) << QSize();
    QTest::newRow("png cut short") << makeDwg({{6, png.left(png.size() / 2)}}) << QSize();
    QTest::newRow("bitmap header nonsense") << makeDwg({{2, QByteArray(2000, '\xff')}}) << QSize();

    QByteArray farDirectory = makeDwg({{2, dib8}});
    qToLittleEndian<qint32>(1 << 30, farDirectory.data() + 13);
    QTest::newRow("directory past the end") << farDirectory << QSize();
    qToLittleEndian<qint32>(-100, farDirectory.data() + 13);
    QTest::newRow("negative directory offset") << farDirectory << QSize();
    QTest::newRow("ten bytes") << QByteArray("AC1015\0\0\0\0", 10) << QSize();
    QTest::newRow("empty file") << QByteArray() << QSize();
}

void TestDwgPreview::dwgFixtures()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "fixture.dwg", file);
    QVERIFY(!path.isEmpty());
    const DwgPreview preview = readDwgPreview(path);
    QCOMPARE(preview.ok(), !size.isEmpty());
    QImage image;
    QCOMPARE(loadDwgPreview(image, path), !size.isEmpty());
    QCOMPARE(image.size(), size.isEmpty() ? QSize(0, 0) : size);
}

void TestDwgPreview::dwgPalettePatched()
{
    // Colour-table entry 0 shows black and entry 225 white; the others as stored.
    QTemporaryDir dir;
    const QString path = writeFile(dir, "p.dwg", makeDwg({{2, eightBitDib()}}));
    QImage image;
    QVERIFY(loadDwgPreview(image, path));
    QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(1, 1), qRgb(199, 10, 1));
    QCOMPARE(image.pixel(2, 1), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(3, 1), qRgb(193, 10, 7));
    QCOMPARE(image.pixel(0, 0), qRgb(199, 10, 1));

    // The 32-bit fixture shows its pixels as stored.
    const QString path32 = writeFile(dir, "p32.dwg", makeDwg({{2, thirtyTwoBitDib()}}));
    QVERIFY(loadDwgPreview(image, path32));
    QCOMPARE(image.pixel(0, 0) & 0xffffff, qRgb(0x30, 0x20, 0x10) & 0xffffff);
    QCOMPARE(image.pixel(1, 0) & 0xffffff, qRgb(0x00, 0x80, 0xff) & 0xffffff);
}

void TestDwgPreview::dwgTruncatedRealDrawing()
{
    const QString source = corpusDir("dwg/example_2000.dwg");
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly))
        QSKIP("corpus missing");
    const QByteArray whole = f.readAll();
    QTemporaryDir dir;
    // The bitmap entry runs from 339 for 24248 bytes: cut inside it, inside
    // the directory and inside the header.
    for (int cut : {339 + 24248 - 1, 339 + 1064, 339 + 10, 230, 15}) {
        const QString path = writeFile(dir, QString("cut%1.dwg").arg(cut), whole.left(cut));
        QVERIFY2(!readDwgPreview(path).ok(), qPrintable(QString::number(cut)));
    }
    QVERIFY(readDwgPreview(writeFile(dir, "whole.dwg", whole.left(339 + 24248))).ok());
}

void TestDwgPreview::dwgDamagedCopies()
{
    // Real drawings with bytes changed where the preview is described (the
    // header, the directory, the bitmap header) and anywhere, and cut short:
    // a preview comes back whole or not at all.
    const QStringList names{"dwg/example_2000.dwg", "dwg/example_2013.dwg", "dwg/2004_material.dwg",
                            "dwg/r14_Leader.dwg"};
    QTemporaryDir dir;
    quint32 seed = 5;
    auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
    int previews = 0;
    for (const QString &name : names) {
        QFile f(corpusDir(name));
        if (!f.open(QIODevice::ReadOnly))
            QSKIP("corpus missing");
        const QByteArray whole = f.readAll();
        qint32 directory = 0;
        memcpy(&directory, whole.constData() + 13, 4);
        for (int round = 0; round < 60; ++round) {
            QByteArray bytes = whole;
            for (int k = 0; k < 1 + round % 5; ++k) {
                const int where = round % 3 == 0   ? int(next() % 32)
                                  : round % 3 == 1 ? int(directory + next() % 80)
                                                   : int(next() % bytes.size());
                if (where >= 0 && where < bytes.size())
                    bytes[where] = char(next() >> 24);
            }
            if (round % 7 == 6)
                bytes.truncate(int(next() % bytes.size()));
            const DwgPreview preview = readDwgPreview(writeFile(dir, "damaged.dwg", bytes));
            if (preview.ok()) {
                ++previews;
                QImage image;
                // Whatever is handed on is a bitmap file that decodes, or is refused cleanly.
                image.loadFromData(preview.bitmap, "BMP");
            } else {
                QVERIFY(!preview.error.isEmpty());
            }
        }
    }
    QVERIFY(previews > 0); // most damage leaves the preview alone
}

void TestDwgPreview::dwgMissingFile()
{
    const DwgPreview preview = readDwgPreview("/nonexistent/plan.dwg");
    QVERIFY(!preview.ok());
    QVERIFY(preview.error.contains("/nonexistent/plan.dwg"));
}

void TestDwgPreview::dwgSaveToFile()
{
    QTemporaryDir dir;
    const QString dwg = writeFile(dir, "p.dwg", makeDwg({{2, eightBitDib()}}));
    QString error;
    QVERIFY(saveDwgPreview(dwg, dir.filePath("p.bmp"), &error));
    QCOMPARE(QImage(dir.filePath("p.bmp")).size(), QSize(4, 2));
    QVERIFY2(saveDwgPreview(dwg, dir.filePath("p.png"), &error), qPrintable(error));
    QCOMPARE(QImage(dir.filePath("p.png")).size(), QSize(4, 2));
    QVERIFY(!saveDwgPreview(dir.filePath("none.dwg"), dir.filePath("n.png"), &error));
    QVERIFY(!QFile::exists(dir.filePath("n.png")));
}

void TestDwgPreview::dwgPreviewDeclaringMoreThanItHolds_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray rle = makeDib(16000, 16000, 8, QByteArray(64, '\0'));
    qToLittleEndian<quint32>(1, rle.data() + 16); // run-length 8-bit
    QTest::newRow("32-bit bitmap of 16000 x 16000 in 64 bytes")
        << makeDwg({{2, makeDib(16000, 16000, 32, QByteArray(64, '\0'))}});
    QTest::newRow("run-length bitmap of 16000 x 16000 in 64 bytes") << makeDwg({{2, rle}});
    QTest::newRow("png of 16000 x 16000 in 100 bytes")
        << makeDwg({{6, pngDeclaring(16000, 16000)}});
}

// A preview whose header declares a picture its few bytes could never fill
// is no preview: it is refused before a picture of that size is allocated
// (under the allocation limit the reader sets for large pictures).
void TestDwgPreview::dwgPreviewDeclaringMoreThanItHolds()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "declares.dwg", file);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1024);
    AllocationMeter::start();
    const DwgPreview preview = readDwgPreview(path);
    QImage image;
    const bool loaded = loadDwgPreview(image, path);
    const qint64 peak = AllocationMeter::peakSinceStart();
    QImageReader::setAllocationLimit(limit);
    QVERIFY(!preview.ok());
    QVERIFY(!preview.error.isEmpty());
    QVERIFY(!loaded);
    if (AllocationMeter::available())
        QVERIFY2(peak < (qint64(64) << 20), qPrintable(QString::number(peak >> 20) + " MiB"));
}

void TestDwgPreview::imageReaderReadsThePreview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size"); // invalid: no picture
    const QByteArray drawing = makeDwg({{2, eightBitDib()}});
    QTest::newRow("drawing") << "plan.dwg" << drawing << QSize(4, 2);
    QTest::newRow("drawing named otherwise") << "plan.bin" << drawing << QSize(4, 2);
    QTest::newRow("drawing without preview") << "plan.DWG" << makeDwg({}) << QSize();
    // The name files it as a drawing, and a drawing shows only its preview.
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QTest::newRow("picture named as a drawing") << "plan.dwg" << pngOf(picture) << QSize();
}

// The one reader every picture goes through gives a drawing's preview:
// its size and one frame in the parameters, the same pixels as the preview.
void TestDwgPreview::imageReaderReadsThePreview()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, file);
    const ParamsResult params = readImageParams(path);
    const ReadResult read = readImage(path, ReadOptions{QSize(2, 1)});
    QCOMPARE(params.params.type, ImageFileType::Dwg);
    QCOMPARE(params.params.typeName, QStringLiteral("DWG"));
    if (!size.isValid()) {
        QVERIFY(!params.ok());
        QVERIFY(!read.ok());
        QVERIFY(!read.error.isEmpty());
        return;
    }
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(QSize(params.params.width, params.params.height), size);
    QCOMPARE(params.params.frameCount, 1);
    QVERIFY(params.params.bitsPerSample * params.params.samplesPerPixel > 0);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QImage preview;
    QVERIFY(loadDwgPreview(preview, path));
    QCOMPARE(read.image, preview);
    QCOMPARE(read.fileSize, size);
    QCOMPARE(read.scale, 1);
    QVERIFY(!readImage(path, ReadOptions{QSize(), 1}).ok());
}

QTEST_GUILESS_MAIN(TestDwgPreview)
#include "tst_dwgpreview.moc"
