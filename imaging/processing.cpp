/*
 * Picture operations on QImage, each working in the 32-bit working format and mostly limited to a
 * Selection. Per-pixel operations build a function or a per-channel lookup table and hand it to
 * mapPixels, which visits the selected pixels in row bands through forRows. Neighbourhood filters
 * (blur, 3×3 kernels) go through filterSelected: it cuts out the selection's bounds plus a margin,
 * filters that part, and mergeSelected copies back only the selected pixels. Geometry operations
 * (turns, flips, rotation, resampling, canvas, shadow) work on the whole picture with QTransform,
 * QPainter or direct row copies.
 */
#include "processing.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Below this many pixels the work is done on the calling thread.
constexpr qint64 ParallelThreshold = 256 * 1024;

// Runs fn(y0, y1) over [first, last) in bands of rows, on the global pool
// for large pictures.
template <typename Fn> void forRows(int first, int last, qint64 width, Fn fn)
{
    const int rows = last - first;
    if (rows <= 0)
        return;
    // The row count times the width is computed in 64 bits, since width is qint64.
    if (rows * width < ParallelThreshold) {
        fn(first, last);
        return;
    }
    // At most 64 bands of nearly equal size: 1000 rows give bands of 15 or 16 rows that cover each
    // row exactly once.
    const int bands = std::min(rows, 64);
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve(size_t(bands));
    for (int i = 0; i < bands; ++i)
        ranges.emplace_back(first + rows * i / bands, first + rows * (i + 1) / bands);
    // Waits for every band. fn runs on several threads at once, so it must only write rows of its
    // own range.
    QtConcurrent::blockingMap(ranges,
                              [&fn](const std::pair<int, int> &r) { fn(r.first, r.second); });
}

QImage working(const QImage &image)
{
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return image.format() == f ? image : image.convertToFormat(f);
}

// Rows written from several threads are reached through the raw buffer:
// QImage::scanLine() would detach and count on each call, from every thread.
struct Rows
{
    uchar *base;
    qsizetype bpl;
    // bits() detaches once here, on the calling thread, so the bands later write through the raw
    // pointer only.
    explicit Rows(QImage &image) : base(image.bits()), bpl(image.bytesPerLine()) {}
    QRgb *operator[](int y) const { return reinterpret_cast<QRgb *>(base + y * bpl); }
};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// What a selection means for one picture: the rows and columns to visit,
// and the mask when the shape is not a plain rectangle.
struct Area
{
    QRect bounds;
    QImage mask; // null: every pixel of bounds

    bool empty() const { return bounds.isEmpty(); }
    const uchar *maskRow(int y) const { return mask.isNull() ? nullptr : mask.constScanLine(y); }
};

Area areaFor(const QSize &size, const Selection &sel)
{
    Area a;
    a.bounds = sel.boundsIn(size);
    // A mask is made only for a non-rectangular selection with non-empty bounds; with no mask
    // every pixel of bounds is selected.
    if (!sel.isPlainRect(size) && !a.bounds.isEmpty())
        a.mask = sel.maskFor(size);
    return a;
}

// Applies fn(QRgb) -> QRgb to the selected pixels.
template <typename Fn> QImage mapPixels(const QImage &image, const Selection &sel, Fn fn)
{
    if (image.isNull())
        return QImage();
    // working() may share data with image; the bits() call in Rows detaches before any write, so
    // image itself is left unchanged.
    QImage out = working(image);
    const Area area = areaFor(out.size(), sel);
    if (area.empty())
        return out;
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the copy to write into could not be made
    const int x0 = area.bounds.left(), x1 = area.bounds.right();
    // Only the rows of the bounds are visited, and each band's cost is counted by the bounds'
    // width.
    forRows(area.bounds.top(), area.bounds.bottom() + 1, area.bounds.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *row = rows[y];
            const uchar *m = area.maskRow(y);
            for (int x = x0; x <= x1; ++x) {
                // A mask byte below 128 lies outside the selection.
                if (m && m[x] < 128)
                    continue;
                row[x] = fn(row[x]);
            }
        }
    });
    return out;
}

