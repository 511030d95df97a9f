/*
 * Writes a list of images as a multi-page TIFF through libtiff. writePage turns each image into
 * one directory of 8-bit samples, grey, RGB or RGBA, compressed with LZW and a horizontal
 * predictor. writeMultiPageTiff writes every page into a temporary file beside the target, then
 * renames it over the target, so a failed write leaves the old file in place.
 */
#include "tiffwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool writePage(TIFF *tif, const QImage &page, int number, int count)
{
    const bool alpha = page.hasAlphaChannel();
    // Grey is chosen only for images without alpha, because a grey page here carries one sample
    // and nothing for transparency.
    const bool grey = !alpha && page.isGrayscale();
    QImage rows;
    int samples = 3;
    if (grey) {
        rows = page.convertToFormat(QImage::Format_Grayscale8);
        samples = 1;
    } else if (alpha) {
        rows = page.convertToFormat(QImage::Format_RGBA8888);
        samples = 4;
    } else {
        rows = page.convertToFormat(QImage::Format_RGB888);
    }
    if (rows.isNull())
        return false;
    const uint32_t w = uint32_t(rows.width());
    const uint32_t h = uint32_t(rows.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Pages are marked as parts of a multi-page document only when there is more than one.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
    // Page numbers count from 0, paired with the total page count.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(number), uint16_t(count));
    // Passing 0 lets libtiff pick the strip height.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (rows.dotsPerMeterX() > 0 && rows.dotsPerMeterY() > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Dots per metre times 0.0254 gives dots per inch: 3780 becomes about 96.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(rows.dotsPerMeterX() * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(rows.dotsPerMeterY() * 0.0254));
    }
    // One tight row of w * samples bytes. Qt's scan lines may be padded to 4 bytes, so an RGB888
    // row of width 5 uses 15 of its 16 bytes, and only the 15 are copied.
    std::vector<uint8_t> line(size_t(w) * samples);
    for (uint32_t y = 0; y < h; ++y) {
        // TIFFWriteScanline may change the buffer (the predictor works in
        // place), so hand it a copy.
        memcpy(line.data(), rows.constScanLine(int(y)), line.size());
        if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
            return false;
    }
    // Closes this page's directory so the next page starts a new one.
    return TIFFWriteDirectory(tif) == 1;
}

} // namespace

bool writeMultiPageTiff(const QList<QImage> &pages, const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (pages.isEmpty())
        return fail(QStringLiteral("There is no picture to write"));
    for (const QImage &p : pages)
        if (p.isNull())
            return fail(QStringLiteral("A page has no picture"));

    // Written beside the target and renamed over it, so a failure leaves
    // the old file as it was.
    const QFileInfo target(path);
    // The temporary file sits in the target's directory, so the later rename stays on one file
    // system. The leading dot hides it on systems that treat dot files as hidden.
    QTemporaryFile temp(
        target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    temp.setAutoRemove(true);
    if (!temp.open())
        return fail(temp.errorString());
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    // Only the name is kept; libtiff reopens the file by path.
    temp.close();

    TIFF *tif = TIFFOpen(tempName.constData(), "w");
    if (!tif)
        return fail(QStringLiteral("The file could not be written"));
    bool ok = true;
    // Writing stops at the first page that fails.
    for (int i = 0; i < pages.size() && ok; ++i)
        ok = writePage(tif, pages.at(i), i, int(pages.size()));
    // The handle is closed before the result is checked; on failure the temporary file is removed
    // when temp goes out of scope.
    TIFFClose(tif);
    if (!ok)
        return fail(QStringLiteral("The file could not be written"));
    if (QFileInfo::exists(path)) {
        // Keep the permissions of the file being replaced.
        QFile::setPermissions(temp.fileName(), QFile::permissions(path));
    } else {
        // A new file gets owner read and write, and read for everyone else.
        QFile::setPermissions(temp.fileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther);
    }
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("The file could not be replaced"));
    // After the rename the temporary name no longer exists, so nothing is left for temp to remove.
    temp.setAutoRemove(false);
    return true;
}
