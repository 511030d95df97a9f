#pragma once

#include <QHash>
#include <QObject>

class QAction;
class QMenu;
class QWidget;

// Command numbers of the viewer. The same number means the same command in
// the main menu, the pop-up menus and on the tool bar: each number has one
// QAction, and every place that offers the command shows that action.
namespace Cmd {
inline constexpr int Exit = 1013;
inline constexpr int ToolBarVisible = 3001;
inline constexpr int Thumbnail = 3007;
inline constexpr int LargeIcon = 3008;
inline constexpr int List = 3009;
inline constexpr int Report = 3010;
inline constexpr int LeftSide = 3011;
inline constexpr int RightSide = 3012;
inline constexpr int Up = 3017;
inline constexpr int Desktop = 3018;
inline constexpr int MyComputer = 3019;
inline constexpr int MyDocuments = 3020;
inline constexpr int MyPictures = 3021;
inline constexpr int Favorites = 3022;
inline constexpr int ViewerBackgroundColor = 3023;
// The zoom values 100 to 1000 are their own numbers.
inline constexpr int ZoomFirst = 100;
inline constexpr int ZoomLast = 1000;
} // namespace Cmd

struct CommandInfo
{
    int number;
    const char *name; // object name of the main-menu item
    const char *text;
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

Q_SIGNALS:
    void triggered(int number);

private:
    QAction *add(const CommandInfo &info, bool checkable = false);
    QHash<int, QAction *> m_actions;
};
