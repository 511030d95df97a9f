#include "imagereader.h"

#include "bmpsupport.h"
#include "colorprofile.h"
#include "decodelimits.h"
#include "exifblock.h"
#include "formatdetect.h"
#include "headerprobe.h"
#include "heifcodec.h"
#include "icodirectory.h"
#include "imagereaderinternal.h"
#include "jp2codec.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "memorybudget.h"
#include "pcxcodec.h"
#include "psdreader.h"
#include "rawreader.h"
#include "tgacodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include <cstring>
#include <limits>

// The reader picks the format from the file's first bytes, then goes to the
// fast or format-specific path: libjpeg-turbo for JPEG (DCT-scaled reduced
// reads), LibRaw for camera RAW, OpenJPEG for JPEG 2000, small readers of our
// own for PCX/DCX, PSD, TGA and the icon directory, and Qt's image plugins
// for the rest. Orientation and colour profiles are applied here, once, for
// every format.

using namespace ImageReading;

namespace {

// One image of an icon file, cut out of the file into an icon file of its own,
// so that a directory that claims more than the file holds cannot upset Qt's reader.
QImage decodeIconEntry(const QByteArray &data, const IconDirectory &dir, int index, QString *error)
{
    const IconEntry &e = dir.entries.at(index);
    if (!e.fillable) {
        *error =
            QStringLiteral("Icon image %1 declares a picture far larger than its data can fill")
                .arg(index + 1);
        return {};
    }
    if (e.offset >= quint32(data.size())) {
        *error = QStringLiteral("Icon image %1 lies outside the file").arg(index + 1);
        return {};
    }
    const QByteArray body = data.mid(e.offset, e.size);
    if (e.png)
        return QImage::fromData(body, "PNG");
    QByteArray single(22, '\0');
    memcpy(single.data(), data.constData(), 4); // reserved and type
    single[4] = 1;
    memcpy(single.data() + 6, data.constData() + 6 + 16 * index, 8);
    const quint32 size = quint32(body.size());
    const quint32 offset = 22;
    for (int b = 0; b < 4; ++b) {
        single[14 + b] = char((size >> (8 * b)) & 0xFF);
        single[18 + b] = char((offset >> (8 * b)) & 0xFF);
    }
    single += body;
    QBuffer buffer(&single);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, dir.type == 2 ? "cur" : "ico");
    const QImage image = reader.read();
    if (image.isNull())
        *error =
            QStringLiteral("Icon image %1 is damaged: %2").arg(index + 1).arg(reader.errorString());
    return image;
}

QImage qtDecode(const QByteArray &data, const char *format, int frame, QString *error)
{
    setUpQtReaders();
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    if (!format)
        reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false); // orientation is applied by the caller, for every format alike
    QImage image;
    if (frame > 0) {
        if (reader.supportsAnimation()) {
            // Animations compose each frame on the ones before: read up to it.
            for (int i = 0; i < frame; ++i)
                if (reader.read().isNull()) {
                    *error = QStringLiteral("The file has no frame %1").arg(frame + 1);
                    return {};
                }
        } else if (!reader.jumpToImage(frame)) {
            *error = QStringLiteral("The file has no frame %1").arg(frame + 1);
            return {};
        }
    }
    image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

// Our own readers reduce while decoding the first frame; later DCX pages
// have sizes of their own and are read whole.
int ownReaderScale(const ImageParams &params, const ReadOptions &options, QSize storedTarget)
{
    if (options.frame != 0)
        return 1;
    return reducedScaleForTarget(QSize(params.width, params.height), storedTarget);
}

