#include "exifblock.h"

#include <exiv2/exiv2.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void setUpExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Its warnings about odd maker notes belong in no terminal.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit is not thread-safe: Exiv2 takes this lock around
        // its use. Set up without one, concurrent reads share it unguarded.
        static std::recursive_mutex xmpLock;
        Exiv2::XmpParser::initialize(
            [](void *lock, bool lockUnlock) {
                auto *m = static_cast<std::recursive_mutex *>(lock);
                if (lockUnlock)
                    m->lock();
                else
                    m->unlock();
            },
            &xmpLock);
#ifdef EXV_ENABLE_BMFF
        // Canon's CR3 (and HEIF) keep their EXIF data in ISO media boxes.
        Exiv2::enableBMFF(true);
#endif
    });
}

namespace {

long longValue(const Exiv2::Exifdatum &d, long index = 0)
{
#if EXIV2_TEST_VERSION(0, 28, 0)
    return long(d.toInt64(size_t(index)));
#else
    return d.toLong(index);
#endif
}

double rationalValue(const Exiv2::Exifdatum &d)
{
    const Exiv2::Rational r = d.toRational(0);
    return r.second > 0 && r.first > 0 ? double(r.first) / double(r.second) : 0.0;
}

const Exiv2::Exifdatum *find(const Exiv2::ExifData &data, const char *key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() || it->count() == 0 ? nullptr : &*it;
}

ExifBlock fromExifData(const Exiv2::ExifData &data)
{
    ExifBlock b;
    if (data.empty())
        return b;
    b.hasExif = true;
    if (const auto *o = find(data, "Exif.Image.Orientation")) {
        const long v = longValue(*o);
        if (v >= 1 && v <= 8)
            b.orientation = int(v);
    }
    const auto *xr = find(data, "Exif.Image.XResolution");
    const auto *yr = find(data, "Exif.Image.YResolution");
    if (xr && yr) {
        double x = rationalValue(*xr);
        double y = rationalValue(*yr);
        const auto *unit = find(data, "Exif.Image.ResolutionUnit");
        const long u = unit ? longValue(*unit) : 2;
        if (u == 3) { // centimetres
            x *= 2.54;
            y *= 2.54;
        }
        if (u == 2 || u == 3) {
            b.dpiX = x;
            b.dpiY = y;
        }
    }
    // Depths are multiplied into bits per pixel: anything past what a TIFF
    // can hold (64 bits, 65535 samples) is unknown, not a number to wrap.
    auto inRange = [](long v, long most) { return v >= 1 && v <= most ? int(v) : 0; };
    if (const auto *bps = find(data, "Exif.Image.BitsPerSample"))
        b.bitsPerSample = inRange(longValue(*bps), 64);
    if (const auto *spp = find(data, "Exif.Image.SamplesPerPixel"))
        b.samplesPerPixel = inRange(longValue(*spp), 65535);
    else if (const auto *bps2 = find(data, "Exif.Image.BitsPerSample"))
        b.samplesPerPixel = inRange(long(bps2->count()), 65535);

    const Exiv2::ExifThumbC thumb(data);
    if (QByteArray(thumb.mimeType()) == "image/jpeg") {
        const Exiv2::DataBuf buf = thumb.copy();
#if EXIV2_TEST_VERSION(0, 28, 0)
        if (buf.size() > 0)
            b.thumbnail =
                QByteArray(reinterpret_cast<const char *>(buf.c_data()), qsizetype(buf.size()));
#else
        if (buf.size_ > 0)
            b.thumbnail =
                QByteArray(reinterpret_cast<const char *>(buf.pData_), qsizetype(buf.size_));
#endif
    } else {
        // Some cameras mark a JPEG thumbnail as uncompressed: its data tells.
        for (const char *key :
             {"Exif.Thumbnail.JPEGInterchangeFormat", "Exif.Thumbnail.StripOffsets"}) {
            const auto *d = find(data, key);
            if (!d)
                continue;
            const Exiv2::DataBuf area = d->dataArea();
#if EXIV2_TEST_VERSION(0, 28, 0)
            const QByteArray bytes(reinterpret_cast<const char *>(area.c_data()),
                                   qsizetype(area.size()));
#else
            const QByteArray bytes(reinterpret_cast<const char *>(area.pData_),
                                   qsizetype(area.size_));
#endif
            if (bytes.startsWith("\xFF\xD8\xFF")) {
                b.thumbnail = bytes;
                break;
            }
        }
    }
    return b;
}

template <typename Open> ExifBlock readImage(Open open)
{
    setUpExiv2();
    try {
        auto image = open();
        if (!image.get())
            return {};
        image->readMetadata();
        return fromExifData(image->exifData());
    } catch (...) {
        // Exiv2 throws on anything it does not like; the picture may still be fine.
        return {};
    }
}

} // namespace

