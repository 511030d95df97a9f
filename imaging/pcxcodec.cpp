/*
 * Reads and writes PCX pictures and DCX page containers held in memory. parseHeader checks the
 * 128-byte header and fills a PcxHeader. decode then unpacks each line, raw or run-length, into a
 * buffer holding every plane and turns it into palette indices or RGB pixels. Those go either
 * straight into a full-size QImage or, row by row, into a ReducedRows for a scaled read. dcxPages
 * turns the DCX offset table into byte ranges, and the DCX entry points pass one range to the same
 * params and decode code. encodePcx writes version 5 run-length data through writeLine and put16,
 * and encodeDcx wraps that as the single page of a DCX file.
 */
#include "pcxcodec.h"

#include "decodelimits.h"
#include "reducedrows.h"

#include <QPainter>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The value the first four bytes of a DCX file must hold, read little-endian with le32.
constexpr quint32 kDcxMagic = 987654321;
// The most offset-table entries read; the table starts at byte 4, so entry i is read from byte 4 +
// 4i.
constexpr int kDcxMaxPages = 1023;
// The largest width × height parseHeader accepts: 2^28 pixels, e.g. 16384 × 16384.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// Little-endian read of two bytes; the caller must make sure both exist. parseHeader only reads
// offsets up to 67, inside its 128-byte minimum.
quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// Little-endian read of four bytes; the same precondition as le16.
quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The header fields decode needs. width and height come from the inclusive window bounds.
// palette16 points into the caller's bytes, so it is only valid while that data lives.
struct PcxHeader
{
    int version = 0;
    int encoding = 0;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    int hdpi = 0;
    int vdpi = 0;
    int planes = 0;
    // Bytes of one plane of one line; this may be more than the pixel width needs, and the rest is
    // padding.
    int bytesPerLine = 0;
    const uchar *palette16 = nullptr;
};

// Fills h from the first 128 bytes and rejects, with *error set, any file decode cannot unpack: a
// bad marker, an unknown encoding, an empty size, an unsupported layout, a line too short for the
// width, or too many pixels.
bool parseHeader(const uchar *d, qint64 size, PcxHeader *h, QString *error)
{
    if (size < 128 || d[0] != 0x0A) {
        *error = QStringLiteral("The file is no PCX picture");
        return false;
    }
    h->version = d[1];
    h->encoding = d[2];
    h->bitsPerPixel = d[3];
    // The window is inclusive on both ends: xmin 0 and xmax 639 give a width of 640.
    const int xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
    h->hdpi = le16(d + 12);
    h->vdpi = le16(d + 14);
    h->palette16 = d + 16;
    h->planes = d[65];
    h->bytesPerLine = le16(d + 66);
    // With 16-bit bounds the width is at most 65536; it is zero or negative when xmax < xmin,
    // which is rejected below.
    h->width = xmax - xmin + 1;
    h->height = ymax - ymin + 1;
    // 0 is raw lines and 1 is run-length data; decode handles only these two.
    if (h->encoding > 1) {
        *error = QStringLiteral("Unknown PCX encoding %1").arg(h->encoding);
        return false;
    }
    if (h->width <= 0 || h->height <= 0) {
        *error = QStringLiteral("The PCX picture has no size");
        return false;
    }
    const int bpp = h->bitsPerPixel, planes = h->planes;
    // Accepted layouts: 1 bit in 1 to 4 planes (up to 16 colours), 2 or 4 bits in one plane, and 8
    // bits in one plane (palette), three planes (RGB) or four planes (RGBA).
    const bool supported = (bpp == 1 && planes >= 1 && planes <= 4) || (bpp == 2 && planes == 1) ||
                           (bpp == 4 && planes == 1) ||
                           (bpp == 8 && (planes == 1 || planes == 3 || planes == 4));
    if (!supported) {
        *error =
            QStringLiteral("Unsupported PCX layout: %1 bits in %2 planes").arg(bpp).arg(planes);
        return false;
    }
    // Each plane's line must hold width × bits, or unpacking would read pixels from the next
    // plane. For example, 100 pixels at 1 bit need 13 bytes; 12 bytes give 96 bits and are
    // rejected.
    if (qint64(h->bytesPerLine) * 8 < qint64(h->width) * bpp) {
        *error = QStringLiteral("The PCX line length is shorter than its width");
        return false;
    }
    // Multiplied in 64 bits, since 65536 × 65536 does not fit an int.
    if (qint64(h->width) * h->height > kMaxPixels) {
        *error = QStringLiteral("The PCX picture is too large");
        return false;
    }
    return true;
}

