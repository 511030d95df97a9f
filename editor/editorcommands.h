#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QWidget;

// Command numbers of the editor. Each number has one QAction; the main menu,
// the pop-up menus and the tool bar all show that action.
namespace ECmd {
inline constexpr int Open = 1;
inline constexpr int Save = 2;
inline constexpr int SaveAs = 3;
inline constexpr int PrinterSetup = 4;
inline constexpr int Print = 5;
inline constexpr int Exit = 6;
inline constexpr int FileProperties = 7;
inline constexpr int ImageProperties = 8;
inline constexpr int Undo = 21;
inline constexpr int Redo = 22;
inline constexpr int Cut = 23;
inline constexpr int Copy = 24;
inline constexpr int Paste = 25;
inline constexpr int DeleteSelection = 26;
inline constexpr int DeSelect = 28;
inline constexpr int InvertSelect = 29;
inline constexpr int Resize = 41;
inline constexpr int Rotate = 42;
inline constexpr int Contrast = 43;
inline constexpr int RGB = 44;
inline constexpr int HSL = 45;
inline constexpr int Negative = 46;
inline constexpr int ConvertToGray = 47;
inline constexpr int Equalize = 48;
inline constexpr int Blur = 49;
inline constexpr int Edge = 50;
inline constexpr int Emboss = 51;
inline constexpr int RemoveRedEyes = 52;
inline constexpr int SoftShadow = 53;
inline constexpr int Fit = 61;
inline constexpr int RealSize = 62;
inline constexpr int Zoom = 63;
inline constexpr int BackgroundColor = 64;
inline constexpr int HelpContent = 81;
inline constexpr int HomePage = 82;
inline constexpr int About = 83;

// The tool bar's prior and next buttons have no menu item and no number in
// the table; they get numbers of their own outside it.
inline constexpr int PriorImage = 1001;
inline constexpr int NextImage = 1002;
// Zooming by keys: one step of the zoom list up or down.
inline constexpr int ZoomIn = 1003;
inline constexpr int ZoomOut = 1004;
} // namespace ECmd

// The tools of the tool box, by their tag.
enum class EditorTool
{
    None = 0,
    RectSelect = 1,
    CircleSelect = 2,
    PolygonSelect = 3,
    MagicSelect = 4,
    Pan = 5,
    Zoom = 6,
    SetTransparent = 7,
};

struct EditorCommandInfo
{
    int number;
    const char *name; // object name of the action (the main-menu item's name)
    const char *text; // menu caption
    const char *hint; // status bar hint; empty for none
    QKeySequence shortcut;
};

// The zoom values of the View menu's Zoom submenu and of the zoom button's
// drop-down, in percent.
QList<int> editorZoomValues();

// Owns one action per command number and one per zoom value, and routes
// every trigger through one signal each.
class EditorCommandTable : public QObject
{
    Q_OBJECT
public:
    explicit EditorCommandTable(QWidget *owner);

    QAction *action(int number) const { return m_actions.value(number); }
    const QHash<int, QAction *> &actions() const { return m_actions; }
    QAction *zoomAction(int percent) const { return m_zoomActions.value(percent); }

    static const QList<EditorCommandInfo> &table();

Q_SIGNALS:
    void triggered(int number);
    void zoomTriggered(int percent);

private:
    QHash<int, QAction *> m_actions;
    QHash<int, QAction *> m_zoomActions;
};
