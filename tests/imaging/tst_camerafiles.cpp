/*
 * Checks how camera RAW files are told from plain TIFF files, read and listed, using TIFF and DNG
 * bytes built in memory. TiffEntry and TiffDirectory describe the directories, and layOut turns
 * them into little-endian bytes in two passes, the first fixing every offset and the second
 * writing. cameraDng and plainTiff assemble typical files, and writeFile puts them into m_dir. The
 * files are then handed to detectImageFileType, readImageParams, readImage with ReadOptions and a
 * MemoryBudget, the EXIF listing and the thumbnail readers. The last test runs truncated and
 * bit-flipped copies through the same readers, where the only demand is a picture or an error.
 */
#include "exif.h"
#include "exifblock.h"
#include "fixturefile.h"
#include "formatdetect.h"
#include "imagereader.h"
#include "memorybudget.h"

#include <QBuffer>
#include <QtTest>

// Camera RAW files as cameras write them (a small picture first, the sensor
// data in a sub-directory, a JPEG preview beside it), how they are told
// from plain TIFF files, which picture a read gives, and the shot's details
// in the EXIF listing.

namespace {

QString corpusFile(const QString &name)
{
    return QStringLiteral(ORVANE_CORPUS "/") + name;
}

// The low byte comes first; for example, 0x1234 gives the bytes 34 12.
QByteArray le16(quint32 v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

QByteArray le32(quint32 v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The byte length of value decides the placement in layOut: up to 4 bytes sit inside the 12-byte
// entry, and longer values go out of line.
struct TiffEntry
{
    quint16 tag;
    quint16 type; // 1 byte, 2 ascii, 3 short, 4 long, 5 rational, 10 signed rational
    quint32 count;
    QByteArray value; // little-endian; for 273 and 330 filled in when laid out
};

struct TiffDirectory
{
    // layOut writes the entries in the order given, so every builder keeps the tags ascending
    // itself.
    QList<TiffEntry> entries; // in ascending tag order
    QByteArray data;          // the strip (pixels or a JPEG stream)
    // These are indices into the list passed to layOut, which turns them into file offsets for tag
    // 330.
    QList<int> subDirectories;
    // An index into the same list. Since 0 means "none", the first directory can never be the
    // target of a chain.
    int next = 0; // the next directory of the chain; 0 for none
};

// The count is the number of values, not the bytes; three shorts take 6 bytes and so go out of
// line.
TiffEntry shorts(quint16 tag, std::initializer_list<quint32> values)
{
    QByteArray b;
    for (quint32 v : values)
        b += le16(v);
    return {tag, 3, quint32(values.size()), b};
}

TiffEntry longValue(quint16 tag, quint32 v)
{
    return {tag, 4, 1, le32(v)};
}

TiffEntry ascii(quint16 tag, const QByteArray &text)
{
    // The count includes the terminating NUL, as the text is written with it.
    return {tag, 2, quint32(text.size() + 1), text + '\0'};
}

TiffEntry rational(quint16 tag, quint32 num, quint32 den)
{
    // A rational takes 8 bytes, so it is always stored out of line.
    return {tag, 5, 1, le32(num) + le32(den)};
}

// A little-endian TIFF of the directories; the first is IFD0, the others
// are reached as its sub-directories.
QByteArray layOut(const QList<TiffDirectory> &dirs)
{
    // Tags 273 and 330 hold placeholders until the offsets are known, so their size is counted
    // from what will be written: one offset, or one offset per sub-directory.
    auto valueSize = [](const TiffEntry &e, const TiffDirectory &d) -> qsizetype {
        if (e.tag == 330)
            return 4 * d.subDirectories.size();
        if (e.tag == 273)
            return 4;
        return e.value.size();
    };
    QList<quint32> dirAt, dataAt;
    // The first directory follows the 8-byte header.
    quint32 pos = 8;
    for (const TiffDirectory &d : dirs) {
        dirAt << pos;
        // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte next offset; 19
        // entries take 2 + 228 + 4 = 234 bytes.
        pos += 2 + 12 * quint32(d.entries.size()) + 4;
        for (const TiffEntry &e : d.entries)
            if (valueSize(e, d) > 4)
                pos += quint32((valueSize(e, d) + 1) & ~1);
        // Each directory's strip data follows its out-of-line values.
        dataAt << pos;
        pos += quint32((d.data.size() + 1) & ~1);
    }
    // "II" marks little-endian byte order, and the header points at the first directory.
    QByteArray out = QByteArray("II*\0", 4) + le32(dirAt[0]);
    for (int i = 0; i < dirs.size(); ++i) {
        const TiffDirectory &d = dirs[i];
        QByteArray table = le16(quint32(d.entries.size())), extra;
        // The same position the first pass reserved for this directory's out-of-line values.
        const quint32 extraAt = dirAt[i] + 2 + 12 * quint32(d.entries.size()) + 4;
        for (const TiffEntry &e : d.entries) {
            QByteArray value = e.value;
            quint32 count = e.count;
            // Tag 273 receives the offset of this directory's data.
            if (e.tag == 273) {
                value = le32(dataAt[i]);
            } else if (e.tag == 330) {
                value.clear();
                for (int sub : d.subDirectories)
                    value += le32(dirAt[sub]);
                count = quint32(d.subDirectories.size());
            }
            table += le16(e.tag) + le16(e.type) + le32(count);
            // Short values are padded with zeros to fill the 4-byte value field.
            if (value.size() <= 4) {
                table += value + QByteArray(4 - value.size(), '\0');
            } else {
                table += le32(extraAt + quint32(extra.size()));
                extra += value;
                if (extra.size() % 2)
                    extra += '\0';
            }
        }
        // The next offset, then the out-of-line values and the data, in the order the first pass
        // counted them.
        out += table + le32(d.next > 0 ? dirAt[d.next] : 0) + extra;
        out += d.data;
        if (d.data.size() % 2)
            out += '\0';
    }
    return out;
}

QByteArray jpegOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Saved at quality 95 into memory.
    image.save(&buffer, "JPG", 95);
    return out;
}

// The shot's details LibRaw reads from any directory, but Exiv2 lists only
// from the EXIF one.
QList<TiffEntry> shotEntries()
{
    return {rational(33434, 10, 2187), rational(33437, 28, 10), rational(37386, 50, 1)};
}

// Tests fill this positionally, in the order sensor, thumbnail, preview, shotDetails.
struct CameraDng
{
    QSize sensor{64, 48};
    QSize thumbnail{32, 21}; // uncompressed RGB in IFD0, as DNG writers put it
    QSize preview;           // a JPEG preview in a second sub-directory; none when empty
    bool shotDetails = false;
    // Lets a file declare a huge sensor while holding a few rows; the byte count entry still
    // claims the full size.
    int storedRows = -1; // rows of sensor data the file holds; all when negative
};

// A DNG as cameras and converters write it: IFD0 holds a small RGB
// thumbnail and the DNG tags, a sub-directory the 16-bit colour filter
// array data (a flat grey), another the optional JPEG preview (red).
QByteArray cameraDng(const CameraDng &c)
{
    QByteArray thumbPixels;
    for (int i = 0; i < c.thumbnail.width() * c.thumbnail.height(); ++i)
        thumbPixels += QByteArray("\x20\xC0\x20", 3);
    QByteArray matrix;
    // A 3 x 3 matrix of rationals; positions 0, 4 and 8 are 1/1 and the rest 0/1, so it is the
    // identity.
    for (int i = 0; i < 9; ++i)
        matrix += le32(i % 4 == 0 ? 1 : 0) + le32(1);
    // The {1} after the pixels makes the sensor directory IFD0's first sub-directory. The empty
    // 330 entry and the 273 placeholder are filled in by layOut.
    TiffDirectory ifd0{{shorts(254, {1}),
                        longValue(256, quint32(c.thumbnail.width())),
                        longValue(257, quint32(c.thumbnail.height())),
                        shorts(258, {8, 8, 8}),
                        shorts(259, {1}),
                        shorts(262, {2}),
                        ascii(271, "Orvane"),
                        ascii(272, "Test Camera"),
                        longValue(273, 0),
                        shorts(274, {1}),
                        shorts(277, {3}),
                        longValue(278, quint32(c.thumbnail.height())),
                        longValue(279, quint32(thumbPixels.size())),
                        shorts(284, {1}),
                        {330, 4, 1, QByteArray()},
                        {50706, 1, 4, QByteArray("\1\4\0\0", 4)},
                        ascii(50708, "Orvane Test Camera"),
                        {50721, 10, 9, matrix},
                        shorts(50778, {21})},
                       thumbPixels,
                       {1}};

    // A negative storedRows stores every row.
    const int rows = c.storedRows < 0 ? c.sensor.height() : c.storedRows;
    // Every sensor sample is the 16-bit value 20000, for a flat grey once developed.
    const QByteArray sensorData = QByteArray(le16(20000)).repeated(c.sensor.width() * rows);
    TiffDirectory raw{{longValue(254, 0), longValue(256, quint32(c.sensor.width())),
                       longValue(257, quint32(c.sensor.height())), shorts(258, {16}),
                       shorts(259, {1}), shorts(262, {32803}), longValue(273, 0), shorts(277, {1}),
                       longValue(278, quint32(c.sensor.height())),
                       longValue(279, quint32(c.sensor.width() * c.sensor.height() * 2)),
                       shorts(284, {1})},
                      sensorData,
                      {}};
    if (c.shotDetails)
        raw.entries += shotEntries();
    // Appended after the others, so the list is sorted to keep the ascending order layOut needs.
    raw.entries +=
        {shorts(33421, {2, 2}), {33422, 1, 4, QByteArray("\0\1\1\2", 4)}, longValue(50717, 65535)};
    std::sort(raw.entries.begin(), raw.entries.end(),
              [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    QList<TiffDirectory> dirs{ifd0, raw};
    // With a preview size given, a third directory holds the JPEG and is listed as IFD0's second
    // sub-directory.
    if (!c.preview.isEmpty()) {
        const QByteArray jpeg = jpegOf(c.preview, QColor(210, 30, 30));
        dirs[0].subDirectories << 2;
        dirs << TiffDirectory{{longValue(254, 1), longValue(256, quint32(c.preview.width())),
                               longValue(257, quint32(c.preview.height())), shorts(258, {8, 8, 8}),
                               shorts(259, {7}), shorts(262, {6}), longValue(273, 0),
                               shorts(277, {3}), longValue(278, quint32(c.preview.height())),
                               longValue(279, quint32(jpeg.size()))},
                              jpeg,
                              {}};
    }
    return layOut(dirs);
}

// A plain RGB TIFF, as an editor or scanner writes it.
QByteArray plainTiff(QSize size, bool withMake = false)
{
    // Mid grey, 3 bytes per pixel.
    QByteArray pixels(size.width() * size.height() * 3, '\x80');
    QList<TiffEntry> entries{longValue(256, quint32(size.width())),
                             longValue(257, quint32(size.height())),
                             shorts(258, {8, 8, 8}),
                             shorts(259, {1}),
                             shorts(262, {2}),
                             longValue(273, 0),
                             shorts(277, {3}),
                             longValue(278, quint32(size.height())),
                             longValue(279, quint32(pixels.size())),
                             shorts(284, {1})};
    if (withMake)
        entries.insert(5, ascii(271, "Orvane"));
    return layOut({{entries, pixels, {}}});
}

// The preview is filled with (210, 30, 30) and the developed sensor is grey, so the centre pixel
// tells which one a read returned. The margins allow for JPEG error.
bool isPreviewRed(const QImage &image)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

// Listing lines are "label\tvalue". A missing label gives a marker that QCOMPARE prints, rather
// than an empty string.
QString valueOf(const QStringList &lines, const QString &label)
{
    for (const QString &l : lines)
        if (l.section(u'\t', 0, 0) == label)
            return l.section(u'\t', 1);
    return QStringLiteral("<missing>");
}

} // namespace

class TestCameraFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routing_data();
    void routing();
    void rawExtensionsAreRead();
    void cameraDngReadsAtFullSize_data();
    void cameraDngReadsAtFullSize();
    void previewOrDevelopment_data();
    void previewOrDevelopment();
    void hugeSensorThumbnailUnderBudget();
    void shotDetailsFromTheRawStructure();
    void listingOfRealPhotos_data();
    void listingOfRealPhotos();
    void exifThumbnailMarkedUncompressed_data();
    void exifThumbnailMarkedUncompressed();
    void damagedCopies();

private:
    // One temporary directory lives as long as the test object, so file names only need to be
    // unique within a test.
    QTemporaryDir m_dir;
};

void TestCameraFiles::routing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<ImageFileType>("type");
    const QByteArray dng = cameraDng({});
    const QByteArray plain = plainTiff(QSize(8, 6));
    QTest::newRow("DNG named .dng") << dng << "a.dng" << ImageFileType::Raw;
    // The content decides over the name: DNG bytes are Raw under .tif or an upper-case .KDC, and
    // plain TIFF bytes stay Tiff under RAW extensions.
    QTest::newRow("DNG named .tif") << dng << "a.tif" << ImageFileType::Raw;
    QTest::newRow("DNG named .kdc") << dng << "a.KDC" << ImageFileType::Raw;
    QTest::newRow("plain TIFF named .tif") << plain << "a.tif" << ImageFileType::Tiff;
    QTest::newRow("plain TIFF named .nef") << plain << "a.nef" << ImageFileType::Tiff;
    QTest::newRow("plain TIFF named .arw") << plain << "a.arw" << ImageFileType::Tiff;
    // A camera's name in a file named as RAW: a structure of that maker's.
    QTest::newRow("camera's TIFF named .srf")
        << plainTiff(QSize(8, 6), true) << "a.srf" << ImageFileType::Raw;
    QTest::newRow("camera's TIFF named .tif")
        << plainTiff(QSize(8, 6), true) << "a.tif" << ImageFileType::Tiff;

    // Directories beyond the bytes at hand: the name decides.
    QByteArray far = plain.left(8);
    // Only the 8-byte header is kept, with the first directory offset at 1 << 24 = 16 MiB, far
    // past the bytes, so the extension alone must decide.
    far.replace(4, 4, le32(1u << 24));
    QTest::newRow("directory out of reach, .pef") << far << "a.pef" << ImageFileType::Raw;
    QTest::newRow("directory out of reach, .tif") << far << "a.tif" << ImageFileType::Tiff;

    // Makers' own structures in an otherwise plain file.
    for (const auto &[tag, maker] : {std::pair{65024, "Kodak KDC"}, std::pair{33424, "Kodak DCR"},
                                     std::pair{34310, "Leaf MOS"}}) {
        // A plain directory plus one extra tag from the list; each row expects Raw even under
        // .tif.
        QList<TiffEntry> entries{longValue(256, 8), longValue(257, 6), shorts(262, {2}),
                                 longValue(quint16(tag), 8)};
        QTest::newRow(maker) << layOut({{entries, {}, {}}}) << "a.tif" << ImageFileType::Raw;
    }
    QTest::newRow("Nikon's compression")
        << layOut({{{longValue(256, 8), longValue(257, 6), shorts(259, {34713})}, {}, {}}})
        << "a.tif" << ImageFileType::Raw;
    // An ftyp box whose first four bytes give its length, 24, the whole array.
    QTest::newRow("CR3") << QByteArray("\0\0\0\x18"
                                       "ftypcrx \0\0\0\1crx isom",
                                       24)
                         << "a.cr3" << ImageFileType::Raw;
    QTest::newRow("sub-directory list out of reach")
        << layOut({{{longValue(256, 8), {330, 4, 3, le32(1u << 30)}}, {}, {}}}) << "a.tif"
        << ImageFileType::Tiff;
}

void TestCameraFiles::routing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(ImageFileType, type);
    // detectImageFileType sees the bytes and a path, but no file on disk.
    QCOMPARE(detectImageFileType(bytes, QStringLiteral("/photos/") + name), type);
}

