// The editor's window: command dispatch, the enabling rules, the clipboard,
// help, the window's events and its settings. The controls are built in
// editorlayout.cpp and the document is handled in editordocument.cpp.
#include "editorwindow.h"

#include "savedialog.h"

#include "desktopapps.h"
#include "framelist.h"
#include "imageview.h"
#include "pathhelpers.h"
#include "printlayoutdialog.h"
#include "processing.h"
#include "shellui.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

// The data folder gets a trailing slash, so file names can be appended to it directly.
EditorWindow::EditorWindow(const QString &dataFolder, QWidget *parent)
    : QMainWindow(parent), m_dataFolder(includeSlash(dataFolder))
{
    setObjectName(QStringLiteral("FrmEditor"));
    // The same minimum that loadEditorSettings enforces on stored sizes.
    setMinimumSize(EditorMinWidth, EditorMinHeight);
    // This size and the current position form the fallback record that loadSettings hands to
    // loadEditorSettings.
    resize(700, 500);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    m_savePool = new QThreadPool(this);
    // At most one task runs in this pool at a time.
    m_savePool->setMaxThreadCount(1);
    m_commands = new EditorCommandTable(this);
    // Menu, shortcut and button commands arrive at doCommand; picked zoom values arrive at
    // doZoomCommand.
    connect(m_commands, &EditorCommandTable::triggered, this, &EditorWindow::doCommand);
    connect(m_commands, &EditorCommandTable::zoomTriggered, this, &EditorWindow::doZoomCommand);
    installDefaultPrompts();
    // Order matters. buildMenus creates PopupMenu2 for buildToolBar, and buildToolBox creates
    // m_toolButtons. enableDocumentCommands below uses both, along with BtnZoomValue.
    buildLayout();
    buildMenus();
    buildToolBar();
    buildToolBox();

    // Creation order: caption, hidden frame list, settings, blank view, undo
    // limit, commands off.
    m_firstActivate = true;
    setWindowTitle(QString::fromLatin1(EditorTitle));
    showFrameList(false, 0);
    m_ini.setFileName(m_dataFolder + QStringLiteral("EditorRec.ini"));
    m_ini.load();
    // Reads the INTERFACE and POSITION sections, and may move and resize the window.
    loadSettings();
    Image->clear();
    Image->setUndoLimit(10);
    // Every document command stays off until a picture is loaded.
    enableDocumentCommands(false);

    // These connections keep the zoom and size panes, the Undo, Redo and Save items and the edit
    // items current. A clipboard change refreshes Paste.
    connect(Image, &ImageView::zoomChanged, this, &EditorWindow::refreshZoomPane);
    connect(Image, &ImageView::historyChanged, this, &EditorWindow::updateUndoRedoItems);
    connect(Image, &ImageView::selectionChanged, this, &EditorWindow::updateEditItems);
    connect(Image, &ImageView::imageChanged, this, &EditorWindow::updateEditItems);
    connect(Image, &ImageView::imageChanged, this, &EditorWindow::refreshSizePane);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &EditorWindow::updateEditItems);
}

EditorWindow::~EditorWindow() = default;

