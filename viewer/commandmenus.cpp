// The viewer's menus, pop-up menus and tool bar: every item shows the one
// action of its command number (commands.h); the rules that enable the items
// run as each menu is about to open (commanddispatch.cpp).
#include "mainwindow.h"

#include "browserside.h"
#include "commands.h"
#include "imageview.h"
#include "shelllistview.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolButton>

namespace {

// A separator in a list of command numbers.
constexpr int Sep = 0;

// The object name is set and the same pointer is returned, so a new menu can be named inside the
// addMenu call.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Each number adds the shared action from the command table. The same action can therefore sit in
// several menus and keep one enabled and checked state. The menu is returned for chaining.
QMenu *MainWindow::addMenu(QMenu *menu, const QList<int> &numbers)
{
    for (int n : numbers) {
        if (n == Sep)
            menu->addSeparator();
        else
            menu->addAction(m_commands->action(n));
    }
    return menu;
}

void MainWindow::buildMenus()
{
    // Every menu item, tool-bar button and shortcut ends in menuItemClick: the table's triggered
    // signal carries the command number.
    m_commands = new CommandTable(this);
    connect(m_commands, &CommandTable::triggered, this, &MainWindow::menuItemClick);

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("AdvMainMenu1"));

    M_File = named(bar->addMenu(tr(" &File ")), "M_File");
    addMenu(M_File, {Cmd::OpenWithEditor,
                     Cmd::Open,
                     Cmd::CustomOpen,
                     Sep,
                     Cmd::SaveAs,
                     Sep,
                     Cmd::ImageProperties,
                     Cmd::SetWallpaper,
                     Cmd::ClearWallpaper,
                     Sep,
                     Cmd::FindTag,
                     Cmd::FileProperties,
                     Sep,
                     Cmd::PrinterSetup,
                     Cmd::Print,
                     Sep,
                     Cmd::PriorFile,
                     Cmd::NextFile,
                     Sep,
                     Cmd::Exit});

    M_Edit = named(bar->addMenu(tr(" &Edit ")), "M_Edit");
    addMenu(M_Edit,
            {Cmd::CopyImage, Sep, Cmd::Copy, Cmd::Cut, Cmd::Paste, Cmd::Delete, Sep, Cmd::Rename,
             Cmd::CopyToFolder, Cmd::MoveToFolder, Cmd::NewFolder, Sep, Cmd::SelectAll,
             Cmd::SelectAllFiles, Cmd::ClearSelection, Cmd::InvertSelection});

    M_View = named(bar->addMenu(tr(" &View ")), "M_View");
    addMenu(named(M_View->addMenu(tr("&ToolBar")), "M_ToolBar"), {Cmd::ToolBarVisible});
    // The Browser submenu is kept so its check mark can be set as it opens.
    QMenu *browserView = addMenu(named(M_View->addMenu(tr("&Browser")), "M_BrowserView"),
                                 {Cmd::Thumbnail, Cmd::LargeIcon, Cmd::List, Cmd::Report});
    addMenu(named(M_View->addMenu(tr("Fi&lter")), "M_Filter"),
            {Cmd::ImageFiles, Cmd::AllFiles, Sep, Cmd::ShowHidden});
    // M_ViewerPosition is kept in a member because applyViewRules and restoreCommands enable its
    // menu action directly.
    M_ViewerPosition = addMenu(named(M_View->addMenu(tr("&Viewer Position")), "M_ViewerPosition"),
                               {Cmd::LeftSide, Cmd::RightSide});
    // This appends to M_View after its four submenus, starting with a separator.
    addMenu(M_View, {Sep, Cmd::FullScreen, Cmd::FitWindow, Cmd::Normal, Cmd::Slide, Sep,
                     Cmd::ReloadImage, Cmd::TurnLeft, Cmd::TurnRight, Cmd::ViewerBackgroundColor,
                     Sep, Cmd::Refresh, Sep, Cmd::Up, Cmd::Desktop, Cmd::MyComputer,
                     Cmd::MyDocuments, Cmd::MyPictures, Cmd::Favorites});

