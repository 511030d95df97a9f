#include "orvanefunction.h"

#include "decodelimits.h"
#include "headerprobe.h"
#include "pathhelpers.h"
#include "safesave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

// The extension of the file name with its dot, or empty: from the last dot of
// the last path component.
QString fileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return QString();
    return path.mid(dot);
}

} // namespace

// ---------------------------------------------------------------------------
// File kinds

bool isDwgFile(const QString &path)
{
    return fileExtension(path).compare(QLatin1String(".dwg"), Qt::CaseInsensitive) == 0;
}

bool isIcoFile(const QString &path)
{
    return fileExtension(path).compare(QLatin1String(".ico"), Qt::CaseInsensitive) == 0;
}

int pathKind(const QString &path)
{
    if (path.isEmpty())
        return PathOther;
    if (QFileInfo(path).isDir())
        return isDriveRoot(path) ? PathDriveRoot : PathFolder;
    if (isReadableImage(path))
        return PathImage;
    if (isDwgFile(path))
        return PathDwg;
    return PathOther;
}

int saveTypeIndex(const QString &fileName)
{
    struct Row
    {
        const char *list;
        bool contained; // the key may occur anywhere in the list; otherwise it must equal it
    };
    // In the order of the save dialog's filters.
    static constexpr Row rows[] = {
        {"TIF;TIFF;FAX;", true},
        {"GIF;", false},
        {"JPG;JPEG;JPE;", true},
        {"PCX;", false},
        {"BMP;DIB;RLE;", true},
        {"ICO;", false},
        {"PNG;", false},
        {"TGA;TARGA;VDA;ICB;VST;PIX;", true},
        {"PXM;PPM;PGM;PBM;", true},
        {"WBMP;", false},
        {"JP2;", false},
        {"J2K;JPC;J2C;", true},
        {"PS;EPS;", true},
        {"PDF;", false},
        {"DCX;", false},
        {"AVI;", false},
    };
    const QString ext = fileExtension(fileName).toUpper();
    if (ext.isEmpty())
        return 0;
    // A tail of a listed extension matches too ("IF;" finds TIFF), as does a
    // bare dot (";"); the save dialog has always behaved that way.
    const QString key = ext.mid(1) + u';';
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const QLatin1String list(rows[i].list);
        if (rows[i].contained ? QString(list).contains(key) : key == list)
            return i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Sizes and times

QString sizeText(qint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("0KB");
    const bool negative = bytes < 0;
    const quint64 magnitude = negative ? 0 - quint64(bytes) : quint64(bytes);
    quint64 kb = magnitude / 1024;
    const quint64 rest = magnitude % 1024;
    if (rest > 512 || (rest == 512 && (kb & 1)))
        ++kb; // nearest, ties to even
    if (kb == 0)
        kb = 1;
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString number = grouped.toString(qulonglong(kb));
    return (negative ? QString(grouped.negativeSign()) : QString()) + number + QStringLiteral("KB");
}

qint64 sizeFromText(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    if (text.size() < 2)
        return 0;
    const QString unit = text.right(2).toLower();
    const QStringView rest = QStringView(text).left(text.size() - 2);
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool any = false;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            continue;
        const int digit = c.unicode() - u'0';
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
        any = true;
    }
    if (!any)
        return 0;
    qint64 factor = 1;
    if (unit == QLatin1String("kb"))
        factor = 1024;
    else if (unit == QLatin1String("mb"))
        factor = 1048576;
    if (value > max / factor)
        return 0;
    if (ok)
        *ok = true;
    return value * factor;
}

qint64 fileSizeOfHandle(const QFile &file)
{
    return file.size();
}

FileTimesAndSize getFileTimesAndSize(const QString &path)
{
    FileTimesAndSize r;
    QFile file(path);
    // A named pipe would block the open; such a file counts as unopenable.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return r;
    r.ok = true;
    r.size = file.size();
    const QFileInfo info(path);
    r.created = info.birthTime();
    r.accessed = info.lastRead();
    r.written = info.lastModified();
    return r;
}

// ---------------------------------------------------------------------------
// Icons

int bestIconIndex(const ImageParams &params)
{
    int best = 0;
    int bestWidth = 0;
    int bestDepth = 0;
    for (int i = 0; i < params.icons.size(); ++i) {
        const IconImageInfo &icon = params.icons.at(i);
        if (icon.width == 0)
            break;
        if (icon.width > bestWidth || (icon.width == bestWidth && icon.bitsPerPixel > bestDepth)) {
            best = i;
            bestWidth = icon.width;
            bestDepth = icon.bitsPerPixel;
        }
    }
    return best;
}

