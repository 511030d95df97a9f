#pragma once

#include "viewersettings.h"

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

inline constexpr char ViewerHomePage[] = "https://orvane.org/";
inline constexpr char ViewerHelpFile[] = "VimagoHelp.chm";
// The editor's executable in the program folder.
inline constexpr char EditorProgram[] = "VimagoEditor";

// Everything the viewer's commands ask of the user or hand to the desktop
// goes through here, so tests can answer instead of a person. The window
// fills in the usual dialogs and desktop services; replace any member to
// take its place.
struct ViewerPrompts
{
    // A message box; returns the button chosen.
    std::function<QMessageBox::StandardButton(QWidget *parent, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
    // The save dialog, starting in folder with name and the filter at
    // filterIndex (0-based) chosen; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &folder, const QString &name,
                          const QStringList &filters, int filterIndex)>
        saveFileName;
    // The colour dialog; an invalid colour when cancelled.
    std::function<QColor(QWidget *parent, const QColor &initial)> chooseColor;
    // The folder picker; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>
        selectFolder;
    std::function<void(QWidget *parent, QPrinter *printer)> printerSetup;
    std::function<bool(const QUrl &url)> openUrl;
    // The file or folder with its default program (a choice of programs
    // when there is none); "Custom Open"; the properties window.
    std::function<void(QWidget *parent, const QString &path)> openWithDefault;
    std::function<void(QWidget *parent, const QString &path)> openWithChooser;
    std::function<void(QWidget *parent, const QString &path)> fileProperties;
    // A file manager window on the item's folder with the item selected;
    // false when no file manager answers.
    std::function<bool(const QString &path)> showItemInFileManager;
};

// The dialogs and windows of other units that the viewer's commands open.
// A command whose member is not set stays disabled.
struct ViewerDialogs
{
    std::function<void(QWidget *parent, const QString &path)> imageProperties; // 1006
    std::function<void(QWidget *parent, const QImage &picture, const QString &path)>
        wallpaper;                                       // 1007
    std::function<void(QWidget *parent)> clearWallpaper; // 1008, after the question
    std::function<void(QWidget *parent, QPrinter *printer, const QImage &picture)> print; // 1012
    // 2006; when not set, the rename dialog. name is the entry's name on disk.
    std::function<void(QWidget *parent, bool isFile, const QString &folder, const QString &name)>
        rename;
    // 2007 and 2008; when not set, the copy-to dialog. names: of folder's entries.
    std::function<void(QWidget *parent, const QStringList &names, const QString &folder, bool move)>
        copyTo;
    // 2009; when not set, the new-folder dialog.
    std::function<void(QWidget *parent, const QString &folder)> newFolder;
    std::function<void(bool slideShow)> enterFullScreen; // 3003, 3006
    std::function<void()> leaveFullScreen;               // the last step of Fit Window and Normal
    // 4002; true when the settings were confirmed.
    std::function<bool(QWidget *parent, ViewerSettings &settings)> options;
    std::function<void(QWidget *parent)> about; // 5005
};

// The save dialog's filters, in the order of saveTypeIndex's types, each
// with the extensions the image writer can write; types it cannot write
// are left out, and writable types beyond that list come last.
QStringList viewerSaveFilters();
// The 0-based filter for a file name's extension; -1 when none fits.
int viewerSaveFilterIndex(const QString &fileName);
// The name the save dialog proposes for the shown file, and the filter it
// preselects: the file's own name and type. A type the writer cannot save
// (a drawing, a camera file) gets the extension of the filter of its type,
// or PNG when none fits, so the proposal does not lead to a failure.
QString proposedSaveName(const QString &shownPath, int *filterIndex);

// The help file beside the program, else in the installed data folder;
// empty when neither exists.
QString findHelpFile(const QString &programFolder);
