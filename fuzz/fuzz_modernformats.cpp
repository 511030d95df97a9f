// HEIF, AVIF and JPEG XL: the parameters and EXIF block, a decode of each
// frame asked for straight from memory, and what the browser and the
// listings do with such a file (reduced read, EXIF thumbnail, EXIF block).

#include "fuzzsupport.h"

#include "heifcodec.h"
#include "imagereader.h"
#include "jxlcodec.h"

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
    ImageParams params;
    QString error;
    QByteArray exif;
    const bool ok = readHeifParams(bytes, &params, &error, &exif) ||
                    readJxlParams(bytes, &params, &error, &exif);
    fuzz::use(unsigned(exif.size()));
    fuzz::use(heifHasTransformations(bytes) ? 1 : 0);

    // Full decodes of large pictures take most of a run's time; their
    // reduced reads below still count.
    if (!ok || qint64(params.width) * params.height <= MaxFullReadPixels) {
        const QSize target = fuzz::thumbTarget(size);
        fuzz::use(fuzz::touch(decodeHeif(bytes, 0, target).image));
        fuzz::use(fuzz::touch(decodeJxl(bytes, 0, target).image));
        if (ok && params.frameCount > 1) {
            fuzz::use(fuzz::touch(decodeHeif(bytes, 1, QSize()).image));
            fuzz::use(fuzz::touch(decodeJxl(bytes, 1, QSize()).image));
        }
    }

    // Through the file reader, as the browser and the listings read it.
    const QString path = fuzz::writeTempFile(QStringLiteral("input.heic"), bytes);
    fuzz::use(unsigned(readContainerExif(path).size()));
    fuzz::use(fuzz::touch(readExifThumbnail(path)));
    ReadOptions reduced;
    reduced.target = fuzz::thumbTarget(size);
    fuzz::use(fuzz::touch(readImage(path, reduced).image));
    return 0;
}
