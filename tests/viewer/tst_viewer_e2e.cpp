// The real viewer under X: it opens the stored folder, draws the thumbnails
// of its pictures, and when the session ends it writes its settings.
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

static int countColour(const QImage &shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

void TestViewerEndToEnd::showsThumbnailsAndKeepsSettings()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("import").isEmpty())
        QSKIP("needs an X display and ImageMagick's import");
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("home"));
    QDir().mkpath(dir.filePath("run"));
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(dir.filePath("photos"));
    const QRgb colours[] = {qRgb(250, 10, 20), qRgb(10, 200, 30), qRgb(20, 30, 240)};
    for (int i = 0; i < 3; ++i) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(colours[i]);
        QVERIFY(picture.save(dir.filePath(QString("photos/p%1.png").arg(i))));
    }
    QFile rec(dir.filePath("home/Rec.ini"));
    QVERIFY(rec.open(QIODevice::WriteOnly));
    rec.write(("[INTERFACE]\r\nDPath=" + dir.filePath("photos") + "\r\n").toUtf8());
    rec.close();

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_HOME", dir.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.remove("QT_QPA_PLATFORM");
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(ORVANE_BIN_DIR "/Orvane"), {});
    QVERIFY(viewer.waitForStarted());

    // Wait until every picture's thumbnail is on screen.
    QElapsedTimer clock;
    clock.start();
    const QString shotPath = dir.filePath("shot.png");
    bool all = false;
    while (!all && clock.elapsed() < 30000 && viewer.state() == QProcess::Running) {
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", shotPath});
        const QImage shot(shotPath);
        all = !shot.isNull();
        for (QRgb c : colours)
            all = all && countColour(shot, c) > 1000;
    }
    QVERIFY2(all, "the thumbnails did not appear");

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