void TestCameraFiles::rawExtensionsAreRead()
{
    const QStringList expected = QStringLiteral("dng arw nrw srw rw2 rwl cr3 sr2 srf 3fr fff iiq "
                                                "erf mef mos kdc k25 gpr nef crw")
                                     .split(u' ');
    for (const QString &ext : expected) {
        // Each extension is checked in lower case in the list and in upper case through
        // isReadableImage.
        QVERIFY2(rawExtensions().contains(ext), qPrintable(ext));
        QVERIFY2(isReadableImage(QStringLiteral("/photos/IMG_0001.") + ext.toUpper()),
                 qPrintable(ext));
    }
    // Every RAW extension must also be one of the readable extensions.
    for (const QString &ext : rawExtensions())
        QVERIFY2(readableExtensions().contains(ext), qPrintable(ext));
}

void TestCameraFiles::cameraDngReadsAtFullSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow(".dng") << "camera.dng";
    QTest::newRow(".tif") << "camera.tif";
    QTest::newRow(".nef") << "camera.nef";
}

// The thumbnail in IFD0 is not the picture: the sensor data is.
void TestCameraFiles::cameraDngReadsAtFullSize()
{
    QFETCH(QString, name);
    const QString path = writeFile(m_dir, name, cameraDng({}));
    const ParamsResult params = readImageParams(path);
    QVERIFY2(params.ok(), qPrintable(params.error));
    QCOMPARE(params.params.type, ImageFileType::Raw);
    // The parameters report the 64 x 48 sensor, not the 32 x 21 thumbnail in IFD0.
    QCOMPARE(QSize(params.params.width, params.params.height), QSize(64, 48));
    ReadOptions full;
    full.rawHalfSize = false;
    const ReadResult r = readImage(path, full);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(64, 48));
    QCOMPARE(r.scale, 1);
    // Default options develop at half size: the picture is 32 x 24 with scale 2, while fileSize
    // still gives the full sensor.
    const ReadResult half = readImage(path);
    QVERIFY2(half.ok(), qPrintable(half.error));
    QCOMPARE(half.image.size(), QSize(32, 24));
    QCOMPARE(half.scale, 2);
    QCOMPARE(half.fileSize, QSize(64, 48));
}

