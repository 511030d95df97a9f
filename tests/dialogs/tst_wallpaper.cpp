/*
 * Tests the desktop wallpaper feature from end to end. It covers choosing a backend from desktop
 * environment variables and portal availability, painting the dialog's preview, and the main
 * window's commands handing the turned, full-size picture to the dialog. It also covers writing
 * the picture under XDG_DATA_HOME before the desktop is told, and reporting refusals. init gives
 * each test a fresh temporary home set as XDG_DATA_HOME and a fresh RecordingWallpaper, and
 * recorder() hands that same recorder to dialogs and commands so its recorded calls can be
 * inspected afterwards. The gsettings test runs the real tool against private settings and skips
 * itself when the tools are missing.
 */
#include "commanddispatch.h"
#include "commands.h"
#include "imageview.h"
#include "mainwindow.h"
#include "viewerside.h"
#include "wallpaper.h"
#include "wallpapercommands.h"
#include "wallpaperdialog.h"

#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// The wallpaper: the viewer's commands, the dialog, the picture file the
// desktop reads, and the desktop backends.
class TestWallpaper : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backendFollowsTheDesktop_data();
    void backendFollowsTheDesktop();
    void previewPlacesThePicture_data();
    void previewPlacesThePicture();
    void setKeepsTurnsAndFullSize();
    void filesTakeTurns();
    void answersAndFailures();
    void clearIsAlwaysThereAndReportsFailure();
    void backendsReportWhatWentWrong();
    void gsettingsOnPrivateSettings_data();
    void gsettingsOnPrivateSettings();

private:
    // The factory copies the shared pointer, so every backend it returns is the one recorder the
    // test inspects. Call it only after init, which replaces m_recorder for each test.
    WallpaperBackendFactory recorder()
    {
        return [r = m_recorder] { return r; };
    }
    // This is where applyWallpaper is expected to write its files, below the XDG_DATA_HOME set in
    // init.
    QString dataPath(const QString &name) const { return m_home->filePath("data/orvane/" + name); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<RecordingWallpaper> m_recorder;
};

void TestWallpaper::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // Redirecting XDG_DATA_HOME makes written wallpapers land in the temporary home, which cleanup
    // deletes along with m_home.
    qputenv("XDG_DATA_HOME", m_home->filePath("data").toLocal8Bit());
    m_recorder = std::make_shared<RecordingWallpaper>();
}

void TestWallpaper::cleanup()
{
    qunsetenv("XDG_DATA_HOME");
    m_home.reset();
}

void TestWallpaper::backendFollowsTheDesktop_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("portal");
    QTest::addColumn<int>("kind");
    using B = WallpaperBackend;
    // GNOME wins over an available portal, because the desktop's own backend comes first.
    QTest::newRow("gnome") << "XDG_CURRENT_DESKTOP"
                           << "GNOME" << true << int(B::GSettings);
    // Colon-separated lists are searched, so ubuntu:GNOME still picks the GNOME backend.
    QTest::newRow("ubuntu") << "XDG_CURRENT_DESKTOP"
                            << "ubuntu:GNOME" << false << int(B::GSettings);
    QTest::newRow("budgie") << "XDG_CURRENT_DESKTOP"
                            << "Budgie:GNOME" << false << int(B::GSettings);
    QTest::newRow("cinnamon") << "XDG_CURRENT_DESKTOP"
                              << "X-Cinnamon" << true << int(B::Cinnamon);
    QTest::newRow("kde before portal") << "XDG_CURRENT_DESKTOP"
                                       << "KDE" << true << int(B::Plasma);
    // The session variable is read too: its value plasma selects the Plasma backend, just as KDE
    // does in the current-desktop variable.
    QTest::newRow("session name") << "XDG_SESSION_DESKTOP"
                                  << "plasma" << false << int(B::Plasma);
    QTest::newRow("old variable") << "DESKTOP_SESSION"
                                  << "gnome" << false << int(B::GSettings);
    // An unknown desktop uses the portal when one is available and otherwise gets no backend.
    QTest::newRow("other desktop, portal") << "XDG_CURRENT_DESKTOP"
                                           << "XFCE" << true << int(B::Portal);
    QTest::newRow("other desktop, no portal") << "XDG_CURRENT_DESKTOP"
                                              << "XFCE" << false << int(B::None);
    QTest::newRow("nothing") << ""
                             << "" << false << int(B::None);
    // The forcing variable overrides detection even when no portal is reported.
    QTest::newRow("forced") << "ORVANE_WALLPAPER_BACKEND"
                            << "portal" << false << int(B::Portal);
}

