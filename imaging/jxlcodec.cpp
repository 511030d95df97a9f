#include "jxlcodec.h"

#include "colorprofile.h"
#include "decodelimits.h"
#include "exifblock.h"
#include "memorybudget.h"

#include <QColorSpace>
#include <QThread>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// As for JPEG: 256 megapixels at most.
constexpr qint64 kMaxPixels = qint64(1) << 28;
constexpr qint64 kMaxExifBytes = 16 << 20;
constexpr qint64 kMaxIccBytes = 16 << 20;
// Frames counted at most; an animation beyond this offers its first ones.
constexpr int kMaxFrames = 4096;

using DecoderPtr = std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)>;
using RunnerPtr = std::unique_ptr<void, decltype(&JxlResizableParallelRunnerDestroy)>;

int maxThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// A decoder over the whole file: all input is there, so "needs more input"
// means the file is cut short. With the input left open a cut file stops
// the decoder where its data ends rather than failing it, so that what was
// decoded can still be flushed out.
DecoderPtr openDecoder(const QByteArray &data, int events, QString *error, bool closeInput = true)
{
    DecoderPtr dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!dec) {
        *error = QStringLiteral("Out of memory");
        return dec;
    }
    if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), reinterpret_cast<const uint8_t *>(data.constData()),
                           size_t(data.size())) != JXL_DEC_SUCCESS) {
        *error = QStringLiteral("The decoder could not be set up");
        return DecoderPtr(nullptr, JxlDecoderDestroy);
    }
    if (closeInput)
        JxlDecoderCloseInput(dec.get());
    return dec;
}

QSize uprightSize(const JxlBasicInfo &info)
{
    const QSize stored(int(std::min<uint32_t>(info.xsize, INT_MAX)),
                       int(std::min<uint32_t>(info.ysize, INT_MAX)));
    return info.orientation >= JXL_ORIENT_TRANSPOSE ? stored.transposed() : stored;
}

bool sizeAllowed(const JxlBasicInfo &info, QString *error)
{
    const qint64 pixels = checkedProduct(info.xsize, info.ysize);
    if (info.xsize == 0 || info.ysize == 0 || pixels < 0 || pixels > kMaxPixels) {
        *error = QStringLiteral("The picture's size of %1 x %2 is beyond what can be read")
                     .arg(info.xsize)
                     .arg(info.ysize);
        return false;
    }
    return true;
}

QString statusError(JxlDecoderStatus status)
{
    return status == JXL_DEC_NEED_MORE_INPUT ? QStringLiteral("The file is cut short")
                                             : QStringLiteral("The file is damaged");
}

// Collects the first Exif box while the decoder walks the file's boxes.
class ExifBoxReader
{
public:
    explicit ExifBoxReader(JxlDecoder *dec) : m_dec(dec) {}

    void onBox()
    {
        finish();
        JxlBoxType type;
        if (!m_tiff.isEmpty() || JxlDecoderGetBoxType(m_dec, type, JXL_TRUE) != JXL_DEC_SUCCESS ||
            memcmp(type, "Exif", 4) != 0)
            return;
        m_buffer.resize(64 << 10);
        m_active = JxlDecoderSetBoxBuffer(m_dec, reinterpret_cast<uint8_t *>(m_buffer.data()),
                                          size_t(m_buffer.size())) == JXL_DEC_SUCCESS;
    }
    void onNeedMoreOutput()
    {
        if (!m_active)
            return;
        const qint64 used = m_buffer.size() - qint64(JxlDecoderReleaseBoxBuffer(m_dec));
        if (m_buffer.size() * 2 > kMaxExifBytes) {
            // No EXIF block is this large; the box is left unread.
            m_active = false;
            m_buffer.clear();
            return;
        }
        m_buffer.resize(m_buffer.size() * 2);
        JxlDecoderSetBoxBuffer(m_dec, reinterpret_cast<uint8_t *>(m_buffer.data()) + used,
                               size_t(m_buffer.size() - used));
    }
    // Any other event ends the box being read.
    void finish()
    {
        if (!m_active)
            return;
        m_active = false;
        m_buffer.truncate(m_buffer.size() - qint64(JxlDecoderReleaseBoxBuffer(m_dec)));
        m_tiff = exifTiffFromOffsetBlock(m_buffer);
        m_buffer.clear();
    }
    QByteArray tiff() const { return m_tiff; }

private:
    JxlDecoder *m_dec;
    QByteArray m_buffer;
    QByteArray m_tiff;
    bool m_active = false;
};

