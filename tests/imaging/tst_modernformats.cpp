/*
 * Tests the image reader and writer on HEIF, AVIF and JPEG XL files built once in initTestCase
 * from a camera JPEG marked with EXIF orientation 6, using heif-enc, cjxl, exiftool and convert
 * plus libheif directly. initTestCase keeps every generated file in m_dir, records it in m_files
 * under a short name, and stores the upright reference picture in m_upright; each later test looks
 * files up by those names, so it must run first. Helpers run external tools, compare pictures by
 * mean channel difference and build one HEIC whose rotation lives in the container rather than in
 * the pixels. The remaining tests check type detection, upright full, reduced and eighth-size
 * reads, EXIF carry-over on save, colour management, frame listing and behaviour on cut or
 * bit-flipped copies.
 */
#include "exif.h"
#include "exifblock.h"
#include "formatdetect.h"
#include "heifcodec.h"
#include "imagereader.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "metadatacarry.h"
#include "thumbcomposition.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <libheif/heif.h>

// HEIF, AVIF and JPEG XL photos as the formats' own tools make them from a
// camera JPEG held sideways (EXIF orientation 6): every way in gives the
// picture upright, with the camera's EXIF fields; the editor's AVIF and
// JPEG XL files read back; damaged copies give errors, never a crash.

namespace {

// Relative to the ORVANE_CORPUS directory; stored landscape, so once turned by orientation 6 every
// reader is expected to give 600 x 800.
const char *const kPhoto = "/exif/exifsamples_exif-org_nikon-e950.jpg"; // 800 x 600, NIKON E950

// Runs a program with stdout and stderr merged into one stream, so output holds everything the
// tool printed and can go straight into a failure message. Success needs a finish within 120000 ms
// (two minutes), a normal exit and exit code 0; output is filled even when it fails.
bool run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Mean channel difference of two pictures brought to one small size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both pictures are squeezed to 48 x 64 ignoring aspect, so pictures of different sizes, such
    // as a thumbnail and the 600 x 800 reference, can still be compared; the result is in levels
    // of 0 to 255 per channel.
    const QSize size(48, 64);
    const QImage x = a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < size.height(); ++j)
        for (int i = 0; i < size.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    // Averages over every channel sample: if every pixel differed only in red by 6, the result
    // would be 6 / 3 = 2.
    return sum / (3.0 * size.width() * size.height());
}

// Mean difference of channels (alpha too) over every pixel of two pictures
// of one size.
double pixelDifference(const QImage &a, const QImage &b)
{
    // Unlike meanDifference nothing is rescaled: b is indexed with a's coordinates, so b must be
    // at least as large as a.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) +
                   qAbs(qBlue(p) - qBlue(q)) + qAbs(qAlpha(p) - qAlpha(q));
        }
    // Alpha counts as a fourth channel; the max with 1 keeps an empty picture from dividing by
    // zero.
    return sum / (4.0 * std::max(1LL, qint64(x.width()) * x.height()));
}

// False when the file cannot be opened or fewer bytes than given were written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The iPhone's way: the picture stored as the sensor saw it, turned by the
// file's own rotation property, and an EXIF block that notes the same turn.
// A reader that turned it by both would show it upside down.
QByteArray heicTurnedByTheFile(const QImage &sensor, const QByteArray &exifTiff, QString *error)
{
    // The lambda done releases whatever was made so far and always frees the context, so each
    // early return goes through it; it returns the written bytes only when why is empty.
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    heif_image_handle *handle = nullptr;
    QByteArray out;
    auto done = [&](const QString &why) {
        *error = why;
        if (handle)
            heif_image_handle_release(handle);
        if (image)
            heif_image_release(image);
        if (encoder)
            heif_encoder_release(encoder);
        heif_context_free(ctx);
        return why.isEmpty() ? out : QByteArray();
    };
    // A nonzero code means libheif has no HEVC encoder here; the caller then gets an empty array
    // and the reason.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code)
        return done(QStringLiteral("no HEVC encoder"));
    heif_encoder_set_lossy_quality(encoder, 60);
    // RGB888 matches heif_chroma_interleaved_RGB: three bytes per pixel with no alpha.
    const QImage rgb = sensor.convertToFormat(QImage::Format_RGB888);
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are copied one at a time because libheif's stride and QImage's padded bytesPerLine need
    // not agree; only width * 3 bytes of each row hold pixels.
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width() * 3));
    heif_encoding_options *options = heif_encoding_options_alloc();
    // The rotation goes into the container as a property of the image, while the pixels stay as
    // the sensor stored them.
    options->image_orientation = heif_orientation_rotate_90_cw;
    const heif_error e = heif_context_encode_image(ctx, image, encoder, options, &handle);
    heif_encoding_options_free(options);
    if (e.code)
        return done(QString::fromUtf8(e.message));
    // exifTiff is the camera's block, still saying orientation 6, so the file carries the same
    // turn twice: as the container property and in EXIF.
    heif_context_add_exif_metadata(ctx, handle, exifTiff.constData(), int(exifTiff.size()));
    // The writer appends each chunk libheif hands over to the QByteArray passed as the user
    // pointer (out), and reports success for every chunk.
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *user) {
                           static_cast<QByteArray *>(user)->append(static_cast<const char *>(data),
                                                                   qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &out);
    return done(QString());
}

} // namespace

