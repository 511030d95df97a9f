#include "fileoperation.h"

#include "safesave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ChunkSize = 1 << 20;

QString systemReason(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString specialFileReason()
{
    return QObject::tr("Special files (pipes, sockets, devices) are not copied.");
}

// For messages and progress; a name that is not valid UTF-8 shows with
// replacement characters.
QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

bool representable(const QByteArray &path)
{
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

enum class ItemType
{
    Missing,
    File,
    Folder,
    Link,
    Special
};

// What the name itself is; a link is not followed.
ItemType typeOf(const QByteArray &path, struct stat *info = nullptr)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return ItemType::Missing;
    if (info)
        *info = st;
    if (S_ISLNK(st.st_mode))
        return ItemType::Link;
    if (S_ISDIR(st.st_mode))
        return ItemType::Folder;
    if (S_ISREG(st.st_mode))
        return ItemType::File;
    return ItemType::Special;
}

// The names in a folder as the file system holds them. QDir leaves out
// names that are not valid UTF-8, and a copy must not lose files silently.
bool listFolder(const QByteArray &path, QList<QByteArray> *names, int *error)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        *error = errno;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->append(QByteArray(e->d_name));
    }
    *error = errno;
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return *error == 0;
}

// A name in `folder` that nothing uses yet, for an item made there before
// it is renamed into place.
QByteArray stagingName(const QByteArray &folder)
{
    for (;;) {
        const QByteArray candidate = joined(
            folder, ".orvane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                        ".part");
        struct stat st = {};
        // Any other failure than "no such name" shows up when the item is made.
        if (::lstat(candidate.constData(), &st) != 0)
            return candidate;
    }
}

// QSaveFile takes a QString, which cannot name a folder whose path is not
// valid UTF-8; such a folder is opened by its bytes and reached through the
// handle's /proc entry instead.
class FolderName
{
public:
    explicit FolderName(const QByteArray &folder)
    {
        m_name = shown(folder);
        if (representable(folder))
            return;
        m_fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0)
            m_name = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    ~FolderName()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderName(const FolderName &) = delete;
    FolderName &operator=(const FolderName &) = delete;
    QString filePath(const QByteArray &leaf) const
    {
        return m_name + u'/' + QFile::decodeName(leaf);
    }

private:
    QString m_name;
    int m_fd = -1;
};

// Whether `inner` is `outer` or lies inside it, after resolving links: a
// link into a folder is the folder.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString &inner, const QString &outer)
{
    const QString a = resolvedPath(inner);
    const QString b = resolvedPath(outer);
    return a == b || a.startsWith(b == QStringLiteral("/") ? b : b + u'/');
}

// Bytes in the regular files of a tree; links are not followed, and special
// files have none to copy.
qint64 sizeOf(const QByteArray &path)
{
    struct stat st = {};
    switch (typeOf(path, &st)) {
    case ItemType::File:
        return st.st_size;
    case ItemType::Folder: {
        QList<QByteArray> names;
        int error = 0;
        listFolder(path, &names, &error);
        qint64 total = 0;
        for (const QByteArray &name : std::as_const(names))
            total += sizeOf(joined(path, name));
        return total;
    }
    default:
        return 0;
    }
}

// Removes a file, link or whole folder (a link, not what it points to);
// reports the first item that resisted.
bool removeForGood(const QByteArray &path, QString *reason)
{
    if (typeOf(path) == ItemType::Folder) {
        QList<QByteArray> names;
        int error = 0;
        if (!listFolder(path, &names, &error)) {
            *reason = systemReason(error);
            return false;
        }
        for (const QByteArray &name : std::as_const(names))
            if (!removeForGood(joined(path, name), reason))
                return false;
        if (::rmdir(path.constData()) != 0) {
            *reason = QObject::tr("The folder could not be removed: %1").arg(systemReason());
            return false;
        }
        return true;
    }
    if (::unlink(path.constData()) != 0) {
        *reason = systemReason();
        return false;
    }
    return true;
}

// Makes every missing folder of `path` with the given mode; true when the
// whole path is a folder afterwards.
bool makeFolders(const QByteArray &path, mode_t mode)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QByteArray parent = folderOf(path);
    if (parent != path && !makeFolders(parent, mode))
        return false;
    return ::mkdir(path.constData(), mode) == 0 ||
           (errno == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The user's own trash folder of the freedesktop.org trash: $XDG_DATA_HOME/Trash
// (a relative XDG_DATA_HOME counts as unset), made with its "files" and
// "info" folders when missing, readable by the user alone.
QByteArray homeTrash(QString *reason)
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) {
        const QByteArray home = QFile::encodeName(QDir::homePath());
        data = joined(home, ".local/share");
    }
    const QByteArray trash = joined(data, "Trash");
    if (!makeFolders(joined(trash, "files"), 0700) || !makeFolders(joined(trash, "info"), 0700)) {
        *reason = QObject::tr("The trash folder %1 could not be made: %2")
                      .arg(shown(trash), systemReason());
        return QByteArray();
    }
    return trash;
}

