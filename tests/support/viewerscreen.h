#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Helpers of the tests that drive the real viewer on an X display and look
// at the screen.

// How many pixels of the screenshot have the colour.
inline int countColour(const QImage &shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            n += (line[x] & 0xffffff) == (colour & 0xffffff);
    }
    return n;
}

// Takes screenshots into shotPath until done(shot) or the time is up.
inline bool screenShows(const QString &shotPath, const std::function<bool(const QImage &)> &done,
                        int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QProcess::execute("import", {"-window", "root", shotPath});
        const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
        if (!shot.isNull() && done(shot))
            return true;
        QTest::qWait(200);
    }
    return false;
}

// The viewer's own folders in dir: home/ for its settings, run/ (private)
// for its instance lock, and photos/ with one picture of each colour, named
// p0.png, p1.png, ...
inline bool makeViewerHome(const QTemporaryDir &dir, const QList<QRgb> &colours, QSize size)
{
    if (!QDir().mkpath(dir.filePath("home")) || !QDir().mkpath(dir.filePath("run")) ||
        !QDir().mkpath(dir.filePath("photos")))
        return false;
    QFile::setPermissions(dir.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int i = 0; i < colours.size(); ++i) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colours[i]);
        if (!picture.save(dir.filePath(QString("photos/p%1.png").arg(i))))
            return false;
    }
    return true;
}

// Starts the viewer of the build with the folders of makeViewerHome().
inline bool startViewer(QProcess &viewer, const QTemporaryDir &dir, const QStringList &args = {},
                        const QString &workingFolder = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_HOME", dir.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.remove("QT_QPA_PLATFORM");
    viewer.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        viewer.setWorkingDirectory(workingFolder);
    viewer.start(QStringLiteral(ORVANE_BIN_DIR "/Orvane"), args);
    return viewer.waitForStarted();
}
