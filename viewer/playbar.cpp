/*
 * The floating control bar of the full-screen slide show: a frameless tool window that stays on
 * top and never takes the keyboard, with buttons to step, start or pause and leave, a delay
 * stepper, a transition list and switches for music and information. Each control either calls the
 * show or writes straight into the show's settings, and showPlayBar reloads the controls from
 * those settings every time the bar appears. A 50 ms timer drives fadeStep, which fades the window
 * in or out through setAlpha and hides it at the end of a fade-out.
 */
#include "playbar.h"

#include "commanddispatch.h"
#include "mainwindow.h"
#include "slideshow.h"
#include "slideshowrules.h"
#include "slideshowwindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <functional>

namespace {

// Calls back when the watched window hides.
class HideWatcher : public QObject
{
public:
    // The parent owns the watcher, so it is deleted together with the bar.
    HideWatcher(QObject *parent, std::function<void()> onHide)
        : QObject(parent), m_onHide(std::move(onHide))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Only Hide triggers the callback; every event is then passed on unchanged, so the watched
        // window still handles it.
        if (e->type() == QEvent::Hide)
            m_onHide();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_onHide;
};

// Background and button colour of the bar; the text fields use a darker shade of it.
const QColor BarColor(97, 102, 112);

// Returns the same pointer, so a widget can be created, named and placed in one expression.
template <typename W> W *placed(W *w, const char *name, const QRect &geometry)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

// Flat buttons with no focus, so clicking one never takes the keys from the full-screen window.
QToolButton *barButton(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *b = placed(new QToolButton(parent), name, geometry);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

} // namespace

PlayBar::PlayBar(SlideShow *show, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      m_show(show), m_owner(owner)
{
    // Together with WindowDoesNotAcceptFocus, showing without activating keeps the keyboard on the
    // full-screen window.
    setObjectName(QStringLiteral("FrmPalyBar"));
    setFixedSize(BarWidth, BarHeight);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Window, BarColor);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Button, BarColor);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Base, BarColor.darker(130));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(170, 170, 170));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    setPalette(p);
    setAutoFillBackground(true);

    const QStyle *s = style();
    // These hidden labels only hold the two pixmaps that setStartButton swaps onto BtnStart.
    ImageStart = placed(new QLabel(this), "ImageStart", QRect(0, 0, 16, 16));
    ImageStart->setPixmap(s->standardIcon(QStyle::SP_MediaPlay).pixmap(16, 16));
    ImageStart->hide();
    ImagePause = placed(new QLabel(this), "ImagePause", QRect(0, 0, 16, 16));
    ImagePause->setPixmap(s->standardIcon(QStyle::SP_MediaPause).pixmap(16, 16));
    ImagePause->hide();

    // Prior and Next start disabled; setStartButton enables them only while the show is paused.
    BtnPrior = barButton(this, "BtnPrior", QRect(6, 12, 32, 36));
    BtnPrior->setIcon(s->standardIcon(QStyle::SP_MediaSkipBackward));
    BtnPrior->setToolTip(tr("Prior"));
    BtnPrior->setEnabled(false);
    BtnStart = barButton(this, "BtnStart", QRect(40, 12, 72, 36));
    BtnStart->setText(tr("Start"));
    BtnStart->setIcon(ImageStart->pixmap());
    BtnNext = barButton(this, "BtnNext", QRect(114, 12, 32, 36));
    BtnNext->setIcon(s->standardIcon(QStyle::SP_MediaSkipForward));
    BtnNext->setToolTip(tr("Next"));
    BtnNext->setEnabled(false);
    BtnExit = barButton(this, "BtnExit", QRect(6, 54, 140, 26));
    BtnExit->setText(tr("Exit"));
    BtnExit->setToolButtonStyle(Qt::ToolButtonTextOnly);

    RzGroupBox1 =
        placed(new QGroupBox(tr("Time(MSec)"), this), "RzGroupBox1", QRect(152, 4, 100, 76));
    BtnJian = barButton(RzGroupBox1, "BtnJian", QRect(6, 34, 24, 26));
    BtnJian->setText(QStringLiteral("-"));
    // The tag holds the sign of the step that delayClick receives from the loop further down.
    BtnJian->setProperty("tag", -1);
    LabelTime =
        placed(new QLabel(QStringLiteral("4000"), RzGroupBox1), "LabelTime", QRect(30, 34, 40, 26));
    LabelTime->setAlignment(Qt::AlignCenter);
    BtnAdd = barButton(RzGroupBox1, "BtnAdd", QRect(70, 34, 24, 26));
    BtnAdd->setText(QStringLiteral("+"));
    BtnAdd->setProperty("tag", 1);

    RzGroupBox2 =
        placed(new QGroupBox(tr("Transition Mode"), this), "RzGroupBox2", QRect(256, 4, 146, 76));
    ComboBoxSlideType =
        placed(new QComboBox(RzGroupBox2), "ComboBoxSlideType", QRect(6, 34, 134, 26));
    ComboBoxSlideType->addItems(slideModeNames());
    ComboBoxSlideType->setMaxVisibleItems(30);
    // Overwritten by the settings' Type each time showPlayBar runs.
    ComboBoxSlideType->setCurrentIndex(1);
    ComboBoxSlideType->setFocusPolicy(Qt::NoFocus);

    // "&&" shows one ampersand.
    RzGroupBox3 = placed(new QGroupBox(tr("Music && Information"), this), "RzGroupBox3",
                         QRect(406, 4, 140, 76));
    CheckBoxMusic = placed(new QCheckBox(tr("Background music"), RzGroupBox3), "CheckBoxMusic",
                           QRect(8, 26, 130, 22));
    CheckBoxInfo = placed(new QCheckBox(tr("Display information"), RzGroupBox3), "CheckBoxInfo",
                          QRect(8, 48, 130, 22));
    for (QCheckBox *c : {CheckBoxMusic, CheckBoxInfo})
        c->setFocusPolicy(Qt::NoFocus);

    // Spans the full width along the bottom 22 pixels, below the groups.
    PanelMsg = placed(new QLabel(this), "PanelMsg", QRect(0, BarHeight - 22, BarWidth, 22));
    PanelMsg->setIndent(6);

    // Each tick of this timer moves the opacity one step in the current fade direction.
    m_fadeTimer.setInterval(50);
    connect(&m_fadeTimer, &QTimer::timeout, this, &PlayBar::fadeStep);

    connect(BtnStart, &QToolButton::clicked, this, &PlayBar::startClick);
    connect(BtnPrior, &QToolButton::clicked, this, [this] { m_show->showSlide(false); });
    connect(BtnNext, &QToolButton::clicked, this, [this] { m_show->showSlide(true); });
    connect(BtnExit, &QToolButton::clicked, this, [this] { m_show->leaveFullScreen(); });
    for (QToolButton *b : {BtnJian, BtnAdd})
        connect(b, &QToolButton::clicked, this,
                [this, b] { delayClick(b->property("tag").toInt()); });
    // Only the user's choice: a Type outside the list stays as it is until then.
    connect(ComboBoxSlideType, &QComboBox::activated, this,
            [this](int index) { m_show->settings().Type = index; });
    // The bar never takes the focus, but the list's pop-up does: once it
    // closes, the keys go back to the full-screen window, so Esc still
    // leaves.
    ComboBoxSlideType->view()->window()->installEventFilter(new HideWatcher(this, [this] {
        // When no full-screen window exists, nothing gets the focus back.
        if (SlideShowWindow *w = m_show->fullScreenWindow()) {
            w->activateWindow();
            w->setFocus(Qt::OtherFocusReason);
        }
    }));
    connect(CheckBoxMusic, &QCheckBox::clicked, this, [this](bool checked) {
        m_show->settings().Music = checked;
        // The setting is always stored; the music starts or stops only while a full-screen window
        // is open.
        if (!m_show->fullScreenWindow())
            return;
        // The list starts again from its first file.
        if (checked)
            m_show->fullScreenWindow()->startMusic();
        else
            m_show->fullScreenWindow()->stopMusic();
    });
    connect(CheckBoxInfo, &QCheckBox::clicked, this, [this](bool checked) {
        m_show->settings().ShowInfo = checked;
        m_show->setInfoVisible(checked);
    });
}