void TestCameraFiles::previewOrDevelopment_data()
{
    QTest::addColumn<QSize>("sensor");
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("halfSize");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fromPreview");
    // The expected scales match the sensor width divided by the result's width, rounded down: 64 /
    // 48 gives 1, 64 / 24 gives 2 and 512 / 64 gives 8.
    const QSize wide(1600, 1200);
    // A preview at least as large as the half-size development beats it,
    // also when the view is larger than both.
    QTest::newRow("preview above half size, large view")
        << QSize(64, 48) << QSize(48, 36) << wide << true << QSize(48, 36) << 1 << true;
    // A tie between preview and half-size development goes to the preview.
    QTest::newRow("preview of exactly half size")
        << QSize(64, 48) << QSize(32, 24) << wide << true << QSize(32, 24) << 2 << true;
    // A preview smaller than the half-size development loses, so the grey sensor is developed
    // instead.
    QTest::newRow("preview below half size")
        << QSize(64, 48) << QSize(24, 18) << wide << true << QSize(32, 24) << 2 << false;
    QTest::newRow("preview above half size, no target")
        << QSize(64, 48) << QSize(48, 36) << QSize() << true << QSize(48, 36) << 1 << true;
    // With full size asked for and no target, the sensor is developed whole, even though a preview
    // exists.
    QTest::newRow("full size asked for")
        << QSize(64, 48) << QSize(48, 36) << QSize() << false << QSize(64, 48) << 1 << false;
    // A target the preview covers is still served by it when full size is asked for, decoded at
    // half to 24 x 18.
    QTest::newRow("preview covering a small target, full size asked for")
        << QSize(64, 48) << QSize(48, 36) << QSize(20, 15) << false << QSize(24, 18) << 2 << true;
    // A large preview for a thumbnail is decoded reduced, not whole.
    QTest::newRow("large preview, thumbnail") << QSize(512, 384) << QSize(512, 384) << QSize(64, 48)
                                              << true << QSize(64, 48) << 8 << true;
    QTest::newRow("large preview, view of a quarter")
        << QSize(512, 384) << QSize(512, 384) << QSize(128, 96) << true << QSize(128, 96) << 4
        << true;
}

