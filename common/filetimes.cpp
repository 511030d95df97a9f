#include "filetimes.h"

#include <QFile>
#include <QFileInfo>

FileTimesAndSize getFileTimesAndSize(const QString &path)
{
    FileTimesAndSize r;
    QFile file(path);
    // A named pipe would block the open; such a file counts as unopenable.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return r;
    r.ok = true;
    r.size = file.size();
    const QFileInfo info(path);
    r.created = info.birthTime();
    r.accessed = info.lastRead();
    r.written = info.lastModified();
    return r;
}
