/*
 * Resizes a picture with a separable filter: horizontalPass() changes the width and verticalPass()
 * the height. Each pass is driven by a Taps table from makeTaps(), which lists for every output
 * pixel along that axis the first input pixel, the tap count and fixed-point weights summing to
 * exactly 1 << Precision. resampleImage() converts to premultiplied ARGB32 (or RGB32), runs only
 * the passes whose size changes, then converts back in place. Each pass has an SSE2 loop that
 * handles two taps per multiply-add through the paired weights, and a scalar loop for the rest.
 * Both round through Half and keep colours no higher than alpha.
 */
#include "resampling.h"

#include "pixelloops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace PixelLoops;

namespace {

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double filterReach(ResampleFilter f)
{
    switch (f) {
    case ResampleFilter::Bilinear:
        return 1.0;
    case ResampleFilter::Bicubic:
        return 2.0;
    case ResampleFilter::Lanczos3:
        break;
    }
    return 3.0;
}

double filterWeight(ResampleFilter f, double x)
{
    x = std::abs(x);
    switch (f) {
    case ResampleFilter::Bilinear:
        return x < 1.0 ? 1.0 - x : 0.0;
    case ResampleFilter::Bicubic: {
        // Catmull-Rom cubic: 1 at 0 and 0 at 1 and 2. At x = 0.5 it gives 0.5625; between 1 and 2
        // it is negative, e.g. -0.0625 at 1.5.
        constexpr double a = -0.5;
        if (x < 1.0)
            return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
        if (x < 2.0)
            return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
        return 0.0;
    }
    case ResampleFilter::Lanczos3:
        break;
    }
    // Normalised sinc, sin(πx)/(πx), windowed by a sinc three times wider, so the weight is 0 at
    // every nonzero integer and beyond 3.
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// Fixed point: the weights of one output pixel add up to exactly
// 1 << Precision, small enough for 16-bit lanes (the largest weight is about
// 1, negative lobes included), so two taps go through one multiply-add.
constexpr int Precision = 14;
constexpr int Half = 1 << (Precision - 1);

// Which input pixels, with which weights, make each output pixel along one
// axis. The weights go in pairs, as the 16-bit halves of one 32-bit number
// (first tap low); an odd count ends with a pair whose second weight is 0.
struct Taps
{
    int pairs = 0; // pairs per output pixel
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int32_t> weights; // pairs per output pixel
    int weight(int i, int k) const
    {
        // Tap k sits in pair k / 2, the low half for even k and the high half for odd k; the
        // int16_t cast brings back negative weights.
        const int32_t p = weights[size_t(i) * size_t(pairs) + size_t(k / 2)];
        return k % 2 ? int(int16_t(uint32_t(p) >> 16)) : int(int16_t(p & 0xffff));
    }
};

Taps makeTaps(int inSize, int outSize, ResampleFilter filter)
{
    Taps t;
    // Input pixels per output pixel: 4 when shrinking 1000 to 250, 0.5 when doubling.
    const double scale = double(inSize) / outSize;
    // Shrinking widens the filter so every input pixel is heard.
    const double stretch = std::max(1.0, scale);
    const double reach = filterReach(filter) * stretch;
    // Covers the reach on both sides plus one. Shrinking 1000 to 250 with Lanczos3 gives reach 12,
    // 25 taps and 13 pairs; doubling gives reach 3, 7 taps and 4 pairs. perPixel is always odd, so
    // the last pair holds one real tap.
    const int perPixel = int(std::ceil(reach)) * 2 + 1;
    t.pairs = (perPixel + 1) / 2;
    t.first.resize(size_t(outSize));
    t.count.resize(size_t(outSize));
    t.weights.assign(size_t(outSize) * size_t(t.pairs), 0);
    std::vector<double> w(static_cast<size_t>(perPixel));
    // One longer than perPixel, so the last pair's second half reads a zero; refilled with zeros
    // for each pixel, so the unused slots of a clipped edge weigh nothing.
    std::vector<int> q(size_t(perPixel) + 1);
    for (int i = 0; i < outSize; ++i) {
        // Centre of output pixel i in input coordinates, where input pixel k spans k to k + 1: at
        // scale 0.5, pixel 0 centres at 0.25.
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - reach + 0.5)));
        // Taps are clipped to the picture, and dividing by sum below makes up the lost weight. For
        // centre 0.25 and reach 3 this gives lo 0 and hi 3: three taps at distances 0.25, 1.25 and
        // 2.25.
        const int hi = std::min(inSize, int(std::floor(centre + reach + 0.5)));
        int n = std::min(hi - lo, perPixel);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            // Distance from the centre of input pixel lo + k, divided by stretch so a shrink
            // samples the filter over its normal range.
            w[size_t(k)] = filterWeight(filter, (lo + k - centre + 0.5) / stretch);
            sum += w[size_t(k)];
        }
        std::fill(q.begin(), q.end(), 0);
        if (n <= 0 || sum == 0.0) {
            // Cannot happen for a sane size; take the nearest pixel.
            t.first[size_t(i)] = std::clamp(int(centre), 0, inSize - 1);
            n = 1;
            q[0] = 1 << Precision;
        } else {
            t.first[size_t(i)] = lo;
            // Rounded weights, the rounding left over given to the largest.
            int total = 0;
            size_t largest = 0;
            for (size_t k = 0; k < size_t(n); ++k) {
                // Three equal weights each round to 5461, a total of 16383. The strict comparison
                // keeps the earliest of equals as largest, so the first tap gets the missing 1 and
                // becomes 5462.
                total += q[k] = int(std::lround(w[k] / sum * (1 << Precision)));
                if (q[k] > q[largest])
                    largest = k;
            }
            q[largest] += (1 << Precision) - total;
        }
        t.count[size_t(i)] = n;
        int32_t *dst = t.weights.data() + size_t(i) * size_t(t.pairs);
        // Each weight is cut to its 16-bit two's-complement form, so a negative lobe survives the
        // packing.
        for (int k = 0; k < t.pairs; ++k)
            dst[k] = int32_t(uint32_t(uint16_t(q[size_t(2 * k)])) |
                             uint32_t(uint16_t(q[size_t(2 * k + 1)])) << 16);
    }
    return t;
}

