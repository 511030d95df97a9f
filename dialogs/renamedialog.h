#pragma once

#include <QDialog>
#include <QMessageBox>

#include <functional>

class FileOperationRunner;
class QLineEdit;
class QPushButton;

// What the file dialogs ask of the user and the desktop; a member left
// empty gets the usual message box or folder picker. Tests answer here.
struct FileDialogPrompts
{
    std::function<QMessageBox::StandardButton(QWidget *parent, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>
        selectFolder;
};

// Fills the empty members with the usual dialogs.
FileDialogPrompts withDefaultPrompts(FileDialogPrompts prompts);
// The file dialogs' background.
void fillWindowColor(QWidget *dialog);

// The extension of a name in lower case, from the last dot on ("" without one).
QString extensionOf(const QString &name);

// Why `name` cannot be given to a new item in `folder`, or to the item
// `self` of that folder being renamed; empty when it can.
QString newNameProblem(const QString &folder, const QString &name, const QString &self = {});

// Renames one entry of the folder being browsed. A changed extension of a
// file is asked about; a failed rename leaves the dialog open to correct
// the name.
class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    RenameDialog(FileOperationRunner *runner, bool isFile, const QString &folder,
                 const QString &name, QWidget *parent = nullptr,
                 const FileDialogPrompts &prompts = {});

    // Ok: renames, then closes; stays open when the name is refused.
    void tryAccept();

    QLineEdit *EditNewName = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    FileOperationRunner *m_runner;
    FileDialogPrompts m_prompts;
    QString m_folderPath; // with a trailing separator
    QString m_oldName;
    bool m_isFile;
};

// Makes a folder in the folder being browsed.
class NewFolderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewFolderDialog(const QString &folder, QWidget *parent = nullptr,
                             const FileDialogPrompts &prompts = {});

    void tryAccept();
    // The folder made, once the dialog was accepted.
    QString createdPath() const { return m_created; }

    QLineEdit *EditNewName = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    FileDialogPrompts m_prompts;
    QString m_folderPath;
    QString m_created;
};

void showRename(QWidget *parent, FileOperationRunner *runner, bool isFile, const QString &folder,
                const QString &name, const FileDialogPrompts &prompts = {});
// True, with the new folder's path, when one was made.
bool showNewFolder(QWidget *parent, const QString &folder, QString *newPath = nullptr,
                   const FileDialogPrompts &prompts = {});
