#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

// The pictures the thumbnail pipeline makes itself: folder thumbnails (the
// folder glyph with up to four small images laid in), the small images, DWG
// previews, and the two glyphs. Everything here is value in / value out and
// runs on worker threads, except the glyph painters, which draw text and so
// need a QGuiApplication.

// Where the pictures come from. The defaults read through the image layer's
// reader, which gives a DWG drawing's preview like any other picture; tests
// put their own in to see what was asked.
// Each function must be safe to call from several threads at once.
struct ThumbLoaders
{
    // The file's embedded EXIF thumbnail (orientation applied), null when none.
    std::function<QImage(const QString &path)> exifThumbnail;
    // The picture read at a reduction that stays at least target (a null
    // image when the file cannot be read).
    std::function<QImage(const QString &path, QSize target)> reducedRead;
    // The browser's modification text as a time; invalid when unreadable.
    std::function<QDateTime(const QString &modifiedText)> modifiedTime;
};
ThumbLoaders defaultThumbLoaders();
// The modification texts the browser writes: the locale's short date and
// time, or ISO 8601 ("2024-03-01 10:15"); leading and trailing blanks are
// ignored.
QDateTime parseModifiedText(const QString &text);

// width x height shrunk to fit maxWidth x maxHeight, keeping the aspect
// (rounded to the nearest, ties to even); never enlarged.
QSize fitInto(int width, int height, int maxWidth, int maxHeight);

constexpr QSize FolderGlyphSize(80, 80);
constexpr QSize ErrorGlyphSize(80, 62);
constexpr QSize SmallImageBound(34, 34);
constexpr QSize CatalogImageBound(34, 32);
// Cell k (0..3: top left, top right, bottom left, bottom right) of a folder
// thumbnail, in the folder glyph's coordinates.
QRect folderCell(int k);

// A yellow folder, its tab at the top left (80 x 80, opaque).
QImage drawFolderGlyph();
// A red no-entry sign above the words "Invalid file" (80 x 62, opaque).
QImage drawErrorGlyph();

// source resampled (bilinear or better) into an opaque picture of size.
QImage resamplePicture(const QImage &source, QSize size);
// source shrunk to fit bound (never enlarged), opaque.
QImage fitPicture(const QImage &source, QSize bound);

// The small image of a file of a folder: the EXIF thumbnail, else the
// picture read reduced (a drawing's preview); fitted into 34 x 34. A null
// image when nothing could be read.
QImage makeSmallImage(const QString &path, const ThumbLoaders &loaders);
// The small image of a thumbs.db record's JPEG, fitted into 34 x 32.
QImage makeCatalogImage(const QByteArray &jpeg);
// The folder glyph with images laid into cells 1 to 4 in order, centred,
// never scaled (at most 34 x 32 of each is shown). A null image leaves its
// cell plain; images beyond the fourth are ignored.
QImage composeFolderThumb(const QImage &folderGlyph, const QList<QImage> &images);
// The DWG preview as an opaque picture, read whole; null when the drawing
// has none.
QImage makeDwgThumb(const QString &path, const ThumbLoaders &loaders);