void TestWallpaper::backendFollowsTheDesktop()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, portal);
    QFETCH(int, kind);
    // The environment starts empty, so only the row's variable is seen and the real session cannot
    // affect the choice.
    QProcessEnvironment env;
    if (!variable.isEmpty())
        env.insert(variable, value);
    QCOMPARE(int(chooseWallpaperBackend(env, portal)), kind);
    // Each kind but None makes a backend.
    QCOMPARE(createDesktopWallpaper(WallpaperBackend(kind)) != nullptr,
             kind != int(WallpaperBackend::None));
}

void TestWallpaper::previewPlacesThePicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("style");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QColor>("colour");
    // The desk colour is what the preview paints where no picture covers the screen.
    const QColor desk(0, 78, 152);
    const QColor red(Qt::red);
    // In the first row below, 3040 × 2240 is twice the screen. Centred, it starts 760 pixels left
    // of the screen, so its 760-wide green quarter falls off the edge and preview pixel (1, 1) is
    // red.
    const QColor green(Qt::green);
    // Pictures are red with a green left quarter; the screen is 1520 x 1120,
    // ten times the monitor's screen.
    QTest::newRow("large centred: middle fills") << QSize(3040, 2240) << 0 << QPoint(1, 1) << red;
    // Centred, 760 × 560 sits at (380, 280) to (1140, 840), which is preview (38, 28) to (114,
    // 84). Its green quarter covers preview x 38 to 57, so (30, 20) is desk, (40, 30) is green and
    // (76, 56) is red.
    QTest::newRow("small centred: desk around") << QSize(760, 560) << 0 << QPoint(30, 20) << desk;
    QTest::newRow("small centred: picture") << QSize(760, 560) << 0 << QPoint(40, 30) << green;
    QTest::newRow("small centred: middle") << QSize(760, 560) << 0 << QPoint(76, 56) << red;
    // Tiles laid from the left edge repeat every 76 preview pixels, so a second green strip starts
    // at x 76.
    QTest::newRow("small tiled repeats") << QSize(760, 560) << 1 << QPoint(77, 2) << green;
    // A tile larger than the screen appears once. Its green quarter ends at preview x 76, so (140,
    // 100) is red.
    QTest::newRow("large tiled: once") << QSize(3040, 2240) << 1 << QPoint(140, 100) << red;
    // Stretching doubles the width, so the green quarter fills preview x 0 to 38.
    QTest::newRow("stretched") << QSize(760, 560) << 2 << QPoint(2, 100) << green;
    QTest::newRow("stretched right") << QSize(760, 560) << 2 << QPoint(150, 2) << red;
}

void TestWallpaper::previewPlacesThePicture()
{
    QFETCH(QSize, picture);
    QFETCH(int, style);
    QFETCH(QPoint, probe);
    QFETCH(QColor, colour);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 4; ++x)
            image.setPixel(x, y, qRgb(0, 255, 0));
    const QImage screen =
        WallpaperDialog::paintPreview(image, WallpaperStyle(style), QSize(1520, 1120));
    // The preview is one tenth of the screen size.
    QCOMPARE(screen.size(), QSize(152, 112));
    const QColor got = screen.pixelColor(probe);
    // A slack of 40 per channel allows for smoothing when the picture is scaled down.
    QVERIFY2(qAbs(got.red() - colour.red()) < 40 && qAbs(got.green() - colour.green()) < 40 &&
                 qAbs(got.blue() - colour.blue()) < 40,
             qPrintable(got.name()));
}