void PlayBar::showPlayBar(bool running, bool hasMusic)
{
    // A bar that is still fading out counts as visible, so a call during a fade-out does nothing
    // and the fade-out finishes.
    if (isVisible())
        return;
    // The position is worked out again from the owner's current geometry each time the bar
    // appears.
    move(playBarPosition(m_owner->geometry(), size()));

    const ViewerSettings &s = m_show->settings();
    // clicked() comes from the user only, never from these.
    CheckBoxMusic->setChecked(s.Music);
    CheckBoxInfo->setChecked(s.ShowInfo);
    LabelTime->setText(QString::number(s.Delay));
    ComboBoxSlideType->setCurrentIndex(s.Type);
    // Without music the box is disabled and the message points to the Options menu instead.
    CheckBoxMusic->setEnabled(hasMusic);
    PanelMsg->setText(hasMusic ? u' ' + QString::fromLatin1(ViewerHomePage)
                               : tr("If you want play music, please add music files.(Options "
                                    "Menu)"));
    setStartButton(!running);

    // The bar appears fully transparent and fades in from there.
    setAlpha(0);
    m_fadingIn = true;
    show();
    raise();
    m_fadeTimer.start();
}

void PlayBar::hidePlayBar()
{
    if (!isVisible())
        return;
    // The bar is not hidden here; the timer reverses the fade and fadeStep hides it at zero.
    m_fadingIn = false;
    m_fadeTimer.start();
}

