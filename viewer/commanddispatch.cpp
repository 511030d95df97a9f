// The viewer's command dispatch: one routine for every command number, the
// rules that enable the menu items as their menus open, and the commands
// that live in the window itself (save as, the layouts, the editor, help).
#include "commanddispatch.h"

#include "savedialog.h"

#include "backgroundmusic.h"
#include "browserside.h"
#include "commands.h"
#include "desktopapps.h"
#include "fileclipboard.h"
#include "fileoperationrunner.h"
#include "imagereader.h"
#include "imagestepping.h"
#include "imageview.h"
#include "mainwindow.h"
#include "pathhelpers.h"
#include "printlayoutdialog.h"
#include "shellui.h"
#include "specialfolders.h"
#include "viewerside.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QToolButton>

namespace {

const QList<SaveType> &saveTypes()
{
    static const QList<SaveType> types = saveTypesFor(writableExtensions());
    return types;
}

const QString MessageCaptionConfirm = QStringLiteral("Confirm");

} // namespace

QStringList viewerSaveFilters()
{
    return saveFilters(saveTypes());
}

int viewerSaveFilterIndex(const QString &fileName)
{
    return saveFilterIndex(saveTypes(), fileName);
}

QString proposedSaveName(const QString &shownPath, int *filterIndex)
{
    return proposedSaveName(saveTypes(), shownPath, filterIndex);
}

QString findHelpFile(const QString &programFolder)
{
    const QString name = QString::fromLatin1(ViewerHelpFile);
    // Beside the program (a portable copy, the build tree), else in the
    // installed data folder.
    for (const QString &folder :
         {programFolder, programFolder + QStringLiteral("../share/orvane/")}) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return QString();
}

void MainWindow::installDefaultPrompts()
{
    m_prompts.ask = &askMessage;
    m_prompts.saveFileName = &askSaveFileName;
    m_prompts.chooseColor = [](QWidget *parent, const QColor &initial) {
        return QColorDialog::getColor(initial, parent);
    };
    m_prompts.selectFolder = [](QWidget *parent, const QString &caption, const QString &folder) {
        return selectFolder(parent, caption, folder);
    };
    m_prompts.printerSetup = [](QWidget *parent, QPrinter *printer) {
        showPrinterSetup(parent, printer);
    };
    m_prompts.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_prompts.openWithDefault = &openWithDefaultOrChooser;
    m_prompts.openWithChooser = &openWithChooser;
    m_prompts.fileProperties = &showFileProperties;
    m_prompts.showItemInFileManager = [](const QString &path) {
        return showItemInFileManager(path);
    };
}

void MainWindow::setDialogs(const ViewerDialogs &dialogs)
{
    m_dialogs = dialogs;
    restoreCommands();
    updatePictureButtons();
}

void MainWindow::setProgramFolder(const QString &folder)
{
    m_programFolder = includeSlash(folder);
}

QPrinter *MainWindow::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    return m_printer.get();
}

BackgroundMusic *MainWindow::music()
{
    if (!m_music)
        m_music = new BackgroundMusic(this);
    return m_music;
}

void MainWindow::setSlideShowState(bool slideRunning, bool fullScreenActive)
{
    SlideRunning = slideRunning;
    FullScreenActive = fullScreenActive;
    m_viewer->setSlideRunning(slideRunning);
}

// --- dispatch ------------------------------------------------------------------

