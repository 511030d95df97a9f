/*
 * Reads an image file's EXIF metadata into an ExifTags record through Exiv2, and turns that record
 * and the file's own facts into lines of the form "label\tvalue", with lines starting "//" as
 * section headings. readExifTags is the entry point. It rejects anything but a regular file, then
 * opens either the EXIF bytes that readContainerExif pulls from a container format or the file
 * itself. Each tag goes through typed helpers that fall back to a given value when the tag is
 * absent or unusable, and LibRaw fills shot fields that are still missing. listFileInfo and
 * listExif build the line lists, the *Text functions turn coded values into words, and
 * formatListing aligns the lines into one text.
 */
#include "exif.h"

#include "exifblock.h"
#include "filetimes.h"
#include "formatdetect.h"
#include "imagereader.h"
#include "rawreader.h"
#include "sizetext.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <vector>

namespace {

// Returns null both for an absent key and for a key with no components, so every caller treats an
// empty tag as a missing one.
const Exiv2::Exifdatum *find(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

// Copies the value's bytes, putting multi-byte components in little-endian order; a zero-size
// value gives an empty array.
QByteArray rawBytes(const Exiv2::Exifdatum &d)
{
    std::vector<Exiv2::byte> buf(d.size());
    if (!buf.empty())
        d.copy(buf.data(), Exiv2::littleEndian);
    return QByteArray(reinterpret_cast<const char *>(buf.data()), qsizetype(buf.size()));
}

// EXIF texts are meant to be ASCII; cameras write UTF-8 or Latin-1 as well.
QString decodeText(QByteArray bytes)
{
    // Cuts at the first NUL, so padding in fixed-length fields and anything after it are dropped.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Latin-1 maps every byte, so this never fails: a lone 0xE9 byte is invalid UTF-8 and comes
    // back as "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString textTag(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *d = find(exif, key);
    if (!d)
        return QString();
    // Byte-like types are decoded as text here; numeric types such as rationals take Exiv2's own
    // string form.
    switch (d->typeId()) {
    case Exiv2::asciiString:
    case Exiv2::undefined:
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::string:
        return decodeText(rawBytes(*d));
    default:
        return QString::fromStdString(d->toString());
    }
}

// The Windows tags hold little-endian UTF-16 in a byte array.
QString wideTextTag(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *d = find(exif, key);
    if (!d)
        return QString();
    const QByteArray bytes = rawBytes(*d);
    QString text;
    // Takes bytes two at a time, drops an odd trailing byte and stops at the first zero unit: the
    // bytes 41 00 42 00 00 00 give "AB".
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = char16_t(uchar(bytes.at(i)) | (uchar(bytes.at(i + 1)) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Reads the first component as an integer; Exiv2 0.28 offers toInt64 where older versions offer
// toLong.
qint64 integerOf(const Exiv2::Exifdatum &d)
{
#if EXIV2_TEST_VERSION(0, 28, 0)
    return d.toInt64(0);
#else
    return d.toLong(0);
#endif
}

// Only the first component counts; a value outside the int range yields the fallback instead of
// wrapping.
int intTag(const Exiv2::ExifData &exif, const char *key, int fallback)
{
    const Exiv2::Exifdatum *d = find(exif, key);
    if (!d)
        return fallback;
    switch (d->typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
        // In 64 bits: INT_MIN / -1 does not fit 32 and traps.
        const Exiv2::Rational r = d->toRational(0);
        // A zero denominator yields the fallback; otherwise the division truncates toward zero, so
        // 7/2 gives 3 and -7/2 gives -3.
        if (r.second == 0)
            return fallback;
        const qint64 v = qint64(r.first) / qint64(r.second);
        return (v < INT_MIN || v > INT_MAX) ? fallback : int(v);
    }
    default: {
        const qint64 v = integerOf(*d);
        return (v < INT_MIN || v > INT_MAX) ? fallback : int(v);
    }
    }
}

// Converts the first component to a double; zero denominators and non-finite floats give the
// fallback, and any other type is read as an integer.
double realTag(const Exiv2::ExifData &exif, const char *key, double fallback)
{
    const Exiv2::Exifdatum *d = find(exif, key);
    if (!d)
        return fallback;
    switch (d->typeId()) {
    case Exiv2::unsignedRational: {
        // Rationals are unsigned here; Exiv2 hands them over as signed pairs.
        const Exiv2::URational r = d->value().toRational(0);
        // Both halves are reinterpreted as unsigned 32-bit values before dividing, so the quotient
        // is never negative.
        const quint32 num = quint32(r.first);
        const quint32 den = quint32(r.second);
        return den == 0 ? fallback : double(num) / double(den);
    }
    case Exiv2::signedRational: {
        const Exiv2::Rational r = d->toRational(0);
        return r.second == 0 ? fallback : double(r.first) / double(r.second);
    }
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: {
        const double v = d->toFloat(0);
        return std::isfinite(v) ? v : fallback;
    }
    default:
        return double(integerOf(*d));
    }
}

// The ISO rating: the EXIF tag, else what the maker notes say (Canon's
// compacts write no EXIF rating), as Exiv2 interprets the maker's value.
int isoRating(const Exiv2::ExifData &exif)
{
    // Exiv2::isoSpeed searches several keys, the EXIF tag and maker-note tags alike, and returns
    // end() when it finds none.
    const auto it = Exiv2::isoSpeed(exif);
    if (it == exif.end() || it->count() == 0)
        return 0;
    if (it->key() == "Exif.Photo.ISOSpeedRatings")
        return intTag(exif, "Exif.Photo.ISOSpeedRatings", 0);
    // The maker notes' values are codes; their printed form is the rating.
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)?"));
    // Takes the first decimal number in the printed text and rounds it, so "100" gives 100 and
    // "3200.5" gives 3201; anything below 1 or from 1e7 up gives 0.
    const QRegularExpressionMatch m = number.match(QString::fromStdString(it->print(&exif)));
    const double iso = m.hasMatch() ? m.captured().toDouble() : 0;
    return iso >= 1 && iso < 1e7 ? int(std::lround(iso)) : 0;
}

// What LibRaw read from a camera RAW file's own structures fills the fields
// Exiv2 found nothing for (old Canon CRW files keep them where Exiv2 does not
// look).
void fillFromRaw(const QString &path, ExifTags *t)
{
    // Returns before opening the file when all four shot fields are already positive.
    if (t->exposureTime > 0 && t->fNumber > 0 && t->isoSpeedRatings > 0 && t->focalLength > 0)
        return;
    QFile file(path);
    // Sniffs only the first 64 KiB; anything not detected as RAW never reaches LibRaw.
    if (!file.open(QIODevice::ReadOnly) ||
        detectImageFileType(file.read(64 * 1024), path) != ImageFileType::Raw)
        return;
    file.close();
    const RawShotInfo shot = readRawShotInfo(path);
    bool filled = false;
    // Writes a field only when it is still missing (zero or below) and LibRaw's value is positive;
    // fields that neither source has keep their fallback.
    const auto take = [&filled](auto &field, auto value, bool missing) {
        if (missing && value > 0) {
            field = value;
            filled = true;
        }
    };
    take(t->exposureTime, shot.exposureTime, t->exposureTime <= 0);
    take(t->fNumber, shot.fNumber, t->fNumber <= 0);
    take(t->focalLength, shot.focalLength, t->focalLength <= 0);
    take(t->isoSpeedRatings, shot.iso, t->isoSpeedRatings <= 0);
    // Marks the record as having EXIF so that listExif shows values that came only from LibRaw.
    if (filled)
        t->hasExif = true;
}

// Builds the label-tab-value form that formatListing later splits at the first tab.
QString line(const QString &label, const QString &value)
{
    return label + u'\t' + value;
}

// Searches the pairs in order and returns the first match; an unknown code gives an empty text.
QString tableText(const std::initializer_list<std::pair<int, const char *>> &table, int value)
{
    for (const auto &[key, text] : table) {
        if (key == value)
            return QString::fromLatin1(text);
    }
    return QString();
}

} // namespace

ExifTags readExifTags(const QString &path, QString *error)
{
    setUpExiv2();
    ExifTags t;
    // Only regular files: opening a named pipe would block.
    if (!QFileInfo(path).isFile()) {
        // The error pointer is optional; with null, the failure shows only as an empty record.
        if (error)
            *error = QStringLiteral("Cannot open %1").arg(path);
        return t;
    }
    try {
        // HEIF, AVIF and JPEG XL files keep their EXIF data in boxes of
        // their own (JPEG XL's often compressed); the reader finds it.
        bool container = false;
        // The container flag says the file is one of those formats. When it is, but holds no EXIF,
        // the empty record goes back with no error, and the RAW fill below is skipped as well.
        const QByteArray containerExif = readContainerExif(path, &container);
        if (container && containerExif.isEmpty())
            return t;
        // Container EXIF is opened from the bytes in memory; any other file is opened by its path,
        // encoded for the file system.
        auto image = container
                         ? Exiv2::ImageFactory::open(
                               reinterpret_cast<const Exiv2::byte *>(containerExif.constData()),
                               long(containerExif.size()))
                         : Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
        if (!image.get()) {
            if (error)
                *error = QStringLiteral("Cannot open %1").arg(path);
            return t;
        }
        // readMetadata throws on malformed data; the handlers below catch it.
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();

        // A TIFF file keeps its own fields in the same directory; it counts as
        // having EXIF data only with the camera's sub-directory.
        const bool tiffLike = !container && image->mimeType() == "image/tiff";
        bool cameraFields = false;
        // "Photo" is the group of the camera sub-directory; one datum in it is enough.
        for (const auto &d : exif) {
            if (d.groupName() == "Photo") {
                cameraFields = true;
                break;
            }
        }
        // For non-TIFF files any EXIF datum at all counts; a TIFF file counts only with camera
        // fields.
        t.hasExif = cameraFields || (!tiffLike && !exif.empty());

        t.imageDescription = textTag(exif, "Exif.Image.ImageDescription");
        t.make = textTag(exif, "Exif.Image.Make");
        t.model = textTag(exif, "Exif.Image.Model");
        // Fallbacks mark absence: -1 for codes and positive measures, -1000 for APEX values that
        // can be validly negative, and 0 for pixel dimensions.
        t.orientation = intTag(exif, "Exif.Image.Orientation", -1);
        t.xResolution = realTag(exif, "Exif.Image.XResolution", -1);
        t.yResolution = realTag(exif, "Exif.Image.YResolution", -1);
        t.resolutionUnit = intTag(exif, "Exif.Image.ResolutionUnit", -1);
        t.yCbCrPositioning = intTag(exif, "Exif.Image.YCbCrPositioning", -1);
        t.software = textTag(exif, "Exif.Image.Software");
        t.dateTime = textTag(exif, "Exif.Image.DateTime");
        t.copyright = textTag(exif, "Exif.Image.Copyright");
        t.exposureTime = realTag(exif, "Exif.Photo.ExposureTime", -1);
        t.fNumber = realTag(exif, "Exif.Photo.FNumber", -1);
        t.exposureProgram = intTag(exif, "Exif.Photo.ExposureProgram", -1);
        t.isoSpeedRatings = isoRating(exif);
        t.exifVersion = textTag(exif, "Exif.Photo.ExifVersion");
        t.dateTimeOriginal = textTag(exif, "Exif.Photo.DateTimeOriginal");
        t.dateTimeDigitized = textTag(exif, "Exif.Photo.DateTimeDigitized");
        t.shutterSpeedValue = realTag(exif, "Exif.Photo.ShutterSpeedValue", -1);
        t.apertureValue = realTag(exif, "Exif.Photo.ApertureValue", -1);
        t.brightnessValue = realTag(exif, "Exif.Photo.BrightnessValue", -1000);
        t.exposureBiasValue = realTag(exif, "Exif.Photo.ExposureBiasValue", -1000);
        t.maxApertureValue = realTag(exif, "Exif.Photo.MaxApertureValue", -1000);
        t.subjectDistance = realTag(exif, "Exif.Photo.SubjectDistance", -1);
        t.meteringMode = intTag(exif, "Exif.Photo.MeteringMode", -1);
        t.lightSource = intTag(exif, "Exif.Photo.LightSource", -1);
        t.flash = intTag(exif, "Exif.Photo.Flash", -1);
        t.focalLength = realTag(exif, "Exif.Photo.FocalLength", -1);
        t.subSecTime = textTag(exif, "Exif.Photo.SubSecTime");
        t.subSecTimeOriginal = textTag(exif, "Exif.Photo.SubSecTimeOriginal");
        t.subSecTimeDigitized = textTag(exif, "Exif.Photo.SubSecTimeDigitized");
        t.flashPixVersion = textTag(exif, "Exif.Photo.FlashpixVersion");
        t.colorSpace = intTag(exif, "Exif.Photo.ColorSpace", -1);
        t.pixelXDimension = intTag(exif, "Exif.Photo.PixelXDimension", 0);
        t.pixelYDimension = intTag(exif, "Exif.Photo.PixelYDimension", 0);
        t.relatedSoundFile = textTag(exif, "Exif.Photo.RelatedSoundFile");
        t.exposureIndex = realTag(exif, "Exif.Photo.ExposureIndex", -1);
        t.sensingMethod = intTag(exif, "Exif.Photo.SensingMethod", -1);
        t.fileSource = intTag(exif, "Exif.Photo.FileSource", -1);
        t.sceneType = intTag(exif, "Exif.Photo.SceneType", -1);

        t.artist = textTag(exif, "Exif.Image.Artist");
        t.xpTitle = wideTextTag(exif, "Exif.Image.XPTitle");
        t.xpComment = wideTextTag(exif, "Exif.Image.XPComment");
        t.xpAuthor = wideTextTag(exif, "Exif.Image.XPAuthor");
        t.xpKeywords = wideTextTag(exif, "Exif.Image.XPKeywords");
        t.xpSubject = wideTextTag(exif, "Exif.Image.XPSubject");
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("The metadata of %1 cannot be read").arg(path);
    }
    // Runs after exceptions too, so a RAW file that Exiv2 cannot parse can still get its shot
    // fields.
    fillFromRaw(path, &t);
    return t;
}

QString exposureText(double seconds)
{
    // Beyond what 64 bits of microseconds hold there is no exposure to show.
    if (!std::isfinite(seconds))
        seconds = 0;
    // The bounds keep seconds times 1e6 within qint64: 9e12 times 1e6 is 9e18, under the 2^63
    // limit of about 9.22e18.
    seconds = std::clamp(seconds, -9.0e12, 9.0e12);
    // Shutter speeds under a second are whole fractions of one: show 1/640
    // as that, not as what truncated microseconds make of it (5/3201), and
    // a camera's 10/2187 as 1/219. Tenths (0.3, 0.4, 0.6, 0.8) are speeds of
    // their own, which 1/N would blur together; so are times over 2/3 s.
    if (seconds > 0 && seconds < 1) {
        // Tracing 1/640 = 0.0015625: n is 640 and the tenths value 0.015625 is not whole, so
        // "1/640". For 0.5, n is 2 and n times seconds is exactly 1, so "1/2" even though 0.5 is a
        // tenth.
        const double n = std::round(1.0 / seconds);
        const double tenths = seconds * 10;
        const bool tenth = std::abs(tenths - std::round(tenths)) < 1e-6;
        if (n >= 2 && (!tenth || std::abs(n * seconds - 1.0) < 0.01))
            return QStringLiteral("1/") + QString::number(qint64(n));
        // Over 2/3 s: the simplest fraction that is the time (a camera's
        // 1/1.3 s is 10/13), not a hundred-thousandth one.
        if (!tenth) {
            // Tries denominators from 2 up, with a 0.2% relative tolerance. For 0.769 s, the first
            // one that matches is 13, giving "10/13"; the earlier try at 4 gives 3/4, which is
            // about 2.5% off.
            for (int d = 2; d <= 100; ++d) {
                const double num = std::round(seconds * d);
                if (num >= 1 && num < d && std::abs(num / d - seconds) < 0.002 * seconds)
                    return QString::number(qint64(num)) + u'/' + QString::number(d);
            }
        }
    }
    qint64 den = 1000000;
    // Truncates to whole microseconds; zero, and any non-finite input turned into zero, reduce to
    // "0/1".
    qint64 num = qint64(seconds * 1000000.0);
    for (bool divided = true; divided;) {
        divided = false;
        // Each pass tries every divisor from 10 down to 2 once, and passes repeat until none
        // divides. This removes the common factors built from 2, 3, 5 and 7: 300000/1000000 ends
        // as 3/10.
        for (int n = 10; n >= 2; --n) {
            if (num % n == 0 && den % n == 0) {
                num /= n;
                den /= n;
                divided = true;
            }
        }
    }
    // Look for a nearby "1/x"-like fraction with a small numerator. Times
    // over ten seconds find only a zero denominator there; they keep the
    // reduced fraction.
    if (num >= 2 && den >= 2) {
        // Tries numerators 1 to 9 and keeps the first whose denominator comes within 0.1 below a
        // whole number. For 3/10, i=3 gives 10.0, so 0.3 s prints "3/10"; for 5/2, i=5 gives 2.0,
        // so "5/2".
        for (int i = 1; i <= 9; ++i) {
            const double v = double(i) * double(den) / double(num);
            const double whole = std::trunc(v);
            if (v - whole < 0.1 && whole >= 1) {
                num = i;
                den = qint64(whole);
                break;
            }
        }
    }
    return QString::number(num) + u'/' + QString::number(den);
}

QString fileTypeName(const QString &path)
{
    static const QMimeDatabase db; // thread-safe; holds no state of ours
    // Matching by extension only means the file's content is never read.
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
}

QString realText(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // No group separators and up to 15 significant digits, so 1234.5 prints as "1234.5" rather
    // than "1,234.5".
    return plain.toString(value, 'g', 15);
}

QString dateTimeText(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return QString();
    // The short date, with the year in four digits whatever the locale
    // makes of it (American English writes 1/2/08).
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression year(QStringLiteral("y+"));
    // Every run of y becomes four, so a short format "M/d/yy" becomes "M/d/yyyy".
    dateFormat.replace(year, QStringLiteral("yyyy"));
    QString text = locale.toString(dateTime.date(), dateFormat);
    // A time of exactly midnight is taken to mean there is no time, and only the date is shown.
    if (dateTime.time() == QTime(0, 0))
        return text;
    // The long time format, without the time zone that Qt adds to it.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    // Drops each unquoted 't' (the zone field) but keeps a literal t inside quotes, because a
    // quote flips the state; trimming then removes the space left before the zone.
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    return text + u' ' + locale.toString(dateTime.time(), withoutZone.trimmed());
}

QStringList listFileInfo(const QString &path, bool withImage, const ImageParams &params,
                         const ExifTags &tags, const QLocale &locale)
{
    // The File section is always present, the size and times only when the file facts can be read,
    // and the Image and Description sections only on request and for a known image type.
    QStringList lines;
    lines << QStringLiteral("//File") << line(QStringLiteral("Name"), QFileInfo(path).fileName())
          << line(QStringLiteral("Type"), fileTypeName(path));

    const FileTimesAndSize times = getFileTimesAndSize(path);
    if (times.ok) {
        QLocale grouped = locale;
        // Clears OmitGroupSeparator so that the exact byte count is grouped, as in "1,234,567",
        // whatever the caller's locale sets.
        grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        lines << line(QStringLiteral("Size"), sizeText(times.size, locale) + QStringLiteral(" (") +
                                                  grouped.toString(times.size) +
                                                  QStringLiteral("Byte)"))
              << line(QStringLiteral("Create Time"), dateTimeText(times.created, locale))
              << line(QStringLiteral("Last Access Time"), dateTimeText(times.accessed, locale))
              << line(QStringLiteral("Last Write Time"), dateTimeText(times.written, locale));
    }

    if (withImage && params.type != ImageFileType::Unknown) {
        lines
            << QStringLiteral("//Image")
            << line(QStringLiteral("Width"), QString::number(params.width) + QStringLiteral(" PIX"))
            << line(QStringLiteral("Height"),
                    QString::number(params.height) + QStringLiteral(" PIX"))
            << line(QStringLiteral("DPI X"), realText(params.dpiX, locale) + QStringLiteral(" DPI"))
            << line(QStringLiteral("DPI Y"), realText(params.dpiY, locale) + QStringLiteral(" DPI"))
            << line(QStringLiteral("Image Count"), QString::number(params.frameCount))
            << QStringLiteral("//Description") << line(QStringLiteral("Artist"), tags.artist)
            << line(QStringLiteral("Title"), tags.xpTitle)
            << line(QStringLiteral("Comment"), tags.xpComment)
            << line(QStringLiteral("Author"), tags.xpAuthor)
            << line(QStringLiteral("Keywords"), tags.xpKeywords)
            << line(QStringLiteral("Subject"), tags.xpSubject);
    }
    return lines;
}

QStringList listFileInfo(const QString &path, bool withImage)
{
    // Parameters stay default-constructed when reading fails, and tags are read only when image
    // lines are wanted.
    ImageParams params;
    ExifTags tags;
    if (withImage) {
        const ParamsResult read = readImageParams(path);
        if (read.ok())
            params = read.params;
        tags = readExifTags(path);
    }
    return listFileInfo(path, withImage, params, tags);
}

QStringList listExif(const ExifTags &t, const QLocale &locale)
{
    // Without EXIF nothing is listed; with it, every line is emitted, and absent values show their
    // fallbacks, such as -1.
    if (!t.hasExif)
        return {};
    auto real = [&locale](double v) { return realText(v, locale); };
    auto number = [](int v) { return QString::number(v); };
    return {
        line(QStringLiteral("Image Description"), t.imageDescription),
        line(QStringLiteral("Equipment Make"), t.make),
        line(QStringLiteral("Camera Model"), t.model),
        line(QStringLiteral("Orientation"), orientationText(t.orientation)),
        line(QStringLiteral("X Resolution"), real(t.xResolution) + QStringLiteral(" px")),
        line(QStringLiteral("Y Resolution"), real(t.yResolution) + QStringLiteral(" px")),
        line(QStringLiteral("Resolution Unit"), resolutionUnitText(t.resolutionUnit)),
        line(QStringLiteral("yCbCr Positioning"), positioningText(t.yCbCrPositioning)),
        line(QStringLiteral("Software"), t.software),
        line(QStringLiteral("DateTime"), t.dateTime),
        line(QStringLiteral("Copyright"), t.copyright),
        line(QStringLiteral("Exposure Time"),
             exposureText(t.exposureTime) + QStringLiteral(" sec")),
        line(QStringLiteral("F-Number"), real(t.fNumber)),
        line(QStringLiteral("Exposure Program"), exposureProgramText(t.exposureProgram)),
        line(QStringLiteral("ISO Speed Rating"), number(t.isoSpeedRatings)),
        line(QStringLiteral("Exif Version"), t.exifVersion),
        line(QStringLiteral("Datetime Original"), t.dateTimeOriginal),
        line(QStringLiteral("Datetime Digitized"), t.dateTimeDigitized),
        line(QStringLiteral("Shutter Speed"), real(t.shutterSpeedValue) + QStringLiteral(" APEX")),
        line(QStringLiteral("Aperture"), real(t.apertureValue) + QStringLiteral(" APEX")),
        line(QStringLiteral("Brightness"), real(t.brightnessValue) + QStringLiteral(" APEX")),
        line(QStringLiteral("Exposure Bias Value"),
             real(t.exposureBiasValue) + QStringLiteral(" EV")),
        line(QStringLiteral("Max Aperture Value"),
             real(t.maxApertureValue) + QStringLiteral(" APEX")),
        line(QStringLiteral("Subject Distance"), real(t.subjectDistance) + QStringLiteral(" m")),
        line(QStringLiteral("Metering Mode"), meteringModeText(t.meteringMode)),
        line(QStringLiteral("Light Source"), lightSourceText(t.lightSource)),
        line(QStringLiteral("Flash Mode"), flashText(t.flash)),
        line(QStringLiteral("Focal Length"), real(t.focalLength) + QStringLiteral(" mm")),
        line(QStringLiteral("SubsecTime"), t.subSecTime),
        line(QStringLiteral("SubsecTimeOriginal"), t.subSecTimeOriginal),
        line(QStringLiteral("SubsecTimeDigitized"), t.subSecTimeDigitized),
        line(QStringLiteral("FlashPix Version"), t.flashPixVersion),
        line(QStringLiteral("Color Space"), colorSpaceText(t.colorSpace)),
        line(QStringLiteral("Image Width"), number(t.pixelXDimension)),
        line(QStringLiteral("Image Height"), number(t.pixelYDimension)),
        line(QStringLiteral("Related Sound File"), t.relatedSoundFile),
        line(QStringLiteral("Exposure Index"), real(t.exposureIndex)),
        line(QStringLiteral("Sensing Method"), sensingMethodText(t.sensingMethod)),
        line(QStringLiteral("File Source"), fileSourceText(t.fileSource)),
        line(QStringLiteral("Scene Type"), fileSourceText(t.sceneType)),
    };
}

QStringList listExif(const QString &path)
{
    return listExif(readExifTags(path));
}

QString orientationText(int value)
{
    return tableText({{1, "Top Left-hand"},
                      {2, "Top Right-hand"},
                      {3, "Bottom Right-hand"},
                      {4, "Bottom Left-hand"},
                      {5, "Left-hand Top"},
                      {6, "Right-hand Top"},
                      {7, "Right-hand Bottom"},
                      {8, "Left-hand Bottom"}},
                     value);
}

QString resolutionUnitText(int value)
{
    return tableText({{1, "No-Unit"}, {2, "Inch"}, {3, "Centimeter"}}, value);
}

QString positioningText(int value)
{
    return tableText({{1, "Center Of Pixel Array"}, {2, "Datum Point"}}, value);
}

QString exposureProgramText(int value)
{
    return tableText({{1, "Manual Control"},
                      {2, "Program Normal"},
                      {3, "Aperture Priority"},
                      {4, "Shutter Priority"},
                      {5, "Program Creative (slow program)"},
                      {6, "Program Action (high-speed program)"},
                      {7, "Portrait Mode"},
                      {8, "Landscape Mode"}},
                     value);
}

QString meteringModeText(int value)
{
    return tableText({{0, "Unknown"},
                      {1, "Average"},
                      {2, "Center Weighted Average"},
                      {3, "Spot"},
                      {4, "Multi-Spot"},
                      {5, "Multi-Segment"},
                      {6, "Partial"},
                      {255, "Other"}},
                     value);
}

QString lightSourceText(int value)
{
    return tableText({{0, "Unknown"},
                      {1, "Daylight"},
                      {2, "Fluorescent"},
                      {3, "Tungsten"},
                      {10, "Flash"},
                      {17, "Standard Light A"},
                      {18, "Standard Light B"},
                      {19, "Standard Light C"},
                      {20, "D55"},
                      {21, "D65"},
                      {22, "D75"},
                      {255, "Other"}},
                     value);
}

QString flashText(int value)
{
    return tableText({{0, "Flash did not fire"},
                      {1, "Flash fired"},
                      {5, "Flash fired but strobe return light not detected"},
                      {7, "Flash fired and strobe return light detected"}},
                     value);
}

QString colorSpaceText(int value)
{
    return tableText({{1, "sRGB"}, {65535, "Uncalibrated"}}, value);
}

QString sensingMethodText(int value)
{
    // Only code 2 has a name here; every other code prints as its number.
    if (value == 2)
        return QStringLiteral("1 Chip Color Area Sensor");
    return QString::number(value);
}

QString fileSourceText(int value)
{
    return tableText({{3, "Digital Still Camera"}, {1, "Directly Photographed"}}, value);
}

QString formatListing(const QStringList &lines)
{
    // First pass: the width is that of the longest label among the non-heading lines.
    int width = 0;
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("//")))
            width = std::max(width, int(l.section(u'\t', 0, 0).size()));
    }
    QString out;
    for (const QString &l : lines) {
        // Heading lines are printed without their "//" and without indentation.
        if (l.startsWith(QLatin1String("//"))) {
            out += l.mid(2) + u'\n';
            continue;
        }
        const qsizetype tab = l.indexOf(u'\t');
        const QString label = tab < 0 ? l : l.left(tab);
        const QString value = tab < 0 ? QString() : l.mid(tab + 1);
        // Labels are indented two spaces and padded to the widest label plus two: with labels
        // "Name" and "Type", the result is "  Name  value". A line without a tab prints as its
        // label alone.
        out += QStringLiteral("  ") + label.leftJustified(width + 2) + value + u'\n';
    }
    return out;
}
