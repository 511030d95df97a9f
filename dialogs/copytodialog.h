#pragma once

#include "renamedialog.h"

#include <QDialog>

class FileOperationRunner;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// The selected folder among `sources` that `target` is or lies inside,
// links resolved; empty when there is none. Such a folder cannot be copied
// or moved into the target.
QString sourceHoldingTarget(const QStringList &sources, const QString &target);

// Copies or moves entries of one folder into another: the entries are
// listed and can be left out with Del, the target is typed or picked and
// made on request, and the whole batch runs as one file operation with its
// progress, conflict questions and errors.
class CopyToDialog : public QDialog
{
    Q_OBJECT
public:
    // names: entries of `folder`; those that no longer exist are not listed.
    CopyToDialog(FileOperationRunner *runner, const QStringList &names, const QString &folder,
                 bool move, QWidget *parent = nullptr, const FileDialogPrompts &prompts = {});

    QStringList listedNames() const;
    bool moving() const { return m_move; }

    // The buttons' and Del's work, for the dialog and for tests.
    void selectPath();
    void removeSelected();
    void runOperation();

    QLineEdit *EditFrom = nullptr;
    QListWidget *ListFiles = nullptr;
    QLineEdit *EditTo = nullptr;
    QToolButton *BtnSelPath = nullptr;
    QLabel *LabelMsg = nullptr;
    QPushButton *BtnDo = nullptr;
    QPushButton *BtnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FileOperationRunner *m_runner;
    FileDialogPrompts m_prompts;
    bool m_move;
};

void showCopyTo(QWidget *parent, FileOperationRunner *runner, const QStringList &names,
                const QString &folder, bool move, const FileDialogPrompts &prompts = {});
