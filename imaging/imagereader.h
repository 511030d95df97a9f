#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class MemoryBudget;

// The reader the rest of the program uses for image files: parameters-only
// reads, full and reduced reads, frames, EXIF thumbnails, and the writers.
// Everything here is safe to call from worker threads (value in, value out).

enum class ImageFileType
{
    Unknown = 0,
    Tiff,
    Gif,
    Jpeg,
    Pcx,
    Bmp,
    Ico,
    Cur,
    Png,
    Tga,
    Pnm,
    Wbmp,
    Jp2,
    J2k,
    Psd,
    Dcx,
    Raw,
    WebP,
    Wmf,
    Emf,
    Other,
    Dwg,  // the preview picture a drawing carries
    Heif, // HEIC and other HEIF stills, through libheif
    Avif,
    Jxl, // JPEG XL, bare codestream or in its container
};

// One image of an icon or cursor file's directory.
struct IconImageInfo
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

struct ImageParams
{
    ImageFileType type = ImageFileType::Unknown;
    QString typeName; // short format name ("JPEG", "PNG", ...), empty when unknown
    int width = 0;    // as stored in the file, before any EXIF turn
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int frameCount = 0;  // pages, frames or icon images
    int orientation = 1; // EXIF orientation 1..8
    double dpiX = 0;     // 0 when the file does not say
    double dpiY = 0;
    bool hasExif = false;
    QByteArray exifThumbnail;   // the embedded EXIF thumbnail as stored (JPEG), empty when none
    QList<IconImageInfo> icons; // icon files only
};

struct ParamsResult
{
    ImageParams params;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct ReadOptions
{
    QSize target;  // empty: full size; otherwise the reader may decode reduced (never below target)
    int frame = 0; // frame, page or icon image to read
    bool rawHalfSize = true;
    bool applyOrientation = true; // apply the EXIF orientation
    // When set, the read holds its file's bytes and its decode's peak memory
    // inside this budget, waiting for others sharing it, or fails when it
    // could never fit.
    MemoryBudget *budget = nullptr;
};

struct ReadResult
{
    QImage image;    // null when the read failed
    QString error;   // why it failed
    QString warning; // damage that still gave a picture (a truncated file shows what it holds)
    int scale = 1;   // reduction used while decoding: 1, 2, 4 or 8
    QSize fileSize;  // the full size of the picture in the file (after orientation)
    ImageParams params;
    bool ok() const { return !image.isNull(); }
};

// The file's type is told from its content (a PNG named .jpg reads as PNG);
// the extension decides only for formats without a signature (TGA, WBMP).
// A DWG drawing reads as its preview: one frame, the preview's size.

// Reads the file's parameters without decoding the picture.
ParamsResult readImageParams(const QString &path);
// Reads one frame of a file, reduced when options.target allows.
ReadResult readImage(const QString &path, const ReadOptions &options = {});
// The EXIF data (a TIFF structure) of a HEIF, AVIF or JPEG XL file, which
// keep it in boxes of their own; empty when the file has none or is of
// another type. *isContainer tells whether it is one of these types.
QByteArray readContainerExif(const QString &path, bool *isContainer = nullptr);
// Decodes the embedded EXIF thumbnail (with the file's orientation applied);
// a null image when the file has none.
QImage readExifThumbnail(const QString &path, QString *error = nullptr);

// The extensions (lower case, no dot) that a reader here can open.
const QStringList &readableExtensions();
// Only the name is looked at, not the content.
bool isReadableImage(const QString &path);

struct WriteOptions
{
    int jpegQuality = 90; // 1..100
};
// The extensions (lower case, no dot) that a writer here can save.
const QStringList &writableExtensions();
// Saves in the format of the file name's extension. On failure the target is
// untouched (files are written through a temporary and renamed).
bool writeImage(const QImage &image, const QString &path, const WriteOptions &options = {},
                QString *error = nullptr);

// The reduction a decoder uses for a target size: the largest of 1, 2, 4 and 8
// whose reduced picture still covers the picture fitted into the target (so
// showing it fitted never enlarges it). 1 for an empty target.
int reducedScaleForTarget(const QSize &fullSize, const QSize &target);
// Turns a picture as the EXIF orientation 1..8 says (other values: unchanged).
QImage applyExifOrientation(const QImage &image, int orientation);
// The size of a picture after its EXIF orientation is applied.
QSize orientedSize(const QSize &size, int orientation);