// Tests run in Qt Test's order with initTestCase first; a skip there (a missing tool) skips every
// test of the class.
class TestModernFormats : public QObject
{
    Q_OBJECT

private:
    // Owns the directory for every generated file; it and its contents last as long as the test
    // object.
    QTemporaryDir m_dir;
    QImage m_upright; // the camera JPEG, turned by its orientation
    // Maps names such as "photo.heic" or "lossy.jxl" to their paths in m_dir; the data functions'
    // name columns are keys into it.
    QHash<QString, QString> m_files;

private Q_SLOTS:
    void initTestCase()
    {
        // All four tools are needed for the files below, so one missing tool skips the whole class
        // rather than failing it.
        for (const char *tool : {"heif-enc", "cjxl", "exiftool", "convert"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        const QString source = QStringLiteral(ORVANE_CORPUS) + QLatin1String(kPhoto);
        QVERIFY(QFile::exists(source));
        const QString jpeg = m_dir.filePath(QStringLiteral("sideways.jpg"));
        QVERIFY(QFile::copy(source, jpeg));
        // The copy keeps the corpus file's permissions, which may be read-only; exiftool must be
        // able to overwrite it in place.
        QFile::setPermissions(jpeg, QFile::ReadOwner | QFile::WriteOwner);
        QString out;
        // -n makes exiftool take 6 as the raw orientation value; -overwrite_original leaves no
        // backup file beside the JPEG.
        QVERIFY2(run(QStringLiteral("exiftool"),
                     {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                      QStringLiteral("-n"), QStringLiteral("-Orientation=6"), jpeg},
                     &out),
                 qPrintable(out));
        // The default read applies the orientation, so the stored 800 x 600 comes back as 600 x
        // 800; this is the reference the later comparisons measure against.
        const ReadResult upright = readImage(jpeg);
        QVERIFY2(upright.ok(), qPrintable(upright.error));
        QCOMPARE(upright.image.size(), QSize(600, 800));
        m_upright = upright.image;

        // Each call produces one file from the sideways JPEG and registers it under name; heif-enc
        // takes the input followed by -o and the output.
        const auto make = [&](const QString &name, const QString &tool, QStringList args) {
            const QString path = m_dir.filePath(name);
            args << jpeg << QStringLiteral("-o") << path;
            // cjxl takes input and output as plain positional arguments, so any arguments built
            // above are replaced.
            if (tool == QLatin1String("cjxl"))
                args = QStringList{jpeg, path};
            QVERIFY2(run(tool, args, &out), qPrintable(out));
            m_files.insert(name, path);
        };
        // heif-enc keeps the EXIF orientation and turns nothing itself.
        make(QStringLiteral("photo.heic"), QStringLiteral("heif-enc"),
             {QStringLiteral("-q"), QStringLiteral("60"), QStringLiteral("-t"),
              QStringLiteral("320")});
        // -A makes heif-enc write AVIF instead of HEVC; -t 320 adds the embedded thumbnail that
        // photos_data marks with hasThumbnail true.
        make(QStringLiteral("photo.avif"), QStringLiteral("heif-enc"),
             {QStringLiteral("-A"), QStringLiteral("-q"), QStringLiteral("60"),
              QStringLiteral("-t"), QStringLiteral("320")});
        // cjxl moves the EXIF orientation into the codestream and keeps the
        // EXIF block compressed.
        make(QStringLiteral("photo.jxl"), QStringLiteral("cjxl"), {});
        // Pictures for reads of an eighth: a photo in the codec's own lossy
        // mode; a lossless picture whose left 36 columns are transparent
        // green; an animation, red and then blue.
        const QString cups = QStringLiteral(ORVANE_CORPUS) +
                             QStringLiteral("/exif/debian_plasma_ColorfulCups_2560x1600.jpg");
        // The path is registered before cjxl writes it so the same string serves as the output
        // argument.
        m_files.insert(QStringLiteral("lossy.jxl"), m_dir.filePath(QStringLiteral("lossy.jxl")));
        // -d 1 and -e 3 set cjxl's distance and effort; --lossless_jpeg=0 stops it from keeping
        // the JPEG's own coefficients, so the 2560 x 1600 photo is re-encoded in JPEG XL's lossy
        // mode.
        QVERIFY2(run(QStringLiteral("cjxl"),
                     {cups, m_files.value(QStringLiteral("lossy.jxl")), QStringLiteral("-d"),
                      QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("3"),
                      QStringLiteral("--lossless_jpeg=0")},
                     &out),
                 qPrintable(out));
        // 80 x 40, so an eighth is 10 x 5 and each eighth pixel covers 8 columns: columns 0 to 35
        // are fully clear, 36 onward opaque, which puts the edge inside eighth column 4 (x 32 to
        // 39). Blue is y * 6, at most 234 for y = 39.
        QImage halfClear(80, 40, QImage::Format_ARGB32);
        for (int y = 0; y < halfClear.height(); ++y)
            for (int x = 0; x < halfClear.width(); ++x)
                halfClear.setPixel(x, y, x < 36 ? qRgba(0, 255, 0, 0) : qRgb(200, 0, y * 6));
        QString error;
        m_files.insert(QStringLiteral("lossless.jxl"),
                       m_dir.filePath(QStringLiteral("lossless.jxl")));
        // Quality 100 is the editor's own lossless JPEG XL encoding, checked by eighthReads for
        // alpha handling.
        QVERIFY(writeFile(m_files.value(QStringLiteral("lossless.jxl")),
                          encodeJxl(halfClear, 100, &error)));
        const QString gif = m_dir.filePath(QStringLiteral("red-blue.gif"));
        m_files.insert(QStringLiteral("animation.jxl"),
                       m_dir.filePath(QStringLiteral("red-blue.jxl")));
        // Two 64 x 48 frames, red then blue, 50 hundredths of a second each; cjxl then turns the
        // GIF into an animated JPEG XL whose eighth is 8 x 6.
        QVERIFY2(
            run(QStringLiteral("convert"),
                {QStringLiteral("-delay"), QStringLiteral("50"), QStringLiteral("-size"),
                 QStringLiteral("64x48"), QStringLiteral("xc:red"), QStringLiteral("xc:blue"), gif},
                &out),
            qPrintable(out));
        QVERIFY2(run(QStringLiteral("cjxl"), {gif, m_files.value(QStringLiteral("animation.jxl"))},
                     &out),
                 qPrintable(out));

        // With the orientation left alone the picture comes back 800 x 600, as the sensor stored
        // it, which is what heicTurnedByTheFile needs.
        ReadOptions sensorOptions;
        sensorOptions.applyOrientation = false;
        const QImage sensor = readImage(jpeg, sensorOptions).image;
        QByteArray exif;
        {
            QFile f(jpeg);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const JpegExifSegment segment = readJpegExifSegment(jpeg);
            // The APP1 payload begins with the six bytes "Exif" and two zero bytes; mid(6) leaves
            // the TIFF block that heif_context_add_exif_metadata is given.
            QVERIFY(segment.app1.startsWith(QByteArray("Exif\0\0", 6)));
            exif = segment.app1.mid(6);
        }
        const QByteArray turned = heicTurnedByTheFile(sensor, exif, &error);
        QVERIFY2(!turned.isEmpty(), qPrintable(error));
        const QString turnedPath = m_dir.filePath(QStringLiteral("turned.heic"));
        QFile f(turnedPath);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(turned) == turned.size());
        m_files.insert(QStringLiteral("turned.heic"), turnedPath);
    }

    void photos_data()
    {
        // name is a key of m_files and type an ImageFileType value stored as int.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasThumbnail"); // an embedded picture for reduced reads
        QTest::newRow("heic") << "photo.heic" << int(ImageFileType::Heif) << true;
        QTest::newRow("avif") << "photo.avif" << int(ImageFileType::Avif) << true;
        QTest::newRow("jxl") << "photo.jxl" << int(ImageFileType::Jxl) << false;
        // turned.heic has no thumbnail, because heicTurnedByTheFile adds none, and cjxl adds none
        // to photo.jxl.
        QTest::newRow("heic turned by the file")
            << "turned.heic" << int(ImageFileType::Heif) << false;
    }
    // The type comes from the content, the picture comes upright at full size
    // and reduced, with the camera's EXIF fields in the listings.
    void photos()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(bool, hasThumbnail);
        const QString path = m_files.value(name);
        // The same file copied under a .jpg name must report the same type, so the type cannot
        // come from the extension.
        QVERIFY(isReadableImage(path));

        // Named as something else, it is still what its bytes say.
        const QString renamed = m_dir.filePath(name + QStringLiteral(".jpg"));
        // QFile::copy refuses to overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(renamed);
        QVERIFY(QFile::copy(path, renamed));
        for (const QString &p : {path, renamed}) {
            // The stored size combined with the reported orientation must give the upright 600 x
            // 800, whether the turn is in EXIF, the codestream or the container.
            const ParamsResult params = readImageParams(p);
            QVERIFY2(params.ok(), qPrintable(params.error));
            QCOMPARE(int(params.params.type), type);
            QVERIFY(params.params.hasExif);
            QCOMPARE(params.params.frameCount, 1);
            QCOMPARE(orientedSize(QSize(params.params.width, params.params.height),
                                  params.params.orientation),
                     QSize(600, 800));
        }

        // fileSize is the upright size of the whole picture even when the image itself is smaller,
        // as the reduced read below shows.
        const ReadResult full = readImage(path);
        QVERIFY2(full.ok(), qPrintable(full.error));
        QCOMPARE(full.image.size(), QSize(600, 800));
        QCOMPARE(full.fileSize, QSize(600, 800));
        // 8 levels leaves room for the lossy re-encoding at quality 60 without letting a turned or
        // mirrored picture through.
        QVERIFY2(meanDifference(full.image, m_upright) < 8,
                 qPrintable(QString::number(meanDifference(full.image, m_upright))));

        // A 160 x 160 target on a 3:4 upright picture needs at least 120 x 160, which is what the
        // size check allows.
        ReadOptions reduced;
        reduced.target = QSize(160, 160);
        const ReadResult small = readImage(path, reduced);
        QVERIFY2(small.ok(), qPrintable(small.error));
        QCOMPARE(small.fileSize, QSize(600, 800));
        QVERIFY(small.image.height() >= 160 && small.image.width() >= 120);
        // A scale above 1 is expected exactly for the files with an embedded thumbnail; the others
        // report scale 1.
        QCOMPARE(small.scale > 1, hasThumbnail);
        QVERIFY(meanDifference(small.image, m_upright) < 10);

        // The thumbnail pipeline: the EXIF thumbnail when there is one, else
        // the reduced read; upright either way.
        const ThumbLoaders loaders = defaultThumbLoaders();
        // An empty picture from the EXIF thumbnail loader falls back to a reduced read, the same
        // order the thumbnail pipeline uses.
        QImage thumb = loaders.exifThumbnail(path);
        if (thumb.isNull())
            thumb = loaders.reducedRead(path, QSize(160, 160));
        QVERIFY(!thumb.isNull());
        QVERIFY2(meanDifference(thumb, m_upright) < 12,
                 qPrintable(QString::number(meanDifference(thumb, m_upright))));

        // Make, model and orientation 6 must come from the camera's block whichever container
        // carries it.
        const ExifTags tags = readExifTags(path);
        QVERIFY(tags.hasExif);
        QCOMPARE(tags.make, QStringLiteral("NIKON"));
        QCOMPARE(tags.model, QStringLiteral("E950"));
        QCOMPARE(tags.orientation, 6);
        QVERIFY(tags.exposureTime > 0);
        const QStringList listing = listExif(path);
        QVERIFY(listing.contains(QStringLiteral("Equipment Make\tNIKON")));
        const QStringList info = listFileInfo(path, true);
        // Either width is accepted, so the listing may give the stored width or the upright one.
        QVERIFY(info.contains(QStringLiteral("Width\t600 PIX")) ||
                info.contains(QStringLiteral("Width\t800 PIX")));
    }

