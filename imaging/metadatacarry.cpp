#include "metadatacarry.h"

#include "exifblock.h"
#include "heifcodec.h"
#include "imageencoder.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "safesave.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <memory>

namespace {

const QStringList &jpegSuffixes()
{
    static const QStringList list{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("jpe"), QStringLiteral("jif")};
    return list;
}

bool isTiffSuffix(const QString &suffix)
{
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

// AVIF and JPEG XL keep an EXIF block beside the picture, which is stored
// in sRGB and upright.
bool keepsExifBlock(const QString &suffix)
{
    return suffix == QLatin1String("avif") || suffix == QLatin1String("jxl");
}

// What the source file said about its picture.
struct SourceMetadata
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    QByteArray icc;
    bool hadThumbnail = false;
    bool turnedUpright = false; // the reader applied an orientation other than 1
    bool alwaysUpright = false; // the reader turns every picture of the file's type
    bool empty() const { return exif.empty() && iptc.empty() && xmp.empty() && icc.isEmpty(); }
};

SourceMetadata readSourceMetadata(const QString &path)
{
    SourceMetadata m;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return m;
    setUpExiv2();
    // HEIF, AVIF and JPEG XL files keep their EXIF block where Exiv2 does
    // not look: the reader finds it, and hands their pictures over upright.
    bool container = false;
    const QByteArray containerExif = readContainerExif(path, &container);
    try {
        if (container) {
            m.alwaysUpright = true;
            if (!containerExif.isEmpty())
                Exiv2::ExifParser::decode(
                    m.exif, reinterpret_cast<const Exiv2::byte *>(containerExif.constData()),
                    uint32_t(containerExif.size()));
        } else {
            auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
            if (!image.get())
                return m;
            image->readMetadata();
            m.exif = image->exifData();
            m.iptc = image->iptcData();
            m.xmp = image->xmpData();
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf *icc = image->iccProfile();
                m.icc = QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_));
            }
        }
    } catch (const std::exception &) {
        // Unreadable metadata is left behind; the picture is still saved.
        return SourceMetadata();
    }
    // The tags that describe how a TIFF file lays out its pixels belong to
    // that file alone; the encoder writes the new file's own.
    static const char *const layoutTags[] = {
        "Exif.Image.NewSubfileType",
        "Exif.Image.SubfileType",
        "Exif.Image.ImageWidth",
        "Exif.Image.ImageLength",
        "Exif.Image.BitsPerSample",
        "Exif.Image.Compression",
        "Exif.Image.PhotometricInterpretation",
        "Exif.Image.FillOrder",
        "Exif.Image.StripOffsets",
        "Exif.Image.SamplesPerPixel",
        "Exif.Image.RowsPerStrip",
        "Exif.Image.StripByteCounts",
        "Exif.Image.PlanarConfiguration",
        "Exif.Image.Predictor",
        "Exif.Image.ColorMap",
        "Exif.Image.TileWidth",
        "Exif.Image.TileLength",
        "Exif.Image.TileOffsets",
        "Exif.Image.TileByteCounts",
        "Exif.Image.SubIFDs",
        "Exif.Image.ExtraSamples",
        "Exif.Image.SampleFormat",
        "Exif.Image.JPEGTables",
        "Exif.Image.InterColorProfile",
        "Exif.Image.JPEGInterchangeFormat",
        "Exif.Image.JPEGInterchangeFormatLength",
    };
    for (const char *key : layoutTags) {
        auto it = m.exif.findKey(Exiv2::ExifKey(key));
        if (it != m.exif.end())
            m.exif.erase(it);
    }
    // The directories after the first describe other pictures of the source
    // file (its thumbnail, pages, reduced copies), which the saved file has
    // not got; its thumbnail is made anew.
    for (auto it = m.exif.begin(); it != m.exif.end();) {
        const std::string group = it->groupName();
        const bool thumbnail = group == "Thumbnail";
        const bool otherPicture = (group.size() > 5 && group.compare(0, 5, "Image") == 0) ||
                                  group.compare(0, 8, "SubImage") == 0 ||
                                  group.compare(0, 8, "SubThumb") == 0;
        if (thumbnail || otherPicture) {
            m.hadThumbnail = m.hadThumbnail || thumbnail;
            it = m.exif.erase(it);
        } else {
            ++it;
        }
    }
    return m;
}

