#include "resampling.h"

#include "pixelloops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// Fixed point: the weights of one output pixel add up to 1 << Precision.
constexpr int Precision = 22;

// Which input pixels, with which weights, make each output pixel along one
// axis.
struct Taps
{
    int perPixel = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int32_t> weights; // perPixel per output pixel
};

Taps makeTaps(int inSize, int outSize, ResampleFilter filter)
{
    Taps t;
    const double scale = double(inSize) / outSize;
    // Shrinking widens the filter so every input pixel is heard.
    const double stretch = std::max(1.0, scale);
    const double reach = filterReach(filter) * stretch;
    t.perPixel = int(std::ceil(reach)) * 2 + 1;
    t.first.resize(size_t(outSize));
    t.count.resize(size_t(outSize));
    t.weights.assign(size_t(outSize) * size_t(t.perPixel), 0);
    std::vector<double> w(size_t(t.perPixel));
    for (int i = 0; i < outSize; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - reach + 0.5)));
        const int hi = std::min(inSize, int(std::floor(centre + reach + 0.5)));
        const int n = std::min(hi - lo, t.perPixel);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[size_t(k)] = filterWeight(filter, (lo + k - centre + 0.5) / stretch);
            sum += w[size_t(k)];
        }
        int32_t *dst = t.weights.data() + size_t(i) * size_t(t.perPixel);
        if (n <= 0 || sum == 0.0) {
            // Cannot happen for a sane size; take the nearest pixel.
            t.first[size_t(i)] = std::clamp(int(centre), 0, inSize - 1);
            t.count[size_t(i)] = 1;
            dst[0] = 1 << Precision;
            continue;
        }
        t.first[size_t(i)] = lo;
        t.count[size_t(i)] = n;
        for (int k = 0; k < n; ++k)
            dst[k] = int32_t(std::lround(w[size_t(k)] / sum * (1 << Precision)));
    }
    return t;
}

inline uint32_t pack(const int32_t acc[4])
{
    // Premultiplied: no colour may exceed its alpha after negative lobes.
    const int a = clamp255((acc[3] + (1 << (Precision - 1))) >> Precision);
    auto ch = [a](int32_t v) {
        return uint32_t(std::min(a, clamp255((v + (1 << (Precision - 1))) >> Precision)));
    };
    return uint32_t(a) << 24 | ch(acc[2]) << 16 | ch(acc[1]) << 8 | ch(acc[0]);
}

QImage horizontalPass(const QImage &src, int outWidth, ResampleFilter filter)
{
    QImage out(outWidth, src.height(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    const Taps t = makeTaps(src.width(), outWidth, filter);
    const Rows rows(out);
    const uchar *base = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    forRows(0, src.height(), qint64(src.width()) + outWidth, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto *s = reinterpret_cast<const uint32_t *>(base + y * bpl);
            QRgb *d = rows[y];
            for (int x = 0; x < outWidth; ++x) {
                const int32_t *w = t.weights.data() + size_t(x) * size_t(t.perPixel);
                const uint32_t *p = s + t.first[size_t(x)];
                int32_t acc[4] = {0, 0, 0, 0};
                for (int k = 0, n = t.count[size_t(x)]; k < n; ++k) {
                    const uint32_t c = p[k];
                    acc[0] += w[k] * int32_t(c & 0xff);
                    acc[1] += w[k] * int32_t((c >> 8) & 0xff);
                    acc[2] += w[k] * int32_t((c >> 16) & 0xff);
                    acc[3] += w[k] * int32_t(c >> 24);
                }
                d[x] = pack(acc);
            }
        }
    });
    return out;
}

QImage verticalPass(const QImage &src, int outHeight, ResampleFilter filter)
{
    const int w = src.width();
    QImage out(w, outHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    const Taps t = makeTaps(src.height(), outHeight, filter);
    const Rows rows(out);
    const uchar *base = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    forRows(0, outHeight, qint64(w) * 4, [&](int y0, int y1) {
        std::vector<int32_t> acc(size_t(w) * 4);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0);
            const int32_t *wt = t.weights.data() + size_t(y) * size_t(t.perPixel);
            for (int k = 0, n = t.count[size_t(y)]; k < n; ++k) {
                const auto *s =
                    reinterpret_cast<const uint32_t *>(base + (t.first[size_t(y)] + k) * bpl);
                const int32_t wk = wt[k];
                int32_t *a = acc.data();
                for (int x = 0; x < w; ++x, a += 4) {
                    const uint32_t c = s[x];
                    a[0] += wk * int32_t(c & 0xff);
                    a[1] += wk * int32_t((c >> 8) & 0xff);
                    a[2] += wk * int32_t((c >> 16) & 0xff);
                    a[3] += wk * int32_t(c >> 24);
                }
            }
            QRgb *d = rows[y];
            for (int x = 0; x < w; ++x)
                d[x] = pack(acc.data() + size_t(x) * 4);
        }
    });
    return out;
}

} // namespace

QSize resampledSize(const QSize &old, int width, int height)
{
    if (old.isEmpty())
        return old;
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
    if (size == image.size())
        return image.convertToFormat(outFormat);
    // RGB32 pixels carry alpha 255, so they pass as premultiplied unchanged.
    QImage work =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (work.isNull())
        return QImage();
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
