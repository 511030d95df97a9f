#include "aboutdialog.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "pathhelpers.h"
#include "printcommands.h"
#include "singleinstance.h"
#include "slideshow.h"
#include "termination.h"
#include "thumbslibraries.h"
#include "wallpapercommands.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));

    // Arguments are not read: a second start only brings the first forward.
    SingleInstance instance(QString::fromLatin1(OrvaneInstanceKey));
    if (instance.alreadyRunning())
        return 0;

    MainWindow window(dataFolder(DataKind::Settings), dataFolder(DataKind::Cache));
    ViewerDialogs dialogs = window.dialogs();
    connectWallpaperCommands(dialogs);
    connectSlideShow(&window, dialogs);
    connectPropertiesAndAbout(dialogs, AboutProgram::Viewer, QString::fromLatin1(ViewerHomePage),
                              imagingLibraryVersions() << thumbsDbLibraryVersion());
    connectPrintCommands(window.prompts(), dialogs);
    connectOptionsDialog(dialogs, window);
    window.setDialogs(dialogs);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                     &MainWindow::bringToFront);
    // Ended by the session or a task manager: close as if the user had, so
    // the settings and the thumbnail index are written.
    TerminationWatcher termination;
    QObject::connect(&termination, &TerminationWatcher::terminationRequested, &window,
                     &QWidget::close);
    window.show();
    return app.exec();
}