// A premultiplied colour may not exceed its alpha after negative lobes.
inline uint32_t limitToAlpha(uint32_t c)
{
    const uint32_t a = c >> 24;
    // Opaque pixels need no limit; this includes all of RGB32, whose alpha stays 255 because the
    // weights sum to exactly one.
    if (a == 255)
        return c;
    const uint32_t b = std::min(a, c & 0xff), g = std::min(a, (c >> 8) & 0xff),
                   r = std::min(a, (c >> 16) & 0xff);
    return a << 24 | r << 16 | g << 8 | b;
}

inline uint32_t packChannels(const int32_t acc[4])
{
    uint32_t c = 0;
    // acc holds value times 1 << Precision; adding Half before the shift rounds to nearest, and
    // clamp255 bounds the result before the alpha limit.
    for (int ch = 0; ch < 4; ++ch)
        c |= uint32_t(clamp255((acc[ch] + Half) >> Precision)) << (8 * ch);
    return limitToAlpha(c);
}

uint32_t horizontalPixel(const uint32_t *s, const Taps &t, int x)
{
    // Only the count real taps are read, so this path also serves pixels whose padded pairs would
    // run past the row.
    const uint32_t *p = s + t.first[size_t(x)];
    int32_t acc[4] = {0, 0, 0, 0};
    for (int k = 0, n = t.count[size_t(x)]; k < n; ++k) {
        const int w = t.weight(x, k);
        const uint32_t c = p[k];
        for (int ch = 0; ch < 4; ++ch)
            acc[ch] += w * int32_t((c >> (8 * ch)) & 0xff);
    }
    return packChannels(acc);
}

QImage horizontalPass(const QImage &src, int outWidth, ResampleFilter filter)
{
    QImage out = newImage(QSize(outWidth, src.height()), src.format());
    if (out.isNull())
        return QImage();
    const Taps t = makeTaps(src.width(), outWidth, filter);
    const Rows rows(out);
    const uchar *base = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    const int inWidth = src.width();
    // Output pixels whose taps, rounded up to whole pairs, stay inside the row.
    int inside = outWidth;
    // The SSE2 loop reads 2 * pairs pixels from first, padding included, so pixels near the right
    // edge whose reads would pass inWidth are counted off from the end and left to
    // horizontalPixel.
    while (inside > 0 && t.first[size_t(inside) - 1] + 2 * t.pairs > inWidth)
        --inside;
    forRows(0, src.height(), qint64(src.width()) + outWidth, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto *s = reinterpret_cast<const uint32_t *>(base + y * bpl);
            QRgb *d = rows[y];
            int x = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(Half);
            for (; x < inside; ++x) {
                if (t.first[size_t(x)] + 2 * t.pairs > inWidth)
                    break;
                const uint32_t *p = s + t.first[size_t(x)];
                const int32_t *w = t.weights.data() + size_t(x) * size_t(t.pairs);
                // Starting at Half makes the arithmetic shift below round to nearest.
                __m128i acc = half;
                for (int k = 0; k < t.pairs; ++k) {
                    // Two pixels as 16-bit lanes, the taps' channels side by side.
                    const __m128i two = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 2 * k)), zero);
                    // Lays the two pixels' channels side by side (b0 b1 g0 g1 r0 r1 a0 a1), so one
                    // madd with the pair's weights gives b0*w0 + b1*w1 and the like in four 32-bit
                    // lanes.
                    const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32(w[k])));
                }
                const __m128i v = _mm_srai_epi32(acc, Precision);
                // Signed then unsigned saturating packs clamp each channel to 0..255 and leave the
                // pixel in the low 32 bits.
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
                d[x] = limitToAlpha(uint32_t(_mm_cvtsi128_si32(packed)));
            }