// Copies the selected pixels of filtered (which covers src's bounds rect,
// placed at bounds.topLeft()) into src.
QImage mergeSelected(const QImage &src, const QImage &filtered, const Area &area)
{
    QImage out = src;
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // out of memory
    const QRect b = area.bounds;
    forRows(b.top(), b.bottom() + 1, b.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *d = rows[y];
            // Row y − b.top() of filtered matches picture row y, and its pixel 0 matches column
            // b.left().
            const QRgb *s = reinterpret_cast<const QRgb *>(filtered.constScanLine(y - b.top()));
            const uchar *m = area.maskRow(y);
            if (!m) {
                std::memcpy(d + b.left(), s, size_t(b.width()) * 4);
                continue;
            }
            for (int x = b.left(); x <= b.right(); ++x)
                if (m[x] >= 128)
                    d[x] = s[x - b.left()];
        }
    });
    return out;
}

// Runs a neighbourhood filter over the selection's bounds plus a margin of
// reach pixels of context, and keeps only the selected pixels.
template <typename Filter>
QImage filterSelected(const QImage &image, const Selection &sel, int reach, Filter filter)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return src;
    // For example, bounds at (10,10) of 20×20 with reach 3 give a context of (7,7) at 26×26,
    // clipped to the picture.
    const QRect ctx = area.bounds.adjusted(-reach, -reach, reach, reach) & src.rect();
    // When the context is the whole picture, no copy is made.
    const QImage part = ctx == src.rect() ? src : src.copy(ctx);
    const QImage done = filter(part);
    if (done.isNull())
        return QImage();
    // The bounds relative to the part: (3,3) at 20×20 in the example above.
    const QRect inner = area.bounds.translated(-ctx.topLeft());
    return mergeSelected(src, inner == part.rect() ? done : done.copy(inner), area);
}

// 16-bit fixed point weights of a Gaussian reaching ceil(radius) pixels out,
// adding up to exactly 65536.
std::vector<int> gaussianWeights(double radius)
{
    // r is ceil(radius), at least 1, and sigma is radius / 2, at least 0.5. Radius 2 gives 5
    // weights with sigma 1, about 0.054, 0.242, 0.399, 0.242, 0.054 before scaling.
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
        // The centre weight takes the rounding error, so the weights add up to exactly 65536 and a
        // flat area keeps its value.
        w[size_t(r)] += 65536 - total;
    }
    return w;
}

// The same blur on one 8-bit channel (Format_Alpha8 or Grayscale8).
QImage gaussian8(const QImage &src, double radius)
{
    const int r = std::max(1, int(std::ceil(radius)));
    const std::vector<int> w = gaussianWeights(radius);
    const int width = src.width(), height = src.height();
    QImage tmp(src.size(), src.format());
    QImage out(src.size(), src.format());
    if (tmp.isNull() || out.isNull())
        return QImage(); // out of memory
    uchar *const tmpBase = tmp.bits();
    uchar *const outBase = out.bits();
    const qsizetype tmpBpl = tmp.bytesPerLine(), outBpl = out.bytesPerLine();
    // width / 4 is passed as the row cost, so a one-byte picture goes parallel only at four times
    // the pixel count of a 32-bit one.
    forRows(0, height, width / 4, [&](int y0, int y1) {
        // The line is padded by r pixels on each side, each copy of the edge pixel, so the kernel
        // never leaves it.
        std::vector<uchar> line(size_t(width + 2 * r));
        for (int y = y0; y < y1; ++y) {
            const uchar *s = src.constScanLine(y);
            for (int x = -r; x < width + r; ++x)
                line[size_t(x + r)] = s[std::clamp(x, 0, width - 1)];
            uchar *d = tmpBase + y * tmpBpl;
            for (int x = 0; x < width; ++x) {
                // Starting at 32768, half of 65536, makes the final >> 16 round to the nearest
                // value; 255 × 65536 + 32768 still fits a uint.
                uint a = 32768;
                for (int k = 0; k <= 2 * r; ++k)
                    a += line[size_t(x + k)] * uint(w[size_t(k)]);
                d[x] = uchar(a >> 16);
            }
        }
    });
    // The vertical pass reads the rows of tmp written by the first pass, with y clamped at the top
    // and bottom edges.
    forRows(0, height, width / 4, [&](int y0, int y1) {
        std::vector<uint> acc(static_cast<size_t>(width));
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 32768u);
            for (int k = -r; k <= r; ++k) {
                const uchar *s = tmpBase + std::clamp(y + k, 0, height - 1) * tmpBpl;
                const uint wk = uint(w[size_t(k + r)]);
                for (int x = 0; x < width; ++x)
                    acc[size_t(x)] += s[x] * wk;
            }
            uchar *d = outBase + y * outBpl;
            for (int x = 0; x < width; ++x)
                d[x] = uchar(acc[size_t(x)] >> 16);
        }
    });
    return out;
}

