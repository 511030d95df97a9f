// The real viewer under X, started on a picture as a file manager's "Open
// With" does: it opens on the picture's folder with the picture shown, and
// its windows carry their own titles, the dialogs with nothing appended.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestOpenWithEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnThePictureWithPlainTitles();
};

namespace {

int countColour(const QImage &shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            n += (line[x] & 0xffffff) == (colour & 0xffffff);
    }
    return n;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The titles of the viewer's windows on screen, as the window manager reads
// them (_NET_WM_NAME; the older WM_NAME is cut short where it cannot hold
// a character).
QStringList titles()
{
    QStringList found;
    static const QRegularExpression value(QStringLiteral("= \"(.*)\"$"));
    const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--class", "Orvane"})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const auto m = value.match(run("xprop", {"-id", id, "_NET_WM_NAME"}).trimmed());
        if (m.hasMatch())
            found << m.captured(1);
    }
    return found;
}

bool titled(const QString &title, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (titles().contains(title))
            return true;
        QTest::qWait(200);
    }
    return false;
}

} // namespace

void TestOpenWithEndToEnd::opensOnThePictureWithPlainTitles()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        QStandardPaths::findExecutable("import").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty() ||
        QStandardPaths::findExecutable("xprop").isEmpty())
        QSKIP("needs an X display, ImageMagick's import, xdotool and xprop");
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("home"));
    QDir().mkpath(dir.filePath("run"));
    QFile::setPermissions(dir.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(dir.filePath("photos"));
    const QRgb colours[] = {qRgb(250, 10, 20), qRgb(10, 200, 30), qRgb(20, 30, 240)};
    for (int i = 0; i < 3; ++i) {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(colours[i]);
        QVERIFY(picture.save(dir.filePath(QString("photos/p%1.png").arg(i))));
    }

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_HOME", dir.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.remove("QT_QPA_PLATFORM");
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(dir.filePath("photos"));
    viewer.start(QStringLiteral(ORVANE_BIN_DIR "/Orvane"), {"p1.png"});
    QVERIFY(viewer.waitForStarted());

    // The green picture fills the viewer pane; the others are thumbnails.
    const QString shotPath = dir.filePath("shot.png");
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (!shown && clock.elapsed() < 30000 && viewer.state() == QProcess::Running) {
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", shotPath});
        const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
        shown = !shot.isNull() && countColour(shot, colours[1]) > 20000 &&
                countColour(shot, colours[0]) > 1000 && countColour(shot, colours[0]) < 10000 &&
                countColour(shot, colours[2]) > 1000 && countColour(shot, colours[2]) < 10000;
    }
    QVERIFY2(shown, "the picture was not shown among the thumbnails of its folder");

    QVERIFY2(titled("Vimago Free Image Viewer  V4.0.0"), qPrintable(titles().join(" | ")));
    run("xdotool", {"search", "--onlyvisible", "--name", "^Vimago", "windowfocus", "--sync"});
    for (const char *key : {"alt+t", "o"})
        run("xdotool", {"key", key});
    QVERIFY2(titled("Options"), qPrintable(titles().join(" | ")));
    run("xdotool", {"key", "Escape"});

    QVERIFY(viewer.state() == QProcess::Running);
    viewer.terminate();
    QVERIFY(viewer.waitForFinished(10000));
}

QTEST_MAIN(TestOpenWithEndToEnd)
#include "tst_openwith_e2e.moc"