void MainWindow::menuItemClick(int number)
{
    // Zoom numbers are dealt with before the file-command check and the loading deferral, so a
    // zoom choice never waits for a picture. Only multiples of 100 inside the range count; any
    // other number in the range returns without a change, matching the zoom menu built in steps of
    // 100.
    if (number >= Cmd::ZoomFirst && number <= Cmd::ZoomLast) {
        if (number % 100 != 0)
            return;
        m_layout.Zoom = number;
        // The zoom is stored in the layout, its menu action is checked and the magnifier is told,
        // so all three agree on the chosen value.
        m_commands->action(number)->setChecked(true);
        m_viewer->setMagnifierZoom(number);
        return;
    }
    // The keyboard reaches the file commands without a menu opening first:
    // they check the menus' rules themselves, so a key never acts where the
    // menu item would be disabled (a volume of Computer, a slide show).
    if (!fileCommandAllowed(number))
        return;
    // A command on the picture chosen while its file is still being read
    // runs once the file is shown; moving on to another file drops it.
    if (m_viewer->isLoading() && pictureCommand(number)) {
        // The deferred call re-enters this routine with the same number, so the file-command check
        // and the loading test run again once the picture is shown.
        m_viewer->whenShown([this, number] { menuItemClick(number); });
        return;
    }
    // The path is read once before the switch; the deferred wallpaper lambda captures this copy by
    // value, so it uses the file shown when the command was chosen.
    const QString shown = m_viewer->shownPath();
    switch (number) {
    case Cmd::OpenWithEditor:
        startEditor(shown);
        break;
    case Cmd::Open:
        // A folder opens by its own path (a grid entry's ends in a separator).
        if (QFileInfo(shown).isDir())
            m_prompts.openWithDefault(this, shown == u"/" ? shown : excludeSlash(shown));
        else if (QFileInfo(shown).isFile())
            m_prompts.openWithDefault(this, shown);
        break;
    case Cmd::CustomOpen:
        if (QFileInfo(shown).isFile())
            m_prompts.openWithChooser(this, shown);
        break;
    case Cmd::SaveAs:
        saveAs();
        break;
    case Cmd::ImageProperties:
        if (m_dialogs.imageProperties && QFileInfo(shown).isFile())
            m_dialogs.imageProperties(this, shown);
        break;
    case Cmd::SetWallpaper:
        if (m_dialogs.wallpaper && m_viewer->pictureShown()) {
            // The wallpaper unit gets the full-size image rather than what the view currently
            // holds. The member is tested again inside the lambda because setDialogs may have
            // cleared it before the image arrives.
            m_viewer->whenFullSize([this, shown] {
                if (m_dialogs.wallpaper)
                    m_dialogs.wallpaper(this, m_viewer->view()->image(), shown);
            });
        }
        break;
    case Cmd::ClearWallpaper:
        // The && short-circuits, so the question is asked only when a clear-wallpaper handler is
        // set, and clearing runs only on Yes.
        if (m_dialogs.clearWallpaper &&
            m_prompts.ask(this, QMessageBox::Question, MessageCaptionConfirm,
                          tr("Wallpaper will be clear, are you sure?"),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            m_dialogs.clearWallpaper(this);
        break;
    case Cmd::FindTag:
        findTag();
        break;
    case Cmd::FileProperties:
        if (QFileInfo::exists(shown))
            m_prompts.fileProperties(this, shown);
        break;
    case Cmd::PrinterSetup:
        m_prompts.printerSetup(this, printer());
        break;
    case Cmd::Print:
        if (m_dialogs.print && m_viewer->pictureShown()) {
            // Same deferral as the wallpaper: printing waits for the full-size image and checks
            // the handler again, because it may have been unset in the meantime.
            m_viewer->whenFullSize([this] {
                if (m_dialogs.print)
                    m_dialogs.print(this, printer(), m_viewer->view()->image());
            });
        }
        break;
    case Cmd::Exit:
        close();
        break;
    case Cmd::PriorFile:
    case Cmd::NextFile:
        // One case serves both directions: the bool passed is true only for NextFile.
        stepImage(m_browser, number == Cmd::NextFile, false);
        break;
    case Cmd::CopyImage:
        copyImageToClipboard();
        break;
    case Cmd::Copy:
        m_browser->copy();
        break;
    case Cmd::Cut:
        m_browser->cut();
        break;
    case Cmd::Paste:
        m_browser->paste();
        break;
    case Cmd::Delete:
        // Shift held while choosing Delete deletes for good (after a question).
        m_browser->deleteSelected(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        break;
    case Cmd::Rename:
        renameEntry();
        break;
    case Cmd::CopyToFolder:
    case Cmd::MoveToFolder:
        copyOrMoveToFolder(number == Cmd::MoveToFolder);
        break;
    case Cmd::NewFolder:
        createNewFolder();
        break;
    case Cmd::SelectAll:
        m_browser->selectAll();
        break;
    case Cmd::SelectAllFiles:
        m_browser->selectAllFiles();
        break;
    case Cmd::ClearSelection:
        m_browser->clearSelection();
        break;
    case Cmd::InvertSelection:
        m_browser->invertSelection();
        break;
    case Cmd::ToolBarVisible:
        // The action's checked state, which the click has already changed, decides the tool bar's
        // visibility; the setting itself is not toggled here.
        PanelToolBar->setVisible(m_commands->action(number)->isChecked());
        break;
    case Cmd::FullScreen:
        if (m_dialogs.enterFullScreen)
            m_dialogs.enterFullScreen(false);
        break;
    case Cmd::FitWindow:
        fitWindowLayout();
        break;
    case Cmd::Normal:
        normalLayout();
        break;
    case Cmd::Slide:
        slideShow();
        break;
    case Cmd::Thumbnail:
    case Cmd::LargeIcon:
    case Cmd::List:
    case Cmd::Report:
        menuItemClick3(number);
        break;
    case Cmd::LeftSide:
    case Cmd::RightSide:
        // LeftSide passes true and RightSide passes false.
        setViewerPosition(number == Cmd::LeftSide);
        break;
    case Cmd::ReloadImage:
        m_viewer->reload();
        break;
    case Cmd::TurnLeft:
        m_viewer->turnLeft();
        break;
    case Cmd::TurnRight:
        m_viewer->turnRight();
        break;
    case Cmd::Refresh:
        m_browser->refresh();
        break;
    case Cmd::Up:
        m_browser->up();
        break;
    case Cmd::Desktop:
        navigateToSpecialFolder(Csidl::Desktop);
        break;
    case Cmd::MyComputer:
        navigateToSpecialFolder(Csidl::Drives);
        break;
    case Cmd::MyDocuments:
        navigateToSpecialFolder(Csidl::Personal);
        break;
    case Cmd::MyPictures:
        navigateToSpecialFolder(Csidl::MyPictures);
        break;
    case Cmd::Favorites:
        navigateToSpecialFolder(Csidl::Favorites);
        break;
    case Cmd::ViewerBackgroundColor:
        chooseBackgroundColor();
        break;
    case Cmd::ImageFiles:
    case Cmd::AllFiles:
    case Cmd::ShowHidden:
        menuItemClick4(number);
        break;
    case Cmd::VimagoEditor:
        startEditor(QString());
        break;
    case Cmd::Options:
        // The follow-up steps run only when the options dialog reports the settings as confirmed;
        // on cancel nothing is reapplied.
        if (m_dialogs.options && m_dialogs.options(this, m_settings)) {
            // A smaller history size takes effect at once.
            m_history.trimHistory(m_settings.Count);
            // The path combo is refilled after trimming so it never lists entries the history has
            // dropped.
            refreshPathCombo();
            m_browser->applyThumbLook();
        }
        break;
    case Cmd::HelpContent:
        helpContent();
        break;
    case Cmd::HomePage:
        openDocument(QString::fromLatin1(ViewerHomePage));
        break;
    case Cmd::About:
        if (m_dialogs.about)
            m_dialogs.about(this);
        break;
    case Cmd::ClearRecords:
        clearHistory();
        break;
    default:
        break;
    }
}

// Browser modes.
void MainWindow::menuItemClick3(int number)
{
    // Any number other than the three named ones maps to Thumbnail, so Cmd::Thumbnail relies on
    // the final fallback.
    setBrowserMode(number == Cmd::LargeIcon ? BrowserMode::LargeIcon
                   : number == Cmd::List    ? BrowserMode::List
                   : number == Cmd::Report  ? BrowserMode::Report
                                            : BrowserMode::Thumbnail);
}

// The browser filter: "Image Files" and "All Files" are a radio pair, "Show
// Hidden" toggles. The list refills itself and the grid follows.
void MainWindow::menuItemClick4(int number)
{
    if (number == Cmd::ShowHidden) {
        // Show Hidden flips the setting itself instead of reading the action, then sets the check
        // mark from the setting, so the two stay in step whichever way the command arrived.
        m_settings.ShowHidden = !m_settings.ShowHidden;
        m_commands->action(Cmd::ShowHidden)->setChecked(m_settings.ShowHidden);
    } else {
        const bool all = number == Cmd::AllFiles;
        // Both radio actions are set explicitly, so the pair is correct even when the chosen item
        // was clicked while already checked.
        m_commands->action(Cmd::AllFiles)->setChecked(all);
        m_commands->action(Cmd::ImageFiles)->setChecked(!all);
        // Choosing the filter that is already active returns before applyFilter, so the list is
        // not refilled for nothing. For example, All Files while LoadAllFile is already true stops
        // here.
        if (m_settings.LoadAllFile == all)
            return;
        m_settings.LoadAllFile = all;
    }
    m_browser->applyFilter();
}

// --- enabling rules ----------------------------------------------------------------

bool MainWindow::commandAvailable(int number) const
{
    // A command that opens another unit's dialog is available only when that ViewerDialogs member
    // is set. Every other number, including unknown ones, counts as available.
    switch (number) {
    case Cmd::ImageProperties:
        return bool(m_dialogs.imageProperties);
    case Cmd::SetWallpaper:
        return bool(m_dialogs.wallpaper);
    case Cmd::ClearWallpaper:
        return bool(m_dialogs.clearWallpaper);
    case Cmd::Print:
        return bool(m_dialogs.print);
    case Cmd::FullScreen:
        return bool(m_dialogs.enterFullScreen);
    case Cmd::Options:
        return bool(m_dialogs.options);
    case Cmd::About:
        return bool(m_dialogs.about);
    default:
        return true;
    }
}

void MainWindow::setCommandEnabled(int number, bool enabled)
{
    // Every enabling rule goes through here, so no menu rule can enable a command whose dialog
    // member is unset.
    m_commands->action(number)->setEnabled(enabled && commandAvailable(number));
}

void MainWindow::restoreCommands()
{
    // Walks the number-to-action table and resets each action to its availability alone. This
    // undoes the open-menu rules so the keyboard can reach the commands; menuItemClick then checks
    // the file rules itself.
    for (auto it = m_commands->actions().cbegin(); it != m_commands->actions().cend(); ++it)
        it.value()->setEnabled(commandAvailable(it.key()));
    // applyViewRules may have disabled these submenus, and they are not in the command table, so
    // they are re-enabled here by hand.
    M_ViewerPosition->menuAction()->setEnabled(true);
    PM_ViewerPosition->menuAction()->setEnabled(true);
}

void MainWindow::updatePictureButtons()
{
    const bool shown = m_viewer->pictureShown();
    // Save As follows pictureShown, not pictureComing, so the button stays disabled while a
    // picture is still loading. Print also needs its dialog member.
    PanelToolBar->findChild<QToolButton *>(QStringLiteral("BtnSaveAs"))->setEnabled(shown);
    PanelToolBar->findChild<QToolButton *>(QStringLiteral("BtnPrint"))
        ->setEnabled(shown && commandAvailable(Cmd::Print));
}

bool MainWindow::folderOk() const
{
    // The virtual folders (Desktop root, Computer) have no path.
    return !SlideRunning && QFileInfo(m_browser->folderPath()).isDir();
}

bool MainWindow::fileCommandAllowed(int number) const
{
    switch (number) {
    case Cmd::Copy:
    case Cmd::Cut:
    case Cmd::Delete:
    case Cmd::CopyToFolder:
    case Cmd::MoveToFolder:
        // These rules mirror M_EditClick and popupMenuListPopup. For example, Rename with two
        // entries selected returns false, and the key press does nothing.
        return folderOk() && m_browser->selectionCount() > 0;
    case Cmd::Paste:
        return folderOk() && clipboardHasFiles();
    case Cmd::Rename:
        return folderOk() && m_browser->selectionCount() == 1;
    case Cmd::NewFolder:
        return folderOk();
    case Cmd::SelectAll:
    case Cmd::SelectAllFiles:
    case Cmd::ClearSelection:
    case Cmd::InvertSelection:
    case Cmd::Refresh:
        return !SlideRunning;
    default:
        return true;
    }
}

bool MainWindow::pictureCommand(int number)
{
    // These are the commands that act on the picture itself; menuItemClick defers them while the
    // viewer is still loading.
    switch (number) {
    case Cmd::OpenWithEditor:
    case Cmd::SaveAs:
    case Cmd::ImageProperties:
    case Cmd::SetWallpaper:
    case Cmd::Print:
    case Cmd::CopyImage:
    case Cmd::TurnLeft:
    case Cmd::TurnRight:
        return true;
    default:
        return false;
    }
}

bool MainWindow::readableShownPath() const
{
    return isReadableImage(m_viewer->shownPath());
}

void MainWindow::M_FileClick()
{
    const int n = m_browser->selectionCount();
    // Open, Custom Open, Find Tag and File Properties act on the shown path, so they need exactly
    // one selected entry and no slide show.
    const bool open = !SlideRunning && n == 1;
    for (int c : {Cmd::Open, Cmd::CustomOpen, Cmd::FindTag, Cmd::FileProperties})
        setCommandEnabled(c, open);
    // pictureComing also counts a picture still being read, since the command will wait for it in
    // menuItemClick.
    const bool save = !SlideRunning && m_viewer->pictureComing();
    for (int c : {Cmd::SaveAs, Cmd::SetWallpaper, Cmd::Print})
        setCommandEnabled(c, save);
    // The editor and image properties further need the shown path to pass isReadableImage.
    const bool edit = save && readableShownPath();
    setCommandEnabled(Cmd::OpenWithEditor, edit);
    setCommandEnabled(Cmd::ImageProperties, edit);
}

void MainWindow::M_EditClick()
{
    const bool ok = folderOk();
    const int n = m_browser->selectionCount();
    // Copy Image is outside folderOk: it needs only a coming picture and no slide show, not a real
    // folder.
    setCommandEnabled(Cmd::CopyImage, !SlideRunning && m_viewer->pictureComing());
    for (int c : {Cmd::Copy, Cmd::Cut, Cmd::Delete, Cmd::CopyToFolder, Cmd::MoveToFolder})
        setCommandEnabled(c, ok && n > 0);
    setCommandEnabled(Cmd::Paste, ok && clipboardHasFiles());
    setCommandEnabled(Cmd::Rename, ok && n == 1);
    setCommandEnabled(Cmd::NewFolder, ok);
}

// The rules " &View " shares with the viewer's pop-up menus.
void MainWindow::applyViewRules()
{
    // Viewer Position is offered only in the normal layout outside full screen; both the menu-bar
    // submenu and the pop-up submenu follow this rule.
    const bool position = !FullScreenActive && m_normalLayout;
    M_ViewerPosition->menuAction()->setEnabled(position);
    PM_ViewerPosition->menuAction()->setEnabled(position);
    setCommandEnabled(Cmd::Slide, !SlideRunning);
    // The full-screen and layout items sit in the View menu as well, so their rules run here too.
    popupMenuViewerPopup();
}

void MainWindow::M_ViewClick()
{
    applyViewRules();
    // The filter check marks are refreshed from the settings each time the menu opens, rather than
    // trusted from their last state.
    m_commands->action(Cmd::ImageFiles)->setChecked(!m_settings.LoadAllFile);
    m_commands->action(Cmd::AllFiles)->setChecked(m_settings.LoadAllFile);
    m_commands->action(Cmd::ShowHidden)->setChecked(m_settings.ShowHidden);
}

void MainWindow::M_BrowserViewClick()
{
    const BrowserMode mode = m_browser->mode();
    // Mirrors menuItemClick3 in reverse, with Thumbnail as the fallback, so the check mark shows
    // the browser's actual mode.
    const int n = mode == BrowserMode::LargeIcon ? Cmd::LargeIcon
                  : mode == BrowserMode::List    ? Cmd::List
                  : mode == BrowserMode::Report  ? Cmd::Report
                                                 : Cmd::Thumbnail;
    m_commands->action(n)->setChecked(true);
}

void MainWindow::popupMenuListPopup()
{
    const int n = m_browser->selectionCount();
    const bool open = !SlideRunning && n == 1;
    for (int c : {Cmd::Open, Cmd::CustomOpen, Cmd::FindTag, Cmd::FileProperties})
        setCommandEnabled(c, open);
    // The entry just right-clicked is often still being read: it counts as
    // the picture it is about to be, and the command waits for it.
    const bool copyImage = open && m_viewer->pictureComing();
    // Unlike the File menu, Copy Image here also needs exactly one selected entry, the
    // right-clicked one.
    setCommandEnabled(Cmd::CopyImage, copyImage);
    const bool edit = copyImage && readableShownPath();
    setCommandEnabled(Cmd::OpenWithEditor, edit);
    setCommandEnabled(Cmd::ImageProperties, edit);
    const bool ok = folderOk();
    for (int c : {Cmd::Copy, Cmd::Cut, Cmd::Delete, Cmd::CopyToFolder, Cmd::MoveToFolder})
        setCommandEnabled(c, n > 0 && ok);
    setCommandEnabled(Cmd::Paste, clipboardHasFiles() && ok);
    setCommandEnabled(Cmd::Rename, ok && n == 1);
    setCommandEnabled(Cmd::NewFolder, ok);
    for (int c : {Cmd::SelectAll, Cmd::SelectAllFiles, Cmd::ClearSelection, Cmd::InvertSelection,
                  Cmd::Refresh})
        setCommandEnabled(c, !SlideRunning);
}

void MainWindow::popupMenuViewPopup()
{
    // Here the editor needs no readable extension: any shown picture will do.
    const bool save = !SlideRunning && m_viewer->pictureComing();
    for (int c : {Cmd::SaveAs, Cmd::SetWallpaper, Cmd::OpenWithEditor, Cmd::CopyImage,
                  Cmd::TurnLeft, Cmd::TurnRight})
        setCommandEnabled(c, save);
    // Reload needs a real file behind the shown path; a folder or an empty path disables it.
    setCommandEnabled(Cmd::ReloadImage, !SlideRunning && QFileInfo(m_viewer->shownPath()).isFile());
    applyViewRules();
}

void MainWindow::popupMenuViewerPopup()
{
    // Full Screen stays enabled during a slide show even though FullScreenActive is then set, so
    // the ordinary full screen can still be chosen.
    setCommandEnabled(Cmd::FullScreen, !FullScreenActive || SlideRunning);
    // Normal is disabled only in the windowed normal layout. Fit Window is disabled only in the
    // windowed fit layout, that is, when not full screen and not normal.
    setCommandEnabled(Cmd::Normal, FullScreenActive || !m_normalLayout);
    setCommandEnabled(Cmd::FitWindow, FullScreenActive || m_normalLayout);
}

void MainWindow::popupMenuFilterPopup()
{
    m_commands->action(Cmd::ImageFiles)->setChecked(!m_settings.LoadAllFile);
    m_commands->action(Cmd::AllFiles)->setChecked(m_settings.LoadAllFile);
    m_commands->action(Cmd::ShowHidden)->setChecked(m_settings.ShowHidden);
}