    void eighthReads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("expected");
        // 2560 x 1600 at an eighth is 320 x 200.
        QTest::newRow("lossy photo") << "lossy.jxl" << QSize(300, 300) << QSize(320, 200);
        // Stored sideways, turned by the codestream.
        QTest::newRow("turned photo") << "photo.jxl" << QSize(60, 80) << QSize(75, 100);
        // 80 x 40 at an eighth is 10 x 5; animation.jxl, 64 x 48, gives 8 x 6.
        QTest::newRow("lossless with alpha") << "lossless.jxl" << QSize(8, 8) << QSize(10, 5);
        QTest::newRow("animation") << "animation.jxl" << QSize(8, 8) << QSize(8, 6);
    }
    // A target of an eighth or less gets the picture at an eighth, upright,
    // in sRGB, as the full picture brought down to it would look.
    void eighthReads()
    {
        QFETCH(QString, name);
        QFETCH(QSize, target);
        QFETCH(QSize, expected);
        const QString path = m_files.value(name);
        const ReadResult full = readImage(path);
        QVERIFY2(full.ok(), qPrintable(full.error));
        ReadOptions options;
        options.target = target;
        const ReadResult small = readImage(path, options);
        QVERIFY2(small.ok(), qPrintable(small.error));
        QVERIFY(small.warning.isEmpty());
        // The reader must pick the eighth path, shown by scale 8, rather than decoding the whole
        // picture and scaling it down.
        QCOMPARE(small.scale, 8);
        QCOMPARE(small.image.size(), expected);
        // fileSize of the small read must equal the full read's upright picture size.
        QCOMPARE(small.fileSize, full.image.size());
        const double difference =
            pixelDifference(small.image, full.image.scaled(expected, Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation));
        // Alpha counts too, so an eighth that got transparency wrong would fail here even if its
        // colours matched.
        QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
        if (name == QLatin1String("lossless.jxl")) {
            // Half of the fifth column is clear: the rest gives its colour.
            for (int y = 0; y < expected.height(); ++y) {
                // Eighth column 3 covers source columns 24 to 31, all clear, so it must be fully
                // transparent black.
                QCOMPARE(small.image.pixel(3, y), qRgba(0, 0, 0, 0));
                // Eighth column 4 covers source columns 32 to 39: four clear and four opaque, so
                // alpha is 128, the opaque red of 200 stays 200, and green is expected to be 0
                // even though the clear pixels are green.
                const QRgb mixed = small.image.pixel(4, y);
                QCOMPARE(qAlpha(mixed), 128);
                QCOMPARE(qGreen(mixed), 0);
                QCOMPARE(qRed(mixed), 200);
                QCOMPARE(qAlpha(small.image.pixel(5, y)), 255);
            }
        }
        // Pixel (3, 3) must be red, so the eighth read shows the first frame.
        if (name == QLatin1String("animation.jxl"))
            QCOMPARE(small.image.pixel(3, 3), qRgb(255, 0, 0));
    }

    // A photo cut short: whatever of it can be decoded comes with a warning,
    // at an eighth as well; once its DC part is in, the whole picture shows.
    void cutEighthReads()
    {
        // lossy.jxl is used because its lossy codestream can be shown partly decoded when cut.
        QFile f(m_files.value(QStringLiteral("lossy.jxl")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ReadOptions eighth;
        eighth.target = QSize(320, 200);
        // The eighth of the complete file is the reference every cut copy is compared with.
        const QImage whole = readImage(f.fileName(), eighth).image;
        QVERIFY(!whole.isNull());
        const QString path = m_dir.filePath(QStringLiteral("cut.jxl"));
        // Cuts at 1, 2, 4, 8, 12 and 15 sixteenths of the file; each is read whole (empty target)
        // and at an eighth.
        for (const int sixteenths : {1, 2, 4, 8, 12, 15}) {
            QVERIFY(writeFile(path, bytes.left(bytes.size() * sixteenths / 16)));
            for (const QSize target : {QSize(), eighth.target}) {
                ReadOptions options;
                options.target = target;
                const ReadResult r = readImage(path, options);
                // ok() must hold exactly when the error is empty: true with an empty error and
                // false with a message both pass, anything else fails.
                QVERIFY(r.ok() != !r.error.isEmpty());
                // Below half the file a cut copy may fail outright; from half onward, past the
                // point the test comment calls the DC part, it must give a picture with a warning.
                if (sixteenths < 8 && !r.ok())
                    continue;
                QVERIFY2(r.ok(), qPrintable(r.error));
                QVERIFY(!r.warning.isEmpty());
                // An empty target means a full read, 2560 x 1600; otherwise the size of the
                // complete file's eighth.
                QCOMPARE(r.image.size(), target.isEmpty() ? QSize(2560, 1600) : whole.size());
                const double difference = pixelDifference(
                    r.image.scaled(whole.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                    whole);
                // Cut pictures are compared after scaling to 320 x 200, so a full read of half the
                // file may lack detail but must match the eighth within 6 levels.
                QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
            }
        }
    }

    void savedAsJpeg_data()
    {
        QTest::addColumn<QString>("name");
        // Three files carrying the turn in EXIF, in the codestream and in the container.
        for (const char *name : {"photo.heic", "photo.jxl", "turned.heic"})
            QTest::newRow(name) << name;
    }
    // The editor's Save As JPEG takes the camera's EXIF fields along, with
    // the orientation the reader already applied taken out.
    void savedAsJpeg()
    {
        QFETCH(QString, name);
        const QString source = m_files.value(name);
        const ReadResult picture = readImage(source);
        QVERIFY2(picture.ok(), qPrintable(picture.error));
        const QString target =
            m_dir.filePath(QStringLiteral("kept-") + name + QStringLiteral(".jpg"));
        QString error;
        // picture.image is already upright, so after saving the JPEG must report orientation 1 or
        // a viewer would turn it again.
        QVERIFY2(writeImageKeepingMetadata(picture.image, target, source, {}, &error),
                 qPrintable(error));
        QCOMPARE(readImage(target).image.size(), QSize(600, 800));
        const ExifTags tags = readExifTags(target);
        QCOMPARE(tags.make, QStringLiteral("NIKON"));
        QCOMPARE(tags.orientation, 1);
    }

    void savedWithExif_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("avif") << "avif";
        QTest::newRow("jxl") << "jxl";
    }
    // The editor's Save As AVIF and JPEG XL from the sideways camera JPEG:
    // the camera's fields go along, with orientation 1, so the upright
    // pixels are not turned again when read back.
    void savedWithExif()
    {
        QFETCH(QString, ext);
        // The metadata source is the sideways JPEG with orientation 6, while the pixels are the
        // already upright m_upright.
        const QString source = m_dir.filePath(QStringLiteral("sideways.jpg"));
        const QString target = m_dir.filePath(QStringLiteral("kept.") + ext);
        QString error;
        QVERIFY2(writeImageKeepingMetadata(m_upright, target, source, {}, &error),
                 qPrintable(error));
        const ReadResult back = readImage(target);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.image.size(), QSize(600, 800));
        const ExifTags before = readExifTags(source);
        const ExifTags tags = readExifTags(target);
        QVERIFY(tags.hasExif);
        QCOMPARE(tags.make, QStringLiteral("NIKON"));
        QCOMPARE(tags.model, QStringLiteral("E950"));
        // Exposure time must be carried over unchanged, not only make and model.
        QCOMPARE(tags.exposureTime, before.exposureTime);
        QCOMPARE(tags.orientation, 1);
        QVERIFY(listExif(target).contains(QStringLiteral("Equipment Make\tNIKON")));
    }

    void colourProfiles_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        // Each row gives the tool and its options; the PNG input and output path are appended in
        // colourProfiles.
        QTest::newRow("heic") << "heif-enc"
                              << QStringList{QStringLiteral("-q"), QStringLiteral("90")};
        QTest::newRow("avif") << "heif-enc"
                              << QStringList{QStringLiteral("-A"), QStringLiteral("-q"),
                                             QStringLiteral("90")};
        QTest::newRow("jxl") << "cjxl" << QStringList{};
    }
    // A picture stored in a wide colour space with its ICC profile reads
    // back in sRGB with the colours it had.
    void colourProfiles()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        const QString cups = QStringLiteral(ORVANE_CORPUS) +
                             QStringLiteral("/exif/debian_plasma_ColorfulCups_2560x1600.jpg");
        // The reduced read may not land exactly on 320 x 200, so the picture is scaled to that
        // size before serving as the sRGB reference.
        ReadOptions small;
        small.target = QSize(320, 200);
        const QImage srgb =
            readImage(cups, small)
                .image.scaled(320, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        // The converted pixels hold ProPhoto RGB values and keep that colour space, which the PNG
        // saved next records.
        QImage wide = srgb.convertedToColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));
        const QString png = m_dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(wide.save(png, "PNG"));
        // Read as if it were sRGB, the wide picture is visibly duller.
        wide.setColorSpace(QColorSpace());
        const double untouched = meanDifference(wide, srgb);
        QVERIFY2(untouched > 4, qPrintable(QString::number(untouched)));

        // The data tag gives the extension: wide.heic, wide.avif or wide.jxl.
        const QString path = m_dir.filePath(QStringLiteral("wide.") + QTest::currentDataTag());
        QString out;
        if (tool == QLatin1String("cjxl"))
            args << png << path;
        else
            args << png << QStringLiteral("-o") << path;
        QVERIFY2(run(tool, args, &out), qPrintable(out));
        const ReadResult r = readImage(path);
        QVERIFY2(r.ok(), qPrintable(r.error));
        // The read must remove at least two thirds of the raw gap: with untouched at 15, the
        // result must stay below 5.
        QVERIFY2(meanDifference(r.image, srgb) < untouched / 3,
                 qPrintable(QString::number(meanDifference(r.image, srgb))));
    }

    void frames_data()
    {
        QTest::addColumn<QString>("tool");
        // Relative names are files in m_dir and absolute ones are in the corpus; frames expects
        // them turned into full paths.
        QTest::addColumn<QStringList>("sources"); // one picture per frame, in order
        const QString corpus = QStringLiteral(ORVANE_CORPUS);
        // The second image has EXIF of its own (orientation 1): the first's
        // turn is not its.
        QTest::newRow("heif collection")
            << QStringLiteral("heif-enc")
            << QStringList{QStringLiteral("sideways.jpg"),
                           corpus + QStringLiteral("/exif/exifsamples_Canon_40D.jpg")};
        QTest::newRow("jxl animation")
            << QStringLiteral("cjxl")
            << QStringList{corpus + QStringLiteral("/formats/gif/imagers_mixed-disposal.gif")};
    }
    // The file's images or animation frames are the frames the editor lists.
    void frames()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, sources);
        // Relative names are resolved against m_dir so the generated sideways.jpg can be listed
        // beside corpus files.
        for (QString &source : sources)
            if (QFileInfo(source).isRelative())
                source = m_dir.filePath(source);
        QString out;
        QString path;
        QList<QImage> expected;
        if (tool == QLatin1String("cjxl")) {
            // cjxl takes whole frames; the GIF's are composed first.
            const QString gif = m_dir.filePath(QStringLiteral("whole-frames.gif"));
            // -coalesce makes every GIF frame a full picture, so frames read from the coalesced
            // GIF are what each JPEG XL frame should show.
            QVERIFY2(run(QStringLiteral("convert"),
                         {sources.first(), QStringLiteral("-coalesce"), gif}, &out),
                     qPrintable(out));
            path = m_dir.filePath(QStringLiteral("animation.jxl"));
            QVERIFY2(run(tool, {gif, path}, &out), qPrintable(out));
            for (int i = 0; i < readImageParams(gif).params.frameCount; ++i) {
                ReadOptions options;
                options.frame = i;
                expected << readImage(gif, options).image;
            }
        } else {
            // heif-enc given several inputs writes one image per input into a single file, in the
            // same order.
            path = m_dir.filePath(QStringLiteral("collection.heic"));
            QVERIFY2(run(tool,
                         QStringList{QStringLiteral("-q"), QStringLiteral("80")}
                             << sources << QStringLiteral("-o") << path,
                         &out),
                     qPrintable(out));
            for (const QString &source : sources)
                expected << readImage(source).image;
        }
        // At least two frames are needed, otherwise the per-frame checks would not test frame
        // selection.
        QVERIFY(expected.size() > 1);
        const ParamsResult params = readImageParams(path);
        QVERIFY2(params.ok(), qPrintable(params.error));
        QCOMPARE(params.params.frameCount, expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            ReadOptions options;
            options.frame = i;
            const ReadResult r = readImage(path, options);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.image.size(), expected.at(i).size());
            QVERIFY2(meanDifference(r.image, expected.at(i)) < 6,
                     qPrintable(QString::number(meanDifference(r.image, expected.at(i)))));
        }
        ReadOptions beyond;
        // An index equal to the frame count is one past the last frame and must give an error, not
        // a wrapped or clamped frame.
        beyond.frame = int(expected.size());
        QVERIFY(!readImage(path, beyond).error.isEmpty());
    }

    // Files the formats' tools did not write: types told by their brands,
    // offsets of EXIF blocks as writers disagree on them.
    void detection_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("type");
        // Builds an ftyp box: a four-byte big-endian size (only its last byte is set, so sizes up
        // to 255), "ftyp", the major brand, four zero bytes, then each compatible brand. Two
        // compatible brands give 16 + 8 = 24; the 32 zero bytes after are outside the box.
        const auto ftyp = [](const char *major, QList<const char *> compatible) {
            QByteArray box;
            const int size = 16 + 4 * int(compatible.size());
            box.append(char(0)).append(char(0)).append(char(0)).append(char(size));
            box.append("ftyp").append(major).append(QByteArray(4, '\0'));
            for (const char *c : compatible)
                box.append(c);
            return box + QByteArray(32, '\0');
        };
        QTest::newRow("heic") << ftyp("heic", {"mif1", "heic"}) << int(ImageFileType::Heif);
        QTest::newRow("mif1 naming heic")
            << ftyp("mif1", {"mif1", "heic"}) << int(ImageFileType::Heif);
        QTest::newRow("mif1 naming avif")
            << ftyp("mif1", {"mif1", "avif"}) << int(ImageFileType::Avif);
        QTest::newRow("avis") << ftyp("avis", {"msf1"}) << int(ImageFileType::Avif);
        // An ISO media file whose brands name no image format must not pass for HEIF or AVIF.
        QTest::newRow("mp4 video") << ftyp("isom", {"isom", "mp41"}) << int(ImageFileType::Unknown);
        QTest::newRow("jxl codestream")
            << QByteArray("\xFF\x0A\x00\x00", 4) << int(ImageFileType::Jxl);
        QTest::newRow("jxl container")
            << QByteArray("\0\0\0\x0CJXL \r\n\x87\n\0\0", 14) << int(ImageFileType::Jxl);
    }
    void detection()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, type);
        // The name ends in .png so a detection that trusted the extension would return the wrong
        // type.
        QCOMPARE(int(detectImageFileType(head, QStringLiteral("x.png"))), type);
    }

    void exifOffsets_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("found");
        // A little-endian TIFF header of 14 bytes; each block puts a four-byte offset field in
        // front of it, with or without an "Exif" marker.
        const QByteArray tiff("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
        QTest::newRow("offset 0") << QByteArray("\0\0\0\0", 4) + tiff << true;
        // "\0\0\0\x06" read big-endian is 6, the length of the "Exif" marker and its two zero
        // bytes, so the offset points right at the TIFF header.
        QTest::newRow("offset past Exif") << QByteArray("\0\0\0\x06Exif\0\0", 10) + tiff << true;
        QTest::newRow("offset 0 before Exif") << QByteArray("\0\0\0\0Exif\0\0", 10) + tiff << true;
        // Read big-endian, this offset lies far past the end of the block, yet the TIFF header
        // must still be found.
        QTest::newRow("offset beyond") << QByteArray("\x7F\0\0\0", 4) + tiff << true;
        // Without "II*" or any TIFF header nothing must be returned, and a block too short to hold
        // one must give nothing either.
        QTest::newRow("no tiff") << QByteArray("\0\0\0\0", 4) + QByteArray(40, 'x') << false;
        QTest::newRow("too short") << QByteArray("\0\0\0\0II", 6) << false;
    }
    void exifOffsets()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, found);
        const QByteArray tiff = exifTiffFromOffsetBlock(block);
        QCOMPARE(!tiff.isEmpty(), found);
        if (found)
            QVERIFY(tiff.startsWith("II*"));
    }

    void saveAs_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("picture");
        // Each extension is tried with the 600 x 800 photo and with a 33 x 17 picture with and
        // without transparency.
        for (const char *ext : {"avif", "jxl"})
            for (const char *picture : {"photo", "odd size", "odd size with alpha"})
                QTest::addRow("%s %s", ext, picture) << ext << picture;
    }
    // The editor's Save As: the photo, and odd-sized pictures (rows of
    // three-byte pixels padded in memory) with and without transparency,
    // read back alike.
    void saveAs()
    {
        QFETCH(QString, ext);
        QFETCH(QString, picture);
        const bool alpha = picture.endsWith(QLatin1String("alpha"));
        QImage image = m_upright;
        if (picture != QLatin1String("photo")) {
            // 33 three-byte pixels make 99 bytes per row, not a multiple of four, so the padding
            // at row ends must not be taken for pixels; x * 7 and y * 15 stay within 255 at 224
            // and 240.
            image = QImage(33, 17, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgba(x * 7, y * 15, 128, !alpha || x < 16 ? 255 : 0));
        }
        // Both formats must appear in writableExtensions so the Save As dialog can offer them.
        QVERIFY(writableExtensions().contains(ext));
        const QString path = m_dir.filePath(QStringLiteral("saved.") + ext);
        QString error;
        QVERIFY2(writeImage(image, path, {}, &error), qPrintable(error));
        const ReadResult back = readImage(path);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.image.size(), image.size());
        QCOMPARE(back.image.hasAlphaChannel(), alpha);
        if (alpha) {
            for (int y = 0; y < image.height(); ++y)
                for (const int x : {0, 15, 17, 32})
                    QCOMPARE(qAlpha(back.image.pixel(x, y)) > 127, x < 16);
        } else {
            // Colours are checked only without alpha; the transparent rows' colours carry no
            // meaning.
            QVERIFY2(meanDifference(back.image, image) < 4,
                     qPrintable(QString::number(meanDifference(back.image, image))));
        }
    }

    void damagedCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage");
        // Each file meets each damage, 16 rows in all.
        for (const char *name : {"photo.heic", "photo.avif", "photo.jxl", "turned.heic"})
            for (const char *damage : {"cut at 1/2", "cut at 1/8", "cut at 100", "bits flipped"})
                QTest::addRow("%s %s", name, damage) << name << damage;
    }
    // Every way in meets each damaged copy: each gives an error, or a
    // picture with a warning about the damage, and never crashes.
    void damagedCopies()
    {
        QFETCH(QString, name);
        QFETCH(QString, damage);
        QFile f(m_files.value(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        bool cut = true;
        // "cut at 100" keeps only the first 100 bytes, enough for little more than the file's
        // opening boxes or header.
        if (damage == QLatin1String("cut at 1/2"))
            bytes.truncate(bytes.size() / 2);
        else if (damage == QLatin1String("cut at 1/8"))
            bytes.truncate(bytes.size() / 8);
        else if (damage == QLatin1String("cut at 100"))
            bytes.truncate(100);
        else {
            cut = false;
            // The same flips every run: a failure can be looked into.
            QRandomGenerator random(42);
            for (int i = 0; i < 64; ++i)
                bytes[random.bounded(qsizetype(64), bytes.size())] ^= char(1 << random.bounded(8));
        }
        const QString path = m_dir.filePath(QStringLiteral("damaged-") + name);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // Closing flushes the bytes to disk before the readers below open the path.
        out.close();

        // These results are ignored: each reader only has to come back without crashing on the
        // damaged file.
        readImageParams(path);
        readExifTags(path);
        listExif(path);
        listFileInfo(path, true);
        readExifThumbnail(path);
        for (const QSize target : {QSize(), QSize(160, 160)}) {
            ReadOptions options;
            options.target = target;
            const ReadResult r = readImage(path, options);
            // A failed read must say why; a picture from a damaged file is allowed.
            QVERIFY(r.ok() || !r.error.isEmpty());
            // A cut file that still gives a picture says it is incomplete
            // (a reduced read may be served whole by the embedded thumbnail).
            if (cut && r.ok() && target.isEmpty())
                QVERIFY2(!r.warning.isEmpty(), qPrintable(damage));
        }
        // The thumbnail loaders face the same damaged file; their results are not checked.
        const ThumbLoaders loaders = defaultThumbLoaders();
        loaders.exifThumbnail(path);
        loaders.reducedRead(path, QSize(120, 120));
    }
};

QTEST_GUILESS_MAIN(TestModernFormats)
#include "tst_modernformats.moc"
