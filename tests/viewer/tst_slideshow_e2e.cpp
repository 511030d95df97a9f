// The real viewer under X: "Slide Show" from the View menu fills the screen
// with black, the picture and the lime information lines, goes on to the
// next picture by itself, and Esc brings the main window back.
#include "viewerscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class TestSlideShowEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slideShowRunsFullScreenAndEscLeaves();
};

namespace {

// Keys to the window of that title, which gets the keyboard first.
void keysTo(const QString &title, const QStringList &keys)
{
    QProcess::execute("xdotool",
                      {"search", "--onlyvisible", "--name", title, "windowfocus", "--sync"});
    for (const QString &key : keys)
        QProcess::execute("xdotool", {"key", key});
}

} // namespace

void TestSlideShowEndToEnd::slideShowRunsFullScreenAndEscLeaves()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        QStandardPaths::findExecutable("import").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("needs an X display, ImageMagick's import and xdotool");
    QTemporaryDir dir;
    const QList<QRgb> colours = {qRgb(250, 10, 20), qRgb(10, 200, 30), qRgb(20, 30, 240)};
    QVERIFY(makeViewerHome(dir, colours, QSize(400, 300)));
    QFile rec(dir.filePath("home/Rec.ini"));
    QVERIFY(rec.open(QIODevice::WriteOnly));
    rec.write(("[INTERFACE]\r\nDPath=" + dir.filePath("photos") +
               "\r\n[SLIDE]\r\nDelay=1500\r\nDuration=100\r\nShowInfo=1\r\nMusic=0\r\n")
                  .toUtf8());
    rec.close();

    QProcess viewer;
    QVERIFY(startViewer(viewer, dir));
    const QString shotPath = dir.filePath("shot.png");
    QVERIFY2(screenShows(shotPath,
                         [&](const QImage &shot) {
                             return std::all_of(
                                 std::begin(colours), std::end(colours),
                                 [&](QRgb c) { return countColour(shot, c) > 1000; });
                         }),
             "the thumbnails did not appear");

    // "Sli&de Show" shares its letter with "My &Documents": the first is picked.
    keysTo("Vimago", {"alt+v", "d", "Return"});
    // Black all round, one picture at its own size, the lime lines.
    int first = -1;
    QVERIFY2(screenShows(shotPath,
                         [&](const QImage &shot) {
                             const int area = shot.width() * shot.height();
                             for (int i = 0; i < 3; ++i)
                                 if (countColour(shot, colours[i]) >= 400 * 300 * 9 / 10)
                                     first = i;
                             return first >= 0 && countColour(shot, qRgb(0, 0, 0)) > area / 2 &&
                                    countColour(shot, qRgb(0, 255, 0)) > 20;
                         }),
             "the show did not fill the screen");
    // The next picture by itself.
    const QRgb next = colours[(first + 1) % 3];
    QVERIFY2(screenShows(shotPath,
                         [&](const QImage &shot) {
                             return countColour(shot, next) >= 400 * 300 * 9 / 10 &&
                                    countColour(shot, colours[first]) < 1000;
                         }),
             "the show did not go on");

    keysTo("Full Sreen", {"Escape"});
    // The main window again: the thumbnails of all three, no picture at
    // full size.
    QVERIFY2(screenShows(shotPath,
                         [&](const QImage &shot) {
                             return std::all_of(std::begin(colours), std::end(colours),
                                                [&](QRgb c) {
                                                    const int n = countColour(shot, c);
                                                    return n > 1000 && n < 400 * 300 / 2;
                                                });
                         }),
             "the main window did not come back");
    QVERIFY(viewer.state() == QProcess::Running);
    viewer.terminate();
    QVERIFY(viewer.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestSlideShowEndToEnd)
#include "tst_slideshow_e2e.moc"
