#pragma once

#include "selection.h"

#include <QColor>
#include <QImage>

// Image processing as value-in, value-out functions, safe on any thread.
//
// Each colour operation and filter takes a Selection: with a selection only
// the selected pixels change, without one (an empty Selection) the whole
// picture does. Pixels outside the selection come back bit for bit as they
// were. The result is Format_ARGB32 when the source has an alpha channel,
// otherwise Format_RGB32; a null image gives a null image, and so does a
// failure (no memory for the result), which callers treat as "no change". The work is
// spread over rows on the global thread pool, so a 24 MP photo takes a
// fraction of a second.

// Colour operations and filters (limited to the selection).
QImage negative(const QImage &image, const Selection &sel = {});
// Luminance with the usual weights (11 R, 16 G, 5 B of 32): r == g == b after.
QImage convertToGray(const QImage &image, const Selection &sel = {});
// Histogram equalisation of each colour channel, counted and applied over
// the selected pixels only.
QImage histAutoEqualize(const QImage &image, const Selection &sel = {});
// Gaussian blur; radius in pixels (the kernel reaches radius pixels out, sigma
// = radius / 2). Edges repeat the border pixels. radius <= 0 changes nothing.
QImage blur(const QImage &image, double radius, const Selection &sel = {});

// A 3 x 3 convolution: result = sum(kernel * neighbourhood) / divisor + bias,
// per colour channel, clamped to 0..255; alpha is kept. Border pixels repeat.
struct Kernel3x3
{
    int k[9];
    int divisor = 1;
    int bias = 0;
};
Kernel3x3 edgesKernel();  // 1 1 1 / 1 -8 1 / 1 1 1, divisor 1
Kernel3x3 embossKernel(); // -1 0 1 / -1 1 1 / -1 0 1, divisor 1
QImage applyFilter(const QImage &image, const Kernel3x3 &kernel, const Selection &sel = {});

// Takes the red out of red-dominant pixels (red well above both green and
// blue): red becomes the mean of green and blue. Other pixels stay.
QImage removeRedEyes(const QImage &image, const Selection &sel = {});
// True for the pixels RemoveRedEyes changes.
bool isRedEyePixel(QRgb c);

// Contrast about mid-grey; amount -100..100, 0 leaves the picture unchanged,
// -100 makes it flat grey.
QImage contrast(const QImage &image, int amount, const Selection &sel = {});
// Brightness that moves the mid-tones most and the extremes (0 and 255) not
// at all; amount -100..100, 0 leaves the picture unchanged.
QImage intensity(const QImage &image, int amount, const Selection &sel = {});
// Adds dr, dg, db to the channels, clamped to 0..255.
QImage intensityRGBall(const QImage &image, int dr, int dg, int db, const Selection &sel = {});
// Hue + hue/360 of a turn (wrapping), saturation + sat/100 and luminosity +
// lum/100 of their full scale, each clamped. (0, 0, 0) changes nothing.
QImage hsLvar(const QImage &image, int hue, int saturation, int luminosity,
              const Selection &sel = {});

// Fills the selected area with colour (the whole picture without selection).
QImage clearSel(const QImage &image, const Selection &sel, const QColor &colour);
// The selected area cut out: the selection's bounds, with what lies outside
// the shape filled with background. The whole picture without selection.
QImage copySelection(const QImage &image, const Selection &sel, const QColor &background);
// Every pixel of exactly that colour (alpha ignored) becomes fully transparent.
QImage setTransparentColor(const QImage &image, const QColor &colour);
// Drops the alpha channel, mixing each pixel onto background:
// channel = bg + (c - bg) * a / 256 in integers, with alpha 0..255 stretched
// to a = 0..256 so that opaque pixels keep their colour.
QImage mergeAlpha(const QImage &image, const QColor &background);

// Geometry (always the whole picture).
QImage turnLeft(const QImage &image);                        // 90 degrees counter-clockwise, exact
QImage turnRight(const QImage &image);                       // 90 degrees clockwise, exact
QImage flip(const QImage &image, Qt::Orientation direction); // Horizontal mirrors left-right
// Rotation by any angle in degrees, counter-clockwise for positive angles,
// antialiased. The canvas grows to hold the turned picture; the exposed
// corners take background. Right angles are turned exactly.
QImage rotate(const QImage &image, double angle, const QColor &background);
// Resampling with a bilinear-quality filter. A side of -1 keeps the
// proportions: the other side * old / old, rounded down, at least 1.
// Sizes below 1 or both -1 give a copy of the picture.
QImage resample(const QImage &image, int width, int height);
// A new canvas of width x height without scaling: the old picture is placed
// by the alignment (Qt::AlignLeft/HCenter/Right with Top/VCenter/Bottom) and
// cropped where it does not fit; the new area takes fill.
QImage resizeCanvas(const QImage &image, int width, int height, Qt::Alignment align,
                    const QColor &fill);
// A soft drop shadow from the picture's alpha (its whole rectangle when it
// has none): blurred by radius, moved by the offsets, in colour at intensity
// percent (0..100). The canvas grows to hold the shadow, so the result has
// transparency around the picture.
QImage addSoftShadow(const QImage &image, int radius, int offsetX, int offsetY,
                     const QColor &colour = Qt::black, int intensity = 100);
