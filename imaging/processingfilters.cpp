// The neighbourhood filters: blur, 3 x 3 convolutions and the soft shadow.
#include "processing.h"

#include "pixelloops.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    forRows(0, height, width / 4, [&](int y0, int y1) {
        std::vector<uchar> line(size_t(width + 2 * r));
        for (int y = y0; y < y1; ++y) {
            const uchar *s = src.constScanLine(y);
            for (int x = -r; x < width + r; ++x)
                line[size_t(x + r)] = s[std::clamp(x, 0, width - 1)];
            uchar *d = tmpBase + y * tmpBpl;
            for (int x = 0; x < width; ++x) {
                uint a = 32768;
                for (int k = 0; k <= 2 * r; ++k)
                    a += line[size_t(x + k)] * uint(w[size_t(k)]);
                d[x] = uchar(a >> 16);
            }
        }
    });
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
                d[x] = ((a + 32768) >> 16) << 24 | ((rr + 32768) >> 16) << 16 |
                       ((g + 32768) >> 16) << 8 | ((b + 32768) >> 16);
            }
        }
    });
    // Vertical pass, row by row so memory is read in order.
    forRows(0, height, width, [&](int y0, int y1) {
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
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int r = std::max(0, radius);
    // The picture sits at (0,0); its shadow covers the picture's rectangle
    // moved by the offsets and widened by the blur reach.
    const QRect pic = src.rect();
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
