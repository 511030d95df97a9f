#include "imagereader.h"

#include "bmpsupport.h"
#include "colorprofile.h"
#include "decodelimits.h"
#include "documentwriter.h"
#include "exifblock.h"
#include "formatdetect.h"
#include "gifwriter.h"
#include "headerprobe.h"
#include "icodirectory.h"
#include "jp2codec.h"
#include "jpegcodec.h"
#include "memorybudget.h"
#include "pcxcodec.h"
#include "psdreader.h"
#include "rawreader.h"
#include "safesave.h"
#include "tgacodec.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <cstring>
#include <limits>
#include <mutex>

// The reader picks the format from the file's first bytes, then goes to the
// fast or format-specific path: libjpeg-turbo for JPEG (DCT-scaled reduced
// reads), LibRaw for camera RAW, OpenJPEG for JPEG 2000, small readers of our
// own for PCX/DCX, PSD, TGA and the icon directory, and Qt's image plugins
// for the rest. Orientation and colour profiles are applied here, once, for
// every format.

namespace {

// What a parameters-only read looks at: enough for every header we parse
// (a JPEG's EXIF and ICC segments come before its frame header).
constexpr qint64 kHeadBytes = 1 << 20;
// Files larger than this are not read into memory at all.
constexpr qint64 kMaxFileBytes = qint64(2) << 30;
// Icon files are small; a directory claiming more is read only this far.
constexpr qint64 kMaxIconFileBytes = 64 << 20;

void setUpQtReaders()
{
    // Qt refuses pictures over 128 MB by default, which is a 6000 x 5600
    // picture; scanned pages and panoramas are larger. The limit is
    // process-wide in Qt, so it is raised once here, for every reader.
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() > 0 && QImageReader::allocationLimit() < 1024)
            QImageReader::setAllocationLimit(1024);
    });
}

struct FileBytes
{
    QByteArray data;
    qint64 fileSize = 0;
    bool complete = false;
    QString error;
};

FileBytes readFile(const QString &path, qint64 maxBytes)
{
    FileBytes f;
    const QFileInfo info(path);
    if (!info.exists()) {
        f.error = QStringLiteral("The file does not exist");
        return f;
    }
    if (info.isDir()) {
        f.error = QStringLiteral("The path names a folder, not a file");
        return f;
    }
    // Opening a named pipe blocks until someone writes to it; sockets and
    // devices hold no picture either.
    if (!info.isFile()) {
        f.error = QStringLiteral("The path names a pipe, socket or device, not a file");
        return f;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = QStringLiteral("The file cannot be opened: %1").arg(file.errorString());
        return f;
    }
    f.fileSize = file.size();
    if (f.fileSize == 0) {
        f.error = QStringLiteral("The file is empty");
        return f;
    }
    if (maxBytes >= f.fileSize && f.fileSize > kMaxFileBytes) {
        f.error = QStringLiteral("The file is too large to read");
        return f;
    }
    f.data = file.read(std::min(maxBytes, f.fileSize));
    f.complete = f.data.size() == f.fileSize;
    if (f.data.isEmpty()) {
        f.error = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return f;
    }
    return f;
}

// The rest of a file whose head was read, appended to it.
void readRest(const QString &path, FileBytes *f)
{
    if (f->complete)
        return;
    if (f->fileSize > kMaxFileBytes) {
        f->error = QStringLiteral("The file is too large to read");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(f->data.size())) {
        f->error = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return;
    }
    // Read straight behind the head: appending a second buffer would hold
    // the file twice for a moment.
    const qint64 head = f->data.size();
    f->data.reserve(qsizetype(f->fileSize)); // exactly: resize alone rounds up to a power of two
    f->data.resize(qsizetype(f->fileSize));
    const qint64 n = file.read(f->data.data() + head, f->fileSize - head);
    // The file may have changed in between; what was read is what counts.
    f->data.truncate(qsizetype(head + std::max<qint64>(n, 0)));
    f->fileSize = f->data.size();
    f->complete = true;
}