int bestIconIndex(const QString &path, const ImageParams &params)
{
    // The count in the file's own header may be smaller than the list the
    // reader gave; it may also be larger, and then only the list counts.
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray header = file.read(6);
        if (header.size() == 6) {
            const int count = qFromLittleEndian<quint16>(header.constData() + 4);
            if (count < params.icons.size()) {
                ImageParams bounded = params;
                bounded.icons.resize(count);
                return bestIconIndex(bounded);
            }
        }
    }
    return bestIconIndex(params);
}

QImage iconToBitmap(const QIcon &icon, const QColor &colour, QSize size)
{
    if (size.isEmpty()) {
        const QList<QSize> sizes = icon.availableSizes();
        size = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
        for (const QSize &s : sizes) {
            if (s.width() * s.height() > size.width() * size.height())
                size = s;
        }
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (!icon.isNull()) {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, icon.pixmap(size));
    }
    return image;
}

// ---------------------------------------------------------------------------
// DWG previews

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
    for (const DwgEntry &entry : entries) {
        if (entry.code != DwgEntryBitmap && entry.code != DwgEntryPng)
            continue;
        // An entry has to lie inside the file and be read to its end.
        QByteArray data;
        if (entry.size <= 0 || !readExactly(file, entry.start, entry.size, data))
            continue;
        QByteArray bitmap =
            entry.code == DwgEntryBitmap ? bitmapFromDib(data) : bitmapFromPng(data);
        if (!bitmap.isEmpty())
            r.bitmap = bitmap;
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

// ---------------------------------------------------------------------------
// Drawing

QRgb blendColor(QRgb fore, QRgb back, int alpha)
{
    const double a = std::clamp(alpha, 0, 255) / 255.0;
    auto mix = [a](int f, int b) { return int(std::nearbyint(f * a + b * (1.0 - a))); };
    return qRgb(mix(qRed(fore), qRed(back)), mix(qGreen(fore), qGreen(back)),
                mix(qBlue(fore), qBlue(back)));
}

void drawSoftShadow(QPainter &painter, const QRect &rect, int depth, const QColor &colour)
{
    if (depth <= 0)
        return;
    // Right and bottom are exclusive here, as for a frame drawn around rect.
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.left() + rect.width();
    const int b = rect.top() + rect.height();
    const int n = depth;
    const int step = 128 / n;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A run of pixels from (x0, y0) to (x1, y1) inclusive, along one axis.
    auto run = [&painter](int x0, int y0, int x1, int y1, const QColor &c) {
        if (x1 < x0 || y1 < y0)
            return;
        painter.fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), c);
    };
    for (int i = 1; i <= n; ++i) {
        QColor c = colour;
        c.setAlpha(std::clamp(128 - (i - 1) * step, 0, 255));
        const int bx = l + 2 * n - i; // where the ring starts along the bottom
        const int ry = t + 2 * n - i; // and along the right side
        run(bx, b - 1, bx, b + i - 2, c);
        run(bx + 1, b + i - 2, bx + 1, b + i - 2, c);
        run(bx + 1, b + i - 1, r + i - 2, b + i - 1, c);
        run(r + i - 2, b + i - 2, r + i - 2, b + i - 2, c);
        run(r - 1, ry, r + i - 2, ry, c);
        run(r + i - 2, ry + 1, r + i - 2, ry + 1, c);
        run(r + i - 1, ry + 1, r + i - 1, b + i - 2, c);
    }
    painter.restore();
}

// ---------------------------------------------------------------------------
// Browser information text

ItemInfo splitItemInfo(const QString &info)
{
    ItemInfo r;
    const QStringList parts = info.split(u'|');
    r.path = parts.value(0);
    // Everything up to and including the first colon is the caption.
    auto value = [](const QString &part) { return part.mid(part.indexOf(u':') + 1); };
    if (parts.size() > 1)
        r.first = value(parts.at(1));
    if (parts.size() > 2)
        r.second = value(parts.at(2));
    if (parts.size() > 3)
        r.third = value(parts.mid(3).join(u'|'));
    return r;
}

QString itemInfoPath(const QString &info)
{
    return info.section(u'|', 0, 0);
}

QString itemInfoHint(const QString &info)
{
    QString hint;
    const QStringList parts = info.split(u'|');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts.at(i).isEmpty())
            hint += u'\n' + parts.at(i);
    }
    return hint;
}