// Separable Gaussian on 32-bit pixels, all four channels, border repeat.
QImage gaussian(const QImage &src, double radius)
{
    const int r = std::max(1, int(std::ceil(radius)));
    const std::vector<int> w = gaussianWeights(radius);
    const int width = src.width(), height = src.height();
    QImage tmp(src.size(), src.format());
    QImage out(src.size(), src.format());
    if (tmp.isNull() || out.isNull())
        return QImage(); // out of memory
    const Rows tmpRows(tmp), outRows(out);

    // Horizontal pass.
    forRows(0, height, width, [&](int y0, int y1) {
        std::vector<QRgb> line(size_t(width + 2 * r));
        for (int y = y0; y < y1; ++y) {
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            for (int x = -r; x < width + r; ++x)
                line[size_t(x + r)] = s[std::clamp(x, 0, width - 1)];
            QRgb *d = tmpRows[y];
            for (int x = 0; x < width; ++x) {
                uint a = 0, rr = 0, g = 0, b = 0;
                const QRgb *p = &line[size_t(x)];
                for (int k = 0; k <= 2 * r; ++k) {
                    const uint c = p[k], wk = uint(w[size_t(k)]);
                    a += ((c >> 24) & 0xff) * wk;
                    rr += ((c >> 16) & 0xff) * wk;
                    g += ((c >> 8) & 0xff) * wk;
                    b += (c & 0xff) * wk;
                }
                // Each channel is rounded on its own by adding 32768 before the shift.
                d[x] = ((a + 32768) >> 16) << 24 | ((rr + 32768) >> 16) << 16 |
                       ((g + 32768) >> 16) << 8 | ((b + 32768) >> 16);
            }
        }
    });
    // Vertical pass, row by row so memory is read in order.
    forRows(0, height, width, [&](int y0, int y1) {
        // Four sums per pixel, each preset to 32768 so the shift rounds to the nearest value.
        std::vector<uint> acc(size_t(width) * 4);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 32768u);
            for (int k = -r; k <= r; ++k) {
                const QRgb *s = reinterpret_cast<const QRgb *>(
                    tmp.constScanLine(std::clamp(y + k, 0, height - 1)));
                const uint wk = uint(w[size_t(k + r)]);
                uint *a = acc.data();
                for (int x = 0; x < width; ++x, a += 4) {
                    const uint c = s[x];
                    a[0] += ((c >> 24) & 0xff) * wk;
                    a[1] += ((c >> 16) & 0xff) * wk;
                    a[2] += ((c >> 8) & 0xff) * wk;
                    a[3] += (c & 0xff) * wk;
                }
            }
            QRgb *d = outRows[y];
            const uint *a = acc.data();
            for (int x = 0; x < width; ++x, a += 4)
                d[x] = (a[0] >> 16) << 24 | (a[1] >> 16) << 16 | (a[2] >> 16) << 8 | (a[3] >> 16);
        }
    });
    // Weights add up to exactly 1, so an opaque (or RGB32) alpha stays 0xff.
    return out;
}