// What decoding a picture of these parameters may hold at its peak, beside
// the file's bytes: the decoded picture at the scale its reader reaches, and
// for readers that decode whole first, the full-size picture too.
qint64 decodeEstimate(ImageFileType type, const ImageParams &p, int frame, QSize storedTarget)
{
    qint64 full = checkedProduct(std::max(p.width, 1), std::max(p.height, 1), 4);
    // Far beyond any budget already; keeps the sums below from overflowing.
    if (full < 0 || full > (qint64(1) << 50))
        full = qint64(1) << 50;
    const int scale =
        frame == 0 ? reducedScaleForTarget(QSize(p.width, p.height), storedTarget) : 1;
    const qint64 reduced = full / (qint64(scale) * scale);
    switch (type) {
    case ImageFileType::Pcx:
    case ImageFileType::Dcx:
    case ImageFileType::Tga:
    case ImageFileType::Psd:
        return reduced + qint64(p.width) * 16;
    case ImageFileType::Jp2:
    case ImageFileType::J2k:
        // OpenJPEG's code-block records, about half a byte per pixel of a
        // tile (tiles are laid out whole even for a reduced read); the
        // decoded samples are asked for by the decoder itself, once it knows
        // how far the codestream lets it reduce.
        return full / 8;
    case ImageFileType::Raw:
        // Its reader asks for what it holds, once it knows whether the
        // camera's preview will do.
    case ImageFileType::Heif:
    case ImageFileType::Avif:
    case ImageFileType::Jxl:
        // Their decoders ask for what they decode, once they know whether
        // the embedded thumbnail or preview will do.
        return 0;
    default:
        // Qt's readers decode the whole picture; what is made of it after
        // (turned, scaled to the thumbnail) is far smaller or shares it.
        return full + full / 4;
    }
}

// A file that declares a picture far larger than its data could ever fill
// is refused before a reader allocates it: Qt's readers allocate the whole
// picture first. Each format has a most it can pack into one byte: PNG's
// deflate about 1032 bytes of rows, GIF's LZW at most 4096 pixels per 12-bit
// code, run-length bitmaps 255 pixels per two bytes, PNM and WBMP 8 pixels
// (one bit each). TIFF (CCITT fax codes a blank line in one bit), WebP and
// the rest have no such bound: Qt's allocation limit and the thumbnail
// budget hold those.
bool plausibleSize(ImageFileType type, const ImageParams &p, const QByteArray &data, QString *error)
{
    const qint64 pictureBytes = checkedProduct(p.width, p.height, 4);
    qint64 fillable = 0; // PNG: its own check counts what its IDAT chunks can give
    switch (type) {
    case ImageFileType::Png:
        if (pngDataCanFillPicture(data))
            return true;
        break;
    case ImageFileType::Gif:
        fillable = checkedProduct(data.size(), 3000 * 4);
        break;
    case ImageFileType::Bmp:
        fillable = checkedProduct(data.size(), 128 * 4);
        break;
    case ImageFileType::Pnm:
    case ImageFileType::Wbmp:
        fillable = checkedProduct(data.size(), 8 * 4);
        break;
    default:
        return true; // no bound of its own, or a reader that checks itself
    }
    if (fillable < 0 || dataCanFillPicture(pictureBytes, fillable))
        return true;
    *error = QStringLiteral("The file holds far too little data for its %1x%2 picture")
                 .arg(p.width)
                 .arg(p.height);
    return false;
}

struct Decoded
{
    QImage image;
    QString error;
    QString warning;
    int scale = 1;
    bool oriented = false; // the orientation was already applied
};

