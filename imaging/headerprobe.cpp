/*
 * Reads picture parameters (size, sample depth, samples per pixel, frames, dpi) for PNG, GIF, PNM
 * and WebP directly from header bytes, without decoding the picture. Each reader fails with a
 * message in error when the bytes are too short or the size is zero. pngDataCanFillPicture
 * compares the room the compressed PNG data could fill with the declared picture size, using the
 * helpers of decodelimits.h.
 */
#include "headerprobe.h"

#include "decodelimits.h"

#include <cstring>

namespace {

quint32 be32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Bits needed for a PNM maximum sample value, capped at 16: 1 gives 1, 255 gives 8, 65535 gives
// 16.
int bitsFor(quint32 maxValue)
{
    int bits = 1;
    while (bits < 16 && (quint32(1) << bits) <= maxValue)
        ++bits;
    return bits;
}

} // namespace

bool readPngParams(const QByteArray &head, ImageParams *p, QString *error)
{
    const auto *d = reinterpret_cast<const uchar *>(head.constData());
    const qint64 size = head.size();
    // IHDR must be the first chunk, its type at 12 right after the 8-byte signature and the 4-byte
    // length.
    if (size < 33 || memcmp(d + 12, "IHDR", 4) != 0) {
        *error = QStringLiteral("The PNG file has no header chunk");
        return false;
    }
    p->width = int(std::min<quint32>(be32(d + 16), INT_MAX));
    p->height = int(std::min<quint32>(be32(d + 20), INT_MAX));
    p->bitsPerSample = d[24];
    // Indexed by PNG colour type: grey 1, RGB 3, palette 1, grey+alpha 2, RGBA 4. Types 1 and 5
    // are not defined and give 0.
    static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
    p->samplesPerPixel = d[25] <= 6 ? samples[d[25]] : 0;
    p->frameCount = 1;
    if (p->width <= 0 || p->height <= 0) {
        *error = QStringLiteral("The PNG picture has no size");
        return false;
    }
    // pHYs comes before the picture data; stop at IDAT or at the end of what we have.
    qint64 at = 8;
    // Each chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence the step of 12
    // + length.
    while (at + 12 <= size) {
        const quint32 length = be32(d + at);
        const uchar *type = d + at + 4;
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0)
            break;
        // Unit 1 means pixels per metre, so 2835 per metre becomes about 72 dpi.
        if (memcmp(type, "pHYs", 4) == 0 && length == 9 && at + 8 + 9 <= size && d[at + 16] == 1) {
            p->dpiX = be32(d + at + 8) * 0.0254;
            p->dpiY = be32(d + at + 12) * 0.0254;
        }
        if (memcmp(type, "acTL", 4) == 0 && length == 8 && at + 16 <= size)
            p->frameCount = int(std::clamp<quint32>(be32(d + at + 8), 1, 100000));
        at += 12 + qint64(length);
    }
    return true;
}

bool readGifParams(const QByteArray &head, ImageParams *p, QString *error)
{
    const auto *d = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() < 13) {
        *error = QStringLiteral("The GIF file is shorter than its header");
        return false;
    }
    p->width = d[6] | d[7] << 8;
    p->height = d[8] | d[9] << 8;
    // With a global colour table, the low three bits of the packed byte give the table's bit depth
    // minus one; without one, 8 is assumed.
    p->bitsPerSample = (d[10] & 0x80) ? (d[10] & 7) + 1 : 8;
    p->samplesPerPixel = 1;
    if (p->width <= 0 || p->height <= 0) {
        *error = QStringLiteral("The GIF picture has no size");
        return false;
    }
    return true;
}

