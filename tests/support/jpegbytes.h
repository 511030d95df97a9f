/*
 * Encodes a QImage to JPEG bytes in memory with libjpeg, so tests get files with a chosen
 * per-component sampling, greyscale, restart interval, progressive scans and quality. The picture
 * is converted to packed RGB888 and fed to libjpeg one row at a time. jpeg_set_defaults has to run
 * before the colour space, quality, sampling and restart settings, since it would overwrite them.
 * The compressed bytes are copied into a QByteArray, and the buffer libjpeg allocated is freed.
 */
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// JPEG files made in memory by tests, with the layout a test needs: the
// sampling of each component, grey, restart intervals, progressive scans.
struct TestJpegLayout
{
    int sampling[3][2] = {{1, 1}, {1, 1}, {1, 1}}; // horizontal, vertical per component
    bool grey = false;
    int restart = 0; // MCUs per restart interval
    bool progressive = false;
    int quality = 90;
};

inline QByteArray encodeTestJpeg(const QImage &source, const TestJpegLayout &layout)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (layout.grey)
        jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, layout.quality, TRUE);
    // Greyscale leaves a single component, so only the first sampling pair is used then; the bound
    // also never reads past the three pairs the layout holds.
    for (int i = 0; i < c.num_components && i < 3; ++i) {
        c.comp_info[i].h_samp_factor = layout.sampling[i][0];
        c.comp_info[i].v_samp_factor = layout.sampling[i][1];
    }
    c.restart_interval = unsigned(layout.restart);
    if (layout.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uchar *>(image.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return out;
}