Decoded decode(ImageFileType type, const FileBytes &file, const QString &path,
               const QByteArray &qtName, const ReadOptions &options, const ImageParams &params,
               QSize storedTarget, MemoryReservation *reservation)
{
    Decoded d;
    const QByteArray &data = file.data;
    switch (type) {
    case ImageFileType::Jpeg: {
        const JpegDecodeResult j = decodeJpeg(data, JpegDecodeRequest{storedTarget, false, false});
        d.image = j.image;
        d.error = j.error;
        d.warning = j.warning;
        d.scale = j.scale;
        break;
    }
    case ImageFileType::Ico:
    case ImageFileType::Cur: {
        const IconDirectory dir = parseIconDirectory(data);
        if (!dir.ok())
            d.error = dir.error;
        else
            d.image = decodeIconEntry(data, dir, options.frame, &d.error);
        break;
    }
    case ImageFileType::Bmp: {
        const BmpPrepared b = prepareBmp(data);
        if (!b.error.isEmpty()) {
            d.error = b.error;
        } else if (!b.embedded.isEmpty()) {
            if (b.embedded.startsWith("\xFF\xD8")) {
                const JpegDecodeResult j =
                    decodeJpeg(b.embedded, JpegDecodeRequest{storedTarget, false, false});
                d.image = j.image;
                d.error = j.error;
                d.warning = j.warning;
                d.scale = j.scale;
            } else {
                d.image = qtDecode(b.embedded, "png", 0, &d.error);
            }
        } else {
            d.image = qtDecode(b.data, "bmp", 0, &d.error);
        }
        break;
    }
    case ImageFileType::Pcx: {
        const PcxDecodeResult p = decodePcx(data, ownReaderScale(params, options, storedTarget));
        d.image = p.image;
        d.error = p.error;
        d.warning = p.warning;
        d.scale = p.scale;
        break;
    }
    case ImageFileType::Dcx: {
        const PcxDecodeResult p =
            decodeDcx(data, options.frame, ownReaderScale(params, options, storedTarget));
        d.image = p.image;
        d.error = p.error;
        d.warning = p.warning;
        d.scale = p.scale;
        break;
    }
    case ImageFileType::Psd: {
        const PsdDecodeResult p = decodePsd(data, ownReaderScale(params, options, storedTarget));
        d.image = p.image;
        d.error = p.error;
        d.warning = p.warning;
        d.scale = p.scale;
        break;
    }
    case ImageFileType::Tga: {
        const TgaDecodeResult t = decodeTga(data, ownReaderScale(params, options, storedTarget));
        d.image = t.image;
        d.error = t.error;
        d.warning = t.warning;
        d.scale = t.scale;
        break;
    }
    case ImageFileType::Jp2:
    case ImageFileType::J2k: {
        const Jp2DecodeResult j =
            decodeJp2(data, type == ImageFileType::J2k, storedTarget, reservation);
        d.image = j.image;
        d.error = j.error;
        d.warning = j.warning;
        d.scale = j.scale;
        break;
    }
    case ImageFileType::Heif:
    case ImageFileType::Avif: {
        const HeifDecodeResult h = decodeHeif(data, options.frame, storedTarget, reservation);
        // A later image of the file is turned by its own EXIF block, not the
        // primary image's.
        d.oriented = options.frame > 0;
        d.image = d.oriented
                      ? applyExifOrientation(h.image, options.applyOrientation ? h.orientation : 1)
                      : h.image;
        d.error = h.error;
        d.scale = h.scale;
        break;
    }
    case ImageFileType::Jxl: {
        const JxlDecodeResult j = decodeJxl(data, options.frame, storedTarget, reservation);
        d.image = j.image;
        d.error = j.error;
        d.warning = j.warning;
        d.scale = j.scale;
        break;
    }
    case ImageFileType::Raw: {
        const RawDecodeResult r = decodeRaw(path, storedTarget, options.rawHalfSize, reservation);
        d.image = r.image;
        d.error = r.error;
        d.warning = r.warning;
        d.scale = r.scale;
        break;
    }
    case ImageFileType::Other:
        d.image = qtDecode(data, qtName.isEmpty() ? nullptr : qtName.constData(), options.frame,
                           &d.error);
        if (!d.image.isNull())
            convertToSrgb(d.image);
        break;
    case ImageFileType::Wmf:
    case ImageFileType::Emf:
    case ImageFileType::Unknown:
        d.error = unreadableText(type);
        break;
    default:
        d.image = qtDecode(data, qtFormat(type), options.frame, &d.error);
        if (!d.image.isNull())
            convertToSrgb(d.image);
        break;
    }
    if (d.image.isNull() && d.error.isEmpty())
        d.error = QStringLiteral("The picture could not be decoded");
    if (!d.image.isNull())
        d.error.clear();
    return d;
}

} // namespace

int reducedScaleForTarget(const QSize &fullSize, const QSize &target)
{
    if (!target.isValid() || target.isEmpty() || fullSize.isEmpty())
        return 1;
    const QSize fitted = fullSize.scaled(target, Qt::KeepAspectRatio).boundedTo(fullSize);
    int scale = 1;
    while (scale < 8) {
        const int next = scale * 2;
        const qint64 w = (qint64(fullSize.width()) + next - 1) / next;
        const qint64 h = (qint64(fullSize.height()) + next - 1) / next;
        if (w < fitted.width() || h < fitted.height())
            break;
        scale = next;
    }
    return scale;
}

QSize orientedSize(const QSize &size, int orientation)
{
    return orientation >= 5 && orientation <= 8 ? size.transposed() : size;
}

