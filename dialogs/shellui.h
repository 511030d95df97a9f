#pragma once

#include "desktopapps.h"

#include <QDialog>

class QListWidget;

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

class FilePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FilePropertiesDialog(const QString &path, QWidget *parent = nullptr);
};

// The folder picker: starts in `folder` when it exists; returns the chosen
// folder, or an empty string when cancelled.
QString selectFolder(QWidget *parent, const QString &title, const QString &folder);