void TestCameraFiles::previewOrDevelopment()
{
    QFETCH(QSize, sensor);
    QFETCH(QSize, preview);
    QFETCH(QSize, target);
    QFETCH(bool, halfSize);
    QFETCH(QSize, expected);
    QFETCH(int, scale);
    QFETCH(bool, fromPreview);
    // The thumbnail stays 32 x 21; only the sensor and preview sizes vary by row.
    const QString path =
        writeFile(m_dir, QStringLiteral("preview.dng"), cameraDng({sensor, {32, 21}, preview}));
    ReadOptions options;
    options.target = target;
    options.rawHalfSize = halfSize;
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), expected);
    QCOMPARE(r.scale, scale);
    QCOMPARE(isPreviewRed(r.image), fromPreview);
    // fileSize always gives the sensor, whichever source supplied the picture.
    QCOMPARE(r.fileSize, sensor);
}

// A thumbnail of a 150-megapixel camera's file comes from its preview
// within the thumbnail workers' budget: nothing of the sensor's size is
// held, nor the file's bytes, which LibRaw reads from disk.
void TestCameraFiles::hugeSensorThumbnailUnderBudget()
{
    CameraDng c{{14204, 10652}, {32, 24}, {1420, 1065}};
    // With a single stored row, the file stays small, though it declares 14204 x 10652.
    c.storedRows = 1;
    const QString path = writeFile(m_dir, QStringLiteral("huge.iiq.dng"), cameraDng(c));
    MemoryBudget budget(qint64(512) << 20);
    ReadOptions options;
    options.target = QSize(160, 160);
    options.budget = &budget;
    const ReadResult r = readImage(path, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(isPreviewRed(r.image));
    QCOMPARE(r.fileSize, QSize(14204, 10652));
    // The whole 16-bit sensor would take 14204 * 10652 * 2 = 302,602,016 bytes, far above the 16
    // MiB allowed. The RGB preview at 1420 * 1065 * 4 = 6,049,200 bytes fits under it.
    QVERIFY2(budget.peak() < (qint64(16) << 20), qPrintable(QString::number(budget.peak())));
    // Everything taken from the budget must be given back once the read returns.
    QCOMPARE(budget.inUse(), 0);
}

// Where Exiv2 finds no exposure, aperture or focal length (here they sit
// in the sensor's directory, as old cameras keep them in structures of
// their own), the listing takes LibRaw's.
void TestCameraFiles::shotDetailsFromTheRawStructure()
{
    CameraDng c;
    c.shotDetails = true;
    const QString path = writeFile(m_dir, QStringLiteral("shot.dng"), cameraDng(c));
    // An English locale fixes the number formatting of the values compared below.
    const QStringList exif = listExif(readExifTags(path), QLocale(QLocale::English));
    // The exact number of listed lines, so an added or lost entry shows here.
    QCOMPARE(exif.size(), 40);
    // 10/2187 s is listed as 1/219, since 2187 / 10 = 218.7 rounds to 219. 28/10 shows as 2.8 and
    // 50/1 as 50 mm.
    QCOMPARE(valueOf(exif, "Exposure Time"), QString("1/219 sec"));
    QCOMPARE(valueOf(exif, "F-Number"), QString("2.8"));
    QCOMPARE(valueOf(exif, "Focal Length"), QString("50 mm"));
    // A plain TIFF is not asked after a camera's details.
    const QString tiff = writeFile(m_dir, QStringLiteral("plain.tif"), plainTiff(QSize(4, 4)));
    // A plain TIFF carries none of these details, so its listing stays empty.
    QVERIFY(listExif(readExifTags(tiff)).isEmpty());
}

void TestCameraFiles::listingOfRealPhotos_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    // Canon's compacts write no EXIF ISO rating; their maker notes have it.
    QTest::newRow("Canon IXUS ISO") << "exif/exifsamples_exif-org_canon-ixus.jpg"
                                    << "ISO Speed Rating"
                                    << "63";
    QTest::newRow("Canon maker notes ISO") << "exif/exifsamples_tests_22-canon_tags.jpg"
                                           << "ISO Speed Rating"
                                           << "50";
    QTest::newRow("Casio maker notes ISO") << "exif/exifsamples_tests_35-empty.jpg"
                                           << "ISO Speed Rating"
                                           << "50";
    QTest::newRow("EXIF ISO") << "exif/exifsamples_Canon_40D.jpg"
                              << "ISO Speed Rating"
                              << "100";
    // A value of "0" is expected when no ISO value is found.
    QTest::newRow("no ISO anywhere") << "exif/exifsamples_exif-org_kodak-dc240.jpg"
                                     << "ISO Speed Rating"
                                     << "0";
    QTest::newRow("1/350") << "exif/exifsamples_exif-org_canon-ixus.jpg"
                           << "Exposure Time"
                           << "1/350 sec";
    QTest::newRow("1/6") << "exif/exifsamples_tests_22-canon_tags.jpg"
                         << "Exposure Time"
                         << "1/6 sec";
}

