/*
 * Runs a dialog's picture operation on a worker thread and, when it ends, makes its result the
 * view's picture behind one undo step and closes the dialog. A dynamic property on the dialog
 * marks the pending run; isApplying reads it and applyAndClose refuses a second start.
 */
#include "dialogapply.h"

#include "imageview.h"
#include "widgethelpers.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Kept as a dynamic property, so any QDialog can carry the flag without a field of its own.
constexpr char ApplyingProperty[] = "orvaneApplying";
}

bool isApplying(const QDialog *dialog)
{
    return dialog && dialog->property(ApplyingProperty).toBool();
}

void applyAndClose(QDialog *dialog, ImageView *view, const QString &caption, PictureOperation op,
                   UndoHistory::RedoPolicy redo)
{
    if (!dialog || !view || !view->hasImage() || isApplying(dialog))
        return;
    dialog->setProperty(ApplyingProperty, true);
    // Nothing re-enables the children afterwards: the finished handler always ends in accept or
    // reject.
    for (QWidget *child : dialog->findChildren<QWidget *>())
        child->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const QImage image = view->image();
    const Selection selection = view->selection();
    auto *watcher = new QFutureWatcher<QImage>(dialog);
    // If the view is destroyed during the run, target reads null and the dialog is rejected
    // instead of writing to it.
    QPointer<ImageView> target(view);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, dialog,
                     [dialog, watcher, target, caption, redo] {
                         QApplication::restoreOverrideCursor();
                         dialog->setProperty(ApplyingProperty, false);
                         const QImage result = watcher->result();
                         watcher->deleteLater();
                         if (result.isNull() || !target) {
                             dialog->reject();
                             return;
                         }
                         // The undo step is taken before setImage so that it holds the picture as
                         // it was.
                         target->saveUndo(caption, redo);
                         target->setImage(result);
                         dialog->accept();
                     });
    watcher->setFuture(QtConcurrent::run([image, selection, op] { return op(image, selection); }));
}

QBoxLayout *okCancelButtons(QDialog *dialog, Qt::Orientation orientation, QPushButton **ok,
                            QPushButton **cancel)
{
    auto *buttons = orientation == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                                  : new QVBoxLayout;
    *ok = named(new QPushButton(QDialog::tr("&Ok"), dialog), "BtnOk");
    *cancel = named(new QPushButton(QDialog::tr("&Cancel"), dialog), "BtnCancel");
    (*ok)->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(*ok);
    buttons->addWidget(*cancel);
    return buttons;
}
