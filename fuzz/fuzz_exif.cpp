// EXIF data. The input is an EXIF block as it follows "Exif\0\0" in a JPEG
// (a TIFF header and its directories). It is read on its own, as a TIFF
// file, and inside a small JPEG through every path the programs take: the
// reader's EXIF block, the information and EXIF listings, and the embedded
// thumbnail.

#include "fuzzsupport.h"

#include "exif.h"
#include "exifblock.h"
#include "imagereader.h"
#include "jpegcodec.h"

#include <QLocale>

namespace {

// An APP1 segment holds at most 65533 bytes after its length field.
constexpr qsizetype MaxApp1Payload = 65533;

QByteArray g_jpegBody; // a tiny JPEG without its SOI marker

void makeJpegBody()
{
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    QString error;
    const QByteArray jpeg = encodeJpeg(grey, 90, &error);
    if (jpeg.size() < 4) {
        fprintf(stderr, "cannot encode the JPEG that carries the EXIF data: %s\n",
                qPrintable(error));
        abort();
    }
    g_jpegBody = jpeg.mid(2);
}

// SOI, the EXIF block as APP1 (cut to what a segment holds), the rest of a
// picture.
QByteArray jpegWithExif(const QByteArray &app1)
{
    const QByteArray payload = app1.left(MaxApp1Payload - 2);
    const int length = int(payload.size()) + 2;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg += char(length >> 8);
    jpeg += char(length & 0xFF);
    jpeg += payload;
    jpeg += g_jpegBody;
    return jpeg;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    makeJpegBody();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block = fuzz::rawBytes(data, size);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + block;

    fuzz::use(unsigned(readExifFromApp1(app1).thumbnail.size()));
    fuzz::use(unsigned(readExifThumbnailFromApp1(app1).jpeg.size()));
    // The block is a TIFF file too, when its header says so.
    fuzz::use(unsigned(readExifFromBuffer(block).thumbnail.size()));

    const QString path = fuzz::writeTempFile(QStringLiteral("input.jpg"), jpegWithExif(app1));
    const ParamsResult params = readImageParams(path);
    QString error;
    const ExifTags tags = readExifTags(path, &error);
    const QLocale c = QLocale::c();
    fuzz::use(unsigned(listExif(tags, c).size()));
    fuzz::use(unsigned(listFileInfo(path, true, params.params, tags, c).size()));
    fuzz::use(fuzz::touch(readExifThumbnail(path)));
    return 0;
}