// The defaults for every prompt. Code outside the class can replace them through prompts(), as
// connectEditorPrinting does for printerSetup.
void EditorWindow::installDefaultPrompts()
{
    m_prompts.ask = &askMessage;
    m_prompts.openFileName = [](QWidget *parent, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    m_prompts.saveFileName = &askSaveFileName;
    m_prompts.chooseColor = [](QWidget *parent, const QColor &initial) {
        return QColorDialog::getColor(initial, parent);
    };
    m_prompts.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // The program hands in the printer that Print uses (connectEditorPrinting).
    m_prompts.printerSetup = [](QWidget *parent) {
        // The default printer lives only for this call, so its setup is lost once the dialog
        // closes.
        QPrinter printer;
        showPrinterSetup(parent, &printer);
    };
    // The file manager's window when one answers, else a window of our own.
    m_prompts.fileProperties = [](QWidget *parent, const QString &path) {
        showFileProperties(parent, path);
    };
}

QMessageBox::StandardButton EditorWindow::ask(QMessageBox::Icon icon, const QString &caption,
                                              const QString &text,
                                              QMessageBox::StandardButtons buttons)
{
    // Without an ask prompt every question answers Cancel, which callers take as a refusal.
    if (!m_prompts.ask)
        return QMessageBox::Cancel;
    return m_prompts.ask(this, icon, caption, text, buttons);
}

QAction *EditorWindow::action(int number) const
{
    return m_commands->action(number);
}

void EditorWindow::setDialogs(const EditorDialogs &dialogs)
{
    m_dialogs = dialogs;
    // Enabling is run again with the current document state, so items whose dialog was added or
    // removed get the right state.
    enableDocumentCommands(m_documentOpen);
}

bool EditorWindow::dialogAvailable(int tag) const
{
    // Only commands that need a dialog hook are checked; every other tag counts as available.
    switch (tag) {
    case ECmd::Print:
        return bool(m_dialogs.print);
    case ECmd::ImageProperties:
        return bool(m_dialogs.imageProperties);
    case ECmd::Resize:
        return bool(m_dialogs.resize);
    case ECmd::Rotate:
    case ECmd::Contrast:
    case ECmd::RGB:
    case ECmd::HSL:
        return bool(m_dialogs.adjust);
    case ECmd::SoftShadow:
        return bool(m_dialogs.softShadow);
    case ECmd::About:
        return bool(m_dialogs.about);
    default:
        return true;
    }
}

// --- commands -----------------------------------------------------------------

void EditorWindow::doCommand(int tag)
{
    // Menus, shortcuts and buttons all go by the item's state. Nothing
    // runs while the document is being written.
    if (m_saving)
        return;
    // A disabled item is ignored even when reached by a shortcut. A tag with no action passes on
    // to processCommand.
    if (QAction *a = action(tag); a && !a->isEnabled())
        return;
    processCommand(tag);
    // After any command numbered 20 to 60, the Undo, Redo and Save items are brought up to date.
    if (tag >= 20 && tag <= 60)
        updateUndoRedoItems();
}

void EditorWindow::applyProcessing(
    const QString &caption, const std::function<QImage(const QImage &, const Selection &)> &op)
{
    // Does nothing when no document is open or the view has no picture.
    if (!m_documentOpen || !Image->hasImage())
        return;
    // Recording the step empties the redo history: a redo after a new change
    // would put an older picture over the newer one.
    Image->applyOperation(caption, op, UndoHistory::RedoPolicy::Clear);
}

void EditorWindow::processCommand(int tag)
{
    switch (tag) {
    case ECmd::Open:
        open();
        break;
    case ECmd::Save:
        save();
        break;
    case ECmd::SaveAs:
        saveAs();
        break;
    case ECmd::PrinterSetup:
        if (m_prompts.printerSetup)
            m_prompts.printerSetup(this);
        break;
    case ECmd::Print:
        if (m_dialogs.print && m_documentOpen)
            m_dialogs.print(this, Image->image());
        break;
    case ECmd::Exit:
        close();
        break;
    case ECmd::FileProperties:
        if (m_prompts.fileProperties && !m_path.isEmpty())
            m_prompts.fileProperties(this, m_path);
        break;
    case ECmd::ImageProperties:
        if (m_dialogs.imageProperties && !m_path.isEmpty())
            m_dialogs.imageProperties(this, m_path);
        break;
    case ECmd::Undo:
        undo();
        break;
    case ECmd::Redo:
        redo();
        break;
    case ECmd::Cut:
        // Without a selection there is nothing to cut: never clear the whole
        // picture.
        if (!Image->hasSelection())
            break;
        // The selection is copied before it is cleared. The clearing goes through the history, so
        // Undo brings the part back.
        copySelectionToClipboard();
        applyProcessing(tr("Cut"),
                        [bg = Image->backgroundColor()](const QImage &img, const Selection &sel) {
                            return clearSel(img, sel, bg);
                        });
        break;
    case ECmd::Copy:
        copySelectionToClipboard();
        break;
    case ECmd::Paste:
        pasteFromClipboard();
        break;
    case ECmd::DeleteSelection:
        if (!Image->hasSelection())
            break;
        applyProcessing(tr("Delete Selection"),
                        [bg = Image->backgroundColor()](const QImage &img, const Selection &sel) {
                            return clearSel(img, sel, bg);
                        });
        break;
    case ECmd::DeSelect:
        Image->deselect();
        break;
    case ECmd::InvertSelect:
        Image->invertSelection();
        break;
    case ECmd::Resize:
        if (m_dialogs.resize && m_documentOpen)
            m_dialogs.resize(this, Image);
        break;
    case ECmd::Rotate:
    case ECmd::Contrast:
    case ECmd::RGB:
    case ECmd::HSL:
        if (m_dialogs.adjust && m_documentOpen)
            m_dialogs.adjust(this, Image, tag - ECmd::Rotate);
        break;
    case ECmd::Negative:
        applyProcessing(tr("Negative"),
                        [](const QImage &i, const Selection &s) { return negative(i, s); });
        break;
    case ECmd::ConvertToGray:
        applyProcessing(tr("Convert To Gray"),
                        [](const QImage &i, const Selection &s) { return convertToGray(i, s); });
        break;
    case ECmd::Equalize:
        applyProcessing(tr("Equalize"),
                        [](const QImage &i, const Selection &s) { return histAutoEqualize(i, s); });
        break;
    case ECmd::Blur:
        applyProcessing(tr("Blur"),
                        [](const QImage &i, const Selection &s) { return blur(i, 3.0, s); });
        break;
    case ECmd::Edge:
        applyProcessing(tr("Edge"), [](const QImage &i, const Selection &s) {
            return applyFilter(i, edgesKernel(), s);
        });
        break;
    case ECmd::Emboss:
        applyProcessing(tr("Emboss"), [](const QImage &i, const Selection &s) {
            return applyFilter(i, embossKernel(), s);
        });
        break;
    case ECmd::RemoveRedEyes:
        applyProcessing(tr("Remove Red Eyes"),
                        [](const QImage &i, const Selection &s) { return removeRedEyes(i, s); });
        break;
    case ECmd::SoftShadow:
        if (m_dialogs.softShadow && m_documentOpen) {
            m_dialogs.softShadow(this, Image);
            // Confirmed or not, what could be redone is dropped.
            Image->clearRedo();
        }
        break;
    case ECmd::Fit:
        // Fits the picture to the view.
        Image->fit(true);
        break;
    case ECmd::RealSize:
        // Real size is a zoom of 100 percent.
        Image->setZoom(100);
        break;
    case ECmd::BackgroundColor:
        chooseBackground();
        break;
    case ECmd::HelpContent:
        openHelp();
        break;
    case ECmd::HomePage:
        if (m_prompts.openUrl)
            m_prompts.openUrl(QUrl(QString::fromLatin1(EditorHomePage)));
        break;
    case ECmd::About:
        if (m_dialogs.about)
            m_dialogs.about(this);
        break;
    case ECmd::PriorImage:
        btnPriorClick();
        break;
    case ECmd::NextImage:
        btnNextClick();
        break;
    case ECmd::ZoomIn:
        zoomStep(1);
        break;
    case ECmd::ZoomOut:
        zoomStep(-1);
        break;
    default:
        break;
    }
}

void EditorWindow::doZoomCommand(int percent)
{
    // A percentage of zero or less, or a view with no picture, is ignored.
    if (percent > 0 && Image->hasImage())
        Image->setZoom(percent);
}

void EditorWindow::refreshZoomPane()
{
    // The zoom is rounded for display: 37.4 shows as " Zoom: 37%".
    SPZoom->setText(QStringLiteral(" Zoom: %1%").arg(qRound(Image->zoom())));
}

QString EditorWindow::idleHint() const
{
    // The hint pane's idle text: " Ready", or the warning from loading the open picture.
    return m_loadWarning.isEmpty() ? QStringLiteral(" Ready")
                                   : QLatin1Char(' ') + tr("Warning: %1").arg(m_loadWarning);
}

void EditorWindow::refreshSizePane()
{
    const QSize size = Image->image().size();
    // The pane is emptied when no document is open or the view holds no picture.
    SPImageSize->setText(m_documentOpen && Image->hasImage()
                             ? QStringLiteral(" %1 x %2").arg(size.width()).arg(size.height())
                             : QString());
}

void EditorWindow::zoomStep(int steps, const QPointF &viewPoint)
{
    if (!m_documentOpen || !Image->hasImage() || steps == 0)
        return;
    // A negative x means no point was given, so the zoom centres on the middle of the viewport.
    const QPointF at = viewPoint.x() < 0 ? QPointF(Image->viewport()->width() / 2.0,
                                                   Image->viewport()->height() / 2.0)
                                         : viewPoint;
    // Along the zoom list of the menu: from a fitted 37 % one step up is 50 %.
    const QList<int> values = editorZoomValues();
    double zoom = Image->zoom();
    for (int i = 0; i < std::abs(steps); ++i) {
        double next = zoom;
        if (steps > 0) {
            for (int v : values)
                if (v > zoom + 0.01) {
                    next = v;
                    break;
                }
        } else {
            for (auto it = values.rbegin(); it != values.rend(); ++it)
                if (*it < zoom - 0.01) {
                    next = *it;
                    break;
                }
        }
        zoom = next;
    }
    // Nothing happens when the steps left the zoom unchanged.
    if (std::abs(zoom - Image->zoom()) > 0.01)
        Image->zoomAt(zoom, at);
}

void EditorWindow::enableDocumentCommands(bool enabled)
{
    // The flag is set first, because the update calls at the end read it.
    m_documentOpen = enabled;
    for (QAction *a : m_commands->actions()) {
        const int n = a->data().toInt();
        // Commands numbered 20 to 70 follow the document state, still subject to their dialog
        // being present.
        if (n >= 20 && n <= 70)
            a->setEnabled(enabled && dialogAvailable(n));
    }
    for (int z : editorZoomValues())
        m_commands->zoomAction(z)->setEnabled(enabled);
    BtnZoomValue->setEnabled(enabled);
    for (QToolButton *b : m_toolButtons)
        b->setEnabled(enabled);
    // These items follow the document state as well, still subject to their dialog.
    for (int n : {ECmd::Print, ECmd::ImageProperties, ECmd::PriorImage, ECmd::NextImage,
                  ECmd::SaveAs, ECmd::FileProperties, ECmd::ZoomIn, ECmd::ZoomOut})
        action(n)->setEnabled(enabled && dialogAvailable(n));
    // About depends only on its dialog hook, never on a document.
    action(ECmd::About)->setEnabled(dialogAvailable(ECmd::About));
    // Save is switched off here. updateUndoRedoItems, called at the end, turns it back on only
    // when there is a change and no frame list.
    action(ECmd::Save)->setEnabled(false);
    if (enabled)
        refreshZoomPane();
    else
        SPNev->clear();
    refreshSizePane();
    updateEditItems();
    updateUndoRedoItems();
}

void EditorWindow::updateEditItems()
{
    const bool selection = m_documentOpen && Image->hasSelection();
    for (int n : {ECmd::Cut, ECmd::Copy, ECmd::DeleteSelection, ECmd::DeSelect, ECmd::InvertSelect})
        action(n)->setEnabled(selection);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Paste needs an open document and image data on the clipboard.
    action(ECmd::Paste)->setEnabled(m_documentOpen && data && data->hasImage());
}

void EditorWindow::updateUndoRedoItems()
{
    action(ECmd::Undo)->setEnabled(m_documentOpen && Image->canUndo());
    action(ECmd::Redo)->setEnabled(m_documentOpen && Image->canRedo());
    // A file with several frames is saved through Save As, which offers the
    // formats that keep every frame.
    action(ECmd::Save)->setEnabled(m_documentOpen && Image->canUndo() && m_frames.isEmpty());
}

void EditorWindow::copySelectionToClipboard()
{
    if (!Image->hasSelection())
        return;
    // A null result leaves the clipboard unchanged.
    const QImage part = copySelection(Image->image(), Image->selection(), Image->backgroundColor());
    if (!part.isNull())
        QGuiApplication::clipboard()->setImage(part);
}

void EditorWindow::pasteFromClipboard()
{
    if (!m_documentOpen)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage pasted = qvariant_cast<QImage>(data->imageData());
    if (pasted.isNull())
        return;
    // The undo step is recorded before the picture is replaced, so Undo brings back the previous
    // picture. The pasted image replaces the whole picture.
    Image->saveUndo(tr("Paste"), UndoHistory::RedoPolicy::Clear);
    Image->setImage(pasted);
}

void EditorWindow::chooseBackground()
{
    if (!m_prompts.chooseColor)
        return;
    const QColor c = m_prompts.chooseColor(this, Image->backgroundColor());
    // A cancelled colour dialog gives an invalid colour, which leaves the background unchanged.
    if (c.isValid())
        Image->setBackgroundColor(c);
}

void EditorWindow::openHelp()
{
    const QString name = QString::fromLatin1(EditorHelpFile);
    // Beside the program (a portable copy, the build tree), else in the
    // installed data folder.
    QString path = programFolder() + name;
    // The installed copy is looked up in share/orvane beside the program's folder.
    if (!QFileInfo::exists(path)) {
        const QString installed =
            QDir(programFolder() + QStringLiteral("../share/orvane")).filePath(name);
        if (QFileInfo::exists(installed))
            path = installed;
    }
    if (!QFileInfo::exists(path)) {
        ask(QMessageBox::Warning, tr("Warning"), QStringLiteral("\"%1\" not exists!").arg(name),
            QMessageBox::Ok);
        return;
    }
    if (m_prompts.openUrl)
        m_prompts.openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void EditorWindow::M_ToolBarClick(int tag)
{
    switch (tag) {
    case 0:
        // isVisibleTo(this) gives the panel's own state even while the window is hidden, unlike
        // isVisible.
        setToolBarVisible(!PanelToolBar->isVisibleTo(this));
        break;
    case 1:
        setToolBoxVisible(!PanelTools->isVisibleTo(this));
        break;
    case 3:
        setStatusBarVisible(!RzStatusBar1->isVisibleTo(this));
        break;
    default:
        break;
    }
}

void EditorWindow::setToolBarVisible(bool on)
{
    PanelToolBar->setVisible(on);
    M_ToolBar->setChecked(on);
    m_settings.ToolBar = on;
}

void EditorWindow::setToolBoxVisible(bool on)
{
    // The tool box keeps its place left of the frame list: it is the first
    // item of its row.
    PanelTools->setVisible(on);
    // The spacer pane shows and hides together with the tool box.
    SPSpace->setVisible(on);
    M_ToolBox->setChecked(on);
    m_settings.ToolBox = on;
}

void EditorWindow::setStatusBarVisible(bool on)
{
    RzStatusBar1->setVisible(on);
    M_StatusBar->setChecked(on);
    m_settings.StatusBar = on;
}

// --- window events ----------------------------------------------------------

bool EditorWindow::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::StatusTip: {
        // The hint pane: the hint of what the pointer is over, or "Ready"
        // (or the open picture's warning) when there is none.
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        // A non-empty tip is shown with a leading space.
        SPNev->setText(tip.isEmpty() ? idleHint() : QLatin1Char(' ') + tip);
        return true;
    }
    case QEvent::Show:
        // Some platforms never activate a window nobody clicked; open the
        // start file once the window is up either way.
        if (m_firstActivate)
            QTimer::singleShot(0, this, &EditorWindow::firstActivation);
        break;
    case QEvent::WindowActivate:
        if (m_firstActivate)
            QTimer::singleShot(0, this, &EditorWindow::firstActivation);
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void EditorWindow::firstActivation()
{
    if (!m_firstActivate)
        return;
    m_firstActivate = false;
    if (m_startMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    SPNev->setText(QStringLiteral(" Ready"));
    // Lets the window paint before a possibly long load begins.
    QCoreApplication::processEvents();
    if (m_startFile.isEmpty())
        return;
    const QFileInfo info(m_startFile);
    if (info.isFile())
        loadImageFile(info.absoluteFilePath(), true, true);
    else
        ask(QMessageBox::Critical, tr("Error"),
            m_startFile + QLatin1Char('\n') + tr("Could not load file"), QMessageBox::Ok);
}

void EditorWindow::closeEvent(QCloseEvent *e)
{
    if (m_saving) {
        // The file being written is finished first; the close follows.
        m_closeWhenSaved = true;
        e->ignore();
        return;
    }
    // When the user keeps unsaved changes open, the close is refused and nothing is written.
    if (!querySaveChanges()) {
        e->ignore();
        return;
    }
    // Settings are written only for a close that goes ahead.
    saveSettings();
    e->accept();
}

bool EditorWindow::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != Image->viewport())
        return QMainWindow::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(e);
        // Without Ctrl, the wheel goes on to the view.
        if (!(wheel->modifiers() & Qt::ControlModifier))
            break;
        // Ctrl+wheel walks the zoom list a step per notch; a fine-grained
        // wheel or touch pad adds up its small turns to whole notches.
        m_wheelAngle += wheel->angleDelta().y();
        // With 120 per notch, a touch pad sending 40 three times gives no zoom until the third
        // event makes 120, which is one notch with 0 left over. A turn of -130 gives -1 notch and
        // keeps -10.
        const int notches = m_wheelAngle / QWheelEvent::DefaultDeltasPerStep;
        m_wheelAngle -= notches * QWheelEvent::DefaultDeltasPerStep;
        if (notches != 0)
            zoomStep(notches, wheel->position());
        wheel->accept();
        return true;
    }
    case QEvent::ContextMenu:
        // m_viewPopup is null while the zoom tool is chosen, so the right click passes on to the
        // view.
        if (m_viewPopup) {
            updateEditItems();
            m_viewPopup->popup(static_cast<QContextMenuEvent *>(e)->globalPos());
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(e);
        // Any drag carrying URLs is accepted here; only local files are taken at the drop.
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(e);
        QStringList paths;
        for (const QUrl &url : drop->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        // The drop is accepted even when it held no local file, in which case the list is empty.
        drop->acceptProposedAction();
        // Opening asks questions; let the drag end first.
        QTimer::singleShot(0, this, [this, paths] { openDroppedFiles(paths); });
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

// --- settings -------------------------------------------------------------------

void EditorWindow::loadSettings()
{
    // The window's current bounds are the fallback for keys missing from the file.
    EditorSettings current;
    current.Left = x();
    current.Top = y();
    current.Width = width();
    current.Height = height();
    m_settings = loadEditorSettings(m_ini, current);
    setToolBarVisible(m_settings.ToolBar);
    setToolBoxVisible(m_settings.ToolBox);
    setStatusBarVisible(m_settings.StatusBar);
    m_startMaximized = m_settings.MaxWindow;
    // Without stored bounds the system places the window.
    if (!m_settings.MaxWindow && m_ini.hasSection(QStringLiteral("POSITION"))) {
        QRect r(m_settings.Left, m_settings.Top, m_settings.Width, m_settings.Height);
        // The window goes to the screen under the centre of its stored bounds, else the primary
        // screen.
        QScreen *screen = QGuiApplication::screenAt(r.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            r = placeOnScreen(r, screen->availableGeometry());
        move(r.topLeft());
        resize(r.size());
    }
}

void EditorWindow::saveSettings()
{
    // When the window is maximised, its bounds are written too. The next load skips them, because
    // MaxWindow is set.
    m_settings.MaxWindow = isMaximized();
    m_settings.Left = x();
    m_settings.Top = y();
    m_settings.Width = width();
    m_settings.Height = height();
    // isVisibleTo gives each panel's own state even while the window is closing.
    m_settings.ToolBar = PanelToolBar->isVisibleTo(this);
    m_settings.ToolBox = PanelTools->isVisibleTo(this);
    m_settings.StatusBar = RzStatusBar1->isVisibleTo(this);
    saveEditorSettings(m_ini, m_settings);
    QString error;
    // A failed write only warns; the close still goes ahead.
    if (!m_ini.save(&error))
        ask(QMessageBox::Warning, tr("Warning"),
            m_ini.fileName() + QLatin1Char('\n') +
                tr("The settings could not be saved: %1").arg(error),
            QMessageBox::Ok);
}