// The standard 16 EGA colours, for old files that leave the header palette empty.
const QRgb kEgaPalette[16] = {
    0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
    0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff};

// Builds the colour table for pictures of at most 16 colours from the 48-byte header palette of 16
// RGB triples. It uses the EGA colours when all 48 bytes are zero or the version is 3. decode asks
// for at most 16 colours, so i * 3 + 2 never passes byte 47.
QList<QRgb> headerPalette(const PcxHeader &h, int colours)
{
    QList<QRgb> table;
    bool empty = true;
    for (int i = 0; i < 48; ++i)
        empty = empty && h.palette16[i] == 0;
    for (int i = 0; i < colours; ++i) {
        // i & 15 keeps the EGA index inside its 16 entries.
        if (empty || h.version == 3)
            table << kEgaPalette[i & 15];
        else
            table << qRgb(h.palette16[i * 3], h.palette16[i * 3 + 1], h.palette16[i * 3 + 2]);
    }
    return table;
}

// Decodes the picture in the size bytes at d. On failure r.image stays null and r.error is set. A
// truncated file still gives a picture, with r.warning naming the last line read. A scale above 1
// gives a reduced picture.
PcxDecodeResult decode(const uchar *d, qint64 size, int scale)
{
    PcxDecodeResult r;
    PcxHeader h;
    if (!parseHeader(d, size, &h, &r.error))
        return r;

    // One line holds all its planes back to back; e.g. bytesPerLine 320 with 3 planes gives 960
    // bytes.
    const int lineBytes = h.bytesPerLine * h.planes;
    std::vector<uchar> line(static_cast<size_t>(lineBytes), 0);
    const bool palette8 = h.bitsPerPixel == 8 && h.planes == 1;
    const bool rgb = h.bitsPerPixel == 8 && h.planes >= 3;
    // The 256-colour palette sits at the end, after a 0x0C byte.
    const uchar *palette256 = nullptr;
    qint64 dataEnd = size;
    // The trailing palette is the 0x0C marker 769 bytes from the end followed by 768 RGB bytes.
    // The size check keeps it clear of the header. When present, pixel data stops at the marker.
    if (palette8 && size >= 128 + 769 && d[size - 769] == 0x0C) {
        palette256 = d + size - 768;
        dataEnd = size - 769;
    }

    // Two bytes of run-length data give at most 63 bytes of a line.
    const qint64 dataBytes = std::max<qint64>(0, dataEnd - 128);
    // Each two-byte pair gives one run of at most 63 bytes, and the +63 covers a last odd byte.
    // For example, 1000 data bytes can yield at most 500 × 63 + 63 = 31563 line bytes. Raw data
    // yields exactly its own size.
    const qint64 fillable = h.encoding == 1 ? dataBytes / 2 * 63 + 63 : dataBytes;
    // Rejects the file before any allocation when dataCanFillPicture finds lineBytes × height out
    // of reach of what the data can yield.
    if (!dataCanFillPicture(qint64(lineBytes) * h.height, fillable)) {
        r.error = QStringLiteral("The PCX file holds far too little data for its %1x%2 picture")
                      .arg(h.width)
                      .arg(h.height);
        return r;
    }

    QList<QRgb> table; // the picture's colours when it has a palette
    // Without a trailing palette, 8-bit single-plane pictures are read as greys 0 to 255.
    if (palette8) {
        for (int i = 0; i < 256; ++i)
            table << (palette256
                          ? qRgb(palette256[i * 3], palette256[i * 3 + 1], palette256[i * 3 + 2])
                          : qRgb(i, i, i));
    } else if (h.bitsPerPixel == 1 && h.planes == 1) {
        // One bit in one plane is always black and white; the header palette is not consulted.
        table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (!rgb) {
        // 1 << (bits × planes) colours: 1 bit in 4 planes gives 16, and 2 bits in one plane gives
        // 4.
        table = headerPalette(h, 1 << (h.bitsPerPixel * h.planes));
    }

    // A reduced read decodes each line into `indices`/`colours` and averages
    // it into `reduced`; a full read writes straight into the picture.
    const bool reducing = scale > 1;
    // With four 8-bit planes the fourth is alpha, so the picture needs ARGB32.
    const QImage::Format rgbFormat = h.planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    std::unique_ptr<ReducedRows> reduced;
    std::vector<uchar> indices;
    std::vector<QRgb> colours;
    if (reducing) {
        // Palette pictures are reduced as RGB32, because their indices are resolved to colours
        // before each row is added.
        reduced = std::make_unique<ReducedRows>(
            h.width, h.height, scale, rgb ? rgbFormat : QImage::Format_RGB32, 0xFF000000u);
        if (reduced->isNull()) {
            r.error =
                QStringLiteral("Out of memory for a %1x%2 picture").arg(h.width).arg(h.height);
            return r;
        }
        // Records the scale ReducedRows reports, so the caller knows the reduction used.
        r.scale = reduced->scale();
        indices.resize(size_t(h.width));
        colours.resize(size_t(h.width));
    } else {
        // Palette pictures keep their indices in Indexed8 with the table set below; RGB layouts
        // are written straight as 32-bit pixels.
        r.image = QImage(h.width, h.height, rgb ? rgbFormat : QImage::Format_Indexed8);
        if (r.image.isNull()) {
            r.error =
                QStringLiteral("Out of memory for a %1x%2 picture").arg(h.width).arg(h.height);
            return r;
        }
        if (!rgb)
            r.image.setColorTable(table);
    }

    // Pixel data starts right after the 128-byte header.
    qint64 pos = 128;
    int pendingCount = 0; // a run may continue over the end of a line
    uchar pendingValue = 0;
    // Once set, the current line is the last one that data could fill, and the loop stops after
    // it.
    bool truncated = false;
    for (int y = 0; y < h.height; ++y) {
        int x = 0;
        if (h.encoding == 0) {
            // n turns negative once pos has passed dataEnd on an earlier line.
            const qint64 n = std::min<qint64>(lineBytes, dataEnd - pos);
            if (n > 0)
                memcpy(line.data(), d + pos, size_t(n));
            if (n < lineBytes) {
                // std::max keeps the fill start at the line's beginning when n is negative.
                std::fill(line.begin() + std::max<qint64>(n, 0), line.end(), 0);
                truncated = true;
            }
            // Advances by a full line even when the line was short, so every later line sees n ≤
            // 0.
            pos += lineBytes;
        } else {
            while (x < lineBytes) {
                if (pendingCount > 0) {
                    // A run longer than the rest of the line is split, and its remainder carries
                    // into the next line. For example, a run of 50 with 20 bytes left writes 20
                    // and keeps 30 pending.
                    const int n = std::min(pendingCount, lineBytes - x);
                    memset(line.data() + x, pendingValue, size_t(n));
                    x += n;
                    pendingCount -= n;
                    continue;
                }
                // The data ended mid-line: the rest of the line is zeroed.
                if (pos >= dataEnd) {
                    std::fill(line.begin() + x, line.end(), 0);
                    truncated = true;
                    break;
                }
                const uchar b = d[pos++];
                // Both top bits set mark a count byte, and its low six bits give a run of 0 to 63.
                // A count of 0 writes nothing.
                if ((b & 0xC0) == 0xC0) {
                    pendingCount = b & 0x3F;
                    // A count byte with no value byte after it is dropped; the next pass finds the
                    // data exhausted and marks the line truncated.
                    if (pos >= dataEnd) {
                        pendingCount = 0;
                        continue;
                    }
                    pendingValue = d[pos++];
                } else {
                    line[size_t(x++)] = b;
                }
            }
        }
        // Run-length data that ended before yielding one byte of the first line is treated as no
        // picture at all, not as a blank one.
        if (truncated && y == 0 && pos >= dataEnd && x == 0 && h.encoding == 1) {
            r.image = QImage();
            r.error = QStringLiteral("The PCX file holds no picture data");
            return r;
        }

        // In a reduced read, indices stands in for the scanline; RGB layouts write to colours
        // instead.
        uchar *out = reducing ? indices.data() : r.image.scanLine(y);
        const int bpl = h.bytesPerLine;
        if (rgb) {
            // Planes follow each other in the line: red at 0, green at bpl, blue at 2 × bpl, and
            // alpha at 3 × bpl when there are four.
            auto *px = reducing ? colours.data() : reinterpret_cast<QRgb *>(out);
            for (int i = 0; i < h.width; ++i) {
                const int a = h.planes == 4 ? line[size_t(3 * bpl + i)] : 255;
                px[i] = qRgba(line[size_t(i)], line[size_t(bpl + i)], line[size_t(2 * bpl + i)], a);
            }
        } else if (h.bitsPerPixel == 8) {
            // With 8 bits in one plane the bytes are already palette indices.
            memcpy(out, line.data(), size_t(h.width));
        } else if (h.planes == 1) {
            const int bpp = h.bitsPerPixel;
            // Packed pixels, first pixel in the high bits. With 2 bits, four pixels share a byte:
            // pixel 5 is in byte 1 at shift 8 − 2 × (1 + 1) = 4.
            const int perByte = 8 / bpp;
            const int mask = (1 << bpp) - 1;
            for (int i = 0; i < h.width; ++i) {
                const int shift = 8 - bpp * (i % perByte + 1);
                out[i] = uchar((line[size_t(i / perByte)] >> shift) & mask);
            }
        } else {
            // One bit per plane, planes one after the other on each line.
            for (int i = 0; i < h.width; ++i) {
                int v = 0;
                for (int p = 0; p < h.planes; ++p)
                    v |= ((line[size_t(p * bpl + i / 8)] >> (7 - i % 8)) & 1) << p;
                out[i] = uchar(v);
            }
        }
        if (reducing) {
            if (!rgb) {
                // Indices are turned into opaque colours through the table; an index past the
                // table's end becomes opaque black.
                for (int i = 0; i < h.width; ++i)
                    colours[size_t(i)] = indices[size_t(i)] < table.size()
                                             ? table[indices[size_t(i)]] | 0xFF000000u
                                             : 0xFF000000u;
            }
            reduced->addRow(y, colours.data());
        }
        // A reduced read stops after adding the last line that held data; the warning counts lines
        // from 1.
        if (truncated && reducing) {
            r.warning = QStringLiteral("The PCX file is truncated after line %1 of %2")
                            .arg(y + 1)
                            .arg(h.height);
            break;
        }
        // Lines after the truncated one are filled: zero indices for palette pictures, or opaque
        // black for RGB, since zero bytes alone would leave alpha at 0.
        if (truncated) {
            // Fill the lines that are missing with the first palette colour / black.
            for (int yy = y + 1; yy < h.height; ++yy)
                memset(r.image.scanLine(yy), 0, size_t(r.image.bytesPerLine()));
            if (rgb)
                for (int yy = y + 1; yy < h.height; ++yy)
                    std::fill_n(reinterpret_cast<QRgb *>(r.image.scanLine(yy)), h.width,
                                qRgb(0, 0, 0));
            r.warning = QStringLiteral("The PCX file is truncated after line %1 of %2")
                            .arg(y + 1)
                            .arg(h.height);
            break;
        }
    }
    // The reduced rows become the result picture.
    if (reducing)
        r.image = reduced->finish();
    // Only plausible resolutions are kept: 300 dpi becomes 300 / 0.0254 ≈ 11811 dots per metre.
    if (h.hdpi > 0 && h.vdpi > 0 && h.hdpi < 10000 && h.vdpi < 10000) {
        r.image.setDotsPerMeterX(qRound(h.hdpi / 0.0254));
        r.image.setDotsPerMeterY(qRound(h.vdpi / 0.0254));
    }
    return r;
}

// Reads only the header; no pixel data is touched.
bool params(const uchar *d, qint64 size, ImageParams *p, QString *error)
{
    PcxHeader h;
    if (!parseHeader(d, size, &h, error))
        return false;
    p->width = h.width;
    p->height = h.height;
    // bitsPerSample is the bits of one plane, and samplesPerPixel is the plane count.
    p->bitsPerSample = h.bitsPerPixel;
    p->samplesPerPixel = h.planes;
    if (h.hdpi > 0 && h.vdpi > 0 && h.hdpi < 10000 && h.vdpi < 10000) {
        p->dpiX = h.hdpi;
        p->dpiY = h.vdpi;
    }
    return true;
}

// Run-length encodes n bytes. Runs are capped at 63, the largest six-bit count. A lone byte with
// both top bits set must still go out as a run of one, or a reader would take it for a count. For
// example, a single 0xC5 becomes C1 C5, and five 0x10 bytes become C5 10.
void writeLine(QByteArray &out, const uchar *src, int n)
{
    int i = 0;
    while (i < n) {
        const uchar v = src[i];
        int run = 1;
        while (i + run < n && run < 63 && src[i + run] == v)
            ++run;
        if (run > 1 || (v & 0xC0) == 0xC0) {
            out.append(char(0xC0 | run));
            out.append(char(v));
        } else {
            out.append(char(v));
        }
        i += run;
    }
}

// Writes v little-endian over the two bytes at offset at.
void put16(QByteArray &h, int at, int v)
{
    h[at] = char(v & 0xFF);
    h[at + 1] = char((v >> 8) & 0xFF);
}

} // namespace

