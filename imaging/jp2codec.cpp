/*
 * Reads and writes JPEG 2000, as JP2 boxes or a bare J2K codestream, through OpenJPEG and wholly
 * in memory. readJp2Params and decodeJp2 both start with openHeader. openHeader wires a
 * MemoryStream to OpenJPEG's callbacks, reads the header and refuses sizes no bounded decode could
 * handle. decodeJp2 then picks a resolution reduction for the target, reserves memory, decodes,
 * and turns at most four components into a 32-bit QImage, converting through any embedded ICC
 * profile. encodeJp2 fills an OpenJPEG image from the QImage and encodes it losslessly, writing
 * through the same MemoryStream in output mode.
 */
#include "jp2codec.h"

#include "decodelimits.h"
#include "memorybudget.h"

#include <climits>

#include "colorprofile.h"

#include <openjpeg.h>

#include <cstring>
#include <memory>

namespace {

// Caps the samples (width × height × components) a decode may allocate at 2^29, which is
// 536,870,912.
constexpr qint64 kMaxSamples = qint64(1) << 29;
// The largest picture a reduced read is tried on (46,000 pixels square).
constexpr qint64 kMaxFullPixels = qint64(1) << 31;

// A stream over bytes in memory; the encoder also writes through it and
// seeks back to fill in box lengths.
struct MemoryStream
{
    // Set for reads. skipFn and seekFn tell the two modes apart by whether out is set.
    const uchar *in = nullptr;
    QByteArray *out = nullptr;
    // For reads, the bytes available. For writes, the output's length so far.
    qint64 size = 0;
    qint64 pos = 0;
};

// At the end it returns OPJ_SIZE_T(-1), OpenJPEG's end-of-stream value. Otherwise it copies at
// most what remains.
OPJ_SIZE_T readFn(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (s->pos >= s->size)
        return OPJ_SIZE_T(-1);
    const qint64 count = std::min<qint64>(qint64(n), s->size - s->pos);
    memcpy(buffer, s->in + s->pos, size_t(count));
    s->pos += count;
    return OPJ_SIZE_T(count);
}

// Writes at pos and grows the array only past its end. A seek back therefore overwrites a box
// length in place instead of appending.
OPJ_SIZE_T writeFn(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    const qint64 end = s->pos + qint64(n);
    if (end > s->out->size())
        s->out->resize(qsizetype(end));
    memcpy(s->out->data() + s->pos, buffer, n);
    s->pos = end;
    s->size = s->out->size();
    return n;
}

// When writing, a skip only moves pos. When reading, the target is clamped to the data. Example:
// with size 100 and pos 90, a skip of 20 lands on 100 and returns 10. A non-zero skip that cannot
// move at all returns -1.
OPJ_OFF_T skipFn(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (s->out) {
        s->pos += n;
        return n;
    }
    const qint64 target = std::clamp<qint64>(s->pos + n, 0, s->size);
    const OPJ_OFF_T skipped = OPJ_OFF_T(target - s->pos);
    s->pos = target;
    return skipped == 0 && n != 0 ? -1 : skipped;
}

// An absolute seek. Negative positions fail, and when reading so does any position past the end.
// Seeking exactly to the end is allowed.
OPJ_BOOL seekFn(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (n < 0 || (!s->out && n > s->size))
        return OPJ_FALSE;
    s->pos = n;
    return OPJ_TRUE;
}

// Keeps only the first message OpenJPEG reports, trimmed. Later ones are dropped.
void onMessage(const char *message, void *user)
{
    auto *text = static_cast<QString *>(user);
    if (text->isEmpty())
        *text = QString::fromUtf8(message).trimmed();
}

void quiet(const char *, void *) {}

// The deleters let each OpenJPEG object be released on every return path.
struct CodecDeleter
{
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter
{
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter
{
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// A read stream with a 64 KiB buffer over s, which must outlive it. The length set here tells
// OpenJPEG where the input ends.
Stream inputStream(MemoryStream *s)
{
    Stream stream(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!stream)
        return stream;
    opj_stream_set_read_function(stream.get(), readFn);
    opj_stream_set_skip_function(stream.get(), skipFn);
    opj_stream_set_seek_function(stream.get(), seekFn);
    opj_stream_set_user_data(stream.get(), s, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(s->size));
    return stream;
}

// What a header read leaves open for decodeJp2: the codec and stream continue from where the
// header stopped. The stream points at source, so a Header must stay where it was filled.
struct Header
{
    Codec codec;
    Stream stream;
    Image image;
    MemoryStream source;
    QString error;
    QString warning;
    int width = 0;
    int height = 0;
    // The fewest resolution levels of any component in the default tile. A reduction must stay
    // below this count.
    int resolutions = 1;
};

// data must outlive h, since source points straight into its bytes.
bool openHeader(const QByteArray &data, bool codestream, Header *h)
{
    h->source.in = reinterpret_cast<const uchar *>(data.constData());
    h->source.size = data.size();
    h->codec.reset(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    h->stream = inputStream(&h->source);
    if (!h->codec || !h->stream) {
        h->error = QStringLiteral("Out of memory");
        return false;
    }
    opj_set_error_handler(h->codec.get(), onMessage, &h->error);
    opj_set_warning_handler(h->codec.get(), onMessage, &h->warning);
    opj_set_info_handler(h->codec.get(), quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(h->codec.get(), &params)) {
        h->error = QStringLiteral("The JPEG 2000 decoder could not be set up");
        return false;
    }
    opj_image_t *image = nullptr;
    const bool ok = opj_read_header(h->stream.get(), h->codec.get(), &image);
    h->image.reset(image);
    // Refusing zero components means later code may always read comps[0].
    if (!ok || !image || image->numcomps == 0) {
        if (h->error.isEmpty())
            h->error = QStringLiteral("The JPEG 2000 header is damaged");
        return false;
    }
    // The header's numbers are unsigned 32-bit: subtract and multiply in
    // 64 bits, and refuse what no reduced read could decode in bounded memory
    // (OpenJPEG lays out every tile at full resolution).
    const qint64 width = qint64(image->x1) - qint64(image->x0);
    const qint64 height = qint64(image->y1) - qint64(image->y0);
    if (width <= 0 || height <= 0) {
        h->error = QStringLiteral("The JPEG 2000 picture has no size");
        return false;
    }
    const qint64 area = checkedProduct(width, height);
    if (width > INT_MAX || height > INT_MAX || area < 0 || area > kMaxFullPixels) {
        h->error = QStringLiteral("The picture is too large (%1x%2)").arg(width).arg(height);
        return false;
    }
    // Even at a thousand to one, a picture this large needs more bytes
    // than the file has: it is a few bytes declaring a huge size, and
    // OpenJPEG would lay out its tiles before finding the data missing.
    const qint64 samples = checkedProduct(area, std::max<OPJ_UINT32>(image->numcomps, 1));
    // The file's byte count times 1024 is weighed against the sample count, the ratio the comment
    // above describes.
    if (!dataCanFillPicture(samples, checkedProduct(h->source.size, 1024))) {
        h->error = QStringLiteral("The file holds far too little data for its %1x%2 picture")
                       .arg(width)
                       .arg(height);
        return false;
    }
    h->width = int(width);
    h->height = int(height);
    // 33 serves as a not-found marker: if no component lowered it, one level is assumed.
    if (opj_codestream_info_v2_t *info = opj_get_cstr_info(h->codec.get())) {
        int res = 33;
        if (info->m_default_tile_info.tccp_info)
            for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
                res = std::min(res, int(info->m_default_tile_info.tccp_info[c].numresolutions));
        h->resolutions = res == 33 ? 1 : std::max(1, res);
        opj_destroy_cstr_info(&info);
    }
    return true;
}

// Maps a sample of any precision to 0..255. Signed samples are shifted up by half their range,
// wider ones drop low bits, and narrower ones are stretched. Examples: 12-bit 4095 gives 4095 >> 4
// = 255; 1-bit 1 gives 255; signed 8-bit −128 gives 0.
int to8(OPJ_INT32 sample, const opj_image_comp_t &c)
{
    // Precision comes from the file: keep every shift inside 64 bits.
    const int prec = std::clamp(int(c.prec), 1, 31);
    qint64 v = sample;
    if (c.sgnd)
        v += qint64(1) << (prec - 1);
    if (prec > 8)
        v >>= prec - 8;
    else if (prec < 8)
        v = v * 255 / ((qint64(1) << prec) - 1);
    return int(std::clamp<qint64>(v, 0, 255));
}

} // namespace

// bitsPerSample is taken from the first component only.
bool readJp2Params(const QByteArray &data, bool codestream, ImageParams *p, QString *error)
{
    Header h;
    if (!openHeader(data, codestream, &h)) {
        *error = h.error;
        return false;
    }
    p->width = h.width;
    p->height = h.height;
    p->samplesPerPixel = int(h.image->numcomps);
    p->bitsPerSample = int(h.image->comps[0].prec);
    p->frameCount = 1;
    return true;
}

// reservation may be null, in which case no memory is accounted for.
Jp2DecodeResult decodeJp2(const QByteArray &data, bool codestream, QSize target,
                          MemoryReservation *reservation)
{
    Jp2DecodeResult r;
    Header h;
    if (!openHeader(data, codestream, &h)) {
        r.error = h.error;
        return r;
    }
    opj_image_t *header = h.image.get();
    // With more than four components, only the first four are decoded.
    const int used = std::min<int>(int(header->numcomps), 4);
    if (header->numcomps > 4) {
        OPJ_UINT32 list[4] = {0, 1, 2, 3};
        opj_set_decoded_components(h.codec.get(), OPJ_UINT32(used), list, OPJ_FALSE);
    }
    int reduce = 0;
    const int scale = reducedScaleForTarget(QSize(h.width, h.height), target);
    // Example: scale 4 with 6 resolutions gives reduce 2. With only 2 resolutions it stops at 1.
    while ((1 << (reduce + 1)) <= scale && reduce + 1 < h.resolutions)
        ++reduce;
    // If OpenJPEG refuses the factor, the picture is decoded at full size.
    if (reduce > 0 && !opj_set_decoded_resolution_factor(h.codec.get(), OPJ_UINT32(reduce)))
        reduce = 0;
    r.scale = 1 << reduce;
    // Reduced sides round up: a width of 1001 at reduce 2 becomes (1001 + 3) >> 2 = 251.
    const qint64 reducedWidth = (qint64(h.width) + (1 << reduce) - 1) >> reduce;
    const qint64 reducedHeight = (qint64(h.height) + (1 << reduce) - 1) >> reduce;
    const qint64 samples = checkedProduct(reducedWidth, reducedHeight, used);
    // OpenJPEG's 32-bit samples, then our 32-bit picture.
    if (samples >= 0 && samples <= kMaxSamples && reservation &&
        !reservation->grow(samples * 4 + reducedWidth * reducedHeight * 4)) {
        r.error = QStringLiteral("The picture needs more memory than is set aside for reading it");
        return r;
    }
    if (samples < 0 || samples > kMaxSamples) {
        r.error = QStringLiteral("The picture is too large (%1x%2)").arg(h.width).arg(h.height);
        return r;
    }
    if (!opj_decode(h.codec.get(), h.stream.get(), header) ||
        !opj_end_decompress(h.codec.get(), h.stream.get())) {
        if (h.error.isEmpty())
            h.error = QStringLiteral("The JPEG 2000 data is damaged");
        // A truncated codestream may still have given a picture.
        bool any = header->comps[0].data != nullptr;
        if (!any) {
            r.error = h.error;
            return r;
        }
        r.warning = h.error;
    }

    const opj_image_comp_t &c0 = header->comps[0];
    // Components may be sampled otherwise than the picture; none may hold
    // more than the check above allowed for.
    for (int i = 0; i < used; ++i) {
        const qint64 n = checkedProduct(header->comps[i].w, header->comps[i].h);
        if (n < 0 || n > kMaxSamples) {
            r.error = QStringLiteral("The picture is too large (%1x%2)").arg(h.width).arg(h.height);
            return r;
        }
    }
    const int w = int(c0.w), hgt = int(c0.h);
    for (int i = 0; i < used; ++i) {
        if (!header->comps[i].data || header->comps[i].w == 0 || header->comps[i].h == 0) {
            r.error = QStringLiteral("The JPEG 2000 picture has an empty component");
            return r;
        }
    }
    if (w <= 0 || hgt <= 0) {
        r.error = QStringLiteral("The JPEG 2000 picture has no size");
        return r;
    }
    const bool colour = used >= 3;
    // Two or four components always count as having alpha, whatever the component's alpha flag
    // says.
    const bool alpha =
        (used == 2 || used == 4) && (header->comps[used - 1].alpha || used == 4 || used == 2);
    r.image = QImage(w, hgt, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (r.image.isNull()) {
        r.error = QStringLiteral("Out of memory for a %1x%2 picture").arg(w).arg(hgt);
        return r;
    }
    // Only colour pictures whose declared colour space is sYCC get the YCbCr-to-RGB step below.
    const bool sycc = colour && header->color_space == OPJ_CLRSPC_SYCC;
    auto sample = [&](int comp, int x, int y) {
        const opj_image_comp_t &c = header->comps[comp];
        // Subsampled components (e.g. chroma) are scaled up by nearest sample.
        const int cx = std::min(int(qint64(x) * c.w / w), int(c.w) - 1);
        // Example: at w 1000, a component 500 wide serves x 999 from 999·500/1000 = 499.
        const int cy = std::min(int(qint64(y) * c.h / hgt), int(c.h) - 1);
        return to8(c.data[qint64(cy) * c.w + cx], c);
    };
    for (int y = 0; y < hgt; ++y) {
        auto *px = reinterpret_cast<QRgb *>(r.image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int red, green, blue;
            if (colour) {
                red = sample(0, x, y);
                green = sample(1, x, y);
                blue = sample(2, x, y);
                if (sycc) {
                    // The conversion works on the 8-bit values, with chroma centred on 128.
                    const double Y = red, cb = green - 128.0, cr = blue - 128.0;
                    red = std::clamp(int(Y + 1.402 * cr + 0.5), 0, 255);
                    green = std::clamp(int(Y - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
                    blue = std::clamp(int(Y + 1.772 * cb + 0.5), 0, 255);
                }
            } else {
                red = green = blue = sample(0, x, y);
            }
            const int a = alpha ? sample(used - 1, x, y) : 255;
            px[x] = qRgba(red, green, blue, a);
        }
    }
    // Only colour pictures are converted through the profile. Grey ones keep their samples.
    if (header->icc_profile_buf && header->icc_profile_len > 0 && colour)
        convertToSrgb(r.image, QByteArray(reinterpret_cast<const char *>(header->icc_profile_buf),
                                          qsizetype(header->icc_profile_len)));
    return r;
}

// Grey is chosen only for opaque Grayscale8, Grayscale16 or all-grey Indexed8 sources. For grey,
// only the red channel of the 32-bit copy is stored.
QByteArray encodeJp2(const QImage &source, bool codestream, QString *error)
{
    if (source.isNull()) {
        *error = QStringLiteral("There is no picture to save");
        return {};
    }
    const bool alpha = source.hasAlphaChannel();
    const bool grey = !alpha && (source.format() == QImage::Format_Grayscale8 ||
                                 source.format() == QImage::Format_Grayscale16 ||
                                 (source.format() == QImage::Format_Indexed8 && source.allGray()));
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const int comps = grey ? 1 : alpha ? 4 : 3;

    opj_image_cmptparm_t parms[4];
    memset(parms, 0, sizeof parms);
    for (int i = 0; i < comps; ++i) {
        parms[i].dx = parms[i].dy = 1;
        parms[i].w = OPJ_UINT32(w);
        parms[i].h = OPJ_UINT32(h);
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    Image img(opj_image_create(OPJ_UINT32(comps), parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!img) {
        *error = QStringLiteral("Out of memory");
        return {};
    }
    img->x0 = img->y0 = 0;
    img->x1 = OPJ_UINT32(w);
    img->y1 = OPJ_UINT32(h);
    if (alpha)
        img->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const qint64 i = qint64(y) * w + x;
            if (grey) {
                img->comps[0].data[i] = qRed(px[x]);
                continue;
            }
            img->comps[0].data[i] = qRed(px[x]);
            img->comps[1].data[i] = qGreen(px[x]);
            img->comps[2].data[i] = qBlue(px[x]);
            if (alpha)
                img->comps[3].data[i] = qAlpha(px[x]);
        }
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    // A single layer at rate 0 with the reversible wavelet keeps every sample exact.
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0; // lossless
    params.cp_disto_alloc = 1;
    params.irreversible = 0;
    // The component colour transform is applied only when there are three or more components.
    params.tcp_mct = comps >= 3 ? 1 : 0;
    // Every resolution level needs at least one sample per side.
    while (params.numresolution > 1 && (1 << (params.numresolution - 1)) > std::min(w, h))
        --params.numresolution;

    QString message;
    Codec codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec) {
        *error = QStringLiteral("Out of memory");
        return {};
    }
    opj_set_error_handler(codec.get(), onMessage, &message);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_info_handler(codec.get(), quiet, nullptr);
    QByteArray out;
    MemoryStream sink;
    sink.out = &out;
    // OPJ_FALSE makes this an output stream. It points at sink, which must outlive it.
    Stream stream(opj_stream_create(1 << 16, OPJ_FALSE));
    if (!stream) {
        *error = QStringLiteral("Out of memory");
        return {};
    }
    opj_stream_set_write_function(stream.get(), writeFn);
    opj_stream_set_skip_function(stream.get(), skipFn);
    opj_stream_set_seek_function(stream.get(), seekFn);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);

    if (!opj_setup_encoder(codec.get(), &params, img.get()) ||
        !opj_start_compress(codec.get(), img.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
        *error = message.isEmpty() ? QStringLiteral("The JPEG 2000 encoder failed") : message;
        return {};
    }
    // The stream is destroyed before out is returned, so its buffered bytes reach out first.
    stream.reset(); // flushes
    return out;
}