QImage applyExifOrientation(const QImage &image, int orientation)
{
    if (image.isNull())
        return image;
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

ReadResult readImage(const QString &path, const ReadOptions &options)
{
    ReadResult r;
    FileBytes file = readFile(path, kHeadBytes);
    if (!file.error.isEmpty()) {
        r.error = file.error;
        return r;
    }
    // Under a memory budget the file's bytes and the decode's peak are asked
    // for before they are held.
    MemoryReservation reservation(options.budget);
    const auto overBudget = [&] {
        r.error = QStringLiteral("The picture needs more memory than is set aside for reading it");
        return r;
    };
    if (!reservation.grow(file.data.size()))
        return overBudget();
    QByteArray qtName;
    const ImageFileType type = detect(file.data, path, &qtName);
    r.params.type = type;
    r.params.typeName = type == ImageFileType::Other ? QString::fromLatin1(qtName).toUpper()
                                                     : imageFileTypeName(type);
    // A drawing is never loaded: beside its head only the preview is read.
    // LibRaw reads a RAW file from disk as it goes.
    if (type != ImageFileType::Dwg && type != ImageFileType::Raw &&
        !reservation.grow(file.fileSize - file.data.size()))
        return overBudget();
    if (type == ImageFileType::Unknown || type == ImageFileType::Wmf ||
        type == ImageFileType::Emf) {
        r.error = unreadableText(type);
        return r;
    }
    // LibRaw reads RAW files itself and a drawing's preview is found through
    // its directory; everything else is decoded from memory.
    if (!file.complete && type != ImageFileType::Raw && type != ImageFileType::Dwg) {
        readRest(path, &file);
        if (!file.error.isEmpty()) {
            r.error = file.error;
            return r;
        }
    }

    if (type == ImageFileType::Jpeg) {
        if (options.frame != 0) {
            r.error = QStringLiteral("The file has no frame %1 (it has 1)").arg(options.frame + 1);
            return r;
        }
        // One pass gives the header, the EXIF block and the (reduced) picture.
        JpegDecodeRequest request{options.target, options.applyOrientation, false};
        request.reservation = &reservation;
        const JpegDecodeResult j = decodeJpeg(file.data, request);
        if (!j.headerOk || j.image.isNull()) {
            r.error = withType(r.params, j.error);
            return r;
        }
        ImageParams &p = r.params;
        p.width = j.info.width;
        p.height = j.info.height;
        p.bitsPerSample = 8;
        p.samplesPerPixel = j.info.components;
        p.dpiX = j.info.dpiX;
        p.dpiY = j.info.dpiY;
        p.frameCount = 1;
        mergeExif(j.info.exif, &p);
        const int orientation = options.applyOrientation ? p.orientation : 1;
        r.scale = j.scale;
        r.warning = j.warning;
        r.image = applyExifOrientation(j.image, orientation);
        r.fileSize = orientedSize(QSize(p.width, p.height), orientation);
        return r;
    }

    QString error;
    QImage preview; // a drawing's, decoded while its parameters were read
    if (!paramsFromData(type, file, path, qtName, &r.params, &error, nullptr, &preview)) {
        r.error = withType(r.params,
                           error.isEmpty() ? QStringLiteral("The file header is damaged") : error);
        return r;
    }
    if (options.frame < 0 || options.frame >= r.params.frameCount) {
        r.error = QStringLiteral("The file has no frame %1 (it has %2)")
                      .arg(options.frame + 1)
                      .arg(r.params.frameCount);
        return r;
    }

    if (options.frame == 0 && !plausibleSize(type, r.params, file.data, &error)) {
        r.error = withType(r.params, error);
        return r;
    }
    const int orientation = options.applyOrientation ? r.params.orientation : 1;
    const QSize storedTarget = orientedSize(options.target, orientation);
    if (!reservation.grow(decodeEstimate(type, r.params, options.frame, storedTarget)))
        return overBudget();
    Decoded d;
    if (!preview.isNull())
        d.image = preview;
    else
        d = decode(type, file, path, qtName, options, r.params, storedTarget, &reservation);
    if (d.image.isNull()) {
        r.error = withType(r.params, d.error);
        return r;
    }
    r.scale = d.scale;
    r.warning = d.warning;
    r.image = d.oriented ? d.image : applyExifOrientation(d.image, orientation);
    // The parameters describe the first frame; later pages and icon images
    // have sizes of their own (and are never read reduced).
    r.fileSize = options.frame > 0 && d.scale == 1
                     ? r.image.size()
                     : orientedSize(QSize(r.params.width, r.params.height), orientation);
    if (r.image.isNull())
        r.error = QStringLiteral("Out of memory while turning the picture");
    return r;
}

QImage readExifThumbnail(const QString &path, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return QImage();
    };
    QByteArray thumbnail;
    int orientation = 1;
    // A JPEG's EXIF segment is found by walking the segments at its start;
    // nothing else of the file is read. Other files go through their reader.
    const JpegExifSegment segment = readJpegExifSegment(path);
    if (segment.isJpeg) {
        const ExifThumbnailData exif = readExifThumbnailFromApp1(segment.app1);
        thumbnail = exif.jpeg;
        orientation = exif.orientation;
    } else {
        const FileBytes head = readFile(path, kHeadBytes);
        if (!head.error.isEmpty())
            return fail(head.error);
        QByteArray qtName;
        ImageParams params;
        params.type = detect(head.data, path, &qtName);
        params.typeName = params.type == ImageFileType::Other
                              ? QString::fromLatin1(qtName).toUpper()
                              : imageFileTypeName(params.type);
        ExifBlock exif;
        QString text;
        if (!paramsFromData(params.type, head, path, qtName, &params, &text, &exif))
            return fail(withType(
                params, text.isEmpty() ? QStringLiteral("The file header is damaged") : text));
        thumbnail = params.exifThumbnail;
        orientation = params.orientation;
        // The EXIF thumbnail is stored as the camera held it, also in files
        // whose decoder turns the picture itself.
        if (params.type == ImageFileType::Heif || params.type == ImageFileType::Avif ||
            params.type == ImageFileType::Jxl)
            orientation = exif.orientation;
    }
    if (thumbnail.isEmpty())
        return fail(QStringLiteral("The file has no EXIF thumbnail"));
    // Embedded thumbnails are small; one that claims otherwise is read reduced.
    const JpegDecodeResult j = decodeJpeg(thumbnail, JpegDecodeRequest{QSize(1024, 1024)});
    if (j.image.isNull())
        return fail(QStringLiteral("The EXIF thumbnail is damaged: %1").arg(j.error));
    if (error)
        error->clear();
    return applyExifOrientation(j.image, orientation);
}

