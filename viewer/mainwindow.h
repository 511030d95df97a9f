#pragma once

#include "commanddispatch.h"
#include "pathhistory.h"
#include "viewersettings.h"

#include <QMainWindow>

#include <memory>

class BackgroundMusic;
class BrowserSide;
struct FileDialogPrompts;
class CommandTable;
class QVBoxLayout;
class ViewerSide;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QPrinter;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;

inline constexpr char ApplicationTitle[] = "Vimago Free Image Viewer  V4.0.0";

// The viewer's main window. It wires the browser side, the viewer side and
// the command table together; each of those keeps its own state.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // dataFolder: where Rec.ini and His.hi live (ends in the separator).
    // cacheFolder: where the thumbnail cache lives; the data folder when empty.
    explicit MainWindow(const QString &dataFolder, const QString &cacheFolder = QString(),
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    ViewerSettings &settings() { return m_settings; }
    const WindowLayout &layoutValues() const { return m_layout; }
    PathHistory &history() { return m_history; }
    CommandTable *commands() const { return m_commands; }
    ViewerSide *viewer() const { return m_viewer; }
    bool browsingActive() const { return m_browsingActive; }

    // The folder the browser shows, empty when it has no file-system path.
    QString browserFolder() const;
    void navigateToFolder(const QString &path);
    void navigateToSpecialFolder(int csidl);
    BrowserMode browserMode() const;
    BrowserSide *browser() const { return m_browser; }
    void setBrowserMode(BrowserMode mode);
    bool viewerOnLeftSide() const;
    void setViewerPosition(bool left);

    void loadHistory();
    void saveHistory();
    void loadSettings();
    void saveSettings();
    void addToHistory();
    // A folder chosen or typed in the path box.
    void comboBoxPathSelect(const QString &path);
    void clearHistory();

    // Restores a minimised window and brings it (or its open modal dialog)
    // to the front; asked for by a second start of the program.
    void bringToFront();
    // Goes to a picture (selected and shown) or a folder named by the command
    // line or by a second start. Before the window is first up it takes the
    // place of the stored start folder; while a dialog or a slide show is up
    // it is not followed. Nothing happens for a path that names nothing.
    void openPath(const QString &path);

    // Commands (commanddispatch.cpp).
    ViewerPrompts &prompts() { return m_prompts; }
    const ViewerDialogs &dialogs() const { return m_dialogs; }
    // Connects the dialogs of other units; commands without one stay disabled.
    void setDialogs(const ViewerDialogs &dialogs);
    // Where the editor and the help file are looked for; the program's own
    // folder unless a test points elsewhere.
    QString programFolder() const { return m_programFolder; }
    void setProgramFolder(const QString &folder);
    // The printer chosen in "Printer Setup", used when printing.
    QPrinter *printer();
    // Where Rec.ini, His.hi and the music list live (ends in the separator).
    QString dataFolder() const { return m_dataFolder; }
    // The slide show's music player, made when first asked for.
    BackgroundMusic *music();
    bool slideRunning() const { return SlideRunning; }
    bool fullScreenActive() const { return FullScreenActive; }
    // Told by the slide show when it starts and stops.
    void setSlideShowState(bool slideRunning, bool fullScreenActive);
    // The folder tree and the browser beside each other (not "Fit Window").
    bool normalLayoutShown() const { return m_normalLayout; }
    void fitWindowLayout();
    void normalLayout();
    // Opens a document or address with the desktop; nothing for an empty one.
    void openDocument(const QString &target);

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildLayout();
    void buildMenus();
    QMenu *addMenu(QMenu *menu, const QList<int> &numbers);
    void installDefaultPrompts();
    void menuItemClick(int number);
    void menuItemClick3(int number);
    void menuItemClick4(int number);

    // Enabling rules, run as each menu is about to open.
    void M_FileClick();
    void M_EditClick();
    void M_ViewClick();
    void M_BrowserViewClick();
    void popupMenuListPopup();
    void popupMenuViewPopup();
    void popupMenuViewerPopup();
    void popupMenuFilterPopup();
    void applyViewRules();
    void setCommandEnabled(int number, bool enabled);
    bool commandAvailable(int number) const;
    // Once a menu has closed every command is enabled again as far as it is
    // connected, so the keyboard shortcuts do not keep a closed menu's state.
    void restoreCommands();
    void updatePictureButtons();
    bool folderOk() const;
    bool fileCommandAllowed(int number) const;
    bool readableShownPath() const;
    // The commands that act on the shown picture.
    static bool pictureCommand(int number);

    void saveAs();
    void copyImageToClipboard();
    void findTag();
    void renameEntry();
    // The rename dialog (or the one set in the dialogs) for an item of folder.
    void renameItem(bool isFile, const QString &folder, const QString &name);
    FileDialogPrompts fileDialogPrompts() const;
    void copyOrMoveToFolder(bool move);
    void createNewFolder();
    void startEditor(const QString &path);
    void helpContent();
    void chooseBackgroundColor();
    void slideShow();
    void firstActivation();
    void applyPaneSizes(int leftWidth, int viewerHeight);
    void keepOnScreen();
    int leftPaneWidth() const;
    int viewerPaneHeight() const;
    void setViewerBackground(int colorRef);
    void reportWriteFailure(const QString &fileName, const QString &reason);
    void refreshPathCombo();

    QString m_dataFolder;
    QString m_cacheFolder;
    ViewerSettings m_settings;
    WindowLayout m_layout;
    PathHistory m_history;
    QString m_netHoodPath;
    QString m_currentFolder = QStringLiteral("?");
    QString m_listedFolder = QStringLiteral("?");
    bool m_firstActivationPending = true;
    QString m_startPath; // from the command line, gone to at the first activation
    bool m_browsingActive = false;
    bool m_normalLayout = true;
    bool SlideRunning = false;
    bool FullScreenActive = false;
    QString m_programFolder;
    ViewerPrompts m_prompts;
    ViewerDialogs m_dialogs;
    std::unique_ptr<QPrinter> m_printer;
    BackgroundMusic *m_music = nullptr;

    CommandTable *m_commands = nullptr;
    QMenu *M_File = nullptr;
    QMenu *M_Edit = nullptr;
    QMenu *M_View = nullptr;
    QMenu *M_ViewerPosition = nullptr;
    QMenu *PM_ViewerPosition = nullptr;
    QMenu *PopupMenuList = nullptr;
    QMenu *PopupMenuView = nullptr;
    QMenu *PopupMenuBT = nullptr;
    QMenu *PopupMenuFilter = nullptr;
    QMenu *PopupMenuViewer = nullptr;
    QWidget *PanelToolBar = nullptr;
    QSplitter *Splitter1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    QWidget *Panel9 = nullptr;
    BrowserSide *m_browser = nullptr;
    QVBoxLayout *m_treeLayout = nullptr;
    QComboBox *ComboBoxPath = nullptr;
    QStackedWidget *NotebookList = nullptr;
    ViewerSide *m_viewer = nullptr;
    QLabel *PanelPath = nullptr;
};
