/*
 * Reads HEIF and AVIF files through libheif and writes AVIF files. Every read opens a context over
 * the caller's bytes without copying them (openContext), lists the top-level images with the
 * primary one first (frameIds) and takes a handle for the chosen one. decodeHandle then turns that
 * handle's interleaved 8-bit RGB or RGBA plane into a QImage and converts its colour profile to
 * sRGB. decodeHeif may decode an embedded thumbnail instead of frame 0, and it uses the EXIF
 * orientation only when heifHasTransformations finds no irot or imir property in the box tree.
 * encodeAvif builds its own context, copies the picture in as 8-bit RGB(A), attaches EXIF data and
 * collects the written file through a writer callback.
 */
#include "heifcodec.h"

#include "colorprofile.h"
#include "decodelimits.h"
#include "exifblock.h"
#include "memorybudget.h"

#include <QColorSpace>
#include <QThread>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The largest picture decoded, as for JPEG: 256 megapixels (1 GB as 32-bit
// pixels). libheif's own limit is per side.
constexpr qint64 kMaxPixels = qint64(1) << 28;
// With both sides at this limit a picture would hold about 4.29 billion pixels, so kMaxPixels,
// checked in decodeHandle, is the tighter bound for large square pictures.
constexpr int kMaxSide = 65535;
// EXIF blocks are a few kilobytes; a larger one is not EXIF data we can use.
constexpr size_t kMaxExifBytes = 16 << 20;
// Colour profiles are at most a few hundred kilobytes.
constexpr size_t kMaxIccBytes = 16 << 20;
// No file holds this many images; the rest are not offered as frames.
constexpr int kMaxFrames = 4096;

using ContextPtr = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using HandlePtr = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using ImagePtr = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// heif_init runs exactly once, even when several threads make their first context at the same
// time. Both openContext and encodeAvif call this before allocating a context.
void initHeif()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

bool failed(const heif_error &e)
{
    return e.code != heif_error_Ok;
}

// When libheif gives no text, this falls back to "error" followed by the code's number, so the
// messages built from it never end in an empty reason.
QString messageOf(const heif_error &e)
{
    return e.message && *e.message ? QString::fromUtf8(e.message)
                                   : QStringLiteral("error %1").arg(int(e.code));
}

// The result is kept between 1 and 4. A system that reports 0 or -1 ideal threads still gets one
// decoding thread, and a 16-core machine gets 4.
int decodingThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// On a failed allocation or a failed parse, this returns a null pointer and sets *error, and
// callers test the pointer. The size limit and thread count are set before the bytes are read.
ContextPtr openContext(const QByteArray &data, QString *error)
{
    initHeif();
    ContextPtr ctx(heif_context_alloc(), heif_context_free);
    if (!ctx) {
        *error = QStringLiteral("Out of memory");
        return ContextPtr(nullptr, heif_context_free);
    }
    heif_context_set_maximum_image_size_limit(ctx.get(), kMaxSide);
    heif_context_set_max_decoding_threads(ctx.get(), decodingThreads());
    // The bytes outlive the context: every caller holds them until it is done.
    const heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), data.constData(),
                                                                    size_t(data.size()), nullptr);
    if (failed(e)) {
        *error = QStringLiteral("The file is damaged: %1").arg(messageOf(e));
        return ContextPtr(nullptr, heif_context_free);
    }
    return ctx;
}

// The top-level images, the primary one first, then the others in file order.
std::vector<heif_item_id> frameIds(heif_context *ctx)
{
    // The count is capped at kMaxFrames. A negative count from the library gives an empty list.
    const int count = std::min(heif_context_get_number_of_top_level_images(ctx), kMaxFrames);
    std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
    if (count > 0)
        ids.resize(size_t(heif_context_get_list_of_top_level_image_IDs(ctx, ids.data(), count)));
    heif_item_id primary = 0;
    // If the primary ID is listed, rotate moves it to the front and keeps the others in file
    // order: [5, 7, 9] with primary 9 becomes [9, 5, 7]. If it is not listed (for example because
    // it lies beyond the cap), it is prepended, so the list can hold kMaxFrames + 1 IDs. If no
    // primary can be read, the list stays in file order.
    if (!failed(heif_context_get_primary_image_ID(ctx, &primary))) {
        const auto it = std::find(ids.begin(), ids.end(), primary);
        if (it != ids.end())
            std::rotate(ids.begin(), it, it + 1);
        else
            ids.insert(ids.begin(), primary);
    }
    return ids;
}