// One pixel as the decoder leaves it (RGBA or grey and alpha, 8 bits).
inline QRgb pixelOf(const uchar *src, int channels, bool alpha)
{
    return channels == 4 ? qRgba(src[0], src[1], src[2], alpha ? src[3] : 255)
                         : qRgba(src[0], src[0], src[0], alpha ? src[1] : 255);
}

// The pixels as the decoder leaves them made into a picture of ours.
QImage toImage(const QByteArray &pixels, QSize size, int channels, bool alpha)
{
    QImage out(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const auto *src = reinterpret_cast<const uchar *>(pixels.constData());
    for (int y = 0; y < size.height(); ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x, src += channels)
            dst[x] = pixelOf(src, channels, alpha);
    }
    return out;
}

// The picture the decoder hands over row by row, in upright coordinates.
// It is made at the first row: a file that declares a huge picture but holds
// no data for it never costs the memory of one. With a reduction the rows are
// box-averaged into blocks of reduce x reduce pixels as they come, so that the
// full-size picture is never held.
struct RowSink
{
    QSize size;
    int channels = 4;
    bool alpha = false;
    int reduce = 1; // 1, or 8 for a picture of an eighth
    std::once_flag made;
    QImage image;
    uchar *bits = nullptr;
    qsizetype stride = 0;
    // Reduced: per block the sums of its pixels' channels (colour weighted by
    // alpha) and how many pixels arrived. 64 pixels of 255 fit in 16 bits.
    QSize reducedSize;
    std::vector<quint16> sums;
    std::vector<quint8> counts;
    // Rows of one block may come from different threads at once.
    std::unique_ptr<std::mutex[]> blockRowLocks;

    static void receive(void *opaque, size_t x, size_t y, size_t count, const void *pixels)
    {
        auto *sink = static_cast<RowSink *>(opaque);
        std::call_once(sink->made, [sink] { sink->make(); });
        if (y >= size_t(sink->size.height()) || x > size_t(sink->size.width()) ||
            count > size_t(sink->size.width()) - x)
            return;
        const auto *src = static_cast<const uchar *>(pixels);
        const int channels = sink->channels;
        if (sink->reduce > 1) {
            sink->addRow(x, y, count, src);
            return;
        }
        if (!sink->bits)
            return;
        auto *dst = reinterpret_cast<QRgb *>(sink->bits + qsizetype(y) * sink->stride) + x;
        for (size_t i = 0; i < count; ++i, src += channels)
            dst[i] = pixelOf(src, channels, sink->alpha);
    }

