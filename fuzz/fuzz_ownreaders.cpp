// Our own readers: PCX, DCX, PSD, TGA, the icon directory and the DWG
// preview. The first byte of the input picks the reader, the rest is the
// file. Each gets a full read from memory and, through the file reader, the
// reduced read the thumbnail pipeline makes.

#include "fuzzsupport.h"

#include "icodirectory.h"
#include "imagereader.h"
#include "orvanefunction.h"
#include "pcxcodec.h"
#include "psdreader.h"
#include "tgacodec.h"
#include "thumbcomposition.h"
#include "thumbjobs.h"

namespace {

enum Reader
{
    Pcx,
    Dcx,
    Psd,
    Tga,
    Ico,
    Dwg,
    ReaderCount,
};

// The reduced read (and for several frames the frame asked for), as the
// browser makes it.
void readFile(const QString &path, size_t size, int frame = 0)
{
    ReadOptions options;
    options.target = fuzz::ThumbTarget(size);
    options.frame = frame;
    fuzz::Use(fuzz::Touch(ReadImage(path, options).image));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::InitQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Reader reader = Reader(data[0] % ReaderCount);
    const QByteArray bytes = fuzz::RawBytes(data + 1, size - 1);
    ImageParams params;
    QString error;

    switch (reader) {
    case Pcx: {
        ReadPcxParams(bytes, &params, &error);
        fuzz::Use(fuzz::Touch(DecodePcx(bytes).image));
        readFile(fuzz::WriteTempFile(QStringLiteral("input.pcx"), bytes), size);
        break;
    }
    case Dcx: {
        const auto pages = DcxPages(bytes, &error);
        ReadDcxParams(bytes, &params, &error);
        fuzz::Use(fuzz::Touch(DecodeDcx(bytes, 0).image));
        if (pages.size() > 1)
            fuzz::Use(fuzz::Touch(DecodeDcx(bytes, int(pages.size() - 1)).image));
        const QString path = fuzz::WriteTempFile(QStringLiteral("input.dcx"), bytes);
        readFile(path, size);
        if (pages.size() > 1)
            readFile(path, size, 1);
        break;
    }
    case Psd: {
        ReadPsdParams(bytes, &params, &error);
        const PsdDecodeResult psd = DecodePsd(bytes);
        fuzz::Use(fuzz::Touch(psd.image) + unsigned(psd.icc.size()));
        readFile(fuzz::WriteTempFile(QStringLiteral("input.psd"), bytes), size);
        break;
    }
    case Tga: {
        ReadTgaParams(bytes, &params, &error);
        fuzz::Use(fuzz::Touch(DecodeTga(bytes).image));
        readFile(fuzz::WriteTempFile(QStringLiteral("input.tga"), bytes), size);
        break;
    }
    case Ico: {
        const IconDirectory dir = ParseIconDirectory(bytes);
        fuzz::Use(unsigned(dir.entries.size()));
        const QString path = fuzz::WriteTempFile(QStringLiteral("input.ico"), bytes);
        const ParamsResult p = ReadImageParams(path);
        readFile(path, size);
        // The browser shows the best image of the directory.
        const int best = p.ok() ? BestIconIndex(path, p.params) : 0;
        if (best > 0)
            readFile(path, size, best);
        break;
    }
    case Dwg: {
        const QString path = fuzz::WriteTempFile(QStringLiteral("input.dwg"), bytes);
        const DwgPreview preview = ReadDwgPreview(path);
        fuzz::Use(unsigned(preview.bitmap.size()));
        const DwgThumbResult thumb =
            BuildDwgThumb(path, fuzz::ThumbTarget(size), DefaultThumbLoaders());
        fuzz::Use(fuzz::Touch(thumb.picture));
        break;
    }
    case ReaderCount:
        break;
    }
    return 0;
}