const char *qtFormat(ImageFileType type)
{
    switch (type) {
    case ImageFileType::Tiff:
        return "tiff";
    case ImageFileType::Gif:
        return "gif";
    case ImageFileType::Png:
        return "png";
    case ImageFileType::Bmp:
        return "bmp";
    case ImageFileType::Ico:
        return "ico";
    case ImageFileType::Cur:
        return "cur";
    case ImageFileType::Pnm:
        return "ppm";
    case ImageFileType::Wbmp:
        return "wbmp";
    case ImageFileType::WebP:
        return "webp";
    default:
        return nullptr;
    }
}

// Samples from a QImage format, for formats whose header we leave to Qt.
void depthFromQtFormat(QImage::Format format, ImageParams *p)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        p->bitsPerSample = 1;
        p->samplesPerPixel = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        p->bitsPerSample = 8;
        p->samplesPerPixel = 1;
        break;
    case QImage::Format_Grayscale16:
        p->bitsPerSample = 16;
        p->samplesPerPixel = 1;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        p->bitsPerSample = 8;
        p->samplesPerPixel = 3;
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        p->bitsPerSample = 8;
        p->samplesPerPixel = 4;
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        p->bitsPerSample = 16;
        p->samplesPerPixel = 4;
        break;
    case QImage::Format_RGBX64:
        p->bitsPerSample = 16;
        p->samplesPerPixel = 3;
        break;
    default:
        break;
    }
}

// Size, frame count and depth through Qt's plugin, decoding nothing.
bool qtParams(const QByteArray &data, const char *format, ImageParams *p, QString *error)
{
    setUpQtReaders();
    QByteArray bytes = data;
    {
        // A fresh reader for the count: Qt's TIFF plugin counts only before anything else was
        // asked.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader counter(&buffer, format);
        p->frameCount = std::max(1, counter.imageCount());
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    if (!format)
        reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        if (!reader.canRead()) {
            *error = QStringLiteral("Unknown or unsupported file format");
            return false;
        }
        // Some plugins only know the size after decoding.
        const QImage image = reader.read();
        if (image.isNull()) {
            *error = reader.errorString();
            return false;
        }
        p->width = image.width();
        p->height = image.height();
        depthFromQtFormat(image.format(), p);
        return true;
    }
    p->width = size.width();
    p->height = size.height();
    if (!p->bitsPerSample)
        depthFromQtFormat(reader.imageFormat(), p);
    return true;
}

void iconParams(const IconDirectory &dir, ImageParams *p)
{
    for (const IconEntry &e : dir.entries)
        p->icons.append(e.info);
    p->frameCount = int(dir.entries.size());
    if (!dir.entries.isEmpty()) {
        const IconImageInfo &first = dir.entries.first().info;
        p->width = first.width;
        p->height = first.height;
        const int bpp = first.bitsPerPixel;
        p->bitsPerSample = bpp >= 24 ? 8 : bpp;
        p->samplesPerPixel = bpp == 32 ? 4 : bpp == 24 ? 3 : 1;
    }
}

void mergeExif(const ExifBlock &exif, ImageParams *p, bool takeOrientation = true)
{
    if (!exif.hasExif)
        return;
    p->hasExif = true;
    p->exifThumbnail = exif.thumbnail;
    if (takeOrientation && exif.orientation)
        p->orientation = exif.orientation;
    if (p->dpiX <= 0 && exif.dpiX > 0) {
        p->dpiX = exif.dpiX;
        p->dpiY = exif.dpiY;
    }
    if (!p->bitsPerSample && exif.bitsPerSample)
        p->bitsPerSample = exif.bitsPerSample;
    if (!p->samplesPerPixel && exif.samplesPerPixel)
        p->samplesPerPixel = exif.samplesPerPixel;
}

