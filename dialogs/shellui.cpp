/*
 * Opens files and folders through the desktop, lets the user pick a program to open a file with,
 * shows a file's or folder's properties, and asks for a folder. A properties window for a folder
 * counts the folder's contents on a small shared thread pool. The worker sends a running total at
 * most every 100 ms, and the window shows only the newest one. Closing the window cancels the
 * count without waiting for it.
 */
#include "shellui.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

AppChooserDialog::AppChooserDialog(const QString &path, const QList<DesktopApp> &apps,
                                   QWidget *parent)
    : QDialog(parent), m_apps(apps), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("AppChooserDialog"));
    setWindowTitle(tr("Open With"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        tr("Choose the program to open \"%1\" with:").arg(QFileInfo(path).fileName()), this));
    // The items are added in the same order as m_apps, so a list row is also the index into m_apps
    // that chosen() reads.
    for (const DesktopApp &app : m_apps)
        new QListWidgetItem(QIcon::fromTheme(app.icon), app.name, m_list);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // With no programs the list is empty, so Open stays disabled and only Cancel can close the
    // dialog.
    buttons->button(QDialogButtonBox::Open)->setEnabled(m_list->count() > 0);
    layout->addWidget(buttons);
    resize(380, 420);
}

DesktopApp AppChooserDialog::chosen() const
{
    const int row = m_list->currentRow();
    // A row of -1 (nothing current) or one outside m_apps gives a default DesktopApp;
    // openWithChooser treats an empty id as nothing chosen.
    return row >= 0 && row < m_apps.size() ? m_apps.at(row) : DesktopApp();
}

void openWithChooser(QWidget *parent, const QString &path)
{
    AppChooserDialog dialog(path, installedApplications(), parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().id.isEmpty())
        return;
    QString error;
    // The dialog is a local object and is still alive here, so chosen() can be read a second time
    // after exec() returns.
    if (!launchApplication(dialog.chosen(), path, &error))
        QMessageBox::warning(parent, QObject::tr("Warning"), error);
}

void openWithDefaultOrChooser(QWidget *parent, const QString &path)
{
    QString error;
    // Started needs nothing more, NoAssociation falls back to a chooser or the file manager, and
    // Failed shows the path in quotes above the reason given by openWithDefault.
    switch (openWithDefault(path, &error)) {
    case OpenResult::Started:
        break;
    case OpenResult::NoAssociation:
        // A folder goes to the desktop's file manager; the program chooser
        // is for files.
        if (!QFileInfo(path).isDir())
            openWithChooser(parent, path);
        else if (!showItemInFileManager(path) &&
                 !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            QMessageBox::warning(parent, QObject::tr("Warning"),
                                 QStringLiteral("\"%1\"\r\n%2")
                                     .arg(path, QObject::tr("No file manager could be started.")));
        break;
    case OpenResult::Failed:
        QMessageBox::warning(parent, QObject::tr("Warning"),
                             QStringLiteral("\"%1\"\r\n%2").arg(path, error));
        break;
    }
}

namespace {

// Owned by the application, so a window closed during a long count does not
// wait for it.
QThreadPool *countPool()
{
    // The QPointer turns null once the application deletes the pool, so a later call builds a new
    // one. No more than two folder counts run at once, and any others wait in the pool's queue.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
    }
    return pool;
}

} // namespace

