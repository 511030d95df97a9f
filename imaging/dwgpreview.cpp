#include "dwgpreview.h"

#include "decodelimits.h"
#include "headerprobe.h"
#include "imagereader.h"
#include "safesave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

namespace {

// Directory entry codes of a drawing's preview.
constexpr int DwgEntryBitmap = 2;
constexpr int DwgEntryPng = 6;
constexpr int BitmapFileHeaderSize = 14;
constexpr int BitmapInfoHeaderSize = 40;

struct DwgEntry
{
    int code = 0;
    qint64 start = 0;
    qint64 size = 0;
};

// Bytes before the pixels in a device-independent bitmap without file
// header: the information header, bit-field masks and colour table, from what
// the header says; -1 when the header makes no sense.
qint64 bitmapHeaderBytes(const QByteArray &dib, int *paletteEntries)
{
    if (dib.size() < BitmapInfoHeaderSize)
        return -1;
    const uchar *p = reinterpret_cast<const uchar *>(dib.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(p);
    const quint16 bitCount = qFromLittleEndian<quint16>(p + 14);
    const quint32 compression = qFromLittleEndian<quint32>(p + 16);
    const quint32 colorsUsed = qFromLittleEndian<quint32>(p + 32);
    if (headerSize < BitmapInfoHeaderSize || headerSize > quint32(dib.size()))
        return -1;
    quint32 colours = colorsUsed;
    if (bitCount <= 8) {
        const quint32 full = 1u << bitCount;
        if (colours == 0 || colours > full)
            colours = full;
    } else if (colours > 256) {
        return -1; // no sensible optional palette is that long
    }
    // Bit-field masks follow a plain information header (later headers hold them).
    const qint64 masks =
        (headerSize == BitmapInfoHeaderSize && (compression == 3 || compression == 6))
            ? (compression == 3 ? 12 : 16)
            : 0;
    *paletteEntries = int(colours);
    return qint64(headerSize) + masks + qint64(colours) * 4;
}

// Whether the pixels after the header could fill the picture the header
// declares (the rule of dataCanFillPicture): Qt's bitmap reader allocates
// the whole picture first. Stored pixels take their bits each; a run-length
// pair of bytes gives at most 255 pixels.
bool dibDataCanFillPicture(const QByteArray &dib, qint64 pixelBytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(dib.constData());
    const qint64 width = qFromLittleEndian<qint32>(p + 4);
    const qint64 height = qAbs(qint64(qFromLittleEndian<qint32>(p + 8)));
    const int bitCount = std::max<int>(qFromLittleEndian<quint16>(p + 14), 1);
    const quint32 compression = qFromLittleEndian<quint32>(p + 16);
    const qint64 fillablePixels = compression == 1 || compression == 2
                                      ? checkedProduct(pixelBytes / 2, 255)
                                      : checkedProduct(pixelBytes, 8) / bitCount;
    return dataCanFillPicture(checkedProduct(width, height, 4), checkedProduct(fillablePixels, 4));
}

// A bitmap entry made into a complete bitmap file; empty when the entry does
// not hold a usable bitmap.
QByteArray bitmapFromDib(QByteArray dib)
{
    int paletteEntries = 0;
    const qint64 headerBytes = bitmapHeaderBytes(dib, &paletteEntries);
    // There has to be something after the header and colour table, enough
    // for the picture the header declares.
    if (headerBytes < 0 || dib.size() <= headerBytes ||
        !dibDataCanFillPicture(dib, dib.size() - headerBytes))
        return QByteArray();
    const qint64 paletteStart = headerBytes - qint64(paletteEntries) * 4;
    // The preview's background (entry 0) shows black and entry 225 white, as
    // the drawings have always been shown here; the fourth byte stays.
    auto setEntry = [&](int index, char value) {
        if (index >= paletteEntries)
            return;
        char *e = dib.data() + paletteStart + index * 4;
        e[0] = e[1] = e[2] = value;
    };
    setEntry(0, 0);
    setEntry(225, char(255));

    QByteArray out(BitmapFileHeaderSize, '\0');
    uchar *h = reinterpret_cast<uchar *>(out.data());
    h[0] = 'B';
    h[1] = 'M';
    qToLittleEndian<quint32>(quint32(dib.size() + BitmapFileHeaderSize), h + 2);
    qToLittleEndian<quint32>(quint32(headerBytes + BitmapFileHeaderSize), h + 10);
    out += dib;
    return out;
}

QByteArray bitmapFromPng(const QByteArray &png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature) || !pngDataCanFillPicture(png))
        return QByteArray();
    QImage image = QImage::fromData(png, "PNG");
    if (image.isNull())
        return QByteArray();
    if (image.hasAlphaChannel()) {
        // A bitmap file keeps no transparency: lay it on white, as on paper.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "BMP").write(image))
        return QByteArray();
    return out;
}

bool readExactly(QFile &file, qint64 offset, qint64 size, QByteArray &data)
{
    if (offset < 0 || size < 0 || offset + size > file.size() || !file.seek(offset))
        return false;
    data = file.read(size);
    return data.size() == size;
}

} // namespace

