#pragma once

#include <QByteArray>
#include <QImage>

// A GIF89a writer (Qt has none): pictures of up to 256 colours keep their
// exact colours; others are reduced by median cut with Floyd-Steinberg
// dithering. Pixels under half transparent become the transparent colour.
QByteArray encodeGif(const QImage &image);