QImage convolve3x3(const QImage &src, const Kernel3x3 &k)
{
    const int width = src.width(), height = src.height();
    QImage out(src.size(), src.format());
    if (out.isNull())
        return QImage(); // out of memory
    const Rows outRows(out);
    // A divisor of 0 is treated as 1.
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
                // Integer division truncates toward zero before the bias and clamping. The centre
                // pixel's alpha is kept as it was. For example, the edges kernel on a flat area
                // gives 8c − 8c = 0, which is black.
                d[x] = qRgba(clamp255(r / div + k.bias), clamp255(g / div + k.bias),
                             clamp255(b / div + k.bias), qAlpha(pad[1][size_t(x) + 1]));
            }
        }
    });
    return out;
}

// RGB (0..1) <-> HSL (h 0..1 of a turn, s and l 0..1).
void rgbToHsl(double r, double g, double b, double &h, double &s, double &l)
{
    // For example, pure red (1, 0, 0) gives l 0.5, s 1 and h 0.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    if (mx == mn) {
        h = s = 0;
        return;
    }
    const double d = mx - mn;
    // Saturation divides by the distance from the nearer end of the lightness range.
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h /= 6;
}

double hueToRgb(double p, double q, double t)
{
    // Wraps t once into 0 to 1; the callers' offsets of ±1/3 never need more.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

void hslToRgb(double h, double s, double l, double &r, double &g, double &b)
{
    if (s <= 0) {
        r = g = b = l;
        return;
    }
    // q and p bound the channel values for this lightness and saturation; each channel then picks
    // a point between them by its hue.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = hueToRgb(p, q, h + 1.0 / 3);
    g = hueToRgb(p, q, h);
    b = hueToRgb(p, q, h - 1.0 / 3);
}

} // namespace

QImage negative(const QImage &image, const Selection &sel)
{
    // Flips the 24 colour bits and keeps alpha: 0xff102030 becomes 0xffefdfcf.
    return mapPixels(image, sel, [](QRgb c) { return (c & 0xff000000u) | (~c & 0x00ffffffu); });
}

QImage convertToGray(const QImage &image, const Selection &sel)
{
    return mapPixels(image, sel, [](QRgb c) {
        // The weights 11, 16 and 5 add up to 32, so white stays 255.
        const int v = (qRed(c) * 11 + qGreen(c) * 16 + qBlue(c) * 5) / 32;
        return qRgba(v, v, v, qAlpha(c));
    });
}

QImage histAutoEqualize(const QImage &image, const Selection &sel)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return src;
    // Counts the selected pixels only, one histogram per channel.
    std::array<std::array<qint64, 256>, 3> hist{};
    qint64 count = 0;
    for (int y = area.bounds.top(); y <= area.bounds.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        const uchar *m = area.maskRow(y);
        for (int x = area.bounds.left(); x <= area.bounds.right(); ++x) {
            if (m && m[x] < 128)
                continue;
            ++hist[0][size_t(qRed(row[x]))];
            ++hist[1][size_t(qGreen(row[x]))];
            ++hist[2][size_t(qBlue(row[x]))];
            ++count;
        }
    }
    if (count == 0)
        return src;
    // Classic equalisation: the cumulative count, with the lowest occupied
    // level mapped to 0 and the highest to 255.
    std::array<std::array<uchar, 256>, 3> lut{};
    for (size_t c = 0; c < 3; ++c) {
        qint64 cum = 0, first = 0;
        for (size_t v = 0; v < 256; ++v) {
            if (hist[c][v]) {
                // first holds the pixel count of the lowest occupied level, not the level itself.
                first = hist[c][v];
                break;
            }
        }
        for (size_t v = 0; v < 256; ++v) {
            cum += hist[c][v];
            // When every pixel shares one level, the table is left as identity.
            if (count == first)
                lut[c][v] = uchar(v); // a single level: nothing to spread
            else
                lut[c][v] = uchar(clamp255(int(std::llround(
                    double(std::max<qint64>(0, cum - first)) * 255.0 / double(count - first)))));
        }
    }
    // mapPixels works out the same area again from sel, so the same pixels are changed as were
    // counted.
    return mapPixels(src, sel, [&lut](QRgb c) {
        return qRgba(lut[0][size_t(qRed(c))], lut[1][size_t(qGreen(c))], lut[2][size_t(qBlue(c))],
                     qAlpha(c));
    });
}

