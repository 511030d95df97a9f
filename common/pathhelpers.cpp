#include "pathhelpers.h"

#include "specialfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr QChar Sep = u'/';
}

QString ProgramFolder()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!QCoreApplication::instance())
        dir = QFileInfo(dir).absolutePath();
    return IncludeSlash(dir.isEmpty() ? QDir::currentPath() : dir);
}

QString IncludeSlash(const QString &s)
{
    if (s.isEmpty() || s.endsWith(Sep))
        return s;
    return s + Sep;
}

QString ExcludeSlash(const QString &s)
{
    if (s.endsWith(Sep))
        return s.left(s.size() - 1);
    return s;
}

bool IsDriveRoot(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (path == QStringLiteral("/"))
        return true;
    return DriveRootPaths().contains(ExcludeSlash(path));
}

QString SystemFolder()
{
    return ExcludeSlash(SystemFolderPath());
}

QString SystemFolderSlash()
{
    return IncludeSlash(SystemFolderPath());
}

QString NetHoodFolder()
{
    return NetworkNeighbourhoodPath();
}

QString DataFolder(DataKind kind)
{
    const QString override = qEnvironmentVariable("ORVANE_HOME");
    if (!override.isEmpty()) {
        QDir().mkpath(override);
        return IncludeSlash(QDir(override).absolutePath());
    }
    const QString program = ProgramFolder();
    const bool systemFolder = program.startsWith(QStringLiteral("/usr/")) ||
                              program.startsWith(QStringLiteral("/bin/")) ||
                              program.startsWith(QStringLiteral("/opt/"));
    if (!systemFolder && QFileInfo(program).isWritable())
        return program;
    const auto location = kind == DataKind::Settings ? QStandardPaths::GenericConfigLocation
                                                     : QStandardPaths::GenericCacheLocation;
    const QString dir = QStandardPaths::writableLocation(location) + QStringLiteral("/orvane");
    QDir().mkpath(dir);
    return IncludeSlash(dir);
}
