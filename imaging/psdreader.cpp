/*
 * Decodes the flattened composite picture of a PSD or PSB document, held in memory, into a QImage
 * at full size or reduced. parse walks the fixed header, the colour-mode data, the image resources
 * (resolution, ICC profile, EXIF) and the layer section, and leaves the offset of the composite
 * data; readPsdParams and readPsdExif stop after the resources. decodePsd checks that the data
 * could fill the picture and locates each shown channel's rows, which are stored raw, as PackBits
 * (unpackBits) or as zip (RowInflater). It writes each row into its byte of the pixels, or into
 * ReducedRows, and then converts CMYK or Lab, or applies an RGB profile. Every byte read goes
 * through Cursor, which clamps to the buffer.
 */
#include "psdreader.h"

#include "colorprofile.h"
#include "decodelimits.h"
#include "reducedrows.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

// 2^28 = 268,435,456 pixels; decodePsd refuses a larger width times height before allocating
// anything.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// Colour mode numbers as the header stores them; decodePsd's switch rejects any value not listed
// here.
enum Mode
{
    Bitmap = 0,
    Grey = 1,
    Indexed = 2,
    Rgb = 3,
    Cmyk = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9
};

// A bounded reader over the file's bytes: reads past the end set a flag
// and give zeros.
struct Cursor
{
    const uchar *d;
    qint64 size;
    qint64 pos = 0;
    // Sticky: any read or skip past the end sets it, and Cursor never clears it; parse resets it
    // once, after the resources.
    bool failed = false;