QImage blur(const QImage &image, double radius, const Selection &sel)
{
    if (image.isNull())
        return QImage();
    // !(radius > 0) also catches NaN; the result is the unchanged picture in working format.
    if (!(radius > 0))
        return working(image);
    // The reach matches the kernel's r = ceil(radius), so pixels at the part's edge are blurred
    // with real neighbours rather than repeated edge pixels.
    const int reach = int(std::ceil(radius));
    return filterSelected(image, sel, reach,
                          [radius](const QImage &part) { return gaussian(part, radius); });
}

Kernel3x3 edgesKernel()
{
    // The weights add up to 0: a flat area becomes black and only changes stay visible.
    return Kernel3x3{{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1, 0};
}

Kernel3x3 embossKernel()
{
    // The weights add up to 1, so a flat area keeps its colour.
    return Kernel3x3{{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1, 0};
}

QImage applyFilter(const QImage &image, const Kernel3x3 &kernel, const Selection &sel)
{
    // A 3×3 kernel reaches one pixel, so one pixel of context suffices.
    return filterSelected(image, sel, 1,
                          [&kernel](const QImage &part) { return convolve3x3(part, kernel); });
}

bool isRedEyePixel(QRgb c)
{
    // For example, (200, 80, 60) passes all three tests: 2000 > 1200 and 200 − 80 = 120 ≥ 40.
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // Clearly red: bright enough, and well above both other channels.
    return r >= 64 && r * 10 > std::max(g, b) * 15 && r - std::max(g, b) >= 40;
}

QImage removeRedEyes(const QImage &image, const Selection &sel)
{
    return mapPixels(image, sel, [](QRgb c) {
        if (!isRedEyePixel(c))
            return c;
        // Red is replaced by the mean of green and blue: (200, 80, 60) becomes (70, 80, 60).
        return qRgba((qGreen(c) + qBlue(c)) / 2, qGreen(c), qBlue(c), qAlpha(c));
    });
}

namespace {

template <typename Lut>
QImage mapChannels(const QImage &image, const Selection &sel, const Lut &lut)
{
    return mapPixels(image, sel, [&lut](QRgb c) {
        return qRgba(lut[0][size_t(qRed(c))], lut[1][size_t(qGreen(c))], lut[2][size_t(qBlue(c))],
                     qAlpha(c));
    });
}

using ChannelLut = std::array<std::array<uchar, 256>, 3>;

} // namespace

QImage contrast(const QImage &image, int amount, const Selection &sel)
{
    const int a = std::clamp(amount, -100, 100);
    // Positive amounts stretch about 128 up to a hard threshold at 100;
    // negative ones flatten down to grey at -100.
    const double f = a >= 0 ? (a == 100 ? 1e6 : 100.0 / (100 - a)) : (100.0 + a) / 100.0;
    ChannelLut lut;
    for (size_t v = 0; v < 256; ++v) {
        const uchar o = uchar(clamp255(int(std::lround((double(v) - 127.5) * f + 127.5))));
        lut[0][v] = lut[1][v] = lut[2][v] = a == 0 ? uchar(v) : o;
    }
    return mapChannels(image, sel, lut);
}

QImage intensity(const QImage &image, int amount, const Selection &sel)
{
    const int a = std::clamp(amount, -100, 100);
    ChannelLut lut;
    for (size_t v = 0; v < 256; ++v) {
        // 4 v (255 - v) / 255^2 is 1 at mid-grey and 0 at both ends.
        const double weight = 4.0 * double(v) * (255.0 - double(v)) / (255.0 * 255.0);
        // The shift is at most ±128, at mid-grey: with a = 100, level 128 gets 128 + 128 = 256,
        // clamped to 255. Levels 0 and 255 never move.
        const uchar o = uchar(clamp255(int(std::lround(double(v) + a * 1.28 * weight))));
        lut[0][v] = lut[1][v] = lut[2][v] = o;
    }
    return mapChannels(image, sel, lut);
}

QImage intensityRGBall(const QImage &image, int dr, int dg, int db, const Selection &sel)
{
    ChannelLut lut;
    for (int v = 0; v < 256; ++v) {
        // Each channel is shifted by its own amount and clamped to 0 to 255.
        lut[0][size_t(v)] = uchar(clamp255(v + dr));
        lut[1][size_t(v)] = uchar(clamp255(v + dg));
        lut[2][size_t(v)] = uchar(clamp255(v + db));
    }
    return mapChannels(image, sel, lut);
}

QImage hsLvar(const QImage &image, int hue, int saturation, int luminosity, const Selection &sel)
{
    // With nothing to change, the picture comes back in working format and mapPixels is skipped.
    if (hue == 0 && saturation == 0 && luminosity == 0)
        return image.isNull() ? QImage() : working(image);
    // Hue in degrees becomes a fraction of a turn; saturation and luminosity are percent.
    const double dh = hue / 360.0, ds = saturation / 100.0, dl = luminosity / 100.0;
    return mapPixels(image, sel, [=](QRgb c) {
        double h, s, l;
        rgbToHsl(qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, h, s, l);
        h += dh;
        // Wraps the hue into [0, 1): 1.1 becomes 0.1, and −0.1 becomes 0.9.
        h -= std::floor(h);
        s = std::clamp(s + ds, 0.0, 1.0);
        l = std::clamp(l + dl, 0.0, 1.0);
        double r, g, b;
        hslToRgb(h, s, l, r, g, b);
        return qRgba(int(std::lround(r * 255)), int(std::lround(g * 255)),
                     int(std::lround(b * 255)), qAlpha(c));
    });
}

QImage clearSel(const QImage &image, const Selection &sel, const QColor &colour)
{
    const QRgb fill = colour.rgba();
    if (image.isNull())
        return QImage();
    const bool keepAlpha = image.hasAlphaChannel();
    // Pictures without alpha get the fill colour forced to opaque.
    return mapPixels(image, sel, [=](QRgb) { return keepAlpha ? fill : (fill | 0xff000000u); });
}

// Returns the bounds-sized crop of the selection, with pixels outside the mask set to background;
// an empty selection gives a null picture.
QImage copySelection(const QImage &image, const Selection &sel, const QColor &background)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return QImage();
    QImage out = src.copy(area.bounds);
    if (area.mask.isNull())
        return out;
    // Without alpha, the background is forced to opaque.
    const QRgb bg = src.hasAlphaChannel() ? background.rgba() : (background.rgb() | 0xff000000u);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *d = reinterpret_cast<QRgb *>(out.scanLine(y));
        // The mask has the size of the whole picture, so its rows and columns are offset by the
        // bounds.
        const uchar *m = area.mask.constScanLine(y + area.bounds.top()) + area.bounds.left();
        for (int x = 0; x < out.width(); ++x)
            if (m[x] < 128)
                d[x] = bg;
    }
    return out;
}

