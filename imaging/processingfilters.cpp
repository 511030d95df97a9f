// The neighbourhood filters: blur, 3 x 3 convolutions and the soft shadow.
#include "processing.h"

#include "pixelloops.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using namespace PixelLoops;

namespace {

// 16-bit fixed point weights of a Gaussian reaching ceil(radius) pixels out,
// adding up to exactly 65536.
std::vector<int> gaussianWeights(double radius)
{
    const int r = std::max(1, int(std::ceil(radius)));
    const double sigma = std::max(0.5, radius / 2.0);
    std::vector<int> w(size_t(2 * r + 1));
    {
        std::vector<double> f(w.size());
        double sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += f[size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
        // 16-bit fixed point weights that add up to exactly 65536.
        int total = 0;
        for (size_t i = 0; i < f.size(); ++i)
            total += w[i] = int(std::lround(f[i] / sum * 65536.0));
        w[size_t(r)] += 65536 - total;
    }
    return w;
}

// One pass of the separable blur over interleaved 8-bit samples. Values are
// carried between the passes as 16-bit numbers with 8 bits below the point,
// and each tap is a 16 x 16 bit "multiply high" by its Q16 weight, so eight
// samples go through one SSE2 instruction. Each truncated product loses
// between 0 and 1/256 of a level; half a unit per tap added back makes the
// sums unbiased, so a whole blur stays within one level of the exact
// Gaussian and a flat area keeps its value.
struct BlurWeights
{
    int taps = 0;
    std::vector<uint16_t> w; // Q16, adding up to 65536
};

BlurWeights blurWeights(double radius)
{
    BlurWeights b;
    for (const int v : gaussianWeights(radius))
        b.w.push_back(uint16_t(v)); // the centre weight stays below 65536
    b.taps = int(b.w.size());
    return b;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ORVANE_BLUR_AVX2 1
// The two passes 16 samples a lane wider, where the processor has AVX2.
// Each returns how many samples it did; the rest is left to the SSE2 loops.
__attribute__((target("avx2"))) int blurRowAvx2(const uchar *in, uint16_t *out, int n, int step,
                                                const BlurWeights &bw)
{
    const __m256i bias = _mm256_set1_epi16(short(bw.taps / 2));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i lo = bias, hi = bias;
        for (int k = 0; k < bw.taps; ++k) {
            const __m256i w = _mm256_set1_epi16(short(bw.w[size_t(k)]));
            const uchar *p = in + i + k * step;
            const __m256i a = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))), 8);
            const __m256i b = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16))),
                8);
            lo = _mm256_adds_epu16(lo, _mm256_mulhi_epu16(a, w));
            hi = _mm256_adds_epu16(hi, _mm256_mulhi_epu16(b, w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16), hi);
    }
    return i;
}

__attribute__((target("avx2"))) int blurColumnsAvx2(const uint16_t *const *rows, uchar *out, int n,
                                                    const BlurWeights &bw)
{
    const __m256i half = _mm256_set1_epi16(short(128 + bw.taps / 2));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i lo = half, hi = half;
        for (int k = 0; k < bw.taps; ++k) {
            const __m256i w = _mm256_set1_epi16(short(bw.w[size_t(k)]));
            const uint16_t *r = rows[k] + i;
            lo = _mm256_adds_epu16(
                lo,
                _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r)), w));
            hi = _mm256_adds_epu16(
                hi, _mm256_mulhi_epu16(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + 16)), w));
        }
        // packus works within 128-bit lanes: put the quarters back in order.
        const __m256i packed =
            _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return i;
}

bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// out[i] = sum_k w[k] * in[i + k * step], for n samples: in holds bytes with
// the border already repeated, out the 8.8 fixed point sums.
void blurRow(const uchar *in, uint16_t *out, int n, int step, const BlurWeights &bw)
{
    int i = 0;
#if defined(ORVANE_BLUR_AVX2)
    if (haveAvx2())
        i = blurRowAvx2(in, out, n, step, bw);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(short(bw.taps / 2));
    for (; i + 16 <= n; i += 16) {
        __m128i lo = bias, hi = bias;
        for (int k = 0; k < bw.taps; ++k) {
            const __m128i w = _mm_set1_epi16(short(bw.w[size_t(k)]));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + k * step));
            lo = _mm_adds_epu16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, b), w));
            hi = _mm_adds_epu16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, b), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), hi);
    }
#endif
    for (; i < n; ++i) {
        uint s = uint(bw.taps / 2);
        for (int k = 0; k < bw.taps; ++k)
            s += (uint(in[i + k * step]) << 8) * bw.w[size_t(k)] >> 16;
        out[i] = uint16_t(std::min(65535u, s));
    }
}

