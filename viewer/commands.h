#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QWidget;

// Command numbers of the viewer. The same number means the same command in
// the main menu, the pop-up menus, on the tool bar and on the Goto buttons:
// each number has one QAction, and every place that offers the command
// shows that action.
namespace Cmd {
// File
inline constexpr int OpenWithEditor = 1001;
inline constexpr int Open = 1002;
inline constexpr int CustomOpen = 1003;
inline constexpr int SaveAs = 1004;
inline constexpr int ImageProperties = 1006;
inline constexpr int SetWallpaper = 1007;
inline constexpr int ClearWallpaper = 1008;
inline constexpr int FindTag = 1009;
inline constexpr int FileProperties = 1010;
inline constexpr int PrinterSetup = 1011;
inline constexpr int Print = 1012;
inline constexpr int Exit = 1013;
inline constexpr int PriorFile = 1014;
inline constexpr int NextFile = 1015;
// Edit
inline constexpr int CopyImage = 2001;
inline constexpr int Copy = 2002;
inline constexpr int Cut = 2003;
inline constexpr int Paste = 2004;
inline constexpr int Delete = 2005;
inline constexpr int Rename = 2006;
inline constexpr int CopyToFolder = 2007;
inline constexpr int MoveToFolder = 2008;
inline constexpr int NewFolder = 2009;
inline constexpr int SelectAll = 2010;
inline constexpr int SelectAllFiles = 2011;
inline constexpr int ClearSelection = 2012;
inline constexpr int InvertSelection = 2013;
// View, browser and navigation
inline constexpr int ToolBarVisible = 3001;
inline constexpr int FullScreen = 3003;
inline constexpr int FitWindow = 3004;
inline constexpr int Normal = 3005;
inline constexpr int Slide = 3006;
inline constexpr int Thumbnail = 3007;
inline constexpr int LargeIcon = 3008;
inline constexpr int List = 3009;
inline constexpr int Report = 3010;
inline constexpr int LeftSide = 3011;
inline constexpr int RightSide = 3012;
inline constexpr int ReloadImage = 3013;
inline constexpr int TurnLeft = 3014;
inline constexpr int TurnRight = 3015;
inline constexpr int Refresh = 3016;
inline constexpr int Up = 3017;
inline constexpr int Desktop = 3018;
inline constexpr int MyComputer = 3019;
inline constexpr int MyDocuments = 3020;
inline constexpr int MyPictures = 3021;
inline constexpr int Favorites = 3022;
inline constexpr int ViewerBackgroundColor = 3023;
inline constexpr int ImageFiles = 3024;
inline constexpr int AllFiles = 3025;
inline constexpr int ShowHidden = 3027;
// Tools
inline constexpr int VimagoEditor = 4001;
inline constexpr int Options = 4002;
// Help
inline constexpr int HelpContent = 5001;
inline constexpr int HomePage = 5004;
inline constexpr int About = 5005;
// The "Clear Records" button has no menu item; it gets a number of its own
// outside the menu ranges so it goes through the same dispatch.
inline constexpr int ClearRecords = 9001;
// The zoom values 100 to 1000 are their own numbers.
inline constexpr int ZoomFirst = 100;
inline constexpr int ZoomLast = 1000;
} // namespace Cmd

struct CommandInfo
{
    // Where a keyboard shortcut works: anywhere in the window, or only
    // while one of the browser's controls has the focus (the shortcuts of
    // the browser's context menu, which must not take Ctrl+C or Del from a
    // text box).
    enum class Scope
    {
        Window,
        Browser
    };

    int number;
    const char *name; // object name of the main-menu item
    const char *text;
    QList<QKeySequence> shortcuts = {};
    Scope scope = Scope::Window;
    bool checkable = false;
};

// Owns one action per command number and routes every trigger through one
// signal, so the window has one dispatch routine.
class CommandTable : public QObject
{
    Q_OBJECT
public:
    explicit CommandTable(QWidget *owner);

    QAction *action(int number) const { return m_actions.value(number); }
    const QHash<int, QAction *> &actions() const { return m_actions; }
    static const QList<CommandInfo> &table();

    // Gives the browser-scoped shortcuts (Ctrl+C, Ctrl+X, Ctrl+V, Del, F5)
    // to these widgets and their children.
    void attachBrowserShortcuts(const QList<QWidget *> &widgets);

Q_SIGNALS:
    void triggered(int number);

private:
    QAction *add(const CommandInfo &info);
    QHash<int, QAction *> m_actions;
};