QImage setTransparentColor(const QImage &image, const QColor &colour)
{
    if (image.isNull())
        return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Whole-picture operation: each pixel whose RGB equals the key becomes fully transparent with
    // the same RGB, whatever its alpha was.
    const QRgb key = colour.rgb() & 0x00ffffffu;
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the copy to write into could not be made
    forRows(0, out.height(), out.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *row = rows[y];
            for (int x = 0; x < out.width(); ++x)
                if ((row[x] & 0x00ffffffu) == key)
                    row[x] = key; // alpha 0
        }
    });
    return out;
}

QImage mergeAlpha(const QImage &image, const QColor &background)
{
    if (image.isNull())
        return QImage();
    // A picture with no alpha channel only changes format.
    if (!image.hasAlphaChannel())
        return working(image);
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_RGB32);
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the copy to write into could not be made
    const int br = background.red(), bgc = background.green(), bb = background.blue();
    forRows(0, src.height(), src.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            QRgb *d = rows[y];
            for (int x = 0; x < src.width(); ++x) {
                // Alpha 0..255 is stretched to 0..256 so that an opaque pixel
                // keeps its colour exactly (a plain a / 256 would darken it).
                const int a = qAlpha(s[x]) + (qAlpha(s[x]) >> 7);
                // For example, alpha 128 gives a = 129, and red 200 over a background red of 0
                // gives 200 × 129 / 256 = 100.
                d[x] = qRgb(br + (qRed(s[x]) - br) * a / 256, bgc + (qGreen(s[x]) - bgc) * a / 256,
                            bb + (qBlue(s[x]) - bb) * a / 256);
            }
        }
    });
    return out;
}