    QMenu *tools = addMenu(named(bar->addMenu(tr(" &Tools ")), "M_Tools"),
                           {Cmd::VimagoEditor, Sep, Cmd::Options});
    QMenu *help = addMenu(named(bar->addMenu(tr(" &Help ")), "M_Help"),
                          {Cmd::HelpContent, Cmd::HomePage, Sep, Cmd::About});

    // The context menu of both browser pages.
    PopupMenuList = addMenu(named(new QMenu(this), "PopupMenuList"), {Cmd::Open,
                                                                      Cmd::CustomOpen,
                                                                      Cmd::OpenWithEditor,
                                                                      Sep,
                                                                      Cmd::CopyImage,
                                                                      Cmd::ImageProperties,
                                                                      Sep,
                                                                      Cmd::FindTag,
                                                                      Cmd::FileProperties,
                                                                      Sep,
                                                                      Cmd::Copy,
                                                                      Cmd::Cut,
                                                                      Cmd::Paste,
                                                                      Cmd::Delete,
                                                                      Sep,
                                                                      Cmd::Rename,
                                                                      Cmd::CopyToFolder,
                                                                      Cmd::MoveToFolder,
                                                                      Cmd::NewFolder,
                                                                      Sep,
                                                                      Cmd::SelectAll,
                                                                      Cmd::SelectAllFiles,
                                                                      Cmd::ClearSelection,
                                                                      Cmd::InvertSelection,
                                                                      Sep,
                                                                      Cmd::Refresh});
    // The browser reports a global position, so the menu pops up there unchanged.
    connect(m_browser, &BrowserSide::contextMenuRequested, PopupMenuList,
            [this](const QPoint &global) { PopupMenuList->popup(global); });

    // The image view's context menu.
    PopupMenuView = addMenu(named(new QMenu(this), "PopupMenuView"),
                            {Cmd::SaveAs, Cmd::OpenWithEditor, Cmd::CopyImage, Cmd::SetWallpaper,
                             Sep, Cmd::ReloadImage, Cmd::TurnLeft, Cmd::TurnRight, Sep});
    PM_ViewerPosition =
        addMenu(named(PopupMenuView->addMenu(tr("Viewer Position")), "PM_ViewerPosition"),
                {Cmd::LeftSide, Cmd::RightSide});
    QMenu *zoom = named(PopupMenuView->addMenu(tr("Viewer Zoom Value")), "PM_ViewerZoomValue");
    // The zoom items step by 100 from ZoomFirst to ZoomLast. These are the only zoom numbers
    // menuItemClick accepts.
    for (int z = Cmd::ZoomFirst; z <= Cmd::ZoomLast; z += 100)
        zoom->addAction(m_commands->action(z));
    addMenu(PopupMenuView, {Cmd::ViewerBackgroundColor, Sep, Cmd::FullScreen, Cmd::FitWindow,
                            Cmd::Normal, Cmd::Slide});
    ImageView *imageView = m_viewer->view();
    connect(imageView, &QWidget::customContextMenuRequested, PopupMenuView,
            [this, imageView](const QPoint &p) {
                // The request position is relative to the viewport, so it is mapped from the
                // viewport to global coordinates before the menu pops up.
                PopupMenuView->popup(imageView->viewport()->mapToGlobal(p));
            });

    // PopupMenuBT, PopupMenuFilter and PopupMenuViewer repeat View-menu items for the tool-bar
    // buttons set up below.
    PopupMenuBT = addMenu(named(new QMenu(this), "PopupMenuBT"),
                          {Cmd::Thumbnail, Cmd::LargeIcon, Cmd::List, Cmd::Report});
    PopupMenuFilter = addMenu(named(new QMenu(this), "PopupMenuFilter"),
                              {Cmd::ImageFiles, Cmd::AllFiles, Sep, Cmd::ShowHidden});
    PopupMenuViewer = addMenu(named(new QMenu(this), "PopupMenuViewer"),
                              {Cmd::FullScreen, Cmd::FitWindow, Cmd::Normal});

