#include "aboutdialog.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "pathhelpers.h"
#include "printcommands.h"
#include "singleinstance.h"
#include "slideshow.h"
#include "startpath.h"
#include "termination.h"
#include "thumbslibraries.h"
#include "wallpapercommands.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // No display name: Qt would append it to every dialog's title. The main
    // window sets its own. The desktop entry and every window's icon are
    // the viewer's.
    setProgramIdentity(AboutProgram::Viewer);

    // One optional argument, a picture or folder to open ("Open With");
    // further ones are ignored. A second start hands it to the first.
    const QString startPath = openablePath(QApplication::arguments().value(1), QDir::currentPath());
    SingleInstance instance(QString::fromLatin1(OrvaneInstanceKey));
    if (instance.alreadyRunning(startPath))
        return 0;

    MainWindow window(dataFolder(DataKind::Settings), dataFolder(DataKind::Cache));
    ViewerDialogs dialogs = window.dialogs();
    connectWallpaperCommands(dialogs);
    connectSlideShow(&window, dialogs);
    connectPropertiesAndAbout(dialogs, AboutProgram::Viewer, QString::fromLatin1(ViewerHomePage),
                              imagingLibraryVersions() << thumbsDbLibraryVersion());
    connectPrintCommands(dialogs);
    connectOptionsDialog(dialogs, window);
    window.setDialogs(dialogs);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                     &MainWindow::bringToFront);
    QObject::connect(&instance, &SingleInstance::openRequested, &window, &MainWindow::openPath);
    window.openPath(startPath);
    // Ended by the session or a task manager: close as if the user had, so
    // the settings and the thumbnail index are written.
    TerminationWatcher termination;
    QObject::connect(&termination, &TerminationWatcher::terminationRequested, &window,
                     &QWidget::close);
    window.show();
    return app.exec();
}