ExifBlock readExifFromApp1(const QByteArray &app1)
{
    if (app1.size() <= 6 || !app1.startsWith(QByteArray("Exif\0\0", 6)))
        return {};
    setUpExiv2();
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte *>(app1.constData() + 6),
                                  uint32_t(app1.size() - 6));
        return fromExifData(data);
    } catch (...) {
        return {};
    }
}

ExifBlock readExifFromBuffer(const QByteArray &file)
{
    if (file.isEmpty())
        return {};
    return readImage([&] {
        return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(file.constData()),
                                         static_cast<long>(file.size()));
    });
}

ExifBlock readExifFromFile(const QString &path)
{
    // Only regular files: opening a named pipe would block.
    if (!QFileInfo(path).isFile())
        return {};
    return readImage(
        [&] { return Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()); });
}

QByteArray exifTiffFromOffsetBlock(const QByteArray &block)
{
    const qint64 size = block.size();
    auto isTiffAt = [&](qint64 i) {
        return i >= 0 && i + 8 <= size &&
               (memcmp(block.constData() + i, "II*\0", 4) == 0 ||
                memcmp(block.constData() + i, "MM\0*", 4) == 0);
    };
    if (size < 12)
        return {};
    const auto *p = reinterpret_cast<const uchar *>(block.constData());
    const qint64 offset =
        qint64(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]);
    if (isTiffAt(4 + offset))
        return block.mid(4 + offset);
    // Writers disagree on whether the offset counts an "Exif\0\0" before the
    // TIFF header; the header is near the start either way.
    for (qint64 i = 4; i < std::min<qint64>(size - 8, 64); ++i)
        if (isTiffAt(i))
            return block.mid(i);
    return {};
}

