#pragma once

#include "selection.h"
#include "undohistory.h"

#include <QImage>
#include <QString>

#include <functional>

class ImageView;
class QBoxLayout;
class QDialog;
class QPushButton;

// A picture operation of a dialog, run on the document: value in, value out.
using PictureOperation = std::function<QImage(const QImage &, const Selection &)>;

// Runs op on the view's picture and selection on a worker thread, so the
// window keeps answering on a large photo. While it runs the dialog's
// controls are off and closing it is refused. When the result is there it
// becomes the picture after one undo step under caption, and the dialog is
// accepted. A failed operation (a null result) changes nothing and the
// dialog is rejected.
void applyAndClose(QDialog *dialog, ImageView *view, const QString &caption, PictureOperation op,
                   UndoHistory::RedoPolicy redo);

// True while a dialog waits for its operation.
bool isApplying(const QDialog *dialog);

// The dialog's "Ok" (the default button) and "Cancel" after a stretch, in a
// row or a column; the caller connects them.
QBoxLayout *okCancelButtons(QDialog *dialog, Qt::Orientation orientation, QPushButton **ok,
                            QPushButton **cancel);