void TestCameraFiles::listingOfRealPhotos()
{
    QFETCH(QString, file);
    QFETCH(QString, label);
    QFETCH(QString, value);
    const QString path = corpusFile(file);
    if (!QFile::exists(path))
        QSKIP("corpus missing");
    // An absent label would compare as the marker from valueOf.
    QCOMPARE(valueOf(listExif(readExifTags(path), QLocale(QLocale::English)), label), value);
}

void TestCameraFiles::exifThumbnailMarkedUncompressed_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("asStrip"); // pointed at by the strip tags, not the JPEG ones
    QTest::addColumn<bool>("jpegData");
    QTest::addColumn<bool>("found");
    // The thumbnail is found exactly when its bytes are a JPEG stream, whatever the compression
    // value or the tags pointing at it claim.
    QTest::newRow("JPEG, as EXIF writes it") << 6 << false << true << true;
    QTest::newRow("uncompressed over a JPEG stream") << 1 << false << true << true;
    QTest::newRow("uncompressed strip holding a JPEG stream") << 1 << true << true << true;
    QTest::newRow("uncompressed pixels") << 1 << true << false << false;
}

// Some cameras mark their JPEG thumbnail as uncompressed; its first bytes
// say what it is.
void TestCameraFiles::exifThumbnailMarkedUncompressed()
{
    QFETCH(int, compression);
    QFETCH(bool, asStrip);
    QFETCH(bool, jpegData);
    QFETCH(bool, found);
    const QByteArray thumbnail =
        jpegData ? jpegOf(QSize(16, 12), Qt::darkGreen) : QByteArray(16 * 12 * 3, '\x40');
    QList<TiffEntry> ifd1{shorts(259, {quint32(compression)})};
    if (asStrip)
        ifd1 += {longValue(273, 0), longValue(279, quint32(thumbnail.size()))};
    else
        ifd1 += {{513, 4, 1, QByteArray()}, longValue(514, quint32(thumbnail.size()))};
    // The JPEG tags point at the directory's data as the strip tag does.
    QByteArray tiff = layOut({{{shorts(274, {6})}, {}, {}, 1}, {ifd1, thumbnail, {}}});
    if (!asStrip) {
        // The bytes are the 513 entry as layOut writes it: tag, type 4, count 1. Its value field
        // was written as zero, since the entry had no value.
        const qsizetype at = tiff.indexOf(QByteArray("\x01\x02\x04\x00\x01\x00\x00\x00", 8));
        QVERIFY(at > 0);
        // The value field is patched to the thumbnail's offset within the TIFF.
        tiff.replace(at + 8, 4, le32(quint32(tiff.indexOf(thumbnail))));
    }
    // An APP1 payload is the EXIF identifier followed by the TIFF.
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const ExifThumbnailData direct = readExifThumbnailFromApp1(app1);
    QCOMPARE(direct.jpeg == thumbnail, found);
    QCOMPARE(direct.orientation, 6);
    QCOMPARE(readExifFromApp1(app1).thumbnail == thumbnail, found);

    // In a photo: the thumbnail the browser shows, turned as the photo is.
    const QByteArray photo = jpegOf(QSize(64, 48), Qt::gray);
    // The segment length is big-endian and counts its own 2 bytes.
    const QByteArray segment = QByteArray("\xFF\xE1", 2) +
                               QByteArray(1, char((app1.size() + 2) >> 8)) +
                               QByteArray(1, char((app1.size() + 2) & 0xFF)) + app1;
    const QString path =
        writeFile(m_dir, QStringLiteral("thumbnailed.jpg"), photo.left(2) + segment + photo.mid(2));
    // The 16 x 12 thumbnail is turned as orientation 6 says, to 12 x 16. An empty size means none
    // was found.
    QCOMPARE(readExifThumbnail(path).size(), found ? QSize(12, 16) : QSize(0, 0));
    QCOMPARE(readImageParams(path).params.exifThumbnail == thumbnail, found);
}

