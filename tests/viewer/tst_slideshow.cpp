// Full screen, the slide show and its play bar in the real main window, over
// a small folder of made pictures: the view and the panels move into the
// full-screen window and back as they were, the keys, wrapping at both ends,
// the idle cursor, Esc from every state, the play bar's controls; and the
// rules behind them as tables.
#include "backgroundmusic.h"
#include "browserside.h"
#include "commands.h"
#include "imageview.h"
#include "mainwindow.h"
#include "playbar.h"
#include "slideshow.h"
#include "slideshowrules.h"
#include "slideshowwindow.h"
#include "thumbgrid.h"
#include "transition.h"
#include "viewerside.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

class TestSlideShow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rulesOfTransitions_data();
    void rulesOfTransitions();
    void rulesOfDrawings();
    void rulesOfThePlayBar_data();
    void rulesOfThePlayBar();

    void init();
    void cleanup();
    void fullScreenTakesTheViewAndGivesItBack();
    void commandsReachFullScreenAndTheShow();
    void keysStepWithoutWrapOnlyWhileNoShowRuns();
    void showWrapsAtBothEnds();
    void oneImageIsShownAgainOnEveryTick();
    void invalidFileIsSteppedPast();
    void escLeavesFromEveryState_data();
    void escLeavesFromEveryState();
    void fullScreenCommandEndsTheShowOnly();
    void idleCursorHidesAndAlwaysComesBack();
    void playBarFollowsThePointerAndDrivesTheShow();
    void delayOfZeroDoesNotSpin();
    void musicFollowsTheShowAndThePlayBar();
    void closingTheWindowInFullScreenPutsTheViewBack();

private:
    void openFolder(const QStringList &names);
    QString path(const QString &name) const { return m_folder->filePath(name); }
    QString shown() const { return m_w->viewer()->shownPath(); }
    // Selects the entry of name and waits until it is shown.
    void select(const QString &name);
    void pressKey(Qt::Key key);
    QLabel *panel(const char *name) const;

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MainWindow> m_w;
    SlideShow *m_show = nullptr;
    QLabel *m_msg = nullptr;
    QLabel *m_path = nullptr;
    QStringList m_asked;
};

// --- rules ---------------------------------------------------------------------

void TestSlideShow::rulesOfTransitions_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("effect"); // 0: random
    QTest::newRow("cross fade") << 1 << int(TransitionEffect::CrossFade);
    QTest::newRow("fade out in") << 2 << int(TransitionEffect::FadeOutIn);
    QTest::newRow("wipe left right") << 3 << int(TransitionEffect::WipeLeftRight);
    QTest::newRow("wipe top bottom") << 4 << int(TransitionEffect::WipeTopBottom);
    QTest::newRow("push left right") << 5 << int(TransitionEffect::PushLeftRight);
    QTest::newRow("push top bottom") << 6 << int(TransitionEffect::PushTopBottom);
    QTest::newRow("random points") << 7 << int(TransitionEffect::RandomPoints);
    QTest::newRow("random") << 0 << 0;
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("beyond the list") << 8 << 0;
    QTest::newRow("far beyond") << 1000 << 0;
}

void TestSlideShow::rulesOfTransitions()
{
    QFETCH(int, type);
    QFETCH(int, effect);
    QCOMPARE(slideModeNames().size(), 8);
    QSet<int> drawn;
    for (int i = 0; i < 200; ++i) {
        const int e = slideTypeToTransition(type);
        if (effect)
            QCOMPARE(e, effect);
        QVERIFY2(e >= 1 && e <= 162, qPrintable(QString::number(e)));
        drawn << e;
    }
    if (!effect)
        QVERIFY(drawn.size() > 20);
}

