#pragma once

#include <QImage>
#include <QSize>

// Resampling a picture to another size with a windowed filter, for shrinking
// and enlarging alike. Colours are filtered premultiplied by their alpha, so
// transparent pixels never bleed their hidden colour into the edges. Rows are
// spread over the global thread pool for large pictures.

enum class ResampleFilter
{
    Bilinear, // triangle, reach 1 (fast, for previews)
    Bicubic,  // Catmull-Rom (a = -0.5), reach 2
    Lanczos3, // windowed sinc, reach 3 (sharpest)
};

// The size a resample to width x height gives, where -1 for one side keeps
// the proportions: that side is the other * old / old, rounded down, at least
// 1. An invalid answer (both -1, or a side below 1) is the old size.
QSize resampledSize(const QSize &old, int width, int height);

// The picture at size (see resampledSize() for -1). The result is
// Format_ARGB32 when the source has alpha, else Format_RGB32; a null image
// for a null source or when memory runs out.
QImage resampleImage(const QImage &image, int width, int height,
                     ResampleFilter filter = ResampleFilter::Lanczos3);
