#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Copies, moves, deletes and renames files and folders the way a file
// manager does, with questions on name conflicts, progress, and a clear
// error for every item that failed. Nothing is lost when an operation stops
// half way: a copy is written under a temporary name and only then renamed
// into place, a replaced file is only replaced by a complete copy, and a
// move across devices deletes the source only once its copy is complete.
// Links are copied as links, and a link in the way is replaced, never
// written through. Pipes, sockets and devices are left out and reported.

enum class FileOpKind
{
    Move = 1,
    Copy = 2,
    Delete = 3,
    Rename = 4
};

enum class ConflictAnswer
{
    Replace,
    ReplaceAll,
    Skip,
    SkipAll,
    Cancel
};

struct FileOpError
{
    QString path;   // the item that failed
    QString reason; // the system's reason, in words
};

struct FileOpResult
{
    bool cancelled = false;
    QStringList created; // paths that now exist in the target (copy, move, rename)
    QList<FileOpError> errors;
    bool ok() const { return !cancelled && errors.isEmpty(); }
};

// What the operation asks of its user interface; every member may be left
// empty (conflicts are then skipped, progress is not shown).
struct FileOpHooks
{
    // An item of this name already exists in the target; source and target
    // are full paths.
    std::function<ConflictAnswer(const QString &source, const QString &target)> askConflict;
    // Called often during long work; return false to cancel.
    std::function<bool(qint64 doneBytes, qint64 totalBytes, const QString &current)> progress;
    // A move within one file system is a rename; this makes it copy and then
    // delete the source as it does between file systems, so that path can be
    // tested on one disk.
    bool copyInsteadOfRename = false;
};

class FileOperation
{
public:
    explicit FileOperation(FileOpHooks hooks = {}) : m_hooks(std::move(hooks)) {}

    // Copies or moves each source (file or folder) into targetFolder.
    // Copying an item onto itself makes "name (copy).ext".
    FileOpResult copy(const QStringList &sources, const QString &targetFolder);
    FileOpResult move(const QStringList &sources, const QString &targetFolder);
    // toTrash: into the desktop's trash (a failure there is reported, never
    // turned into a permanent delete); otherwise deleted for good.
    FileOpResult remove(const QStringList &paths, bool toTrash);
    // Gives `path` the new name (a name, not a path) in its folder; never
    // replaces an existing item.
    FileOpResult rename(const QString &path, const QString &newName);

    // A name the file system can hold and that names no other folder.
    static QString checkNewName(const QString &name);

private:
    FileOpResult transferAll(const QStringList &sources, const QString &targetFolder, bool moving);
    bool transfer(const QString &source, const QString &target, bool moving, FileOpResult &result);
    // Inside a tree, paths are the bytes the file system holds: QString
    // cannot carry every name Linux allows.
    bool copyItem(const QByteArray &source, const QByteArray &target, FileOpResult &result);
    bool copyFolder(const QByteArray &source, const QByteArray &target, FileOpResult &result);
    bool copyFile(const QByteArray &source, const QByteArray &target, FileOpResult &result);
    bool copyLink(const QByteArray &source, const QByteArray &target, FileOpResult &result);
    bool resolveConflict(const QString &source, const QString &target, FileOpResult &result,
                         bool &skip);
    bool reportProgress(const QString &current);

    FileOpHooks m_hooks;
    qint64 m_done = 0;
    qint64 m_total = 0;
    bool m_replaceAll = false;
    bool m_skipAll = false;
    bool m_cancelled = false;
};

// A name in `folder` that does not exist yet: "name (copy).ext",
// "name (copy 2).ext", ...
QString uniqueCopyName(const QString &folder, const QString &fileName);
