// The colour operations (per-pixel changes of the selected area), cutting a
// selection out, and the alpha channel.
#include "processing.h"

#include "pixelloops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace PixelLoops;

namespace {

// RGB (0..1) <-> HSL (h 0..1 of a turn, s and l 0..1).
void rgbToHsl(double r, double g, double b, double &h, double &s, double &l)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    // Grey pixels (max equal to min) have no hue or saturation, and returning here keeps the
    // divisions by d below from dividing by zero.
    if (mx == mn) {
        h = s = 0;
        return;
    }
    const double d = mx - mn;
    // Worked case: r = 1, g = 0.5, b = 0 gives l = 0.5, d = 1 and s = 1 / (1 + 0) = 1. The hue
    // below is (0.5 - 0) / 1 = 0.5 sixths, which divided by 6 is 0.0833 of a turn.
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // When red is the largest channel and g < b, the +6 keeps the hue non-negative, so h lies in
    // [0, 6) before the division by 6.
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
    // A single add or subtract is enough because hslToRgb passes h plus or minus 1/3 with h in [0,
    // 1). That keeps t within [-1/3, 4/3).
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
    // Zero saturation is pure grey, so all three channels equal the luminosity.
    if (s <= 0) {
        r = g = b = l;
        return;
    }
    // q is the top of the channel range and p = 2l - q is the bottom. Each channel then moves
    // between them by its hue offset.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = hueToRgb(p, q, h + 1.0 / 3);
    g = hueToRgb(p, q, h);
    b = hueToRgb(p, q, h - 1.0 / 3);
}

} // namespace
QImage negative(const QImage &image, const Selection &sel)
{
    // Alpha is kept and the three colour bytes are inverted. For example, 0x80102030 becomes
    // 0x80efdfcf.
    return mapPixels(image, sel, [](QRgb c) { return (c & 0xff000000u) | (~c & 0x00ffffffu); });
}

