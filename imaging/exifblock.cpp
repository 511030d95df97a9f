#include "exifblock.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <QFile>
#include <QFileInfo>

namespace {

// Exiv2's XMP toolkit must be set up once before threads use it, and its
// warnings about odd maker notes belong in no terminal.
void initExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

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
    }
    return b;
}

template <typename Open> ExifBlock readImage(Open open)
{
    initExiv2();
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
    initExiv2();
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