    // The row's part is summed up first, outside the lock, a run of blocks
    // at a time.
    void addRow(size_t x, size_t y, size_t count, const uchar *src)
    {
        if (counts.empty() || count == 0)
            return;
        const int shift = std::countr_zero(unsigned(reduce));
        const size_t blockRow = y >> shift;
        const size_t first = x >> shift;
        const size_t end = ((x + count - 1) >> shift) + 1;
        constexpr size_t kRun = 64;
        for (size_t run = first; run < end; run += kRun) {
            const size_t runEnd = std::min(end, run + kRun);
            quint16 part[kRun][4] = {};
            quint8 arrived[kRun] = {};
            const size_t from = std::max(x, run << shift);
            const size_t to = std::min(x + count, runEnd << shift);
            const uchar *p = src + (from - x) * size_t(channels);
            for (size_t px = from; px < to; ++px, p += channels) {
                quint16 *sum = part[(px >> shift) - run];
                ++arrived[(px >> shift) - run];
                const uint c1 = channels == 4 ? p[1] : p[0];
                const uint c2 = channels == 4 ? p[2] : p[0];
                if (!alpha) {
                    sum[0] += p[0];
                    sum[1] += c1;
                    sum[2] += c2;
                    sum[3] += 255;
                    continue;
                }
                const uint a = p[channels - 1];
                sum[0] += quint16(p[0] * a / 255);
                sum[1] += quint16(c1 * a / 255);
                sum[2] += quint16(c2 * a / 255);
                sum[3] += quint16(a);
            }
            const size_t base = blockRow * size_t(reducedSize.width());
            const std::lock_guard<std::mutex> guard(blockRowLocks[blockRow]);
            for (size_t k = 0; k < runEnd - run; ++k) {
                quint16 *sum = &sums[(base + run + k) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += part[k][c];
                counts[base + run + k] += arrived[k];
            }
        }
    }

    void make()
    {
        if (reduce > 1) {
            reducedSize =
                QSize((size.width() + reduce - 1) / reduce, (size.height() + reduce - 1) / reduce);
            const size_t blocks = size_t(reducedSize.width()) * size_t(reducedSize.height());
            try {
                sums.assign(blocks * 4, 0);
                counts.assign(blocks, 0);
                blockRowLocks.reset(new std::mutex[size_t(reducedSize.height())]);
            } catch (const std::bad_alloc &) {
                sums.clear();
                counts.clear();
            }
            return;
        }
        image = QImage(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            return;
        // What never arrives (a file cut short) stays grey.
        image.fill(alpha ? qRgba(0, 0, 0, 0) : qRgb(128, 128, 128));
        bits = image.bits();
        stride = image.bytesPerLine();
    }

    // The picture once the decoder is done with it (or stopped); null when
    // nothing arrived or memory ran out.
    QImage take()
    {
        if (reduce == 1)
            return std::move(image);
        if (counts.empty())
            return {};
        QImage out(reducedSize, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (out.isNull())
            return out;
        for (int by = 0; by < reducedSize.height(); ++by) {
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(by));
            for (int bx = 0; bx < reducedSize.width(); ++bx) {
                const size_t block = size_t(by) * size_t(reducedSize.width()) + size_t(bx);
                const uint n = counts[block];
                const quint16 *sum = &sums[block * 4];
                if (n == 0) {
                    dst[bx] = alpha ? qRgba(0, 0, 0, 0) : qRgb(128, 128, 128);
                    continue;
                }
                const uint weight = sum[3];
                if (weight == 0) {
                    dst[bx] = qRgba(0, 0, 0, 0);
                    continue;
                }
                // Back from colour weighted by alpha.
                const auto channel = [&](int i) {
                    return int(std::min<uint>(255, (uint(sum[i]) * 255 + weight / 2) / weight));
                };
                dst[bx] = qRgba(channel(0), channel(1), channel(2),
                                alpha ? int((weight + n / 2) / n) : 255);
            }
        }
        sums = {};
        counts = {};
        return out;
    }
};

} // namespace

bool readJxlParams(const QByteArray &data, ImageParams *params, QString *error,
                   QByteArray *exifTiff)
{
    if (JxlSignatureCheck(reinterpret_cast<const uint8_t *>(data.constData()),
                          size_t(data.size())) < JXL_SIG_CODESTREAM) {
        *error = QStringLiteral("The file is not a JPEG XL file");
        return false;
    }
    const DecoderPtr dec =
        openDecoder(data, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME | JXL_DEC_BOX, error);
    if (!dec)
        return false;
    JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
    ExifBoxReader exif(dec.get());
    JxlBasicInfo info{};
    bool haveInfo = false;
    int frames = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            exif.onNeedMoreOutput();
            continue;
        }
        if (status == JXL_DEC_BOX) {
            exif.onBox();
            continue;
        }
        exif.finish();
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                *error = QStringLiteral("The file header is damaged");
                return false;
            }
            haveInfo = true;
        } else if (status == JXL_DEC_FRAME) {
            // Only the frames shown count (not the layers composed into them).
            JxlFrameHeader header{};
            if (JxlDecoderGetFrameHeader(dec.get(), &header) == JXL_DEC_SUCCESS &&
                (header.is_last || header.duration > 0 || !info.have_animation))
                ++frames;
            if (frames >= kMaxFrames)
                break;
        } else if (status == JXL_DEC_SUCCESS) {
            break;
        } else if (haveInfo && frames > 0) {
            // Damage after the first frame: the file still has a picture.
            break;
        } else {
            *error = haveInfo ? statusError(status) : QStringLiteral("The file header is damaged");
            return false;
        }
    }
    if (!haveInfo) {
        *error = QStringLiteral("The file header is damaged");
        return false;
    }
    const QSize size = uprightSize(info);
    params->width = size.width();
    params->height = size.height();
    params->bitsPerSample = int(info.bits_per_sample);
    params->samplesPerPixel = int(info.num_color_channels) + (info.alpha_bits > 0 ? 1 : 0);
    params->frameCount = std::max(frames, 1);
    if (exifTiff)
        *exifTiff = exif.tiff();
    return true;
}