void TestSlideShow::rulesOfDrawings()
{
    QSet<int> drawn;
    for (int i = 0; i < 200; ++i) {
        const auto [effect, ms] = slideTransition(1, 600, true);
        QVERIFY(effect >= 1 && effect <= 162);
        QCOMPARE(ms, 600);
        drawn << effect;
    }
    QVERIFY(drawn.size() > 20);
    QCOMPARE(slideTransition(1, 600, false), std::pair(int(TransitionEffect::CrossFade), 600));
    // A Duration of 0 or less: no transition.
    QCOMPARE(slideTransition(1, -5, false).second, 0);
    for (const int low : {1, 5})
        QCOMPARE(randomBetween(low, low + 1), low);
    // Every value of low .. high - 1 comes up, and nothing else.
    QSet<int> small;
    for (int i = 0; i < 300; ++i)
        small << randomBetween(1, 4);
    QCOMPARE(small, QSet<int>({1, 2, 3}));
    QCOMPARE(randomBetween(7, 3), 7);
}

void TestSlideShow::rulesOfThePlayBar_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("delay");
    QTest::newRow("minus at the least") << "2000" << -1 << 2000;
    QTest::newRow("plus at the most") << "10000" << 1 << 10000;
    QTest::newRow("plus") << "4000" << 1 << 4500;
    QTest::newRow("minus") << "4000" << -1 << 3500;
    QTest::newRow("plus near the most") << "9800" << 1 << 10000;
    QTest::newRow("minus from a short Rec.ini delay") << "1000" << -1 << 2000;
    QTest::newRow("plus from a short Rec.ini delay") << "1000" << 1 << 2000;
    QTest::newRow("no number, plus") << "abc" << 1 << 2500;
    QTest::newRow("no number, minus") << "" << -1 << 2000;
    QTest::newRow("huge") << "2147483647" << 1 << 10000;
}

void TestSlideShow::rulesOfThePlayBar()
{
    QFETCH(QString, shown);
    QFETCH(int, step);
    QFETCH(int, delay);
    QCOMPARE(steppedPlayBarDelay(shown, step), delay);

    // The bar's place and the band that brings it up, on a second screen too.
    QCOMPARE(playBarPosition(QRect(0, 0, 1600, 900), QSize(552, 106)), QPoint(524, 774));
    QCOMPARE(playBarPosition(QRect(1920, 0, 1280, 1024), QSize(552, 106)), QPoint(2284, 898));
    const QRect screen(1920, 100, 1280, 1000);
    QVERIFY(!inPlayBarBand(100 + 839, screen));
    QVERIFY(inPlayBarBand(100 + 840, screen));
    QVERIFY(inPlayBarBand(100 + 999, screen));
    // The timer never gets an interval of 0 or less.
    QCOMPARE(slideInterval(0), 2500);
    QCOMPARE(slideInterval(-100), 2500);
    QCOMPARE(slideInterval(1), 1);
    QCOMPARE(slideInterval(1500), 1500);
}

// --- the window ----------------------------------------------------------------

void TestSlideShow::init()
{
    if (QByteArray(QTest::currentTestFunction()).startsWith("rules"))
        return;
    m_data = std::make_unique<QTemporaryDir>();
    m_folder = std::make_unique<QTemporaryDir>();
    m_w = std::make_unique<MainWindow>(m_data->path());
    m_asked.clear();
    m_w->prompts().ask = [this](QWidget *, QMessageBox::Icon, const QString &caption,
                                const QString &text, QMessageBox::StandardButtons) {
        m_asked << caption + u'|' + text;
        return QMessageBox::Ok;
    };
    ViewerDialogs dialogs = m_w->dialogs();
    m_show = connectSlideShow(m_w.get(), dialogs);
    m_w->setDialogs(dialogs);
    m_msg = panel("PanelMsg");
    m_path = panel("PanelPath");
    // Short enough to watch several slides, long enough to act between them.
    m_w->settings().Delay = 400;
    m_w->settings().Duration = 100;
    m_w->settings().Music = true; // no music files: nothing plays
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QTRY_VERIFY(m_w->browsingActive());
}