// The trash of the volume that holds `path` when that is not the home
// trash's: $top/.Trash-$uid, made when missing. Empty when there is none.
QByteArray volumeTrash(const QByteArray &path)
{
    struct stat st = {};
    QByteArray top = folderOf(path);
    if (::stat(top.constData(), &st) != 0)
        return QByteArray();
    const dev_t device = st.st_dev;
    for (;;) {
        const QByteArray up = folderOf(top);
        if (up == top || ::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    const QByteArray trash = joined(top, ".Trash-" + QByteArray::number(::getuid()));
    if (!makeFolders(joined(trash, "files"), 0700) || !makeFolders(joined(trash, "info"), 0700))
        return QByteArray();
    return trash;
}

// Moves one item into the trash of the freedesktop.org trash: the item goes
// into "files", its original place and the time into "info".
bool moveToTrash(const QString &path, QString *reason)
{
    const QByteArray source = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st = {};
    if (::lstat(source.constData(), &st) != 0) {
        *reason = systemReason();
        return false;
    }
    QByteArray trash = homeTrash(reason);
    if (trash.isEmpty())
        return false;
    struct stat trashInfo = {};
    struct stat sourceFolder = {};
    QByteArray infoPath = source; // the home trash records full paths
    if (::stat(trash.constData(), &trashInfo) == 0 &&
        ::stat(folderOf(source).constData(), &sourceFolder) == 0 &&
        trashInfo.st_dev != sourceFolder.st_dev) {
        // Moving into the home trash would copy the whole item across
        // volumes; the volume's own trash takes it instead.
        trash = volumeTrash(source);
        if (trash.isEmpty()) {
            *reason = QObject::tr("This volume has no trash.");
            return false;
        }
        const QByteArray top = folderOf(trash);
        infoPath = source.mid(top == "/" ? 1 : top.size() + 1);
    }
    const QByteArray base = source.mid(source.lastIndexOf('/') + 1);
    const QByteArray text =
        "[Trash Info]\nPath=" + infoPath.toPercentEncoding("/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray info = joined(joined(trash, "info"), name + ".trashinfo");
        // The info file claims the name; whoever makes it first owns it.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *reason = systemReason();
            return false;
        }
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        const QByteArray target = joined(joined(trash, "files"), name);
        if (written && typeOf(target) == ItemType::Missing &&
            std::rename(source.constData(), target.constData()) == 0)
            return true;
        const int error = errno;
        ::unlink(info.constData());
        if (written && typeOf(target) != ItemType::Missing)
            continue;
        *reason = systemReason(written ? error : EIO);
        return false;
    }
    *reason = QObject::tr("The trash holds too many items of this name.");
    return false;
}

} // namespace

QString uniqueCopyName(const QString &folder, const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName().isEmpty() ? fileName : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : u'.' + info.suffix();
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString candidate =
            n == 1 ? QStringLiteral("%1 (copy)%2").arg(base, suffix)
                   : QStringLiteral("%1 (copy %2)%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(dir.filePath(candidate)) &&
            !QFileInfo(dir.filePath(candidate)).isSymLink())
            return dir.filePath(candidate);
    }
}

