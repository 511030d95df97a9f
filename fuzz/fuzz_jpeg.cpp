// The JPEG path: the header read, a full decode, and what the thumbnail
// pipeline does with a JPEG file (its EXIF thumbnail, else a reduced read,
// which at 1/8 takes the DC-only decoder for large baseline files).

#include "fuzzsupport.h"

#include "imagereader.h"
#include "jpegcodec.h"

namespace {

constexpr qint64 MaxFullReadPixels = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::rawBytes(data, size);

    JpegDecodeRequest header;
    header.headerOnly = true;
    const JpegDecodeResult info = decodeJpeg(bytes, header);
    fuzz::use(unsigned(info.info.icc.size() + info.info.exif.thumbnail.size()));

    // Full reads of large pictures take most of a run's time and reach no
    // code that smaller ones do not; their reduced reads below still count.
    if (!info.headerOk || qint64(info.info.width) * info.info.height <= MaxFullReadPixels) {
        const JpegDecodeResult full = decodeJpeg(bytes, JpegDecodeRequest{});
        fuzz::use(fuzz::touch(full.image));
    }

    // Through the file reader, as the browser reads it.
    const QString path = fuzz::writeTempFile(QStringLiteral("input.jpg"), bytes);
    fuzz::use(fuzz::touch(readExifThumbnail(path)));
    ReadOptions reduced;
    reduced.target = fuzz::thumbTarget(size);
    fuzz::use(fuzz::touch(readImage(path, reduced).image));
    return 0;
}