QImage turnLeft(const QImage &image)
{
    if (image.isNull())
        return QImage();
    // A −90° turn on screen coordinates, where y points down, turns the picture counter-clockwise.
    return image.transformed(QTransform().rotate(-90));
}

QImage turnRight(const QImage &image)
{
    if (image.isNull())
        return QImage();
    return image.transformed(QTransform().rotate(90));
}

QImage flip(const QImage &image, Qt::Orientation direction)
{
    if (image.isNull())
        return QImage();
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
    return direction == Qt::Horizontal ? image.flipped(Qt::Horizontal)
                                       : image.flipped(Qt::Vertical);
#else
    return direction == Qt::Horizontal ? image.mirrored(true, false) : image.mirrored(false, true);
#endif
}

QImage rotate(const QImage &image, double angle, const QColor &background)
{
    if (image.isNull())
        return QImage();
    // fmod keeps the sign of the angle, so −90 becomes 270 after the correction.
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    if (a == 0)
        return working(image);
    // Right angles go through the lossless turns: 90 is one turn left, and 270 one turn right.
    if (a == 90)
        return working(turnLeft(image));
    if (a == 180)
        return working(turnLeft(turnLeft(image)));
    if (a == 270)
        return working(turnRight(image));
    const QImage src = working(image);
    // Screen y points down, so a counter-clockwise turn is a negative angle here.
    const QTransform t = QTransform().rotate(-a);
    // The rotated picture's bounding box, rounded out to whole pixels: 100×50 at 45° spans about
    // 106×106 before rounding.
    const QRect bounds = t.mapRect(QRectF(src.rect())).toAlignedRect();
    QImage out(bounds.size(), src.format());
    // The corners the rotated picture leaves uncovered keep the background; pictures without alpha
    // get it opaque.
    out.fill(src.hasAlphaChannel() ? background.rgba() : background.rgb());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the rotated bounds' top-left to the origin before the rotation is combined in.
    p.translate(-bounds.topLeft());
    p.setTransform(t, true);
    p.drawImage(0, 0, src);
    p.end();
    return out;
}

QImage resample(const QImage &image, int width, int height)
{
    if (image.isNull())
        return QImage();
    const QImage src = working(image);
    // A size of −1 keeps the aspect ratio: 4000×3000 with width 800 gives a height of 600.
    if (width == -1 && height > 0)
        width = std::max(1, int(qint64(height) * src.width() / src.height()));
    else if (height == -1 && width > 0)
        height = std::max(1, int(qint64(width) * src.height() / src.width()));
    // A size that is still invalid, or equal to the current size, returns the picture unchanged.
    if (width < 1 || height < 1 || QSize(width, height) == src.size())
        return src;
    return src.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(src.format());
}

