/*
 * Maps a start argument to an absolute, cleaned path, or an empty string when it names nothing
 * openable; non-local file: URLs, NUL characters and relative paths without an absolute working
 * folder are refused.
 */
#include "startpath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString openablePath(const QString &argument, const QString &workingFolder)
{
    QString path = argument;
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        path = url.isLocalFile() ? url.toLocalFile() : QString();
    }
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    if (QDir::isRelativePath(path)) {
        if (workingFolder.isEmpty() || QDir::isRelativePath(workingFolder))
            return QString();
        path = QDir(workingFolder).filePath(path);
    }
    const QFileInfo info(QDir::cleanPath(path));
    // A pipe or a device would hold up whoever reads it.
    if (!(info.isDir() && info.isExecutable()) && !info.isFile())
        return QString();
    if (!info.isReadable())
        return QString();
    return info.absoluteFilePath();
}