FilePropertiesDialog::FilePropertiesDialog(const QString &path, QWidget *parent,
                                           const FolderCounter &counter)
    : QDialog(parent), m_size(new QLabel(this))
{
    setObjectName(QStringLiteral("FilePropertiesDialog"));
    m_size->setObjectName(QStringLiteral("LabelSize"));
    const QFileInfo info(path);
    // QFileInfo gives an empty fileName for a root such as "/", so the whole path is used for the
    // title and the name.
    setWindowTitle(tr("%1 Properties").arg(info.fileName().isEmpty() ? path : info.fileName()));
    auto *form = new QFormLayout(this);
    const QLocale locale;
    form->addRow(tr("Name:"), new QLabel(info.fileName().isEmpty() ? path : info.fileName(), this));
    form->addRow(tr("Location:"), new QLabel(info.absolutePath(), this));
    form->addRow(tr("Type:"),
                 new QLabel(info.isDir() ? tr("File folder")
                                         : QMimeDatabase().mimeTypeForFile(info).comment(),
                            this));
    if (info.isDir()) {
        m_contains = new QLabel(tr("Calculating..."), this);
        m_contains->setObjectName(QStringLiteral("LabelContains"));
        form->addRow(tr("Contains:"), m_contains);
        m_size->setText(tr("Calculating..."));
    } else {
        FolderSize file;
        file.bytes = info.size();
        showSize(file);
    }
    form->addRow(tr("Size:"), m_size);
    form->addRow(tr("Modified:"),
                 new QLabel(locale.toString(info.lastModified(), QLocale::LongFormat), this));
    form->addRow(tr("Accessed:"),
                 new QLabel(locale.toString(info.lastRead(), QLocale::LongFormat), this));
    QString rights;
    rights += info.isReadable() ? tr("read ") : QString();
    rights += info.isWritable() ? tr("write ") : QString();
    // Executable is left out for folders, because on a folder it means the folder can be entered,
    // not run.
    rights += info.isExecutable() && !info.isDir() ? tr("run") : QString();
    form->addRow(tr("You may:"), new QLabel(rights.trimmed(), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    if (!info.isDir())
        return;

    // The running total comes a few times a second; the last result is the
    // whole count.
    m_count = new QFutureWatcher<FolderSize>(this);
    // Results may arrive in batches from begin to end; only the last one, at end - 1, is the
    // newest total, so the older ones are skipped.
    connect(m_count, &QFutureWatcherBase::resultsReadyAt, this, [this](int, int end) {
        const FolderSize size = m_count->future().resultAt(end - 1);
        showSize(size);
        if (size.complete)
            Q_EMIT sizeCounted();
    });
    m_count->setFuture(QtConcurrent::run(
        countPool(), [folder = info.absoluteFilePath(), counter](QPromise<FolderSize> &promise) {
            QElapsedTimer sinceShown;
            sinceShown.start();
            const FolderSize total = counter(folder, [&](const FolderSize &running) {
                // Returning false asks the counter to stop early. Cancellation comes from cancel()
                // in the destructor or in done().
                if (promise.isCanceled())
                    return false;
                if (sinceShown.elapsed() >= 100) {
                    promise.addResult(running);
                    sinceShown.restart();
                }
                return true;
            });
            // A cancelled count adds no final result, so sizeCounted is never emitted for it.
            if (!promise.isCanceled())
                promise.addResult(total);
        }));
}

FilePropertiesDialog::~FilePropertiesDialog()
{
    if (m_count)
        m_count->cancel();
}

void FilePropertiesDialog::done(int result)
{
    // Cancelling here, as well as in the destructor, stops the worker as soon as the window
    // closes, even if the dialog object lives on after exec().
    if (m_count)
        m_count->cancel();
    QDialog::done(result);
}

void FilePropertiesDialog::showSize(const FolderSize &size)
{
    const QLocale locale;
    m_size->setText(
        tr("%1 (%2 bytes)").arg(locale.formattedDataSize(size.bytes), locale.toString(size.bytes)));
    if (m_contains)
        m_contains->setText(
            tr("%n file(s)", nullptr, int(std::min<qint64>(size.files, INT_MAX))) +
            QStringLiteral(", ") +
            tr("%n folder(s)", nullptr, int(std::min<qint64>(size.folders, INT_MAX))));
}

void showFileProperties(QWidget *parent, const QString &path)
{
    // QFileInfo::exists follows symlinks, so a broken link fails that test and is let through by
    // the isSymLink check.
    if (path.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return;
    const QPointer<QWidget> owner(parent);
    if (showPropertiesInFileManager(path))
        return;
    if (parent && !owner)
        return; // closed while the file manager was asked
    FilePropertiesDialog dialog(path, parent);
    dialog.exec();
}

QString selectFolder(QWidget *parent, const QString &title, const QString &folder)
{
    // A start folder that is not an existing directory is passed as empty, so QFileDialog picks
    // its own start.
    const QString start = QFileInfo(folder).isDir() ? folder : QString();
    return QFileDialog::getExistingDirectory(parent, title, start);
}
