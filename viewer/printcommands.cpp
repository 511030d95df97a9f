#include "printcommands.h"

#include "printlayoutdialog.h"

void connectPrintCommands(ViewerPrompts &prompts, ViewerDialogs &dialogs)
{
    prompts.printerSetup = [](QWidget *parent, QPrinter *printer) {
        showPrinterSetup(parent, printer);
    };
    // The viewer keeps no layout: every Print starts from the dialog's own.
    dialogs.print = [](QWidget *parent, QPrinter *printer, const QImage &picture) {
        showPrintDialog(parent, printer, picture);
    };
}
