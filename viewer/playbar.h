#pragma once

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class SlideShow;

// The slide show's play bar: a small translucent window, always on top,
// that fades in over the bottom of the full-screen window. It pauses and
// resumes the show, steps while paused, sets the delay, the transition mode,
// the music and the information panels; its changes go straight into the
// viewer's settings.
class PlayBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BarWidth = 552;
    static constexpr int BarHeight = 106;
    // Opacity while shown, out of 255.
    static constexpr int ShownAlpha = 180;

    // owner: the full-screen window, which the bar goes with.
    PlayBar(SlideShow *show, QWidget *owner);

    // Fades in over the bottom of the owner, its controls showing the
    // settings as they are now; nothing while it is visible (also while it
    // fades out). running: the show is not paused; hasMusic: there are
    // music files to play.
    void showPlayBar(bool running, bool hasMusic);
    // Fades out; once faded it is hidden.
    void hidePlayBar();
    // The bar's opacity now, out of 255.
    int alpha() const { return m_alpha; }
    bool isFading() const { return m_fadeTimer.isActive(); }
    // One step of the fade (the fade timer's tick).
    void fadeStep();

protected:
    void keyReleaseEvent(QKeyEvent *e) override;

private:
    void setStartButton(bool paused);
    void startClick();
    void delayClick(int step);
    void setAlpha(int alpha);

    SlideShow *m_show;
    QWidget *m_owner;
    QTimer m_fadeTimer; // Timer1
    int m_alpha = 0;
    bool m_fadingIn = false;

    QToolButton *BtnPrior;
    QToolButton *BtnStart;
    QToolButton *BtnNext;
    QToolButton *BtnExit;
    QGroupBox *RzGroupBox1;
    QToolButton *BtnJian;
    QLabel *LabelTime;
    QToolButton *BtnAdd;
    QGroupBox *RzGroupBox2;
    QComboBox *ComboBoxSlideType;
    QGroupBox *RzGroupBox3;
    QCheckBox *CheckBoxMusic;
    QCheckBox *CheckBoxInfo;
    QLabel *PanelMsg;
    QLabel *ImageStart;
    QLabel *ImagePause;
};