namespace {

// The bytes at offset, as many as the file has of them.
qint64 readAt(int fd, qint64 offset, void *buffer, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<char *>(buffer) + done, size_t(size - done),
                                off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

JpegExifSegment readJpegExifSegment(const QString &path)
{
    JpegExifSegment result;
    // Not blocking: a named pipe under an image's name must not hang the
    // caller; only regular files are read.
    const FileDescriptor fd(
        open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return result;
    uchar head[10];
    if (readAt(fd.get(), 0, head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return result;
    result.isJpeg = true;

    // EXIF comes before the image data, as a rule first or after JFIF: a file
    // with hundreds of segments ahead of it is no photo.
    constexpr int kMaxSegments = 256;
    qint64 pos = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        const qint64 got = readAt(fd.get(), pos, head, sizeof head);
        if (got < 4 || head[0] != 0xFF)
            return result;
        const uchar marker = head[1];
        if (marker == 0xFF) { // a fill byte before the marker
            ++pos;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2; // markers without a length
            continue;
        }
        // Start of scan or end of image: the EXIF segment was not ahead of it.
        if (marker == 0xDA || marker == 0xD9)
            return result;
        const int length = (head[2] << 8) | head[3]; // counts itself, not the marker
        if (length < 2)
            return result;
        if (marker == 0xE1 && length - 2 > 6 && got == sizeof head &&
            memcmp(head + 4, "Exif\0\0", 6) == 0) {
            QByteArray app1(length - 2, Qt::Uninitialized);
            const qint64 n = readAt(fd.get(), pos + 4, app1.data(), app1.size());
            app1.truncate(qsizetype(std::max<qint64>(n, 0)));
            result.app1 = app1;
            return result;
        }
        pos += 2 + length;
    }
    return result;
}

namespace {

// A TIFF structure in memory, every read checked against its end.
class TiffReader
{
public:
    TiffReader(const uchar *data, qint64 size) : m_data(data), m_size(size) {}

    bool readHeader(quint32 *firstIfd)
    {
        if (m_size < 8)
            return false;
        if (m_data[0] == 'I' && m_data[1] == 'I')
            m_motorola = false;
        else if (m_data[0] == 'M' && m_data[1] == 'M')
            m_motorola = true;
        else
            return false;
        quint16 magic = 0;
        return u16(2, &magic) && magic == 42 && u32(4, firstIfd);
    }

    bool u16(qint64 at, quint16 *v) const
    {
        if (at < 0 || at + 2 > m_size)
            return false;
        const uchar *p = m_data + at;
        *v = m_motorola ? quint16((p[0] << 8) | p[1]) : quint16((p[1] << 8) | p[0]);
        return true;
    }
    bool u32(qint64 at, quint32 *v) const
    {
        if (at < 0 || at + 4 > m_size)
            return false;
        const uchar *p = m_data + at;
        *v = m_motorola
                 ? (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]
                 : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
        return true;
    }

    // The entries of the directory at offset, as many as lie inside the
    // data; calls entry(tag, type, count, entryOffset) for each. Gives the
    // next directory's offset (0 when none or unreadable).
    template <typename Entry> quint32 walk(quint32 offset, Entry entry) const
    {
        quint16 count = 0;
        if (!u16(offset, &count))
            return 0;
        const qint64 first = qint64(offset) + 2;
        const qint64 fitting = std::max<qint64>(0, (m_size - first) / 12);
        const qint64 entries = std::min<qint64>(count, fitting);
        for (qint64 i = 0; i < entries; ++i) {
            const qint64 at = first + i * 12;
            quint16 tag = 0, type = 0;
            quint32 n = 0;
            u16(at, &tag);
            u16(at + 2, &type);
            u32(at + 4, &n);
            entry(tag, type, n, at);
        }
        quint32 next = 0;
        if (entries < count || !u32(first + qint64(count) * 12, &next))
            return 0;
        return next;
    }

    // A single SHORT or LONG value of an entry.
    bool number(quint16 type, quint32 count, qint64 entryAt, quint32 *v) const
    {
        if (count != 1)
            return false;
        if (type == 3) {
            quint16 s = 0;
            if (!u16(entryAt + 8, &s))
                return false;
            *v = s;
            return true;
        }
        return type == 4 && u32(entryAt + 8, v);
    }

    qint64 size() const { return m_size; }
    const uchar *data() const { return m_data; }

private:
    const uchar *m_data;
    qint64 m_size;
    bool m_motorola = false;
};

} // namespace

ExifThumbnailData readExifThumbnailFromApp1(const QByteArray &app1)
{
    ExifThumbnailData result;
    if (app1.size() <= 6 || !app1.startsWith(QByteArray("Exif\0\0", 6)))
        return result;
    TiffReader t(reinterpret_cast<const uchar *>(app1.constData()) + 6, app1.size() - 6);
    quint32 ifd0 = 0;
    if (!t.readHeader(&ifd0))
        return result;
    const quint32 ifd1 = t.walk(ifd0, [&](quint16 tag, quint16 type, quint32 count, qint64 at) {
        quint32 v = 0;
        if (tag == 0x0112 && t.number(type, count, at, &v) && v >= 1 && v <= 8)
            result.orientation = int(v);
    });
    if (ifd1 == 0 || ifd1 == ifd0)
        return result;
    quint32 offset = 0, length = 0, compression = 6, strip = 0, stripLength = 0;
    bool hasOffset = false, hasLength = false, hasStrip = false, hasStripLength = false;
    t.walk(ifd1, [&](quint16 tag, quint16 type, quint32 count, qint64 at) {
        if (tag == 0x0201)
            hasOffset = t.number(type, count, at, &offset);
        else if (tag == 0x0202)
            hasLength = t.number(type, count, at, &length);
        else if (tag == 0x0111)
            hasStrip = t.number(type, count, at, &strip);
        else if (tag == 0x0117)
            hasStripLength = t.number(type, count, at, &stripLength);
        else if (tag == 0x0103)
            t.number(type, count, at, &compression);
    });
    const auto inside = [&](quint32 start, quint32 size) {
        return size > 0 && qint64(start) + qint64(size) <= t.size();
    };
    const auto startsAsJpeg = [&](quint32 start, quint32 size) {
        return inside(start, size) && size >= 3 && t.data()[start] == 0xFF &&
               t.data()[start + 1] == 0xD8 && t.data()[start + 2] == 0xFF;
    };
    // Compression 6 (old-style JPEG) is what EXIF writes; 7 what some
    // writers use for the same JPEG stream. Some cameras say "uncompressed"
    // (1) over a JPEG stream, pointed at either way: its first bytes tell.
    const bool jpegCompression = compression == 6 || compression == 7;
    if (hasOffset && hasLength &&
        (jpegCompression ? inside(offset, length) : startsAsJpeg(offset, length))) {
        // as found
    } else if (!jpegCompression && hasStrip && hasStripLength && startsAsJpeg(strip, stripLength)) {
        offset = strip;
        length = stripLength;
    } else {
        return result;
    }
    result.jpeg = QByteArray(reinterpret_cast<const char *>(t.data()) + offset, qsizetype(length));
    return result;
}