// The handle is wrapped so that it is released on every path, and on failure *error carries
// libheif's reason.
HandlePtr imageHandle(heif_context *ctx, heif_item_id id, QString *error)
{
    heif_image_handle *handle = nullptr;
    const heif_error e = heif_context_get_image_handle(ctx, id, &handle);
    if (failed(e) || !handle) {
        *error = QStringLiteral("The image is damaged: %1").arg(messageOf(e));
        return HandlePtr(nullptr, heif_image_handle_release);
    }
    return HandlePtr(handle, heif_image_handle_release);
}

// Only the handle's first Exif metadata block is read. Blocks under 8 bytes or over kMaxExifBytes
// are ignored, and a failed read gives an empty array. Otherwise the block is passed to
// exifTiffFromOffsetBlock, and its result is returned.
QByteArray exifOf(const heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 8 || size > kMaxExifBytes)
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (failed(heif_image_handle_get_metadata(handle, id, block.data())))
        return {};
    return exifTiffFromOffsetBlock(block);
}

// The colour space an nclx box names, for the primaries Qt knows; invalid
// for sRGB and for what cannot be told (HDR transfer curves stay as decoded).
QColorSpace nclxColorSpace(const heif_image_handle *handle)
{
    heif_color_profile_nclx *nclx = nullptr;
    // A handle without a readable nclx profile gives an invalid space, and decodeHandle then
    // leaves the pixels as decoded.
    if (failed(heif_image_handle_get_nclx_color_profile(handle, &nclx)) || !nclx)
        return {};
    const auto primaries = nclx->color_primaries;
    const auto transfer = nclx->transfer_characteristics;
    // The space stays default-constructed, and so invalid, unless one of the two branches below
    // matches.
    QColorSpace space;
    // BT.709, BT.601 and sRGB curves are all close to sRGB's.
    const bool srgbLike = transfer == heif_transfer_characteristic_ITU_R_BT_709_5 ||
                          transfer == heif_transfer_characteristic_ITU_R_BT_601_6 ||
                          transfer == heif_transfer_characteristic_IEC_61966_2_1 ||
                          transfer == heif_transfer_characteristic_unspecified;
    if (srgbLike && primaries == heif_color_primaries_SMPTE_EG_432_1)
        space = QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb);
    else if (srgbLike && primaries == heif_color_primaries_ITU_R_BT_2020_2_and_2100_0)
        space = QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                            QPointF(0.131, 0.046), QColorSpace::TransferFunction::SRgb);
    // The nclx struct is freed once the primaries and transfer have been read. The returned space
    // keeps nothing from it.
    heif_nclx_color_profile_free(nclx);
    return space;
}