    // The rules run as each menu opens; once a top-level menu has closed,
    // the commands are enabled again for the keyboard.
    connect(M_File, &QMenu::aboutToShow, this, &MainWindow::M_FileClick);
    connect(M_Edit, &QMenu::aboutToShow, this, &MainWindow::M_EditClick);
    connect(M_View, &QMenu::aboutToShow, this, &MainWindow::M_ViewClick);
    connect(browserView, &QMenu::aboutToShow, this, &MainWindow::M_BrowserViewClick);
    connect(PopupMenuList, &QMenu::aboutToShow, this, &MainWindow::popupMenuListPopup);
    connect(PopupMenuView, &QMenu::aboutToShow, this, &MainWindow::popupMenuViewPopup);
    connect(PopupMenuViewer, &QMenu::aboutToShow, this, &MainWindow::popupMenuViewerPopup);
    // The tool-bar browser menu reuses the Browser submenu's rule, which sets the check mark from
    // the current mode.
    connect(PopupMenuBT, &QMenu::aboutToShow, this, &MainWindow::M_BrowserViewClick);
    connect(PopupMenuFilter, &QMenu::aboutToShow, this, &MainWindow::popupMenuFilterPopup);
    // Tools and Help have no opening rule but still restore on closing, like every other menu
    // listed here.
    for (QMenu *m : {M_File, M_Edit, M_View, tools, help, PopupMenuList, PopupMenuView, PopupMenuBT,
                     PopupMenuFilter, PopupMenuViewer})
        connect(m, &QMenu::aboutToHide, this, &MainWindow::restoreCommands);

    // The tool bar.
    auto button = [this](const char *name) {
        return PanelToolBar->findChild<QToolButton *>(QString::fromLatin1(name));
    };
    // These buttons call menuItemClick directly with their command number instead of going through
    // an action. The dispatcher's own checks therefore still apply.
    for (auto [name, number] :
         {std::pair{"BtnSaveAs", Cmd::SaveAs}, std::pair{"BtnPrint", Cmd::Print},
          std::pair{"BtnPrior", Cmd::PriorFile}, std::pair{"BtnNext", Cmd::NextFile},
          std::pair{"BtnSlide", Cmd::Slide}})
        connect(button(name), &QToolButton::clicked, this,
                [this, n = number] { menuItemClick(n); });
    for (auto [name, menu] :
         {std::pair{"BtnViewer", PopupMenuViewer}, std::pair{"BtnBrowser", PopupMenuBT},
          std::pair{"BtnFilter", PopupMenuFilter}}) {
        QToolButton *b = button(name);
        // Opens at the button's lower left corner.
        connect(b, &QToolButton::clicked, menu,
                [b, m = menu] { m->popup(b->mapToGlobal(b->rect().bottomLeft())); });
    }
    // The Save As and Print buttons are not actions, so they follow the viewer's signal here, and
    // are set once now for the starting state.
    connect(m_viewer, &ViewerSide::pictureCommandsChanged, this, &MainWindow::updatePictureButtons);
    updatePictureButtons();

    // Keys of the browser: the context menu's shortcuts while a browser
    // control has the focus; Enter on the grid opens the selected entry.
    m_commands->attachBrowserShortcuts({m_browser->grid(), m_browser->listView()});
    // Shift+Delete belongs to each browser control and its children. The handler checks
    // fileCommandAllowed itself, because it bypasses menuItemClick and its check.
    for (QWidget *w : {static_cast<QWidget *>(m_browser->grid()),
                       static_cast<QWidget *>(m_browser->listView())}) {
        auto *forGood = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete), w, nullptr, nullptr,
                                      Qt::WidgetWithChildrenShortcut);
        connect(forGood, &QShortcut::activated, this, [this] {
            if (fileCommandAllowed(Cmd::Delete))
                m_browser->deleteSelected(true); // asks before deleting for good
        });
    }
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Return and the keypad Enter both open the entry, but only while the grid itself has the
        // focus, since the shortcut is a WidgetShortcut.
        auto *enter = new QShortcut(QKeySequence(key), m_browser->grid(), nullptr, nullptr,
                                    Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            // Open acts on the shown path: only for a single selected entry.
            if (!SlideRunning && m_browser->selectionCount() == 1)
                menuItemClick(Cmd::Open);
        });
    }
    // Sets the starting enabled state of every action from the dialog members alone, as after a
    // menu closes.
    restoreCommands();
}
