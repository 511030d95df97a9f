/*
 * Reads a Windows bitmap's size, depth, resolution and channel count straight from its header, and
 * readies the bytes for Qt's reader. Bitmaps holding a JPEG or PNG stream hand that stream out
 * separately, and 52- or 56-byte bitfield headers are relabelled as 40-byte ones. Both functions
 * read the file's little-endian fields at fixed offsets counted from the start of the 14-byte file
 * header.
 */
#include "bmpsupport.h"

#include "headerprobe.h"

#include <limits>

namespace {

quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Compression codes as stored at offset 30 of a header of 40 bytes or more.
constexpr quint32 kBiBitfields = 3;
constexpr quint32 kBiJpeg = 4;
constexpr quint32 kBiPng = 5;
constexpr quint32 kBiAlphaBitfields = 6;

} // namespace

bool readBmpParams(const QByteArray &data, ImageParams *p, QString *error)
{
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 26 || d[0] != 'B' || d[1] != 'M') {
        *error = QStringLiteral("The file is no Windows bitmap");
        return false;
    }
    const quint32 headerSize = le32(d + 14);
    int bits = 0;
    // A 12-byte core header keeps width, height and bit depth as 16-bit fields. Any other size
    // under 40, or a longer header in fewer than 54 bytes, is refused.
    if (headerSize == 12) {
        p->width = le16(d + 18);
        p->height = le16(d + 20);
        bits = data.size() >= 26 ? le16(d + 24) : 0;
    } else if (headerSize >= 40 && data.size() >= 54) {
        p->width = qint32(le32(d + 18));
        // Negative for a top-down bitmap; the most negative value has no
        // positive counterpart and is no size at all.
        const qint32 height = qint32(le32(d + 22));
        p->height = height == std::numeric_limits<qint32>::min() ? 0 : qAbs(height);
        bits = le16(d + 28);
        const quint32 compression = le32(d + 30);
        const qint32 ppmX = qint32(le32(d + 38)), ppmY = qint32(le32(d + 42));
        if (ppmX > 0 && ppmY > 0) {
            // Pixels per metre to dots per inch: 2835 gives about 72.
            p->dpiX = ppmX * 0.0254;
            p->dpiY = ppmY * 0.0254;
        }
        // The fourth mask of a 56-byte header, at byte 52 of it, is the alpha mask; a nonzero one
        // makes 32-bit pixels carry four samples.
        const bool alphaMask = headerSize >= 56 && data.size() >= 14 + 56 && le32(d + 14 + 52) != 0;
        if (compression == kBiJpeg || compression == kBiPng) {
            p->bitsPerSample = 8;
            p->samplesPerPixel = 3;
            return p->width > 0 && p->height > 0;
        }
        if (bits == 32) {
            p->bitsPerSample = 8;
            p->samplesPerPixel = alphaMask || compression == kBiAlphaBitfields ? 4 : 3;
        }
    } else {
        *error = QStringLiteral("Unknown bitmap header size %1").arg(headerSize);
        return false;
    }
    if (p->width <= 0 || p->height <= 0) {
        *error = QStringLiteral("The bitmap has no size");
        return false;
    }
    if (!p->bitsPerSample) {
        // Depths up to 8 give one sample of that many bits, 16 bits are read as three 5-bit
        // samples, and anything else as three 8-bit ones.
        if (bits <= 8) {
            p->bitsPerSample = bits;
            p->samplesPerPixel = 1;
        } else if (bits == 16) {
            p->bitsPerSample = 5;
            p->samplesPerPixel = 3;
        } else {
            p->bitsPerSample = 8;
            p->samplesPerPixel = 3;
        }
    }
    p->frameCount = 1;
    return true;
}

BmpPrepared prepareBmp(const QByteArray &data)
{
    BmpPrepared r;
    r.data = data;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 54)
        return r;
    const quint32 headerSize = le32(d + 14);
    if (headerSize < 40)
        return r;
    const quint32 compression = le32(d + 30);
    if (compression == kBiJpeg || compression == kBiPng) {
        const quint32 offset = le32(d + 10);
        // The embedded stream runs from the pixel offset to the end of the file.
        if (offset >= quint32(data.size())) {
            r.error = QStringLiteral("The bitmap's embedded picture lies outside the file");
            return r;
        }
        r.embedded = data.mid(offset);
        // Qt allocates a PNG's whole picture before inflating any of it.
        if (compression == kBiPng && !pngDataCanFillPicture(r.embedded)) {
            r.error = QStringLiteral(
                "The bitmap's embedded PNG declares a picture far larger than its data can fill");
            r.embedded.clear();
        }
        return r;
    }
    if ((headerSize == 52 || headerSize == 56) &&
        (compression == kBiBitfields || compression == kBiAlphaBitfields)) {
        // Masks stay where they are; the alpha mask (if any) is dropped.
        uchar *w = reinterpret_cast<uchar *>(r.data.data());
        // Header size 40 and compression BI_BITFIELDS make Qt read the three colour masks that
        // follow those 40 bytes, at file offsets 54, 58 and 62.
        w[14] = 40;
        w[15] = w[16] = w[17] = 0;
        w[30] = uchar(kBiBitfields);
    }
    return r;
}
