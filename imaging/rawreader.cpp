#include "rawreader.h"

#include "decodelimits.h"
#include "jpegcodec.h"
#include "memorybudget.h"

#include <QFile>
#include <QFileInfo>

#include <libraw.h>

#include <cmath>
#include <memory>

namespace {

void quietData(void *, const char *, const int) {}
void quietMemory(void *, const char *, const char *) {}

std::unique_ptr<LibRaw> openRaw(const QString &path, QString *error)
{
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(quietData, nullptr);
    raw->set_memerror_handler(quietMemory, nullptr);
    const int rc = raw->open_file(QFile::encodeName(path).constData());
    if (rc != LIBRAW_SUCCESS) {
        *error = QStringLiteral("Not a camera RAW file LibRaw can read: %1")
                     .arg(QString::fromLatin1(libraw_strerror(rc)));
        return nullptr;
    }
    if (raw->imgdata.sizes.width == 0 || raw->imgdata.sizes.height == 0) {
        *error = QStringLiteral("The RAW file has no picture size");
        return nullptr;
    }
    return raw;
}

// LibRaw's flip: bit 0 mirror left-right, bit 1 upside down, bit 2 swap axes.
int orientationFromFlip(int flip)
{
    static const int map[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? map[flip] : 1;
}

// The reduction a picture of this width stands for, as the nearest of 1, 2,
// 4 and 8: LibRaw's half size is no reduction for a sensor without a colour
// filter array, and a camera's preview has a size of its own.
int scaleOf(int fullWidth, int width)
{
    const double ratio = width > 0 ? double(fullWidth) / width : 1.0;
    constexpr double kRootTwo = 1.4142135623730951; // halfway between two scales
    int s = 1;
    while (s < 8 && ratio >= s * kRootTwo)
        s *= 2;
    return s;
}

struct ProcessedDeleter
{
    void operator()(libraw_processed_image_t *p) const { LibRaw::dcraw_clear_mem(p); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedDeleter>;

QImage fromBitmap(const libraw_processed_image_t *p)
{
    if (p->type != LIBRAW_IMAGE_BITMAP || (p->colors != 3 && p->colors != 1) || p->bits != 8)
        return {};
    // The size is what the file declares; the data what LibRaw could read.
    if (checkedProduct(p->width, p->height, p->colors) > qint64(p->data_size))
        return {};
    QImage image(p->width, p->height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < p->height; ++y) {
        const uchar *in = p->data + qint64(y) * p->width * p->colors;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < p->width; ++x, in += p->colors)
            out[x] = p->colors == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
    return image;
}

// Whether the camera's preview can be unpacked: LibRaw allocates a bitmap
// preview from its declared size whatever the file holds after it, and
// trusts a declared length that runs past the end of the file (failing the
// whole file then). A JPEG preview takes at least a bit for every four 8x8
// blocks, as the JPEG reader demands; a bitmap preview a byte per pixel.
bool previewCanBeUnpacked(LibRaw &raw, const QString &path)
{
    const libraw_thumbnail_t &t = raw.imgdata.thumbnail;
    const qint64 offset = raw.get_internal_data_pointer()->internal_data.toffset;
    QFile file(path);
    if (offset <= 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    const qint64 available = file.size() - offset;
    if (available <= 0 || qint64(t.tlength) > available)
        return false;
    const bool jpeg = file.read(3) == QByteArray("\xFF\xD8\xFF", 3);
    const qint64 fillablePixels = checkedProduct(available, jpeg ? 2048 : 1);
    return dataCanFillPicture(checkedProduct(t.twidth, t.theight, 4),
                              checkedProduct(fillablePixels, 4));
}

// Whether the sensor data the header declares could come out of the file:
// LibRaw allocates it whole before reading any. No camera's compression packs
// more samples into a byte than deflate (in DNG files) can.
bool sensorDataCanBeFilled(const LibRaw &raw, qint64 fileSize)
{
    const auto &s = raw.imgdata.sizes;
    return dataCanFillPicture(checkedProduct(s.raw_width, s.raw_height, 2),
                              maxInflatedBytes(fileSize));
}

} // namespace

bool readRawParams(const QString &path, ImageParams *params, QString *error)
{
    const auto raw = openRaw(path, error);
    if (!raw)
        return false;
    const auto &d = raw->imgdata;
    params->width = d.sizes.width;
    params->height = d.sizes.height;
    params->bitsPerSample = d.color.raw_bps > 0 ? int(d.color.raw_bps) : 16;
    params->samplesPerPixel = d.idata.colors > 0 ? d.idata.colors : 3;
    params->frameCount = 1;
    params->orientation = orientationFromFlip(d.sizes.flip);
    return true;
}

namespace {

// The camera's preview, decoded reduced towards target (in the sensor's
// orientation; empty for full size); null when there is none or it has
// another shape than the sensor picture (a cropped or letterboxed one is no
// stand-in).
QImage readPreview(LibRaw &raw, const QString &path, QSize target, MemoryReservation *reservation)
{
    const auto &d = raw.imgdata;
    const int fullW = d.sizes.width, fullH = d.sizes.height;
    if (d.thumbnail.twidth <= 0 || d.thumbnail.theight <= 0 || !previewCanBeUnpacked(raw, path))
        return {};
    // LibRaw's copy of the preview and the one it hands out.
    const qint64 held = checkedProduct(d.thumbnail.tlength, 2);
    if (reservation && (held < 0 || !reservation->grow(held)))
        return {};
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    int rc = 0;
    Processed thumb(raw.dcraw_make_mem_thumb(&rc));
    QImage image;
    if (thumb && thumb->type == LIBRAW_IMAGE_JPEG) {
        // Through the JPEG reader's reduced reads: a thumbnail of a 24 MP
        // preview decodes an eighth of it.
        JpegDecodeRequest request{target, false, false};
        request.reservation = reservation;
        const JpegDecodeResult j =
            decodeJpeg(QByteArray::fromRawData(reinterpret_cast<const char *>(thumb->data),
                                               qsizetype(thumb->data_size)),
                       request);
        image = j.image;
    } else if (thumb && (!reservation ||
                         reservation->grow(checkedProduct(thumb->width, thumb->height, 4)))) {
        image = fromBitmap(thumb.get());
    }
    if (image.isNull() ||
        qAbs(double(image.width()) / image.height() - double(fullW) / fullH) >= 0.05)
        return {};
    return image;
}

} // namespace

RawDecodeResult decodeRaw(const QString &path, QSize target, bool halfSize,
                          MemoryReservation *reservation)
{
    RawDecodeResult r;
    auto raw = openRaw(path, &r.error);
    if (!raw)
        return r;
    auto &d = raw->imgdata;
    const int fullW = d.sizes.width, fullH = d.sizes.height;
    const bool wantTarget = target.isValid() && !target.isEmpty();
    const QSize fitted =
        wantTarget
            ? QSize(fullW, fullH).scaled(target, Qt::KeepAspectRatio).boundedTo(QSize(fullW, fullH))
            : QSize(fullW, fullH);
    const auto fromPreview = [&](const QImage &image) {
        r.image = image;
        r.fromPreview = true;
        r.scale = scaleOf(fullW, image.width());
        r.error.clear();
        return r;
    };

    // The embedded preview is enough when it covers the size asked for, and
    // better than a half-size development whenever it is at least as large
    // (both in the sensor's orientation): it is ready made and sharper.
    const int previewW = d.thumbnail.twidth, previewH = d.thumbnail.theight;
    const bool coversTarget =
        wantTarget && previewW >= fitted.width() && previewH >= fitted.height();
    // Only a colour filter array is halved; other sensors develop whole.
    const int halving = halfSize && d.idata.filters != 0 ? 2 : 1;
    const bool beatsHalfSize = halfSize && previewW >= (fullW + halving - 1) / halving &&
                               previewH >= (fullH + halving - 1) / halving;
    bool previewTried = false;
    if (coversTarget || beatsHalfSize) {
        previewTried = true;
        const QImage preview = readPreview(*raw, path, wantTarget ? fitted : QSize(), reservation);
        if (!preview.isNull())
            return fromPreview(preview);
    }

    // What cannot be developed may still show its preview, at whatever size
    // the camera gave it.
    const auto previewInstead = [&](const QString &error) {
        r.error = error;
        if (previewTried)
            return r;
        QString ignored;
        const auto again = openRaw(path, &ignored);
        const QImage preview =
            again ? readPreview(*again, path, wantTarget ? fitted : QSize(), reservation)
                  : QImage();
        if (preview.isNull())
            return r;
        r.warning = QStringLiteral("The RAW data could not be developed (%1); the camera's "
                                   "preview is shown")
                        .arg(error);
        return fromPreview(preview);
    };

    if (!sensorDataCanBeFilled(*raw, QFileInfo(path).size()))
        return previewInstead(
            QStringLiteral("The RAW file holds far too little data for its %1x%2 sensor")
                .arg(d.sizes.raw_width)
                .arg(d.sizes.raw_height));
    // LibRaw's sensor data (a sample a pixel under a colour filter array,
    // four otherwise) and its picture of four 16-bit samples a pixel, then
    // the 8-bit copy it hands out and ours.
    const qint64 rawBytes =
        checkedProduct(d.sizes.raw_width, d.sizes.raw_height, d.idata.filters != 0 ? 2 : 8);
    const qint64 developedPixels =
        checkedProduct((fullW + halving - 1) / halving, (fullH + halving - 1) / halving);
    const qint64 developBytes = checkedProduct(developedPixels, 8 + 3 + 4);
    if (reservation &&
        (rawBytes < 0 || developBytes < 0 || !reservation->grow(rawBytes + developBytes)))
        return previewInstead(
            QStringLiteral("The picture needs more memory than is set aside for reading it"));
    d.params.half_size = halfSize ? 1 : 0;
    d.params.user_flip = 0; // the caller turns the picture
    d.params.use_camera_wb = 1;
    d.params.output_bps = 8;
    int rc = raw->unpack();
    if (rc == LIBRAW_SUCCESS)
        rc = raw->dcraw_process();
    Processed processed(rc == LIBRAW_SUCCESS ? raw->dcraw_make_mem_image(&rc) : nullptr);
    if (!processed || rc != LIBRAW_SUCCESS)
        return previewInstead(QStringLiteral("The RAW data could not be developed: %1")
                                  .arg(QString::fromLatin1(libraw_strerror(rc))));
    r.image = fromBitmap(processed.get());
    if (r.image.isNull())
        return previewInstead(QStringLiteral("Unexpected RAW output format"));
    r.scale = scaleOf(fullW, r.image.width());
    return r;
}

RawShotInfo readRawShotInfo(const QString &path)
{
    RawShotInfo shot;
    QString error;
    const auto raw = openRaw(path, &error);
    if (!raw)
        return shot;
    const auto &o = raw->imgdata.other;
    // LibRaw keeps them as floats: 2.8 comes as 2.79999995. Seven digits
    // are what a float holds.
    const auto positive = [](float v) {
        return std::isfinite(v) && v > 0 && v < 1e7f ? QString::number(v, 'g', 7).toDouble() : 0.0;
    };
    shot.exposureTime = positive(o.shutter);
    shot.fNumber = positive(o.aperture);
    shot.focalLength = positive(o.focal_len);
    shot.iso = int(std::lround(positive(o.iso_speed)));
    return shot;
}