// The viewer hands over the full-size picture with its turns; the dialog
// writes it where the desktop reads it and passes the placement.
void TestWallpaper::setKeepsTurnsAndFullSize()
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    // The left half is red and the right half blue, so a turn can be told from the written file.
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 1600; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    // Quality 95 keeps the halves' colours well within the later checks.
    QVERIFY(picture.save(big, "JPEG", 95));

    MainWindow w(m_home->filePath("settings"));
    QImage handed;
    QString handedPath;
    ViewerDialogs dialogs;
    // The hook captures what the viewer hands over instead of opening the dialog.
    dialogs.wallpaper = [&](QWidget *, const QImage &image, const QString &path) {
        handed = image;
        handedPath = path;
    };
    w.setDialogs(dialogs);
    QSignalSpy shown(w.viewer(), &ViewerSide::shown);
    w.viewer()->showImageFile(big, QString(), QString(), QString(), true);
    // shown may already have fired during showImageFile, so the count is checked before waiting.
    QVERIFY(shown.count() > 0 || shown.wait(20000));
    QVERIFY(w.viewer()->pictureShown());
    // A right turn moves the left, red half to the top and makes the picture 2000 × 3200. The size
    // check and the pixel checks on the written file rely on this.
    w.commands()->action(Cmd::TurnRight)->trigger();
    w.commands()->action(Cmd::SetWallpaper)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!handed.isNull(), 20000);
    QCOMPARE(handedPath, big);
    // The full size is handed over, not a screen-sized copy.
    QCOMPARE(handed.size(), QSize(2000, 3200));

    WallpaperDialog dialog(handed, handedPath, recorder());
    QCOMPARE(dialog.findChild<QLabel *>("Label3")->text(), big);
    QCOMPARE(dialog.style(), WallpaperStyle::Stretch);
    // Index 1 is Tile, as the recorded style below shows.
    dialog.findChild<QComboBox *>("ComboBox1")->setCurrentIndex(1);
    int asked = 0;
    // Counts the confirmation questions, so the test can check that exactly one is asked per
    // apply.
    dialog.confirm = [&](QWidget *) {
        ++asked;
        return true;
    };
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    dialog.findChild<QPushButton *>("Button1")->click();
    // The dialog is accepted only once the desktop has taken the wallpaper, and the wait allows
    // for asynchronous work.
    QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 20000);
    QCOMPARE(asked, 1);

    const QList<RecordingWallpaper::Call> calls = m_recorder->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].path, dataPath("wallpaper.jpg"));
    QCOMPARE(calls[0].style, WallpaperStyle::Tile);
    // A JPEG the desktop can show, written before the desktop was told.
    const QImage written = QImage::fromData(calls[0].fileContent, "JPEG");
    QCOMPARE(written.size(), QSize(2000, 3200));
    QVERIFY(QColor(written.pixel(1000, 200)).red() > 200);
    QVERIFY(QColor(written.pixel(1000, 3000)).blue() > 200);
}