bool hasExifSupport(ImageFileType type)
{
    return type == ImageFileType::Tiff || type == ImageFileType::Png ||
           type == ImageFileType::WebP || type == ImageFileType::Psd ||
           type == ImageFileType::Jp2 || type == ImageFileType::Raw;
}

QString unreadableText(ImageFileType type)
{
    if (type == ImageFileType::Wmf)
        return QStringLiteral(
            "Windows metafiles (WMF) cannot be read: no reader for them is available");
    if (type == ImageFileType::Emf)
        return QStringLiteral(
            "Enhanced metafiles (EMF) cannot be read: no reader for them is available");
    return QStringLiteral("Unknown or unsupported file format");
}

// The type of a file, asking Qt's plugins when no signature of ours matched.
ImageFileType detect(const QByteArray &head, const QString &path, QByteArray *qtName)
{
    const ImageFileType type = detectImageFileType(head, path);
    if (type != ImageFileType::Unknown)
        return type;
    setUpQtReaders();
    QByteArray bytes = head;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.canRead() && !reader.format().isEmpty()) {
        *qtName = reader.format();
        // Icons always go through our own directory reader.
        if (*qtName == "ico")
            return ImageFileType::Ico;
        if (*qtName == "cur")
            return ImageFileType::Cur;
        return ImageFileType::Other;
    }
    return ImageFileType::Unknown;
}

