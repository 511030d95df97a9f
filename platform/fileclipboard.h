#pragma once

#include <QStringList>

class QMimeData;

// File lists on the clipboard and in drag and drop, in the formats file
// managers use: text/uri-list, x-special/gnome-copied-files ("copy" or
// "cut" first) and application/x-kde-cutselection ("1" for cut).
struct FileList
{
    QStringList paths;
    bool cut = false; // the files are to be moved when pasted
    bool isEmpty() const { return paths.isEmpty(); }
};

QMimeData *makeFileListMimeData(const QStringList &paths, bool copy);
// Reads any of the formats above; a plain list of URIs counts as a copy.
// Entries that are not local files are left out.
FileList readFileList(const QMimeData *data);

// The system clipboard (needs a running QGuiApplication).
void copyFilesToClipboard(const QStringList &paths, bool copy);
bool clipboardHasFiles();
FileList clipboardFiles();
// After a cut is pasted the list is spent: it is taken off the clipboard
// if it is still the one there.
void clearClipboardFileList();
