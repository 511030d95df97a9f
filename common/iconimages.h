#pragma once

#include "imagereader.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QIcon;

// Which image of an icon file to show, and icons made into pictures.

// The image of an icon file to show: the widest, and among equally wide ones
// the deepest, of the images listed in params.icons (a width of 0 ends the
// list). 0 when the list is empty.
int bestIconIndex(const ImageParams &params);
// The same, also bounded by the image count in the icon file's own header.
int bestIconIndex(const QString &path, const ImageParams &params);

// The icon drawn at (0, 0) on a picture of its size filled with colour. An
// empty size takes the icon's largest size (32 x 32 when it lists none). Needs
// a running QGuiApplication (icons render through pixmaps).
QImage iconToBitmap(const QIcon &icon, const QColor &colour, QSize size = QSize());
