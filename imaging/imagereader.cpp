#include "imagereader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

// A first reader on top of QImageReader; the format-specific fast paths
// (libjpeg-turbo scaling, LibRaw, EXIF through Exiv2, our own small readers)
// come in beside it.

namespace {

ImageFileType typeFromFormat(const QByteArray &f)
{
    static const QHash<QByteArray, ImageFileType> types{
        {"tif", ImageFileType::Tiff}, {"tiff", ImageFileType::Tiff}, {"gif", ImageFileType::Gif},
        {"jpg", ImageFileType::Jpeg}, {"jpeg", ImageFileType::Jpeg}, {"bmp", ImageFileType::Bmp},
        {"ico", ImageFileType::Ico},  {"cur", ImageFileType::Cur},   {"png", ImageFileType::Png},
        {"tga", ImageFileType::Tga},  {"pbm", ImageFileType::Pnm},   {"pgm", ImageFileType::Pnm},
        {"ppm", ImageFileType::Pnm},  {"wbmp", ImageFileType::Wbmp}, {"webp", ImageFileType::WebP},
    };
    return types.value(f.toLower(), f.isEmpty() ? ImageFileType::Unknown : ImageFileType::Other);
}

} // namespace

ParamsResult ReadImageParams(const QString &path)
{
    ParamsResult r;
    QImageReader reader(path);
    if (!reader.canRead()) {
        r.error = reader.errorString();
        return r;
    }
    const QSize size = reader.size();
    r.params.type = typeFromFormat(reader.format());
    r.params.typeName = QString::fromLatin1(reader.format()).toUpper();
    r.params.width = size.width();
    r.params.height = size.height();
    r.params.frameCount = std::max(1, reader.imageCount());
    return r;
}

ReadResult ReadImage(const QString &path, const ReadOptions &options)
{
    ReadResult r;
    QImageReader reader(path);
    reader.setAutoTransform(options.applyOrientation);
    if (options.frame > 0 && !reader.jumpToImage(options.frame)) {
        r.error = QStringLiteral("The file has no frame %1").arg(options.frame);
        return r;
    }
    r.image = reader.read();
    if (r.image.isNull())
        r.error = reader.errorString();
    r.fileSize = r.image.size();
    return r;
}

QImage ReadExifThumbnail(const QString &, QString *)
{
    return QImage();
}

const QStringList &ReadableExtensions()
{
    static const QStringList list = [] {
        QStringList l;
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            l << QString::fromLatin1(f).toLower();
        return l;
    }();
    return list;
}

bool IsReadableImage(const QString &path)
{
    return ReadableExtensions().contains(QFileInfo(path).suffix().toLower());
}

const QStringList &WritableExtensions()
{
    static const QStringList list = [] {
        QStringList l;
        for (const QByteArray &f : QImageWriter::supportedImageFormats())
            l << QString::fromLatin1(f).toLower();
        return l;
    }();
    return list;
}

bool WriteImage(const QImage &image, const QString &path, const WriteOptions &options, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, QFileInfo(path).suffix().toLower().toLatin1());
    writer.setQuality(options.jpegQuality);
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
