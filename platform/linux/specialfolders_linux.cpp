/*
 * Maps the program's special folder numbers to Linux folders and back, and lists the roots of the
 * mounted volumes. specialFolderPath is the one place that turns a number into a folder.
 * specialFolderNumber scans the numbers through it, so any path it adds is also found in reverse.
 * Paths pass through cleaned so that they compare equal however they were spelled. driveRootPaths
 * keeps its list in function statics behind a mutex, so it may be called from several threads.
 */
#include "specialfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

namespace {

QString cleaned(const QString &p)
{
    return p.isEmpty() ? QString() : QDir::cleanPath(p);
}

// The first GTK bookmark that is a local folder; the home folder otherwise.
QString favoritesFolder()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile f(config + QStringLiteral("/gtk-3.0/bookmarks"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            const QUrl url(line.section(u' ', 0, 0));
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
                return cleaned(url.toLocalFile());
        }
    }
    return cleaned(QDir::homePath());
}

} // namespace

QString specialFolderPath(int csidl)
{
    switch (csidl) {
    case Csidl::Personal:
        return cleaned(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case Csidl::Favorites:
        return favoritesFolder();
    case Csidl::DesktopDirectory:
        return cleaned(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case Csidl::MyPictures:
        return cleaned(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    case Csidl::Profile:
        return cleaned(QDir::homePath());
    default:
        return QString();
    }
}

bool isVirtualSpecialFolder(int csidl)
{
    return csidl == Csidl::Desktop || csidl == Csidl::Drives;
}

int specialFolderNumber(const QString &path)
{
    const QString p = cleaned(path);
    if (p.isEmpty())
        return Csidl::None;
    // This calls specialFolderPath for every number, so it rereads the bookmarks file each time.
    // The lowest number wins when two folders coincide. For example, if the Documents location
    // resolves to the home folder, the home folder gets Personal (5) rather than Profile (40).
    for (int n = 0; n < Csidl::None; ++n) {
        const QString f = specialFolderPath(n);
        if (!f.isEmpty() && f == p)
            return n;
    }
    return Csidl::None;
}

QString systemFolderPath()
{
    return QStringLiteral("/usr/bin");
}

QString networkNeighbourhoodPath()
{
    return QString();
}

QStringList driveRootPaths()
{
    // Reading the mount table for every classified item would be wasteful;
    // mounts change rarely, so a copy a second old is good enough.
    static QMutex mutex;
    static QStringList roots;
    static qint64 readAt = -1;
    QMutexLocker lock(&mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The list is rebuilt on the first call or when the copy is more than 1000 ms old. "/" always
    // comes first, and volumes whose root duplicates an entry are skipped.
    if (readAt < 0 || now - readAt > 1000) {
        roots = {QStringLiteral("/")};
        for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
            const QString r = cleaned(v.rootPath());
            if (v.isValid() && !r.isEmpty() && !roots.contains(r))
                roots << r;
        }
        readAt = now;
    }
    return roots;
}
