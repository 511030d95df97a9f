#include "slideshow.h"

#include "backgroundmusic.h"
#include "browserside.h"
#include "imagestepping.h"
#include "imageview.h"
#include "mainwindow.h"
#include "slideshowrules.h"
#include "slideshowwindow.h"
#include "viewerside.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

SlideShow::SlideShow(MainWindow *window)
    : QObject(window), m_window(window), m_viewer(window->viewer()),
      m_view(window->viewer()->view()),
      m_panelMsg(window->findChild<QLabel *>(QStringLiteral("PanelMsg"))),
      m_panelPath(window->findChild<QLabel *>(QStringLiteral("PanelPath")))
{
    Q_ASSERT(m_panelMsg && m_panelPath);
    // Exact ticks: a coarse timer may be 5 % off, 50 ms at a one-second delay.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SlideShow::onTimerTick);
    m_viewer->setSlideTransition([this](bool drawing) {
        return slideTransition(settings().Type, settings().Duration, drawing);
    });
    // A slide read too slowly for its tick stays its full delay once shown.
    connect(m_viewer, &ViewerSide::shown, this, [this] {
        if (m_tickWaiting && m_slideRunning && m_timer.isActive())
            m_timer.start();
        m_tickWaiting = false;
    });
    // Closing the window in full screen (the session ends) puts everything
    // back first, so nothing of the window is left in the full-screen one.
    m_window->installEventFilter(this);
}

SlideShow::~SlideShow()
{
    if (m_viewer)
        m_viewer->setSlideTransition({});
    // While the main window is being destroyed its viewer is gone already:
    // then there is nothing to give the view back to.
    if (m_fullScreen) {
        if (m_viewer)
            moveBack();
        delete m_fullScreen;
    }
}

ViewerSettings &SlideShow::settings()
{
    return m_window->settings();
}

BackgroundMusic *SlideShow::music() const
{
    return m_window->music();
}

bool SlideShow::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_window && e->type() == QEvent::Close && m_fullScreenActive)
        leaveFullScreen();
    return QObject::eventFilter(watched, e);
}

bool SlideShow::hasImages() const
{
    return ::hasImages(m_window->browser());
}

bool SlideShow::stepImage(bool forward, bool wrap)
{
    // Running on from the other end can land on the selected entry itself
    // (the only image): the list's selection does not change then, and the
    // image is shown again here.
    bool entryShown = false;
    const auto watch = connect(m_window->browser(), &BrowserSide::entryShown, this,
                               [&entryShown] { entryShown = true; });
    const bool found = ::stepImage(m_window->browser(), forward, wrap);
    disconnect(watch);
    if (found && !entryShown)
        m_viewer->reload();
    if (found && m_slideRunning)
        readNextAhead();
    return found;
}

void SlideShow::readNextAhead()
{
    const QString next = imageAfter(m_window->browser());
    m_viewer->setNeighbours(next.isEmpty() ? QStringList() : QStringList{next});
}

// --- full screen ---------------------------------------------------------------

SlideShow::Place SlideShow::takeFrom(QWidget *w)
{
    Place p;
    p.parent = w->parentWidget();
    p.visible = !w->isHidden();
    p.autoFill = w->autoFillBackground();
    p.palette = w->palette();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        p.alignment = label->alignment();
        p.frameStyle = label->frameStyle();
    }
    if (auto *status = qobject_cast<QStatusBar *>(p.parent)) {
        p.statusBar = true;
        status->removeWidget(w);
    } else if (auto *box = p.parent ? qobject_cast<QBoxLayout *>(p.parent->layout()) : nullptr) {
        p.index = box->indexOf(w);
        p.stretch = p.index >= 0 ? box->stretch(p.index) : 0;
        box->removeWidget(w);
    }
    return p;
}

void SlideShow::putBack(QWidget *w, const Place &p)
{
    if (!p.parent)
        return;
    w->setParent(p.parent);
    w->setAutoFillBackground(p.autoFill);
    w->setPalette(p.palette);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setAlignment(p.alignment);
        label->setFrameStyle(p.frameStyle);
    }
    if (auto *status = qobject_cast<QStatusBar *>(p.parent.data())) {
        // The status bar's path pane comes first and takes the room.
        status->insertWidget(0, w, 1);
    } else if (auto *box = qobject_cast<QBoxLayout *>(p.parent->layout())) {
        box->insertWidget(p.index < 0 ? box->count() : std::min(p.index, box->count()), w,
                          p.stretch);
    }
    w->setVisible(p.visible);
}

void SlideShow::moveIntoFullScreen()
{
    m_viewPlace = takeFrom(m_view);
    m_msgPlace = takeFrom(m_panelMsg);
    m_pathPlace = takeFrom(m_panelPath);
    m_view->setBackgroundColor(Qt::black);

    // Lime on black, centred, without a frame.
    for (QLabel *panel : {m_panelMsg, m_panelPath}) {
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, Qt::black);
        p.setColor(QPalette::WindowText, QColor(0, 255, 0));
        panel->setPalette(p);
        panel->setAutoFillBackground(true);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::NoFrame);
    }
    QVBoxLayout *area = m_fullScreen->area();
    area->addWidget(m_panelMsg);
    area->addWidget(m_view, 1);
    area->addWidget(m_panelPath);
    m_panelMsg->show();
    m_panelPath->show();
    m_view->show();
    m_fullScreen->watch({m_view, m_view->viewport(), m_panelMsg, m_panelPath});
}