// The parameters of a file whose bytes (all, or the head) are in memory.
bool paramsFromData(ImageFileType type, const FileBytes &file, const QString &path,
                    const QByteArray &qtName, ImageParams *p, QString *error,
                    ExifBlock *exifOut = nullptr)
{
    const QByteArray &data = file.data;
    ExifBlock exif;
    bool ok = false;
    switch (type) {
    case ImageFileType::Jpeg: {
        JpegDecodeResult j = decodeJpeg(data, JpegDecodeRequest{QSize(), true, true});
        if (!j.headerOk && !file.complete) {
            const FileBytes whole = readFile(path, kMaxFileBytes);
            j = decodeJpeg(whole.data, JpegDecodeRequest{QSize(), true, true});
        }
        if (!j.headerOk) {
            *error = j.error;
            return false;
        }
        p->width = j.info.width;
        p->height = j.info.height;
        p->bitsPerSample = 8;
        p->samplesPerPixel = j.info.components;
        p->dpiX = j.info.dpiX;
        p->dpiY = j.info.dpiY;
        p->frameCount = 1;
        exif = j.info.exif;
        ok = true;
        break;
    }
    case ImageFileType::Png:
        ok = readPngParams(data, p, error);
        break;
    case ImageFileType::Gif:
        ok = readGifParams(data, p, error);
        if (ok) {
            ImageParams counted;
            const FileBytes whole = file.complete ? file : readFile(path, kMaxFileBytes);
            QString ignored;
            if (qtParams(whole.data, "gif", &counted, &ignored))
                p->frameCount = counted.frameCount;
            else
                p->frameCount = 1;
        }
        break;
    case ImageFileType::Tiff:
    case ImageFileType::WebP:
    case ImageFileType::Wbmp:
    case ImageFileType::Other: {
        if (type == ImageFileType::WebP)
            readWebpParams(data, p, error);
        // Page counts and sizes need the whole file for TIFF and animated WebP.
        const FileBytes whole = file.complete ? file : readFile(path, kMaxFileBytes);
        if (!whole.error.isEmpty()) {
            *error = whole.error;
            return false;
        }
        const QByteArray format =
            type == ImageFileType::Other ? qtName : QByteArray(qtFormat(type));
        ok = qtParams(whole.data, format.isEmpty() ? nullptr : format.constData(), p, error);
        if (type == ImageFileType::Wbmp) {
            p->bitsPerSample = 1;
            p->samplesPerPixel = 1;
        }
        if (ok && hasExifSupport(type))
            exif = readExifFromBuffer(whole.data);
        break;
    }
    case ImageFileType::Pnm:
        ok = readPnmParams(data, p, error);
        break;
    case ImageFileType::Bmp:
        ok = readBmpParams(data, p, error);
        break;
    case ImageFileType::Ico:
    case ImageFileType::Cur: {
        const FileBytes whole = file.complete ? file : readFile(path, kMaxIconFileBytes);
        const IconDirectory dir = parseIconDirectory(whole.data);
        if (!dir.ok()) {
            *error = dir.error;
            return false;
        }
        iconParams(dir, p);
        ok = true;
        break;
    }
    case ImageFileType::Pcx:
        ok = readPcxParams(data, p, error);
        break;
    case ImageFileType::Dcx: {
        const FileBytes whole = file.complete ? file : readFile(path, kMaxFileBytes);
        ok = readDcxParams(whole.data, p, error);
        break;
    }
    case ImageFileType::Psd:
        ok = readPsdParams(data, p, error);
        if (ok) {
            // The EXIF block sits in the resources, near the start.
            exif = readPsdExif(data);
            if (!exif.hasExif && !file.complete)
                exif = readExifFromFile(path);
        }
        break;
    case ImageFileType::Tga:
        ok = readTgaParams(data, p, error);
        break;
    case ImageFileType::Jp2:
    case ImageFileType::J2k: {
        const bool codestream = type == ImageFileType::J2k;
        ok = readJp2Params(data, codestream, p, error);
        if (!ok && !file.complete) {
            const FileBytes whole = readFile(path, kMaxFileBytes);
            error->clear();
            ok = readJp2Params(whole.data, codestream, p, error);
        }
        if (ok && type == ImageFileType::Jp2)
            exif = file.complete ? readExifFromBuffer(data) : readExifFromFile(path);
        break;
    }
    case ImageFileType::Raw:
        ok = readRawParams(path, p, error);
        if (ok) {
            exif = readExifFromFile(path);
            // LibRaw knows the camera's turn better than a maker's EXIF.
            exif.orientation = 0;
        }
        break;
    case ImageFileType::Wmf:
    case ImageFileType::Emf:
    case ImageFileType::Unknown:
        *error = unreadableText(type);
        return false;
    }
    if (!ok)
        return false;
    if (p->frameCount < 1)
        p->frameCount = 1;
    mergeExif(exif, p);
    if (exifOut)
        *exifOut = exif;
    return true;
}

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
        // The 16-bit raw data, the developed half-size picture, ours.
        return full / 2 + full / 2 + reduced;
    default:
        // Qt's readers decode the whole picture; what is made of it after
        // (turned, scaled to the thumbnail) is far smaller or shares it.
        return full + full / 4;
    }
}

