#include "jpegcodec.h"

#include "colorprofile.h"
#include "decodelimits.h"
#include "imagereader.h"
#include "jpegdconly.h"
#include "memorybudget.h"
#include "pixelloops.h"

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace {

// Progressive files with thousands of tiny scans make libjpeg crawl; no real
// encoder writes more than a few dozen.
constexpr int kMaxScans = 1000;
// The largest decoded picture we agree to hold (bytes of 32-bit pixels).
constexpr qint64 kMaxPixels = qint64(1) << 28;

struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    int warnings;
};

struct ProgressMonitor
{
    jpeg_progress_mgr pub;
    ErrorManager *errors;
};

[[noreturn]] void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) // trace messages
        return;
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (err->warnings++ == 0)
        (*cinfo->err->format_message)(cinfo, err->warning);
}

void onProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
        snprintf(err->message, sizeof err->message, "The JPEG file has more than %d scans",
                 kMaxScans);
        longjmp(err->jump, 1);
    }
}

void collectMarkers(j_decompress_ptr cinfo, JpegInfo *info)
{
    // ICC profiles may be split over several APP2 segments, numbered from 1.
    QByteArray iccParts[256];
    int iccCount = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        const char *d = reinterpret_cast<const char *>(m->data);
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && memcmp(d, "Exif\0\0", 6) == 0 &&
            !info->exif.hasExif) {
            info->exif = readExifFromApp1(QByteArray(d, int(m->data_length)));
        } else if (m->marker == JPEG_APP0 + 2 && m->data_length > 14 &&
                   memcmp(d, "ICC_PROFILE\0", 12) == 0) {
            const int seq = quint8(d[12]);
            const int count = quint8(d[13]);
            if (seq >= 1 && seq <= count) {
                iccCount = std::max(iccCount, count);
                iccParts[seq] = QByteArray(d + 14, int(m->data_length) - 14);
            }
        }
    }
    for (int i = 1; i <= iccCount; ++i) {
        if (iccParts[i].isEmpty()) { // a missing part makes the profile useless
            info->icc.clear();
            break;
        }
        info->icc += iccParts[i];
    }
    if (cinfo->saw_JFIF_marker && cinfo->X_density > 0 && cinfo->Y_density > 0) {
        const double f = cinfo->density_unit == 1 ? 1.0 : cinfo->density_unit == 2 ? 2.54 : 0.0;
        info->dpiX = cinfo->X_density * f;
        info->dpiY = cinfo->Y_density * f;
    }
    if (info->exif.dpiX > 0) {
        info->dpiX = info->exif.dpiX;
        info->dpiY = info->exif.dpiY;
    }
}

// A sequential picture of at least this many output bytes is decoded by two
// threads, each writing its own band of rows.
constexpr qint64 kSplitPixelBytes = qint64(8) << 20;

// The lower band of a picture decoded on a second thread: plain data, since
// libjpeg may jump out of the function that uses it.
struct BandJob
{
    const uchar *data;
    size_t size;
    J_COLOR_SPACE colorSpace;
    unsigned scaleDenom;
    long maxMemory;
    uchar *pixels;
    qsizetype bytesPerLine;
    unsigned firstRow;
    bool failed;
    char message[JMSG_LENGTH_MAX];
    int warnings;
    char warning[JMSG_LENGTH_MAX];
};

void decodeBand(BandJob *job)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    if (setjmp(err.jump)) {
        job->failed = true;
        memcpy(job->message, err.message, sizeof job->message);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = job->colorSpace;
    cinfo.scale_num = 1;
    cinfo.scale_denom = job->scaleDenom;
    cinfo.mem->max_memory_to_use = job->maxMemory;
    jpeg_start_decompress(&cinfo);
    // Skipping rows only entropy-decodes them: about half the cost of
    // decoding them.
    if (job->firstRow > 0)
        jpeg_skip_scanlines(&cinfo, job->firstRow);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job->pixels + qsizetype(cinfo.output_scanline) * job->bytesPerLine;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
    }
    jpeg_destroy_decompress(&cinfo);
    job->warnings = err.warnings;
    memcpy(job->warning, err.warning, sizeof job->warning);
}

// The second decoding thread, owned outside the function libjpeg may jump
// out of, so that it is always waited for before the picture goes.
class BandThread
{
public:
    BandThread() = default;
    BandThread(const BandThread &) = delete;
    BandThread &operator=(const BandThread &) = delete;
    ~BandThread() { finish(); }

