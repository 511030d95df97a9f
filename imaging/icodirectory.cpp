/*
 * Parses the header and directory of an icon or cursor file, giving one IconEntry for each 16-byte
 * record that lies within the data. Each entry starts from the directory's own size and colour
 * claims. When the entry's picture header lies in the data, a PNG's IHDR replaces the size and
 * depth and the stream is checked with pngDataCanFillPicture, while a bitmap header replaces only
 * the depth. The first problem found is kept in error and parsing goes on, so a result can hold
 * both entries and an error.
 */
#include "icodirectory.h"

#include "headerprobe.h"

namespace {

quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 be32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// Bits per pixel of a PNG from its IHDR: bit depth times channels.
int pngBitsPerPixel(int bitDepth, int colourType)
{
    switch (colourType) {
    case 0:
        return bitDepth; // grey
    case 2:
        return bitDepth * 3; // RGB
    case 3:
        return bitDepth; // palette
    case 4:
        return bitDepth * 2; // grey and alpha
    case 6:
        return bitDepth * 4; // RGBA
    default:
        return 0;
    }
}

} // namespace

IconDirectory parseIconDirectory(const QByteArray &data)
{
    IconDirectory dir;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    if (size < 6) {
        dir.error = QStringLiteral("The icon file is shorter than its header");
        return dir;
    }
    const int reserved = le16(d);
    const int type = le16(d + 2);
    if (reserved != 0 || (type != 1 && type != 2)) {
        dir.error = QStringLiteral("The file has no icon directory");
        return dir;
    }
    dir.type = type;
    dir.declaredCount = le16(d + 4);
    if (dir.declaredCount == 0) {
        dir.error = QStringLiteral("The icon directory lists no images");
        return dir;
    }

    // Records are read until the count or the data runs out. A count of 3 in a 30-byte file yields
    // one entry and the error "lists 3 images but holds only 1".
    for (int i = 0; i < dir.declaredCount; ++i) {
        const qint64 at = 6 + qint64(i) * 16;
        if (at + 16 > size) {
            dir.error = QStringLiteral("The icon directory lists %1 images but holds only %2")
                            .arg(dir.declaredCount)
                            .arg(i);
            break;
        }
        const uchar *e = d + at;
        IconEntry entry;
        // A zero byte stands for 256, the one size a byte cannot hold.
        entry.info.width = e[0] ? e[0] : 256;
        entry.info.height = e[1] ? e[1] : 256;
        const int colours = e[2];
        // For cursors these two fields hold the hot spot instead.
        const int planes = type == 1 ? le16(e + 4) : 1;
        const int bitCount = type == 1 ? le16(e + 6) : 0;
        entry.size = le32(e + 8);
        entry.offset = le32(e + 12);
        // Pictures must start after the whole declared directory: for three entries, at 6 + 3 x 16
        // = 54 or later.
        const bool afterDirectory = entry.offset >= 6 + quint32(dir.declaredCount) * 16;
        entry.complete =
            afterDirectory && entry.size > 0 && qint64(entry.offset) + qint64(entry.size) <= size;
        if (!afterDirectory && dir.error.isEmpty())
            dir.error = QStringLiteral("Icon image %1 starts inside the directory").arg(i + 1);

        // Both fields are whatever the file says: anything beyond 32 bits is nonsense.
        const qint64 claimed = qint64(bitCount) * std::max(planes, 1);
        // A planes-times-bit-count product above 32 falls back to 0, leaving the picture header or
        // the colour count to decide.
        int bpp = claimed <= 32 ? int(claimed) : 0;
        // Look at the picture's own header only when it lies within the data.
        const qint64 start = entry.offset;
        // The PNG signature is tested first. Failing that, a first word of at least 12 is taken as
        // a bitmap header's size.
        if (start >= 6 && start + 8 <= size && memcmp(d + start, "\x89PNG\r\n\x1A\n", 8) == 0) {
            entry.png = true;
            if (start + 33 <= size && memcmp(d + start + 12, "IHDR", 4) == 0) {
                const quint32 w = be32(d + start + 16);
                const quint32 h = be32(d + start + 20);
                if (w > 0 && w <= 65535 && h > 0 && h <= 65535) {
                    entry.info.width = int(w);
                    entry.info.height = int(h);
                }
                // An unknown colour type gives 0, which the colour-count fallback below may
                // replace.
                bpp = pngBitsPerPixel(d[start + 24], d[start + 25]);
            }
            // Only the claimed bytes that really lie in the data are checked, and fromRawData
            // views them without copying.
            entry.fillable = pngDataCanFillPicture(QByteArray::fromRawData(
                data.constData() + start, qsizetype(std::min<qint64>(entry.size, size - start))));
        } else if (start >= 6 && start + 16 <= size && le32(d + start) >= 12) {
            const quint32 headerSize = le32(d + start);
            // BITMAPINFOHEADER: bit count at offset 14; the core header at 10.
            const int dibBits = headerSize == 12 ? le16(d + start + 10) : le16(d + start + 14);
            // Only the standard bitmap depths replace the directory's claim.
            if (dibBits == 1 || dibBits == 4 || dibBits == 8 || dibBits == 16 || dibBits == 24 ||
                dibBits == 32)
                bpp = dibBits;
        }
        // The depth is taken from the palette size as the smallest bpp for which 2^bpp covers the
        // colours, capped at 8. 16 colours give 4, and 3 colours give 2.
        if (bpp <= 0 && colours > 0) {
            bpp = 1;
            while ((1 << bpp) < colours && bpp < 8)
                ++bpp;
        }
        entry.info.bitsPerPixel = bpp;
        dir.entries.append(entry);
    }
    return dir;
}
