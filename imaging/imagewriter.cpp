/*
 * Turns a picture into file bytes for the format its target name's extension picks, then hands
 * them to an atomic write. writeImage checks the picture and the extension against
 * writableExtensions and calls encodeImage. encodeImage sends each suffix to one encoder: several
 * go through Qt's image plugins via qtEncode, and WBMP is built here. An empty byte array counts
 * as failure, so a failed encode never reaches the disk.
 */
#include "imagereader.h"

#include "documentwriter.h"
#include "formatdetect.h"
#include "gifwriter.h"
#include "heifcodec.h"
#include "imageencoder.h"
#include "jp2codec.h"
#include "jpegcodec.h"
#include "jxlcodec.h"
#include "pcxcodec.h"
#include "safesave.h"
#include "tgacodec.h"
#include "tiffwriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

// Saving pictures: the extension picks the encoder, and the bytes go to disk
// through the checked atomic write.

const QStringList &writableExtensions()
{
    // Each extension here also needs a branch in encodeImage. One listed here but not there passes
    // writeImage's check, then fails with the cannot-be-saved message.
    static const QStringList list{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"),  QStringLiteral("jpe"),
        QStringLiteral("jif"),  QStringLiteral("png"),   QStringLiteral("bmp"),
        QStringLiteral("dib"),  QStringLiteral("tif"),   QStringLiteral("tiff"),
        QStringLiteral("gif"),  QStringLiteral("pbm"),   QStringLiteral("pgm"),
        QStringLiteral("ppm"),  QStringLiteral("pxm"),   QStringLiteral("ico"),
        QStringLiteral("tga"),  QStringLiteral("targa"), QStringLiteral("vda"),
        QStringLiteral("icb"),  QStringLiteral("vst"),   QStringLiteral("pix"),
        QStringLiteral("wbmp"), QStringLiteral("jp2"),   QStringLiteral("j2k"),
        QStringLiteral("jpc"),  QStringLiteral("j2c"),   QStringLiteral("pcx"),
        QStringLiteral("dcx"),  QStringLiteral("pdf"),   QStringLiteral("ps"),
        QStringLiteral("eps"),  QStringLiteral("webp"),  QStringLiteral("avif"),
        QStringLiteral("jxl"),
    };
    return list;
}

namespace {

// Encodes into an in-memory buffer through the named Qt plugin. The quality is passed on only for
// WebP; PNG, BMP, PPM, PGM, PBM and ICO ignore it. On failure it returns an empty array and puts
// the writer's message in *error, which must not be null.
QByteArray qtEncode(const QImage &image, const char *format, int quality, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "webp") == 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        *error = writer.errorString();
        return {};
    }
    return bytes;
}

