/*
 * Builds a picture reduced by m_scale from rows fed one at a time. Each full-size row, or one byte
 * plane of it, is added into m_sums under the output row it falls in. Those sums are averaged into
 * that output row when the output row changes, when the set of bytes being summed changes, or at
 * finish(). beginRow() decides when to flush, and flush() writes the averages and clears the sums.
 * At scale 1 rows go straight into the image and no sums are kept. finish() must come last, or the
 * final output row is never written.
 */
#include "reducedrows.h"

#include <algorithm>

namespace {
// Per output pixel: blue, green, red (premultiplied for whole pixels with
// alpha), alpha, then plain blue, green and red.
constexpr int kLanes = 7;
} // namespace

ReducedRows::ReducedRows(int width, int height, int scale, QImage::Format format, QRgb fill)
    : m_width(width), m_height(height), m_scale(std::max(1, scale))
{
    if (width <= 0 || height <= 0)
        return;
    // Rounded up, so a partial box at the right or bottom edge still gets a pixel: width 10 at
    // scale 4 gives 3 columns, the last averaging only 2.
    const int w = (width + m_scale - 1) / m_scale;
    const int h = (height + m_scale - 1) / m_scale;
    m_image = QImage(w, h, format);
    if (m_image.isNull())
        return;
    m_image.fill(fill);
    if (m_scale > 1)
        m_sums.assign(size_t(w) * kLanes, 0);
    m_premultiply = m_image.hasAlphaChannel();
}

void ReducedRows::beginRow(int outY, quint32 lanes)
{
    // A new output row or a different byte set ends the previous sums, which are written out
    // first.
    if (outY != m_pendingY || lanes != m_lanes) {
        flush();
        m_pendingY = outY;
        m_lanes = lanes;
    }
    ++m_pendingRows;
}

void ReducedRows::addRow(int y, const QRgb *row)
{
    if (m_image.isNull() || y < 0 || y >= m_height)
        return;
    if (m_scale == 1) {
        std::copy(row, row + m_width, reinterpret_cast<QRgb *>(m_image.scanLine(y)));
        return;
    }
    beginRow(y / m_scale, 0xFFFFFFFFu);
    quint32 *sum = m_sums.data();
    for (int x = 0; x < m_width; ++x) {
        quint32 *s = sum + size_t(x / m_scale) * kLanes;
        const QRgb c = row[x];
        // Without alpha the weight is 1, so lanes 0 to 2 hold the same plain sums as lanes 4 to 6.
        const quint32 a = m_premultiply ? c >> 24 : 1;
        s[0] += (c & 0xFF) * a;
        s[1] += ((c >> 8) & 0xFF) * a;
        s[2] += ((c >> 16) & 0xFF) * a;
        s[3] += c >> 24;
        // Plain sums too, for boxes that turn out wholly transparent.
        s[4] += c & 0xFF;
        s[5] += (c >> 8) & 0xFF;
        s[6] += (c >> 16) & 0xFF;
    }
}

void ReducedRows::addChannelRow(int y, const uchar *samples, int shift)
{
    if (m_image.isNull() || y < 0 || y >= m_height || shift < 0 || shift > 24 || shift % 8)
        return;
    if (m_scale == 1) {
        auto *px = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        const quint32 mask = ~(0xFFu << shift);
        for (int x = 0; x < m_width; ++x)
            px[x] = (px[x] & mask) | quint32(samples[x]) << shift;
        return;
    }
    beginRow(y / m_scale, 0xFFu << shift);
    // shift / 8 picks lane 0 to 3, the byte order of a pixel (blue, green, red, alpha); lanes 4 to
    // 6 stay unused, and since m_lanes is not the full mask, flush() takes its unweighted path.
    quint32 *sum = m_sums.data() + shift / 8;
    for (int x = 0; x < m_width; ++x)
        sum[size_t(x / m_scale) * kLanes] += samples[x];
}

void ReducedRows::flush()
{
    if (m_pendingY < 0 || m_pendingRows == 0) {
        m_pendingY = -1;
        m_pendingRows = 0;
        return;
    }
    auto *px = reinterpret_cast<QRgb *>(m_image.scanLine(m_pendingY));
    const int outW = m_image.width();
    for (int x = 0; x < outW; ++x) {
        // The last column's box may be narrower, and m_pendingRows counts only the rows that came,
        // so n is the number of pixels actually summed.
        const quint32 cols = quint32(std::min(m_scale, m_width - x * m_scale));
        const quint32 n = cols * quint32(m_pendingRows);
        quint32 *s = m_sums.data() + size_t(x) * kLanes;
        quint32 value = 0;
        if (m_premultiply && m_lanes == 0xFFFFFFFFu) {
            // Colour weighted by alpha, then divided by the alpha's sum; a
            // wholly transparent box keeps its plain average (a reader may
            // still decide the alpha meant nothing).
            const quint32 alphaSum = s[3];
            for (int lane = 0; lane < 3; ++lane) {
                const quint32 c =
                    alphaSum ? (s[lane] + alphaSum / 2) / alphaSum : (s[4 + lane] + n / 2) / n;
                value |= c << (8 * lane);
            }
            value |= ((alphaSum + n / 2) / n) << 24;
        } else {
            for (int lane = 0; lane < 4; ++lane)
                value |= ((s[lane] + n / 2) / n) << (8 * lane);
        }
        // Only the summed bytes are replaced, so a channel row leaves the pixel's other channels
        // as earlier rows set them.
        px[x] = (px[x] & ~m_lanes) | (value & m_lanes);
        std::fill(s, s + kLanes, 0u);
    }
    m_pendingY = -1;
    m_pendingRows = 0;
}

QImage ReducedRows::finish()
{
    flush();
    return m_image;
}
