#include "mainwindow.h"

#include "browserside.h"
#include "commands.h"
#include "fileoperationrunner.h"
#include "imageview.h"
#include "inifile.h"
#include "pathhelpers.h"
#include "shelllistview.h"
#include "specialfolders.h"
#include "startpath.h"
#include "viewerside.h"
#include "widgethelpers.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

const QColor ListColor(245, 244, 247);
// Room left around a window for the window manager's frame before the frame
// itself is known.
const QSize FrameAllowance(16, 48);

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                        QStyle::StandardPixmap icon)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

MainWindow::MainWindow(const QString &dataFolder, const QString &cacheFolder, QWidget *parent)
    : QMainWindow(parent), m_dataFolder(includeSlash(dataFolder)),
      m_cacheFolder(includeSlash(cacheFolder.isEmpty() ? dataFolder : cacheFolder))
{
    setObjectName(QStringLiteral("FrmMain"));
    resize(756, 545); // the default size; Rec.ini may change it below
    m_programFolder = ::programFolder();
    installDefaultPrompts();
    buildLayout();
    buildMenus();
    setViewerPosition(true);

    // Creation order: pending first activation, caption, program folder,
    // bookkeeping, network folder, history, settings, empty viewer.
    m_firstActivationPending = true;
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    m_currentFolder = QStringLiteral("?");
    m_listedFolder = QStringLiteral("?");
    m_netHoodPath = netHoodFolder();
    loadHistory();
    loadSettings();
    // The history was read before its Count was known: keep no more of it.
    m_history.trimHistory(m_settings.Count);
    refreshPathCombo();
    m_viewer->clearViewer(QString(), QString());
}

MainWindow::~MainWindow()
{
    // The thumbnail pipeline goes before the grid it fills: it finishes its
    // jobs and writes the cache index while everything it refers to exists.
    delete m_browser;
    m_browser = nullptr;
}