// Cut and bit-flipped copies of a camera file give a picture or an error,
// never a crash or a hang.
void TestCameraFiles::damagedCopies()
{
    // Positional CameraDng: a 64 x 48 sensor, a 32 x 21 thumbnail, a 48 x 36 preview and shot
    // details, so every part of the file can be damaged.
    const QByteArray whole = cameraDng({{64, 48}, {32, 21}, {48, 36}, true});
    QList<QByteArray> copies;
    for (const qsizetype cut : {4, 9, 20, 100, 260, 400, 600, 900, 2000, 4000})
        copies << whole.left(std::min(cut, whole.size() - 1));
    // Every seventh byte from 4 up to 1200 is damaged in its own copy, leaving the first four
    // bytes intact. Positions divisible by 3 get all bits flipped, the others only the top bit.
    for (qsizetype at = 4; at < std::min<qsizetype>(whole.size(), 1200); at += 7) {
        QByteArray flipped = whole;
        flipped[at] = char(flipped[at] ^ (at % 3 == 0 ? 0xFF : 0x80));
        copies << flipped;
    }
    int i = 0;
    for (const QByteArray &bytes : copies) {
        const QString path = writeFile(m_dir, QStringLiteral("damaged_%1.dng").arg(i++), bytes);
        QVERIFY(!path.isEmpty());
        const ParamsResult params = readImageParams(path);
        // A failure counts as handled only when it comes with an error message.
        QVERIFY(params.ok() || !params.error.isEmpty());
        for (const QSize target : {QSize(), QSize(40, 30)}) {
            ReadOptions options;
            options.target = target;
            const ReadResult r = readImage(path, options);
            QVERIFY(r.ok() || !r.error.isEmpty());
        }
        // The results are ignored; these calls only have to return.
        listExif(readExifTags(path));
        readExifThumbnail(path);
    }
}

// Runs without a GUI application, and the moc output is included for the Q_OBJECT class declared
// in this file.
QTEST_GUILESS_MAIN(TestCameraFiles)
#include "tst_camerafiles.moc"
