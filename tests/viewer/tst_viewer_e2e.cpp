// The real viewer under X: it opens the stored folder, draws the thumbnails
// of its pictures, and when the session ends it writes its settings.
#include "viewerscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestViewerEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsThumbnailsAndKeepsSettings();
};

void TestViewerEndToEnd::showsThumbnailsAndKeepsSettings()
{
    // Skips rather than fails where there is no X display or no ImageMagick import to capture the
    // root window.
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        QStandardPaths::findExecutable("import").isEmpty())
        QSKIP("needs an X display and ImageMagick's import");
    QTemporaryDir dir;
    const QList<QRgb> colours = {qRgb(250, 10, 20), qRgb(10, 200, 30), qRgb(20, 30, 240)};
    QVERIFY(makeViewerHome(dir, colours, QSize(160, 120)));
    QFile rec(dir.filePath("home/Rec.ini"));
    QVERIFY(rec.open(QIODevice::WriteOnly));
    // Only the folder is stored, with CRLF line ends; the viewer opens it on start.
    rec.write(("[INTERFACE]\r\nDPath=" + dir.filePath("photos") + "\r\n").toUtf8());
    rec.close();

    QProcess viewer;
    QVERIFY(startViewer(viewer, dir));

    // Wait until every picture's thumbnail is on screen.
    QElapsedTimer clock;
    clock.start();
    const QString shotPath = dir.filePath("shot.png");
    bool all = false;
    // Captures the whole screen every 300 ms for up to 30 s, stopping early if the viewer exits; a
    // failed capture gives a null image and counts as not yet, and a colour counts as shown above
    // 1000 pixels.
    while (!all && clock.elapsed() < 30000 && viewer.state() == QProcess::Running) {
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", shotPath});
        const QImage shot(shotPath);
        all = !shot.isNull();
        for (QRgb c : colours)
            all = all && countColour(shot, c) > 1000;
    }
    QVERIFY2(all, "the thumbnails did not appear");

    // Ending the process is what makes the viewer write Rec.ini and His.hi, so they are read only
    // after it has finished.
    viewer.terminate();
    QVERIFY(viewer.waitForFinished(10000));
    QFile written(dir.filePath("home/Rec.ini"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QVERIFY(text.contains("DPath=" + dir.filePath("photos")));
    QVERIFY(text.contains("[THUMBNAIL]"));
    QVERIFY(QFile::exists(dir.filePath("home/His.hi")));
}

QTEST_GUILESS_MAIN(TestViewerEndToEnd)
#include "tst_viewer_e2e.moc"
