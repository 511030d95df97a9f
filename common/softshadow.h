#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The soft drop shadow of thumbnail cells and previews, and the colour blend
// it is made of. drawSoftShadow paints, so it runs where its painter lives.

// fore over back at alpha 0..255, each channel rounded to the nearest (ties to
// even); the result is opaque.
QRgb blendColor(QRgb fore, QRgb back, int alpha);
// The drop shadow to the right of and below rect (the usual exclusive right
// and bottom), depth rings fading outwards, blended over what lies there. The
// caller draws the frame afterwards.
void drawSoftShadow(QPainter &painter, const QRect &rect, int depth, const QColor &colour);
