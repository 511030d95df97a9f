#include "folderimages.h"

#include "imagereader.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QStringList FolderFileNames(const QString &folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        // Names that differ only in case keep a fixed order.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

namespace {

QString stepInFolder(const QString &path, bool forward)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QStringList names = FolderFileNames(folder);
    const qsizetype own = names.indexOf(info.fileName());
    if (own < 0)
        return {};
    const QDir dir(folder);
    if (forward) {
        for (qsizetype i = own + 1; i < names.size(); ++i)
            if (IsReadableImage(names.at(i)))
                return dir.filePath(names.at(i));
    } else {
        for (qsizetype i = own - 1; i >= 0; --i)
            if (IsReadableImage(names.at(i)))
                return dir.filePath(names.at(i));
    }
    return {};
}

} // namespace

QString NextImageInFolder(const QString &path)
{
    return stepInFolder(path, true);
}

QString PriorImageInFolder(const QString &path)
{
    return stepInFolder(path, false);
}
