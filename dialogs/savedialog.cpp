/*
 * Turns the list of writable extensions into the save dialog's file types and filters, picks the
 * name and type to propose for a file, and runs the save dialog. saveTypesFor filters a fixed
 * table; saveFilters and saveFilterIndex keep its order, so one index names both a type and its
 * filter text, and proposedSaveName and askSaveFileName pass that index on. askMessage is a plain
 * message box returning the button pressed.
 */
#include "savedialog.h"

#include "filekinds.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

QList<SaveType> saveTypesFor(const QStringList &writable)
{
    // The order here is the filter order. Entries with typeIndex 0 can only be matched by
    // extension, since saveFilterIndex's first loop needs a positive index.
    static const QList<SaveType> all{
        {1, QStringLiteral("TIFF Bitmap"), {"tif", "tiff", "fax"}},
        {2, QStringLiteral("CompuServe Bitmap"), {"gif"}},
        {3, QStringLiteral("JPEG Bitmap"), {"jpg", "jpeg", "jpe", "jif"}},
        {4, QStringLiteral("PaintBrush"), {"pcx"}},
        {5, QStringLiteral("Windows Bitmap"), {"bmp", "dib", "rle"}},
        {6, QStringLiteral("Windows Icon"), {"ico"}},
        {7, QStringLiteral("Portable Network Graphics"), {"png"}},
        {8, QStringLiteral("Targa Bitmap"), {"tga", "targa", "vda", "icb", "vst", "pix"}},
        {9,
         QStringLiteral("Portable Pixmap, GrayMap, BitMap"),
         {"pxm", "pnm", "ppm", "pgm", "pbm"}},
        {10, QStringLiteral("Wireless Bitmap"), {"wbmp"}},
        {11, QStringLiteral("JPEG2000"), {"jp2"}},
        {12, QStringLiteral("JPEG2000 Code Stream"), {"j2k", "jpc", "j2c"}},
        {13, QStringLiteral("PostScript"), {"ps", "eps"}},
        {14, QStringLiteral("Adobe PDF"), {"pdf"}},
        {15, QStringLiteral("Multipage PCX"), {"dcx"}},
        {16, QStringLiteral("Video for Windows"), {"avi"}},
        {0, QStringLiteral("WebP"), {"webp"}},
        {0, QStringLiteral("AVIF"), {"avif"}},
        {0, QStringLiteral("JPEG XL"), {"jxl"}},
        {0, QStringLiteral("Windows Cursor"), {"cur"}},
        {0, QStringLiteral("X11 Bitmap"), {"xbm"}},
        {0, QStringLiteral("X11 Pixmap"), {"xpm"}},
    };
    QList<SaveType> result;
    // t is a copy, so trimming leaves the table intact. Matching is exact and case-sensitive: JPEG
    // with only "jpg" and "jpeg" writable keeps those two, and a type left with none is dropped.
    for (SaveType t : all) {
        t.extensions.removeIf([&](const QString &e) { return !writable.contains(e); });
        if (!t.extensions.isEmpty())
            result << t;
    }
    return result;
}

QStringList saveFilters(const QList<SaveType> &types)
{
    QStringList filters;
    for (const SaveType &t : types) {
        QStringList globs;
        for (const QString &e : t.extensions)
            globs << QStringLiteral("*.") + e;
        filters << QStringLiteral("%1 (%2)").arg(t.caption, globs.join(u' '));
    }
    return filters;
}

int saveFilterIndex(const QList<SaveType> &types, const QString &fileName)
{
    // A non-positive saveTypeIndex never matches, so the search falls through to the extension.
    const int typeIndex = saveTypeIndex(fileName);
    for (int i = 0; i < types.size(); ++i)
        if (typeIndex > 0 && types.at(i).typeIndex == typeIndex)
            return i;
    // Lower-cased suffix after the last dot: "scan.TIFF" gives "tiff".
    const QString ext = QFileInfo(fileName).suffix().toLower();
    for (int i = 0; i < types.size(); ++i)
        if (types.at(i).extensions.contains(ext))
            return i;
    return -1;
}

QString proposedSaveName(const QList<SaveType> &types, const QString &path, int *filterIndex)
{
    const QFileInfo info(path);
    // The filter may be found through saveTypeIndex even when the extension itself is not
    // writable; then only the extension is replaced below.
    int filter = saveFilterIndex(types, info.fileName());
    QString name = info.fileName();
    const QString ext = info.suffix().toLower();
    const bool writable = std::any_of(
        types.begin(), types.end(), [&](const SaveType &t) { return t.extensions.contains(ext); });
    if (!writable) {
        if (filter < 0)
            filter = saveFilterIndex(types, QStringLiteral("a.png"));
        // Example: "shot.heic" with no HEIC type gets the PNG filter and becomes "shot.png";
        // completeBaseName keeps inner dots, so "a.b.heic" becomes "a.b.png".
        name = info.completeBaseName() + u'.' + types.value(filter).extensions.value(0);
    }
    *filterIndex = filter;
    return name;
}

QString askSaveFileName(QWidget *parent, const QString &folder, const QString &name,
                        const QStringList &filters, int filterIndex)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(folder);
    dialog.setNameFilters(filters);
    // An out-of-range index, such as -1 from saveFilterIndex, leaves the dialog's own default
    // filter.
    if (filterIndex >= 0 && filterIndex < filters.size())
        dialog.selectNameFilter(filters.at(filterIndex));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString file = dialog.selectedFiles().constFirst();
    // From "JPEG Bitmap (*.jpg *.jpeg)" the scan stops at the space after "jpg", and mid starts at
    // star + 1 to keep the dot, so "holiday" becomes "holiday.jpg".
    if (QFileInfo(file).suffix().isEmpty()) {
        const QString filter = dialog.selectedNameFilter();
        const qsizetype star = filter.indexOf(QLatin1String("*."));
        if (star >= 0) {
            qsizetype end = star + 2;
            while (end < filter.size() && filter.at(end).isLetterOrNumber())
                ++end;
            file += filter.mid(star + 1, end - star - 1);
        }
    }
    return file;
}

QMessageBox::StandardButton askMessage(QWidget *parent, QMessageBox::Icon icon,
                                       const QString &caption, const QString &text,
                                       QMessageBox::StandardButtons buttons)
{
    // exec returns the pressed standard button's value, cast back to the enum.
    QMessageBox box(icon, caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}
