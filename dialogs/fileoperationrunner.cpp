#include "fileoperationrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

FileOperationRunner::FileOperationRunner(QWidget *owner) : m_owner(owner)
{
    askConflict = [this](const QString &source, const QString &target) {
        QMessageBox box(QMessageBox::Question, QObject::tr("Confirm"),
                        QObject::tr("\"%1\" already exists in this folder.\nReplace it with the one you are copying?")
                            .arg(QFileInfo(target).fileName()),
                        QMessageBox::NoButton, m_owner);
        box.setInformativeText(QObject::tr("From: %1").arg(QFileInfo(source).absolutePath()));
        QPushButton *replace = box.addButton(QObject::tr("Replace"), QMessageBox::YesRole);
        QPushButton *replaceAll = box.addButton(QObject::tr("Replace All"), QMessageBox::YesRole);
        QPushButton *skip = box.addButton(QObject::tr("Skip"), QMessageBox::NoRole);
        QPushButton *skipAll = box.addButton(QObject::tr("Skip All"), QMessageBox::NoRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(skip);
        box.exec();
        const QAbstractButton *b = box.clickedButton();
        return b == replace ? ConflictAnswer::Replace
               : b == replaceAll ? ConflictAnswer::ReplaceAll
               : b == skip       ? ConflictAnswer::Skip
               : b == skipAll    ? ConflictAnswer::SkipAll
                                 : ConflictAnswer::Cancel;
    };
    confirm = [this](const QString &question) {
        return QMessageBox::question(m_owner, QObject::tr("Confirm"), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    showErrors = [this](const QString &title, const QString &text) {
        QMessageBox::warning(m_owner, title, text);
    };
}

QString FileOperationRunner::errorText(const FileOpResult &result)
{
    if (result.errors.isEmpty())
        return QString();
    QStringList lines;
    const int shown = std::min<int>(int(result.errors.size()), 15);
    for (int i = 0; i < shown; ++i)
        lines << QStringLiteral("%1: %2").arg(result.errors[i].path, result.errors[i].reason);
    if (result.errors.size() > shown)
        lines << QObject::tr("... and %n more", nullptr, int(result.errors.size() - shown));
    return lines.join(u'\n');
}

FileOpResult FileOperationRunner::run(const QString &title, const std::function<FileOpResult(FileOperation &)> &work)
{
    // The dialog appears only when the work takes a while; until then the
    // window just keeps painting.
    QProgressDialog progress(title, QObject::tr("Cancel"), 0, 1000, m_owner);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    FileOpHooks hooks;
    hooks.askConflict = [this, &progress](const QString &s, const QString &t) {
        const bool wasVisible = progress.isVisible();
        progress.hide();
        const ConflictAnswer a = askConflict ? askConflict(s, t) : ConflictAnswer::Skip;
        if (wasVisible)
            progress.show();
        return a;
    };
    hooks.progress = [&](qint64 done, qint64 total, const QString &current) {
        if (sinceEvents.elapsed() < 30)
            return !progress.wasCanceled();
        sinceEvents.restart();
        progress.setLabelText(QFileInfo(current).fileName());
        progress.setValue(total > 0 ? int(std::min<qint64>(999, done * 1000 / total)) : 0);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    FileOperation op(hooks);
    const FileOpResult result = work(op);
    progress.close();
    const QString errors = errorText(result);
    if (!errors.isEmpty() && showErrors)
        showErrors(title, QObject::tr("Some items could not be handled:\n\n%1").arg(errors));
    return result;
}

FileOpResult FileOperationRunner::copy(const QStringList &sources, const QString &targetFolder)
{
    return run(QObject::tr("Copying"), [&](FileOperation &op) { return op.copy(sources, targetFolder); });
}

FileOpResult FileOperationRunner::move(const QStringList &sources, const QString &targetFolder)
{
    return run(QObject::tr("Moving"), [&](FileOperation &op) { return op.move(sources, targetFolder); });
}

FileOpResult FileOperationRunner::remove(const QStringList &paths, bool toTrash)
{
    if (paths.isEmpty())
        return FileOpResult();
    if (!toTrash) {
        const QString what = paths.size() == 1 ? QStringLiteral("\"%1\"").arg(QFileInfo(paths.first()).fileName())
                                               : QObject::tr("these %1 items").arg(paths.size());
        if (confirm && !confirm(QObject::tr("Are you sure you want to delete %1 for good?\n"
                                            "They will not go to the trash.")
                                    .arg(what))) {
            FileOpResult r;
            r.cancelled = true;
            return r;
        }
    }
    return run(toTrash ? QObject::tr("Moving to the trash") : QObject::tr("Deleting"),
               [&](FileOperation &op) { return op.remove(paths, toTrash); });
}

FileOpResult FileOperationRunner::rename(const QString &path, const QString &newName)
{
    return run(QObject::tr("Rename"), [&](FileOperation &op) { return op.rename(path, newName); });
}