// Each new wallpaper gets the other of two names, so a desktop that caches
// by name still sees the change; the earlier file goes once the desktop has
// the new one, the new one goes when the desktop refuses it.
void TestWallpaper::filesTakeTurns()
{
    // An ARGB image with full opacity is still written as JPEG. The translucent one below goes to
    // PNG, so its alpha of 100 survives.
    QImage photo(8, 8, QImage::Format_ARGB32); // opaque, though it could hold alpha
    photo.fill(qRgba(10, 20, 30, 255));
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(qRgba(10, 20, 30, 100));
    QString error;
    QString written;
    // Trace: the photo becomes wallpaper.jpg. The clear image then takes the other name,
    // wallpaper-2.png, and wallpaper.jpg is deleted once the desktop has accepted the new file.
    // The next photo goes back to wallpaper.jpg, and the PNG is deleted.
    QVERIFY(applyWallpaper(m_recorder.get(), photo, WallpaperStyle::Center, &error, &written));
    QCOMPARE(written, dataPath("wallpaper.jpg"));
    QVERIFY(applyWallpaper(m_recorder.get(), clear, WallpaperStyle::Center, &error, &written));
    QCOMPARE(m_recorder->calls().last().path, dataPath("wallpaper-2.png"));
    QCOMPARE(QDir(dataPath("")).entryList(QDir::Files), QStringList{"wallpaper-2.png"});
    QCOMPARE(qAlpha(QImage(written).pixel(3, 3)), 100);
    QVERIFY(applyWallpaper(m_recorder.get(), photo, WallpaperStyle::Center, &error, &written));
    QCOMPARE(QDir(dataPath("")).entryList(QDir::Files), QStringList{"wallpaper.jpg"});

    // On refusal, the newly written wallpaper-2.jpg is deleted, written still names it, and the
    // earlier wallpaper.jpg stays as the desktop's picture.
    m_recorder->setFailure("no");
    QVERIFY(!applyWallpaper(m_recorder.get(), photo, WallpaperStyle::Center, &error, &written));
    QCOMPARE(error, QString("no"));
    QCOMPARE(written, dataPath("wallpaper-2.jpg"));
    QCOMPARE(QDir(dataPath("")).entryList(QDir::Files), QStringList{"wallpaper.jpg"});
}

void TestWallpaper::answersAndFailures()
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    WallpaperDialog dialog(picture, "/p/a.png", recorder());
    QStringList reported;
    dialog.reportError = [&](QWidget *, const QString &message) { reported << message; };
    // The confirm hook reads yes by reference at each click, so flipping it changes the answer
    // without a new hook.
    bool yes = false;
    dialog.confirm = [&](QWidget *) { return yes; };
    dialog.show();
    auto *ok = dialog.findChild<QPushButton *>("Button1");

    // No: nothing is written or set, the dialog stays.
    ok->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(m_recorder->calls().isEmpty());
    QVERIFY(!QFile::exists(dataPath("wallpaper.jpg")));

    // The desktop refuses: the user is told and the dialog stays open.
    yes = true;
    m_recorder->setFailure("the desktop said no");
    ok->click();
    // QTRY polls, because the report may come after the click returns.
    QTRY_COMPARE(reported, QStringList{"the desktop said no"});
    QVERIFY(dialog.isVisible());
    // The OK button is enabled again, so the user can retry.
    QVERIFY(ok->isEnabled());

    // No backend for this desktop at all.
    WallpaperDialog none(picture, "/p/a.png", [] { return std::shared_ptr<DesktopWallpaper>(); });
    // The factory of none returns a null pointer, which stands for a desktop with no usable
    // backend.
    none.confirm = [](QWidget *) { return true; };
    none.reportError = [&](QWidget *, const QString &message) { reported << message; };
    none.show();
    none.findChild<QPushButton *>("Button1")->click();
    // The second report is the no-backend message, and the dialog still stays open.
    QTRY_COMPARE(reported.size(), 2);
    QVERIFY(reported[1].contains("no way to set the wallpaper"));
    QVERIFY(none.isVisible());
}