// Decodes a handle into an ARGB32 or RGB32 QImage at 8 bits per channel, then converts an embedded
// ICC profile, or a recognised nclx colour space, to sRGB. On failure it returns a null image with
// *error set.
QImage decodeHandle(const heif_image_handle *handle, MemoryReservation *reservation, QString *error)
{
    const int w = heif_image_handle_get_width(handle);
    const int h = heif_image_handle_get_height(handle);
    // A negative product from checkedProduct is refused, as is one over kMaxPixels. For example,
    // 20000 x 20000 is 400 million pixels, more than 268,435,456, so it is refused before any
    // decoding starts.
    const qint64 pixels = checkedProduct(w, h);
    if (w <= 0 || h <= 0 || pixels < 0 || pixels > kMaxPixels) {
        *error = QStringLiteral("The picture's size of %1 x %2 is beyond what can be read")
                     .arg(w)
                     .arg(h);
        return {};
    }
    // libheif's planes while it decodes and converts, then ours.
    if (reservation && !reservation->grow(pixels * 4 * 3)) {
        *error = QStringLiteral("The picture needs more memory than is set aside for reading it");
        return {};
    }
    // This one flag chooses libheif's output chroma, the channel count and the QImage format, so
    // all three always agree.
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    // If the options cannot be allocated, decoding runs with libheif's defaults. Output deeper
    // than 8 bits is then rejected by the bit-depth check below.
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    const heif_error e = heif_decode_image(
        handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // The image is wrapped before the error test, so that an image returned alongside an error is
    // released too.
    const ImagePtr img(decoded, heif_image_release);
    if (failed(e) || !img) {
        *error = QStringLiteral("The picture is damaged: %1").arg(messageOf(e));
        return {};
    }
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    const int iw = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(img.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;
    // The plane is checked against the handle's size and the row length before any row is read.
    // The stride must cover iw pixels of 3 or 4 bytes: 1000 RGB pixels need a stride of at least
    // 3000.
    if (!plane || iw <= 0 || ih <= 0 || iw > w || ih > h || stride < iw * channels ||
        heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8) {
        *error = QStringLiteral("The picture could not be decoded");
        return {};
    }
    QImage out(iw, ih, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) {
        *error = QStringLiteral("Out of memory");
        return {};
    }
    // Each row of bytes in R, G, B(, A) order is packed into QRgb values. The row offset is
    // computed in qint64 so that y * stride cannot overflow int in tall pictures.
    for (int y = 0; y < ih; ++y) {
        const uint8_t *src = plane + qint64(y) * stride;
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        if (alpha)
            for (int x = 0; x < iw; ++x, src += 4)
                dst[x] = qRgba(src[0], src[1], src[2], src[3]);
        else
            for (int x = 0; x < iw; ++x, src += 3)
                dst[x] = qRgb(src[0], src[1], src[2]);
    }

    // An ICC profile (prof or rICC) takes precedence over nclx. A profile larger than
    // kMaxIccBytes, or one that cannot be read, leaves the pixels as decoded, with no nclx
    // fallback.
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        // The buffer is allocated at no more than kMaxIccBytes, so an oversized claim allocates
        // only up to that cap, and the size test that follows then skips it.
        QByteArray icc(qsizetype(std::min<size_t>(size, kMaxIccBytes)), Qt::Uninitialized);
        if (size > 0 && size <= kMaxIccBytes &&
            !failed(heif_image_handle_get_raw_color_profile(handle, icc.data())))
            convertToSrgb(out, icc);
    } else if (const QColorSpace space = nclxColorSpace(handle); space.isValid()) {
        out.setColorSpace(space);
        convertToSrgb(out);
    }
    return out;
}

// The smallest embedded thumbnail that still covers the picture fitted into
// the target; null when none does.
HandlePtr thumbnailFor(const heif_image_handle *primary, QSize target)
{
    // The result is null when the target is invalid or empty, or when the picture has no size.
    // decodeHeif then decodes the full picture.
    HandlePtr best(nullptr, heif_image_handle_release);
    const QSize full(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    if (!target.isValid() || target.isEmpty() || full.isEmpty())
        return best;
    // This is the size the picture takes inside the target without being enlarged. A 4000 x 3000
    // picture in an 800 x 800 target gives 800 x 600. A target larger than the picture gives the
    // picture's own size, which no thumbnail can pass below.
    const QSize fitted = full.scaled(target, Qt::KeepAspectRatio).boundedTo(full);
    // At most 8 thumbnail IDs are looked at.
    heif_item_id ids[8];
    const int count = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, 8);
    for (int i = 0; i < count; ++i) {
        heif_image_handle *thumb = nullptr;
        if (failed(heif_image_handle_get_thumbnail(primary, ids[i], &thumb)) || !thumb)
            continue;
        HandlePtr handle(thumb, heif_image_handle_release);
        const int tw = heif_image_handle_get_width(thumb);
        const int th = heif_image_handle_get_height(thumb);
        // A thumbnail of another shape (another crop or turn) is not this picture.
        const bool sameShape = qAbs(qint64(tw) * full.height() - qint64(th) * full.width()) <=
                               qint64(std::max(full.width(), full.height())) * 2;
        // A thumbnail is skipped if it is smaller than the fitted size, at least as wide as the
        // picture, or of another shape. For a 4000 x 3000 picture, a 320 x 240 thumbnail
        // cross-multiplies to 960000 on both sides and passes. A 320 x 180 thumbnail differs by
        // 240000, far beyond the tolerance of 2 x 4000 = 8000.
        if (tw < fitted.width() || th < fitted.height() || tw >= full.width() || !sameShape)
            continue;
        // The narrowest thumbnail that passes is kept, and the handle it replaces is released by
        // the move assignment.
        if (!best || tw < heif_image_handle_get_width(best.get()))
            best = std::move(handle);
    }
    return best;
}

// Boxes of an ISO media file between begin and end: f(type, contentBegin,
// contentEnd) for each, stopping at the first box that does not fit.
template <typename F> void forEachBox(const QByteArray &d, qint64 begin, qint64 end, F f)
{
    // Reads a big-endian 32-bit word. Each offset passed to it has been checked against end, which
    // is never past the data.
    auto be32 = [&](qint64 i) {
        const auto *p = reinterpret_cast<const uchar *>(d.constData() + i);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    qint64 at = begin;
    // The guard stops the walk after 100000 boxes at each level, even when every box fits.
    for (int guard = 0; at + 8 <= end && guard < 100000; ++guard) {
        qint64 size = be32(at);
        qint64 header = 8;
        // A size of 1 means a 64-bit size follows the type, and that size must fit between at and
        // end. A large size of 2^40 in a 1 MB file ends the walk.
        if (size == 1) {
            if (at + 16 > end)
                return;
            const quint64 large = quint64(be32(at + 8)) << 32 | be32(at + 12);
            if (large > quint64(end - at))
                return;
            size = qint64(large);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size smaller than its own header, such as 4, would not move past the header, so it
        // ends the walk just as a box running past end does.
        if (size < header || size > end - at)
            return;
        // The type is the four bytes after the size field. Content begins after the 8- or 16-byte
        // header.
        f(QByteArrayView(d.constData() + at + 4, 4), at + header, at + size);
        at += size;
    }
}

} // namespace

// Fills params from the first-listed (primary) image's handle without decoding any pixels.
// frameCount is the number of listed top-level images.
bool readHeifParams(const QByteArray &data, ImageParams *params, QString *error,
                    QByteArray *exifTiff)
{
    const ContextPtr ctx = openContext(data, error);
    if (!ctx)
        return false;
    const std::vector<heif_item_id> ids = frameIds(ctx.get());
    if (ids.empty()) {
        *error = QStringLiteral("The file holds no picture");
        return false;
    }
    const HandlePtr primary = imageHandle(ctx.get(), ids.front(), error);
    if (!primary)
        return false;
    params->width = heif_image_handle_get_width(primary.get());
    params->height = heif_image_handle_get_height(primary.get());
    if (params->width <= 0 || params->height <= 0) {
        *error = QStringLiteral("The picture has no size");
        return false;
    }
    // The luma depth stands for the bits per sample, and a non-positive answer from libheif is
    // taken as 8.
    const int bits = heif_image_handle_get_luma_bits_per_pixel(primary.get());
    params->bitsPerSample = bits > 0 ? bits : 8;
    params->samplesPerPixel = heif_image_handle_has_alpha_channel(primary.get()) ? 4 : 3;
    params->frameCount = int(ids.size());
    if (exifTiff)
        *exifTiff = exifOf(primary.get());
    return true;
}

HeifDecodeResult decodeHeif(const QByteArray &data, int frame, QSize target,
                            MemoryReservation *reservation)
{
    HeifDecodeResult r;
    const ContextPtr ctx = openContext(data, &r.error);
    if (!ctx)
        return r;
    const std::vector<heif_item_id> ids = frameIds(ctx.get());
    // frame counts from zero, but the message counts from one: asking for frame 3 of a two-image
    // file gives "no frame 4 (it has 2)".
    if (frame < 0 || size_t(frame) >= ids.size()) {
        r.error =
            QStringLiteral("The file has no frame %1 (it has %2)").arg(frame + 1).arg(ids.size());
        return r;
    }
    const HandlePtr handle = imageHandle(ctx.get(), ids[size_t(frame)], &r.error);
    if (!handle)
        return r;
    // The EXIF orientation is used only when no meta box in the file holds irot or imir. Otherwise
    // orientation stays 1.
    if (!heifHasTransformations(data)) {
        const QByteArray tiff = exifOf(handle.get());
        if (!tiff.isEmpty())
            r.orientation =
                std::clamp(readExifFromApp1(QByteArray("Exif\0\0", 6) + tiff).orientation, 1, 8);
    }
    if (frame == 0) {
        if (const HandlePtr thumb = thumbnailFor(handle.get(), target)) {
            QString ignored; // a broken thumbnail falls back to the picture
            r.image = decodeHandle(thumb.get(), reservation, &ignored);
            if (!r.image.isNull()) {
                r.fromThumbnail = true;
                // scale is the full width divided by the thumbnail width, rounded and never below
                // 1. A 4000-wide picture from a 512-wide thumbnail gives 8, since 7.8 is rounded
                // up.
                r.scale = std::max(
                    1, qRound(double(heif_image_handle_get_width(handle.get())) / r.image.width()));
                return r;
            }
        }
    }
    r.image = decodeHandle(handle.get(), reservation, &r.error);
    // With a decoded picture, the error is cleared, so a non-null image always comes with an empty
    // error.
    if (!r.image.isNull())
        r.error.clear();
    return r;
}

// Walks only the path meta, iprp, ipco among the boxes and reports whether any property there is
// irot or imir. The walk goes on after a match, but found stays true.
bool heifHasTransformations(const QByteArray &data)
{
    bool found = false;
    forEachBox(data, 0, data.size(), [&](QByteArrayView type, qint64 b, qint64 e) {
        if (type != "meta")
            return;
        // meta is a full box: a version and flags word before its children.
        forEachBox(data, b + 4, e, [&](QByteArrayView t2, qint64 b2, qint64 e2) {
            if (t2 != "iprp")
                return;
            forEachBox(data, b2, e2, [&](QByteArrayView t3, qint64 b3, qint64 e3) {
                if (t3 != "ipco")
                    return;
                forEachBox(data, b3, e3, [&](QByteArrayView t4, qint64, qint64) {
                    // A match anywhere sets found, whichever image the property belongs to.
                    found = found || t4 == "irot" || t4 == "imir";
                });
            });
        });
    });
    return found;
}

// Returns the AVIF bytes, or an empty array with *error set when error is not null.
QByteArray encodeAvif(const QImage &source, int quality, QString *error, const QByteArray &exifTiff)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (source.isNull())
        return fail(QStringLiteral("There is no picture to save"));
    initHeif();
    ContextPtr ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return fail(QStringLiteral("Out of memory"));
    heif_encoder *rawEncoder = nullptr;
    if (failed(heif_context_get_encoder_for_format(ctx.get(), heif_compression_AV1, &rawEncoder)) ||
        !rawEncoder)
        return fail(QStringLiteral("No AVIF encoder is available"));
    const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(
        rawEncoder, heif_encoder_release);
    // The quality is clamped before use, so 0 is encoded as 1 and 150 as 100.
    quality = std::clamp(quality, 1, 100);
    heif_encoder_set_lossy_quality(encoder.get(), quality);
    // As for JPEG: colour kept whole from quality 90 up.
    heif_encoder_set_parameter_string(encoder.get(), "chroma", quality >= 90 ? "444" : "420");
    // The quickest of aom's speeds: an 18-megapixel photo in about 2 s
    // instead of 10 s at speed 7, at much the same size.
    heif_encoder_set_parameter_integer(encoder.get(), "speed", 9);
    // The encoder may use between 1 and 16 threads, following the machine's ideal thread count.
    heif_encoder_set_parameter_integer(encoder.get(), "threads",
                                       std::clamp(QThread::idealThreadCount(), 1, 16));

    // The image is converted only when it carries a valid space other than sRGB. An image without
    // a colour space is passed through unconverted.
    QImage image = source;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const bool alpha = image.hasAlphaChannel();
    // RGBA8888 and RGB888 store bytes in R, G, B(, A) order, the same order as libheif's
    // interleaved chroma, so rows can be copied as they are.
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return fail(QStringLiteral("Out of memory"));
    const int w = image.width(), h = image.height();
    heif_image *rawImage = nullptr;
    if (failed(heif_image_create(w, h, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                 &rawImage)) ||
        !rawImage)
        return fail(QStringLiteral("Out of memory"));
    const ImagePtr img(rawImage, heif_image_release);
    if (failed(heif_image_add_plane(img.get(), heif_channel_interleaved, w, h, 8)))
        return fail(QStringLiteral("Out of memory"));
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(img.get(), heif_channel_interleaved, &stride);
    // Only rowBytes of each row are copied, because Qt's rows and libheif's rows can be padded to
    // different strides. A 3-pixel RGB888 row holds 9 bytes of pixels in a 12-byte Qt scan line.
    const int rowBytes = w * (alpha ? 4 : 3);
    if (!plane || stride < rowBytes)
        return fail(QStringLiteral("Out of memory"));
    for (int y = 0; y < h; ++y)
        memcpy(plane + qint64(y) * stride, image.constScanLine(y), size_t(rowBytes));

    heif_image_handle *handle = nullptr;
    const heif_error e =
        heif_context_encode_image(ctx.get(), img.get(), encoder.get(), nullptr, &handle);
    // A block the library refuses is left out; the picture is still saved.
    if (handle && !failed(e) && !exifTiff.isEmpty() && exifTiff.size() <= qsizetype(kMaxExifBytes))
        heif_context_add_exif_metadata(ctx.get(), handle, exifTiff.constData(),
                                       int(exifTiff.size()));
    // The handle is released whether or not EXIF was added, and the encoded image stays in the
    // context for writing.
    if (handle)
        heif_image_handle_release(handle);
    if (failed(e))
        return fail(
            QStringLiteral("The picture could not be encoded as AVIF: %1").arg(messageOf(e)));

    QByteArray bytes;
    // This is a version 1 writer whose callback appends each chunk to bytes, which is passed as
    // the user pointer. An empty result also counts as a failure.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context *, const void *data, size_t size, void *user) {
        static_cast<QByteArray *>(user)->append(static_cast<const char *>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    };
    if (failed(heif_context_write(ctx.get(), &writer, &bytes)) || bytes.isEmpty())
        return fail(QStringLiteral("The AVIF file could not be written"));
    return bytes;
}
