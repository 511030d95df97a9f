/*
 * Works out the folders both programs rely on: the executable's folder, the system folder, drive
 * roots and the folder for the program's own files. includeSlash and excludeSlash add or strip the
 * trailing separator that the others put on or compare without. dataFolder tries the ORVANE_HOME
 * variable first, then the program folder, then the per-user standard folder, and creates the
 * folder itself in the first and last cases.
 */
#include "pathhelpers.h"

#include "specialfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr QChar Sep = u'/';
}

QString programFolder()
{
    // Without an application object, the /proc/self/exe link names the executable file itself, so
    // the next step cuts it down to its folder. applicationDirPath already gives the folder.
    QString dir = QCoreApplication::instance()
                      ? QCoreApplication::applicationDirPath()
                      : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!QCoreApplication::instance())
        dir = QFileInfo(dir).absolutePath();
    // Falls back to the current folder when neither source yields a path, for instance with no
    // application object and an unreadable link.
    return includeSlash(dir.isEmpty() ? QDir::currentPath() : dir);
}

QString includeSlash(const QString &s)
{
    // An empty string stays empty, so includeSlash never turns it into "/", the root.
    if (s.isEmpty() || s.endsWith(Sep))
        return s;
    return s + Sep;
}

QString excludeSlash(const QString &s)
{
    // Only one separator is removed: "a//" gives "a/", and "/" gives an empty string.
    if (s.endsWith(Sep))
        return s.left(s.size() - 1);
    return s;
}

bool isDriveRoot(const QString &path)
{
    if (path.isEmpty())
        return false;
    // "/" is tested here because excludeSlash would turn it into an empty string before the lookup
    // below.
    if (path == QStringLiteral("/"))
        return true;
    return driveRootPaths().contains(excludeSlash(path));
}

QString systemFolder()
{
    return excludeSlash(systemFolderPath());
}

QString systemFolderSlash()
{
    return includeSlash(systemFolderPath());
}

QString netHoodFolder()
{
    return networkNeighbourhoodPath();
}

QString dataFolder(DataKind kind)
{
    const QString override = qEnvironmentVariable("ORVANE_HOME");
    if (!override.isEmpty()) {
        QDir().mkpath(override);
        return includeSlash(QDir(override).absolutePath());
    }
    const QString program = programFolder();
    // Install prefixes count as system folders even when writable (for instance when run as root),
    // so the program's files go to the per-user folder instead.
    const bool systemFolder = program.startsWith(QStringLiteral("/usr/")) ||
                              program.startsWith(QStringLiteral("/bin/")) ||
                              program.startsWith(QStringLiteral("/opt/"));
    if (!systemFolder && QFileInfo(program).isWritable())
        return program;
    // Settings go to the configuration location and every other kind goes to the cache location.
    const auto location = kind == DataKind::Settings ? QStandardPaths::GenericConfigLocation
                                                     : QStandardPaths::GenericCacheLocation;
    const QString dir = QStandardPaths::writableLocation(location) + QStringLiteral("/orvane");
    QDir().mkpath(dir);
    return includeSlash(dir);
}
