/*
 * Builds one QAction per command number from a static description table, plus one checkable action
 * per zoom step, and funnels every action's triggered signal into the single triggered(int)
 * signal. The constructor creates all actions first and only then ties the mutually exclusive ones
 * into QActionGroups, because the groups look actions up by number. Window-scoped shortcuts are
 * added to the owner widget as each action is made. Browser-scoped ones are not added to the owner
 * here; they are handed to the browser's widgets by a later call to attachBrowserShortcuts().
 */
#include "commands.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

// Built once, on the first call, as a function-local static and returned by reference. The
// constructor and attachBrowserShortcuts() both walk it in this order. Entries that stop early
// keep the defaults: no shortcut, Window scope, not checkable.
const QList<CommandInfo> &CommandTable::table()
{
    using K = QKeySequence;
    using S = CommandInfo::Scope;
    static const QList<CommandInfo> t{
        {Cmd::OpenWithEditor, "M_OpenwithVimagoEditor", "Open with Vimago &Editor"},
        {Cmd::Open, "M_Open", "&Open"},
        {Cmd::CustomOpen, "M_CustomOpen", "&Custom Open"},
        {Cmd::SaveAs, "M_SaveAs", "&Save As"},
        {Cmd::ImageProperties, "M_ImageProperties", "&Image Properties"},
        {Cmd::SetWallpaper, "M_SetWallpaper", "Set Wa&llpaper"},
        {Cmd::ClearWallpaper, "M_ClearWallpaper", "&Clear Wallpaper"},
        {Cmd::FindTag, "M_FindTag", "Find &Tag"},
        {Cmd::FileProperties, "M_Properties", "File &Properties"},
        {Cmd::PrinterSetup, "M_PrinterSetup", "Printer Set&up"},
        {Cmd::Print, "M_Print", "P&rint"},
        {Cmd::Exit, "M_Exit", "E&xit"},
        {Cmd::PriorFile, "M_PriorFile", "Pr&ior Image", {K(Qt::CTRL | Qt::Key_P)}},
        {Cmd::NextFile, "M_NextFile", "&Next Image", {K(Qt::CTRL | Qt::Key_N)}},

        {Cmd::CopyImage, "M_CopyImage", "Copy Image To Clip&board"},
        {Cmd::Copy, "M_Copy", "&Copy", {K(Qt::CTRL | Qt::Key_C)}, S::Browser},
        {Cmd::Cut, "M_Cut", "Cu&t", {K(Qt::CTRL | Qt::Key_X)}, S::Browser},
        {Cmd::Paste, "M_Paste", "&Paste", {K(Qt::CTRL | Qt::Key_V)}, S::Browser},
        // Shift+Delete, which deletes for good, is the window's own key (it
        // needs to know the Shift key was held).
        {Cmd::Delete, "M_Delete", "&Delete", {K(Qt::Key_Delete)}, S::Browser},
        {Cmd::Rename, "M_Rename", "Re&name", {K(Qt::Key_F2)}, S::Browser},
        {Cmd::CopyToFolder, "M_CopyToFolder", "Cop&y To Folder"},
        {Cmd::MoveToFolder, "M_MoveToFolder", "&Move To Folder"},
        {Cmd::NewFolder, "M_NewFolder", "Ne&w Folder"},
        {Cmd::SelectAll, "M_SelectAll", "Select &All", {K(Qt::CTRL | Qt::Key_A)}},
        {Cmd::SelectAllFiles,
         "M_SelectAllFiles",
         "Select A&ll Files",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}},
        {Cmd::ClearSelection, "M_ClearSelection", "Cl&ear Selection"},
        {Cmd::InvertSelection, "M_InvertSelection", "&Invert Selection"},

        {Cmd::ToolBarVisible, "M_ToolBarVisible", "&Visible", {}, S::Window, true},
        {Cmd::FullScreen, "M_FullScreen", "Full &Screen"},
        {Cmd::FitWindow, "M_FitWindow", "&Fit Window"},
        {Cmd::Normal, "M_Normal", "&Normal"},
        {Cmd::Slide, "M_Slide", "Sli&de Show"},
        {Cmd::Thumbnail, "M_Thumbnail", "&Thumbnail", {}, S::Window, true},
        {Cmd::LargeIcon, "M_LargeIcon", "&Large Icon", {}, S::Window, true},
        {Cmd::List, "M_List", "L&ist", {}, S::Window, true},
        {Cmd::Report, "M_Report", "&Report", {}, S::Window, true},
        {Cmd::LeftSide, "M_LeftSide", "&Left Side", {}, S::Window, true},
        {Cmd::RightSide, "M_RightSide", "&Right Side", {}, S::Window, true},
        {Cmd::ReloadImage, "M_ReloadImage", "Reload &Image"},
        {Cmd::TurnLeft, "M_TurnLeft", "Turn &Left"},
        {Cmd::TurnRight, "M_TurnRight", "Turn &Right"},
        {Cmd::Refresh, "M_Refresh", "Re&fresh Browser", {K(Qt::Key_F5)}, S::Browser},
        {Cmd::Up, "M_Up", "&Up"},
        {Cmd::Desktop, "M_Desktop", "Des&ktop"},
        {Cmd::MyComputer, "M_MyComputer", "My &Computer"},
        {Cmd::MyDocuments, "M_MyDocuments", "My &Documents"},
        {Cmd::MyPictures, "M_MyPictures", "My &Pictures"},
        {Cmd::Favorites, "M_Favorites", "&Favorites"},
        {Cmd::ViewerBackgroundColor, "M_ViewerBackgroundColor", "Viewer Background &Color"},
        {Cmd::ImageFiles, "M_ImageFiles", "&Image Files", {}, S::Window, true},
        {Cmd::AllFiles, "M_AllFiles", "&All Files", {}, S::Window, true},
        {Cmd::ShowHidden, "M_ShowHidden", "Show &Hidden", {}, S::Window, true},

        {Cmd::VimagoEditor, "M_VimagoEditor", "Vimago &Editor"},
        {Cmd::Options, "M_Options", "&Options"},

        {Cmd::HelpContent, "M_HelpContent", "&Help Content", {K(Qt::Key_F1)}},
        {Cmd::HomePage, "M_HomePage", "Home &Page"},
        {Cmd::About, "M_About", "&About..."},

        {Cmd::ClearRecords, "A_ClearRecords", "Clear Records"},
    };
    return t;
}

