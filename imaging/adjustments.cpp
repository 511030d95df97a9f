#include "adjustments.h"

#include "pixelloops.h"
#include "processing.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

using namespace PixelLoops;

bool Adjustment::isIdentity() const
{
    switch (page) {
    case Page::Rotate:
        return !flipHorizontal && !flipVertical && std::fmod(angle, 360.0) == 0.0;
    case Page::Contrast:
        return contrast == 0 && brightness == 0;
    case Page::Rgb:
        return red == 0 && green == 0 && blue == 0;
    case Page::Hsl:
        return hue == 0 && saturation == 0 && luminosity == 0;
    }
    return true;
}

QImage applyAdjustment(const QImage &image, const Adjustment &a, const Selection &selection,
                       const QColor &background)
{
    if (image.isNull())
        return QImage();
    switch (a.page) {
    case Adjustment::Page::Rotate: {
        QImage out = working(image);
        if (a.flipHorizontal)
            out = flip(out, Qt::Horizontal);
        if (a.flipVertical)
            out = flip(out, Qt::Vertical);
        if (std::fmod(a.angle, 360.0) != 0.0)
            out = rotateImage(out, a.angle, background);
        return out;
    }
    case Adjustment::Page::Contrast: {
        // Both are the same curve on every channel: the two curves, read off
        // a ramp of the 256 levels, become one table and one pass.
        QImage ramp(256, 1, QImage::Format_RGB32);
        for (int v = 0; v < 256; ++v)
            ramp.setPixel(v, 0, qRgb(v, v, v));
        const QImage curve = intensity(contrast(ramp, a.contrast), a.brightness);
        if (curve.isNull())
            return QImage();
        std::array<uchar, 256> lut;
        for (int v = 0; v < 256; ++v)
            lut[size_t(v)] = uchar(qRed(curve.pixel(v, 0)));
        return mapPixels(image, selection, [&lut](QRgb c) {
            return qRgba(lut[size_t(qRed(c))], lut[size_t(qGreen(c))], lut[size_t(qBlue(c))],
                         qAlpha(c));
        });
    }
    case Adjustment::Page::Rgb:
        return intensityRGBall(image, a.red, a.green, a.blue, selection);
    case Adjustment::Page::Hsl:
        return hsLvar(image, a.hue, a.saturation, a.luminosity, selection);
    }
    return working(image);
}

