#include "fileoperation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 ChunkSize = 1 << 20;

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether `inner` is `outer` or lies inside it.
bool isInside(const QString &inner, const QString &outer)
{
    const QString a = QDir::cleanPath(QFileInfo(inner).absoluteFilePath());
    const QString b = QDir::cleanPath(QFileInfo(outer).absoluteFilePath());
    return a == b || a.startsWith(b == QStringLiteral("/") ? b : b + u'/');
}

// Removes a file or a whole folder; reports the first item that resisted.
bool removeForGood(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext())
            if (!removeForGood(it.next(), reason))
                return false;
        if (!QDir().rmdir(path)) {
            *reason = QObject::tr("The folder could not be removed.");
            return false;
        }
        return true;
    }
    QFile f(path);
    if (!f.remove()) {
        *reason = f.errorString();
        return false;
    }
    return true;
}

} // namespace

QString UniqueCopyName(const QString &folder, const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName().isEmpty() ? fileName : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : u'.' + info.suffix();
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("%1 (copy)%2").arg(base, suffix)
                                         : QStringLiteral("%1 (copy %2)%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(dir.filePath(candidate)) && !QFileInfo(dir.filePath(candidate)).isSymLink())
            return dir.filePath(candidate);
    }
}

QString FileOperation::checkNewName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QObject::tr("The name is empty.");
    if (name == u"." || name == u"..")
        return QObject::tr("\"%1\" cannot be used as a name.").arg(name);
    if (name.contains(u'/') || name.contains(QChar(0)))
        return QObject::tr("A name cannot contain \"/\".");
    if (name.toUtf8().size() > 255)
        return QObject::tr("The name is too long.");
    return QString();
}

qint64 FileOperation::sizeOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return info.size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool FileOperation::reportProgress(const QString &current)
{
    if (m_cancelled)
        return false;
    if (m_hooks.progress && !m_hooks.progress(m_done, m_total, current))
        m_cancelled = true;
    return !m_cancelled;
}

bool FileOperation::resolveConflict(const QString &source, const QString &target, FileOpResult &result,
                                    bool &skip)
{
    skip = false;
    if (m_replaceAll)
        return true;
    if (m_skipAll || !m_hooks.askConflict) {
        skip = true;
        return true;
    }
    switch (m_hooks.askConflict(source, target)) {
    case ConflictAnswer::ReplaceAll:
        m_replaceAll = true;
        [[fallthrough]];
    case ConflictAnswer::Replace:
        return true;
    case ConflictAnswer::SkipAll:
        m_skipAll = true;
        [[fallthrough]];
    case ConflictAnswer::Skip:
        skip = true;
        return true;
    case ConflictAnswer::Cancel:
        m_cancelled = true;
        result.cancelled = true;
        return false;
    }
    return false;
}

bool FileOperation::copyFile(const QString &source, const QString &target, FileOpResult &result)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        result.errors.append({source, in.errorString()});
        return false;
    }
    // Written under a temporary name beside the target and renamed at the
    // end: an existing target stays whole until the copy is complete.
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        result.errors.append({target, out.errorString()});
        return false;
    }
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(ChunkSize);
        if (buffer.isEmpty() && in.error() != QFile::NoError) {
            result.errors.append({source, in.errorString()});
            out.cancelWriting();
            return false;
        }
        if (out.write(buffer) != buffer.size()) {
            result.errors.append({target, out.errorString()});
            out.cancelWriting();
            return false;
        }
        m_done += buffer.size();
        if (!reportProgress(source)) {
            out.cancelWriting();
            result.cancelled = true;
            return false;
        }
    }
    if (!out.commit()) {
        result.errors.append({target, out.errorString()});
        return false;
    }
    QFile::setPermissions(target, in.permissions());
    QFile done(target);
    if (done.open(QIODevice::ReadWrite))
        done.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    return true;
}

bool FileOperation::copyTree(const QString &source, const QString &target, FileOpResult &result)
{
    const QFileInfo info(source);
    if (info.isSymLink()) {
        QFile::remove(target);
        if (!QFile::link(info.symLinkTarget(), target)) {
            result.errors.append({source, QObject::tr("The link could not be copied.")});
            return false;
        }
        return true;
    }
    if (!info.isDir())
        return copyFile(source, target, result);
    if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) {
        result.errors.append({target, QObject::tr("The folder could not be created.")});
        return false;
    }
    bool ok = true;
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &e : entries) {
        if (m_cancelled)
            return false;
        const QString to = QDir(target).filePath(e.fileName());
        if (QFileInfo::exists(to) && !(e.isDir() && QFileInfo(to).isDir())) {
            bool skip = false;
            if (!resolveConflict(e.filePath(), to, result, skip))
                return false;
            if (skip) {
                ok = false;
                continue;
            }
        }
        ok = copyTree(e.filePath(), to, result) && ok;
    }
    return ok;
}

