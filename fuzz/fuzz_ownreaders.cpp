// Our own readers: PCX, DCX, PSD, TGA, the icon directory and the DWG
// preview. The first byte of the input picks the reader, the rest is the
// file. Each gets a full read from memory and, through the file reader, the
// reduced read the thumbnail pipeline makes.

#include "fuzzsupport.h"

#include "dwgpreview.h"
#include "icodirectory.h"
#include "iconimages.h"
#include "imagereader.h"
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
    options.target = fuzz::thumbTarget(size);
    options.frame = frame;
    fuzz::use(fuzz::touch(readImage(path, options).image));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Reader reader = Reader(data[0] % ReaderCount);
    const QByteArray bytes = fuzz::rawBytes(data + 1, size - 1);
    ImageParams params;
    QString error;

    switch (reader) {
    case Pcx: {
        readPcxParams(bytes, &params, &error);
        fuzz::use(fuzz::touch(decodePcx(bytes).image));
        readFile(fuzz::writeTempFile(QStringLiteral("input.pcx"), bytes), size);
        break;
    }
    case Dcx: {
        const auto pages = dcxPages(bytes, &error);
        readDcxParams(bytes, &params, &error);
        fuzz::use(fuzz::touch(decodeDcx(bytes, 0).image));
        if (pages.size() > 1)
            fuzz::use(fuzz::touch(decodeDcx(bytes, int(pages.size() - 1)).image));
        const QString path = fuzz::writeTempFile(QStringLiteral("input.dcx"), bytes);
        readFile(path, size);
        if (pages.size() > 1)
            readFile(path, size, 1);
        break;
    }
    case Psd: {
        readPsdParams(bytes, &params, &error);
        const PsdDecodeResult psd = decodePsd(bytes);
        fuzz::use(fuzz::touch(psd.image) + unsigned(psd.icc.size()));
        readFile(fuzz::writeTempFile(QStringLiteral("input.psd"), bytes), size);
        break;
    }
    case Tga: {
        readTgaParams(bytes, &params, &error);
        fuzz::use(fuzz::touch(decodeTga(bytes).image));
        readFile(fuzz::writeTempFile(QStringLiteral("input.tga"), bytes), size);
        break;
    }
    case Ico: {
        const IconDirectory dir = parseIconDirectory(bytes);
        fuzz::use(unsigned(dir.entries.size()));
        const QString path = fuzz::writeTempFile(QStringLiteral("input.ico"), bytes);
        const ParamsResult p = readImageParams(path);
        readFile(path, size);
        // The browser shows the best image of the directory.
        const int best = p.ok() ? bestIconIndex(path, p.params) : 0;
        if (best > 0)
            readFile(path, size, best);
        break;
    }
    case Dwg: {
        const QString path = fuzz::writeTempFile(QStringLiteral("input.dwg"), bytes);
        const DwgPreview preview = readDwgPreview(path);
        fuzz::use(unsigned(preview.bitmap.size()));
        const DwgThumbResult thumb =
            buildDwgThumb(path, fuzz::thumbTarget(size), defaultThumbLoaders());
        fuzz::use(fuzz::touch(thumb.picture));
        break;
    }
    case ReaderCount:
        break;
    }
    return 0;
}