QImage rotateImage(const QImage &image, double angle, const QColor &background)
{
    if (image.isNull())
        return QImage();
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    const bool alphaOut = image.hasAlphaChannel() || background.alpha() < 255;
    const QImage::Format outFormat = alphaOut ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (a == 0)
        return image.convertToFormat(outFormat);
    if (a == 90)
        return turnLeft(image).convertToFormat(outFormat);
    if (a == 180)
        return flip(flip(image, Qt::Horizontal), Qt::Vertical).convertToFormat(outFormat);
    if (a == 270)
        return turnRight(image).convertToFormat(outFormat);

    // Opaque pixels are their own premultiplied form: an opaque picture on an
    // opaque background is worked in RGB32 throughout, without copies.
    const QImage::Format workFormat =
        alphaOut ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage src = image.convertToFormat(workFormat);
    if (src.isNull())
        return QImage();
    // Screen y points down, so a counter-clockwise turn is a negative angle
    // for QTransform; it gives the same canvas as the painter would.
    const QRect bounds = QTransform().rotate(-a).mapRect(QRectF(src.rect())).toAlignedRect();
    QImage out(bounds.size(), workFormat);
    if (out.isNull())
        return QImage();
    const Rows rows(out);
    const double rad = a * M_PI / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double scx = src.width() / 2.0, scy = src.height() / 2.0;
    const double ocx = out.width() / 2.0, ocy = out.height() / 2.0;
    const QRgb bg = qPremultiply(background.rgba());
    const float bgc[4] = {float(qBlue(bg)), float(qGreen(bg)), float(qRed(bg)), float(qAlpha(bg))};
    const int sw = src.width(), sh = src.height();
    const uchar *base = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb *>(base + y * bpl)[x]; };
    // Bilinear sampling of premultiplied pixels, two channels at a time in
    // the 0x00ff00ff lanes; weights are in 256ths.
    auto lerp = [](uint32_t a, uint32_t b, uint32_t f) {
        const uint32_t rb =
            (((a & 0x00ff00ffu) * (256 - f) + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
        const uint32_t ag =
            (((a >> 8) & 0x00ff00ffu) * (256 - f) + ((b >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
        return rb | ag;
    };
    // A pixel on the picture's edge: the taps that fall outside it let the
    // background show through by their share.
    auto edgePixel = [&](double sx, double sy, int x0, int y0s) {
        const float fx = float(sx - x0), fy = float(sy - y0s);
        const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const int px[4] = {x0, x0 + 1, x0, x0 + 1};
        const int py[4] = {y0s, y0s, y0s + 1, y0s + 1};
        float acc[4] = {0, 0, 0, 0};
        float cover = 0;
        for (int k = 0; k < 4; ++k) {
            if (px[k] < 0 || py[k] < 0 || px[k] >= sw || py[k] >= sh)
                continue;
            const QRgb c = pixel(px[k], py[k]);
            cover += w[k];
            acc[0] += w[k] * float(c & 0xff);
            acc[1] += w[k] * float((c >> 8) & 0xff);
            acc[2] += w[k] * float((c >> 16) & 0xff);
            acc[3] += w[k] * float(c >> 24);
        }
        const float rest = 1.0f - cover;
        uint32_t ch[4];
        for (int k = 0; k < 4; ++k)
            ch[k] = uint32_t(std::clamp(int(acc[k] + rest * bgc[k] + 0.5f), 0, 255));
        return ch[3] << 24 | std::min(ch[2], ch[3]) << 16 | std::min(ch[1], ch[3]) << 8 |
               std::min(ch[0], ch[3]);
    };
    forRows(0, out.height(), out.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *d = rows[y];
            const double v = y + 0.5 - ocy;
            // Back from the output pixel to where it lies in the picture; the
            // position moves by (cs, sn) per output pixel.
            const double u0 = 0.5 - ocx;
            const double sx0 = u0 * cs - v * sn + scx - 0.5;
            const double sy0 = u0 * sn + v * cs + scy - 0.5;
            // Fixed point with 32 fraction bits: whole pixels and weights by
            // shifts, and no drift worth a thought over a row.
            constexpr double One = 4294967296.0;
            int64_t px = std::llround(sx0 * One), py = std::llround(sy0 * One);
            const int64_t dx = std::llround(cs * One), dy = std::llround(sn * One);
            for (int x = 0; x < out.width(); ++x, px += dx, py += dy) {
                const int x0 = int(px >> 32), y0s = int(py >> 32);
                if (x0 >= 0 && y0s >= 0 && x0 + 1 < sw && y0s + 1 < sh) {
                    const auto *r0 = reinterpret_cast<const uint32_t *>(base + y0s * bpl) + x0;
                    const auto *r1 =
                        reinterpret_cast<const uint32_t *>(base + (y0s + 1) * bpl) + x0;
                    const uint32_t fx = uint32_t((px >> 24) & 0xff);
                    const uint32_t fy = uint32_t((py >> 24) & 0xff);
                    d[x] = lerp(lerp(r0[0], r0[1], fx), lerp(r1[0], r1[1], fx), fy);
                } else if (x0 < -1 || y0s < -1 || x0 >= sw || y0s >= sh) {
                    d[x] = bg;
                } else {
                    d[x] = edgePixel(sx0 + x * cs, sy0 + x * sn, x0, y0s);
                }
            }
        }
    });
    // In place: no second copy of a large picture.
    if (out.format() != outFormat)
        out.convertTo(outFormat);
    return out;
}

int proportionalSide(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return value;
    return int(std::nearbyint(double(value) * numerator / denominator));
}

Qt::Alignment anchorAlignment(int tag)
{
    static const Qt::Alignment columns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment rowsOf[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    const int column = std::clamp(tag / 10, 0, 2), row = std::clamp(tag % 10, 0, 2);
    return columns[column] | rowsOf[row];
}