    // A negative count is refused, so a length field whose top bit is set cannot move the cursor
    // backwards.
    bool has(qint64 n) const { return n >= 0 && pos + n <= size; }
    // Reads an unsigned big-endian number of `bytes` bytes, so 00 01 00 00 read with be(4) gives
    // 65536. On overrun it moves pos to the end, so every later read also fails.
    quint64 be(int bytes)
    {
        if (!has(bytes)) {
            failed = true;
            pos = size;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | d[pos + i];
        pos += bytes;
        return v;
    }
    // Same clamping as be: a skip that does not fit leaves the cursor at the end with failed set.
    void skip(qint64 n)
    {
        if (!has(n)) {
            failed = true;
            pos = size;
        } else {
            pos += n;
        }
    }
};

struct PsdFile
{
    bool psb = false;
    int channels = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int mode = 0;
    QByteArray palette; // colour mode data (768 bytes for indexed)
    double dpiX = 0;
    double dpiY = 0;
    QByteArray icc;
    QByteArray exif; // TIFF block of resource 1058
    bool mergedAlpha = false;
    qint64 imageData = 0; // offset of the compression field
};

// Returns false with *error set for a bad signature, version, header or depth. A damaged resource
// section only ends the resource loop early. With needImageData false, it returns right after the
// resources without looking for the picture data.
bool parse(const QByteArray &data, PsdFile *f, QString *error, bool needImageData = true)
{
    Cursor c{reinterpret_cast<const uchar *>(data.constData()), data.size()};
    // 26 bytes is the fixed header: signature 4, version 2, reserved 6, channels 2, height 4,
    // width 4, depth 2, mode 2.
    if (data.size() < 26 || memcmp(data.constData(), "8BPS", 4) != 0) {
        *error = QStringLiteral("The file is no Photoshop document");
        return false;
    }
    c.pos = 4;
    const int version = int(c.be(2));
    if (version != 1 && version != 2) {
        *error = QStringLiteral("Unknown Photoshop document version %1").arg(version);
        return false;
    }
    // Version 2 (PSB) allows larger sides and uses 8-byte layer lengths and 4-byte PackBits row
    // counts.
    f->psb = version == 2;
    c.skip(6);
    f->channels = int(c.be(2));
    f->height = int(c.be(4));
    f->width = int(c.be(4));
    f->depth = int(c.be(2));
    f->mode = int(c.be(2));
    // Sides may be up to 30000 in PSD and 300000 in PSB; channels must be 1 to 56.
    const int maxSide = f->psb ? 300000 : 30000;
    if (f->channels < 1 || f->channels > 56 || f->width <= 0 || f->height <= 0 ||
        f->width > maxSide || f->height > maxSide) {
        *error = QStringLiteral("The Photoshop document header is damaged");
        return false;
    }
    if (f->depth != 1 && f->depth != 8 && f->depth != 16 && f->depth != 32) {
        *error = QStringLiteral("Unsupported Photoshop bit depth %1").arg(f->depth);
        return false;
    }

    // The palette is copied only when it lies wholly in the file; otherwise the skip sets failed.
    const qint64 paletteLength = qint64(c.be(4));
    if (c.has(paletteLength))
        f->palette =
            QByteArray(reinterpret_cast<const char *>(c.d + c.pos), qsizetype(paletteLength));
    c.skip(paletteLength);

    const qint64 resourcesLength = qint64(c.be(4));
    const qint64 resourcesEnd = c.pos + resourcesLength;
    if (!c.failed && c.has(resourcesLength)) {
        // The smallest resource is 12 bytes: signature 4, id 2, an empty padded name 2, size 4.
        while (!c.failed && c.pos + 12 <= resourcesEnd) {
            if (memcmp(c.d + c.pos, "8BIM", 4) != 0)
                break;
            c.skip(4);
            const int id = int(c.be(2));
            const int nameLength = int(c.be(1));
            // For example, nameLength 0 skips 1 byte and nameLength 3 skips 3, so the name takes 2
            // or 4 bytes with its length byte.
            c.skip((nameLength + 2) / 2 * 2 -
                   1); // the Pascal name is padded to even, length byte included
            const qint64 size = qint64(c.be(4));
            // A resource whose data would run past the section ends the loop; resources read
            // before it are kept.
            if (c.failed || c.pos + size > resourcesEnd)
                break;
            const char *p = reinterpret_cast<const char *>(c.d + c.pos);
            // The resolution resource holds 16.16 fixed-point values: horizontal at bytes 0–3 with
            // its unit at 4–5, vertical at 8–11 with its unit at 12–13. So 0x00480000 is 72.0.
            // Unit 2 is treated as per centimetre and multiplied by 2.54.
            if (id == 1005 && size >= 16) {
                const auto *u = reinterpret_cast<const uchar *>(p);
                const double h =
                    (quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3]) /
                    65536.0;
                const double v =
                    (quint32(u[8]) << 24 | quint32(u[9]) << 16 | quint32(u[10]) << 8 | u[11]) /
                    65536.0;
                const int hUnit = u[4] << 8 | u[5];
                const int vUnit = u[12] << 8 | u[13];
                f->dpiX = hUnit == 2 ? h * 2.54 : h;
                f->dpiY = vUnit == 2 ? v * 2.54 : v;
            } else if (id == 1039) {
                f->icc = QByteArray(p, qsizetype(size));
            } else if (id == 1058) {
                f->exif = QByteArray(p, qsizetype(size));
            }
            // Resource data is padded to even length: a size of 5 skips 6 bytes.
            c.skip((size + 1) / 2 * 2);
        }
    }
    if (!needImageData)
        return true;
    // Jumping to resourcesEnd means a resource loop that stopped early does not hide the picture
    // data. If resourcesEnd lies past the file, failed is set and the check below reports it.
    c.failed = false;
    c.pos = resourcesEnd;
    if (c.pos > c.size)
        c.failed = true;

    // The layer and mask section length has 4 bytes in PSD and 8 in PSB.
    const qint64 layersLength = qint64(c.be(f->psb ? 8 : 4));
    const qint64 layersStart = c.pos;
    // The minimum is the layer info length field (4 or 8 bytes) plus the 2-byte layer count.
    if (layersLength >= (f->psb ? 10 : 6) && c.has(layersLength)) {
        // A negative layer count says the first extra channel is the
        // transparency of the merged picture.
        Cursor l{c.d, c.size, layersStart};
        const qint64 layerInfoLength = qint64(l.be(f->psb ? 8 : 4));
        if (layerInfoLength >= 2) {
            const qint16 count = qint16(l.be(2));
            f->mergedAlpha = count < 0;
        }
    }
    // The composite data follows the whole section and must at least hold its 2-byte compression
    // field.
    c.skip(layersLength);
    if (c.failed || !c.has(2)) {
        *error = QStringLiteral("The Photoshop document ends before its picture data");
        return false;
    }
    f->imageData = c.pos;
    return true;
}

