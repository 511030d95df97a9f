#include "sharedthumbnails.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int LargestSharedSize = 1024;
const char *const SoftwareName = "Orvane";

// Makes path and any missing parent, each 0700 as the standard asks; a
// folder that exists keeps its permissions.
bool makePrivateFolder(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makePrivateFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

void appendBigEndian(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The keys as plain tEXt chunks right after the header, where readers find
// them before the pixels. (Qt's writer compresses long values into zTXt,
// which not every reader of the standard takes.)
QByteArray withTextChunks(const QByteArray &png,
                          const QList<std::pair<QByteArray, QByteArray>> &keys)
{
    constexpr int HeaderEnd = 8 + 8 + 13 + 4; // signature, then the IHDR chunk
    if (png.size() < HeaderEnd || png.mid(12, 4) != "IHDR")
        return {};
    QByteArray out = png.left(HeaderEnd);
    for (const auto &[key, value] : keys) {
        const QByteArray body = "tEXt" + key + '\0' + value;
        appendBigEndian(out, quint32(body.size() - 4));
        out += body;
        appendBigEndian(out, quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()),
                                             uInt(body.size()))));
    }
    out += png.mid(HeaderEnd);
    return out;
}

// Thumb::MTime as written by others: whole seconds, now and then with a
// fraction.
bool sameModificationTime(const QString &text, qint64 mtime)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole == mtime;
    const double seconds = text.trimmed().toDouble(&ok);
    return ok && qint64(seconds) == mtime;
}

} // namespace

QString sharedThumbnailRoot()
{
    const QString off = qEnvironmentVariable("ORVANE_SHARED_THUMBNAILS").trimmed().toLower();
    if (off == u"0" || off == u"off" || off == u"no" || off == u"false")
        return {};
    // A relative XDG_CACHE_HOME is not a cache folder: it is ignored, as
    // other desktop programs ignore it.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        return QDir::cleanPath(cache + QStringLiteral("/thumbnails"));
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == u"/")
        return {};
    return QDir::cleanPath(home + QStringLiteral("/.cache/thumbnails"));
}

int sharedThumbnailSizeFor(int cellPixels)
{
    for (const SharedThumbnailSize &s : SharedThumbnailSizes)
        if (s.pixels >= cellPixels)
            return s.pixels;
    return LargestSharedSize;
}

QList<int> sharedThumbnailReadOrder(int cellPixels)
{
    QList<int> order;
    for (const SharedThumbnailSize &s : SharedThumbnailSizes)
        if (s.pixels >= cellPixels)
            order << s.pixels;
    for (auto it = std::rbegin(SharedThumbnailSizes); it != std::rend(SharedThumbnailSizes); ++it)
        if (it->pixels < cellPixels)
            order << it->pixels;
    return order;
}

QString sharedThumbnailFolderName(int pixels)
{
    for (const SharedThumbnailSize &s : SharedThumbnailSizes)
        if (s.pixels == pixels)
            return QLatin1String(s.folder);
    return {};
}

QByteArray sharedThumbnailUri(const QString &absolutePath)
{
    // Escaped as the desktop's file managers escape a local path, so that the
    // name is the same whoever made the thumbnail: the bytes of the path, with
    // everything but letters, digits and -._~!$&'()*+,/:=@ as %XX. (QUrl
    // leaves ";", "[" and "]" as they are, which gives other names.)
    static constexpr char Kept[] = "-._~!$&'()*+,/:=@";
    const QByteArray bytes = QFile::encodeName(absolutePath);
    QByteArray uri = "file://";
    uri.reserve(7 + bytes.size() * 3);
    for (const char c : bytes) {
        const auto u = quint8(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            (u != 0 && std::strchr(Kept, c))) {
            uri += c;
        } else {
            uri += '%';
            uri += "0123456789ABCDEF"[u >> 4];
            uri += "0123456789ABCDEF"[u & 15];
        }
    }
    return uri;
}

