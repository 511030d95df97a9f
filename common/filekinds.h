#pragma once

#include <QString>

// What a path names, told from its name (and for folders, from the file
// system), and which save filter fits a file name. Safe on any thread.

// What a path names; the browser stores these as the letters A, B, C, D and F.
enum PathKindValue
{
    PathDriveRoot = 0,
    PathFolder = 1,
    PathImage = 2,
    PathDwg = 3,
    PathOther = 4,
};

// 0 drive root, 1 folder, 2 readable image, 3 DWG drawing, 4 anything else
// (including a path that does not exist). The folder test comes first.
int pathKind(const QString &path);
// The extension of the file name (from its last dot, dot included) equals
// ".dwg" / ".ico", without regard to case.
bool isDwgFile(const QString &path);
bool isIcoFile(const QString &path);
// The 1-based position of the save filter that fits the name's extension
// (1 TIFF, 2 GIF, 3 JPEG, 4 PCX, 5 BMP, 6 ICO, 7 PNG, 8 TGA, 9 PNM, 10 WBMP,
// 11 JP2, 12 J2K, 13 PS/EPS, 14 PDF, 15 DCX, 16 AVI), 0 when none fits.
int saveTypeIndex(const QString &fileName);
