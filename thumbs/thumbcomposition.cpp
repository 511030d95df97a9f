/*
 * Produces every picture the pipeline paints itself and the loaders that feed it. A file's small
 * image comes from its EXIF thumbnail or, failing that, a reduced read. It is then fitted with
 * fitInto and resampled through opaque, so every result is RGB32 on white. composeFolderThumb
 * copies such images into the four cells set by CellOrigins over the folder glyph, drawn here when
 * none is given.
 */
#include "thumbcomposition.h"

#include "filelistmodel.h"
#include "iconimages.h"
#include "imagereader.h"
#include "jpegcodec.h"
#include "memorybudget.h"

#include <QFont>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Two columns at x 4 and 42 and two rows at y 6 and 44. With 34 x 32 cells they span 4..38 and
// 42..76 across, and 6..38 and 44..76 down, leaving a 4-pixel gutter.
constexpr QPoint CellOrigins[4] = {{4, 6}, {42, 6}, {4, 44}, {42, 44}};
constexpr int CellWidth = 34;
constexpr int CellHeight = 32;

// Null stays null and RGB32 is returned as it is. A picture without alpha is only converted; one
// with alpha is painted over white so that no transparency reaches RGB32.
QImage opaque(const QImage &image)
{
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // Transparent parts show the thumbnails' white background.
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

} // namespace

ThumbLoaders defaultThumbLoaders()
{
    ThumbLoaders l;
    l.exifThumbnail = [](const QString &path) { return readExifThumbnail(path); };
    l.reducedRead = [](const QString &path, QSize target) {
        ReadOptions options;
        options.target = target;
        // The workers share one memory budget: a folder of huge pictures
        // makes them wait for each other instead of holding gigabytes.
        options.budget = &MemoryBudget::thumbnails();
        // An icon or cursor file shows its best image (the widest, then the
        // deepest), which is seldom the first in the file.
        if (path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".cur"), Qt::CaseInsensitive)) {
            // When the parameters cannot be read or list no icons, options.frame keeps its
            // default.
            const ParamsResult params = readImageParams(path);
            if (params.ok() && !params.params.icons.isEmpty())
                options.frame = bestIconIndex(path, params.params);
        }
        return readImage(path, options).image;
    };
    l.modifiedTime = parseModifiedText;
    return l;
}

// Tries the system locale, then the default locale. For each, it tries the list's own format, then
// the short and the long format; fixed year-first formats and ISO 8601 come last. For example, a
// short "03/01/24 10:15" read as 1924 becomes 2024, "49" becomes 2049, and "50" stays 1950.
QDateTime parseModifiedText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QLocale system = QLocale::system();
    for (const QLocale &locale : {system, QLocale()}) {
        // The list's own text, with its four-digit year.
        const QDateTime listed = locale.toDateTime(t, FileListModel::modifiedColumnFormat(locale));
        if (listed.isValid())
            return listed;
        for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
            const QDateTime d = locale.toDateTime(t, format);
            // Short formats write two-digit years, which Qt reads as 19xx.
            if (d.isValid())
                return d.date().year() < 1950 ? d.addYears(100) : d;
        }
    }
    for (const char *format : {"yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return QDateTime::fromString(t, Qt::ISODate);
}

// Example: 3000 x 2000 into 34 x 34 gives rw 88.24 and rh 58.82, so r is 88.24 and the result is
// 34 x 23 (22.67 rounded). For 1000 x 10, the height comes to 0.34, which rounds to 0 and is
// raised to 1.
QSize fitInto(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return {qMax(0, width), qMax(0, height)};
    const double rw = double(width) / maxWidth;
    const double rh = double(height) / maxHeight;
    if (rw <= 1 && rh <= 1)
        return {width, height};
    const double r = rw >= rh ? rw : rh;
    // nearbyint rounds ties to even in the default rounding mode. A very thin
    // picture keeps at least one pixel rather than vanishing.
    const int w = int(std::nearbyint(width / r));
    const int h = int(std::nearbyint(height / r));
    return {qMax(1, w), qMax(1, h)};
}

QRect folderCell(int k)
{
    // Outside 0..3 the result is a null QRect, which callers can test with isNull().
    if (k < 0 || k > 3)
        return {};
    return {CellOrigins[k], QSize(CellWidth, CellHeight)};
}

QImage drawFolderGlyph()
{
    QImage img(FolderGlyphSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge(176, 128, 16);
    // The tab, top left, behind the body.
    QPainterPath tab;
    // The tab is drawn first; the body, drawn after with the same edge pen, covers its lower part.
    tab.addRoundedRect(QRectF(1.5, 1.5, 32, 10), 2, 2);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(236, 180, 48));
    p.drawPath(tab);
    // The body holds the four cells (4..76 x 6..76).
    QLinearGradient fill(0, 4, 0, 79);
    fill.setColorAt(0, QColor(255, 226, 120));
    fill.setColorAt(1, QColor(244, 190, 58));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 4.5, 77, 74), 3, 3);
    p.end();
    return img;
}

