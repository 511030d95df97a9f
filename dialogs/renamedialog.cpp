/*
 * Builds and runs the file browser's two name dialogs: renaming one entry through a
 * FileOperationRunner, and making a new folder directly with QDir. Both share one layout from
 * buildNameDialog and check the typed name with newNameProblem before acting. Ok is wired to each
 * dialog's tryAccept, which closes the dialog only when the name passes and the operation
 * succeeds; Cancel rejects at once. Every question the dialogs ask goes through the caller's
 * prompts, and withDefaultPrompts fills any prompt left empty with the usual box.
 */
#include "renamedialog.h"

#include "fileoperation.h"
#include "fileoperationrunner.h"
#include "shellui.h"
#include "widgethelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Gives exactly one trailing slash so a name can be appended directly: "/home" becomes "/home/",
// and "/home/" stays as it is.
QString withSeparator(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// A dangling symbolic link counts as existing: QFileInfo::exists follows the link and reports
// false, yet the name is still taken in the folder.
bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The two dialogs look alike: an optional picture, a label over the edit,
// and Ok and Cancel below.
void buildNameDialog(QDialog *dialog, const QString &caption, const QString &label,
                     const QIcon &picture, QLineEdit **edit, QPushButton **ok, QPushButton **cancel)
{
    dialog->setWindowTitle(caption);
    fillWindowColor(dialog);
    *edit = named(new QLineEdit(dialog), "EditNewName");
    *ok = named(new QPushButton(QObject::tr("&Ok"), dialog), "BtnOk");
    *cancel = named(new QPushButton(QObject::tr("&Cancel"), dialog), "BtnCancel");
    (*ok)->setDefault(true);
    // Only Cancel is connected here; each dialog connects Ok to its own tryAccept so it can refuse
    // the name and stay open.
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    auto *top = new QHBoxLayout;
    if (!picture.isNull()) {
        auto *icon = new QLabel(dialog);
        icon->setPixmap(picture.pixmap(32, 32));
        top->addWidget(icon, 0, Qt::AlignTop);
    }
    auto *field = new QVBoxLayout;
    field->addWidget(new QLabel(label, dialog));
    field->addWidget(*edit);
    top->addLayout(field, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(*ok);
    buttons->addWidget(*cancel);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(buttons);
    dialog->setFixedSize(312, 146);
}

} // namespace

void fillWindowColor(QWidget *dialog)
{
    // The form's colour behind the controls; edits and lists keep their own.
    QPalette p = dialog->palette();
    p.setColor(QPalette::Window, formColor);
    dialog->setPalette(p);
    dialog->setAutoFillBackground(true);
}

FileDialogPrompts withDefaultPrompts(FileDialogPrompts prompts)
{
    // Each member is filled only when empty, so a test can replace one prompt and keep the real
    // other; the prompts come by value, so the caller's copy is untouched.
    if (!prompts.ask)
        prompts.ask = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                         const QString &text, QMessageBox::StandardButtons buttons) {
            QMessageBox box(icon, caption, text, buttons, parent);
            // exec returns the pressed standard button's value, cast back to the enum.
            return QMessageBox::StandardButton(box.exec());
        };
    if (!prompts.selectFolder)
        prompts.selectFolder = [](QWidget *parent, const QString &caption, const QString &folder) {
            return selectFolder(parent, caption, folder);
        };
    return prompts;
}