    // False when no thread can be had (the process is at its limit of
    // threads or of memory): the caller then decodes every row itself.
    bool start(const BandJob &job)
    {
        job_ = job;
        try {
            thread_ = std::thread(decodeBand, &job_);
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }
    // Waits for the band; its outcome is then in job().
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool started() const { return thread_.joinable(); }
    const BandJob &job() const { return job_; }

private:
    std::thread thread_;
    BandJob job_{};
};

bool dcComplete(j_decompress_ptr cinfo)
{
    if (!cinfo->coef_bits)
        return false;
    for (int c = 0; c < cinfo->num_components; ++c)
        if (cinfo->coef_bits[c][0] < 0)
            return false;
    return true;
}

// Everything libjpeg touches lives in this one function, so that a longjmp
// out of libjpeg skips no C++ destructor: its locals are plain structs and the
// results go to *out.
void decodeImpl(const uchar *data, size_t size, const JpegDecodeRequest &request,
                JpegDecodeResult *out, BandThread *band)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ProgressMonitor progress;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&err, 0, sizeof err);
    memset(&progress, 0, sizeof progress);

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    if (setjmp(err.jump)) {
        out->error = QString::fromLatin1(err.message);
        band->finish();
        out->image = QImage();
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    progress.pub.progress_monitor = onProgress;
    progress.errors = &err;
    cinfo.progress = &progress.pub;

    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    JpegInfo &info = out->info;
    info.width = int(cinfo.image_width);
    info.height = int(cinfo.image_height);
    info.components = cinfo.num_components;
    // Only a progressive file has DC scans of their own; a sequential file
    // may still come in several (non-interleaved) scans.
    info.progressive = cinfo.progressive_mode;
    collectMarkers(&cinfo, &info);
    out->headerOk = true;
    if (request.headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else if (gray)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        cinfo.out_color_space = JCS_EXT_BGRA;
#else
        cinfo.out_color_space = JCS_EXT_ARGB;
#endif

    QSize target = request.target;
    const int orientation = info.exif.orientation;
    if (request.orientTarget && orientation >= 5)
        target.transpose();
    const int scale = reducedScaleForTarget(QSize(info.width, info.height), target);
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scale);
    jpeg_calc_output_dimensions(&cinfo);
    if (qint64(cinfo.output_width) * cinfo.output_height > kMaxPixels) {
        snprintf(err.message, sizeof err.message, "The picture is too large (%ux%u)",
                 cinfo.output_width, cinfo.output_height);
        longjmp(err.jump, 1);
    }
    out->scale = scale;

    // A file in several scans (progressive, or sequential with one scan per
    // component) is decoded through a full-size array of coefficients, 128
    // bytes a block, whatever the output's size.
    qint64 blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += qint64(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    const qint64 outputBytes = qint64(cinfo.output_width) * cinfo.output_height * 4;
    const qint64 coefficientBytes = jpeg_has_multiple_scans(&cinfo) ? blocks * 128 : 0;
    const qint64 workBytes = outputBytes + coefficientBytes;
    // Every block of every component takes at least one bit of the file. A
    // large decode whose remaining data could not fill a quarter of its
    // blocks is a few bytes declaring a huge size: refuse it before
    // allocating, instead of decoding grey from nothing.
    if (workBytes > kSmallPictureBytes) {
        const qint64 bits = qint64(cinfo.src->bytes_in_buffer) * 8;
        if (bits < blocks / 4) {
            snprintf(err.message, sizeof err.message,
                     "The JPEG file holds far too little data for its %ux%u picture",
                     cinfo.image_width, cinfo.image_height);
            longjmp(err.jump, 1);
        }
    }
    if (request.reservation && !request.reservation->grow(workBytes)) {
        snprintf(err.message, sizeof err.message,
                 "The picture needs more memory than is set aside for reading it (%ux%u)",
                 cinfo.output_width, cinfo.output_height);
        longjmp(err.jump, 1);
    }
    // libjpeg asks before it sets aside its big arrays; past this it fails
    // cleanly instead of allocating.
    cinfo.mem->max_memory_to_use =
        long(std::min<qint64>(coefficientBytes + (qint64(64) << 20), qint64(kMaxPixels) * 4));

    // Building its look-up tables costs about a millisecond: worth it for photos, not for small
    // files.
    if (scale == 8 && !info.progressive && !cmyk && qint64(info.width) * info.height >= 1000000) {
        out->image = decodeJpegDcOnly(&cinfo);
        if (!out->image.isNull()) {
            jpeg_destroy_decompress(&cinfo);
            return;
        }
    }

    // At 1/8 each 8x8 block becomes one pixel, its DC value: a progressive
    // file then needs only its first (DC) scans, not the many AC scans.
    const bool dcOnly = info.progressive && scale == 8;
    if (dcOnly) {
        cinfo.buffered_image = TRUE;
        cinfo.do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(&cinfo);

    const QImage::Format format = gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    // Large pictures get their pixels in huge pages: faulting in 96 MB a
    // 4 KB page at a time costs the kernel about half as long as decoding.
    out->image =
        PixelLoops::newImage(QSize(int(cinfo.output_width), int(cinfo.output_height)), format);
    if (out->image.isNull()) {
        snprintf(err.message, sizeof err.message, "Out of memory for a %ux%u picture",
                 cinfo.output_width, cinfo.output_height);
        longjmp(err.jump, 1);
    }

    if (dcOnly) {
        for (;;) {
            const int r = jpeg_consume_input(&cinfo);
            if (r == JPEG_REACHED_EOI || r == JPEG_SUSPENDED ||
                (r == JPEG_SCAN_COMPLETED && dcComplete(&cinfo)))
                break;
        }
        jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }
    // A large sequential picture is decoded in two bands at once: this thread
    // decodes the upper rows while a second one skips them (entropy decoding
    // only) and decodes the rest. Skipping costs about half of decoding, so
    // the upper band is the larger, and both end at about the same time.
    unsigned lastRow = cinfo.output_height;
    // On one core the second thread would only add the skipping to the work.
    if (request.threads > 1 && QThread::idealThreadCount() > 1 &&
        !jpeg_has_multiple_scans(&cinfo) && !cmyk && outputBytes >= kSplitPixelBytes) {
        BandJob job{};
        job.data = data;
        job.size = size;
        job.colorSpace = cinfo.out_color_space;
        job.scaleDenom = cinfo.scale_denom;
        job.maxMemory = cinfo.mem->max_memory_to_use;
        job.pixels = out->image.bits();
        job.bytesPerLine = out->image.bytesPerLine();
        job.firstRow = cinfo.output_height * 5 / 8;
        if (band->start(job))
            lastRow = job.firstRow;
    }
    while (cinfo.output_scanline < lastRow) {
        JSAMPROW row = out->image.scanLine(int(cinfo.output_scanline));
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
    }
    if (dcOnly)
        jpeg_finish_output(&cinfo);
    // The rest of the file (trailing data, EOI) changes nothing we show.
    jpeg_destroy_decompress(&cinfo);

    if (err.warnings > 0)
        out->warning = QString::fromLatin1(err.warning);
    if (band->started()) {
        band->finish();
        const BandJob &job = band->job();
        if (job.failed) {
            out->error = QString::fromLatin1(job.message);
            out->image = QImage();
            return;
        }
        if (job.warnings > 0 && out->warning.isEmpty())
            out->warning = QString::fromLatin1(job.warning);
    }
    if (cmyk)
        convertCmykToRgb(out->image, cinfo.saw_Adobe_marker, info.icc);
}

} // namespace

JpegDecodeResult decodeJpeg(const QByteArray &data, const JpegDecodeRequest &request)
{
    JpegDecodeResult result;
    if (data.size() < 4) {
        result.error = QStringLiteral("The JPEG file is empty or truncated");
        return result;
    }
    BandThread band;
    decodeImpl(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()), request,
               &result, &band);
    if (!result.image.isNull() && !result.info.icc.isEmpty() &&
        result.image.format() != QImage::Format_Grayscale8 && result.info.components == 3)
        convertToSrgb(result.image, result.info.icc);
    return result;
}

