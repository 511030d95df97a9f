#include "imagereaderinternal.h"

#include "bmpsupport.h"
#include "dwgpreview.h"
#include "exifblock.h"
#include "formatdetect.h"
#include "headerprobe.h"
#include "heifcodec.h"
#include "icodirectory.h"
#include "jp2codec.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "pcxcodec.h"
#include "psdreader.h"
#include "rawreader.h"
#include "tgacodec.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <mutex>

// Reading a file's bytes, telling its type from them and reading its
// parameters without decoding the picture.

using namespace ImageReading;

namespace {

// Icon files are small; a directory claiming more is read only this far.
constexpr qint64 kMaxIconFileBytes = 64 << 20;

} // namespace

namespace ImageReading {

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

} // namespace ImageReading

namespace {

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

bool hasExifSupport(ImageFileType type)
{
    return type == ImageFileType::Tiff || type == ImageFileType::Png ||
           type == ImageFileType::WebP || type == ImageFileType::Psd ||
           type == ImageFileType::Jp2 || type == ImageFileType::Raw;
}

} // namespace

namespace ImageReading {

void mergeExif(const ExifBlock &exif, ImageParams *p, bool takeOrientation)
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
                    const QByteArray &qtName, ImageParams *p, QString *error, ExifBlock *exifOut,
                    QImage *pictureOut)
{
    const QByteArray &data = file.data;
    ExifBlock exif;
    bool exifTurns = true; // the EXIF orientation says how to turn the picture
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
    case ImageFileType::Dwg: {
        // The preview is found through the drawing's own directory; the
        // drawing itself is never loaded.
        QImage preview;
        ok = loadDwgPreview(preview, path, error);
        if (ok) {
            p->width = preview.width();
            p->height = preview.height();
            depthFromQtFormat(preview.format(), p);
            if (pictureOut)
                *pictureOut = preview;
        }
        break;
    }
    case ImageFileType::Heif:
    case ImageFileType::Avif:
    case ImageFileType::Jxl: {
        // Their boxes may lie anywhere in the file: it is read whole.
        const FileBytes whole = file.complete ? file : readFile(path, kMaxFileBytes);
        if (!whole.error.isEmpty()) {
            *error = whole.error;
            return false;
        }
        QByteArray tiff;
        ok = type == ImageFileType::Jxl ? readJxlParams(whole.data, p, error, &tiff)
                                        : readHeifParams(whole.data, p, error, &tiff);
        if (ok && !tiff.isEmpty())
            exif = readExifFromApp1(QByteArray("Exif\0\0", 6) + tiff);
        // The decoders turn JPEG XL pictures and HEIF pictures that carry
        // turns of their own; only a HEIF file without them is turned by its
        // EXIF orientation.
        exifTurns = type != ImageFileType::Jxl && !heifHasTransformations(whole.data);
        break;
    }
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
    mergeExif(exif, p, exifTurns);
    if (exifOut)
        *exifOut = exif;
    return true;
}

QString withType(const ImageParams &p, const QString &error)
{
    if (p.typeName.isEmpty() || error.contains(p.typeName))
        return error;
    return QStringLiteral("%1: %2").arg(p.typeName, error);
}

} // namespace ImageReading

QByteArray readContainerExif(const QString &path, bool *isContainer)
{
    if (isContainer)
        *isContainer = false;
    const FileBytes head = readFile(path, 64);
    if (!head.error.isEmpty())
        return {};
    const ImageFileType type = detectImageFileType(head.data, path);
    if (type != ImageFileType::Heif && type != ImageFileType::Avif && type != ImageFileType::Jxl)
        return {};
    if (isContainer)
        *isContainer = true;
    const FileBytes whole = readFile(path, kMaxFileBytes);
    ImageParams p;
    QString error;
    QByteArray tiff;
    if (whole.error.isEmpty()) {
        if (type == ImageFileType::Jxl)
            readJxlParams(whole.data, &p, &error, &tiff);
        else
            readHeifParams(whole.data, &p, &error, &tiff);
    }
    return tiff;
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
