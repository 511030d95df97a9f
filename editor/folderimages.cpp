#include "folderimages.h"

#include "imagereader.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QStringList folderFileNames(const QString &folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = naturalCompare(a, b);
        // Names that differ only in case keep a fixed order.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

int naturalCompare(const QString &a, const QString &b)
{
    // Runs of digits compare by their value, everything else by letter
    // without regard to case. Done by hand: the collator gives up numeric
    // order under the C locale.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && b.at(sj) == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c;
            // "01" after "1": fewer leading zeros first.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

namespace {

QString stepInFolder(const QString &path, bool forward)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QStringList names = folderFileNames(folder);
    const qsizetype own = names.indexOf(info.fileName());
    if (own < 0)
        return {};
    const QDir dir(folder);
    if (forward) {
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
