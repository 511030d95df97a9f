/*
 * Reads and writes Truevision TGA data held in memory. parseHeader checks the fixed 18-byte header
 * for both readTgaParams, which reports size and sample layout, and decodeTga. decodeTga then
 * skips or reads the colour map and checks that enough bytes remain. It decodes plain or
 * run-length pixels into one file row at a time and hands each row to a ReducedRows target, which
 * may shrink the picture as it goes. The descriptor's origin bits decide where each file row
 * lands. encodeTga writes run-length 24- or 32-bit data with a top-left origin and a footer.
 */
#include "tgacodec.h"

#include "decodelimits.h"
#include "reducedrows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// At most 2^28 pixels. decodeTga refuses larger headers before it allocates anything, so a
// 65535x65535 header (about 4.3e9 pixels) fails early.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// Header bytes, each widened to int. parseHeader accepts only types 1, 2, 3 and 9, 10, 11, so
// masking with 7 maps each run-length type 9, 10, 11 onto its plain type 1, 2, 3.
struct TgaHeader
{
    int idLength = 0;
    int colourMapType = 0;
    int imageType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;
    bool rle() const { return imageType >= 9; }
    int baseType() const { return imageType & 7; } // 1 mapped, 2 true colour, 3 grey
};

// Little-endian 16-bit value; the caller must make sure both bytes lie inside the data.
quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// On failure it writes a message to *error and returns false, possibly leaving h partly filled.
// Bytes 8 to 11 are never read.
bool parseHeader(const uchar *d, qint64 size, TgaHeader *h, QString *error)
{
    if (size < 18) {
        *error = QStringLiteral("The TGA file is shorter than its header");
        return false;
    }
    h->idLength = d[0];
    h->colourMapType = d[1];
    h->imageType = d[2];
    h->mapFirst = le16(d + 3);
    h->mapLength = le16(d + 5);
    h->mapEntryBits = d[7];
    h->width = le16(d + 12);
    h->height = le16(d + 14);
    h->depth = d[16];
    h->descriptor = d[17];
    const int t = h->imageType;
    // A colour map of type 1 is also accepted with true-colour or grey types; decodeTga then only
    // skips over it.
    if (!(t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11) || h->colourMapType > 1) {
        *error = QStringLiteral("Unsupported TGA image type %1").arg(t);
        return false;
    }
    if (h->width == 0 || h->height == 0) {
        *error = QStringLiteral("The TGA picture has no size");
        return false;
    }
    const int base = h->baseType();
    // Mapped pictures need a map and 8- or 16-bit indexes. True colour allows 15, 16, 24 or 32
    // bits. Grey allows 8 bits, or 16 for grey plus a second byte.
    const bool depthOk =
        (base == 1 && (h->depth == 8 || h->depth == 16) && h->colourMapType == 1 &&
         (h->mapEntryBits == 15 || h->mapEntryBits == 16 || h->mapEntryBits == 24 ||
          h->mapEntryBits == 32)) ||
        (base == 2 && (h->depth == 15 || h->depth == 16 || h->depth == 24 || h->depth == 32)) ||
        (base == 3 && (h->depth == 8 || h->depth == 16));
    if (!depthOk) {
        *error = QStringLiteral("Unsupported TGA layout: type %1 with %2 bits per pixel")
                     .arg(t)
                     .arg(h->depth);
        return false;
    }
    return true;
}

// Each 5-bit channel is shifted left by 3 and its top three bits are repeated below, so 31 becomes
// 248|7 = 255 and 0 stays 0. With alpha, a clear bit 15 gives alpha 0; otherwise the pixel is
// opaque.
QRgb colour16(quint16 v, bool alpha)
{
    const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return qRgba(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2,
                 alpha && !(v & 0x8000) ? 0 : 255);
}

// Bytes are stored blue, green, red, then alpha. 15-bit pixels never carry alpha, and any other
// bit count yields 0.
QRgb readColour(const uchar *p, int bits, bool alpha)
{
    switch (bits) {
    case 15:
    case 16:
        return colour16(le16(p), alpha && bits == 16);
    case 24:
        return qRgb(p[2], p[1], p[0]);
    case 32:
        return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    default:
        return 0;
    }
}

} // namespace

// Reports the layout without decoding pixels. For example, a 16-bit true-colour file with alpha
// bits in its descriptor gives 5 bits per sample and 4 samples.
bool readTgaParams(const QByteArray &data, ImageParams *p, QString *error)
{
    TgaHeader h;
    if (!parseHeader(reinterpret_cast<const uchar *>(data.constData()), data.size(), &h, error))
        return false;
    p->width = h.width;
    p->height = h.height;
    switch (h.baseType()) {
    case 1:
        p->bitsPerSample = h.depth;
        p->samplesPerPixel = 1;
        break;
    case 3:
        p->bitsPerSample = 8;
        p->samplesPerPixel = h.depth / 8;
        break;
    default:
        p->bitsPerSample = h.depth <= 16 ? 5 : 8;
        p->samplesPerPixel = h.depth == 32 || (h.depth == 16 && (h.descriptor & 15)) ? 4 : 3;
        break;
    }
    p->frameCount = 1;
    return true;
}

