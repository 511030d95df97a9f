#include "reducedrows.h"

#include <algorithm>

ReducedRows::ReducedRows(int width, int height, int scale, QImage::Format format, QRgb fill)
    : m_width(width), m_height(height), m_scale(std::max(1, scale))
{
    if (width <= 0 || height <= 0)
        return;
    const int w = (width + m_scale - 1) / m_scale;
    const int h = (height + m_scale - 1) / m_scale;
    m_image = QImage(w, h, format);
    if (m_image.isNull())
        return;
    m_image.fill(fill);
    if (m_scale > 1)
        m_sums.assign(size_t(w) * 4, 0);
}

void ReducedRows::beginRow(int outY, quint32 lanes)
{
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
        quint32 *s = sum + size_t(x / m_scale) * 4;
        const QRgb c = row[x];
        s[0] += c & 0xFF;
        s[1] += (c >> 8) & 0xFF;
        s[2] += (c >> 16) & 0xFF;
        s[3] += c >> 24;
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
    quint32 *sum = m_sums.data() + shift / 8;
    for (int x = 0; x < m_width; ++x)
        sum[size_t(x / m_scale) * 4] += samples[x];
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
        const quint32 cols = quint32(std::min(m_scale, m_width - x * m_scale));
        const quint32 n = cols * quint32(m_pendingRows);
        quint32 *s = m_sums.data() + size_t(x) * 4;
        quint32 value = 0;
        for (int lane = 0; lane < 4; ++lane)
            value |= ((s[lane] + n / 2) / n) << (8 * lane);
        px[x] = (px[x] & ~m_lanes) | (value & m_lanes);
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    m_pendingY = -1;
    m_pendingRows = 0;
}

QImage ReducedRows::finish()
{
    flush();
    return m_image;
}