QImage decodeThumbnailJpeg(const QByteArray &data, int maxSide)
{
    if (data.isEmpty())
        return {};
    return decodeJpeg(data, JpegDecodeRequest{QSize(maxSide, maxSide), false, false}).image;
}

QByteArray encodeJpeg(const QImage &source, int quality, QString *error, JpegChroma chroma)
{
    if (source.isNull()) {
        if (error)
            *error = QStringLiteral("There is no picture to save");
        return {};
    }
    QImage image;
    const bool gray =
        source.format() == QImage::Format_Grayscale8 ||
        source.format() == QImage::Format_Grayscale16 ||
        ((source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono) &&
         source.allGray() && !source.hasAlphaChannel());
    if (gray) {
        image = source.convertToFormat(QImage::Format_Grayscale8);
    } else if (source.hasAlphaChannel()) {
        // JPEG has no alpha: show what a viewer shows, the picture on white.
        image = QImage(source.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.drawImage(0, 0, source);
    } else {
        image = source.convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return {};
    }

    tjhandle handle = tjInitCompress();
    if (!handle) {
        if (error)
            *error = QString::fromLatin1(tjGetErrorStr2(nullptr));
        return {};
    }
    quality = std::clamp(quality, 1, 100);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const int pixelFormat = gray ? TJPF_GRAY : TJPF_BGRX;
#else
    const int pixelFormat = gray ? TJPF_GRAY : TJPF_XRGB;
#endif
    const int subsampling = gray                                          ? TJSAMP_GRAY
                            : quality >= 90 && chroma == JpegChroma::Auto ? TJSAMP_444
                                                                          : TJSAMP_420;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    QByteArray result;
    if (tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()),
                    image.height(), pixelFormat, &buffer, &size, subsampling, quality,
                    TJFLAG_ACCURATEDCT) == 0) {
        result = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    } else if (error) {
        *error = QString::fromLatin1(tjGetErrorStr2(handle));
    }
    tjFree(buffer);
    tjDestroy(handle);
    return result;
}