DwgPreview readDwgPreview(const QString &path)
{
    DwgPreview r;
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        r.error = QStringLiteral("Cannot open %1: it is no regular file").arg(path);
        return r;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return r;
    }
    const QString noPreview = QStringLiteral("The drawing has no preview");
    // Offset 0: the version text (not needed); offset 13: where the preview
    // directory starts.
    QByteArray bytes;
    if (!readExactly(file, 13, 4, bytes)) {
        r.error = noPreview;
        return r;
    }
    const qint64 directory = qFromLittleEndian<qint32>(bytes.constData());
    // Directory: a 16-byte sentinel, the overall size (int32), the entry count (int8).
    if (!readExactly(file, directory + 16, 5, bytes)) {
        r.error = noPreview;
        return r;
    }
    const int count = qint8(bytes.at(4));
    QList<DwgEntry> entries;
    for (int i = 0; i < count; ++i) {
        if (!readExactly(file, directory + 21 + qint64(i) * 9, 9, bytes))
            break; // a cut-off table: the complete entries still count
        const uchar *e = reinterpret_cast<const uchar *>(bytes.constData());
        entries.append({e[0], qFromLittleEndian<qint32>(e + 1), qFromLittleEndian<qint32>(e + 5)});
    }
    // Of several previews the best: a PNG (the sharper picture later versions
    // add), else the bitmap with the most pixels.
    bool bestIsPng = false;
    qint64 bestPixels = -1;
    for (const DwgEntry &entry : entries) {
        if (entry.code != DwgEntryBitmap && entry.code != DwgEntryPng)
            continue;
        const bool png = entry.code == DwgEntryPng;
        if (bestIsPng && !png)
            continue;
        // An entry has to lie inside the file and be read to its end.
        QByteArray data;
        if (entry.size <= 0 || !readExactly(file, entry.start, entry.size, data))
            continue;
        QByteArray bitmap = png ? bitmapFromPng(data) : bitmapFromDib(data);
        if (bitmap.isEmpty())
            continue;
        // Both are bitmap files now: width and height at 18 and 22.
        const uchar *h = reinterpret_cast<const uchar *>(bitmap.constData());
        const qint64 pixels = qAbs(qint64(qFromLittleEndian<qint32>(h + 18))) *
                              qAbs(qint64(qFromLittleEndian<qint32>(h + 22)));
        if ((png && !bestIsPng) || pixels > bestPixels) {
            r.bitmap = bitmap;
            bestIsPng = png;
            bestPixels = pixels;
        }
    }
    if (r.bitmap.isEmpty())
        r.error = noPreview;
    return r;
}

bool loadDwgPreview(QImage &image, const QString &path, QString *error)
{
    const DwgPreview preview = readDwgPreview(path);
    QImage loaded;
    if (preview.ok() && !loaded.loadFromData(preview.bitmap, "BMP")) {
        if (error)
            *error = QStringLiteral("The preview of %1 cannot be read").arg(path);
        return false;
    }
    if (!preview.ok()) {
        if (error)
            *error = preview.error;
        return false;
    }
    image = loaded;
    return true;
}

bool saveDwgPreview(const QString &dwgPath, const QString &outPath, QString *error)
{
    if (QFileInfo(outPath).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
        const DwgPreview preview = readDwgPreview(dwgPath);
        if (!preview.ok()) {
            if (error)
                *error = preview.error;
            return false;
        }
        return writeFileAtomically(outPath, preview.bitmap, error);
    }
    QImage image;
    if (!loadDwgPreview(image, dwgPath, error))
        return false;
    return writeImage(image, outPath, WriteOptions(), error);
}
