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
    fuzz::InitQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::RawBytes(data, size);

    JpegDecodeRequest header;
    header.headerOnly = true;
    const JpegDecodeResult info = DecodeJpeg(bytes, header);
    fuzz::Use(unsigned(info.info.icc.size() + info.info.exif.thumbnail.size()));

    // Full reads of large pictures take most of a run's time and reach no
    // code that smaller ones do not; their reduced reads below still count.
    if (!info.headerOk || qint64(info.info.width) * info.info.height <= MaxFullReadPixels) {
        const JpegDecodeResult full = DecodeJpeg(bytes, JpegDecodeRequest{});
        fuzz::Use(fuzz::Touch(full.image));
    }

    // Through the file reader, as the browser reads it.
    const QString path = fuzz::WriteTempFile(QStringLiteral("input.jpg"), bytes);
    fuzz::Use(fuzz::Touch(ReadExifThumbnail(path)));
    ReadOptions reduced;
    reduced.target = fuzz::ThumbTarget(size);
    fuzz::Use(fuzz::Touch(ReadImage(path, reduced).image));
    return 0;
}
