#pragma once

#include "selection.h"

#include <QColor>
#include <QImage>
#include <QSize>

// The editor's adjustments as value-in, value-out functions: the same call
// makes the live preview of the adjustment dialog and changes the document on
// OK. The picture work is spread over row bands on the global thread pool.

// One page of the adjustment dialog and its values.
struct Adjustment
{
    enum class Page
    {
        Rotate,   // flips, then a turn by angle degrees
        Contrast, // contrast, then brightness
        Rgb,      // red, green and blue shifts
        Hsl,      // hue, saturation and luminosity
    };
    Page page = Page::Rotate;
    bool flipHorizontal = false;
    bool flipVertical = false;
    double angle = 0; // degrees, counter-clockwise
    int contrast = 0; // -100..100
    int brightness = 0;
    int red = 0; // -255..255
    int green = 0;
    int blue = 0;
    int hue = 0; // -100..100 of 360 degrees
    int saturation = 0;
    int luminosity = 0;

    // True when applying the page changes nothing.
    bool isIdentity() const;
};

// Applies the page's operations to image. The colour pages change only the
// selected area (all of it without a selection); flips and the turn always
// take the whole picture. Exposed corners of a turn take background. A null
// image gives a null image.
QImage applyAdjustment(const QImage &image, const Adjustment &adjustment,
                       const Selection &selection, const QColor &background);

// Rotation by any angle in degrees, counter-clockwise for positive angles,
// sampled bilinearly so edges are smooth. The canvas grows to hold the turned
// picture; the corners it exposes take background, blended into the
// picture's edges. Right angles are turned exactly.
QImage rotateImage(const QImage &image, double angle, const QColor &background);

// The other side of a size kept in proportion: value * numerator /
// denominator rounded to the nearest whole number, halves to even.
int proportionalSide(int value, int numerator, int denominator);

// The anchor buttons of the canvas resize carry 10 * column + row (column 0
// left .. 2 right, row 0 top .. 2 bottom); this is where the old picture
// sits on the new canvas.
Qt::Alignment anchorAlignment(int tag);