bool readPcxParams(const QByteArray &data, ImageParams *p, QString *error)
{
    return params(reinterpret_cast<const uchar *>(data.constData()), data.size(), p, error);
}

PcxDecodeResult decodePcx(const QByteArray &data, int scale)
{
    return decode(reinterpret_cast<const uchar *>(data.constData()), data.size(), scale);
}

// Reads offsets until it meets a zero entry, the end of the file, the 1023-entry limit, or an
// offset outside the file. Offsets need not be in order: each page ends at the smallest offset
// above its own start. For example, offsets 5000 and 100 in a 9000-byte file give pages [5000,
// 9000) and [100, 5000).
QList<QPair<qint64, qint64>> dcxPages(const QByteArray &data, QString *error)
{
    QList<QPair<qint64, qint64>> pages;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    // Needs the magic number and at least one table entry.
    if (size < 8 || le32(d) != kDcxMagic) {
        *error = QStringLiteral("The file is no DCX file");
        return pages;
    }
    QList<qint64> offsets;
    for (int i = 0; i < kDcxMaxPages; ++i) {
        const qint64 at = 4 + qint64(i) * 4;
        if (at + 4 > size)
            break;
        const quint32 off = le32(d + at);
        if (off == 0)
            break;
        // An offset outside the file stops the table and sets *error, but the pages read before it
        // are still returned. An offset below 8 would point into the magic or the first entry.
        if (off >= size || off < 8) {
            *error = QStringLiteral("DCX page %1 starts outside the file").arg(i + 1);
            break;
        }
        offsets << off;
    }
    for (int i = 0; i < offsets.size(); ++i) {
        // A page ends where the next one begins, or at the end of the file.
        qint64 end = size;
        for (qint64 o : offsets)
            if (o > offsets[i] && o < end)
                end = o;
        pages.append({offsets[i], end});
    }
    // Keeps a more specific message already set by a bad offset.
    if (pages.isEmpty() && error->isEmpty())
        *error = QStringLiteral("The DCX file holds no pages");
    return pages;
}

