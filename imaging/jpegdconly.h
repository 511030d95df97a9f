#pragma once

#include <QImage>

struct jpeg_decompress_struct;

// The 1/8 picture of a baseline JPEG straight from its DC coefficients.
//
// At 1/8 each 8x8 block becomes one pixel whose value is the block's DC
// coefficient, so the AC coefficients only have to be stepped over. libjpeg
// still decodes each of them fully, which makes a reduced read of a detailed
// baseline photo barely twice as fast as a full one; stepping over them,
// often several per table look-up, makes it several times faster.
//
// cinfo must have read the header (jpeg_read_header) from a memory source and
// nothing more; it is not changed. Luma equals libjpeg's own 1/8 output (same
// rounding), and so does chroma except in 4:2:0 files: libjpeg enlarges their
// chroma by a 2x2 inverse DCT, which needs the chroma blocks decoded in full
// (that costs a third of the gain), while here it is the block's DC value,
// so colour is averaged over 16x16 pixels instead of 8x8 - nothing that shows
// at the sizes such reads are made for. The colour conversion is libjpeg's
// fixed-point one. A null
// picture means "use libjpeg": the file is not a plain 8-bit baseline
// YCbCr or grey JPEG in one interleaved scan, or its data are damaged (libjpeg
// then shows what it can and reports the damage).
QImage decodeJpegDcOnly(jpeg_decompress_struct *cinfo);
