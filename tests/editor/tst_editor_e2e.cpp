// Starts the real editor on an X display with a photo on its command line,
// waits for its window, checks its title, takes a screenshot of the screen,
// opens and closes the Preview dialog, closes it with its Exit shortcut and
// checks that it wrote its settings file.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Photo = QStringLiteral(ORVANE_CORPUS "/exif/debian_mate_Storm.jpg");

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestEditorE2E : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startShowCloseWritesSettings();
};

void TestEditorE2E::startShowCloseWritesSettings()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    for (const char *tool : {"xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("xdotool and ImageMagick are needed");
    if (!QFile::exists(Photo))
        QSKIP("corpus missing");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANE_HOME"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(QStringLiteral(ORVANE_BIN_DIR "/VimagoEditor"), {Photo});
    QVERIFY(editor.waitForStarted());
    auto stop = qScopeGuard([&] {
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished();
        }
    });

    // The caption names the file once it is open.
    QString window;
    QElapsedTimer t;
    t.start();
    while (window.isEmpty() && t.elapsed() < 30000) {
        QTest::qWait(200);
        QVERIFY(editor.state() == QProcess::Running);
        window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                 QStringLiteral("debian_mate_Storm")})
                     .section(QLatin1Char('\n'), 0, 0);
    }
    QVERIFY2(!window.isEmpty(), "the editor's window did not appear");
    QTest::qWait(1000); // let it paint
    // The title as the window manager shows it: the caption alone, with no
    // program name appended.
    QCOMPARE(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}),
             QStringLiteral("[debian_mate_Storm.jpg] Vimago Free Image Editor V4.0.0"));

    const QString shot = home.filePath(QStringLiteral("screen.png"));
    int code = 0;
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}, &code);
    QCOMPARE(code, 0);
    const QImage screen(shot);
    QVERIFY(!screen.isNull());
    // Not blank: the photo brings many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < screen.height(); y += 7)
        for (int x = 0; x < screen.width(); x += 7)
            colours.insert(screen.pixel(x, y));
    QVERIFY2(colours.size() > 200, qPrintable(QString::number(colours.size())));

    // Image > Rotate opens the "Preview" dialog (its caption exactly that);
    // Escape closes it without a change.
    // (Focus is given directly: the test display may have no window manager.)
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+i")});
    QTest::qWait(300);
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("r")});
    QString preview;
    t.restart();
    while (preview.isEmpty() && t.elapsed() < 10000) {
        QTest::qWait(200);
        preview =
            run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Preview$")});
    }
    QVERIFY2(!preview.isEmpty(), "Image > Rotate did not open the Preview dialog");
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    t.restart();
    while (!preview.isEmpty() && t.elapsed() < 10000) {
        QTest::qWait(200);
        preview =
            run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Preview$")});
    }
    QVERIFY2(preview.isEmpty(), "Escape did not close the Preview dialog");

    // Exit (Alt+F4) closes an unchanged document without a question.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+F4")});
    if (!editor.waitForFinished(5000))
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    if (editor.state() != QProcess::NotRunning)
        editor.waitForFinished(15000);
    QCOMPARE(editor.state(), QProcess::NotRunning);
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);

    QFile ini(home.filePath(QStringLiteral("EditorRec.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("[POSITION]"));
    QVERIFY(text.contains("MaxWindow=0"));
    QVERIFY(text.contains("[INTERFACE]"));
}

QTEST_GUILESS_MAIN(TestEditorE2E)
#include "tst_editor_e2e.moc"
