#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Installed applications as the desktop describes them (.desktop files in
// the XDG data folders), the default application of a file type, and
// starting one of them on a file.
struct DesktopApp
{
    QString id; // desktop file name, "org.gnome.eog.desktop"
    QString name;
    QString exec; // the Exec line with its field codes
    QString icon;
    QStringList mimeTypes;
};

QList<DesktopApp> installedApplications();
// The program the desktop opens this kind of file with; an empty id when
// there is none.
DesktopApp defaultApplicationFor(const QString &path);
// The Exec line split into program and arguments with the file put in
// place of %f, %F, %u or %U (appended when there is no field code).
QStringList expandExec(const QString &exec, const QString &path);
bool launchApplication(const DesktopApp &app, const QString &path, QString *error = nullptr);

enum class OpenResult
{
    Started,
    NoAssociation,
    Failed
};
// Opens the file with its default program; NoAssociation tells the caller
// to offer a choice of program.
OpenResult openWithDefault(const QString &path, QString *error = nullptr);

// Asks the desktop's file manager to show the item's properties (the
// org.freedesktop.FileManager1 interface); false when none answers. Events
// are handled while it waits for the answer.
bool showPropertiesInFileManager(const QString &path);
// Asks the file manager to open a window on the folder with the item
// selected; false when none answers.
bool showItemInFileManager(const QString &path);