void TestSlideShow::cleanup()
{
    m_w.reset();
    m_folder.reset();
    m_data.reset();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QLabel *TestSlideShow::panel(const char *name) const
{
    return m_w->findChild<QLabel *>(QString::fromLatin1(name));
}

// Pictures of different colours under the names given; "bad" files hold no
// picture, names ending in "/" are folders.
void TestSlideShow::openFolder(const QStringList &names)
{
    int hue = 0;
    for (const QString &name : names) {
        if (name.endsWith(u'/')) {
            QVERIFY(QDir(m_folder->path()).mkdir(name.chopped(1)));
        } else if (name.startsWith(u"bad")) {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        } else {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((hue += 70) % 360, 200, 200));
            QVERIFY(picture.save(path(name)));
        }
    }
    m_w->navigateToFolder(m_folder->path());
    QTRY_COMPARE(m_w->browserFolder(), m_folder->path());
    QTRY_COMPARE(m_w->browser()->grid()->count(), names.size());
}

void TestSlideShow::select(const QString &name)
{
    const FileListModel *list = m_w->browser()->listModel();
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->item(i).path == path(name))
            m_w->browser()->grid()->setSelection({i});
    QTRY_COMPARE(shown(), path(name));
    QTRY_VERIFY(!m_w->viewer()->isLoading());
}

// A key as a person presses it, on whatever has the keyboard in the window.
void TestSlideShow::pressKey(Qt::Key key)
{
    QWidget *target = m_show->fullScreenWindow();
    QVERIFY(target);
    if (target->focusWidget())
        target = target->focusWidget();
    QTest::keyPress(target, key);
    QTest::keyRelease(target, key);
}