JxlDecodeResult decodeJxl(const QByteArray &data, int frame, QSize target,
                          MemoryReservation *reservation)
{
    JxlDecodeResult r;
    // The header first: whether the preview is worth decoding decides what
    // the decoder is asked for (an unanswered preview request would stall it).
    JxlBasicInfo info{};
    {
        const DecoderPtr head = openDecoder(data, JXL_DEC_BASIC_INFO, &r.error);
        if (!head)
            return r;
        const JxlDecoderStatus status = JxlDecoderProcessInput(head.get());
        if (status != JXL_DEC_BASIC_INFO ||
            JxlDecoderGetBasicInfo(head.get(), &info) != JXL_DEC_SUCCESS) {
            r.error = status == JXL_DEC_NEED_MORE_INPUT
                          ? statusError(status)
                          : QStringLiteral("The file header is damaged");
            return r;
        }
    }
    if (!sizeAllowed(info, &r.error))
        return r;
    bool wantPreview = false;
    const QSize full = uprightSize(info);
    if (frame == 0 && info.have_preview && target.isValid() && !target.isEmpty()) {
        const QSize fitted = full.scaled(target, Qt::KeepAspectRatio).boundedTo(full);
        QSize preview(int(info.preview.xsize), int(info.preview.ysize));
        if (info.orientation >= JXL_ORIENT_TRANSPOSE)
            preview.transpose();
        wantPreview = preview.width() >= fitted.width() && preview.height() >= fitted.height() &&
                      preview.width() < full.width();
    }
    // A target of an eighth or less gets the picture averaged down to an
    // eighth as its rows come, so the full-size picture is never held. (Its
    // DC part alone would be enough, but libjxl only gives it out upsampled
    // to full size, which costs more than decoding the rest: a quarter more
    // for an 18-megapixel photo.)
    const int reduce =
        frame == 0 && !wantPreview && reducedScaleForTarget(full, target) == 8 ? 8 : 1;
    const DecoderPtr dec =
        openDecoder(data,
                    JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                        (wantPreview ? JXL_DEC_PREVIEW_IMAGE : 0),
                    &r.error, false);
    if (!dec)
        return r;
    RunnerPtr runner(JxlResizableParallelRunnerCreate(nullptr), JxlResizableParallelRunnerDestroy);
    if (runner)
        JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get());

    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QByteArray icc;
    QByteArray pixels; // the preview's
    QSize pixelSize;
    RowSink sink;
    bool imageBufferSet = false;
    // Each round moves the decoder on by an event; a file cannot hold this many.
    for (int round = 0; round < 1000000; ++round) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                r.error = QStringLiteral("The file header is damaged");
                return r;
            }
            if (!sizeAllowed(info, &r.error))
                return r;
            format.num_channels = info.num_color_channels == 1 ? 2 : 4;
            if (runner)
                JxlResizableParallelRunnerSetThreads(
                    runner.get(), std::min<size_t>(JxlResizableParallelRunnerSuggestThreads(
                                                       info.xsize, info.ysize),
                                                   size_t(maxThreads())));
            // The decoder's own planes (floats: measured at 15 bytes a pixel
            // at their peak) and ours, a small one when reduced.
            if (reservation &&
                !reservation->grow(checkedProduct(info.xsize, info.ysize, reduce > 1 ? 16 : 20))) {
                r.error = QStringLiteral(
                    "The picture needs more memory than is set aside for reading it");
                return r;
            }
            if (frame > 0)
                JxlDecoderSkipFrames(dec.get(), size_t(frame));
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            // Pictures stored in the codec's own colour space come out as
            // sRGB; the others in their own space, converted below.
            if (!info.uses_original_profile) {
                JxlColorEncoding srgb{};
                JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
                JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);
            }
            size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                            &size) == JXL_DEC_SUCCESS &&
                size > 0 && qint64(size) <= kMaxIccBytes) {
                icc.resize(qsizetype(size));
                if (JxlDecoderGetColorAsICCProfile(
                        dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                        reinterpret_cast<uint8_t *>(icc.data()), size) != JXL_DEC_SUCCESS)
                    icc.clear();
            }
            break;
        }
        case JXL_DEC_NEED_PREVIEW_OUT_BUFFER: {
            size_t size = 0;
            pixelSize = QSize(int(info.preview.xsize), int(info.preview.ysize));
            if (info.orientation >= JXL_ORIENT_TRANSPOSE)
                pixelSize.transpose();
            if (JxlDecoderPreviewOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS ||
                qint64(size) !=
                    checkedProduct(pixelSize.width(), pixelSize.height(), format.num_channels)) {
                r.error = QStringLiteral("The preview picture is damaged");
                return r;
            }
            pixels.resize(qsizetype(size));
            if (JxlDecoderSetPreviewOutBuffer(dec.get(), &format, pixels.data(), size) !=
                JXL_DEC_SUCCESS) {
                r.error = QStringLiteral("The preview picture is damaged");
                return r;
            }
            break;
        }
        case JXL_DEC_PREVIEW_IMAGE:
            r.image = toImage(pixels, pixelSize, format.num_channels, info.alpha_bits > 0);
            r.fromPreview = true;
            r.scale = std::max(1, qRound(double(full.width()) / std::max(1, pixelSize.width())));
            if (r.image.isNull())
                r.error = QStringLiteral("Out of memory");
            else if (format.num_channels == 4)
                convertToSrgb(r.image, icc);
            return r;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            sink.size = uprightSize(info);
            sink.channels = int(format.num_channels);
            sink.alpha = info.alpha_bits > 0;
            sink.reduce = reduce;
            if (JxlDecoderSetImageOutCallback(dec.get(), &format, &RowSink::receive, &sink) !=
                JXL_DEC_SUCCESS) {
                r.error = QStringLiteral("The picture could not be decoded");
                return r;
            }
            imageBufferSet = true;
            break;
        }
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS:
        case JXL_DEC_NEED_MORE_INPUT:
        case JXL_DEC_ERROR:
        default: {
            const bool complete = status == JXL_DEC_FULL_IMAGE;
            if (!complete && !imageBufferSet) {
                r.error = status == JXL_DEC_SUCCESS
                              ? QStringLiteral("The file has no frame %1").arg(frame + 1)
                              : statusError(status);
                return r;
            }
            if (!complete) {
                // A file cut short or damaged part way shows what was
                // decoded before the damage.
                if (status == JXL_DEC_NEED_MORE_INPUT)
                    JxlDecoderFlushImage(dec.get());
                r.warning = status == JXL_DEC_NEED_MORE_INPUT
                                ? QStringLiteral("The file is cut short; the picture is incomplete")
                                : QStringLiteral("The file is damaged; the picture is incomplete");
            }
            r.image = sink.take();
            if (r.image.isNull()) {
                r.error = complete ? QStringLiteral("Out of memory") : statusError(status);
                r.warning.clear();
                return r;
            }
            r.scale = reduce;
            if (format.num_channels == 4)
                convertToSrgb(r.image, icc);
            return r;
        }
        }
    }
    r.error = QStringLiteral("The file is damaged");
    return r;
}