bool readPnmParams(const QByteArray &head, ImageParams *p, QString *error)
{
    if (head.size() < 3 || head.at(0) != 'P' || head.at(1) < '1' || head.at(1) > '6') {
        *error = QStringLiteral("The file is no PNM picture");
        return false;
    }
    const int kind = head.at(1) - '0';
    // Width, height and (except for bitmaps) the maximum value, with # comments.
    quint32 values[3] = {0, 0, 1};
    // P1 and P4 are bitmaps and have no maximum value.
    const int needed = kind == 1 || kind == 4 ? 2 : 3;
    qsizetype i = 2;
    for (int v = 0; v < needed; ++v) {
        while (i < head.size()) {
            const char c = head.at(i);
            if (c == '#') {
                while (i < head.size() && head.at(i) != '\n' && head.at(i) != '\r')
                    ++i;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else {
                break;
            }
        }
        if (i >= head.size() || head.at(i) < '0' || head.at(i) > '9') {
            *error = QStringLiteral("The PNM header is damaged");
            return false;
        }
        quint64 n = 0;
        // Accumulation stops once the value passes 0xFFFFFFFF, so a very long number cannot
        // overflow the 64-bit total.
        while (i < head.size() && head.at(i) >= '0' && head.at(i) <= '9' && n < 0xFFFFFFFFu)
            n = n * 10 + quint64(head.at(i++) - '0');
        values[v] = quint32(std::min<quint64>(n, 0xFFFFFFFFu));
    }
    if (values[0] == 0 || values[1] == 0 || values[0] > INT_MAX || values[1] > INT_MAX) {
        *error = QStringLiteral("The PNM picture has no size");
        return false;
    }
    p->width = int(values[0]);
    p->height = int(values[1]);
    p->bitsPerSample = needed == 2 ? 1 : bitsFor(values[2]);
    p->samplesPerPixel = kind == 3 || kind == 6 ? 3 : 1;
    p->frameCount = 1;
    return true;
}

bool readWebpParams(const QByteArray &head, ImageParams *p, QString *error)
{
    const auto *d = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() < 30) {
        *error = QStringLiteral("The WebP file is shorter than its header");
        return false;
    }
    p->bitsPerSample = 8;
    p->samplesPerPixel = 3;
    // The RIFF header takes 12 bytes, the first chunk's type sits at 12, and its data starts at
    // 20.
    if (memcmp(d + 12, "VP8X", 4) == 0) {
        if (d[20] & 0x10)
            p->samplesPerPixel = 4;
        // VP8X stores the canvas width and height minus one as 24-bit little-endian values; flag
        // 0x10 means alpha.
        p->width = int((d[24] | d[25] << 8 | d[26] << 16) + 1);
        p->height = int((d[27] | d[28] << 8 | d[29] << 16) + 1);
    } else if (memcmp(d + 12, "VP8L", 4) == 0 && d[20] == 0x2F) {
        // After the 0x2F signature, VP8L packs 14-bit width-1 and height-1 values, then an alpha
        // bit at bit 28.
        const quint32 bits = le32(d + 21);
        p->width = int((bits & 0x3FFF) + 1);
        p->height = int(((bits >> 14) & 0x3FFF) + 1);
        if (bits & (1u << 28))
            p->samplesPerPixel = 4;
    } else if (memcmp(d + 12, "VP8 ", 4) == 0 && d[23] == 0x9D && d[24] == 0x01 && d[25] == 0x2A) {
        p->width = (d[26] | d[27] << 8) & 0x3FFF;
        p->height = (d[28] | d[29] << 8) & 0x3FFF;
    } else {
        *error = QStringLiteral("The WebP header is damaged");
        return false;
    }
    return true;
}

bool pngDataCanFillPicture(const QByteArray &png)
{
    const auto *d = reinterpret_cast<const uchar *>(png.constData());
    const qint64 size = png.size();
    // A short or non-PNG buffer is passed as able to fill, leaving the judgement to the decoder.
    if (size < 33 || memcmp(d, "\x89PNG\r\n\x1A\n", 8) != 0 || memcmp(d + 12, "IHDR", 4) != 0)
        return true;
    static const int samplesOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    // Depth is at least 1 so the division below cannot be by zero; an unknown colour type counts
    // as 4 samples.
    const int depth = std::max<int>(d[24], 1), colourType = d[25];
    const int bitsPerPixel =
        (colourType <= 6 && samplesOfType[colourType] ? samplesOfType[colourType] : 4) * depth;
    qint64 idat = 0;
    for (qint64 at = 8; at + 12 <= size;) {
        const qint64 length = be32(d + at);
        if (memcmp(d + at + 4, "IDAT", 4) == 0)
            idat += std::min(length, size - at - 8);
        else if (memcmp(d + at + 4, "IEND", 4) == 0)
            break;
        at += 12 + length;
    }
    // Shown as 32-bit pixels, whatever the stored depth; a product past 64
    // bits fills anything.
    const qint64 inflatedBits = checkedProduct(maxInflatedBytes(idat), 8);
    // The pixels the data could cover, counted at 4 bytes each; for 8-bit RGB (24 bits) and 1000
    // inflated bytes, 8000 bits cover 333 pixels, so 1332 bytes. A negative result means a product
    // did not fit.
    const qint64 fillable = inflatedBits < 0 ? -1 : checkedProduct(inflatedBits / bitsPerPixel, 4);
    return dataCanFillPicture(checkedProduct(be32(d + 16), be32(d + 20), 4),
                              fillable < 0 ? std::numeric_limits<qint64>::max() : fillable);
}
