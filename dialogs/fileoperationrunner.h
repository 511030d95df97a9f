#pragma once

#include "fileoperation.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Runs a file operation for a window: a progress dialog for long work, a
// question for every name conflict, a question before deleting for good,
// and one message at the end naming every item that failed and why. The
// questions go through replaceable functions so tests can answer them.
class FileOperationRunner
{
public:
    explicit FileOperationRunner(QWidget *owner);

    FileOpResult copy(const QStringList &sources, const QString &targetFolder);
    FileOpResult move(const QStringList &sources, const QString &targetFolder);
    // toTrash false asks first; a No leaves everything as it was.
    FileOpResult remove(const QStringList &paths, bool toTrash);
    FileOpResult rename(const QString &path, const QString &newName);

    std::function<ConflictAnswer(const QString &source, const QString &target)> askConflict;
    std::function<bool(const QString &question)> confirm;
    std::function<void(const QString &title, const QString &text)> showErrors;

    // The text of the error message for a result; empty when all went well.
    static QString errorText(const FileOpResult &result);

private:
    FileOpResult run(const QString &title, const std::function<FileOpResult(FileOperation &)> &work);

    QPointer<QWidget> m_owner;
};
