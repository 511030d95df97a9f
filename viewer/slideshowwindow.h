#pragma once

#include "playbar.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;
class SlideShow;

// The full-screen window: black, on the screen that holds the main window,
// holding the main window's image view and information panels while full
// screen lasts. It reads the keys (Esc leaves; the arrows, Enter and Space
// step while no show runs), and during a show hides the idle cursor and
// brings up the play bar when the pointer nears the bottom of the screen.
class SlideShowWindow : public QWidget
{
    Q_OBJECT
public:
    // musicList: the music list file; its playable files are read now, so a
    // list changed in the options counts from the next full screen on.
    SlideShowWindow(SlideShow *show, const QString &musicList);
    ~SlideShowWindow() override;

    // Where the view and the panels go.
    QVBoxLayout *area() const { return m_area; }
    // The moved widgets pass their keys and the pointer's moves here.
    void watch(const QList<QWidget *> &widgets);
    void unwatch(const QList<QWidget *> &widgets);

    // During a show: the idle timer, the play bar and no context menu on
    // the view. Unhooking shows the cursor again and fades the bar out.
    void hookViewMouse();
    void unhookViewMouse();
    bool mouseHooked() const { return m_hooked; }
    // The pointer moved to global.
    void viewMouseMove(const QPoint &global);
    // One tick of the idle timer: the third in a row without a move hides
    // the cursor, unless the play bar is up.
    void idleTick();
    bool cursorHidden() const { return m_cursorHidden; }
    QTimer *idleTimer() { return &m_idleTimer; }
    // Made on its first showing; null before.
    PlayBar *playBar() const { return m_playBar; }
    QStringList musicFiles() const { return m_musicFiles; }

    // The music of the show: from the first file of the list, looping
    // (nothing without music files); stopped and closed; paused; resumed.
    void startMusic();
    void stopMusic();
    void pauseMusic();
    void resumeMusic();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;

private:
    // Acts on a released key; true when the key is one of the window's.
    bool formKeyUp(int key);
    static bool isOwnKey(int key);
    void showCursor();

    SlideShow *m_show;
    QVBoxLayout *m_area;
    QStringList m_musicFiles;
    QTimer m_idleTimer; // Timer1
    int m_idleTicks = 0;
    bool m_cursorHidden = false;
    bool m_hooked = false;
    QPointer<PlayBar> m_playBar;
    QList<QPointer<QWidget>> m_watched;
    QPointer<QWidget> m_view; // whose context menu is off during a show
    Qt::ContextMenuPolicy m_savedMenuPolicy = Qt::DefaultContextMenu;
};