// PackBits, one row: stops at the end of the source or when the row is full.
void unpackBits(const uchar *src, qint64 n, uchar *dst, int rowBytes)
{
    qint64 i = 0;
    int o = 0;
    while (i < n && o < rowBytes) {
        const int h = qint8(src[i++]);
        if (h >= 0) {
            const int count = std::min<qint64>(h + 1, std::min<qint64>(n - i, rowBytes - o));
            memcpy(dst + o, src + i, size_t(count));
            o += count;
            // i advances by the full literal count even when the copy was clipped, so a clipped
            // run ends the loop.
            i += h + 1;
        } else if (h != -128) {
            if (i >= n)
                break;
            const int count = std::min(1 - h, rowBytes - o);
            memset(dst + o, src[i++], size_t(count));
            o += count;
        }
    }
}

// Inflates a zip stream one row at a time, so the whole plane set is never
// held in memory.
class RowInflater
{
public:
    RowInflater() = default;
    RowInflater(const RowInflater &) = delete;
    RowInflater &operator=(const RowInflater &) = delete;
    // inflateEnd is called only when inflateInit succeeded.
    ~RowInflater()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }
    // The input bytes are not copied, so data must stay valid for every later next call. A
    // negative size counts as no input.
    bool start(const uchar *data, qint64 size)
    {
        m_stream = z_stream{};
        if (inflateInit(&m_stream) != Z_OK)
            return false;
        m_started = true;
        m_in = data;
        m_left = std::max<qint64>(0, size);
        return true;
    }
    // Fills `bytes` bytes of out; false when the stream ends or breaks first.
    bool next(uchar *out, qint64 bytes)
    {
        if (!m_started || m_done)
            return false;
        m_stream.next_out = out;
        m_stream.avail_out = uInt(bytes);
        // Input is fed in chunks of at most 1 MiB because avail_in is a uInt.
        while (m_stream.avail_out > 0) {
            if (m_stream.avail_in == 0 && m_left > 0) {
                const qint64 chunk = std::min<qint64>(m_left, 1 << 20);
                m_stream.next_in = const_cast<uchar *>(m_in);
                m_stream.avail_in = uInt(chunk);
                m_in += chunk;
                m_left -= chunk;
            }
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            // The stream is finished at its end, on a zlib error, or when it stalls with no input
            // left. The call succeeds only if the row was already full, and every later call
            // returns false.
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) ||
                (rc == Z_BUF_ERROR && m_stream.avail_in == 0 && m_left == 0)) {
                m_done = true;
                return m_stream.avail_out == 0;
            }
        }
        return true;
    }

private:
    z_stream m_stream{};
    bool m_started = false;
    bool m_done = false;
    const uchar *m_in = nullptr;
    qint64 m_left = 0;
};

// Maps a sample to 8 bits. A 16-bit sample keeps its high byte, so 0x80FF gives 0x80. A 32-bit
// sample is a big-endian float clamped to 0..1, scaled by 255 and rounded, so 0.5 gives 128.
uchar sampleToByte(const uchar *row, int x, int depth)
{
    switch (depth) {
    case 16:
        return row[x * 2];
    case 32: {
        quint32 bits = quint32(row[x * 4]) << 24 | quint32(row[x * 4 + 1]) << 16 |
                       quint32(row[x * 4 + 2]) << 8 | row[x * 4 + 3];
        float v;
        memcpy(&v, &bits, 4);
        if (!(v > 0)) // NaN and negatives
            return 0;
        return uchar(std::min(1.0f, v) * 255.0f + 0.5f);
    }
    default:
        return row[x];
    }
}

} // namespace

// Reads only the header and resources, so a document whose picture data is cut off still gives its
// parameters.
bool readPsdParams(const QByteArray &data, ImageParams *p, QString *error)
{
    PsdFile f;
    if (!parse(data, &f, error, false))
        return false;
    p->width = f.width;
    p->height = f.height;
    p->bitsPerSample = f.depth;
    p->samplesPerPixel = f.channels;
    p->dpiX = f.dpiX;
    p->dpiY = f.dpiY;
    p->frameCount = 1;
    return true;
}

// The "Exif\0\0" prefix lets the bare TIFF block go through the APP1 reader.
ExifBlock readPsdExif(const QByteArray &data)
{
    PsdFile f;
    QString error;
    if (!parse(data, &f, &error, false) || f.exif.isEmpty())
        return {};
    return readExifFromApp1(QByteArray("Exif\0\0", 6) + f.exif);
}