// Seven bits a byte, most significant first, the high bit set on every byte
// but the last.
void appendMultiByte(QByteArray &out, quint32 value)
{
    // Five 7-bit groups hold any 32-bit value, and zero still yields one byte. Example: 300 stores
    // 0x2C, then 0x02; the reverse pass emits 0x82 0x2C.
    char bytes[5];
    int n = 0;
    do {
        bytes[n++] = char(value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.append(char(bytes[n] | (n > 0 ? 0x80 : 0)));
}

} // namespace

// Builds a type-0 WBMP: two zero bytes, then width and height as multi-byte integers, then one bit
// per pixel. The bit is set for pixels whose grey, after laying them onto white, is at least 128.
QByteArray encodeWbmp(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    QByteArray out;
    // Rows are padded to whole bytes: a 10-pixel row takes 2 bytes, and its last 6 bits stay zero.
    const qsizetype rowBytes = (qsizetype(w) + 7) / 8;
    // The 12 bytes are the two header bytes plus two sizes of at most five bytes each.
    out.reserve(12 + rowBytes * h);
    out.append(char(0)); // type 0
    out.append(char(0)); // fixed header
    appendMultiByte(out, quint32(w));
    appendMultiByte(out, quint32(h));
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        const qsizetype start = out.size();
        // The row is appended zeroed, and the pointer is taken only afterwards, because the append
        // may move the array's data.
        out.append(rowBytes, char(0));
        auto *row = reinterpret_cast<uchar *>(out.data() + start);
        for (int x = 0; x < w; ++x) {
            const QRgb c = px[x];
            const int a = qAlpha(c);
            // Laid onto white first: what is see-through shows as white.
            const int grey = (qGray(c) * a + 255 * (255 - a)) / 255;
            // Example: fully transparent black gives (0 + 255·255)/255 = 255, so its bit is set.
            // Opaque grey 127 leaves its bit clear. The leftmost pixel goes into the byte's most
            // significant bit.
            if (grey >= 128)
                row[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return out;
}

// Tests the suffix against each encoder's names in turn. The path is used only for the file name
// handed to the PostScript encoder.
QByteArray encodeImage(const QImage &image, const QString &suffix, const WriteOptions &options,
                       const QString &path, QString *error)
{
    static const QStringList jpeg{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("jpe"), QStringLiteral("jif")};
    static const QStringList tga{QStringLiteral("tga"), QStringLiteral("targa"),
                                 QStringLiteral("vda"), QStringLiteral("icb"),
                                 QStringLiteral("vst"), QStringLiteral("pix")};
    static const QStringList jp2{QStringLiteral("jp2"), QStringLiteral("j2k"),
                                 QStringLiteral("jpc"), QStringLiteral("j2c")};
    if (jpeg.contains(suffix))
        return encodeJpeg(image, options.jpegQuality, error);
    if (tga.contains(suffix))
        return encodeTga(image);
    if (jp2.contains(suffix))
        return encodeJp2(image, suffix != QLatin1String("jp2"), error);
    if (suffix == QLatin1String("gif"))
        return encodeGif(image);
    // AVIF and JPEG XL take the quality JPEG does.
    if (suffix == QLatin1String("avif"))
        return encodeAvif(image, options.jpegQuality, error);
    if (suffix == QLatin1String("jxl"))
        return encodeJxl(image, options.jpegQuality, error);
    if (suffix == QLatin1String("pcx"))
        return encodePcx(image);
    if (suffix == QLatin1String("dcx"))
        return encodeDcx(image);
    if (suffix == QLatin1String("pdf"))
        return encodePdf(image, error);
    if (suffix == QLatin1String("ps") || suffix == QLatin1String("eps"))
        return encodePostScript(image, QFileInfo(path).fileName());
    if (suffix == QLatin1String("png"))
        return qtEncode(image, "png", options.jpegQuality, error);
    if (suffix == QLatin1String("bmp") || suffix == QLatin1String("dib"))
        return qtEncode(image, "bmp", options.jpegQuality, error);
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return encodeTiff({image}, error);
    if (suffix == QLatin1String("ppm") || suffix == QLatin1String("pxm"))
        return qtEncode(image, "ppm", options.jpegQuality, error);
    if (suffix == QLatin1String("wbmp"))
        return encodeWbmp(image);
    // For these three, the suffix itself is the Qt plugin name.
    if (suffix == QLatin1String("pgm") || suffix == QLatin1String("pbm") ||
        suffix == QLatin1String("webp"))
        return qtEncode(image, suffix.toLatin1().constData(), options.jpegQuality, error);
    if (suffix == QLatin1String("ico")) {
        // An icon directory cannot describe images over 256 pixels a side.
        const QImage icon =
            image.width() > 256 || image.height() > 256
                ? image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image;
        return qtEncode(icon, "ico", options.jpegQuality, error);
    }
    *error = QStringLiteral("Pictures cannot be saved as .%1 files").arg(suffix);
    return {};
}

// Every failure path goes through fail, which fills *error only when the caller gave one.
bool writeImage(const QImage &image, const QString &path, const WriteOptions &options,
                QString *error)
{
    QString text;
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("There is no picture to save"));
    const QString suffix = lowerSuffix(path);
    if (!writableExtensions().contains(suffix))
        return fail(QStringLiteral("Pictures cannot be saved as .%1 files").arg(suffix));

    // Encode first: a failing encoder leaves nothing behind on disk.
    const QByteArray bytes = encodeImage(image, suffix, options, path, &text);
    // An encoder that returns nothing without a message gets a generic one naming the suffix.
    if (bytes.isEmpty())
        return fail(text.isEmpty()
                        ? QStringLiteral("The picture could not be encoded as .%1").arg(suffix)
                        : text);

    // Every byte reaches the disk before the old file is replaced.
    if (!writeFileAtomically(path, bytes, &text))
        return fail(text);
    // On success any earlier text in *error is cleared.
    if (error)
        error->clear();
    return true;
}