// A fade-in goes 0, 50, 100, 150 on successive ticks, then jumps to ShownAlpha and stops. A
// fade-out takes off 50 per tick while the alpha is above 50, then sets 0 and hides the window.
void PlayBar::fadeStep()
{
    if (m_fadingIn) {
        if (m_alpha < 130) {
            setAlpha(m_alpha + 50);
        } else {
            setAlpha(ShownAlpha);
            m_fadeTimer.stop();
        }
    } else if (m_alpha > 50) {
        setAlpha(m_alpha - 50);
    } else {
        setAlpha(0);
        m_fadeTimer.stop();
        hide();
    }
}

void PlayBar::setAlpha(int alpha)
{
    m_alpha = alpha;
    // Maps 0..255 to the window opacity 0..1; 150, for example, gives about 0.59.
    setWindowOpacity(alpha / 255.0);
}

// paused true shows Start and allows stepping; false shows Pause and disables Prior and Next.
void PlayBar::setStartButton(bool paused)
{
    BtnPrior->setEnabled(paused);
    BtnNext->setEnabled(paused);
    BtnStart->setIcon((paused ? ImageStart : ImagePause)->pixmap());
    BtnStart->setText(paused ? tr("Start") : tr("Pause"));
}

void PlayBar::startClick()
{
    // Whether the show's timer runs decides between pausing and resuming.
    if (m_show->timerRunning()) {
        m_show->pause();
        setStartButton(true);
    } else {
        // Goes on with the next image at once, the music where it stopped.
        setStartButton(false);
        // The button changes first, so it already reads Pause when the show goes on.
        m_show->resume();
    }
}

void PlayBar::delayClick(int step)
{
    // The new delay is derived from the label's current text and the step sign, then shown and
    // stored in the settings' Delay.
    const int delay = steppedPlayBarDelay(LabelTime->text(), step);
    LabelTime->setText(QString::number(delay));
    m_show->settings().Delay = delay;
}

void PlayBar::keyReleaseEvent(QKeyEvent *e)
{
    // Esc leaves full screen wherever the keyboard is.
    if (e->key() == Qt::Key_Escape)
        m_show->leaveFullScreen();
    else
        QWidget::keyReleaseEvent(e);
}
