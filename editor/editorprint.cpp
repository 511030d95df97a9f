/*
 * Connects Printer Setup and Print to one printer supplier. Without a supplier, both lambdas share
 * a QPrinter built on the first call. Each Print reads the layout from the window's settings file
 * before the dialog and stores it back afterwards.
 */
#include "editorprint.h"

#include "editorsettings.h"
#include "editorwindow.h"
#include "printlayoutdialog.h"

#include <QPrinter>

#include <memory>

void connectEditorPrinting(EditorWindow &window, EditorDialogs &dialogs,
                           std::function<QPrinter *()> printer)
{
    if (!printer) {
        // The shared pointer lets every copy of the supplier reach the same slot, so the printer
        // is made once and lives as long as any lambda that holds it.
        auto kept = std::make_shared<std::unique_ptr<QPrinter>>();
        printer = [kept] {
            if (!*kept)
                *kept = std::make_unique<QPrinter>();
            return kept->get();
        };
    }
    window.prompts().printerSetup = [printer](QWidget *parent) {
        showPrinterSetup(parent, printer());
    };
    EditorWindow *w = &window;
    dialogs.print = [printer, w](QWidget *parent, const QImage &image) {
        // The layout is read fresh for each Print. It is stored again after the dialog closes
        // whatever its outcome, because that outcome is not checked.
        PrintLayoutSettings layout = loadPrintSettings(w->settingsFile());
        showPrintDialog(parent, printer(), image, &layout);
        savePrintSettings(w->settingsFile(), layout);
    };
}
