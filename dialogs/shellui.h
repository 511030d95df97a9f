#pragma once

#include "desktopapps.h"
#include "foldersize.h"

#include <QDialog>

class QLabel;
class QListWidget;
template <typename T> class QFutureWatcher;

// Lets the user pick the program to open a file with.
class AppChooserDialog : public QDialog
{
    Q_OBJECT
public:
    AppChooserDialog(const QString &path, const QList<DesktopApp> &apps, QWidget *parent = nullptr);
    DesktopApp chosen() const;

private:
    QList<DesktopApp> m_apps;
    QListWidget *m_list;
};

// Opens the file with its default program; when there is none, offers the
// installed programs to choose from. Problems are shown to the user.
void openWithDefaultOrChooser(QWidget *parent, const QString &path);
// Opens the choice of programs directly ("Custom Open").
void openWithChooser(QWidget *parent, const QString &path);

// The properties of a file or folder: the file manager's own window when
// one answers, otherwise a window of our own.
void showFileProperties(QWidget *parent, const QString &path);

// Counts what a folder holds, telling the running total (countFolderSize).
using FolderCounter = std::function<FolderSize(const QString &, const FolderSizeReport &)>;

// A folder's size is counted on a worker: the window shows "Calculating..."
// and then the running total, and the count stops when the window closes.
class FilePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FilePropertiesDialog(const QString &path, QWidget *parent = nullptr,
                                  const FolderCounter &counter = countFolderSize);
    ~FilePropertiesDialog() override;
    void done(int result) override;

Q_SIGNALS:
    // The folder's count has ended and its total is shown.
    void sizeCounted();

private:
    void showSize(const FolderSize &size);

    QLabel *m_size;
    QLabel *m_contains = nullptr;
    QFutureWatcher<FolderSize> *m_count = nullptr;
};

// The folder picker: starts in `folder` when it exists; returns the chosen
// folder, or an empty string when cancelled.
QString selectFolder(QWidget *parent, const QString &title, const QString &folder);
