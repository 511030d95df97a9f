/*
 * Hosts, full screen, the widgets moved in through area(): a frameless black top-level window.
 * Keys are swallowed on press and acted on at release, both for the window itself and, through the
 * filter that watch installs, for the moved widgets. Between hookViewMouse and unhookViewMouse a
 * one-second timer counts quiet ticks toward an application-wide blank cursor, and pointer moves
 * near the screen's bottom make and show the play bar. The music calls reach the show's player
 * only when the list gave files.
 */
#include "slideshowwindow.h"

#include "backgroundmusic.h"
#include "imageview.h"
#include "playbar.h"
#include "slideshow.h"
#include "slideshowrules.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace {
// Counting from 0 after each move, the third 1000 ms tick makes the count 3 and hides the cursor,
// 2 to 3 seconds after the pointer stops.
constexpr int IdleTicksBeforeHiding = 2;
}

SlideShowWindow::SlideShowWindow(SlideShow *show, const QString &musicList)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_show(show),
      m_musicFiles(loadMusicList(musicList, musicResFolder()))
{
    setObjectName(QStringLiteral("FrmFullSreen"));
    setWindowTitle(QStringLiteral("Full Sreen"));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Arial"));
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    m_area = new QVBoxLayout(this);
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->setSpacing(0);
    m_idleTimer.setInterval(1000);
    connect(&m_idleTimer, &QTimer::timeout, this, &SlideShowWindow::idleTick);
}

SlideShowWindow::~SlideShowWindow()
{
    // The override cursor is application-wide; without this a cursor hidden at close would stay
    // blank in every window.
    showCursor();
}

void SlideShowWindow::watch(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets) {
        // m_watched holds QPointers, so a watched widget deleted later reads as null and
        // hookViewMouse skips it.
        w->installEventFilter(this);
        m_watched << w;
    }
}

void SlideShowWindow::unwatch(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets) {
        w->removeEventFilter(this);
        m_watched.removeAll(w);
    }
}

// --- keys ----------------------------------------------------------------------

bool SlideShowWindow::isOwnKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Up:
        return true;
    default:
        return false;
    }
}

// Keys act on release; while a slide show runs the step keys are still consumed but do nothing.
bool SlideShowWindow::formKeyUp(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        m_show->leaveFullScreen();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (!m_show->slideRunning())
            m_show->stepImage(true, false);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (!m_show->slideRunning())
            m_show->stepImage(false, false);
        return true;
    default:
        return false;
    }
}

void SlideShowWindow::closeEvent(QCloseEvent *e)
{
    // Closed by the window manager: full screen ends the usual way, which
    // gives the main window its view back before this window goes.
    e->ignore();
    m_show->leaveFullScreen();
}

void SlideShowWindow::keyPressEvent(QKeyEvent *e)
{
    // Own keys are only accepted on press, so nothing else reacts to them; formKeyUp acts once on
    // release.
    if (isOwnKey(e->key()))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void SlideShowWindow::keyReleaseEvent(QKeyEvent *e)
{
    if (!formKeyUp(e->key()))
        QWidget::keyReleaseEvent(e);
}

bool SlideShowWindow::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // The window sees its keys first: the view neither scrolls with
        // the arrows nor takes Esc.
        if (isOwnKey(static_cast<QKeyEvent *>(e)->key())) {
            e->accept();
            // An accepted ShortcutOverride stops the key being taken as a shortcut yet lets it
            // through as a key press, which the filter then eats by returning true.
            return e->type() == QEvent::KeyPress;
        }
        break;
    case QEvent::KeyRelease:
        if (formKeyUp(static_cast<QKeyEvent *>(e)->key()))
            return true;
        break;
    case QEvent::MouseMove:
        if (m_hooked)
            viewMouseMove(static_cast<QMouseEvent *>(e)->globalPosition().toPoint());
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

// --- pointer, cursor and play bar ----------------------------------------------

void SlideShowWindow::hookViewMouse()
{
    // Every call restarts the idle count and timer; the view and mouse tracking are set up only on
    // the first call after unhooking.
    m_idleTicks = 0;
    m_idleTimer.start();
    if (m_hooked)
        return;
    m_hooked = true;
    // The first ImageView under this window, so the view must already have been moved in; its menu
    // policy is saved for unhookViewMouse to restore.
    m_view = findChild<ImageView *>();
    if (m_view) {
        m_savedMenuPolicy = m_view->contextMenuPolicy();
        m_view->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->setMouseTracking(true);
}

void SlideShowWindow::unhookViewMouse()
{
    m_idleTimer.stop();
    showCursor();
    if (m_playBar)
        m_playBar->hidePlayBar();
    if (!m_hooked)
        return;
    m_hooked = false;
    if (m_view)
        m_view->setContextMenuPolicy(m_savedMenuPolicy);
}

void SlideShowWindow::showCursor()
{
    m_idleTicks = 0;
    if (m_cursorHidden) {
        m_cursorHidden = false;
        // m_cursorHidden pairs each setOverrideCursor in idleTick with exactly one restore here.
        QGuiApplication::restoreOverrideCursor();
    }
}

void SlideShowWindow::viewMouseMove(const QPoint &global)
{
    showCursor();
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!inPlayBarBand(global.y(), s->geometry())) {
        if (m_playBar)
            m_playBar->hidePlayBar();
        return;
    }
    if (!m_playBar)
        m_playBar = new PlayBar(m_show, this);
    // The bar is made on first need and told whether the slide timer runs and whether there is
    // music.
    m_playBar->showPlayBar(m_show->timerRunning(), !m_musicFiles.isEmpty());
}

void SlideShowWindow::idleTick()
{
    // While the bar is up the count is frozen, not reset.
    if (m_cursorHidden || (m_playBar && m_playBar->isVisible()))
        return;
    if (++m_idleTicks > IdleTicksBeforeHiding) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        m_cursorHidden = true;
    }
}

// --- music ---------------------------------------------------------------------

// Without music files this window plays nothing, and the player is left
// alone (it is not even made).
void SlideShowWindow::startMusic()
{
    if (!m_musicFiles.isEmpty())
        m_show->music()->playList(m_musicFiles, true);
}

void SlideShowWindow::stopMusic()
{
    if (!m_musicFiles.isEmpty())
        m_show->music()->stopAndClose();
}

void SlideShowWindow::pauseMusic()
{
    if (!m_musicFiles.isEmpty())
        m_show->music()->pause();
}

void SlideShowWindow::resumeMusic()
{
    if (!m_musicFiles.isEmpty())
        m_show->music()->resume();
}
