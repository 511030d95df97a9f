/*
 * Reads every frame of a file that holds several pictures and writes such frame lists back,
 * choosing the format by the path's extension. readAllFrames first gets the file's parameters,
 * then reads GIFs in one sequential QImageReader pass and other formats frame by frame through
 * readImage. Both paths feed one accumulator that sums pixel bytes against MaxFrameBytes. Writing
 * sends GIF to the editor's own encoder, TIFF to writeMultiPageTiff, and ICO to the directory
 * builder here. writeSingleImage and editorWritableExtensions let GIF be saved even when the image
 * layer cannot write it.
 */
#include "framefile.h"

#include "gifwriter.h"
#include "safesave.h"
#include "tiffwriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace {

// More than this in frames is not held in memory; the rest of the file is
// left unread and the result marked incomplete.
constexpr qint64 MaxFrameBytes = qint64(1536) << 20;

QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Derives a bit depth from the in-memory pixel format. Formats not listed fall to 24, or to 32
// when they carry alpha, so an RGB16 image reports 24.
int bitsOfImage(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return 8;
    case QImage::Format_Grayscale16:
        return 16;
    default:
        return image.hasAlphaChannel() ? 32 : 24;
    }
}

// Builds an ICO file: a 6-byte header (reserved 0, type 1, image count), one 16-byte directory
// entry per image, then the PNG data of every image in the same order.
bool writeIcon(const QList<FrameInfo> &frames, const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The image count is stored in a 16-bit word, hence the 65535 cap.
    if (frames.isEmpty() || frames.size() > 65535)
        return fail(QStringLiteral("There is no picture to write"));
    // Every image is stored as PNG, which icon readers accept for any size
    // up to 256 x 256.
    QList<QByteArray> pngs;
    for (const FrameInfo &f : frames) {
        if (f.image.isNull() || f.image.width() > 256 || f.image.height() > 256)
            return fail(QStringLiteral("Icon images can be at most 256 x 256 pixels"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!f.image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            return fail(QStringLiteral("An icon image could not be encoded"));
        pngs << png;
    }
    QByteArray out;
    // Little-endian 16-bit store, as every ICO field is.
    auto word = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    auto dword = [&out, &word](quint32 v) {
        word(int(v & 0xFFFF));
        word(int(v >> 16));
    };
    word(0);
    word(1);
    word(int(frames.size()));
    // Data starts after the header and directory: with 2 images the first PNG sits at 6 + 32 = 38,
    // the second at 38 plus the first PNG's size.
    quint32 offset = quint32(6 + 16 * frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const QImage &img = frames.at(i).image;
        // A width or height byte holds only 0..255, so 256 is written as 0.
        out.append(char(img.width() == 256 ? 0 : img.width()));
        out.append(char(img.height() == 256 ? 0 : img.height()));
        out.append(char(0)); // colour count
        out.append(char(0));
        word(1);  // planes
        word(32); // bits per pixel
        dword(quint32(pngs.at(i).size()));
        dword(offset);
        offset += quint32(pngs.at(i).size());
    }
    for (const QByteArray &png : pngs)
        out.append(png);

    return writeFileAtomically(path, out, error);
}

bool writeGifFile(const QList<FrameInfo> &frames, int loopCount, const QString &path,
                  QString *error)
{
    QList<GifFrame> gif;
    for (const FrameInfo &f : frames)
        gif << GifFrame{f.image, f.delayMs};
    const QByteArray bytes = encodeGif(gif, loopCount, error);
    // An empty encoder result counts as failure, and nothing is written then.
    return !bytes.isEmpty() && writeFileAtomically(path, bytes, error);
}

} // namespace

// Every frame goes through add, so the memory cap applies to both reading paths. A frame that
// fails to read ends the loop; its error is reported only when no frame came before it, so a
// partly read file still gives ok() with complete false.
FramesResult readAllFrames(const QString &path)
{
    FramesResult r;
    const ParamsResult pr = readImageParams(path);
    if (!pr.ok()) {
        r.error = pr.error;
        return r;
    }
    r.params = pr.params;
    qint64 bytes = 0;
    auto add = [&](const QImage &image, int delay, int bits) {
        // The byte count grows before the check, and the check needs a frame already kept. The
        // first frame is therefore always kept, however large, and the frame that crosses 1536 MiB
        // is dropped.
        bytes += image.sizeInBytes();
        if (bytes > MaxFrameBytes && !r.frames.isEmpty()) {
            r.complete = false;
            return false;
        }
        r.frames << FrameInfo{image, delay, bits};
        return true;
    };

    if (r.params.type == ImageFileType::Gif) {
        // One pass through the file: jumping to frame n would decode every
        // frame before it again.
        QImageReader reader(path);
        reader.setAutoTransform(false);
        r.loopCount = reader.loopCount();
        // A frame count of 0 or less still reads one frame.
        const int expected = std::max(1, r.params.frameCount);
        while (r.frames.size() < expected) {
            const QImage image = reader.read();
            if (image.isNull()) {
                r.complete = false;
                if (r.frames.isEmpty())
                    r.error = reader.errorString();
                break;
            }
            // GIF frames always carry 8 bits, whatever format the reader returns.
            if (!add(image, reader.nextImageDelay(), 8))
                break;
        }
        return r;
    }

    // Icons may list more directory entries than the reported frame count: 3 entries with
    // frameCount 1 gives 3 reads.
    const int count = std::max({1, r.params.frameCount, int(r.params.icons.size())});
    for (int i = 0; i < count; ++i) {
        ReadOptions options;
        options.frame = i;
        const ReadResult rr = readImage(path, options);
        if (!rr.ok()) {
            r.complete = false;
            if (r.frames.isEmpty())
                r.error = rr.error;
            break;
        }
        int bits = bitsOfImage(rr.image);
        // A positive bit depth from the icon directory wins over the one derived from the decoded
        // pixel format.
        if (i < r.params.icons.size() && r.params.icons.at(i).bitsPerPixel > 0)
            bits = r.params.icons.at(i).bitsPerPixel;
        if (!add(rr.image, 0, bits))
            break;
    }
    return r;
}

bool canWriteFrames(const QString &path)
{
    static const QStringList multi{QStringLiteral("gif"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("ico")};
    return multi.contains(extensionOf(path));
}

bool writeFrames(const QList<FrameInfo> &frames, int loopCount, const QString &path, QString *error)
{
    const QString ext = extensionOf(path);
    if (frames.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no picture to write");
        return false;
    }
    if (ext == QLatin1String("gif"))
        return writeGifFile(frames, loopCount, path, error);
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) {
        QList<QImage> pages;
        for (const FrameInfo &f : frames)
            pages << f.image;
        return writeMultiPageTiff(pages, path, error);
    }
    if (ext == QLatin1String("ico"))
        return writeIcon(frames, path, error);
    if (error)
        *error = QStringLiteral("This format keeps a single picture only");
    return false;
}

bool writeSingleImage(const QImage &image, const QString &path, QString *error)
{
    // A GIF target goes to the own encoder as one frame with loop count 0 only when the image
    // layer has no GIF writer.
    if (extensionOf(path) == QLatin1String("gif") &&
        !writableExtensions().contains(QLatin1String("gif")))
        return writeGifFile({FrameInfo{image, 0, 8}}, 0, path, error);
    return writeImage(image, path, {}, error);
}

QStringList editorWritableExtensions()
{
    QStringList list = writableExtensions();
    if (!list.contains(QLatin1String("gif")))
        list << QStringLiteral("gif");
    return list;
}

// The widest icon image sets the size, never below 80. Widths 16, 32, 48 give 80; 16, 256 give
// 256; 32, 0, 128 give 80, because the walk stops at the 0 entry.
int iconThumbSize(const ImageParams &params)
{
    int size = 0;
    for (const IconImageInfo &icon : params.icons) {
        size = std::max(size, icon.width);
        if (icon.width == 0)
            break;
    }
    return std::max(size, 80);
}