QImage convertToGray(const QImage &image, const Selection &sel)
{
    return mapPixels(image, sel, [](QRgb c) {
        // The weights sum to 32, so white stays 255. The division truncates: pure red (255, 0, 0)
        // gives 2805 / 32 = 87.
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
    std::array<std::array<qint64, 256>, 3> hist{};
    qint64 count = 0;
    for (int y = area.bounds.top(); y <= area.bounds.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        const uchar *m = area.maskRow(y);
        for (int x = area.bounds.left(); x <= area.bounds.right(); ++x) {
            // A mask byte below 128 leaves the pixel out of the count. A null mask row counts the
            // whole row of the bounds.
            if (m && m[x] < 128)
                continue;
            ++hist[0][size_t(qRed(row[x]))];
            ++hist[1][size_t(qGreen(row[x]))];
            ++hist[2][size_t(qBlue(row[x]))];
            ++count;
        }
    }
    // Only a mask with nothing selected inside its bounds leaves count at zero.
    if (count == 0)
        return src;
    // Classic equalisation: the cumulative count, with the lowest occupied
    // level mapped to 0 and the highest to 255.
    std::array<std::array<uchar, 256>, 3> lut{};
    // first holds the pixel count of the lowest occupied level, not its index, so cum - first is 0
    // at that level and count - first at the top. Example: 2 pixels at level 10 and 2 at level 20
    // give count 4 and first 2. Levels up to 19 map to 0, and level 20 maps to 2 * 255 / 2 = 255.
    for (size_t c = 0; c < 3; ++c) {
        qint64 cum = 0, first = 0;
        for (size_t v = 0; v < 256; ++v) {
            if (hist[c][v]) {
                first = hist[c][v];
                break;
            }
        }
        for (size_t v = 0; v < 256; ++v) {
            cum += hist[c][v];
            // When one level holds every pixel, count - first would be zero, so that channel keeps
            // the identity table.
            if (count == first)
                lut[c][v] = uchar(v); // a single level: nothing to spread
            else
                lut[c][v] = uchar(clamp255(int(std::llround(
                    double(std::max<qint64>(0, cum - first)) * 255.0 / double(count - first)))));
        }
    }
    return mapPixels(src, sel, [&lut](QRgb c) {
        return qRgba(lut[0][size_t(qRed(c))], lut[1][size_t(qGreen(c))], lut[2][size_t(qBlue(c))],
                     qAlpha(c));
    });
}

bool isRedEyePixel(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // Clearly red: bright enough, and well above both other channels.
    return r >= 64 && r * 10 > std::max(g, b) * 15 && r - std::max(g, b) >= 40;
}

QImage removeRedEyes(const QImage &image, const Selection &sel)
{
    return mapPixels(image, sel, [](QRgb c) {
        if (!isRedEyePixel(c))
            return c;
        // Only red is replaced; green, blue and alpha are passed through unchanged.
        return qRgba((qGreen(c) + qBlue(c)) / 2, qGreen(c), qBlue(c), qAlpha(c));
    });
}

namespace {

// Shared by the table-driven operations below. Each of the three channels is looked up in its own
// 256-entry table, and alpha is copied.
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
        // Example: a = 50 and v = 64 give a weight of 48896 / 65025, about 0.752, so the level
        // becomes 64 + 64 * 0.752, rounded to 112. At a = 100, mid-grey gains about 128 and is
        // clamped.
        const uchar o = uchar(clamp255(int(std::lround(double(v) + a * 1.28 * weight))));
        lut[0][v] = lut[1][v] = lut[2][v] = o;
    }
    return mapChannels(image, sel, lut);
}

QImage intensityRGBall(const QImage &image, int dr, int dg, int db, const Selection &sel)
{
    ChannelLut lut;
    for (int v = 0; v < 256; ++v) {
        // Each channel has its own offset, so a negative dr, dg or db darkens that channel alone.
        // Results are clamped to 0..255.
        lut[0][size_t(v)] = uchar(clamp255(v + dr));
        lut[1][size_t(v)] = uchar(clamp255(v + dg));
        lut[2][size_t(v)] = uchar(clamp255(v + db));
    }
    return mapChannels(image, sel, lut);
}

namespace {

// std::lround for 0 <= x < 2^52, without the library call: the fraction
// x - trunc(x) is exact in that range.
inline int roundHalfUp(double x)
{
    // Truncation toward zero equals floor only for non-negative x. The callers pass channel values
    // in 0..255.
    const auto t = static_cast<long long>(x);
    return int(t + (x - double(t) >= 0.5 ? 1 : 0));
}

} // namespace

QImage hsLvar(const QImage &image, int hue, int saturation, int luminosity, const Selection &sel)
{
    // With no shift the work is skipped entirely, apart from the same null and working-copy
    // handling as the other paths.
    if (hue == 0 && saturation == 0 && luminosity == 0)
        return image.isNull() ? QImage() : working(image);
    const double dh = hue / 360.0, ds = saturation / 100.0, dl = luminosity / 100.0;
    // The same arithmetic as a plain per-pixel version, to the last bit: the
    // level / 255 divisions come from a table, h - floor(h) is one add for
    // h in [-1, 2), and the rounding needs no library call.
    std::array<double, 256> unit;
    for (size_t v = 0; v < 256; ++v)
        unit[v] = double(v) / 255.0;
    auto shift = [&unit, dh, ds, dl](QRgb c) {
        double h, s, l;
        rgbToHsl(unit[size_t(qRed(c))], unit[size_t(qGreen(c))], unit[size_t(qBlue(c))], h, s, l);
        h += dh;
        // One step wraps the shifted hue back into [0, 1) when hue lies within -360..360. Example:
        // hue 90 turns h = 0.9 into 1.15, then 0.15.
        if (h < 0)
            h += 1;
        else if (h >= 1)
            h -= 1;
        s = std::clamp(s + ds, 0.0, 1.0);
        l = std::clamp(l + dl, 0.0, 1.0);
        double r, g, b;
        hslToRgb(h, s, l, r, g, b);
        return qRgba(roundHalfUp(r * 255), roundHalfUp(g * 255), roundHalfUp(b * 255), qAlpha(c));
    };
    if (image.isNull())
        return QImage();
    // Photos repeat colours: each band of rows remembers recent answers in a
    // small table, keyed by the whole colour (exact, just not worked out twice).
    const QImage src = working(image);
    const Area area = areaFor(src.size(), sel);
    if (area.empty())
        return src;
    QImage out = newImage(src);
    const Rows rows(out);
    if (!rows.base)
        return QImage();
    const int x0 = area.bounds.left(), x1 = area.bounds.right();
    const size_t rowBytes = size_t(src.width()) * 4;
    // The memo table is created inside the lambda, so each band of rows has its own table and
    // bands share no state.
    forRows(0, src.height(), src.width(), [&](int y0, int y1) {
        constexpr int bits = 14;
        // Colour (24 bits) and alpha-free answer; the top bit marks a filled slot.
        std::vector<quint64> memo(size_t(1) << bits, 0);
        for (int y = y0; y < y1; ++y) {
            QRgb *row = rows[y];
            // The whole source row is copied first, so unselected pixels and rows outside the
            // bounds come out unchanged.
            std::memcpy(row, src.constScanLine(y), rowBytes);
            if (y < area.bounds.top() || y > area.bounds.bottom())
                continue;
            const uchar *m = area.maskRow(y);
            for (int x = x0; x <= x1; ++x) {
                if (m && m[x] < 128)
                    continue;
                const QRgb c = row[x];
                // Alpha is left out of the key because shift carries alpha through and the colour
                // answer does not depend on it.
                const quint32 key = c & 0xffffffu;
                // A multiplicative hash: the 32-bit product wraps, and its top 14 bits pick the
                // slot. A colour that lands on a filled slot simply replaces the earlier entry.
                quint64 &slot = memo[(key * 2654435761u) >> (32 - bits)];
                // The valid bit tells an empty, all-zero slot apart from a stored black pixel
                // whose answer is also black.
                if ((slot >> 63) && quint32(slot >> 32 & 0xffffffu) == key) {
                    row[x] = (c & 0xff000000u) | quint32(slot & 0xffffffu);
                    continue;
                }
                const QRgb o = shift(c);
                // Layout: bit 63 marks the slot as used, bits 32..55 hold the key, and the low 24
                // bits hold the answer without alpha.
                slot = quint64(1) << 63 | quint64(key) << 32 | (o & 0xffffffu);
                row[x] = o;
            }
        }
    });
    return out;
}

QImage clearSel(const QImage &image, const Selection &sel, const QColor &colour)
{
    const QRgb fill = colour.rgba();
    if (image.isNull())
        return QImage();
    const bool keepAlpha = image.hasAlphaChannel();
    // Without an alpha channel the fill is forced opaque, whatever the colour's own alpha.
    return mapPixels(image, sel, [=](QRgb) { return keepAlpha ? fill : (fill | 0xff000000u); });
}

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
    // An image without alpha gets an opaque background, matching the forced opacity in clearSel.
    const QRgb bg = src.hasAlphaChannel() ? background.rgba() : (background.rgb() | 0xff000000u);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *d = reinterpret_cast<QRgb *>(out.scanLine(y));
        // The mask is indexed in whole-picture coordinates, so each row is offset by the bounds'
        // top-left corner.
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
    // The colour's alpha is stripped, both for the comparison and for the value written back.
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
                d[x] = qRgb(br + (qRed(s[x]) - br) * a / 256, bgc + (qGreen(s[x]) - bgc) * a / 256,
                            bb + (qBlue(s[x]) - bb) * a / 256);
            }
        }
    });
    return out;
}