void TestSlideShow::fullScreenTakesTheViewAndGivesItBack()
{
    openFolder({"a.png", "b.png"});
    select("b.png");
    ImageView *view = m_w->viewer()->view();
    QWidget *viewParent = view->parentWidget();
    QWidget *msgParent = m_msg->parentWidget();
    const int msgIndex = msgParent->layout()->indexOf(m_msg);
    const QPalette msgPalette = m_msg->palette();
    const Qt::Alignment msgAlignment = m_msg->alignment();
    const int pathFrame = m_path->frameStyle();
    const QColor background = view->backgroundColor();
    const QRect geometry = m_w->geometry();
    const QString message = m_msg->text();

    m_show->enterFullScreen(false);
    QPointer<SlideShowWindow> fs = m_show->fullScreenWindow();
    QVERIFY(fs && fs->isVisible());
    QVERIFY(!m_w->isVisible());
    QVERIFY(m_w->fullScreenActive());
    QCOMPARE(view->window(), fs.data());
    QCOMPARE(m_msg->window(), fs.data());
    QCOMPARE(m_path->window(), fs.data());
    QCOMPARE(fs->geometry(), m_w->screen()->geometry());
    QCOMPARE(view->backgroundColor(), QColor(Qt::black));
    QCOMPARE(m_msg->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(m_msg->alignment(), Qt::AlignCenter);
    QVERIFY(m_msg->geometry().top() < view->geometry().top());
    QVERIFY(m_path->geometry().top() > view->geometry().bottom());
    QCOMPARE(m_msg->text(), message);
    // Plain full screen: the view keeps its menu and magnifier.
    QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(view->mouseMode(), ImageView::MouseMode::Magnifier);

    pressKey(Qt::Key_Escape);
    QVERIFY(!m_show->fullScreenActive());
    QVERIFY(!m_w->fullScreenActive());
    QVERIFY(m_w->isVisible());
    QCOMPARE(view->parentWidget(), viewParent);
    QCOMPARE(m_msg->parentWidget(), msgParent);
    QCOMPARE(msgParent->layout()->indexOf(m_msg), msgIndex);
    QCOMPARE(m_msg->palette(), msgPalette);
    QCOMPARE(m_msg->alignment(), msgAlignment);
    QCOMPARE(m_path->parentWidget(), m_w->statusBar());
    QCOMPARE(m_path->frameStyle(), pathFrame);
    QVERIFY(m_msg->isVisible() && m_path->isVisible());
    QCOMPARE(view->backgroundColor(), background);
    QTRY_COMPARE(m_w->geometry(), geometry);
    QTRY_VERIFY(!fs); // freed on leaving
    QVERIFY(view->hasImage());

    // A background chosen from the view's menu in full screen stays after it.
    m_w->prompts().chooseColor = [](QWidget *, const QColor &) { return QColor(Qt::red); };
    m_show->enterFullScreen(false);
    m_w->commands()->action(Cmd::ViewerBackgroundColor)->trigger();
    m_show->leaveFullScreen();
    QCOMPARE(view->backgroundColor(), QColor(Qt::red));
}

void TestSlideShow::commandsReachFullScreenAndTheShow()
{
    // No image in the list: a message, and the window stays.
    openFolder({"sub/"});
    m_w->commands()->action(Cmd::Slide)->trigger();
    QCOMPARE(m_asked, QStringList{"Information|Image files not exists"});
    QVERIFY(!m_show->fullScreenActive());

    QVERIFY(m_w->commands()->action(Cmd::FullScreen)->isEnabled());
    m_w->commands()->action(Cmd::FullScreen)->trigger();
    QVERIFY(m_show->fullScreenActive() && !m_show->slideRunning());
    m_show->leaveFullScreen();

    m_folder = std::make_unique<QTemporaryDir>();
    openFolder({"a.png", "b.png"});
    m_w->commands()->action(Cmd::Slide)->trigger();
    QVERIFY(m_show->fullScreenActive() && m_show->slideRunning() && m_show->timerRunning());
    QVERIFY(m_w->slideRunning());
    // Nothing was selected: the show starts with the first image.
    QTRY_COMPARE(shown(), path("a.png"));
    // Fit Window and Normal end full screen too.
    m_w->commands()->action(Cmd::FitWindow)->trigger();
    QVERIFY(!m_show->fullScreenActive() && !m_w->slideRunning());
    m_show->enterFullScreen(false);
    m_w->commands()->action(Cmd::Normal)->trigger();
    QVERIFY(!m_show->fullScreenActive());
    QVERIFY(m_w->normalLayoutShown());
}

void TestSlideShow::keysStepWithoutWrapOnlyWhileNoShowRuns()
{
    openFolder({"a.png", "b.png", "sub/", "c.png"});
    select("a.png");
    m_show->enterFullScreen(false);
    struct Step
    {
        Qt::Key key;
        const char *expected;
    };
    // Forward keys stop at the end, back keys at the start (after the folder).
    for (const Step s :
         {Step{Qt::Key_Right, "b.png"}, Step{Qt::Key_Space, "c.png"}, Step{Qt::Key_Return, "c.png"},
          Step{Qt::Key_Down, "c.png"}, Step{Qt::Key_Left, "b.png"}, Step{Qt::Key_Up, "a.png"},
          Step{Qt::Key_Left, "a.png"}}) {
        pressKey(s.key);
        QTRY_COMPARE(shown(), path(s.expected));
    }

    m_show->settings().Delay = 60000; // no tick while the keys are tried
    m_show->enterFullScreen(true);
    QTRY_COMPARE(shown(), path("b.png"));
    for (const bool paused : {false, true}) {
        if (paused)
            m_show->pause();
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Space, Qt::Key_Up}) {
            pressKey(key);
            QTest::qWait(20);
            QCOMPARE(shown(), path("b.png"));
        }
    }
    QVERIFY(m_show->slideRunning());
}

void TestSlideShow::showWrapsAtBothEnds()
{
    openFolder({"a.png", "b.png", "c.png"});
    select("c.png");
    m_show->enterFullScreen(true);
    // After the last image the show goes on with the first.
    QTRY_COMPARE(shown(), path("a.png"));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), path("b.png"), 2000);
    m_show->pause();
    for (const auto &[forward, expected] :
         {std::pair{true, "c.png"}, std::pair{true, "a.png"}, std::pair{false, "c.png"},
          std::pair{false, "b.png"}, std::pair{false, "a.png"}, std::pair{false, "c.png"}}) {
        m_show->showSlide(forward);
        QTRY_COMPARE(shown(), path(expected));
    }
    // The image after the shown one is read ahead at the screen's size,
    // across the end of the list too.
    QTRY_COMPARE(m_w->viewer()->prefetched(), QStringList{path("a.png")});
    QVERIFY(m_show->slideRunning() && !m_show->timerRunning());
}

