#pragma once

#include <QMessageBox>
#include <QStringList>

class QWidget;

// One file type of the save dialogs, in the order of saveTypeIndex.
struct SaveType
{
    int typeIndex; // saveTypeIndex of the type, 0 for types beyond its list
    QString caption;
    QStringList extensions;
};

// The save types of which a writer here handles at least one extension of
// `writable`, each keeping only those extensions.
QList<SaveType> saveTypesFor(const QStringList &writable);
// "Caption (*.a *.b)" for each type.
QStringList saveFilters(const QList<SaveType> &types);
// The type that fits a file name: by saveTypeIndex, else by extension;
// -1 when none does.
int saveFilterIndex(const QList<SaveType> &types, const QString &fileName);

// The name a save dialog proposes for path, and the filter of types it
// preselects: the file's own name and type. A type none of types holds (a
// drawing, a camera file, HEIC) gets the extension of the filter of its
// type, or PNG when none fits, so the proposal does not lead to a failure.
QString proposedSaveName(const QList<SaveType> &types, const QString &path, int *filterIndex);

// The save dialog of both programs: starts in folder with name proposed
// and the filter at filterIndex chosen; a name typed without extension takes
// the chosen type's first one. It does not ask about replacing: the callers
// ask their own question. Empty when cancelled.
QString askSaveFileName(QWidget *parent, const QString &folder, const QString &name,
                        const QStringList &filters, int filterIndex);
// A message box with the given buttons; the button pressed.
QMessageBox::StandardButton askMessage(QWidget *parent, QMessageBox::Icon icon,
                                       const QString &caption, const QString &text,
                                       QMessageBox::StandardButtons buttons);