// out[i] = round(sum_k w[k] * rows[k][i] / 256): the vertical pass over the
// 8.8 rows of the horizontal one, back to bytes.
void blurColumns(const uint16_t *const *rows, uchar *out, int n, const BlurWeights &bw)
{
    int i = 0;
#if defined(ORVANE_BLUR_AVX2)
    if (haveAvx2())
        i = blurColumnsAvx2(rows, out, n, bw);
#endif
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi16(short(128 + bw.taps / 2));
    for (; i + 16 <= n; i += 16) {
        __m128i lo = half, hi = half;
        for (int k = 0; k < bw.taps; ++k) {
            const __m128i w = _mm_set1_epi16(short(bw.w[size_t(k)]));
            const uint16_t *r = rows[k] + i;
            lo = _mm_adds_epu16(
                lo, _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r)), w));
            hi = _mm_adds_epu16(
                hi, _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + 8)), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
#endif
    for (; i < n; ++i) {
        uint s = 128 + uint(bw.taps / 2);
        for (int k = 0; k < bw.taps; ++k)
            s += uint(rows[k][i]) * bw.w[size_t(k)] >> 16;
        out[i] = uchar(std::min(65535u, s) >> 8);
    }
}

// Separable Gaussian over pictures of interleaved 8-bit channels (4 for
// 32-bit pixels, 1 for Alpha8 or Grayscale8), border pixels repeated. Bands of
// rows go to the pool; each keeps the horizontally filtered rows its vertical
// pass needs in a small ring, so the picture is read and written once.
QImage gaussianSeparable(const QImage &src, double radius, int channels)
{
    const BlurWeights bw = blurWeights(radius);
    const int r = bw.taps / 2;
    const int width = src.width(), height = src.height();
    QImage out = newImage(src);
    if (out.isNull())
        return QImage(); // out of memory
    const Rows outRows(out);
    const uchar *const srcBase = src.constBits();
    const qsizetype srcBpl = src.bytesPerLine();
    const int n = width * channels;
    const int bands = std::clamp(int(qint64(width) * height / (256 * 1024)), 1,
                                 std::max(1, std::min(height, 4 * QThread::idealThreadCount())));
    std::vector<int> starts;
    for (int i = 0; i <= bands; ++i)
        starts.push_back(int(qint64(height) * i / bands));
    auto band = [&](int y0, int y1) {
        std::vector<uchar> line(size_t(n + 2 * r * channels) + 16);
        std::vector<uint16_t> ring(size_t(bw.taps) * size_t(n));
        std::vector<const uint16_t *> taps(size_t(bw.taps));
        // Horizontal pass of source row j (clamped) into ring slot j mod taps.
        auto filterRow = [&](int j) {
            const uchar *s = srcBase + std::clamp(j, 0, height - 1) * srcBpl;
            uchar *l = line.data();
            for (int k = 0; k < r; ++k)
                std::memcpy(l + k * channels, s, size_t(channels));
            std::memcpy(l + r * channels, s, size_t(n));
            for (int k = 0; k < r; ++k)
                std::memcpy(l + (r + width + k) * channels, s + n - channels, size_t(channels));
            blurRow(l, ring.data() + size_t((j + r + bw.taps) % bw.taps) * size_t(n), n, channels,
                    bw);
        };
        for (int j = y0 - r; j < y0 + r; ++j)
            filterRow(j);
        for (int y = y0; y < y1; ++y) {
            filterRow(y + r);
            for (int k = 0; k < bw.taps; ++k)
                taps[size_t(k)] = ring.data() + size_t((y + k + bw.taps) % bw.taps) * size_t(n);
            blurColumns(taps.data(), reinterpret_cast<uchar *>(outRows[y]), n, bw);
        }
    };
    if (bands == 1) {
        band(0, height);
        return out;
    }
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < bands; ++i)
        ranges.emplace_back(starts[size_t(i)], starts[size_t(i) + 1]);
    QtConcurrent::blockingMap(ranges,
                              [&band](const std::pair<int, int> &b) { band(b.first, b.second); });
    return out;
}

// The same blur on one 8-bit channel (Format_Alpha8 or Grayscale8).
QImage gaussian8(const QImage &src, double radius)
{
    return gaussianSeparable(src, radius, 1);
}

// Separable Gaussian on 32-bit pixels, all four channels, border repeat.
// Weights add up to exactly 1, so an opaque (or RGB32) alpha stays 0xff.
QImage gaussian(const QImage &src, double radius)
{
    return gaussianSeparable(src, radius, 4);
}

QImage convolve3x3(const QImage &src, const Kernel3x3 &k)
{
    const int width = src.width(), height = src.height();
    QImage out = newImage(src);
    if (out.isNull())
        return QImage(); // out of memory
    const Rows outRows(out);
    const int div = k.divisor == 0 ? 1 : k.divisor;
    forRows(0, height, width, [&](int y0, int y1) {
        // Three source rows with the border pixel repeated on each side, so
        // the inner loop needs no bounds checks.
        std::vector<QRgb> pad[3];
        for (auto &p : pad)
            p.resize(size_t(width) + 2);
        for (int y = y0; y < y1; ++y) {
            for (int j = 0; j < 3; ++j) {
                const QRgb *s = reinterpret_cast<const QRgb *>(
                    src.constScanLine(std::clamp(y + j - 1, 0, height - 1)));
                std::copy(s, s + width, pad[j].begin() + 1);
                pad[j][0] = s[0];
                pad[j][size_t(width) + 1] = s[width - 1];
            }
            QRgb *d = outRows[y];
            for (int x = 0; x < width; ++x) {
                int r = 0, g = 0, b = 0;
                for (int j = 0; j < 3; ++j) {
                    const QRgb *p = pad[j].data() + x;
                    const int *kv = k.k + j * 3;
                    for (int i = 0; i < 3; ++i) {
                        const QRgb c = p[i];
                        r += int((c >> 16) & 0xff) * kv[i];
                        g += int((c >> 8) & 0xff) * kv[i];
                        b += int(c & 0xff) * kv[i];
                    }
                }
                d[x] = qRgba(clamp255(r / div + k.bias), clamp255(g / div + k.bias),
                             clamp255(b / div + k.bias), qAlpha(pad[1][size_t(x) + 1]));
            }
        }
    });
    return out;
}

} // namespace

