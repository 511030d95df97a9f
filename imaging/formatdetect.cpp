#include "formatdetect.h"

#include <QFileInfo>

namespace {

bool startsWith(const QByteArray &d, const char *sig, int len, int at = 0)
{
    return d.size() >= at + len && memcmp(d.constData() + at, sig, size_t(len)) == 0;
}

quint8 byteAt(const QByteArray &d, int i)
{
    return i < d.size() ? quint8(d.at(i)) : 0;
}

quint16 le16(const QByteArray &d, int i)
{
    return quint16(byteAt(d, i) | byteAt(d, i + 1) << 8);
}

// An icon or cursor directory: reserved 0, type 1 or 2, at least one image,
// and a first entry whose reserved byte is 0. (A plain true-colour TGA also
// starts 00 00 02 00, but with a zero colour-map length where the image
// count would be.) Whether the entries make sense is the directory reader's
// business: it reports a broken directory instead of handing it on.
bool looksLikeIconDirectory(const QByteArray &d, int type)
{
    if (d.size() < 6 || le16(d, 0) != 0 || le16(d, 2) != type)
        return false;
    return le16(d, 4) != 0 && byteAt(d, 9) == 0;
}

bool looksLikePcx(const QByteArray &d)
{
    if (d.size() < 128 || byteAt(d, 0) != 0x0A)
        return false;
    const int version = byteAt(d, 1);
    const int encoding = byteAt(d, 2);
    const int bpp = byteAt(d, 3);
    const int planes = byteAt(d, 65);
    return (version == 0 || (version >= 2 && version <= 5)) && encoding <= 1 &&
           (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) && planes >= 1 && planes <= 4 &&
           le16(d, 8) >= le16(d, 4) && le16(d, 10) >= le16(d, 6);
}

bool isTiffLike(const QByteArray &d)
{
    return startsWith(d, "II*\0", 4) || startsWith(d, "MM\0*", 4) || startsWith(d, "II+\0", 4) ||
           startsWith(d, "MM\0+", 4);
}

bool isRawSignature(const QByteArray &d)
{
    return startsWith(d, "HEAPCCDR", 8, 6)                 // Canon CRW
           || (isTiffLike(d) && startsWith(d, "CR", 2, 8)) // Canon CR2
           || startsWith(d, "FUJIFILMCCD-RAW", 15)         // Fuji RAF
           || startsWith(d, "\0MRM", 4)                    // Minolta MRW
           || startsWith(d, "FOVb", 4)                     // Sigma X3F
           || startsWith(d, "IIRO", 4) || startsWith(d, "IIRS", 4) ||
           startsWith(d, "MMOR", 4)            // Olympus ORF
           || startsWith(d, "IIU\0", 4)        // Panasonic RW2, Leica RWL
           || startsWith(d, "ftypcrx ", 8, 4); // Canon CR3
}

// What the image directories of a TIFF-based file say about it. Cameras
// write their RAW files as TIFF structures, often with a small thumbnail as
// the first directory and the sensor data in a sub-directory; only the
// directories tell such a file from a plain TIFF.
enum class TiffContent
{
    Plain,     // every directory was read, none holds sensor data
    CameraRaw, // sensor data, a DNG version, or a maker's RAW structure
    Unclear,   // directories outside the bytes at hand, or none readable
};

TiffContent tiffContent(const QByteArray &d, bool *hasMake)
{
    *hasMake = false;
    if (!startsWith(d, "II*\0", 4) && !startsWith(d, "MM\0*", 4))
        return TiffContent::Unclear; // BigTIFF: no camera writes it
    const bool motorola = d.at(0) == 'M';
    const auto byte = [&](qint64 at) -> quint32 {
        return at >= 0 && at < d.size() ? quint8(d.at(qsizetype(at))) : 0;
    };
    const auto u16 = [&](qint64 at) -> quint32 {
        return motorola ? byte(at) << 8 | byte(at + 1) : byte(at) | byte(at + 1) << 8;
    };
    const auto u32 = [&](qint64 at) -> quint32 {
        return motorola ? u16(at) << 16 | u16(at + 2) : u16(at) | u16(at + 2) << 16;
    };
    // A value of an entry: inline when its first value fits the entry.
    const auto value = [&](qint64 entry) -> quint32 {
        const quint32 type = u16(entry + 2);
        return type == 3 ? u16(entry + 8) : u32(entry + 8);
    };

    QList<quint32> pending{u32(4)};
    QList<quint32> seen;
    bool unclear = false;
    constexpr int kMostDirectories = 32;
    while (!pending.isEmpty() && seen.size() < kMostDirectories) {
        const quint32 offset = pending.takeFirst();
        if (offset == 0 || seen.contains(offset))
            continue;
        seen.append(offset);
        if (qint64(offset) + 2 > d.size()) {
            unclear = true;
            continue;
        }
        const quint32 count = u16(offset);
        const qint64 end = qint64(offset) + 2 + qint64(count) * 12;
        if (count == 0 || end + 4 > d.size()) {
            unclear = true;
            continue;
        }
        for (quint32 i = 0; i < count; ++i) {
            const qint64 entry = qint64(offset) + 2 + qint64(i) * 12;
            const quint32 tag = u16(entry);
            switch (tag) {
            case 259: // compression: the makers' own RAW codes and lossless JPEG
                switch (value(entry)) {
                case 99:
                case 262:
                case 32767:
                case 32769:
                case 32770:
                case 32772:
                case 34316:
                case 34713:
                case 65000:
                case 65535:
                    return TiffContent::CameraRaw;
                }
                break;
            case 262: // photometric: colour filter array or linear RAW
                if (value(entry) == 32803 || value(entry) == 34892)
                    return TiffContent::CameraRaw;
                break;
            case 271:
                *hasMake = true;
                break;
            case 330: { // sub-directories
                const quint32 n = u32(entry + 4);
                if (n == 1) {
                    pending.append(value(entry));
                } else {
                    const quint32 list = u32(entry + 8);
                    for (quint32 k = 0; k < std::min<quint32>(n, 8); ++k) {
                        if (qint64(list) + 4 * (k + 1) > d.size()) {
                            unclear = true;
                            break;
                        }
                        pending.append(u32(qint64(list) + 4 * k));
                    }
                }
                break;
            }
            case 33421: // colour filter array layout
            case 33422:
            case 33424: // Kodak's directory (DCR)
            case 34310: // Leaf's data (MOS)
            case 50706: // DNG version
            case 50740: // DNG private data (also Sony's ARW and SR2)
            case 65024: // Kodak's directory (KDC)
                return TiffContent::CameraRaw;
            default:
                break;
            }
        }
        pending.append(u32(end));
    }
    return unclear || seen.isEmpty() ? TiffContent::Unclear : TiffContent::Plain;
}

quint32 be32(const QByteArray &d, int i)
{
    return quint32(byteAt(d, i)) << 24 | quint32(byteAt(d, i + 1)) << 16 |
           quint32(byteAt(d, i + 2)) << 8 | byteAt(d, i + 3);
}

// HEIF and AVIF files are ISO media files that name their kind in the brands
// of their leading ftyp box: the major brand, then the compatible ones. Other
// media files (MP4 video, QuickTime) carry none of these brands.
ImageFileType isoBrandType(const QByteArray &d)
{
    if (!startsWith(d, "ftyp", 4, 4))
        return ImageFileType::Unknown;
    const qint64 boxEnd = std::min<qint64>(be32(d, 0), d.size());
    if (boxEnd < 16)
        return ImageFileType::Unknown;
    static const QList<QByteArrayView> heif{"heic", "heix", "hevc", "hevx", "heim", "heis"};
    static const QList<QByteArrayView> avif{"avif", "avis"};
    static const QList<QByteArrayView> generic{"mif1", "msf1"};
    const QByteArrayView major(d.constData() + 8, 4);
    if (avif.contains(major))
        return ImageFileType::Avif;
    if (heif.contains(major))
        return ImageFileType::Heif;
    bool isGeneric = generic.contains(major);
    // The generic image brands name the codec among the compatible ones.
    for (qint64 at = 16; at + 4 <= boxEnd; at += 4) {
        const QByteArrayView brand(d.constData() + at, 4);
        if (avif.contains(brand))
            return ImageFileType::Avif;
        if (heif.contains(brand))
            return ImageFileType::Heif;
        isGeneric = isGeneric || generic.contains(brand);
    }
    return isGeneric ? ImageFileType::Heif : ImageFileType::Unknown;
}

bool isPnm(const QByteArray &d)
{
    return d.size() >= 3 && d.at(0) == 'P' && d.at(1) >= '1' && d.at(1) <= '6' &&
           QByteArrayView(" \t\r\n#").contains(d.at(2));
}

} // namespace

QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

const QStringList &rawExtensions()
{
    static const QStringList raw = QStringLiteral("crw cr2 cr3 nef nrw raw pef raf x3f bay orf sre "
                                                  "mrw dcr dng arw srw rw2 rwl sr2 srf 3fr fff "
                                                  "iiq erf mef mos kdc k25 gpr")
                                       .split(u' ');
    return raw;
}

bool isRawExtension(const QString &suffix)
{
    return rawExtensions().contains(suffix);
}

ImageFileType detectImageFileType(const QByteArray &d, const QString &path)
{
    const QString suffix = lowerSuffix(path);

    // A drawing is shown by its preview whatever its content: the browser
    // files it as a drawing by its name, and the preview reader refuses a
    // file that holds none.
    if (suffix == QLatin1String("dwg") || startsWith(d, "AC10", 4))
        return ImageFileType::Dwg;
    if (startsWith(d, "\xFF\xD8\xFF", 3))
        return ImageFileType::Jpeg;
    if (startsWith(d, "\x89PNG\r\n\x1A\n", 8))
        return ImageFileType::Png;
    if (startsWith(d, "GIF87a", 6) || startsWith(d, "GIF89a", 6))
        return ImageFileType::Gif;
    if (startsWith(d, "8BPS", 4))
        return ImageFileType::Psd;
    if (startsWith(d, "\xB1\x68\xDE\x3A", 4))
        return ImageFileType::Dcx;
    if (startsWith(d, "\0\0\0\x0CjP  \r\n\x87\n", 12))
        return ImageFileType::Jp2;
    if (startsWith(d, "\xFF\x4F\xFF\x51", 4))
        return ImageFileType::J2k;
    if (const ImageFileType iso = isoBrandType(d); iso != ImageFileType::Unknown)
        return iso;
    if (startsWith(d, "\xFF\x0A", 2) || startsWith(d, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return ImageFileType::Jxl;
    if (startsWith(d, "RIFF", 4) && startsWith(d, "WEBP", 4, 8))
        return ImageFileType::WebP;
    if (startsWith(d, "\xD7\xCD\xC6\x9A", 4) || startsWith(d, "\x01\0\x09\0\0\x03", 6) ||
        startsWith(d, "\x02\0\x09\0\0\x03", 6))
        return ImageFileType::Wmf;
    if (startsWith(d, "\x01\0\0\0", 4) && startsWith(d, " EMF", 4, 40))
        return ImageFileType::Emf;
    // TIFF-based RAW files read through LibRaw, plain TIFF through the TIFF
    // reader, whatever their names. Where the directories leave it open, a
    // RAW name, or a camera's name in a file named as a RAW file, decides.
    if (isRawSignature(d))
        return ImageFileType::Raw;
    if (isTiffLike(d)) {
        bool hasMake = false;
        switch (tiffContent(d, &hasMake)) {
        case TiffContent::CameraRaw:
            return ImageFileType::Raw;
        case TiffContent::Plain:
            return isRawExtension(suffix) && hasMake ? ImageFileType::Raw : ImageFileType::Tiff;
        case TiffContent::Unclear:
            return isRawExtension(suffix) ? ImageFileType::Raw : ImageFileType::Tiff;
        }
    }
    if (startsWith(d, "BM", 2) && d.size() >= 18)
        return ImageFileType::Bmp;
    if (looksLikeIconDirectory(d, 1))
        return ImageFileType::Ico;
    if (looksLikeIconDirectory(d, 2))
        return ImageFileType::Cur;
    if (looksLikePcx(d))
        return ImageFileType::Pcx;
    if (isPnm(d))
        return ImageFileType::Pnm;
    if (startsWith(d, "icns", 4) || startsWith(d, "\x8AMNG", 4) || startsWith(d, "<?xml", 5) ||
        startsWith(d, "<svg", 4))
        return ImageFileType::Other;

    // No signature: the name decides.
    static const QStringList tga{QStringLiteral("tga"), QStringLiteral("targa"),
                                 QStringLiteral("vda"), QStringLiteral("icb"),
                                 QStringLiteral("vst"), QStringLiteral("pix")};
    if (tga.contains(suffix))
        return ImageFileType::Tga;
    if (suffix == QLatin1String("wbmp") && d.size() >= 4 && d.at(0) == 0 && d.at(1) == 0)
        return ImageFileType::Wbmp;
    if (isRawExtension(suffix) && !d.isEmpty())
        return ImageFileType::Raw;
    if (suffix == QLatin1String("wmf"))
        return ImageFileType::Wmf;
    if (suffix == QLatin1String("emf"))
        return ImageFileType::Emf;
    return ImageFileType::Unknown;
}

QString imageFileTypeName(ImageFileType type)
{
    switch (type) {
    case ImageFileType::Unknown:
        return QString();
    case ImageFileType::Tiff:
        return QStringLiteral("TIFF");
    case ImageFileType::Gif:
        return QStringLiteral("GIF");
    case ImageFileType::Jpeg:
        return QStringLiteral("JPEG");
    case ImageFileType::Pcx:
        return QStringLiteral("PCX");
    case ImageFileType::Bmp:
        return QStringLiteral("BMP");
    case ImageFileType::Ico:
        return QStringLiteral("ICO");
    case ImageFileType::Cur:
        return QStringLiteral("CUR");
    case ImageFileType::Png:
        return QStringLiteral("PNG");
    case ImageFileType::Tga:
        return QStringLiteral("TGA");
    case ImageFileType::Pnm:
        return QStringLiteral("PNM");
    case ImageFileType::Wbmp:
        return QStringLiteral("WBMP");
    case ImageFileType::Jp2:
        return QStringLiteral("JPEG 2000");
    case ImageFileType::J2k:
        return QStringLiteral("JPEG 2000 codestream");
    case ImageFileType::Psd:
        return QStringLiteral("PSD");
    case ImageFileType::Dcx:
        return QStringLiteral("DCX");
    case ImageFileType::Raw:
        return QStringLiteral("Camera RAW");
    case ImageFileType::WebP:
        return QStringLiteral("WebP");
    case ImageFileType::Wmf:
        return QStringLiteral("WMF");
    case ImageFileType::Emf:
        return QStringLiteral("EMF");
    case ImageFileType::Other:
        return QStringLiteral("Other");
    case ImageFileType::Dwg:
        return QStringLiteral("DWG");
    case ImageFileType::Heif:
        return QStringLiteral("HEIF");
    case ImageFileType::Avif:
        return QStringLiteral("AVIF");
    case ImageFileType::Jxl:
        return QStringLiteral("JPEG XL");
    }
    return QString();
}
