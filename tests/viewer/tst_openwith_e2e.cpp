// The real viewer under X, started on a picture as a file manager's "Open
// With" does: it opens on the picture's folder with the picture shown, and
// its windows carry their own titles, the dialogs with nothing appended.
#include "viewerscreen.h"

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
    const QList<QRgb> colours = {qRgb(250, 10, 20), qRgb(10, 200, 30), qRgb(20, 30, 240)};
    QVERIFY(makeViewerHome(dir, colours, QSize(400, 300)));

    QProcess viewer;
    QVERIFY(startViewer(viewer, dir, {"p1.png"}, dir.filePath("photos")));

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