QImage resizeCanvas(const QImage &image, int width, int height, Qt::Alignment align,
                    const QColor &fill)
{
    if (image.isNull() || width < 1 || height < 1)
        return image.isNull() ? QImage() : working(image);
    const QImage src = working(image);
    QImage out(width, height, src.format());
    if (out.isNull())
        return src; // too large to allocate: leave the picture as it was
    out.fill(src.hasAlphaChannel() ? fill.rgba() : fill.rgb());
    int x = 0, y = 0;
    // Positions may be negative when the canvas is smaller than the picture, and the picture is
    // then cropped.
    if (align & Qt::AlignHCenter)
        x = (width - src.width()) / 2;
    else if (align & Qt::AlignRight)
        x = width - src.width();
    if (align & Qt::AlignVCenter)
        y = (height - src.height()) / 2;
    else if (align & Qt::AlignBottom)
        y = height - src.height();
    // For example, a 100-wide picture centred in 60 columns gets x = −20, so columns 20 to 79 of
    // the source are copied.
    const QRect dst = QRect(x, y, src.width(), src.height()) & out.rect();
    for (int row = dst.top(); row <= dst.bottom() && !dst.isEmpty(); ++row)
        std::memcpy(out.scanLine(row) + dst.left() * 4,
                    src.constScanLine(row - y) + (dst.left() - x) * 4, size_t(dst.width()) * 4);
    return out;
}

QImage addSoftShadow(const QImage &image, int radius, int offsetX, int offsetY,
                     const QColor &colour, int intensity)
{
    if (image.isNull())
        return QImage();
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int r = std::max(0, radius);
    // The picture sits at (0,0); its shadow covers the picture's rectangle
    // moved by the offsets and widened by the blur reach.
    const QRect pic = src.rect();
    // For example, a 100×80 picture with offset (5, 5) and radius 4 gives a shadow at (1, 1) of
    // 108×88, and a combined area of 109×89 with the origin at (0, 0).
    const QRect shadow = pic.translated(offsetX, offsetY).adjusted(-r, -r, r, r);
    const QRect all = pic | shadow;
    const QPoint origin = -all.topLeft();

    // The shadow's alpha: the picture's alpha placed at the offset, blurred.
    QImage alpha(all.size(), QImage::Format_Alpha8);
    if (alpha.isNull())
        return QImage(); // out of memory
    alpha.fill(0);
    const int level = std::clamp(intensity, 0, 100);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        // Each picture row is written into the shadow mask at the offset, its alpha scaled by
        // intensity percent.
        uchar *d = alpha.scanLine(y + origin.y() + offsetY) + origin.x() + offsetX;
        for (int x = 0; x < src.width(); ++x)
            d[x] = uchar(qAlpha(s[x]) * level / 100);
    }
    if (r > 0)
        alpha = gaussian8(alpha, r);
    if (alpha.isNull())
        return QImage();

    // The picture over its shadow ("over" on straight, not premultiplied, colours).
    QImage out(all.size(), QImage::Format_ARGB32);
    if (out.isNull())
        return QImage();
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // the copy to write into could not be made
    // The shadow keeps its straight RGB colour, and its alpha comes from the blurred mask.
    const QRgb c = colour.rgb() & 0x00ffffffu;
    const int cr = qRed(c), cg = qGreen(c), cb = qBlue(c);
    const QRect placed = pic.translated(origin);
    forRows(0, out.height(), out.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar *a = alpha.constScanLine(y);
            QRgb *d = rows[y];
            for (int x = 0; x < out.width(); ++x)
                d[x] = uint(a[x]) << 24 | c;
            if (y < placed.top() || y > placed.bottom())
                continue;
            const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y - placed.top()));
            for (int x = 0; x < src.width(); ++x) {
                const QRgb p = s[x];
                const int sa = qAlpha(p);
                QRgb &t = d[x + placed.left()];
                // An opaque picture pixel replaces the shadow under it.
                if (sa == 255) {
                    t = p;
                    continue;
                }
                // Straight-alpha "over": the shadow contributes its alpha times (1 − sa). For
                // example, sa 128 over a shadow alpha of 200 gives 200 × 127 / 255 = 99, so the
                // result alpha is 227.
                const int da = qAlpha(t) * (255 - sa) / 255;
                const int oa = sa + da;
                // Where both picture and shadow are transparent, the pixel becomes the shadow
                // colour with alpha 0.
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
