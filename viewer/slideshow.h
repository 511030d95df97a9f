#pragma once

#include "commanddispatch.h"
#include "slideshowwindow.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>

class BackgroundMusic;
class ImageView;
class MainWindow;
class QLabel;
class ViewerSide;
struct ViewerSettings;

// Full screen and the slide show. The main window's image view and its two
// information panels move into a full-screen window for the duration and
// back afterwards; a timer steps through the images of the browser's list
// in an endless loop, each slide coming in with a transition, while the
// next one is read ahead at the screen's size.
//
//   windowed --Full Screen--> full screen --Slide Show--> show running
//   show running <--Start/Pause on the play bar--> show paused
//   show running or paused --Full Screen--> full screen
//   any full-screen state --Esc, Exit, Fit Window, Normal--> windowed
class SlideShow : public QObject
{
    Q_OBJECT
public:
    explicit SlideShow(MainWindow *window);
    ~SlideShow() override;

    // Enters full screen on the screen that holds the main window; with
    // slideShow also starts the show (or, already in full screen without a
    // show, starts it there). Without slideShow a running show ends and
    // full screen stays.
    void enterFullScreen(bool slideShow);
    // Ends a show and brings the main window back as it was.
    void leaveFullScreen();
    void startSlideShow();
    void stopSlideShow();
    // The next (forward) or prior image of the browser's list; with wrap
    // running on from the other end. False when there is none.
    bool stepImage(bool forward, bool wrap);
    bool hasImages() const;

    bool fullScreenActive() const { return m_fullScreenActive; }
    // Also while the show is paused.
    bool slideRunning() const { return m_slideRunning; }
    // The timer runs: the show is not paused.
    bool timerRunning() const { return m_timer.isActive(); }
    QTimer *slideTimer() { return &m_timer; }
    SlideShowWindow *fullScreenWindow() const { return m_fullScreen; }
    ViewerSettings &settings();
    MainWindow *window() const { return m_window; }
    BackgroundMusic *music() const;

    // The play bar's commands: pause and go on (the next slide at once),
    // a step with wrap, the information panels on or off.
    void pause();
    void resume();
    void showSlide(bool forward);
    void setInfoVisible(bool visible);

Q_SIGNALS:
    // The slide timer fired (before the show steps).
    void slideTick();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Where a widget sat before it moved into the full-screen window.
    struct Place
    {
        QPointer<QWidget> parent;
        int index = -1;
        int stretch = 0;
        bool statusBar = false;
        bool visible = true;
        bool autoFill = false;
        QPalette palette;
        Qt::Alignment alignment;
        int frameStyle = 0;
    };
    static Place takeFrom(QWidget *w);
    static void putBack(QWidget *w, const Place &place);
    void moveIntoFullScreen();
    void moveBack();
    void onTimerTick();
    // One slide: the panels and the timer follow the settings, then the
    // next image is shown.
    void advance();
    // The image after the shown one, wrapping, read ahead at the screen's size.
    void readNextAhead();
    void hookViewMouse();
    void unhookViewMouse();

    MainWindow *m_window;
    QPointer<ViewerSide> m_viewer; // gone first when the main window is destroyed
    ImageView *m_view;
    QLabel *m_panelMsg;
    QLabel *m_panelPath;
    QPointer<SlideShowWindow> m_fullScreen;
    QTimer m_timer; // TimerSlide
    bool m_fullScreenActive = false;
    bool m_slideRunning = false;
    bool m_tickWaiting = false; // a tick came while the slide was still being read
    Place m_viewPlace, m_msgPlace, m_pathPlace;
};

// Connects Full Screen and Slide Show of the window's commands to a slide
// show the window owns; returns it.
SlideShow *connectSlideShow(MainWindow *window, ViewerDialogs &dialogs);