void TestSlideShow::oneImageIsShownAgainOnEveryTick()
{
    openFolder({"a.png"});
    QSignalSpy ticks(m_show, &SlideShow::slideTick);
    QSignalSpy shownSpy(m_w->viewer(), &ViewerSide::shown);
    m_w->settings().Duration = 300;
    m_show->enterFullScreen(true);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 3, 3000);
    QTRY_VERIFY(shownSpy.size() >= 3);
    for (const QList<QVariant> &s : shownSpy)
        QCOMPARE(s.value(0).toString(), path("a.png"));
    // Each with its transition.
    QTRY_VERIFY(m_w->viewer()->view()->isTransitionRunning());
    QVERIFY(m_w->viewer()->view()->hasImage());
}

void TestSlideShow::invalidFileIsSteppedPast()
{
    openFolder({"a.png", "bad.png", "c.png"});
    QStringList seen;
    connect(m_w->viewer(), &ViewerSide::shown, this, [&](const QString &p) {
        seen << QFileInfo(p).fileName() + (m_w->viewer()->message() == "Invalid" ? "!" : "");
    });
    m_show->enterFullScreen(true);
    QTRY_VERIFY_WITH_TIMEOUT(seen.count("a.png") >= 2, 5000);
    // The broken file is shown as "Invalid" (or skipped once the thumbnails
    // found it broken); the show goes on either way.
    const int firstA = seen.indexOf("a.png");
    const QStringList round = seen.mid(firstA, seen.indexOf("a.png", firstA + 1) - firstA);
    QVERIFY2(round == QStringList({"a.png", "bad.png!", "c.png"}) ||
                 round == QStringList({"a.png", "c.png"}),
             qPrintable(seen.join(u' ')));

    // Leaving while an invalid file is shown leaves the background alone.
    m_show->pause();
    select("a.png");
    m_show->showSlide(true);
    QTRY_VERIFY(shown() == path("bad.png") || shown() == path("c.png"));
    QTRY_VERIFY(!m_w->viewer()->isLoading());
    const bool invalid = shown() == path("bad.png");
    m_show->leaveFullScreen();
    QCOMPARE(m_w->viewer()->view()->hasImage(), !invalid);
}

void TestSlideShow::escLeavesFromEveryState_data()
{
    QTest::addColumn<int>("state"); // 0 full screen, 1 show running, 2 show paused
    QTest::newRow("full screen") << 0;
    QTest::newRow("show running") << 1;
    QTest::newRow("show paused") << 2;
}

