#pragma once

#include <QImage>

struct jpeg_decompress_struct;

// The 1/8 picture of a baseline JPEG straight from its DC coefficients.
//
// At 1/8 each 8x8 block becomes one pixel whose value is the block's DC
// coefficient, so the AC coefficients only have to be stepped over. libjpeg
// still decodes each of them fully, which makes a reduced read of a detailed
// baseline photo barely twice as fast as a full one; stepping over them with
// one table look-up per coefficient makes it several times faster.
//
// cinfo must have read the header (jpeg_read_header) from a memory source and
// nothing more; it is not changed. Luma equals libjpeg's own 1/8 output (same
// rounding); chroma comes from the DC value alone where libjpeg runs a 2x2
// inverse DCT on 4:2:0 chroma, a difference below what one output pixel
// shows. The colour conversion is libjpeg's fixed-point one. A null
// picture means "use libjpeg": the file is not a plain 8-bit baseline
// YCbCr or grey JPEG in one interleaved scan, or its data are damaged (libjpeg
// then shows what it can and reports the damage).
QImage DecodeJpegDcOnly(jpeg_decompress_struct *cinfo);