// Sets key to value when the data holds it.
template <typename Data, typename Key> void updateIfPresent(Data &data, const char *key, long value)
{
    auto it = data.findKey(Key(key));
    if (it != data.end())
        it->setValue(std::to_string(value));
}

void bringUpToDate(SourceMetadata &m, const QImage &saved)
{
    // The reader turned the pixels upright: they need no turn any more.
    if (m.turnedUpright) {
        updateIfPresent<Exiv2::ExifData, Exiv2::ExifKey>(m.exif, "Exif.Image.Orientation", 1);
        updateIfPresent<Exiv2::XmpData, Exiv2::XmpKey>(m.xmp, "Xmp.tiff.Orientation", 1);
    }
    const long w = saved.width(), h = saved.height();
    updateIfPresent<Exiv2::ExifData, Exiv2::ExifKey>(m.exif, "Exif.Photo.PixelXDimension", w);
    updateIfPresent<Exiv2::ExifData, Exiv2::ExifKey>(m.exif, "Exif.Photo.PixelYDimension", h);
    updateIfPresent<Exiv2::XmpData, Exiv2::XmpKey>(m.xmp, "Xmp.exif.PixelXDimension", w);
    updateIfPresent<Exiv2::XmpData, Exiv2::XmpKey>(m.xmp, "Xmp.exif.PixelYDimension", h);
    updateIfPresent<Exiv2::XmpData, Exiv2::XmpKey>(m.xmp, "Xmp.tiff.ImageWidth", w);
    updateIfPresent<Exiv2::XmpData, Exiv2::XmpKey>(m.xmp, "Xmp.tiff.ImageLength", h);
}

// The EXIF data as a TIFF structure, as HEIF items and JPEG XL boxes hold
// it; empty when there is none or it cannot be written.
QByteArray exifTiffOf(const Exiv2::ExifData &exif)
{
    if (exif.empty())
        return {};
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception &) {
        return {};
    }
}

struct ProfileCloser
{
    void operator()(void *p) const { cmsCloseProfile(p); }
};
struct TransformDeleter
{
    void operator()(void *t) const { cmsDeleteTransform(t); }
};

// The pixels, read into sRGB, go back into the profile's RGB space so that
// the profile describes them again. False when the profile cannot be used
// for that (it is then not written).
bool convertFromSrgb(QImage &image, const QByteArray &icc)
{
    const QColorSpace cs = QColorSpace::fromIccProfile(icc);
    if (cs.isValid() && cs == QColorSpace(QColorSpace::SRgb))
        return true;
    std::unique_ptr<void, ProfileCloser> dst(
        icc.size() >= 132 ? cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()))
                          : nullptr);
    if (!dst || cmsGetColorSpace(dst.get()) != cmsSigRgbData)
        return false;
    std::unique_ptr<void, ProfileCloser> src(cmsCreate_sRGBProfile());
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr cmsUInt32Number fmt = TYPE_BGRA_8;
#else
    constexpr cmsUInt32Number fmt = TYPE_ARGB_8;
#endif
    const bool alpha = image.hasAlphaChannel();
    std::unique_ptr<void, TransformDeleter> t(cmsCreateTransform(
        src.get(), fmt, dst.get(), fmt, INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0));
    if (!t)
        return false;
    QImage out = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return false;
    for (int y = 0; y < out.height(); ++y) {
        uchar *line = out.scanLine(y);
        cmsDoTransform(t.get(), line, line, cmsUInt32Number(out.width()));
    }
    out.setColorSpace(QColorSpace());
    image = out;
    return true;
}

