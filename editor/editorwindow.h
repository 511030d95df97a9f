#pragma once

#include "documentsave.h"
#include "editorcommands.h"
#include "editorsettings.h"
#include "framefile.h"
#include "inifile.h"
#include "selection.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>

class FrameListWidget;
class ImageView;
class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QThreadPool;
class QToolButton;

inline constexpr char EditorTitle[] = "Vimago Free Image Editor  V4.0.0";
// After "[" + file name: the caption of a window with a document.
inline constexpr char EditorDocumentTitle[] = "] Vimago Free Image Editor V4.0.0";
inline constexpr char EditorHomePage[] = "https://orvane.org/";
inline constexpr char EditorHelpFile[] = "VimagoHelp.chm";

// Everything the window asks of the user or hands to the desktop goes
// through here, so tests can answer instead of a person. The window fills
// in the usual dialogs; replace any member to take its place.
struct EditorPrompts
{
    // A message box; returns the button chosen.
    std::function<QMessageBox::StandardButton(QWidget *parent, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
    // The open dialog; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &filter)> openFileName;
    // The save dialog, starting in folder with name and the filter at
    // filterIndex (0-based) chosen; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &folder, const QString &name,
                          const QStringList &filters, int filterIndex)>
        saveFileName;
    // The colour dialog; an invalid colour when cancelled.
    std::function<QColor(QWidget *parent, const QColor &initial)> chooseColor;
    std::function<bool(const QUrl &url)> openUrl;
    std::function<void(QWidget *parent)> printerSetup;
    std::function<void(QWidget *parent, const QString &path)> fileProperties;
};

// The dialogs of other units that the editor's commands open. A command
// whose dialog is not set stays disabled.
struct EditorDialogs
{
    std::function<void(QWidget *parent, const QImage &image)> print;           // Print
    std::function<void(QWidget *parent, const QString &path)> imageProperties; // Image Properties
    std::function<void(QWidget *parent, ImageView *view)> resize;              // Resize
    std::function<bool(QWidget *parent, ImageView *view, int page)>
        adjust;                                                       // Rotate .. HSL, pages 0..3
    std::function<void(QWidget *parent, ImageView *view)> softShadow; // Soft Shadow
    std::function<void(QWidget *parent)> about;                       // About
};

// The editor's main window: one document (an image, or one frame of a file
// with several frames) in an image view, the tool box, the frame list, the
// command table and the settings file.
class EditorWindow : public QMainWindow
{
    Q_OBJECT
public:
    // dataFolder: where EditorRec.ini lives (ends in the separator).
    explicit EditorWindow(const QString &dataFolder, QWidget *parent = nullptr);
    ~EditorWindow() override;

    // The file named on the command line, opened at the first activation.
    void setStartFile(const QString &path) { m_startFile = path; }
    QString startFile() const { return m_startFile; }

    EditorPrompts &prompts() { return m_prompts; }
    void setDialogs(const EditorDialogs &dialogs);
    EditorCommandTable *commands() const { return m_commands; }
    QAction *action(int number) const;
    ImageView *view() const { return Image; }
    const EditorSettings &settings() const { return m_settings; }
    // The settings file as read at start; the print layout keeps its PRINT
    // section in it.
    IniFile &settingsFile() { return m_ini; }

    // --- commands ---
    // Runs the command of the tag when its item is enabled.
    void doCommand(int tag);
    void doToolBarCommand(int tag);
    void doZoomCommand(int percent);
    EditorTool tool() const { return m_tool; }
    void enableDocumentCommands(bool enabled);
    void updateUndoRedoItems();
    // Cut, Copy, Delete Selection, DeSelect, Invert Select and Paste follow
    // the selection and the clipboard.
    void updateEditItems();
    // The View menu's toggles: 0 tool bar, 1 tool box, 3 status bar.
    void M_ToolBarClick(int tag);
    void firstActivation();

