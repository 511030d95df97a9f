#pragma once

#include <QByteArray>
#include <QImage>

// Embedded ICC profiles: pictures are converted to sRGB once, while they are
// read, so everything downstream (views, thumbnails, the cache) sees the same
// colours whatever the file's colour space was.

// Converts the picture to sRGB by the given profile, or by the colour space
// the decoder attached when icc is empty. The picture is left as it is when
// there is no profile, when it is already sRGB, or when the profile cannot be
// used (a broken profile never fails the read).
void convertToSrgb(QImage &image, const QByteArray &icc = QByteArray());

// A picture whose 32-bit pixels hold C, M, Y, K bytes (as the JPEG decoder
// leaves them) becomes an RGB32 picture, through the CMYK profile when one is
// given. Adobe's CMYK JPEGs store the inks inverted.
void convertCmykToRgb(QImage &image, bool inverted, const QByteArray &icc = QByteArray());

// A picture whose 32-bit pixels hold CIE L*a*b* bytes (L in red, a in green,
// b in blue, as Photoshop stores 8-bit Lab) becomes an sRGB picture.
void convertLabToRgb(QImage &image);
