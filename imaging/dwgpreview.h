#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The preview picture a DWG drawing carries. The drawing itself is not read.

struct DwgPreview
{
    QByteArray bitmap; // a complete Windows bitmap file; empty when there is none
    QString error;     // why there is none
    bool ok() const { return !bitmap.isEmpty(); }
};
// The preview a drawing carries (a bitmap, or from 2013 on a PNG, which is
// converted), as a complete bitmap file.
DwgPreview readDwgPreview(const QString &path);
// The preview as a picture; image is left untouched when there is none.
bool loadDwgPreview(QImage &image, const QString &path, QString *error = nullptr);
// Writes the preview to a file in the format of its extension.
bool saveDwgPreview(const QString &dwgPath, const QString &outPath, QString *error = nullptr);