QString FileOperation::checkNewName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QObject::tr("The name is empty.");
    if (name == u"." || name == u"..")
        return QObject::tr("\"%1\" cannot be used as a name.").arg(name);
    if (name.contains(u'/'))
        return QObject::tr("A name cannot contain \"/\".");
    if (name.contains(QChar(0)))
        return QObject::tr("A name cannot contain a NUL character.");
    if (name.toUtf8().size() > 255)
        return QObject::tr("The name is too long.");
    return QString();
}

bool FileOperation::reportProgress(const QString &current)
{
    if (m_cancelled)
        return false;
    if (m_hooks.progress && !m_hooks.progress(m_done, m_total, current))
        m_cancelled = true;
    return !m_cancelled;
}

bool FileOperation::resolveConflict(const QString &source, const QString &target,
                                    FileOpResult &result, bool &skip)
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

bool FileOperation::copyFile(const QByteArray &source, const QByteArray &target,
                             FileOpResult &result)
{
    // The caller checked that this is a regular file; opening without
    // blocking and checking again keeps a pipe put there meanwhile from
    // stopping the copy.
    const int fd =
        ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        result.errors.append({shown(source), systemReason()});
        return false;
    }
    struct stat st = {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const QString reason = known ? specialFileReason() : systemReason();
        ::close(fd);
        result.errors.append({shown(source), reason});
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.errors.append({shown(source), in.errorString()});
        return false;
    }

    // Written under a temporary name beside the target and renamed at the
    // end: an existing target stays whole until the copy is complete.
    // QSaveFile writes into the file a link points to, and cannot name
    // every path; a link in the way, or such a name, is written under a
    // staging name first and that is renamed over the target.
    const ItemType existing = typeOf(target);
    const bool direct =
        representable(target) && (existing == ItemType::Missing || existing == ItemType::File);
    const QByteArray staging = direct ? QByteArray() : stagingName(folderOf(target));
    const FolderName folder(folderOf(target));
    QSaveFile out(direct ? shown(target)
                         : folder.filePath(staging.mid(staging.lastIndexOf('/') + 1)));
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        result.errors.append({shown(target), out.errorString()});
        return false;
    }
    const QString current = shown(source);
    while (!in.atEnd()) {
        const QByteArray buffer = in.read(ChunkSize);
        if (buffer.isEmpty() && in.error() != QFile::NoError) {
            result.errors.append({current, in.errorString()});
            return false; // the temporary file goes with `out`
        }
        if (out.write(buffer) != buffer.size()) {
            result.errors.append({shown(target), out.errorString()});
            return false;
        }
        m_done += buffer.size();
        if (!reportProgress(current)) {
            result.cancelled = true;
            return false;
        }
    }
    // A short file is still in the write buffer here: a full disk shows only
    // when it is flushed.
    QString error;
    if (!commitSaveFile(out, &error)) {
        result.errors.append({shown(target), error});
        return false;
    }

    // All the data is on the disk. The permissions and time are carried over
    // as well as the file system allows; when that fails nothing is lost, so
    // the copy still counts as done.
    const QByteArray written = direct ? target : staging;
    ::chmod(written.constData(), st.st_mode & 0777);
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::utimensat(AT_FDCWD, written.constData(), times, AT_SYMLINK_NOFOLLOW);
    if (!direct && ::rename(staging.constData(), target.constData()) != 0) {
        result.errors.append({shown(target), systemReason()});
        ::unlink(staging.constData());
        return false;
    }
    return true;
}