#endif
            for (; x < outWidth; ++x)
                d[x] = horizontalPixel(s, t, x);
        }
    });
    return out;
}

QImage verticalPass(const QImage &src, int outHeight, ResampleFilter filter)
{
    const int w = src.width();
    QImage out = newImage(QSize(w, outHeight), src.format());
    if (out.isNull())
        return QImage();
    const Taps t = makeTaps(src.height(), outHeight, filter);
    const Rows rows(out);
    const uchar *base = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    const bool alpha = src.hasAlphaChannel();
    const int n = w * 4;
    forRows(0, outHeight, qint64(w) * 4, [&](int y0, int y1) {
        std::vector<const uchar *> in(size_t(t.pairs) * 2);
        for (int y = y0; y < y1; ++y) {
            const int count = t.count[size_t(y)];
            // A pointer for every slot of every pair. Slots past count point at the last real tap
            // row, so the SSE2 loads stay inside the picture while their zero weights add nothing.
            for (int k = 0; k < 2 * t.pairs; ++k)
                in[size_t(k)] = base + (t.first[size_t(y)] + std::min(k, count - 1)) * bpl;
            const int32_t *wt = t.weights.data() + size_t(y) * size_t(t.pairs);
            uchar *d = reinterpret_cast<uchar *>(rows[y]);
            int i = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(Half);
            // Sixteen bytes (four pixels) per step, all with the same weights. Each byte of row r0
            // is paired with the same byte of r1, widened to 16 bits and multiplied by the pair's
            // two weights.
            for (; i + 16 <= n; i += 16) {
                __m128i a0 = half, a1 = half, a2 = half, a3 = half;
                for (int k = 0; k < t.pairs; ++k) {
                    const __m128i wk = _mm_set1_epi32(wt[k]);
                    const __m128i r0 =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in[size_t(2 * k)] + i));
                    const __m128i r1 = _mm_loadu_si128(
                        reinterpret_cast<const __m128i *>(in[size_t(2 * k + 1)] + i));
                    const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
                    a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wk));
                    a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wk));
                    a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wk));
                    // a0 to a3 accumulate bytes 0-3, 4-7, 8-11 and 12-15 of the block.
                    a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wk));
                }
                const __m128i lo =
                    _mm_packs_epi32(_mm_srai_epi32(a0, Precision), _mm_srai_epi32(a1, Precision));
                const __m128i hi =
                    _mm_packs_epi32(_mm_srai_epi32(a2, Precision), _mm_srai_epi32(a3, Precision));
                __m128i v = _mm_packus_epi16(lo, hi);
                if (alpha) {
                    // Copies each pixel's alpha byte into all four of its bytes, so the unsigned
                    // byte minimum lowers colours to alpha and leaves alpha as it is.
                    __m128i a = _mm_srli_epi32(v, 24);
                    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
                    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
                    v = _mm_min_epu8(v, a);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), v);
            }
#endif
            for (; i < n; i += 4) {
                int32_t acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < count; ++k) {
                    const int wk = t.weight(y, k);
                    for (int ch = 0; ch < 4; ++ch)
                        acc[ch] += wk * int32_t(in[size_t(k)][i + ch]);
                }
                *reinterpret_cast<uint32_t *>(d + i) = packChannels(acc);
            }
        }
    });
    return out;
}

} // namespace

QSize resampledSize(const QSize &old, int width, int height)
{
    if (old.isEmpty())
        return old;
    // A 4000 x 3000 picture with width -1 and height 600 gives 800 x 600. The floor of 1 keeps
    // extreme ratios from giving 0; both sides -1 pass neither branch and fall to the old size.
    if (width == -1 && height > 0)
        width = int(std::max<qint64>(1, qint64(height) * old.width() / old.height()));
    else if (height == -1 && width > 0)
        height = int(std::max<qint64>(1, qint64(width) * old.height() / old.width()));
    if (width < 1 || height < 1)
        return old;
    return QSize(width, height);
}

QImage resampleImage(const QImage &image, int width, int height, ResampleFilter filter)
{
    if (image.isNull())
        return QImage();
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format outFormat = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QSize size = resampledSize(image.size(), width, height);
    // Same size: only the format changes and no filtering is done.
    if (size == image.size())
        return image.convertToFormat(outFormat);
    // RGB32 pixels carry alpha 255, so they pass as premultiplied unchanged.
    QImage work =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (work.isNull())
        return QImage();
    // Only the axes that change are filtered; a width-only change never runs verticalPass.
    if (size.width() != work.width())
        work = horizontalPass(work, size.width(), filter);
    if (!work.isNull() && size.height() != work.height())
        work = verticalPass(work, size.height(), filter);
    if (work.isNull())
        return QImage();
    // In place: no second copy of a large picture.
    work.convertTo(outFormat);
    return work;
}
