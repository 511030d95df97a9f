#include "aboutdialog.h"
#include "adjustdialog.h"
#include "editorprint.h"
#include "editorwindow.h"
#include "pathhelpers.h"
#include "resizedialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VimagoEditor"));
    setProgramIdentity(AboutProgram::Editor);
    // No display name: Qt appends it to every window title, and the titles
    // are the editor's own ("Preview", "[name] Vimago ...").

    EditorWindow window(dataFolder(DataKind::Settings));
    EditorDialogs dialogs;
    dialogs.adjust = &showAdjustDialog;
    dialogs.resize = &showResizeDialog;
    dialogs.softShadow = &showSoftShadowDialog;
    connectPropertiesAndAbout(dialogs, AboutProgram::Editor, QString::fromLatin1(EditorHomePage),
                              imagingLibraryVersions());
    connectEditorPrinting(window, dialogs);
    window.setDialogs(dialogs);
    // One optional argument: the file to edit. Further ones are ignored.
    const QStringList args = QApplication::arguments();
    if (args.size() > 1)
        window.setStartFile(args.at(1));
    window.show();
    return app.exec();
}
