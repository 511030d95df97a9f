/*
 * Builds the list of Qt and the imaging libraries with the versions their headers give at compile
 * time, and joins such a list into one line of text. The fixed entries come first; libheif and
 * libjxl are appended after them only when the build defines their flags. libtiff gets an empty
 * version when its headers lack the version macros, and the joiner then prints its name alone.
 */
#include "libraryversions.h"

#include <QtGlobal>

#include <exiv2/exv_conf.h>
#include <jconfig.h>
#include <lcms2.h>
#include <libraw/libraw_version.h>
#include <opj_config.h>
#include <tiffvers.h>
#include <zlib.h>
#include <zstd.h>

#ifdef ORVANE_WITH_LIBHEIF
#include <libheif/heif_version.h>
#endif
#ifdef ORVANE_WITH_LIBJXL
#include <jxl/version.h>
#endif

namespace {

QString dotted(int major, int minor, int micro)
{
    // Each part is printed as a plain decimal number, so 3, 0, 12 gives "3.0.12".
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(micro);
}

} // namespace

QList<LibraryVersion> imagingLibraryVersions()
{
    // libjpeg-turbo writes its version number as MMMmmmppp.
    constexpr int jpeg = LIBJPEG_TURBO_VERSION_NUMBER;
    // For example, 2001005 splits as 2001005 / 1000000 = 2, 2001005 / 1000 % 1000 = 1 and 2001005
    // % 1000 = 5, giving "2.1.5".
    QList<LibraryVersion> list{
        {QStringLiteral("Qt"), QStringLiteral(QT_VERSION_STR)},
        {QStringLiteral("libjpeg-turbo"), dotted(jpeg / 1000000, jpeg / 1000 % 1000, jpeg % 1000)},
        {QStringLiteral("Exiv2"), QStringLiteral(EXV_PACKAGE_VERSION)},
        {QStringLiteral("LibRaw"),
         dotted(LIBRAW_MAJOR_VERSION, LIBRAW_MINOR_VERSION, LIBRAW_PATCH_VERSION)},
        {QStringLiteral("OpenJPEG"),
         dotted(OPJ_VERSION_MAJOR, OPJ_VERSION_MINOR, OPJ_VERSION_BUILD)},
        // Little CMS writes its version as a number: 2140 is 2.14.
        {QStringLiteral("Little CMS"),
         QStringLiteral("%1.%2").arg(LCMS_VERSION / 1000).arg(LCMS_VERSION % 1000 / 10)},
#ifdef TIFFLIB_MAJOR_VERSION
        {QStringLiteral("libtiff"),
         dotted(TIFFLIB_MAJOR_VERSION, TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION)},
#else
        {QStringLiteral("libtiff"), QString()}, // its headers give the version from 4.5 on
#endif
        {QStringLiteral("zlib"), QStringLiteral(ZLIB_VERSION)},
        {QStringLiteral("zstd"),
         dotted(ZSTD_VERSION_MAJOR, ZSTD_VERSION_MINOR, ZSTD_VERSION_RELEASE)},
    };
#ifdef ORVANE_WITH_LIBHEIF
    list.append({QStringLiteral("libheif"), QStringLiteral(LIBHEIF_VERSION)});
#endif
#ifdef ORVANE_WITH_LIBJXL
    list.append({QStringLiteral("libjxl"),
                 dotted(JPEGXL_MAJOR_VERSION, JPEGXL_MINOR_VERSION, JPEGXL_PATCH_VERSION)});
#endif
    return list;
}

QString libraryVersionsText(const QList<LibraryVersion> &libraries)
{
    QStringList parts;
    // An empty version leaves the name alone, with no trailing space.
    for (const LibraryVersion &l : libraries)
        parts << (l.version.isEmpty() ? l.name : l.name + u' ' + l.version);
    // An empty list gives an empty string.
    return parts.join(QStringLiteral(", "));
}