const QStringList &readableExtensions()
{
    // The browser's image mask, less the metafiles nothing here reads, plus WebP.
    static const QStringList list{
        QStringLiteral("tif"), QStringLiteral("tiff"),  QStringLiteral("fax"),
        QStringLiteral("g3n"), QStringLiteral("g3f"),   QStringLiteral("xif"),
        QStringLiteral("gif"), QStringLiteral("jpg"),   QStringLiteral("jpeg"),
        QStringLiteral("jpe"), QStringLiteral("jif"),   QStringLiteral("pcx"),
        QStringLiteral("bmp"), QStringLiteral("dib"),   QStringLiteral("rle"),
        QStringLiteral("ico"), QStringLiteral("cur"),   QStringLiteral("png"),
        QStringLiteral("tga"), QStringLiteral("targa"), QStringLiteral("vda"),
        QStringLiteral("icb"), QStringLiteral("vst"),   QStringLiteral("pix"),
        QStringLiteral("pxm"), QStringLiteral("ppm"),   QStringLiteral("pgm"),
        QStringLiteral("pbm"), QStringLiteral("wbmp"),  QStringLiteral("jp2"),
        QStringLiteral("j2k"), QStringLiteral("jpc"),   QStringLiteral("j2c"),
        QStringLiteral("dcx"), QStringLiteral("crw"),   QStringLiteral("cr2"),
        QStringLiteral("nef"), QStringLiteral("raw"),   QStringLiteral("pef"),
        QStringLiteral("raf"), QStringLiteral("x3f"),   QStringLiteral("bay"),
        QStringLiteral("orf"), QStringLiteral("sre"),   QStringLiteral("mrw"),
        QStringLiteral("dcr"), QStringLiteral("psd"),   QStringLiteral("webp"),
        // HEIF (phones' HEIC), AVIF and JPEG XL.
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("hif"),
        QStringLiteral("avif"), QStringLiteral("jxl"),
        // Today's camera RAW files.
        QStringLiteral("cr3"), QStringLiteral("dng"), QStringLiteral("arw"),
        QStringLiteral("nrw"), QStringLiteral("srw"), QStringLiteral("rw2"),
        QStringLiteral("rwl"), QStringLiteral("sr2"), QStringLiteral("srf"),
        QStringLiteral("3fr"), QStringLiteral("fff"), QStringLiteral("iiq"),
        QStringLiteral("erf"), QStringLiteral("mef"), QStringLiteral("mos"),
        QStringLiteral("kdc"), QStringLiteral("k25"), QStringLiteral("gpr"),
    };
    return list;
}

bool isReadableImage(const QString &path)
{
    return readableExtensions().contains(lowerSuffix(path));
}
