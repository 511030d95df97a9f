#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QRect>
#include <QString>

class QFile;
class QIcon;
class QPainter;

// The small rules both programs use to decide what a path is, how sizes are
// written, how the preview of a DWG drawing is taken out, and the soft drop
// shadow of thumbnail cells and previews. Free functions without state, safe on
// any thread except where a function says it paints.

// What a path names; the browser stores these as the letters A, B, C, D and F.
enum PathKindValue
{
    PathDriveRoot = 0,
    PathFolder = 1,
    PathImage = 2,
    PathDwg = 3,
    PathOther = 4,
};

// 0 drive root, 1 folder, 2 readable image, 3 DWG drawing, 4 anything else
// (including a path that does not exist). The folder test comes first.
int pathKind(const QString &path);
// The extension of the file name (from its last dot, dot included) equals
// ".dwg" / ".ico", without regard to case.
bool isDwgFile(const QString &path);
bool isIcoFile(const QString &path);
// The 1-based position of the save filter that fits the name's extension
// (1 TIFF, 2 GIF, 3 JPEG, 4 PCX, 5 BMP, 6 ICO, 7 PNG, 8 TGA, 9 PNM, 10 WBMP,
// 11 JP2, 12 J2K, 13 PS/EPS, 14 PDF, 15 DCX, 16 AVI), 0 when none fits.
int saveTypeIndex(const QString &fileName);

// A byte count as kilobytes with the locale's thousands separators and no
// decimals, "KB" appended ("1,234KB"); "0KB" for zero, "1KB" for 1..512 bytes.
QString sizeText(qint64 bytes, const QLocale &locale = QLocale());
// The inverse used on the browser's size column: every digit of the text but
// the last two characters, times 1024 when those read "kb", 1048576 for "mb".
// A text without digits, or a count beyond 64 bits, gives 0 and *ok false.
qint64 sizeFromText(const QString &text, bool *ok = nullptr);

// The size of an open file.
qint64 fileSizeOfHandle(const QFile &file);

struct FileTimesAndSize
{
    bool ok = false; // false when the file cannot be opened for reading
    qint64 size = 0;
    QDateTime created; // local times; invalid when the file system keeps none
    QDateTime accessed;
    QDateTime written;
};
FileTimesAndSize getFileTimesAndSize(const QString &path);

// The image of an icon file to show: the widest, and among equally wide ones
// the deepest, of the images listed in params.icons (a width of 0 ends the
// list). 0 when the list is empty.
int bestIconIndex(const ImageParams &params);
// The same, also bounded by the image count in the icon file's own header.
int bestIconIndex(const QString &path, const ImageParams &params);

struct DwgPreview
{
    QByteArray bitmap; // a complete Windows bitmap file; empty when there is none
    QString error;     // why there is none
    bool ok() const { return !bitmap.isEmpty(); }
};
// The preview a drawing carries (a bitmap, or from 2013 on a PNG, which is
// converted), as a complete bitmap file.
DwgPreview readDwgPreview(const QString &path);
// The preview as a picture; image is left untouched when there is none.
bool loadDwgPreview(QImage &image, const QString &path, QString *error = nullptr);
// Writes the preview to a file in the format of its extension.
bool saveDwgPreview(const QString &dwgPath, const QString &outPath, QString *error = nullptr);

// The icon drawn at (0, 0) on a picture of its size filled with colour. An
// empty size takes the icon's largest size (32 x 32 when it lists none). Needs
// a running QGuiApplication (icons render through pixmaps).
QImage iconToBitmap(const QIcon &icon, const QColor &colour, QSize size = QSize());

// fore over back at alpha 0..255, each channel rounded to the nearest (ties to
// even); the result is opaque.
QRgb blendColor(QRgb fore, QRgb back, int alpha);
// The drop shadow to the right of and below rect (the usual exclusive right
// and bottom), depth rings fading outwards, blended over what lies there. The
// caller draws the frame afterwards.
void drawSoftShadow(QPainter &painter, const QRect &rect, int depth, const QColor &colour);

// The browser's per-entry information text: the path, then "|" and up to
// three "caption: value" column texts.
struct ItemInfo
{
    QString path;
    QString first; // column values keep the blank that followed the colon
    QString second;
    QString third;
};
ItemInfo splitItemInfo(const QString &info);
QString itemInfoPath(const QString &info);
// Each non-empty column text after the path on a line of its own, each
// preceded by a line break (so the result begins with one).
QString itemInfoHint(const QString &info);
