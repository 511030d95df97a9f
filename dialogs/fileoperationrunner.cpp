#include "fileoperationrunner.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

namespace {

// Keeps a dialog open against its window's close button.
class CloseBlocker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::Close)
            return false;
        e->ignore();
        return true;
    }
};

} // namespace

FileOperationRunner::FileOperationRunner(QWidget *owner) : QObject(nullptr), m_owner(owner)
{
    askConflict = [this](const QString &source, const QString &target) {
        QMessageBox box(
            QMessageBox::Question, QObject::tr("Confirm"),
            QObject::tr(
                "\"%1\" already exists in this folder.\nReplace it with the one you are copying?")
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
        return b == replace      ? ConflictAnswer::Replace
               : b == replaceAll ? ConflictAnswer::ReplaceAll
               : b == skip       ? ConflictAnswer::Skip
               : b == skipAll    ? ConflictAnswer::SkipAll
                                 : ConflictAnswer::Cancel;
    };
    confirm = [this](const QString &question) {
        return QMessageBox::question(m_owner, QObject::tr("Confirm"), question,
                                     QMessageBox::Yes | QMessageBox::No,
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

FileOperationRunner::~FileOperationRunner()
{
    cancel();
}

void FileOperationRunner::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

FileOpResult FileOperationRunner::run(const QString &title,
                                      std::function<FileOpResult(FileOperation &)> work)
{
    if (m_busy) {
        // The progress dialog is modal, so the user cannot get here; a call
        // from elsewhere must not start work on the same files meanwhile.
        FileOpResult refused;
        refused.cancelled = true;
        refused.errors.append({title, tr("Another file operation is under way.")});
        return refused;
    }
    m_busy = true;
    const auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancelled;

    // The work runs on its own thread. Its questions come back to this
    // thread and wait for the answer; its progress comes as signals, a few
    // a second at most.
    FileOpHooks hooks;
    hooks.askConflict = [this, cancelled](const QString &source, const QString &target) {
        ConflictAnswer answer = ConflictAnswer::Cancel;
        if (cancelled->load())
            return answer;
        QMetaObject::invokeMethod(
            this,
            [&] {
                if (!cancelled->load())
                    answer = askConflict ? askConflict(source, target) : ConflictAnswer::Skip;
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    auto sinceSignal = std::make_shared<QElapsedTimer>();
    hooks.progress = [this, cancelled, sinceSignal](qint64 done, qint64 total,
                                                    const QString &current) {
        if (!sinceSignal->isValid() || sinceSignal->elapsed() >= 50) {
            sinceSignal->restart();
            QMetaObject::invokeMethod(
                this, [this, done, total, current] { Q_EMIT progressed(done, total, current); },
                Qt::QueuedConnection);
        }
        return !cancelled->load();
    };
    FileOpResult result;
    std::unique_ptr<QThread> worker(QThread::create([&result, &work, hooks] {
        FileOperation op(hooks);
        result = work(op);
    }));
    worker->start();

    // Quick work is over before anyone could see a dialog; the window waits
    // for it no longer than it takes to answer anyway.
    if (!worker->wait(QDeadlineTimer(40))) {
        // Modal from the start: nothing else can be started in the window
        // while the work runs.
        QProgressDialog progress(title, tr("Cancel"), 0, 1000, m_owner);
        progress.setWindowTitle(title);
        progress.setWindowModality(m_owner ? Qt::WindowModal : Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setValue(0);
        // Cancel only asks the work to stop: the dialog stays, and the window
        // blocked, until the work has stopped (it may be in the middle of a
        // file or of counting a large folder).
        QObject::disconnect(&progress, SIGNAL(canceled()), &progress, SLOT(cancel()));
        connect(&progress, &QProgressDialog::canceled, this, &FileOperationRunner::cancel);
        CloseBlocker closeBlocker;
        progress.installEventFilter(&closeBlocker);
        connect(this, &FileOperationRunner::progressed, &progress,
                [&progress](qint64 done, qint64 total, const QString &current) {
                    progress.setLabelText(QFileInfo(current).fileName());
                    progress.setValue(total > 0 ? int(std::min<qint64>(999, done * 1000 / total))
                                                : 0);
                });
        progress.show();
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        if (!worker->isFinished())
            loop.exec(QEventLoop::ExcludeSocketNotifiers);
        progress.removeEventFilter(&closeBlocker);
        progress.close();
    }
    // The loop also ends when the program quits: the work is stopped then,
    // and a question it asks meanwhile is answered here with Cancel.
    if (!worker->isFinished())
        cancel();
    while (!worker->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    worker.reset();
    m_busy = false;
    if (m_cancel == cancelled)
        m_cancel.reset();

    const QString errors = errorText(result);
    if (!errors.isEmpty() && showErrors)
        showErrors(title, tr("Some items could not be handled:\n\n%1").arg(errors));
    return result;
}

FileOpResult FileOperationRunner::copy(const QStringList &sources, const QString &targetFolder)
{
    return run(QObject::tr("Copying"),
               [&](FileOperation &op) { return op.copy(sources, targetFolder); });
}

FileOpResult FileOperationRunner::move(const QStringList &sources, const QString &targetFolder)
{
    return run(QObject::tr("Moving"),
               [&](FileOperation &op) { return op.move(sources, targetFolder); });
}

FileOpResult FileOperationRunner::remove(const QStringList &paths, bool toTrash)
{
    if (paths.isEmpty())
        return FileOpResult();
    if (!toTrash) {
        const QString what = paths.size() == 1
                                 ? QStringLiteral("\"%1\"").arg(QFileInfo(paths.first()).fileName())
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