QByteArray thumbnailJpeg(const QImage &saved)
{
    const QImage small = saved.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    QString error;
    return encodeJpeg(small, 75, &error);
}

QByteArray withMetadata(const QByteArray &encoded, const SourceMetadata &source,
                        const QImage &saved, bool writeIcc, bool tiff, QString *error)
{
    SourceMetadata m = source;
    bringUpToDate(m, saved);
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(encoded.constData()), long(encoded.size()));
        if (!image.get()) {
            *error = QStringLiteral("The saved picture could not take its metadata");
            return {};
        }
        image->readMetadata();
        // A TIFF file's thumbnail would be its second directory, which
        // readers take for a second page.
        if (m.hadThumbnail && !m.exif.empty() && !tiff) {
            const QByteArray thumb = thumbnailJpeg(saved);
            if (!thumb.isEmpty()) {
                Exiv2::ExifThumb t(m.exif);
                t.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumb.constData()),
                                   long(thumb.size()));
            }
        }
        image->setExifData(m.exif);
        image->setIptcData(m.iptc);
        image->setXmpData(m.xmp);
        if (writeIcc && !m.icc.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte *>(m.icc.constData()),
                               long(m.icc.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo &io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf out = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char *>(out.pData_), int(out.size_));
    } catch (const std::exception &e) {
        *error = QStringLiteral("The metadata could not be written: %1")
                     .arg(QString::fromLocal8Bit(e.what()));
        return {};
    }
}

} // namespace

bool carriesMetadata(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return jpegSuffixes().contains(suffix) || isTiffSuffix(suffix) || keepsExifBlock(suffix);
}

bool writeImageKeepingMetadata(const QImage &image, const QString &path, const QString &sourcePath,
                               const WriteOptions &options, QString *error)
{
    QString text;
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (!carriesMetadata(path))
        return writeImage(image, path, options, error);
    if (image.isNull())
        return fail(QStringLiteral("There is no picture to save"));
    // Read before anything is written: the source may be the target itself.
    SourceMetadata source = readSourceMetadata(sourcePath);
    if (source.empty())
        return writeImage(image, path, options, error);
    const QString suffix = QFileInfo(path).suffix().toLower();

    if (keepsExifBlock(suffix)) {
        // Only the EXIF block goes along. The pixels are written upright, so
        // any orientation the block gives is taken out: a reader would turn
        // them again.
        source.turnedUpright = true;
        bringUpToDate(source, image);
        const QByteArray exif = exifTiffOf(source.exif);
        const QByteArray encoded = suffix == QLatin1String("avif")
                                       ? encodeAvif(image, options.jpegQuality, &text, exif)
                                       : encodeJxl(image, options.jpegQuality, &text, exif);
        if (encoded.isEmpty())
            return fail(text.isEmpty()
                            ? QStringLiteral("The picture could not be encoded as .%1").arg(suffix)
                            : text);
        if (!writeFileAtomically(path, encoded, &text))
            return fail(text);
        if (error)
            error->clear();
        return true;
    }

    // Only an orientation the reader itself applied is taken out; one it did
    // not see still describes the stored pixels.
    source.turnedUpright =
        source.alwaysUpright || readImageParams(sourcePath).params.orientation != 1;
    QImage pixels = image;
    const bool writeIcc = !source.icc.isEmpty() && convertFromSrgb(pixels, source.icc);
    const QByteArray encoded = encodeImage(pixels, suffix, options, path, &text);
    if (encoded.isEmpty())
        return fail(text.isEmpty()
                        ? QStringLiteral("The picture could not be encoded as .%1").arg(suffix)
                        : text);
    const QByteArray bytes =
        withMetadata(encoded, source, image, writeIcc, isTiffSuffix(suffix), &text);
    // Metadata the library cannot write must not cost the picture: it is
    // saved as it would be without a source.
    if (bytes.isEmpty())
        return writeImage(image, path, options, error);
    if (!writeFileAtomically(path, bytes, &text))
        return fail(text);
    if (error)
        error->clear();
    return true;
}