QImage blur(const QImage &image, double radius, const Selection &sel)
{
    if (image.isNull())
        return QImage();
    if (!(radius > 0))
        return working(image);
    const int reach = int(std::ceil(radius));
    return filterSelected(image, sel, reach,
                          [radius](const QImage &part) { return gaussian(part, radius); });
}

Kernel3x3 edgesKernel()
{
    return Kernel3x3{{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1, 0};
}

Kernel3x3 embossKernel()
{
    return Kernel3x3{{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1, 0};
}

QImage applyFilter(const QImage &image, const Kernel3x3 &kernel, const Selection &sel)
{
    return filterSelected(image, sel, 1,
                          [&kernel](const QImage &part) { return convolve3x3(part, kernel); });
}

QImage addSoftShadow(const QImage &image, int radius, int offsetX, int offsetY,
                     const QColor &colour, int intensity)
{
    if (image.isNull())
        return QImage();
    // An opaque picture keeps its RGB32 pixels, copied over the shadow as
    // they are.
    const bool opaque = !image.hasAlphaChannel();
    const QImage src = opaque ? working(image) : image.convertToFormat(QImage::Format_ARGB32);
    if (src.isNull())
        return QImage();
    const int r = std::max(0, radius);
    // The picture sits at (0,0); its shadow covers the picture's rectangle
    // moved by the offsets and widened by the blur reach.
    const QRect pic = src.rect();
    const QRect shadow = pic.translated(offsetX, offsetY).adjusted(-r, -r, r, r);
    const QRect all = pic | shadow;
    const QPoint origin = -all.topLeft();

    // The shadow's alpha: the picture's alpha placed at the offset, blurred.
    QImage alpha = newImage(all.size(), QImage::Format_Alpha8);
    const Rows alphaRows(alpha);
    if (!alphaRows.base)
        return QImage(); // out of memory
    const int level = std::clamp(intensity, 0, 100);
    const QRect cast = pic.translated(origin + QPoint(offsetX, offsetY));
    forRows(0, alpha.height(), alpha.width() / 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *d = alphaRows.base + y * alphaRows.bpl;
            std::memset(d, 0, size_t(alpha.width()));
            if (y < cast.top() || y > cast.bottom())
                continue;
            d += cast.left();
            if (opaque) {
                std::memset(d, 255 * level / 100, size_t(src.width()));
                continue;
            }
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y - cast.top()));
            for (int x = 0; x < src.width(); ++x)
                d[x] = uchar(qAlpha(s[x]) * level / 100);
        }
    });
    if (r > 0)
        alpha = gaussian8(alpha, r);
    if (alpha.isNull())
        return QImage();

    // The picture over its shadow ("over" on straight, not premultiplied, colours).
    QImage out = newImage(all.size(), QImage::Format_ARGB32);
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the picture to write into could not be made
    const QRgb c = colour.rgb() & 0x00ffffffu;
    const int cr = qRed(c), cg = qGreen(c), cb = qBlue(c);
    const QRect placed = pic.translated(origin);
    forRows(0, out.height(), out.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar *a = alpha.constScanLine(y);
            QRgb *d = rows[y];
            const bool inside = y >= placed.top() && y <= placed.bottom();
            for (int x = 0; x < out.width(); ++x)
                d[x] = uint(a[x]) << 24 | c;
            if (!inside)
                continue;
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y - placed.top()));
            if (opaque) {
                QRgb *o = d + placed.left();
                for (int x = 0; x < src.width(); ++x)
                    o[x] = s[x] | 0xff000000u;
                continue;
            }
            for (int x = 0; x < src.width(); ++x) {
                const QRgb p = s[x];
                const int sa = qAlpha(p);
                QRgb &t = d[x + placed.left()];
                if (sa == 255) {
                    t = p;
                    continue;
                }
                const int da = qAlpha(t) * (255 - sa) / 255;
                const int oa = sa + da;
                if (oa == 0) {
                    t = c;
                    continue;
                }
                t = qRgba((qRed(p) * sa + cr * da) / oa, (qGreen(p) * sa + cg * da) / oa,
                          (qBlue(p) * sa + cb * da) / oa, oa);
            }
        }
    });
    return out;
}
