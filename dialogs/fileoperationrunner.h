#pragma once

#include "fileoperation.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

// Runs a file operation for a window: the work (counting the sizes and
// copying, moving or deleting) runs on a thread of its own while the window
// shows a modal progress dialog with a Cancel button; a question for every
// name conflict, a question before deleting for good, and one message at
// the end naming every item that failed and why. The questions go through
// replaceable functions, always called on the window's thread, so tests can
// answer them. The calls return when the work is done; one operation runs at
// a time, and a call made while one is under way is refused.
class FileOperationRunner : public QObject
{
    Q_OBJECT
public:
    explicit FileOperationRunner(QWidget *owner);
    ~FileOperationRunner() override;

    FileOpResult copy(const QStringList &sources, const QString &targetFolder);
    FileOpResult move(const QStringList &sources, const QString &targetFolder);
    // toTrash false asks first; a No leaves everything as it was.
    FileOpResult remove(const QStringList &paths, bool toTrash);
    FileOpResult rename(const QString &path, const QString &newName);

    // An operation is under way (its progress dialog is open).
    bool isBusy() const { return m_busy; }
    // Asks the operation under way to stop; what is done stays done.
    void cancel();

    std::function<ConflictAnswer(const QString &source, const QString &target)> askConflict;
    std::function<bool(const QString &question)> confirm;
    std::function<void(const QString &title, const QString &text)> showErrors;

    // The text of the error message for a result; empty when all went well.
    static QString errorText(const FileOpResult &result);

Q_SIGNALS:
    // From the work, on the window's thread: bytes done of all (items for a
    // deletion) and the item being worked on.
    void progressed(qint64 done, qint64 total, const QString &current);

private:
    FileOpResult run(const QString &title, std::function<FileOpResult(FileOperation &)> work);

    QPointer<QWidget> m_owner;
    bool m_busy = false;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