bool FileOperation::transfer(const QString &source, const QString &target, bool moving, FileOpResult &result)
{
    const QFileInfo from(source);
    if (!from.exists() && !from.isSymLink()) {
        result.errors.append({source, QObject::tr("The item no longer exists.")});
        return false;
    }
    if (from.isDir() && !from.isSymLink() && isInside(QFileInfo(target).absolutePath(), source)) {
        result.errors.append({source, QObject::tr("A folder cannot be copied or moved into itself.")});
        return false;
    }
    const QFileInfo to(target);
    const bool merge = from.isDir() && to.isDir() && !from.isSymLink();
    if ((to.exists() || to.isSymLink()) && !merge) {
        bool skip = false;
        if (!resolveConflict(source, target, result, skip))
            return false;
        if (skip)
            return false;
        if (to.isDir() && !to.isSymLink()) {
            result.errors.append({target, QObject::tr("A folder of that name is in the way.")});
            return false;
        }
    }

    if (moving && !merge) {
        // Same device: one rename, which also replaces a file atomically.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
            m_done += sizeOf(target);
            result.created << target;
            return reportProgress(source);
        }
        if (errno != EXDEV) {
            result.errors.append({source, systemReason()});
            return false;
        }
    }
    // Copy first; a move deletes its source only after a complete copy.
    const int errorsBefore = int(result.errors.size());
    const bool copied = copyTree(source, target, result);
    if (copied || QFileInfo::exists(target))
        result.created << target;
    if (!copied || result.errors.size() > errorsBefore || m_cancelled)
        return false;
    if (moving) {
        QString reason;
        if (!removeForGood(source, &reason)) {
            result.errors.append({source, QObject::tr("Copied, but the original could not be removed: %1").arg(reason)});
            return false;
        }
    }
    return true;
}

FileOpResult FileOperation::transferAll(const QStringList &sources, const QString &targetFolder, bool moving)
{
    FileOpResult result;
    if (!QFileInfo(targetFolder).isDir()) {
        result.errors.append({targetFolder, QObject::tr("The target folder does not exist.")});
        return result;
    }
    m_total = 0;
    for (const QString &s : sources)
        m_total += sizeOf(s);
    for (const QString &s : sources) {
        if (m_cancelled)
            break;
        const QString src = QDir::cleanPath(s);
        QString target = QDir(targetFolder).filePath(QFileInfo(src).fileName());
        if (QFileInfo(target).absoluteFilePath() == QFileInfo(src).absoluteFilePath()) {
            if (moving)
                continue; // already there
            target = UniqueCopyName(targetFolder, QFileInfo(src).fileName());
        }
        transfer(src, target, moving, result);
    }
    result.cancelled = result.cancelled || m_cancelled;
    return result;
}

FileOpResult FileOperation::copy(const QStringList &sources, const QString &targetFolder)
{
    return transferAll(sources, targetFolder, false);
}

FileOpResult FileOperation::move(const QStringList &sources, const QString &targetFolder)
{
    return transferAll(sources, targetFolder, true);
}

FileOpResult FileOperation::remove(const QStringList &paths, bool toTrash)
{
    FileOpResult result;
    m_total = paths.size();
    for (const QString &p : paths) {
        if (!reportProgress(p)) {
            result.cancelled = true;
            break;
        }
        const QString path = QDir::cleanPath(p);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            result.errors.append({path, QObject::tr("The item no longer exists.")});
        } else if (toTrash) {
            QFile f(path);
            if (!f.moveToTrash())
                result.errors.append({path, QObject::tr("It could not be moved to the trash: %1").arg(f.errorString())});
        } else {
            QString reason;
            if (!removeForGood(path, &reason))
                result.errors.append({path, reason});
        }
        ++m_done;
    }
    return result;
}

FileOpResult FileOperation::rename(const QString &path, const QString &newName)
{
    FileOpResult result;
    const QString problem = checkNewName(newName);
    if (!problem.isEmpty()) {
        result.errors.append({path, problem});
        return result;
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        result.errors.append({path, QObject::tr("The item no longer exists.")});
        return result;
    }
    const QString target = info.dir().filePath(newName);
    if (target == info.filePath())
        return result;
    // Only a change of letter case may meet the item itself.
    const bool caseOnly = target.compare(info.filePath(), Qt::CaseInsensitive) == 0;
    if ((QFileInfo::exists(target) || QFileInfo(target).isSymLink()) && !caseOnly) {
        result.errors.append({path, QObject::tr("An item named \"%1\" already exists.").arg(newName)});
        return result;
    }
    // Refuse to replace, also when another program creates the name
    // between the check above and this call.
    int rc = ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                         QFile::encodeName(target).constData(), caseOnly ? 0 : RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL && !caseOnly) // a file system without the flag
        rc = std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData());
    if (rc != 0) {
        result.errors.append({path, systemReason()});
        return result;
    }
    result.created << target;
    return result;
}