// The owner becomes the QObject parent, and add() reads it back through parent() as a QWidget, so
// the owner must stay a widget.
CommandTable::CommandTable(QWidget *owner) : QObject(owner)
{
    for (const CommandInfo &c : table())
        add(c);

    // The actions are looked up in m_actions, so this must run after the loop above has created
    // them. Each QActionGroup is parented to this table and is exclusive by default: checking one
    // member unchecks the others.
    auto group = [this](std::initializer_list<int> numbers) {
        auto *g = new QActionGroup(this);
        for (int n : numbers)
            g->addAction(m_actions.value(n));
    };
    group({Cmd::Thumbnail, Cmd::LargeIcon, Cmd::List, Cmd::Report});
    group({Cmd::LeftSide, Cmd::RightSide});
    // Clicking the filter that is already checked keeps it checked.
    group({Cmd::ImageFiles, Cmd::AllFiles});

    auto *zooms = new QActionGroup(this);
    // Ten zoom steps, 100, 200 … 1000, each a checkable action whose command number equals its
    // zoom value. For example, z = 300 gives object name PM_Z300 and text 300. They are not in
    // table(), so attachBrowserShortcuts() never sees them.
    for (int z = Cmd::ZoomFirst; z <= Cmd::ZoomLast; z += 100) {
        // Only needs to live through the add() call below, which copies the bytes into QStrings at
        // once; the CommandInfo is not kept.
        const QByteArray name = "PM_Z" + QByteArray::number(z);
        const QByteArray text = QByteArray::number(z);
        zooms->addAction(
            add({z, name.constData(), text.constData(), {}, CommandInfo::Scope::Window, true}));
    }
}

// Stores the command number as the action's data and records the action in m_actions under that
// number. A repeated number would replace the earlier hash entry, while the earlier action stays
// alive as a child of the owner.
QAction *CommandTable::add(const CommandInfo &info)
{
    auto *owner = static_cast<QWidget *>(parent());
    auto *a = new QAction(QString::fromUtf8(info.text), owner);
    a->setObjectName(QString::fromUtf8(info.name));
    a->setData(info.number);
    a->setCheckable(info.checkable);
    if (!info.shortcuts.isEmpty()) {
        a->setShortcuts(info.shortcuts);
        // With WidgetWithChildrenShortcut the keys act only while focus is in a widget holding the
        // action, or in one of its children. Such widgets are the ones given the action by
        // attachBrowserShortcuts().
        if (info.scope == CommandInfo::Scope::Browser) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        } else {
            // Also while the menu bar is hidden.
            a->setShortcutContext(Qt::WindowShortcut);
            // Adding the action to the owner is what makes its window-wide shortcut live,
            // independent of any menu.
            owner->addAction(a);
        }
    }
    // The number is captured by value, so each action emits its own number. Checkable actions emit
    // the number too, not their checked state.
    connect(a, &QAction::triggered, this, [this, n = info.number] { Q_EMIT triggered(n); });
    m_actions.insert(info.number, a);
    return a;
}

// With the table above this hands over Copy, Cut, Paste, Delete, Rename and Refresh. Each of those
// is given to every widget in the list.
void CommandTable::attachBrowserShortcuts(const QList<QWidget *> &widgets)
{
    for (const CommandInfo &c : table()) {
        if (c.scope != CommandInfo::Scope::Browser || c.shortcuts.isEmpty())
            continue;
        for (QWidget *w : widgets)
            w->addAction(m_actions.value(c.number));
    }
}