// The first page's header stands for the whole file, and frameCount is the page count. *error is
// cleared because dcxPages may have left a message about a bad later entry.
bool readDcxParams(const QByteArray &data, ImageParams *p, QString *error)
{
    const auto pages = dcxPages(data, error);
    if (pages.isEmpty())
        return false;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (!params(d + pages[0].first, pages[0].second - pages[0].first, p, error))
        return false;
    p->frameCount = int(pages.size());
    error->clear();
    return true;
}

PcxDecodeResult decodeDcx(const QByteArray &data, int page, int scale)
{
    PcxDecodeResult r;
    const auto pages = dcxPages(data, &r.error);
    // When there are no pages at all, r.error already holds dcxPages's message and is kept.
    if (page < 0 || page >= pages.size()) {
        if (!pages.isEmpty())
            r.error = QStringLiteral("The file has no page %1").arg(page + 1);
        return r;
    }
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    return decode(d + pages[page].first, pages[page].second - pages[page].first, scale);
}

// Writes 8-bit paletted data for indexed, mono and greyscale pictures without alpha. Every other
// picture is flattened on white into three 8-bit planes. Returns an empty array for a null picture
// or one wider or taller than 65535.
QByteArray encodePcx(const QImage &source)
{
    if (source.isNull())
        return {};
    QImage image;
    bool paletted = false;
    if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
        source.format() == QImage::Format_MonoLSB) {
        image = source.convertToFormat(QImage::Format_Indexed8);
        // An indexed picture whose table has alpha goes through the RGB path, so its alpha is
        // flattened.
        paletted = !image.hasAlphaChannel();
    } else if (source.format() == QImage::Format_Grayscale8 ||
               source.format() == QImage::Format_Grayscale16) {
        // Greyscale is converted through a table of 256 greys, so each index equals its grey
        // level.
        image = source.convertToFormat(QImage::Format_Indexed8, [] {
            QList<QRgb> grey;
            for (int i = 0; i < 256; ++i)
                grey << qRgb(i, i, i);
            return grey;
        }());
        paletted = true;
    }
    if (!paletted) {
        // Drawing onto white flattens alpha: a half-transparent pixel ends up halfway towards
        // white.
        image = QImage(source.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.drawImage(0, 0, source);
    }
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return {};

    const int w = image.width(), h = image.height();
    // For example, width 101 gives 102; the padding byte stays 0.
    const int bytesPerLine = (w + 1) & ~1; // even, as the format wants
    QByteArray out(128, '\0');
    out[0] = char(0x0A);
    // Version 5, run-length encoding, and 8 bits per plane.
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // xmin and ymin stay 0, so the inclusive maxima are w − 1 and h − 1.
    put16(out, 8, w - 1);
    put16(out, 10, h - 1);
    // 72 dpi when the picture has no resolution; 2835 dots per metre gives qRound(72.009) = 72.
    const int dpiX = image.dotsPerMeterX() > 0 ? qRound(image.dotsPerMeterX() * 0.0254) : 72;
    const int dpiY = image.dotsPerMeterY() > 0 ? qRound(image.dotsPerMeterY() * 0.0254) : 72;
    put16(out, 12, dpiX);
    put16(out, 14, dpiY);
    out[65] = char(paletted ? 1 : 3);
    put16(out, 66, bytesPerLine);
    put16(out, 68, 1);

    // Room for three planes. Bytes past w are never written, so padding stays zero on every line.
    std::vector<uchar> line(static_cast<size_t>(bytesPerLine) * 3, 0);
    for (int y = 0; y < h; ++y) {
        if (paletted) {
            memcpy(line.data(), image.constScanLine(y), size_t(w));
            writeLine(out, line.data(), bytesPerLine);
        } else {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                line[size_t(x)] = uchar(qRed(px[x]));
                line[size_t(bytesPerLine + x)] = uchar(qGreen(px[x]));
                line[size_t(2 * bytesPerLine + x)] = uchar(qBlue(px[x]));
            }
            // Runs never cross a plane: each plane is encoded on its own.
            for (int p = 0; p < 3; ++p)
                writeLine(out, line.data() + p * bytesPerLine, bytesPerLine);
        }
    }
    // The 256-colour palette follows a 0x0C marker, where decode looks 769 bytes from the end.
    // Missing table entries are written as black.
    if (paletted) {
        out.append(char(0x0C));
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < table.size() ? table[i] : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
    }
    return out;
}

QByteArray encodeDcx(const QImage &image)
{
    const QByteArray page = encodePcx(image);
    if (page.isEmpty())
        return {};
    // Magic, the offset of the one page, and the terminating zero.
    QByteArray out(12, '\0');
    // The table holds the magic, the offset 12 of the single page (right after these 12 bytes),
    // and a zero entry that ends dcxPages's scan.
    const quint32 values[2] = {kDcxMagic, 12};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = char((values[i] >> (8 * b)) & 0xFF);
    return out + page;
}
