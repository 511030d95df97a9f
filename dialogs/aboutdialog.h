#pragma once

#include "imagepropertiesdialog.h"
#include "libraryversions.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

inline constexpr char OrvaneContactAddress[] = "contact@orvane.org";

enum class AboutProgram
{
    Viewer,
    Editor,
};

// The about box: the program's logo, its home page and contact address as
// links, the rights notice, the licence and the libraries it is built on.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(AboutProgram program, const QString &homePage,
                const QList<LibraryVersion> &libraries, QWidget *parent = nullptr);

    // Opens a clicked link; tests answer here.
    std::function<bool(const QUrl &url)> openUrl;

    QLabel *ImageLogo;
    QLabel *LabelHomePage;
    QLabel *LabelEmail;
    QFrame *Bevel1;
    QLabel *LabelRights;
    QLabel *LabelLicence;
    QLabel *LabelLibraries;
    QPushButton *BtnOk;
};

// The program's icon, the pictures its installed icons have, for its windows
// and the window manager's lists.
QIcon programIcon(AboutProgram program);
// Gives every window of the program its icon and ties them to the
// program's desktop entry, so docks and task bars show the right one.
void setProgramIdentity(AboutProgram program);

// The About command: the box, modal.
void showAbout(QWidget *parent, AboutProgram program, const QString &homePage,
               const QList<LibraryVersion> &libraries);

// Gives a program's Image Properties and About commands their windows.
// Dialogs is the program's table of dialogs (imageProperties and about).
template <typename Dialogs>
void connectPropertiesAndAbout(Dialogs &dialogs, AboutProgram program, const QString &homePage,
                               const QList<LibraryVersion> &libraries)
{
    dialogs.imageProperties = [](QWidget *parent, const QString &path) {
        showImageProperties(parent, path);
    };
    dialogs.about = [program, homePage, libraries](QWidget *parent) {
        showAbout(parent, program, homePage, libraries);
    };
}
