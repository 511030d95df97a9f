/*
 * Lists a folder's regular files in natural name order, then steps from a file to its nearest
 * neighbour that isReadableImage accepts; both public steppers share one helper, which relists the
 * folder on every call.
 */
#include "folderimages.h"

#include "imagereader.h"
#include "naturalorder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QStringList folderFileNames(const QString &folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    // No QDir sort is asked for, because the natural sort below sets the order.
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

namespace {

QString stepInFolder(const QString &path, bool forward)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QStringList names = folderFileNames(folder);
    // A file name missing from the listing, such as a deleted file, gets no neighbour.
    const qsizetype own = names.indexOf(info.fileName());
    if (own < 0)
        return {};
    const QDir dir(folder);
    if (forward) {
        // Unreadable names are skipped: from a.png in a.png, notes.txt, b.png the next is b.png.
        for (qsizetype i = own + 1; i < names.size(); ++i)
            if (isReadableImage(names.at(i)))
                return dir.filePath(names.at(i));
    } else {
        for (qsizetype i = own - 1; i >= 0; --i)
            if (isReadableImage(names.at(i)))
                return dir.filePath(names.at(i));
    }
    return {};
}

} // namespace

QString nextImageInFolder(const QString &path)
{
    return stepInFolder(path, true);
}

QString priorImageInFolder(const QString &path)
{
    return stepInFolder(path, false);
}