// How many bytes of 32-bit pixels a PNG's IDAT chunks can give at the most:
// deflate expands about 1032 times, and each pixel takes its bits of that.
qint64 pngFillableBytes(const QByteArray &data)
{
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    if (size < 33)
        return 0;
    static const int samplesOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    const int depth = d[24], colourType = d[25];
    const int bitsPerPixel =
        std::max(1, (colourType <= 6 ? samplesOfType[colourType] : 4) * std::max(depth, 1));
    qint64 idat = 0;
    for (qint64 pos = 8; pos + 12 <= size;) {
        const qint64 length = qint64(quint32(d[pos]) << 24 | quint32(d[pos + 1]) << 16 |
                                     quint32(d[pos + 2]) << 8 | d[pos + 3]);
        if (memcmp(d + pos + 4, "IDAT", 4) == 0)
            idat += std::min(length, size - pos - 8);
        if (memcmp(d + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    const qint64 inflated = maxInflatedBytes(idat);
    return inflated > std::numeric_limits<qint64>::max() / 32 ? inflated
                                                              : inflated * 8 / bitsPerPixel * 4;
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
    qint64 fillable = 0;
    switch (type) {
    case ImageFileType::Png:
        fillable = pngFillableBytes(data);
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
    case ImageFileType::Raw: {
        const RawDecodeResult r = decodeRaw(path, storedTarget, options.rawHalfSize);
        d.image = r.image;
        d.error = r.error;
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

QString withType(const ImageParams &p, const QString &error)
{
    if (p.typeName.isEmpty() || error.contains(p.typeName))
        return error;
    return QStringLiteral("%1: %2").arg(p.typeName, error);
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

ParamsResult readImageParams(const QString &path)
{
    ParamsResult r;
    const FileBytes head = readFile(path, kHeadBytes);
    if (!head.error.isEmpty()) {
        r.error = head.error;
        return r;
    }
    QByteArray qtName;
    const ImageFileType type = detect(head.data, path, &qtName);
    r.params.type = type;
    r.params.typeName = type == ImageFileType::Other ? QString::fromLatin1(qtName).toUpper()
                                                     : imageFileTypeName(type);
    QString error;
    if (!paramsFromData(type, head, path, qtName, &r.params, &error)) {
        r.error = withType(r.params,
                           error.isEmpty() ? QStringLiteral("The file header is damaged") : error);
        return r;
    }
    return r;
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
    if (!reservation.grow(file.fileSize))
        return overBudget();
    QByteArray qtName;
    const ImageFileType type = detect(file.data, path, &qtName);
    r.params.type = type;
    r.params.typeName = type == ImageFileType::Other ? QString::fromLatin1(qtName).toUpper()
                                                     : imageFileTypeName(type);
    if (type == ImageFileType::Unknown || type == ImageFileType::Wmf ||
        type == ImageFileType::Emf) {
        r.error = unreadableText(type);
        return r;
    }
    // LibRaw reads RAW files itself; everything else is decoded from memory.
    if (!file.complete && type != ImageFileType::Raw) {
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
    if (!paramsFromData(type, file, path, qtName, &r.params, &error)) {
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
    Decoded d = decode(type, file, path, qtName, options, r.params, storedTarget, &reservation);
    if (d.image.isNull()) {
        r.error = withType(r.params, d.error);
        return r;
    }
    r.scale = d.scale;
    r.warning = d.warning;
    r.image = applyExifOrientation(d.image, orientation);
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
    const ParamsResult params = readImageParams(path);
    if (!params.ok())
        return fail(params.error);
    if (params.params.exifThumbnail.isEmpty())
        return fail(QStringLiteral("The file has no EXIF thumbnail"));
    // Embedded thumbnails are small; one that claims otherwise is read reduced.
    const JpegDecodeResult j =
        decodeJpeg(params.params.exifThumbnail, JpegDecodeRequest{QSize(1024, 1024)});
    if (j.image.isNull())
        return fail(QStringLiteral("The EXIF thumbnail is damaged: %1").arg(j.error));
    if (error)
        error->clear();
    return applyExifOrientation(j.image, params.params.orientation);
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
    };
    return list;
}

bool isReadableImage(const QString &path)
{
    return readableExtensions().contains(lowerSuffix(path));
}

const QStringList &writableExtensions()
{
    static const QStringList list{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"),  QStringLiteral("jpe"),
        QStringLiteral("jif"),  QStringLiteral("png"),   QStringLiteral("bmp"),
        QStringLiteral("dib"),  QStringLiteral("tif"),   QStringLiteral("tiff"),
        QStringLiteral("gif"),  QStringLiteral("pbm"),   QStringLiteral("pgm"),
        QStringLiteral("ppm"),  QStringLiteral("pxm"),   QStringLiteral("ico"),
        QStringLiteral("tga"),  QStringLiteral("targa"), QStringLiteral("vda"),
        QStringLiteral("icb"),  QStringLiteral("vst"),   QStringLiteral("pix"),
        QStringLiteral("wbmp"), QStringLiteral("jp2"),   QStringLiteral("j2k"),
        QStringLiteral("jpc"),  QStringLiteral("j2c"),   QStringLiteral("pcx"),
        QStringLiteral("dcx"),  QStringLiteral("pdf"),   QStringLiteral("ps"),
        QStringLiteral("eps"),  QStringLiteral("webp"),
    };
    return list;
}

namespace {

QByteArray qtEncode(const QImage &image, const char *format, int quality, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "tiff") == 0)
        writer.setCompression(1); // LZW
    else if (qstrcmp(format, "webp") == 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        *error = writer.errorString();
        return {};
    }
    return bytes;
}

QByteArray encode(const QImage &image, const QString &suffix, const WriteOptions &options,
                  const QString &path, QString *error)
{
    static const QStringList jpeg{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("jpe"), QStringLiteral("jif")};
    static const QStringList tga{QStringLiteral("tga"), QStringLiteral("targa"),
                                 QStringLiteral("vda"), QStringLiteral("icb"),
                                 QStringLiteral("vst"), QStringLiteral("pix")};
    static const QStringList jp2{QStringLiteral("jp2"), QStringLiteral("j2k"),
                                 QStringLiteral("jpc"), QStringLiteral("j2c")};
    if (jpeg.contains(suffix))
        return encodeJpeg(image, options.jpegQuality, error);
    if (tga.contains(suffix))
        return encodeTga(image);
    if (jp2.contains(suffix))
        return encodeJp2(image, suffix != QLatin1String("jp2"), error);
    if (suffix == QLatin1String("gif"))
        return encodeGif(image);
    if (suffix == QLatin1String("pcx"))
        return encodePcx(image);
    if (suffix == QLatin1String("dcx"))
        return encodeDcx(image);
    if (suffix == QLatin1String("pdf"))
        return encodePdf(image, error);
    if (suffix == QLatin1String("ps") || suffix == QLatin1String("eps"))
        return encodePostScript(image, QFileInfo(path).fileName());
    if (suffix == QLatin1String("png"))
        return qtEncode(image, "png", options.jpegQuality, error);
    if (suffix == QLatin1String("bmp") || suffix == QLatin1String("dib"))
        return qtEncode(image, "bmp", options.jpegQuality, error);
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return qtEncode(image, "tiff", options.jpegQuality, error);
    if (suffix == QLatin1String("ppm") || suffix == QLatin1String("pxm"))
        return qtEncode(image, "ppm", options.jpegQuality, error);
    if (suffix == QLatin1String("pgm") || suffix == QLatin1String("pbm") ||
        suffix == QLatin1String("wbmp") || suffix == QLatin1String("webp"))
        return qtEncode(image, suffix.toLatin1().constData(), options.jpegQuality, error);
    if (suffix == QLatin1String("ico")) {
        // An icon directory cannot describe images over 256 pixels a side.
        const QImage icon =
            image.width() > 256 || image.height() > 256
                ? image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image;
        return qtEncode(icon, "ico", options.jpegQuality, error);
    }
    *error = QStringLiteral("Pictures cannot be saved as .%1 files").arg(suffix);
    return {};
}

} // namespace

bool writeImage(const QImage &image, const QString &path, const WriteOptions &options,
                QString *error)
{
    QString text;
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("There is no picture to save"));
    const QString suffix = lowerSuffix(path);
    if (!writableExtensions().contains(suffix))
        return fail(QStringLiteral("Pictures cannot be saved as .%1 files").arg(suffix));

    // Encode first: a failing encoder leaves nothing behind on disk.
    const QByteArray bytes = encode(image, suffix, options, path, &text);
    if (bytes.isEmpty())
        return fail(text.isEmpty()
                        ? QStringLiteral("The picture could not be encoded as .%1").arg(suffix)
                        : text);

    // Every byte reaches the disk before the old file is replaced.
    if (!writeFileAtomically(path, bytes, &text))
        return fail(text);
    if (error)
        error->clear();
    return true;
}