QByteArray encodeJxl(const QImage &source, int quality, QString *error, const QByteArray &exifTiff)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (source.isNull())
        return fail(QStringLiteral("There is no picture to save"));
    QImage image = source;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return fail(QStringLiteral("Out of memory"));

    const std::unique_ptr<JxlEncoder, decltype(&JxlEncoderDestroy)> enc(JxlEncoderCreate(nullptr),
                                                                        JxlEncoderDestroy);
    const std::unique_ptr<void, decltype(&JxlThreadParallelRunnerDestroy)> runner(
        JxlThreadParallelRunnerCreate(nullptr,
                                      size_t(std::clamp(QThread::idealThreadCount(), 1, 8))),
        JxlThreadParallelRunnerDestroy);
    if (!enc)
        return fail(QStringLiteral("Out of memory"));
    if (runner)
        JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get());
    // Boxes are declared before anything is encoded; the Exif box holds a
    // 4-byte offset to the TIFF header, here 0, and comes before the picture.
    const bool withExif = !exifTiff.isEmpty() && exifTiff.size() <= kMaxExifBytes &&
                          JxlEncoderUseBoxes(enc.get()) == JXL_ENC_SUCCESS;

    quality = std::clamp(quality, 1, 100);
    const bool lossless = quality >= 100;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width());
    info.ysize = uint32_t(image.height());
    info.bits_per_sample = 8;
    info.exponent_bits_per_sample = 0;
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(enc.get(), &srgb) != JXL_ENC_SUCCESS)
        return fail(QStringLiteral("The picture could not be encoded as JPEG XL"));
    if (withExif) {
        const QByteArray box = QByteArray(4, '\0') + exifTiff;
        JxlEncoderAddBox(enc.get(), "Exif", reinterpret_cast<const uint8_t *>(box.constData()),
                         size_t(box.size()), JXL_FALSE);
    }
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!settings)
        return fail(QStringLiteral("Out of memory"));
    if (lossless) {
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    } else {
        // The distance the command-line encoder gives for a JPEG-like quality.
        const float distance = quality >= 30
                                   ? 0.1f + float(100 - quality) * 0.09f
                                   : 6.4f + float(std::pow(2.5, (30 - quality) / 5.0) / 6.25);
        JxlEncoderSetFrameDistance(settings, distance);
    }
    // Effort 5 of 9: seconds for a large photo, where the default takes many.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 5);
    // Rows of our pictures are padded to 4 bytes.
    const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    if (JxlEncoderAddImageFrame(settings, &format, image.constBits(),
                                size_t(image.sizeInBytes())) != JXL_ENC_SUCCESS)
        return fail(QStringLiteral("The picture could not be encoded as JPEG XL"));
    JxlEncoderCloseInput(enc.get());

    QByteArray out(64 << 10, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        auto *next = reinterpret_cast<uint8_t *>(out.data()) + used;
        size_t avail = size_t(out.size() - used);
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
        used = out.size() - qsizetype(avail);
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return fail(QStringLiteral("The picture could not be encoded as JPEG XL"));
        out.resize(out.size() * 2);
    }
    out.truncate(used);
    return out;
}
