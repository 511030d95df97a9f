/*
 * Encodes a list of QImage pages as one LZW-compressed TIFF, built wholly in memory. libtiff
 * writes through client callbacks over a MemoryFile, a byte array plus a position, that grow the
 * array on write and allow seeking back. writePage chooses each page's layout (1-bit, grey, RGB or
 * RGBA), sets its tags, writes its scanlines and closes its directory. encodeTiff checks the
 * pages, writes them in order and flushes, and writeMultiPageTiff saves the bytes through
 * writeFileAtomically.
 */
#include "tiffwriter.h"

#include "safesave.h"

#include <tiffio.h>

#include <cstring>
#include <vector>

namespace {

// A growing file in memory for libtiff, which seeks back to fill in the
// directory offsets as it writes.
struct MemoryFile
{
    QByteArray data;
    // The offset of the next read or write; a seek may place it past the end of data.
    qint64 pos = 0;
};

// Copies at most what lies between pos and the end, clamped to 0, so a read at or past the end
// returns 0 bytes.
tmsize_t memoryRead(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    const qint64 n = std::clamp<qint64>(f->data.size() - f->pos, 0, size);
    memcpy(buffer, f->data.constData() + f->pos, size_t(n));
    f->pos += n;
    return tmsize_t(n);
}

// Returns size on success and -1 for a negative size or for a write reaching past 4 GiB, which
// libtiff reports as a write error.
tmsize_t memoryWrite(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    const qint64 end = f->pos + size;
    // Classic TIFF addresses at most 4 GiB.
    if (size < 0 || end > (qint64(1) << 32))
        return -1;
    if (end > f->data.size())
        f->data.resize(qsizetype(end));
    memcpy(f->data.data() + f->pos, buffer, size_t(size));
    f->pos = end;
    return size;
}

// Any whence other than SEEK_CUR or SEEK_END counts from 0. Positions beyond the data are allowed,
// up to 4 GiB.
toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    const qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
    const qint64 pos = base + qint64(offset);
    if (pos < 0 || pos > (qint64(1) << 32))
        return toff_t(-1);
    f->pos = pos;
    return toff_t(pos);
}

// Nothing to release; the bytes live in the caller's MemoryFile.
int memoryClose(thandle_t)
{
    return 0;
}

toff_t memorySize(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile *>(handle)->data.size());
}

// Returning 0 means no mapping is offered, so libtiff reads through memoryRead.
int memoryMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void memoryUnmap(thandle_t, void *, toff_t) {}

// A picture of only black and white, kept at one bit per pixel as scans and
// faxes are.
bool isBlackAndWhite(const QImage &page)
{
    // A two-entry table of distinct pure black and pure white is required, so a table of black and
    // dark grey fails.
    if (page.format() != QImage::Format_Mono && page.format() != QImage::Format_MonoLSB)
        return false;
    const QList<QRgb> table = page.colorTable();
    if (table.size() != 2 || table[0] == table[1])
        return false;
    for (const QRgb c : table)
        if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255))
            return false;
    return true;
}

// number is the zero-based page index and count the number of pages; each page ends its own
// directory.
bool writePage(TIFF *tif, const QImage &page, int number, int count)
{
    const bool bilevel = isBlackAndWhite(page);
    // A black-and-white page never takes alpha, and grey is chosen only without alpha.
    const bool alpha = !bilevel && page.hasAlphaChannel();
    const bool grey = !alpha && page.isGrayscale();
    QImage rows;
    int samples = 3;
    int bits = 8;
    uint16_t photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (bilevel) {
        rows = page.convertToFormat(QImage::Format_Mono);
        samples = 1;
        bits = 1;
        // Bit value 0 is the colour of the first table entry.
        photometric =
            rows.color(0) == qRgb(0, 0, 0) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    } else if (grey) {
        rows = page.convertToFormat(QImage::Format_Grayscale8);
        samples = 1;
    } else if (alpha) {
        rows = page.convertToFormat(QImage::Format_RGBA8888);
        samples = 4;
    } else {
        rows = page.convertToFormat(QImage::Format_RGB888);
    }
    // A failed conversion, such as out of memory, fails the page.
    if (rows.isNull())
        return false;
    const uint32_t w = uint32_t(rows.width());
    const uint32_t h = uint32_t(rows.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The horizontal predictor works on whole samples only.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, bilevel ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
    if (alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Pages are marked as pages only when there is more than one.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(number), uint16_t(count));
    // Passing 0 lets libtiff choose the rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Dots per metre times 0.0254 gives dots per inch: 3780 becomes 96.01.
    if (rows.dotsPerMeterX() > 0 && rows.dotsPerMeterY() > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(rows.dotsPerMeterX() * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(rows.dotsPerMeterY() * 0.0254));
    }
    // Only the pixel bytes of a row, rounded up, without QImage's padding. For example, 100 pixels
    // at 1 bit take 13 bytes, and RGBA takes 400.
    std::vector<uint8_t> line((size_t(w) * samples * bits + 7) / 8);
    for (uint32_t y = 0; y < h; ++y) {
        // TIFFWriteScanline may change the buffer (the predictor works in
        // place), so hand it a copy.
        memcpy(line.data(), rows.constScanLine(int(y)), line.size());
        // Rows are written in order from 0, as sequential scanline writing expects.
        if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
            return false;
    }
    // Closes this page's directory, so the next page's tags start fresh.
    return TIFFWriteDirectory(tif) == 1;
}

} // namespace

QByteArray encodeTiff(const QList<QImage> &pages, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Empty or null input is rejected before libtiff is opened.
    if (pages.isEmpty())
        return fail(QStringLiteral("There is no picture to write"));
    for (const QImage &p : pages)
        if (p.isNull())
            return fail(QStringLiteral("A page has no picture"));

    MemoryFile file;
    // file must outlive tif, since every callback writes into it.
    TIFF *tif = TIFFClientOpen("memory", "w", &file, memoryRead, memoryWrite, memorySeek,
                               memoryClose, memorySize, memoryMap, memoryUnmap);
    if (!tif)
        return fail(QStringLiteral("The picture could not be encoded as TIFF"));
    bool ok = true;
    // The loop stops at the first failed page, and later pages are not written.
    for (int i = 0; i < pages.size() && ok; ++i)
        ok = writePage(tif, pages.at(i), i, int(pages.size()));
    // Closing writes what libtiff still holds; a failure there counts too.
    ok = TIFFFlush(tif) == 1 && ok;
    // Frees tif; the bytes stay in file.data.
    TIFFClose(tif);
    // No bytes at all also counts as failure, since the result is signalled by emptiness.
    if (!ok || file.data.isEmpty())
        return fail(QStringLiteral("The picture could not be encoded as TIFF"));
    return file.data;
}

bool writeMultiPageTiff(const QList<QImage> &pages, const QString &path, QString *error)
{
    const QByteArray bytes = encodeTiff(pages, error);
    // Nothing is written when encoding fails, and encodeTiff's reason stays in *error.
    return !bytes.isEmpty() && writeFileAtomically(path, bytes, error);
}