void TestWallpaper::clearIsAlwaysThereAndReportsFailure()
{
    // Connected as the program connects them.
    MainWindow w(m_home->filePath("settings"));
    ViewerDialogs dialogs;
    // The commands are wired as in the program, with the recorder as the backend.
    connectWallpaperCommands(dialogs, recorder());
    w.setDialogs(dialogs);
    QStringList asked;
    // answer is read at each ask, so the second trigger below gets Yes.
    QMessageBox::StandardButton answer = QMessageBox::No;
    w.prompts().ask = [&](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                          QMessageBox::StandardButtons) {
        // Caption and text are joined with |, so one string comparison checks both.
        asked << caption + '|' + text;
        return answer;
    };
    // Nothing is shown, yet the wallpaper can be removed.
    QAction *clear = w.commands()->action(Cmd::ClearWallpaper);
    QVERIFY(clear->isEnabled());
    QVERIFY(!w.viewer()->pictureShown());
    clear->trigger();
    QCOMPARE(asked, QStringList{"Confirm|Wallpaper will be clear, are you sure?"});
    // The wait gives any queued apply a chance to run, so an empty call list shows that No really
    // did nothing.
    QTest::qWait(50);
    QVERIFY(m_recorder->calls().isEmpty());

    // Yes: the desktop gets no picture, stretched.
    answer = QMessageBox::Yes;
    clear->trigger();
    QTRY_COMPARE(m_recorder->calls().size(), 1);
    // Clearing passes an empty path with Stretch placement.
    QCOMPARE(m_recorder->calls()[0].path, QString());
    QCOMPARE(m_recorder->calls()[0].style, WallpaperStyle::Stretch);

    QStringList reported;
    m_recorder->setFailure("refused");
    // Calling clearWallpaper directly with its own reporter shows that a refusal reaches the user.
    clearWallpaper(nullptr, recorder(),
                   [&](QWidget *, const QString &message) { reported << message; });
    QTRY_COMPARE(reported, QStringList{"refused"});
}

void TestWallpaper::backendsReportWhatWentWrong()
{
    struct Case
    {
        const char *name;
        std::unique_ptr<DesktopWallpaper> desktop;
        QString path;
        const char *expected;
    };
    // A gsettings path that does not exist makes the tool fail to start, and the message must say
    // so.
    Case cases[] = {
        {"no gsettings",
         std::make_unique<GSettingsWallpaper>("org.gnome.desktop.background",
                                              "/nonexistent/gsettings"),
         "/p/a.png", "could not be started"},
        // Removing is not something the portal offers.
        {"portal clear", std::make_unique<PortalWallpaper>(), QString(), "not remove"},
    };
    for (Case &c : cases) {
        QString error;
        QVERIFY2(!c.desktop->setWallpaper(c.path, WallpaperStyle::Stretch, &error), c.name);
        QVERIFY2(error.contains(QLatin1String(c.expected)), qPrintable(error));
    }
    // No Plasma runs here: its shell is not on the bus, or there is no bus.
    QString error;
    // Plasma needs its shell on the session bus; without it the call fails with a message.
    QVERIFY(!PlasmaWallpaper().setWallpaper("/p/a.png", WallpaperStyle::Tile, &error));
    QVERIFY(!error.isEmpty());

    // The script quotes the address and maps the placements.
    const QString script = PlasmaWallpaper::script("/p/say \"hi\".png", WallpaperStyle::Center);
    QVERIFY2(script.contains("\"file:///p/say%20%22hi%22.png\""), qPrintable(script));
    QVERIFY(script.contains("writeConfig(\"FillMode\", 6)"));
    QVERIFY(PlasmaWallpaper::script("/a.png", WallpaperStyle::Tile).contains("\"FillMode\", 3)"));
}

void TestWallpaper::gsettingsOnPrivateSettings_data()
{
    QTest::addColumn<QByteArray>("backend");
    QTest::newRow("key file") << QByteArray("keyfile");
    QTest::newRow("dconf") << QByteArray("dconf");
}

