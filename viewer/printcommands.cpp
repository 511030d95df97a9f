#include "printcommands.h"

#include "printlayoutdialog.h"

void connectPrintCommands(ViewerDialogs &dialogs)
{
    // The viewer keeps no layout: every Print starts from the dialog's own.
    dialogs.print = [](QWidget *parent, QPrinter *printer, const QImage &picture) {
        showPrintDialog(parent, printer, picture);
    };
}