bool FileOperation::copyLink(const QByteArray &source, const QByteArray &target,
                             FileOpResult &result)
{
    QByteArray pointsTo(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(source.constData(), pointsTo.data(), pointsTo.size());
        if (n < 0) {
            result.errors.append({shown(source), systemReason()});
            return false;
        }
        if (n < pointsTo.size()) {
            pointsTo.resize(n);
            break;
        }
        pointsTo.resize(pointsTo.size() * 2);
    }
    // Made beside the target and renamed over it, so whatever was there stays
    // until the new link exists.
    QByteArray staging;
    int made = -1;
    do {
        staging = stagingName(folderOf(target));
        made = ::symlink(pointsTo.constData(), staging.constData());
    } while (made != 0 && errno == EEXIST);
    if (made != 0) {
        result.errors.append(
            {shown(source), QObject::tr("The link could not be copied: %1").arg(systemReason())});
        return false;
    }
    if (::rename(staging.constData(), target.constData()) != 0) {
        result.errors.append(
            {shown(source), QObject::tr("The link could not be copied: %1").arg(systemReason())});
        ::unlink(staging.constData());
        return false;
    }
    return true;
}

bool FileOperation::copyFolder(const QByteArray &source, const QByteArray &target,
                               FileOpResult &result)
{
    // A link met here is one the user chose to replace: the folder takes the
    // link's place instead of filling the folder it points to.
    const ItemType existing = typeOf(target);
    if (existing == ItemType::Link && ::unlink(target.constData()) != 0) {
        result.errors.append({shown(target), systemReason()});
        return false;
    }
    if (existing != ItemType::Folder && ::mkdir(target.constData(), 0777) != 0) {
        result.errors.append(
            {shown(target),
             QObject::tr("The folder could not be created: %1").arg(systemReason())});
        return false;
    }
    QList<QByteArray> names;
    int error = 0;
    if (!listFolder(source, &names, &error)) {
        result.errors.append({shown(source), systemReason(error)});
        return false;
    }
    bool ok = true;
    for (const QByteArray &name : std::as_const(names)) {
        if (m_cancelled)
            return false;
        const QByteArray from = joined(source, name);
        const QByteArray to = joined(target, name);
        const ItemType fromType = typeOf(from);
        const ItemType toType = typeOf(to);
        if (toType != ItemType::Missing &&
            !(fromType == ItemType::Folder && toType == ItemType::Folder)) {
            bool skip = false;
            if (!resolveConflict(shown(from), shown(to), result, skip))
                return false;
            if (skip) {
                ok = false;
                continue;
            }
        }
        ok = copyItem(from, to, result) && ok;
    }
    return ok;
}

bool FileOperation::copyItem(const QByteArray &source, const QByteArray &target,
                             FileOpResult &result)
{
    const ItemType from = typeOf(source);
    const ItemType to = typeOf(target);
    switch (from) {
    case ItemType::Missing:
        result.errors.append({shown(source), QObject::tr("The item no longer exists.")});
        return false;
    case ItemType::Special:
        // Opening a pipe for reading waits for a writer, a device may never
        // end: neither is a file to copy.
        result.errors.append({shown(source), specialFileReason()});
        return false;
    case ItemType::Folder:
        if (to == ItemType::File || to == ItemType::Special) {
            result.errors.append(
                {shown(target), QObject::tr("A file of that name is in the way.")});
            return false;
        }
        return copyFolder(source, target, result);
    case ItemType::File:
    case ItemType::Link:
        if (to == ItemType::Folder) {
            result.errors.append(
                {shown(target), QObject::tr("A folder of that name is in the way.")});
            return false;
        }
        return from == ItemType::Link ? copyLink(source, target, result)
                                      : copyFile(source, target, result);
    }
    return false;
}