    // --- document ---
    QString documentPath() const { return m_path; }
    bool hasDocument() const { return m_documentOpen; }
    bool isModified() const;
    bool loadImageFile(const QString &path, bool showErrors, bool fit);
    // Whether the caller may go on and drop the document: true when it is
    // unchanged, saved, or the user chose not to save it.
    bool querySaveChanges();
    // Save over the document's own file after the question; true when written.
    bool save();
    // Save under a new name; true when written.
    bool saveAs();
    // Asks its questions, then writes on a worker and waits for the end,
    // the window answering meanwhile; true when written.
    bool saveImageFile(const QString &current, const QString &target, bool askOverwrite);
    // True while a save writes its file. Commands, drops and closing wait
    // for its end (a close then goes ahead) or are refused.
    bool isSaving() const { return m_saving; }
    // What writes the document on the worker: writeDocument unless replaced
    // (tests slow it down).
    using DocumentWriter = std::function<DocumentSaveResult(const DocumentSaveRequest &)>;
    void setDocumentWriter(DocumentWriter writer) { m_writer = std::move(writer); }
    void showFrameList(bool show, int width);
    // Makes frame index the document image; false when the user kept the
    // current frame (or the index is out of range).
    bool frameListImageSelect(int index);
    int frameCount() const { return int(m_frames.size()); }
    int currentFrame() const { return m_frameIndex; }
    const QList<FrameInfo> &frames() const { return m_frames; }
    void btnNextClick();
    void btnPriorClick();
    // Opens the first readable file of a drop; true when one was found.
    bool openDroppedFiles(const QStringList &paths);
    // The save dialog's filters and the 0-based filter that fits path.
    static QStringList saveFilters();
    static int saveFilterIndex(const QString &path);

    void loadSettings();
    void saveSettings();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildLayout();
    void buildMenus();
    void buildToolBar();
    void buildToolBox();
    void installDefaultPrompts();
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons);
    void processCommand(int tag);
    void applyProcessing(const QString &caption,
                         const std::function<QImage(const QImage &, const Selection &)> &op);
    void copySelectionToClipboard();
    void pasteFromClipboard();
    void openHelp();
    void chooseBackground();
    void open();
    void undo();
    void redo();
    void showFrame(int index);
    void refreshZoomPane();
    void refreshSizePane();
    // The hint pane's text while no hint is shown.
    QString idleHint() const;
    // One step along the zoom list, about viewPoint (the view's centre when
    // null); up for positive steps.
    void zoomStep(int steps, const QPointF &viewPoint = QPointF(-1, -1));
    void setDocumentCaption(const QString &path);
    void setToolBarVisible(bool on);
    void setToolBoxVisible(bool on);
    void setStatusBarVisible(bool on);
    bool dialogAvailable(int tag) const;
    DocumentSaveResult runSave(const DocumentSaveRequest &request);

    QString m_startFile;
    bool m_firstActivate = true;
    bool m_startMaximized = false;
    QString m_dataFolder;
    IniFile m_ini;
    EditorSettings m_settings;
    EditorPrompts m_prompts;
    EditorDialogs m_dialogs;
    EditorCommandTable *m_commands = nullptr;
    EditorTool m_tool = EditorTool::None;

    // The document.
    bool m_documentOpen = false;
    QString m_path;
    QList<FrameInfo> m_frames; // empty for a single image
    int m_frameIndex = -1;
    int m_loopCount = -1;
    bool m_framesComplete = true;
    bool m_savedReduced = false; // the last save wrote a reduced copy (an icon)
    bool m_saving = false;
    bool m_closeWhenSaved = false; // a close came while saving
    DocumentWriter m_writer = &writeDocument;
    QThreadPool *m_savePool = nullptr;
    QString m_loadWarning; // damage found while reading the document
    int m_wheelAngle = 0;  // Ctrl+wheel turns not yet a whole notch

    // Controls, under their object names.
    QWidget *PanelToolBar = nullptr;
    QWidget *PanelTools = nullptr;
    QWidget *RzPanel1 = nullptr;
    QWidget *PanelFrameList = nullptr;
    QWidget *PanelMImage = nullptr;
    FrameListWidget *FrameList = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *RzPanel5 = nullptr;
    ImageView *Image = nullptr;
    QStatusBar *RzStatusBar1 = nullptr;
    QLabel *SPSpace = nullptr;
    QLabel *SPNev = nullptr;
    QLabel *SPZoom = nullptr;
    QLabel *SPImageSize = nullptr; // the picture's size in pixels
    QLabel *SPFileName = nullptr;
    QMenu *M_Edit = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QToolButton *BtnZoomValue = nullptr;
    QButtonGroup *m_toolGroup = nullptr;
    QList<QToolButton *> m_toolButtons; // by tag
    QAction *M_ToolBar = nullptr;
    QAction *M_ToolBox = nullptr;
    QAction *M_StatusBar = nullptr;
    QMenu *m_viewPopup = nullptr; // PopupMenu1, or none for the zoom tool
};