// The GNOME backend against gsettings itself, on settings of our own.
void TestWallpaper::gsettingsOnPrivateSettings()
{
    QFETCH(QByteArray, backend);
    // The test is skipped rather than failed when the tool or the schema is missing.
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    if (gsettings.isEmpty())
        QSKIP("gsettings is not installed (package libglib2.0-bin)");
    QProcess list;
    list.start(gsettings, {"list-schemas"});
    QVERIFY(list.waitForFinished(15000));
    if (!QString::fromLocal8Bit(list.readAllStandardOutput())
             .split('\n')
             .contains("org.gnome.desktop.background"))
        QSKIP("the GNOME background schema is not installed (package gsettings-desktop-schemas)");

    // A key file of our own: the user's real desktop is never touched.
    const QByteArray oldBackend = qgetenv("GSETTINGS_BACKEND");
    // Both variables are saved so the guard below can restore them, or unset them if they were not
    // set.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    if (backend == "dconf") {
        // The dconf service writes where its own environment says: it must
        // not run yet, and is started with the private folder.
        if (!QFile::exists("/usr/libexec/dconf-service"))
            QSKIP("dconf is not installed (packages dconf-service, dconf-gsettings-backend)");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (run inside dbus-run-session)");
        // A dconf service that is already running keeps its own XDG_CONFIG_HOME and would write
        // the real settings, so the test skips instead.
        if (bus.interface()->isServiceRegistered("ca.desrt.dconf"))
            QSKIP("dconf already runs on this bus with settings that are not the test's");
        // UpdateActivationEnvironment makes the bus start dconf-service with XDG_CONFIG_HOME
        // pointing into the temporary home when gsettings first needs it.
        QDBusMessage update =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(
            QMap<QString, QString>{{"XDG_CONFIG_HOME", m_home->filePath("config")}});
        // The a{ss} map type must be registered before call() marshals the message.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QDBusMessage reply = bus.call(update);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }
    // Child processes inherit these variables, so both GSettingsWallpaper's runs of the tool and
    // get() below use the private store.
    qputenv("GSETTINGS_BACKEND", backend);
    qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toLocal8Bit());
    // The guard restores the environment on every exit from the function, including failed checks,
    // which return early.
    auto restore = qScopeGuard([&] {
        if (oldBackend.isNull())
            qunsetenv("GSETTINGS_BACKEND");
        else
            qputenv("GSETTINGS_BACKEND", oldBackend);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // gsettings prints values in GVariant text form, so strings come back in single quotes, as the
    // expected values show.
    auto get = [&](const QString &key) {
        QProcess p;
        p.start(gsettings, {"get", "org.gnome.desktop.background", key});
        p.waitForFinished(15000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    };

    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    GSettingsWallpaper gnome;
    QString error;
    QVERIFY2(applyWallpaper(&gnome, picture, WallpaperStyle::Center, &error), qPrintable(error));
    // The expected URI is wrapped in those single quotes.
    const QString uri = "'" + QUrl::fromLocalFile(dataPath("wallpaper.jpg")).toString() + "'";
    QCOMPARE(get("picture-uri"), uri);
    QCOMPARE(get("picture-options"), QString("'centered'"));
    QProcess keys;
    keys.start(gsettings, {"list-keys", "org.gnome.desktop.background"});
    keys.waitForFinished(15000);
    // picture-uri-dark exists only in some schema versions; when it does, it must match too.
    if (QString::fromLocal8Bit(keys.readAllStandardOutput()).contains("picture-uri-dark"))
        QCOMPARE(get("picture-uri-dark"), uri);
    // The file shows the settings went to the private store of the chosen backend.
    QVERIFY(QFile::exists(m_home->filePath(
        backend == "dconf" ? "config/dconf/user" : "config/glib-2.0/settings/keyfile")));

    QVERIFY(gnome.setWallpaper(dataPath("wallpaper.jpg"), WallpaperStyle::Tile, &error));
    // Tile maps to 'wallpaper', where Center gave 'centered'.
    QCOMPARE(get("picture-options"), QString("'wallpaper'"));
    // Clearing empties the URI and sets the options to 'none'.
    QVERIFY2(clearDesktopWallpaper(&gnome, &error), qPrintable(error));
    QCOMPARE(get("picture-uri"), QString("''"));
    QCOMPARE(get("picture-options"), QString("'none'"));

    // A schema the system does not have is named in the message.
    GSettingsWallpaper missing("org.example.nothing.background");
    QVERIFY(!missing.setWallpaper(dataPath("wallpaper.jpg"), WallpaperStyle::Tile, &error));
    QVERIFY2(error.contains("org.example.nothing.background"), qPrintable(error));
}

QTEST_MAIN(TestWallpaper)
#include "tst_wallpaper.moc"