PsdDecodeResult decodePsd(const QByteArray &data, int scale)
{
    PsdDecodeResult r;
    PsdFile f;
    if (!parse(data, &f, &r.error))
        return r;
    r.icc = f.icc;
    if (!f.exif.isEmpty())
        r.exif = readExifFromApp1(QByteArray("Exif\0\0", 6) + f.exif);

    // For example, 20000x20000 is 400,000,000 pixels and is refused.
    if (qint64(f.width) * f.height > kMaxPixels) {
        r.error = QStringLiteral("The picture is too large (%1x%2)").arg(f.width).arg(f.height);
        return r;
    }
    if (f.mode == Bitmap && f.depth != 1) {
        r.error = QStringLiteral("A bitmap-mode document must have 1 bit per sample");
        return r;
    }
    if (f.mode != Bitmap && f.depth == 1) {
        r.error =
            QStringLiteral("Unsupported 1-bit Photoshop document in colour mode %1").arg(f.mode);
        return r;
    }

    // Which channels go where: colour channels first, then the merged alpha.
    int colourChannels = 1;
    switch (f.mode) {
    case Rgb:
        colourChannels = 3;
        break;
    case Cmyk:
        colourChannels = 4;
        break;
    case Lab:
        colourChannels = 3;
        break;
    case Bitmap:
    case Grey:
    case Indexed:
    case Duotone:
    case Multichannel:
        colourChannels = 1;
        break;
    default:
        r.error = QStringLiteral("Unsupported Photoshop colour mode %1").arg(f.mode);
        return r;
    }
    if (f.channels < colourChannels) {
        r.error = QStringLiteral("The document has %1 channels; its colour mode needs %2")
                      .arg(f.channels)
                      .arg(colourChannels);
        return r;
    }
    // Alpha needs a negative layer count and a spare channel, and is never used for CMYK, bitmap
    // or indexed pictures; other extra channels are ignored.
    const bool alpha = f.mergedAlpha && f.channels > colourChannels && f.mode != Cmyk &&
                       f.mode != Bitmap && f.mode != Indexed;
    const int usedChannels = colourChannels + (alpha ? 1 : 0);

    Cursor c{reinterpret_cast<const uchar *>(data.constData()), data.size(), f.imageData};
    const int compression = int(c.be(2));
    // Rows are padded to whole bytes: 10 pixels at 1 bit take 2 bytes, and at 16 bits 20 bytes.
    const qint64 rowBytes = (qint64(f.width) * f.depth + 7) / 8;
    // The PackBits count table covers every channel's rows, not only those shown.
    const qint64 rows = qint64(f.height) * f.channels;
    const qint64 usedRows = qint64(usedChannels) * f.height;

    // Refuse before allocating what the data cannot fill: stored rows give
    // their own size, a PackBits pair of bytes at most 128, zip data at most
    // about 1032 times its size (and it must hold every channel before ours).
    const qint64 dataBytes = std::max<qint64>(0, c.size - c.pos);
    const int countBytes = f.psb ? 4 : 2;
    qint64 fillable = 0, needed = usedRows * rowBytes;
    if (compression == 0)
        fillable = dataBytes;
    else if (compression == 1)
        fillable = std::max<qint64>(0, dataBytes - rows * countBytes) / 2 * 128 + 128;
    else if (compression == 2 || compression == 3)
        fillable = maxInflatedBytes(dataBytes);
    // An unknown compression skips this check and is rejected once the rows are located.
    if (compression >= 0 && compression <= 3 && !dataCanFillPicture(needed, fillable)) {
        r.error = QStringLiteral("The document holds far too little data for its %1x%2 picture")
                      .arg(f.width)
                      .arg(f.height);
        return r;
    }

    QList<QRgb> table;
    // Bit value 0 is white and 1 is black.
    if (f.mode == Bitmap) {
        table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    } else if (f.mode == Indexed) {
        const auto *pal = reinterpret_cast<const uchar *>(f.palette.constData());
        // The palette stores 256 reds, then 256 greens, then 256 blues; a shorter palette gives a
        // grey ramp instead.
        for (int i = 0; i < 256; ++i)
            table << (f.palette.size() >= 768 ? qRgb(pal[i], pal[256 + i], pal[512 + i])
                                              : qRgb(i, i, i));
    }

    // A reduced read averages each row into `reduced` as it is decoded and
    // never holds the full-size picture.
    const bool reducing = scale > 1;
    std::unique_ptr<ReducedRows> reduced;
    QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (reducing) {
        // Without alpha the background is opaque black, so channel bytes are merged into an opaque
        // pixel.
        reduced = std::make_unique<ReducedRows>(f.width, f.height, scale, format,
                                                alpha ? 0u : 0xFF000000u);
        if (reduced->isNull()) {
            r.error =
                QStringLiteral("Out of memory for a %1x%2 picture").arg(f.width).arg(f.height);
            return r;
        }
        r.scale = reduced->scale();
    } else {
        // Full-size bitmap and indexed pictures keep their bits or indices with a colour table.
        // Other pictures start filled so that each channel can set its own byte.
        if (f.mode == Bitmap)
            format = QImage::Format_Mono;
        else if (f.mode == Indexed)
            format = QImage::Format_Indexed8;
        r.image = QImage(f.width, f.height, format);
        if (r.image.isNull()) {
            r.error =
                QStringLiteral("Out of memory for a %1x%2 picture").arg(f.width).arg(f.height);
            return r;
        }
        if (!table.isEmpty())
            r.image.setColorTable(table);
        else
            r.image.fill(alpha ? 0u : 0xFF000000u);
    }
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    std::vector<uchar> samples(reducing ? size_t(f.width) : 0);
    std::vector<QRgb> colours(reducing ? size_t(f.width) : 0);

    // Where each channel's row starts in the file, and how long it is.
    // Only the channels shown are located; they come first in the file.
    // Zip data is inflated row by row as it is needed.
    const bool zipped = compression == 2 || compression == 3;
    // Both lists are indexed by channel * height + y; zip needs neither, since it is read in
    // order.
    std::vector<qint64> rowStart(zipped ? 0 : static_cast<size_t>(usedRows)),
        rowLength(zipped ? 0 : static_cast<size_t>(usedRows));
    const uchar *base = c.d;
    RowInflater inflater;
    if (compression == 0) {
        for (qint64 i = 0; i < usedRows; ++i) {
            // Raw rows lie back to back; starts past the file are caught in the row loop.
            rowStart[size_t(i)] = c.pos + i * rowBytes;
            rowLength[size_t(i)] = rowBytes;
        }
    } else if (compression == 1) {
        const int countBytes = f.psb ? 4 : 2;
        // The row data starts after the counts of all rows; be returns 0 for counts past the file.
        qint64 at = c.pos + rows * countBytes;
        for (qint64 i = 0; i < usedRows; ++i) {
            rowStart[size_t(i)] = at;
            rowLength[size_t(i)] = qint64(c.be(countBytes));
            at += rowLength[size_t(i)];
        }
    } else if (zipped) {
        // One zip stream holds every channel in order, so reading the first usedChannels channels
        // inflates only what is shown.
        if (!inflater.start(c.d + c.pos, c.size - c.pos)) {
            r.image = QImage();
            r.error = QStringLiteral("The compressed picture data of the document is damaged");
            return r;
        }
    } else {
        r.image = QImage();
        r.error = QStringLiteral("Unknown Photoshop compression %1").arg(compression);
        return r;
    }

    bool truncated = false;
    for (int ch = 0; ch < usedChannels; ++ch) {
        // Merged alpha is the first channel after the colour channels.
        for (int y = 0; y < f.height; ++y) {
            // Zeroing first means short or missing data leaves black samples rather than the
            // previous row.
            std::fill(row.begin(), row.end(), 0);
            if (zipped) {
                if (!inflater.next(row.data(), rowBytes))
                    truncated = true;
            } else if (const qint64 start = rowStart[size_t(qint64(ch) * f.height + y)];
                       start >= c.size || start < 0) {
                truncated = true;
            } else {
                const qint64 length = rowLength[size_t(qint64(ch) * f.height + y)];
                const qint64 n = std::min(length, c.size - start);
                truncated = truncated || n < length;
                if (compression == 1)
                    unpackBits(base + start, n, row.data(), int(rowBytes));
                else
                    memcpy(row.data(), base + start, size_t(std::min(n, rowBytes)));
            }
            // Compression 3 stores differences. An 8-bit row 10, 5, 250 becomes 10, 15, 9 (265 mod
            // 256). At 16 bits each big-endian sample adds the previous one mod 65536.
            if (compression == 3 && f.depth == 8) {
                for (qint64 x = 1; x < rowBytes; ++x)
                    row[size_t(x)] = uchar(row[size_t(x)] + row[size_t(x - 1)]);
            } else if (compression == 3 && f.depth == 16) {
                for (qint64 x = 2; x + 1 < rowBytes; x += 2) {
                    const int prev = row[size_t(x - 2)] << 8 | row[size_t(x - 1)];
                    const int v = ((row[size_t(x)] << 8 | row[size_t(x + 1)]) + prev) & 0xFFFF;
                    row[size_t(x)] = uchar(v >> 8);
                    row[size_t(x + 1)] = uchar(v);
                }
            }

            if (reducing) {
                // Single-value pixels (bitmap, indexed, grey) go in as whole colours; otherwise
                // each channel fills its own byte.
                const bool isAlpha = ch == colourChannels;
                if (f.mode == Bitmap || f.mode == Indexed || (colourChannels == 1 && !isAlpha)) {
                    for (int x = 0; x < f.width; ++x) {
                        if (f.mode == Bitmap) {
                            colours[size_t(x)] = table[(row[size_t(x / 8)] >> (7 - x % 8)) & 1];
                        } else if (f.mode == Indexed) {
                            colours[size_t(x)] = table[sampleToByte(row.data(), x, f.depth)];
                        } else {
                            const quint32 v = sampleToByte(row.data(), x, f.depth);
                            colours[size_t(x)] = 0xFF000000u | v << 16 | v << 8 | v;
                        }
                    }
                    reduced->addRow(y, colours.data());
                } else {
                    // RGB or Lab channels 0, 1 and 2 go to bits 16, 8 and 0, and alpha to 24. CMYK
                    // channel ch goes to 8*ch, so K takes the alpha byte, which is why CMYK never
                    // gets alpha.
                    const int shift = isAlpha ? 24 : (f.mode == Cmyk ? 8 * ch : 16 - 8 * ch);
                    for (int x = 0; x < f.width; ++x)
                        samples[size_t(x)] = sampleToByte(row.data(), x, f.depth);
                    reduced->addChannelRow(y, samples.data(), shift);
                }
                continue;
            }
            uchar *out = r.image.scanLine(y);
            if (f.mode == Bitmap) {
                // Format_Mono also stores the first pixel in the high bit, so packed rows copy
                // straight.
                memcpy(out, row.data(), size_t(rowBytes));
                continue;
            }
            if (f.mode == Indexed) {
                for (int x = 0; x < f.width; ++x)
                    out[x] = sampleToByte(row.data(), x, f.depth);
                continue;
            }
            auto *px = reinterpret_cast<QRgb *>(out);
            const bool grey = colourChannels == 1;
            const bool isAlpha = ch == colourChannels;
            // Pixels hold R, G, B (or C, M, Y, K / L, a, b) bytes until converted.
            const int shift = isAlpha ? 24 : (f.mode == Cmyk ? 8 * ch : 16 - 8 * ch);
            for (int x = 0; x < f.width; ++x) {
                const quint32 v = sampleToByte(row.data(), x, f.depth);
                // Grey sets R, G and B together and keeps whatever alpha byte is already there.
                if (grey && !isAlpha)
                    px[x] = (px[x] & 0xFF000000u) | v << 16 | v << 8 | v;
                else
                    px[x] = (px[x] & ~(0xFFu << shift)) | v << shift;
            }
        }
    }
    // Damaged zip data discards the picture, while short raw or PackBits data only adds a warning
    // below.
    if (zipped && truncated) {
        r.image = QImage();
        r.error = QStringLiteral("The compressed picture data of the document is damaged");
        return r;
    }
    if (reducing)
        r.image = reduced->finish();
    // After the channel loop the CMYK channels fill the pixels' bytes C, M, Y, K from low to high.
    // Big-endian machines swap them, so that memory order is the same on every machine before the
    // conversion.
    if (f.mode == Cmyk) {
        // The pixels' bytes are C, M, Y, K in memory order on little-endian machines.
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        for (int y = 0; y < r.image.height(); ++y) {
            auto *px = reinterpret_cast<QRgb *>(r.image.scanLine(y));
            for (int x = 0; x < r.image.width(); ++x)
                px[x] = qToLittleEndian(px[x]);
        }
#endif
        convertCmykToRgb(r.image, true, f.icc);
    } else if (f.mode == Lab) {
        convertLabToRgb(r.image);
    } else if (!f.icc.isEmpty() && f.mode == Rgb) {
        convertToSrgb(r.image, f.icc);
    }
    if (truncated)
        r.warning = QStringLiteral("The picture data of the document is truncated");
    // Dots per metre is dpi / 0.0254, so 72 dpi gives 2835.
    if (f.dpiX > 0 && f.dpiY > 0) {
        r.image.setDotsPerMeterX(qRound(f.dpiX / 0.0254));
        r.image.setDotsPerMeterY(qRound(f.dpiY / 0.0254));
    }
    return r;
}