// On failure the result holds only an error and a null image; a truncated file still gives a
// picture, with a warning.
TgaDecodeResult decodeTga(const QByteArray &data, int scale)
{
    TgaDecodeResult r;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    TgaHeader h;
    if (!parseHeader(d, size, &h, &r.error))
        return r;
    if (qint64(h.width) * h.height > kMaxPixels) {
        r.error = QStringLiteral("The TGA picture is too large");
        return r;
    }
    // The low nibble of the descriptor counts alpha bits. They are used only where the pixel or
    // the map entry has room for them, so a 24-bit file that claims alpha decodes opaque.
    const int alphaBits = h.descriptor & 15;
    const bool useAlpha = alphaBits > 0 && (h.depth == 32 || h.depth == 16 ||
                                            (h.baseType() == 1 && h.mapEntryBits == 32));

    // Pixel data follows the header, the image id field and the colour map, in that order.
    qint64 pos = 18 + h.idLength;
    QList<QRgb> map;
    if (h.colourMapType == 1) {
        const int entryBytes = (h.mapEntryBits + 7) / 8;
        // The whole map must be present even when it is only skipped, since the pixels start after
        // it.
        if (pos + qint64(h.mapLength) * entryBytes > size) {
            r.error = QStringLiteral("The TGA colour map is truncated");
            return r;
        }
        if (h.baseType() == 1) {
            // The map is indexed by file index, so entries below mapFirst stay opaque black.
            map.resize(h.mapFirst + h.mapLength, qRgb(0, 0, 0));
            for (int i = 0; i < h.mapLength; ++i)
                map[h.mapFirst + i] =
                    readColour(d + pos + qint64(i) * entryBytes, h.mapEntryBits, useAlpha);
        }
        pos += qint64(h.mapLength) * entryBytes;
    }

    const int pixelBytes = (h.depth + 7) / 8;
    const qint64 total = qint64(h.width) * h.height;
    // A run-length packet of 1 + pixelBytes bytes gives at most 128 pixels.
    const qint64 dataBytes = std::max<qint64>(0, size - pos);
    // Each run-length packet of 1 + pixelBytes bytes can expand to 128 pixels, so this is an upper
    // bound on decodable bytes. For example, 400 data bytes at 24 bits give 400/4*128*3 + 384 =
    // 38784 bytes.
    const qint64 fillable =
        h.rle() ? dataBytes / (1 + pixelBytes) * 128 * pixelBytes + 128 * pixelBytes : dataBytes;
    if (!dataCanFillPicture(total * pixelBytes, fillable)) {
        r.error = QStringLiteral("The TGA file holds far too little data for its %1x%2 picture")
                      .arg(h.width)
                      .arg(h.height);
        return r;
    }

    ReducedRows out(h.width, h.height, scale,
                    useAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                    useAlpha ? 0u : 0xFF000000u);
    if (out.isNull()) {
        r.error = QStringLiteral("Out of memory for a %1x%2 picture").arg(h.width).arg(h.height);
        return r;
    }
    // The reduction reported by out goes back to the caller.
    r.scale = out.scale();

    // A mapped index beyond the map gives opaque black. Grey copies its byte into all three
    // channels and takes a second byte as alpha only for 16-bit grey with alpha.
    auto convert = [&](const uchar *p) -> QRgb {
        switch (h.baseType()) {
        case 1: {
            const int index = h.depth == 8 ? p[0] : le16(p);
            return index < map.size() ? map[index] : qRgb(0, 0, 0);
        }
        case 3:
            return qRgba(p[0], p[0], p[0], h.depth == 16 && useAlpha ? p[1] : 255);
        default:
            return readColour(p, h.depth, useAlpha);
        }
    };

    // Pixels are decoded into one file row at a time and handed on in
    // picture order.
    const bool rightToLeft = h.descriptor & 0x10;
    // Bit 0x10 marks right-to-left rows and bit 0x20 a top-down file; otherwise file row 0 is the
    // bottom picture row.
    const bool topDown = h.descriptor & 0x20;
    // ordered is allocated only when rows must be reversed.
    std::vector<QRgb> line(size_t(h.width));
    std::vector<QRgb> ordered(rightToLeft ? size_t(h.width) : 0);
    int x = 0, fileRow = 0;
    // Stays true only while every pixel put so far has alpha 0.
    bool allClear = useAlpha; // files that claim alpha but leave it all zero mean opaque
    // Must run once per completed row; it resets x and advances fileRow. For example, with height
    // 4 and a bottom-up file, file row 0 becomes picture row 3.
    auto handOn = [&] {
        const QRgb *row = line.data();
        if (rightToLeft) {
            std::reverse_copy(line.begin(), line.end(), ordered.begin());
            row = ordered.data();
        }
        out.addRow(topDown ? fileRow : h.height - 1 - fileRow, row);
        x = 0;
        ++fileRow;
    };
    auto put = [&](QRgb c) {
        allClear = allClear && qAlpha(c) == 0;
        line[size_t(x)] = c;
        if (++x == h.width)
            handOn();
    };

    qint64 n = 0;
    if (!h.rle()) {
        // Stops at total pixels, or where a whole pixel no longer fits in the data.
        for (; n < total && pos + pixelBytes <= size; ++n, pos += pixelBytes)
            put(convert(d + pos));
    } else {
        // Packets may run over the end of a line.
        while (n < total && pos < size) {
            // The top bit marks a run and the low seven bits hold count - 1. So 0x85 repeats one
            // pixel 6 times, and 0x05 is followed by 6 literal pixels.
            const int header = d[pos++];
            const int count = (header & 0x7F) + 1;
            if (header & 0x80) {
                // A run whose pixel is cut off ends decoding.
                if (pos + pixelBytes > size)
                    break;
                const QRgb c = convert(d + pos);
                pos += pixelBytes;
                // Counts that reach past the last pixel are cut off at total.
                for (int i = 0; i < count && n < total; ++i, ++n)
                    put(c);
            } else {
                for (int i = 0; i < count && n < total && pos + pixelBytes <= size;
                     ++i, pos += pixelBytes, ++n)
                    put(convert(d + pos));
                // Ends decoding when a raw packet ran out of bytes before the picture was full.
                if (pos + pixelBytes > size && n < total)
                    break;
            }
        }
    }
    // Nothing decoded at all is an error rather than a blank picture.
    if (n == 0) {
        r.error = QStringLiteral("The TGA file holds no picture data");
        return r;
    }
    // The rest of a cut row is padded with transparent or opaque black so that row still reaches
    // out.
    if (x > 0) { // the pixels of a cut last row
        std::fill(line.begin() + x, line.end(), useAlpha ? 0u : 0xFF000000u);
        handOn();
    }
    // For example, "5000 of 10000 pixels"; rows never reached are left to out.finish.
    if (n < total)
        r.warning = QStringLiteral("The TGA file is truncated (%1 of %2 pixels)").arg(n).arg(total);

    r.image = out.finish();
    // A picture whose alpha was all zero is converted, and every pixel's alpha byte is set to 255.
    if (allClear) {
        r.image = r.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < r.image.height(); ++y) {
            auto *px = reinterpret_cast<QRgb *>(r.image.scanLine(y));
            for (int i = 0; i < r.image.width(); ++i)
                px[i] |= 0xFF000000u;
        }
    }
    return r;
}