void TestSlideShow::escLeavesFromEveryState()
{
    QFETCH(int, state);
    openFolder({"a.png", "b.png"});
    m_show->enterFullScreen(state > 0);
    if (state == 2)
        m_show->pause();
    SlideShowWindow *fs = m_show->fullScreenWindow();
    if (state > 0) {
        // With the cursor hidden and the play bar up, too.
        for (int i = 0; i < 3; ++i)
            fs->idleTick();
        QVERIFY(fs->cursorHidden());
        fs->viewMouseMove(m_w->screen()->geometry().bottomLeft());
        fs->playBar()->fadeStep();
    }
    pressKey(Qt::Key_Escape);
    QVERIFY(!m_show->fullScreenActive() && !m_show->slideRunning() && !m_show->timerRunning());
    QVERIFY(!m_w->slideRunning() && !m_w->fullScreenActive());
    QVERIFY(m_w->isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(m_w->viewer()->view()->mouseMode(), ImageView::MouseMode::Magnifier);
    QCOMPARE(m_w->viewer()->view()->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestSlideShow::fullScreenCommandEndsTheShowOnly()
{
    openFolder({"a.png", "b.png"});
    m_show->enterFullScreen(true);
    SlideShowWindow *fs = m_show->fullScreenWindow();
    QCOMPARE(m_w->viewer()->view()->contextMenuPolicy(), Qt::PreventContextMenu);
    for (int i = 0; i < 3; ++i)
        fs->idleTick();
    QVERIFY(m_w->commands()->action(Cmd::FullScreen)->isEnabled());
    m_show->enterFullScreen(false);
    QVERIFY(m_show->fullScreenActive() && !m_show->slideRunning() && !m_show->timerRunning());
    QCOMPARE(m_show->fullScreenWindow(), fs);
    // Plain full screen again: cursor, menu and magnifier back, no play bar.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!fs->mouseHooked());
    QCOMPARE(m_w->viewer()->view()->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(m_w->viewer()->view()->mouseMode(), ImageView::MouseMode::Magnifier);
    fs->viewMouseMove(m_w->screen()->geometry().bottomLeft());
    QVERIFY(!fs->playBar() || !fs->playBar()->isVisible() || fs->playBar()->isFading());
}

void TestSlideShow::idleCursorHidesAndAlwaysComesBack()
{
    openFolder({"a.png"});
    m_show->enterFullScreen(false);
    SlideShowWindow *fs = m_show->fullScreenWindow();
    QVERIFY(!fs->idleTimer()->isActive()); // plain full screen keeps the cursor
    m_show->enterFullScreen(true);
    QVERIFY(fs->idleTimer()->isActive());
    QCOMPARE(fs->idleTimer()->interval(), 1000);
    const QPoint middle = m_w->screen()->geometry().center();
    // Hidden on the third idle tick; any move shows it again.
    fs->idleTick();
    fs->idleTick();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    fs->idleTick();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QTest::mouseMove(m_w->viewer()->view()->viewport(), QPoint(10, 10));
    fs->viewMouseMove(middle);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // Not while the play bar is up.
    fs->viewMouseMove(m_w->screen()->geometry().bottomLeft());
    for (int i = 0; i < 5; ++i)
        fs->idleTick();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    fs->viewMouseMove(middle);
    for (int i = 0; i < 4; ++i)
        fs->playBar()->fadeStep();
    QVERIFY(!fs->playBar()->isVisible());
    for (int i = 0; i < 3; ++i)
        fs->idleTick();
    QVERIFY(fs->cursorHidden());
    // Leaving with it hidden shows it.
    m_show->leaveFullScreen();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestSlideShow::playBarFollowsThePointerAndDrivesTheShow()
{
    openFolder({"a.png", "b.png", "c.png"});
    m_w->settings().Delay = 60000; // the bar drives the show here
    m_w->settings().Type = 3;
    m_w->settings().ShowInfo = true;
    m_show->enterFullScreen(true);
    QTRY_COMPARE(shown(), path("a.png"));
    SlideShowWindow *fs = m_show->fullScreenWindow();
    const QRect screen = m_w->screen()->geometry();
    fs->viewMouseMove(QPoint(screen.center().x(), screen.bottom() - 161));
    QVERIFY(!fs->playBar());
    fs->viewMouseMove(QPoint(screen.center().x(), screen.bottom() - 100));
    PlayBar *bar = fs->playBar();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->size(), QSize(552, 106));
    QCOMPARE(bar->pos(), playBarPosition(fs->geometry(), bar->size()));
    // Fades in: 50, 100, 150, then 180.
    QList<int> alphas;
    for (int i = 0; i < 4; ++i) {
        bar->fadeStep();
        alphas << bar->alpha();
    }
    QCOMPARE(alphas, (QList<int>{50, 100, 150, 180}));
    QVERIFY(!bar->isFading());

    auto *label = bar->findChild<QLabel *>("LabelTime");
    auto *music = bar->findChild<QCheckBox *>("CheckBoxMusic");
    auto *info = bar->findChild<QCheckBox *>("CheckBoxInfo");
    auto *mode = bar->findChild<QComboBox *>("ComboBoxSlideType");
    auto *start = bar->findChild<QToolButton *>("BtnStart");
    auto *prior = bar->findChild<QToolButton *>("BtnPrior");
    auto *next = bar->findChild<QToolButton *>("BtnNext");
    QCOMPARE(label->text(), QString("60000"));
    QCOMPARE(mode->currentIndex(), 3);
    QVERIFY(music->isChecked() && !music->isEnabled()); // no music files
    QCOMPARE(bar->findChild<QLabel *>("PanelMsg")->text(),
             QString("If you want play music, please add music files.(Options Menu)"));
    QCOMPARE(start->text(), QString("Pause"));
    QVERIFY(!prior->isEnabled() && !next->isEnabled());

    // The delay stays within 2000 .. 10000 here.
    auto *minus = bar->findChild<QToolButton *>("BtnJian");
    auto *plus = bar->findChild<QToolButton *>("BtnAdd");
    plus->click();
    QCOMPARE(m_w->settings().Delay, 10000);
    for (int i = 0; i < 20; ++i)
        minus->click();
    QCOMPARE(label->text(), QString("2000"));
    QCOMPARE(m_w->settings().Delay, 2000);
    plus->click();
    QCOMPARE(m_w->settings().Delay, 2500);

    mode->activated(5);
    QCOMPARE(m_w->settings().Type, 5);
    info->click();
    QVERIFY(!m_w->settings().ShowInfo);
    QVERIFY(m_msg->isHidden() && m_path->isHidden());
    info->click();
    QVERIFY(m_msg->isVisible() && m_path->isVisible());

    // Pause keeps the image; Prior and Next wrap; Start goes on at once.
    start->click();
    QVERIFY(!m_show->timerRunning() && m_show->slideRunning());
    QCOMPARE(start->text(), QString("Start"));
    QVERIFY(prior->isEnabled() && next->isEnabled());
    QCOMPARE(shown(), path("a.png"));
    prior->click();
    QTRY_COMPARE(shown(), path("c.png"));
    next->click();
    QTRY_COMPARE(shown(), path("a.png"));
    start->click();
    QVERIFY(m_show->timerRunning());
    QCOMPARE(m_show->slideTimer()->interval(), 2500);
    QCOMPARE(start->text(), QString("Pause"));
    QTRY_COMPARE(shown(), path("b.png"));

    // Above the band it fades out and is hidden; shown again, it shows the
    // settings as changed on it.
    fs->viewMouseMove(screen.center());
    alphas.clear();
    for (int i = 0; i < 4; ++i) {
        bar->fadeStep();
        alphas << bar->alpha();
    }
    QCOMPARE(alphas, (QList<int>{130, 80, 30, 0}));
    QVERIFY(bar->isHidden());
    m_w->settings().Delay = 7000;
    fs->viewMouseMove(QPoint(screen.center().x(), screen.bottom()));
    QCOMPARE(fs->playBar(), bar);
    QCOMPARE(label->text(), QString("7000"));
    QCOMPARE(mode->currentIndex(), 5);

    bar->findChild<QToolButton *>("BtnExit")->click();
    QVERIFY(!m_show->fullScreenActive());
    QVERIFY(m_w->isVisible());
    // The settings keep what was chosen on the bar.
    QCOMPARE(m_w->settings().Type, 5);
}

void TestSlideShow::delayOfZeroDoesNotSpin()
{
    openFolder({"a.png", "b.png"});
    m_w->settings().Delay = 0;
    m_w->settings().Duration = 0;
    QSignalSpy ticks(m_show, &SlideShow::slideTick);
    m_show->enterFullScreen(true);
    QCOMPARE(m_show->slideTimer()->interval(), 2500);
    QTest::qWait(200);
    QCOMPARE(ticks.size(), 0);
    QTRY_COMPARE(shown(), path("a.png"));
    // No transition of no length.
    QVERIFY(!m_w->viewer()->view()->isTransitionRunning());
    m_w->settings().Delay = -7;
    m_show->showSlide(true);
    QCOMPARE(m_show->slideTimer()->interval(), 2500);
}

// The player's own states, asked at once after each step: they do not wait
// for a sound device.
void TestSlideShow::musicFollowsTheShowAndThePlayBar()
{
    // A second of silence, listed twice (the second is the first again).
    const QString wav = m_data->filePath("quiet.wav");
    {
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const quint32 rate = 8000, bytes = rate;
        QByteArray header("RIFF");
        const auto put32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                header.append(char(v >> (8 * i)));
        };
        const auto put16 = [&](quint16 v) { header.append(char(v)).append(char(v >> 8)); };
        put32(36 + bytes);
        header.append("WAVEfmt ");
        put32(16), put16(1), put16(1), put32(rate), put32(rate), put16(1), put16(8);
        header.append("data");
        put32(bytes);
        f.write(header + QByteArray(int(bytes), char(128)));
    }
    QFile list(musicListPath(m_data->path()));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(("^" + wav + "\r\n^" + wav + "\r\n").toUtf8());
    list.close();
    openFolder({"a.png", "b.png"});
    m_w->settings().Delay = 60000;

    m_show->enterFullScreen(true);
    BackgroundMusic *music = m_w->music();
    QCOMPARE(m_show->fullScreenWindow()->musicFiles(), QStringList({wav, wav}));
    QCOMPARE(music->files(), QStringList({wav, wav}));
    QVERIFY(music->isPlaying());
    SlideShowWindow *fs = m_show->fullScreenWindow();
    fs->viewMouseMove(m_w->screen()->geometry().bottomLeft());
    PlayBar *bar = fs->playBar();
    auto *box = bar->findChild<QCheckBox *>("CheckBoxMusic");
    QVERIFY(box->isEnabled() && box->isChecked());
    QCOMPARE(bar->findChild<QLabel *>("PanelMsg")->text(), " https://orvane.org/");

    auto *start = bar->findChild<QToolButton *>("BtnStart");
    start->click();
    QVERIFY(music->isPaused());
    start->click();
    QVERIFY(music->isPlaying());
    box->click();
    QVERIFY(!m_w->settings().Music);
    QVERIFY(!music->isPlaying() && !music->isPaused());
    box->click();
    QVERIFY(m_w->settings().Music);
    QVERIFY(music->isPlaying());
    QCOMPARE(music->currentIndex(), 0); // from the first file again

    // Full Screen ends the show and its music; so does leaving.
    m_show->enterFullScreen(false);
    QVERIFY(!music->isPlaying() && !music->isPaused());
    m_show->enterFullScreen(true);
    QVERIFY(music->isPlaying());
    m_show->leaveFullScreen();
    QVERIFY(!music->isPlaying() && !music->isPaused());
    QCOMPARE(music->currentIndex(), -1);
}

// Closed by the session while full screen lasts: the settings are written
// by a window that has its view again, and nothing is left on screen.
void TestSlideShow::closingTheWindowInFullScreenPutsTheViewBack()
{
    openFolder({"a.png", "b.png"});
    m_show->enterFullScreen(true);
    for (int i = 0; i < 3; ++i)
        m_show->fullScreenWindow()->idleTick();
    QPointer<SlideShowWindow> fs = m_show->fullScreenWindow();
    m_w->close();
    QVERIFY(!m_show->fullScreenActive() && !m_show->slideRunning());
    QCOMPARE(m_w->viewer()->view()->window(), m_w.get());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTRY_VERIFY(!fs);
    // Destroyed in full screen (no close first): nothing is left behind.
    m_show->enterFullScreen(false);
    fs = m_show->fullScreenWindow();
    m_w.reset();
    QVERIFY(!fs);
}

QTEST_MAIN(TestSlideShow)
#include "tst_slideshow.moc"
