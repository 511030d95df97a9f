#include "filekinds.h"

#include "imagereader.h"
#include "pathhelpers.h"

#include <QFileInfo>

namespace {

// The extension of the file name with its dot, or empty: from the last dot of
// the last path component.
QString fileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return QString();
    return path.mid(dot);
}

} // namespace

bool isDwgFile(const QString &path)
{
    return fileExtension(path).compare(QLatin1String(".dwg"), Qt::CaseInsensitive) == 0;
}

bool isIcoFile(const QString &path)
{
    return fileExtension(path).compare(QLatin1String(".ico"), Qt::CaseInsensitive) == 0;
}

int pathKind(const QString &path)
{
    if (path.isEmpty())
        return PathOther;
    if (QFileInfo(path).isDir())
        return isDriveRoot(path) ? PathDriveRoot : PathFolder;
    if (isReadableImage(path))
        return PathImage;
    if (isDwgFile(path))
        return PathDwg;
    return PathOther;
}

int saveTypeIndex(const QString &fileName)
{
    struct Row
    {
        const char *list;
        bool contained; // the key may occur anywhere in the list; otherwise it must equal it
    };
    // In the order of the save dialog's filters.
    static constexpr Row rows[] = {
        {"TIF;TIFF;FAX;", true},
        {"GIF;", false},
        {"JPG;JPEG;JPE;", true},
        {"PCX;", false},
        {"BMP;DIB;RLE;", true},
        {"ICO;", false},
        {"PNG;", false},
        {"TGA;TARGA;VDA;ICB;VST;PIX;", true},
        {"PXM;PPM;PGM;PBM;", true},
        {"WBMP;", false},
        {"JP2;", false},
        {"J2K;JPC;J2C;", true},
        {"PS;EPS;", true},
        {"PDF;", false},
        {"DCX;", false},
        {"AVI;", false},
    };
    const QString ext = fileExtension(fileName).toUpper();
    if (ext.isEmpty())
        return 0;
    // A tail of a listed extension matches too ("IF;" finds TIFF), as does a
    // bare dot (";"); the save dialog has always behaved that way.
    const QString key = ext.mid(1) + u';';
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const QLatin1String list(rows[i].list);
        if (rows[i].contained ? QString(list).contains(key) : key == list)
            return i + 1;
    }
    return 0;
}