// Returns empty bytes for a null picture, or for one too wide or high for the 16-bit header
// fields.
QByteArray encodeTga(const QImage &source)
{
    if (source.isNull() || source.width() > 65535 || source.height() > 65535)
        return {};
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int w = image.width(), h = image.height();
    const int bytes = alpha ? 4 : 3;

    QByteArray out(18, '\0');
    // Type 10 is run-length true colour.
    out[2] = 10;
    out[12] = char(w & 0xFF);
    out[13] = char(w >> 8);
    out[14] = char(h & 0xFF);
    out[15] = char(h >> 8);
    out[16] = char(bytes * 8);
    out[17] = char(0x20 | (alpha ? 8 : 0)); // top-left origin, alpha bits

    // Writes blue, green, red, then alpha, the order readColour reads.
    auto put = [&](QRgb c) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        if (alpha)
            out.append(char(qAlpha(c)));
    };
    // Without alpha, OR-ing in 0xFF000000 makes pixels that differ only in the unused top byte
    // compare equal.
    const QRgb opaque = alpha ? 0u : 0xFF000000u;
    for (int y = 0; y < h; ++y) {
        // Packets stay within a line, which every reader accepts.
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < w) {
            int run = 1;
            // Counts up to 128 equal pixels. A run of 1 starts a raw packet instead, so AAAB gives
            // a run of 3, then raw B.
            while (x + run < w && run < 128 && (px[x + run] | opaque) == (px[x] | opaque))
                ++run;
            if (run > 1) {
                out.append(char(0x80 | (run - 1)));
                put(px[x]);
                x += run;
                continue;
            }
            int raw = 1;
            // Grows while the next pixel differs from the one after it, so it stops just before
            // two equal pixels that can start a run. The line's last pixel is always taken. For
            // example, ABCC gives raw AB, then a run of CC.
            while (x + raw < w && raw < 128 &&
                   (x + raw + 1 >= w || (px[x + raw] | opaque) != (px[x + raw + 1] | opaque)))
                ++raw;
            // Top bit clear marks raw; the low bits hold count - 1.
            out.append(char(raw - 1));
            for (int i = 0; i < raw; ++i)
                put(px[x + i]);
            x += raw;
        }
    }
    // Version 2 footer: no extension or developer area.
    out.append(QByteArray(8, '\0'));
    // The footer is 8 zero bytes of area offsets, the 17-character signature and a closing zero,
    // 26 bytes in all.
    out.append("TRUEVISION-XFILE.", 17);
    out.append('\0');
    return out;
}
