#pragma once

#include <QMessageBox>
#include <QStringList>

class QWidget;

// One file type of the save dialogs, in the order of SaveTypeIndex.
struct SaveType
{
    int typeIndex; // SaveTypeIndex of the type, 0 for types beyond its list
    QString caption;
    QStringList extensions;
};

// The save types of which a writer here handles at least one extension of
// `writable`, each keeping only those extensions.
QList<SaveType> SaveTypesFor(const QStringList &writable);
// "Caption (*.a *.b)" for each type.
QStringList SaveFilters(const QList<SaveType> &types);
// The type that fits a file name: by SaveTypeIndex, else by extension;
// -1 when none does.
int SaveFilterIndex(const QList<SaveType> &types, const QString &fileName);

// The save dialog of both programs: starts in folder with name proposed
// and the filter at filterIndex chosen; a name typed without extension takes
// the chosen type's first one. It does not ask about replacing: the callers
// ask their own question. Empty when cancelled.
QString AskSaveFileName(QWidget *parent, const QString &folder, const QString &name,
                        const QStringList &filters, int filterIndex);
// A message box with the given buttons; the button pressed.
QMessageBox::StandardButton AskMessage(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                       const QString &text, QMessageBox::StandardButtons buttons);
