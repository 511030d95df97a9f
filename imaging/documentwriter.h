#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Pictures saved as one-page documents: PDF through Qt's PDF writer and
// PostScript / Encapsulated PostScript written here (Qt 6 has no PostScript
// output). The page is the picture's size at its resolution (72 dpi when it
// has none). Neither format is read back by the viewer.

QByteArray encodePdf(const QImage &image, QString *error);
// Level 2 PostScript with an EPS bounding box, so the same file serves both
// extensions; colour pictures as RGB, grey ones as one channel.
QByteArray encodePostScript(const QImage &image, const QString &title);