void MainWindow::buildLayout()
{
    auto *central = named(new QWidget(this), "PanelMain");
    fillBackground(central, formColor);
    auto *mainLayout = new QVBoxLayout(central);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    setCentralWidget(central);

    PanelToolBar = named(new QWidget(central), "PanelToolBar");
    PanelToolBar->setFixedHeight(44);
    fillBackground(PanelToolBar, Qt::white);
    auto *tools = new QHBoxLayout(PanelToolBar);
    tools->setContentsMargins(4, 0, 4, 0);
    tools->setSpacing(2);
    for (auto [name, text, icon] :
         {std::tuple{"BtnSaveAs", "Save As", QStyle::SP_DialogSaveButton},
          std::tuple{"BtnPrint", "Print", QStyle::SP_FileIcon},
          std::tuple{"BtnPrior", "Prior Image", QStyle::SP_ArrowBack},
          std::tuple{"BtnNext", "Next Image", QStyle::SP_ArrowForward},
          std::tuple{"BtnSlide", "Slide Show", QStyle::SP_MediaPlay},
          std::tuple{"BtnViewer", "Viewer", QStyle::SP_DesktopIcon},
          std::tuple{"BtnBrowser", "Browser", QStyle::SP_FileDialogDetailedView},
          std::tuple{"BtnFilter", "Filter", QStyle::SP_FileDialogContentsView}}) {
        QToolButton *b = toolButton(PanelToolBar, name, QString::fromLatin1(text), icon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tools->addWidget(b); // connected to their commands in buildMenus()
    }
    tools->addStretch();
    mainLayout->addWidget(PanelToolBar);

    Splitter1 = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    mainLayout->addWidget(Splitter1, 1);

    // Left pane: the "Goto" bar and the folder tree, with the viewer below
    // them when the viewer sits on the left side.
    Panel1 = named(new QWidget, "Panel1");
    auto *leftLayout = new QVBoxLayout(Panel1);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Panel3 = named(new QWidget, "Panel3");
    auto *treeLayout = new QVBoxLayout(Panel3);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    auto *gotoBar = named(new QWidget(Panel3), "PanelGoto");
    auto *gotoLayout = new QHBoxLayout(gotoBar);
    gotoLayout->setContentsMargins(2, 2, 2, 2);
    gotoLayout->setSpacing(1);
    gotoLayout->addWidget(new QLabel(tr("Goto"), gotoBar));
    const struct
    {
        const char *name;
        const char *text;
        int command;
        QStyle::StandardPixmap icon;
    } gotoButtons[] = {{"BtnDesktop", "Desktop", Cmd::Desktop, QStyle::SP_DesktopIcon},
                       {"BtnMyPC", "My Computer", Cmd::MyComputer, QStyle::SP_ComputerIcon},
                       {"BtnMyDoc", "My Documents", Cmd::MyDocuments, QStyle::SP_DirHomeIcon},
                       {"BtnMyPic", "My Pictures", Cmd::MyPictures, QStyle::SP_DirIcon},
                       {"BtnFavorites", "Favorites", Cmd::Favorites, QStyle::SP_DirLinkIcon}};
    for (const auto &g : gotoButtons) {
        QToolButton *b = toolButton(gotoBar, g.name, QString(), g.icon);
        b->setToolTip(QString::fromLatin1(g.text));
        connect(b, &QToolButton::clicked, this, [this, n = g.command] { menuItemClick(n); });
        gotoLayout->addWidget(b);
    }
    gotoLayout->addStretch();
    treeLayout->addWidget(gotoBar);

    m_treeLayout = treeLayout;

    Splitter2 = named(new QSplitter(Qt::Vertical), "Splitter2");
    Splitter2->setChildrenCollapsible(false);

    Panel4 = named(new QWidget, "Panel4");

    // Right pane: the browser bar and the browser pages.
    Panel2 = named(new QWidget, "Panel2");
    auto *rightLayout = new QVBoxLayout(Panel2);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    Panel9 = named(new QWidget, "Panel9");
    auto *browserLayout = new QVBoxLayout(Panel9);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->setSpacing(0);
    auto *Panel5 = named(new QWidget(Panel9), "Panel5");
    auto *barLayout = new QHBoxLayout(Panel5);
    barLayout->setContentsMargins(2, 2, 2, 2);
    QToolButton *up = toolButton(Panel5, "BtnUpFolder", tr("Up"), QStyle::SP_FileDialogToParent);
    up->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(up, &QToolButton::clicked, this, [this] { menuItemClick(Cmd::Up); });
    barLayout->addWidget(up);
    ComboBoxPath = named(new QComboBox(Panel5), "ComboBoxPath");
    ComboBoxPath->setMaxVisibleItems(30);
    ComboBoxPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fillBackground(ComboBoxPath, ListColor);
    // A path can be chosen from the history or typed; one that is no folder
    // is reported and the box shows where the browser still is.
    ComboBoxPath->setEditable(true);
    ComboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    // History entries are offered in a list under the box; what is typed
    // stays as typed until one is picked, so a folder that begins a longer
    // entry can still be typed and entered.
    ComboBoxPath->completer()->setCompletionMode(QCompleter::PopupCompletion);
    ComboBoxPath->completer()->setCaseSensitivity(Qt::CaseSensitive);
    connect(ComboBoxPath, &QComboBox::activated, this,
            [this](int index) { comboBoxPathSelect(ComboBoxPath->itemText(index)); });
    connect(ComboBoxPath->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        const QString typed = ComboBoxPath->currentText().trimmed();
        // A text that is one of the items comes through activated() as well.
        if (ComboBoxPath->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            comboBoxPathSelect(typed);
    });
    barLayout->addWidget(ComboBoxPath, 1);
    auto *clear = named(new QPushButton(tr("Clear Records"), Panel5), "BtnClear");
    connect(clear, &QPushButton::clicked, this, [this] { menuItemClick(Cmd::ClearRecords); });
    barLayout->addWidget(clear);
    browserLayout->addWidget(Panel5);

    NotebookList = named(new QStackedWidget(Panel9), "NotebookList");
    browserLayout->addWidget(NotebookList, 1);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    auto *status = named(new QStatusBar(this), "RzStatusBar1");
    // A long path is shortened in the middle rather than widening the window.
    PanelPath = named(new ElidedLabel(status, Qt::ElideMiddle), "PanelPath");
    m_viewer = new ViewerSide(Panel4, PanelPath, this);
    status->addWidget(PanelPath, 1);
    auto *home =
        named(new QLabel(QStringLiteral("<a href=\"home\">%1</a>").arg(tr("Home Page")), status),
              "RzGlyphStatus1");
    connect(home, &QLabel::linkActivated, this, [this] { menuItemClick(Cmd::HomePage); });
    status->addPermanentWidget(home);
    setStatusBar(status);

    m_browser = new BrowserSide(m_settings, m_viewer, Panel3, NotebookList, m_cacheFolder, this);
    m_treeLayout->addWidget(m_browser->folderTree(), 1);
    fillBackground(m_browser->folderTree(), ListColor);
    fillBackground(m_browser->listView(), ListColor);
    connect(m_browser, &BrowserSide::folderChanged, this, &MainWindow::addToHistory);
    // The folder tree's menu: a folder opened, renamed, made inside, or its
    // properties, through the same dialogs as the browser's commands.
    connect(m_browser, &BrowserSide::treeCommandRequested, this,
            [this](int command, const QString &path) {
                const QFileInfo info(path);
                if (command == Cmd::Open && m_prompts.openWithDefault) {
                    m_prompts.openWithDefault(this, path);
                } else if (command == Cmd::FileProperties && m_prompts.fileProperties) {
                    m_prompts.fileProperties(this, path);
                } else if (command == Cmd::Rename) {
                    renameItem(false, info.absolutePath(), info.fileName());
                } else if (command == Cmd::NewFolder) {
                    // Made where the browser shows it.
                    if (m_browser->navigateToPath(path))
                        menuItemClick(Cmd::NewFolder);
                }
            });
}

BrowserMode MainWindow::browserMode() const
{
    return m_browser->mode();
}

QString MainWindow::browserFolder() const
{
    return m_browser->folderPath();
}

void MainWindow::navigateToFolder(const QString &path)
{
    m_browser->navigateToPath(path);
}

void MainWindow::navigateToSpecialFolder(int csidl)
{
    m_browser->navigateToSpecialFolder(csidl);
}

void MainWindow::setBrowserMode(BrowserMode mode)
{
    const int n = mode == BrowserMode::LargeIcon ? Cmd::LargeIcon
                  : mode == BrowserMode::List    ? Cmd::List
                  : mode == BrowserMode::Report  ? Cmd::Report
                                                 : Cmd::Thumbnail;
    m_commands->action(n)->setChecked(true);
    m_browser->setMode(mode);
}

bool MainWindow::viewerOnLeftSide() const
{
    return Panel4->parentWidget() == Splitter2 && Splitter2->parentWidget() == Panel1;
}

void MainWindow::setViewerPosition(bool left)
{
    const int height = Panel4->isVisible() ? Panel4->height() : m_layout.PHeight2;
    const int total = Splitter2->height();
    if (left) {
        Splitter2->insertWidget(0, Panel3);
        Splitter2->insertWidget(1, Panel4);
        Panel1->layout()->addWidget(Splitter2);
        Panel2->layout()->addWidget(Panel9);
    } else {
        Panel1->layout()->addWidget(Panel3);
        Splitter2->insertWidget(0, Panel9);
        Splitter2->insertWidget(1, Panel4);
        Panel2->layout()->addWidget(Splitter2);
    }
    Panel3->show();
    Panel9->show();
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    if (total > height)
        Splitter2->setSizes({total - height, height});
    m_commands->action(left ? Cmd::LeftSide : Cmd::RightSide)->setChecked(true);
}

int MainWindow::leftPaneWidth() const
{
    return Panel1->width();
}

int MainWindow::viewerPaneHeight() const
{
    return Panel4->height();
}

void MainWindow::applyPaneSizes(int leftWidth, int viewerHeight)
{
    centralWidget()->layout()->activate();
    Panel1->layout()->activate();
    Panel2->layout()->activate();
    const int width = Splitter1->width() - Splitter1->handleWidth();
    Splitter1->setSizes({leftWidth, std::max(1, width - leftWidth)});
    const int height = Splitter2->height() - Splitter2->handleWidth();
    Splitter2->setSizes({std::max(1, height - viewerHeight), viewerHeight});
}

void MainWindow::setViewerBackground(int colorRef)
{
    m_layout.BColor = colorRef;
    m_viewer->setBackgroundColor(QColor::fromRgb(colorRefToRgb(colorRef)));
}

void MainWindow::loadHistory()
{
    QString error;
    if (!m_history.load(m_dataFolder + QStringLiteral("His.hi"), &error))
        m_history.setItems({});
    refreshPathCombo();
}

void MainWindow::saveHistory()
{
    QString error;
    const QString fileName = m_dataFolder + QStringLiteral("His.hi");
    if (!m_history.save(fileName, &error))
        reportWriteFailure(fileName, error);
}

void MainWindow::loadSettings()
{
    WindowLayout current;
    current.Left = x();
    current.Top = y();
    current.Width = width();
    current.Height = height();
    IniFile ini(m_dataFolder + QStringLiteral("Rec.ini"));
    ini.load(); // an unreadable file counts as a missing one: every key takes its default
    loadRecIni(ini, current, m_settings, m_layout);

    const QRect screen =
        (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    if (!m_layout.MaxSize) {
        // Opens centred at the stored size; a size the screen cannot show
        // would put the title bar out of reach, so it is kept on screen.
        // The window manager's frame is not known before the window is up:
        // room is left for a usual one, and keepOnScreen() makes sure once
        // it is known.
        const QSize room(std::max(320, screen.width() - FrameAllowance.width()),
                         std::max(240, screen.height() - FrameAllowance.height()));
        const QSize size(std::clamp(m_layout.Width, 320, room.width()),
                         std::clamp(m_layout.Height, 240, room.height()));
        resize(size);
        move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    if (!m_layout.LeftSide)
        setViewerPosition(false);
    setBrowserMode(m_layout.BView);
    if (m_layout.PWidth1 >= screen.width() || m_layout.PHeight2 >= screen.height()) {
        m_layout.PWidth1 = 310;
        m_layout.PHeight2 = 200;
    }
    m_commands->action(m_layout.Zoom)->setChecked(true);
    m_viewer->setMagnifierZoom(m_layout.Zoom);
    m_commands->action(Cmd::ToolBarVisible)->setChecked(m_layout.ToolBarVisible);
    PanelToolBar->setVisible(m_layout.ToolBarVisible);
    setViewerBackground(m_layout.BColor);

    m_browser->applyFilter();
    m_browser->applyThumbLook();

    if ((!m_netHoodPath.isEmpty() && m_layout.DPath.startsWith(m_netHoodPath)) ||
        !QFileInfo(m_layout.DPath).isDir())
        m_layout.DPath = defaultStartFolder();
}

void MainWindow::saveSettings()
{
    WindowLayout l = m_layout;
    l.MaxSize = isMaximized();
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    l.Left = bounds.x();
    l.Top = bounds.y();
    l.Width = bounds.width();
    l.Height = bounds.height();
    l.LeftSide = viewerOnLeftSide();
    l.BView = browserMode();
    if (m_normalLayout && Splitter1->isVisible()) {
        l.PWidth1 = leftPaneWidth();
        l.PHeight2 = viewerPaneHeight();
    }
    l.DPath = browserFolder();
    if (m_browser->atTreeRoot())
        l.CSIDL = Csidl::Desktop;
    else if (l.DPath.isEmpty())
        l.CSIDL = Csidl::Drives; // the Computer node is the only other node without a path
    else
        l.CSIDL = specialFolderNumber(l.DPath);
    l.ToolBarVisible = m_commands->action(Cmd::ToolBarVisible)->isChecked();
    m_layout = l;

    IniFile ini(m_dataFolder + QStringLiteral("Rec.ini"));
    ini.load(); // keeps the sections and keys other versions wrote
    saveRecIni(ini, m_settings, l);
    QString error;
    if (!ini.save(&error))
        reportWriteFailure(ini.fileName(), error);
}

void MainWindow::comboBoxPathSelect(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isDir() && m_browser->navigateToPath(path))
        return;
    m_prompts.ask(this, QMessageBox::Warning, tr("Warning"),
                  QStringLiteral("\"%1\"\r\n%2").arg(path, tr("Path not find!")), QMessageBox::Ok);
    // Show the folder the browser is still in.
    const QString current = browserFolder();
    const int index = ComboBoxPath->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ComboBoxPath->setCurrentIndex(index);
    if (index < 0)
        ComboBoxPath->setEditText(current);
}

void MainWindow::addToHistory()
{
    if (!m_browsingActive)
        return;
    const QString path = browserFolder();
    m_currentFolder = path.isEmpty() ? QStringLiteral("?") : path;
    if (!path.isEmpty()) {
        m_history.addToHistory(path, m_settings.Count);
        refreshPathCombo();
        ComboBoxPath->setCurrentIndex(0);
    } else {
        ComboBoxPath->setCurrentIndex(-1);
    }
}

void MainWindow::clearHistory()
{
    if (m_prompts.ask(this, QMessageBox::Question, tr("Confirm"),
                      tr("The history record will be clear, are you sure?"),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_history.trimHistory(0);
    refreshPathCombo();
}

void MainWindow::refreshPathCombo()
{
    const QString current = ComboBoxPath->currentText();
    ComboBoxPath->clear();
    ComboBoxPath->addItems(m_history.items());
    ComboBoxPath->setCurrentIndex(
        ComboBoxPath->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void MainWindow::reportWriteFailure(const QString &fileName, const QString &reason)
{
    QMessageBox::critical(this, tr("Error"), tr("Cannot write \"%1\":\n%2").arg(fileName, reason));
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    QWidget *target = QApplication::activeModalWidget();
    if (!target || !target->isVisible() || !target->isEnabled())
        target = this;
    target->raise();
    target->activateWindow();
}

void MainWindow::openPath(const QString &path)
{
    const QString target = openablePath(path, QString());
    if (target.isEmpty())
        return;
    if (m_firstActivationPending || !m_browsingActive) {
        m_startPath = target;
        return;
    }
    // Options previews on the browser's own grid and a slide show walks it:
    // the folder is not changed under them.
    if (QApplication::activeModalWidget() || SlideRunning || FullScreenActive)
        return;
    m_browser->showPath(target);
}

void MainWindow::keepOnScreen()
{
    // The frame is known only once the window is up: a stored size that
    // fits the screen's work area only without it is made smaller, and the
    // window is moved to where all of it shows.
    const QRect area =
        (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize extra = frame.size() - size();
    const QSize fits(std::max(minimumWidth(), std::min(width(), area.width() - extra.width())),
                     std::max(minimumHeight(), std::min(height(), area.height() - extra.height())));
    if (fits != size())
        resize(fits);
    const QSize outer = fits + extra;
    const QPoint topLeft(
        std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
        std::clamp(frame.y(), area.top(),
                   std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (topLeft != frame.topLeft())
        move(topLeft);
}

bool MainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::Show && m_firstActivationPending) {
        applyPaneSizes(m_layout.PWidth1, m_layout.PHeight2);
        // Some platforms never send an activation to a window nobody
        // clicked; start browsing once the window is up either way.
        QTimer::singleShot(0, this, &MainWindow::firstActivation);
    } else if (e->type() == QEvent::WindowActivate && m_firstActivationPending) {
        QTimer::singleShot(0, this, &MainWindow::firstActivation);
    }
    return QMainWindow::event(e);
}

void MainWindow::firstActivation()
{
    if (!m_firstActivationPending)
        return;
    m_firstActivationPending = false;
    if (m_layout.MaxSize)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        keepOnScreen();
    // Some window managers frame the window only after it is shown.
    QTimer::singleShot(500, this, [this] {
        if (!isMaximized() && !isFullScreen())
            keepOnScreen();
    });
    QCoreApplication::processEvents();
    m_browsingActive = true;
    m_browser->setBrowsingActive(true);
    // The command line's picture or folder, else the last folder.
    const QString startPath = std::exchange(m_startPath, QString());
    if (startPath.isEmpty() || !m_browser->showPath(startPath)) {
        if (m_layout.CSIDL == Csidl::None)
            navigateToFolder(m_layout.DPath);
        else
            navigateToSpecialFolder(m_layout.CSIDL & 0xFF);
    }
    QCoreApplication::processEvents();
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    m_browsingActive = false;
    m_browser->setBrowsingActive(false);
    saveHistory();
    saveSettings();
    e->accept();
}