QString extensionOf(const QString &name)
{
    // Uses the last dot and keeps it: "Photo.JPG" gives ".jpg", "a.tar.gz" gives ".gz", "README"
    // gives an empty string, and ".bashrc" gives ".bashrc".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString newNameProblem(const QString &folder, const QString &name, const QString &self)
{
    // Faults of the name itself are reported first; only a name that passes is looked up in the
    // folder.
    const QString problem = FileOperation::checkNewName(name);
    if (!problem.isEmpty())
        return problem;
    // A change of letter case alone may meet the item itself on a file
    // system that ignores case; the rename tells the two apart.
    if (name != self && itemExists(QDir(folder).filePath(name)) &&
        name.compare(self, Qt::CaseInsensitive) != 0)
        return QObject::tr("An item named \"%1\" already exists.").arg(name);
    // Also reached when "photo.jpg" is renamed to "Photo.jpg" on a case-insensitive file system:
    // the path exists, but it equals self ignoring case. For a new folder self is empty, so any
    // existing non-empty name is refused.
    return QString();
}

RenameDialog::RenameDialog(FileOperationRunner *runner, bool isFile, const QString &folder,
                           const QString &name, QWidget *parent, const FileDialogPrompts &prompts)
    : QDialog(parent), m_runner(runner), m_prompts(withDefaultPrompts(prompts)),
      m_folderPath(withSeparator(folder)), m_oldName(name), m_isFile(isFile)
{
    setObjectName(QStringLiteral("FrmRename"));
    buildNameDialog(this, tr("Rename"), tr("New Name:"), QIcon(), &EditNewName, &BtnOk, &BtnCancel);
    EditNewName->setText(name);
    // The name without its extension is what is usually changed.
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a name starting with a dot, such as ".profile", fully selected; "report.pdf"
    // selects characters 0 to 6, "report", leaving ".pdf" out. Folders are always fully selected.
    if (isFile && dot > 0)
        EditNewName->setSelection(0, int(dot));
    else
        EditNewName->selectAll();
    connect(BtnOk, &QPushButton::clicked, this, &RenameDialog::tryAccept);
}

void RenameDialog::tryAccept()
{
    const QString newName = EditNewName->text();
    // An unchanged name closes the dialog as accepted without touching the file system.
    if (newName == m_oldName) {
        accept();
        return;
    }
    // The old name goes in as self, so the item itself and case-only changes are not refused.
    const QString problem = newNameProblem(m_folderPath, newName, m_oldName);
    if (!problem.isEmpty()) {
        m_prompts.ask(this, QMessageBox::Critical, tr("Error"), problem, QMessageBox::Ok);
        return;
    }
    // Only files are asked about; "a.JPG" to "a.jpg" has the same lower-cased extension and is not
    // asked. Any answer but Yes keeps the dialog open.
    if (m_isFile && extensionOf(m_oldName) != extensionOf(newName) &&
        m_prompts.ask(this, QMessageBox::Warning, tr("Warning"),
                      tr("Extended name has been changed!") + QStringLiteral("\r\n") +
                          tr("Are you sure?"),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The runner tells the user why a rename failed; the dialog stays open
    // so the name can be corrected.
    if (m_runner && m_runner->rename(m_folderPath + m_oldName, newName).ok())
        accept();
}

NewFolderDialog::NewFolderDialog(const QString &folder, QWidget *parent,
                                 const FileDialogPrompts &prompts)
    : QDialog(parent), m_prompts(withDefaultPrompts(prompts)), m_folderPath(withSeparator(folder))
{
    setObjectName(QStringLiteral("FrmNewFolder"));
    buildNameDialog(this, tr("New Folder"), tr("New Folder Name:"),
                    QIcon::fromTheme(QStringLiteral("folder-new"),
                                     style()->standardIcon(QStyle::SP_FileDialogNewFolder)),
                    &EditNewName, &BtnOk, &BtnCancel);
    connect(BtnOk, &QPushButton::clicked, this, &NewFolderDialog::tryAccept);
}

void NewFolderDialog::tryAccept()
{
    const QString name = EditNewName->text();
    const QString path = m_folderPath + name;
    // No self is given, so any existing item of that name is refused.
    QString problem = newNameProblem(m_folderPath, name);
    // mkdir runs only after the checks passed; since it gives no reason for failing, the message
    // depends on whether the parent folder is writable.
    if (problem.isEmpty() && !QDir().mkdir(path))
        problem = QFileInfo(m_folderPath).isWritable() ? tr("The folder could not be made here.")
                                                       : tr("This folder cannot be written to.");
    if (!problem.isEmpty()) {
        m_prompts.ask(this, QMessageBox::Critical, tr("Error"),
                      tr("Can not create folder!") + QStringLiteral("\r\n") + problem,
                      QMessageBox::Ok);
        return;
    }
    // Kept for createdPath, which showNewFolder reads after exec returns.
    m_created = path;
    accept();
}

void showRename(QWidget *parent, FileOperationRunner *runner, bool isFile, const QString &folder,
                const QString &name, const FileDialogPrompts &prompts)
{
    // Runs modally on the stack; whether the rename happened is not returned to the caller.
    RenameDialog dialog(runner, isFile, folder, name, parent, prompts);
    dialog.exec();
}

bool showNewFolder(QWidget *parent, const QString &folder, QString *newPath,
                   const FileDialogPrompts &prompts)
{
    NewFolderDialog dialog(folder, parent, prompts);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // newPath is optional and is set only when a folder was made.
    if (newPath)
        *newPath = dialog.createdPath();
    return true;
}