void SlideShow::moveBack()
{
    if (m_fullScreen)
        m_fullScreen->unwatch({m_view, m_view->viewport(), m_panelMsg, m_panelPath});
    m_view->stopTransition();
    putBack(m_view, m_viewPlace);
    putBack(m_panelMsg, m_msgPlace);
    putBack(m_panelPath, m_pathPlace);
    // The viewer's background as it is now: the view's pop-up may have
    // changed it during full screen.
    m_view->setBackgroundColor(QColor::fromRgb(colorRefToRgb(m_window->layoutValues().BColor)));
    // Nothing shown (or the file was invalid): only the background.
    if (!m_viewer->pictureShown() && !m_viewer->isLoading())
        m_view->clear();
}

void SlideShow::enterFullScreen(bool slideShow)
{
    if (!m_fullScreenActive) {
        m_fullScreenActive = true;
        m_window->setSlideShowState(m_slideRunning, true);
        if (!m_fullScreen)
            m_fullScreen = new SlideShowWindow(this, musicListPath(m_window->dataFolder()));
        QScreen *screen =
            m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        m_fullScreen->setScreen(screen);
        m_fullScreen->setGeometry(screen->geometry());
        moveIntoFullScreen();
        if (slideShow)
            setInfoVisible(settings().ShowInfo);
        m_window->hide();
        m_fullScreen->showFullScreen();
        // The view has the screen's size before anything is read for it.
        m_fullScreen->layout()->activate();
        m_view->setFocus();
        m_viewer->refitIfReduced();
    }
    if (!slideShow && m_slideRunning) {
        m_fullScreen->stopMusic();
        stopSlideShow();
        // Plain full screen has neither the play bar nor the hidden cursor.
        unhookViewMouse();
    } else if (slideShow && !m_slideRunning) {
        startSlideShow();
        hookViewMouse();
        if (settings().Music)
            m_fullScreen->startMusic();
    }
}

void SlideShow::leaveFullScreen()
{
    if (!m_fullScreenActive)
        return;
    m_fullScreenActive = false;
    if (m_slideRunning) {
        if (m_fullScreen)
            m_fullScreen->stopMusic();
        stopSlideShow();
        unhookViewMouse();
    }
    m_window->setSlideShowState(false, false);
    if (!m_fullScreen)
        return;
    moveBack();
    // The main window first: with it hidden, the full-screen window would
    // be the last one, and its going would end the program.
    m_window->show();
    m_window->activateWindow();
    // It may be leaving from a handler of its own play bar.
    SlideShowWindow *fullScreen = m_fullScreen;
    m_fullScreen = nullptr;
    fullScreen->hide();
    fullScreen->deleteLater();
}

void SlideShow::hookViewMouse()
{
    if (m_fullScreen)
        m_fullScreen->hookViewMouse();
}

void SlideShow::unhookViewMouse()
{
    if (m_fullScreen)
        m_fullScreen->unhookViewMouse();
}

void SlideShow::setInfoVisible(bool visible)
{
    m_panelMsg->setVisible(visible);
    m_panelPath->setVisible(visible);
}

// --- the show ------------------------------------------------------------------

void SlideShow::startSlideShow()
{
    m_slideRunning = true;
    m_window->setSlideShowState(true, m_fullScreenActive);
    m_timer.start(slideInterval(settings().Delay));
    advance();
}

void SlideShow::stopSlideShow()
{
    m_timer.stop();
    m_tickWaiting = false;
    m_slideRunning = false;
    m_window->setSlideShowState(false, m_fullScreenActive);
}

void SlideShow::onTimerTick()
{
    Q_EMIT slideTick();
    if (!m_slideRunning) {
        m_timer.stop();
        return;
    }
    // The slide before is still being read: it gets its time once shown
    // rather than being skipped.
    if (m_viewer->isLoading()) {
        m_tickWaiting = true;
        return;
    }
    advance();
}

void SlideShow::advance()
{
    showSlide(true);
}

void SlideShow::showSlide(bool forward)
{
    setInfoVisible(settings().ShowInfo);
    // A change made on the play bar counts from this slide on.
    const int interval = slideInterval(settings().Delay);
    if (m_timer.interval() != interval)
        m_timer.setInterval(interval);
    stepImage(forward, true);
}

void SlideShow::pause()
{
    m_timer.stop();
    m_tickWaiting = false;
    if (m_fullScreen)
        m_fullScreen->pauseMusic();
}

void SlideShow::resume()
{
    if (!m_slideRunning)
        return;
    m_timer.start(slideInterval(settings().Delay));
    advance();
    if (m_fullScreen)
        m_fullScreen->resumeMusic();
}

SlideShow *connectSlideShow(MainWindow *window, ViewerDialogs &dialogs)
{
    auto *show = new SlideShow(window);
    QPointer<SlideShow> guard(show);
    dialogs.enterFullScreen = [guard](bool slideShow) {
        if (guard)
            guard->enterFullScreen(slideShow);
    };
    dialogs.leaveFullScreen = [guard] {
        if (guard)
            guard->leaveFullScreen();
    };
    return show;
}
