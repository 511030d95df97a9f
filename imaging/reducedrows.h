#pragma once

#include <QImage>

#include <vector>

// Builds a picture from its rows as a decoder produces them, reduced by
// `scale` as it goes: each pixel of the result is the average of a box of
// scale x scale pixels of the full picture, so a reduced read never holds the
// full-size picture. Rows may come top-down or bottom-up, each row whole, as
// long as the rows of one output row come one after another; rows that never
// come keep the fill colour. At scale 1 the rows are simply copied. Whole
// pixels with alpha are averaged premultiplied, so transparent pixels do not
// tint their neighbours.
class ReducedRows
{
public:
    // format: QImage::Format_RGB32 or Format_ARGB32.
    ReducedRows(int width, int height, int scale, QImage::Format format, QRgb fill);

    bool isNull() const { return m_image.isNull(); }
    int scale() const { return m_scale; }

    // Row y of the full picture, `width` pixels.
    void addRow(int y, const QRgb *row);
    // One 8-bit channel of row y (for planar data): the samples go into the
    // byte of each pixel at bit `shift` (0, 8, 16 or 24); the other bytes stay.
    void addChannelRow(int y, const uchar *samples, int shift);

    // The picture, once every row was given.
    QImage finish();

private:
    void beginRow(int outY, quint32 lanes);
    void flush();

    QImage m_image;
    int m_width = 0;
    int m_height = 0;
    int m_scale = 1;
    int m_pendingY = -1;         // the output row being summed, -1 when none
    quint32 m_lanes = 0;         // the bytes (as bit masks of 0xFF << shift) being summed
    int m_pendingRows = 0;       // full rows summed into it so far
    std::vector<quint32> m_sums; // four lanes per output pixel
    bool m_premultiply = false;  // whole pixels of a picture with alpha
};