QImage drawErrorGlyph()
{
    QImage img(ErrorGlyphSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The no-entry sign: a red disc with a white bar.
    const QPointF centre(40, 21);
    p.setPen(QPen(QColor(150, 0, 0), 1.5));
    p.setBrush(QColor(214, 24, 24));
    p.drawEllipse(centre, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(centre.x() - 12, centre.y() - 3.5, 24, 7));
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(160, 0, 0));
    p.drawText(QRect(0, 43, 80, 18), Qt::AlignCenter, QStringLiteral("Invalid file"));
    p.end();
    return img;
}

QImage resamplePicture(const QImage &source, QSize size)
{
    // When the size already matches, the opaque picture is returned without scaling.
    if (source.isNull() || size.isEmpty())
        return {};
    const QImage src = opaque(source);
    if (src.size() == size)
        return src;
    return src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage fitPicture(const QImage &source, QSize bound)
{
    if (source.isNull())
        return {};
    return resamplePicture(source,
                           fitInto(source.width(), source.height(), bound.width(), bound.height()));
}

QImage makeSmallImage(const QString &path, const ThumbLoaders &loaders)
{
    QImage source;
    if (loaders.exifThumbnail)
        source = loaders.exifThumbnail(path);
    // The read is asked for SmallImageBound so that it reduces no further than the fit below
    // needs.
    if (source.isNull() && loaders.reducedRead)
        source = loaders.reducedRead(path, SmallImageBound);
    return fitPicture(source, SmallImageBound);
}

QImage makeCatalogImage(const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return {};
    return fitPicture(decodeThumbnailJpeg(jpeg), CatalogImageBound);
}

QImage composeFolderThumb(const QImage &folderGlyph, const QList<QImage> &images)
{
    // copy() gives the painter pixels of its own, so the glyph passed in is left unchanged.
    QImage work = folderGlyph.isNull() ? drawFolderGlyph() : opaque(folderGlyph).copy();
    QPainter p(&work);
    // Source mode writes each image's pixels over the glyph instead of blending with it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int k = 0; k < qMin<qsizetype>(4, images.size()); ++k) {
        const QImage &small = images.at(k);
        if (small.isNull())
            continue;
        const int w = qMin(small.width(), CellWidth);
        const int h = qMin(small.height(), CellHeight);
        // Example: a 34 x 23 image in cell 1 gives w 34 and h 23, so it lands at (4, 10). A 34 x
        // 34 image is clipped to its top 32 rows.
        const QPoint at(CellOrigins[k].x() + (CellWidth - w) / 2,
                        CellOrigins[k].y() + (CellHeight - h) / 2);
        p.drawImage(at, small, QRect(0, 0, w, h));
    }
    p.end();
    return work;
}

QImage makeDwgThumb(const QString &path, const ThumbLoaders &loaders)
{
    if (!loaders.reducedRead)
        return {};
    // An empty target size is passed, so the read is given no size to reduce to.
    return opaque(loaders.reducedRead(path, QSize()));
}