bool FileOperation::transfer(const QString &source, const QString &target, bool moving,
                             FileOpResult &result)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const ItemType fromType = typeOf(from);
    if (fromType == ItemType::Missing) {
        result.errors.append({source, QObject::tr("The item no longer exists.")});
        return false;
    }
    if (fromType == ItemType::Folder && isInside(QFileInfo(target).absolutePath(), source)) {
        result.errors.append(
            {source, QObject::tr("A folder cannot be copied or moved into itself.")});
        return false;
    }
    const ItemType toType = typeOf(to);
    const bool merge = fromType == ItemType::Folder && toType == ItemType::Folder;
    if (toType != ItemType::Missing && !merge) {
        bool skip = false;
        if (!resolveConflict(source, target, result, skip))
            return false;
        if (skip)
            return false;
        if (toType == ItemType::Folder) {
            result.errors.append({target, QObject::tr("A folder of that name is in the way.")});
            return false;
        }
    }

    if (moving && !merge && !m_hooks.copyInsteadOfRename) {
        // A rename cannot put a folder in the place of a link; the link holds
        // no data, and the user chose to replace it.
        if (fromType == ItemType::Folder && toType == ItemType::Link &&
            ::unlink(to.constData()) != 0) {
            result.errors.append({target, systemReason()});
            return false;
        }
        // Same device: one rename, which also replaces a file or link atomically.
        if (std::rename(from.constData(), to.constData()) == 0) {
            m_done += sizeOf(to);
            result.created << target;
            return reportProgress(source);
        }
        if (errno != EXDEV) {
            result.errors.append({source, systemReason()});
            return false;
        }
    }
    // Copy first; a move deletes its source only after a complete copy: no
    // error, nothing skipped or left out, not cancelled.
    const int errorsBefore = int(result.errors.size());
    const bool copied = copyItem(from, to, result);
    if (copied || typeOf(to) != ItemType::Missing)
        result.created << target;
    if (!copied || result.errors.size() > errorsBefore || m_cancelled)
        return false;
    if (moving) {
        QString reason;
        if (!removeForGood(from, &reason)) {
            result.errors.append(
                {source,
                 QObject::tr("Copied, but the original could not be removed: %1").arg(reason)});
            return false;
        }
    }
    return true;
}

FileOpResult FileOperation::transferAll(const QStringList &sources, const QString &targetFolder,
                                        bool moving)
{
    FileOpResult result;
    if (!QFileInfo(targetFolder).isDir()) {
        result.errors.append({targetFolder, QObject::tr("The target folder does not exist.")});
        return result;
    }
    m_total = 0;
    for (const QString &s : sources)
        m_total += sizeOf(QFile::encodeName(QDir::cleanPath(s)));
    for (const QString &s : sources) {
        if (m_cancelled)
            break;
        const QString src = QDir::cleanPath(s);
        QString target = QDir(targetFolder).filePath(QFileInfo(src).fileName());
        // Also when the target folder is reached through a link: moving an
        // item onto itself would copy it over itself and then delete it.
        if (resolvedPath(QFileInfo(src).absolutePath()) == resolvedPath(targetFolder)) {
            if (moving)
                continue; // already there
            target = uniqueCopyName(targetFolder, QFileInfo(src).fileName());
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
            QString reason;
            if (!moveToTrash(path, &reason))
                result.errors.append(
                    {path, QObject::tr("It could not be moved to the trash: %1").arg(reason)});
        } else {
            QString reason;
            if (!removeForGood(QFile::encodeName(path), &reason))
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
    // Only a change of letter case may meet the item itself, on a file
    // system that ignores case; where case counts, that name is another
    // item and must not be replaced.
    bool caseOnly = target.compare(info.filePath(), Qt::CaseInsensitive) == 0;
    if (caseOnly) {
        struct stat from = {};
        struct stat to = {};
        caseOnly = ::lstat(QFile::encodeName(path).constData(), &from) == 0 &&
                   ::lstat(QFile::encodeName(target).constData(), &to) == 0 &&
                   from.st_dev == to.st_dev && from.st_ino == to.st_ino;
    }
    if ((QFileInfo::exists(target) || QFileInfo(target).isSymLink()) && !caseOnly) {
        result.errors.append(
            {path, QObject::tr("An item named \"%1\" already exists.").arg(newName)});
        return result;
    }
    // Refuse to replace, also when another program creates the name
    // between the check above and this call.
    int rc = ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                         QFile::encodeName(target).constData(), caseOnly ? 0 : RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL && !caseOnly) // a file system without the flag
        rc =
            std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData());
    if (rc != 0) {
        result.errors.append({path, systemReason()});
        return result;
    }
    result.created << target;
    return result;
}