QString sharedThumbnailName(const QByteArray &uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

SharedThumbnailFile describeSharedThumbnailFile(const QString &path, const QString &root)
{
    SharedThumbnailFile f;
    if (root.isEmpty() || path.isEmpty())
        return f;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isFile())
        return f;
    // The root itself may be reached through a link.
    for (const QString &r : {root, QFileInfo(root).canonicalFilePath()}) {
        if (!r.isEmpty() && canonical.startsWith(r + u'/'))
            return f;
    }
    // Named by the path as browsed, links and all, as file managers name it:
    // a photo in a linked folder has the thumbnail they made for it there.
    f.path = QDir::cleanPath(info.absoluteFilePath());
    f.mtime = info.lastModified().toSecsSinceEpoch();
    f.size = info.size();
    f.uri = sharedThumbnailUri(f.path);
    return f;
}

QImage readSharedThumbnail(const QString &root, const SharedThumbnailFile &file, int cellPixels)
{
    if (root.isEmpty() || !file.isValid())
        return {};
    const QString name = sharedThumbnailName(file.uri);
    const QString uri = QString::fromLatin1(file.uri);
    for (const int pixels : sharedThumbnailReadOrder(cellPixels)) {
        // Most files have none, and a failed open is the cheap way to find
        // out. Anything but a plain file (a pipe would block) is no thumbnail.
        const QByteArray path =
            QFile::encodeName(root + u'/' + sharedThumbnailFolderName(pixels) + u'/' + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        QFile png;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            !png.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            continue;
        }
        QImageReader reader(&png, "png");
        // A thumbnail is at most 1024 pixels wide; anything bigger is no
        // thumbnail and is not decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > 2 * LargestSharedSize ||
            size.height() > 2 * LargestSharedSize)
            continue;
        // The keys as the image has them: QImageReader::text() cannot give
        // keys with "::" in them.
        const QImage image = reader.read();
        if (!image.isNull() && image.text(QStringLiteral("Thumb::URI")) == uri &&
            sameModificationTime(image.text(QStringLiteral("Thumb::MTime")), file.mtime))
            return image;
    }
    return {};
}

bool writeSharedThumbnail(const QString &root, const SharedThumbnailFile &file,
                          const QImage &picture, int pixels)
{
    const QString folderName = sharedThumbnailFolderName(pixels);
    if (root.isEmpty() || !file.isValid() || picture.isNull() || folderName.isEmpty() ||
        std::max(picture.width(), picture.height()) < pixels)
        return false;
    const QImage scaled =
        picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                       : QImage::Format_RGB32);
    // The pixels alone: texts the picture brought from its file stay out.
    const QImage thumb = QImage(scaled.constBits(), scaled.width(), scaled.height(),
                                scaled.bytesPerLine(), scaled.format())
                             .copy();
    QList<std::pair<QByteArray, QByteArray>> keys = {
        {"Thumb::URI", file.uri},
        {"Thumb::MTime", QByteArray::number(file.mtime)},
        {"Thumb::Size", QByteArray::number(file.size)}};
    // Looked up only here: loading the type database at the first lookup
    // would slow down the quick sources, which never write.
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(file.path, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        keys.append({QByteArray("Thumb::Mime"), type.name().toLatin1()});
    keys.append({QByteArray("Software"), QByteArray(SoftwareName)});
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Light compression: the thumbnail is written once per photo by a
        // worker that has more photos waiting.
        writer.setQuality(80);
        if (!writer.write(thumb))
            return false;
    }
    data = withTextChunks(data, keys);
    if (data.isEmpty())
        return false;

    const QString folder = root + u'/' + folderName;
    if (!makePrivateFolder(folder))
        return false;
    const QString target = folder + u'/' + sharedThumbnailName(file.uri);
    // mkstemp makes the file 0600; the rename puts it in place whole.
    QByteArray temp = QFile::encodeName(target) + ".orvane-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed ||
        ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}
