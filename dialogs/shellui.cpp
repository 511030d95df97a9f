#include "shellui.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

AppChooserDialog::AppChooserDialog(const QString &path, const QList<DesktopApp> &apps,
                                   QWidget *parent)
    : QDialog(parent), m_apps(apps), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("AppChooserDialog"));
    setWindowTitle(tr("Open With"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        tr("Choose the program to open \"%1\" with:").arg(QFileInfo(path).fileName()), this));
    for (const DesktopApp &app : m_apps)
        new QListWidgetItem(QIcon::fromTheme(app.icon), app.name, m_list);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    buttons->button(QDialogButtonBox::Open)->setEnabled(m_list->count() > 0);
    layout->addWidget(buttons);
    resize(380, 420);
}

DesktopApp AppChooserDialog::chosen() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_apps.size() ? m_apps.at(row) : DesktopApp();
}

void openWithChooser(QWidget *parent, const QString &path)
{
    AppChooserDialog dialog(path, installedApplications(), parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().id.isEmpty())
        return;
    QString error;
    if (!launchApplication(dialog.chosen(), path, &error))
        QMessageBox::warning(parent, QObject::tr("Warning"), error);
}

void openWithDefaultOrChooser(QWidget *parent, const QString &path)
{
    QString error;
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

FilePropertiesDialog::FilePropertiesDialog(const QString &path, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilePropertiesDialog"));
    const QFileInfo info(path);
    setWindowTitle(tr("%1 Properties").arg(info.fileName().isEmpty() ? path : info.fileName()));
    auto *form = new QFormLayout(this);
    const QLocale locale;
    form->addRow(tr("Name:"), new QLabel(info.fileName().isEmpty() ? path : info.fileName(), this));
    form->addRow(tr("Location:"), new QLabel(info.absolutePath(), this));
    form->addRow(tr("Type:"),
                 new QLabel(info.isDir() ? tr("File folder")
                                         : QMimeDatabase().mimeTypeForFile(info).comment(),
                            this));
    qint64 bytes = info.size();
    int files = 0;
    if (info.isDir()) {
        bytes = 0;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && files < 100000) {
            it.next();
            bytes += it.fileInfo().size();
            ++files;
        }
        form->addRow(tr("Contains:"), new QLabel(tr("%n file(s)", nullptr, files), this));
    }
    form->addRow(
        tr("Size:"),
        new QLabel(tr("%1 (%2 bytes)").arg(locale.formattedDataSize(bytes), locale.toString(bytes)),
                   this));
    form->addRow(tr("Modified:"),
                 new QLabel(locale.toString(info.lastModified(), QLocale::LongFormat), this));
    form->addRow(tr("Accessed:"),
                 new QLabel(locale.toString(info.lastRead(), QLocale::LongFormat), this));
    QString rights;
    rights += info.isReadable() ? tr("read ") : QString();
    rights += info.isWritable() ? tr("write ") : QString();
    rights += info.isExecutable() && !info.isDir() ? tr("run") : QString();
    form->addRow(tr("You may:"), new QLabel(rights.trimmed(), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void showFileProperties(QWidget *parent, const QString &path)
{
    if (path.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return;
    if (showPropertiesInFileManager(path))
        return;
    FilePropertiesDialog dialog(path, parent);
    dialog.exec();
}

QString selectFolder(QWidget *parent, const QString &title, const QString &folder)
{
    const QString start = QFileInfo(folder).isDir() ? folder : QString();
    return QFileDialog::getExistingDirectory(parent, title, start);
}
