// Cut and paste between the browser and other programs through the real X11
// clipboard, in the formats file managers exchange (read and written here by
// xclip, which stands in for the file manager).
#include "browserrig.h"
#include "browserside.h"
#include "fileclipboard.h"
#include "fileoperationrunner.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestBrowserClipboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cutInGridIsMovedByAFileManager();
    void pasteMovesWhatAFileManagerCut();

private:
    QByteArray readClipboard(const QString &target);
    void makeFile(const QString &path);
    QTemporaryDir *m_dir = nullptr;
    QWidget *m_window = nullptr;
    BrowserSide *m_browser = nullptr;
    ViewerSettings m_settings;
    QList<QProcess *> m_servers;
};

void TestBrowserClipboard::initTestCase()
{
    // Runs only on the xcb platform with xclip installed; the offscreen platform cannot stand in
    // because xclip talks to a real X display.
    if (QGuiApplication::platformName() != u"xcb" ||
        QStandardPaths::findExecutable("xclip").isEmpty())
        QSKIP("needs an X display and xclip");
}

void TestBrowserClipboard::init()
{
    m_dir = new QTemporaryDir;
    m_window = new QWidget;
    // Each test gets a fresh temporary folder and window, and the browser rig is rooted in that
    // folder.
    m_browser = makeBrowserRig(m_window, m_settings, m_dir->path()).browser;
    m_window->resize(800, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestBrowserClipboard::cleanup()
{
    // An xclip started with -i stays running while it holds the clipboard, so it is killed here to
    // keep it from outliving the test.
    for (QProcess *p : std::as_const(m_servers)) {
        p->kill();
        p->waitForFinished(2000);
        delete p;
    }
    m_servers.clear();
    // The window, whose browser lists folders inside the temporary folder, is deleted before that
    // folder is removed.
    delete m_window;
    delete m_dir;
}

void TestBrowserClipboard::makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(Qt::green);
    QVERIFY(img.save(path));
}

QByteArray TestBrowserClipboard::readClipboard(const QString &target)
{
    QProcess p;
    p.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
    QElapsedTimer t;
    t.start();
    // waitForFinished would block the event loop. While this application owns the clipboard, xclip
    // would then get no answer and the read would end only at the timeout. Whatever output arrived
    // within the 5 s is returned.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 5000)
        QTest::qWait(20); // our event loop serves the clipboard meanwhile
    return p.readAllStandardOutput();
}

void TestBrowserClipboard::cutInGridIsMovedByAFileManager()
{
    for (const char *n : {"a.png", "b.png", "c.png"})
        makeFile(m_dir->filePath(QString("from/") + n));
    QDir().mkpath(m_dir->filePath("to"));
    QVERIFY(m_browser->navigateToPath(m_dir->filePath("from")));
    QTRY_COMPARE(m_browser->grid()->count(), 3);
    m_browser->grid()->setSelection({0, 2});
    m_browser->cut();

    // The file manager reads what was cut and moves it.
    const QList<QByteArray> lines = readClipboard("x-special/gnome-copied-files").split('\n');
    // The gnome-copied-files text is "cut" on the first line, then one URL per line with no
    // trailing newline, so two cut files give three lines.
    QCOMPARE(lines.value(0), QByteArray("cut"));
    QCOMPARE(lines.size(), 3);
    QStringList moved;
    for (const QByteArray &l : lines.mid(1))
        moved << QUrl::fromEncoded(l).toLocalFile();
    QCOMPARE(moved, (QStringList{m_dir->filePath("from/a.png"), m_dir->filePath("from/c.png")}));
    QCOMPARE(QProcess::execute("mv", moved + QStringList{m_dir->filePath("to")}), 0);

    // They disappear from the first folder's grid.
    QTRY_COMPARE(m_browser->grid()->count(), 1);
    QCOMPARE(m_browser->grid()->name(0), QString("b.png"));
    QVERIFY(QFile::exists(m_dir->filePath("to/a.png")));
}

void TestBrowserClipboard::pasteMovesWhatAFileManagerCut()
{
    // The space in "x y.png" checks that the URL in the clipboard is decoded back to the real file
    // name.
    makeFile(m_dir->filePath("away/x y.png"));
    makeFile(m_dir->filePath("away/z.png"));
    QDir().mkpath(m_dir->filePath("shown"));
    QVERIFY(m_browser->navigateToPath(m_dir->filePath("shown")));
    QTRY_COMPARE(m_browser->listedFolder(), m_dir->filePath("shown"));

    QFile list(m_dir->filePath("list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("cut\n" + QUrl::fromLocalFile(m_dir->filePath("away/x y.png")).toEncoded() + "\n" +
               QUrl::fromLocalFile(m_dir->filePath("away/z.png")).toEncoded());
    list.close();
    auto *server = new QProcess;
    server->setStandardOutputFile(QProcess::nullDevice());
    server->setStandardErrorFile(QProcess::nullDevice());
    server->start("xclip", {"-quiet", "-selection", "clipboard", "-t",
                            "x-special/gnome-copied-files", "-i", list.fileName()});
    m_servers << server;
    // Polls until xclip is serving the clipboard and the browser's own reader sees both paths,
    // before paste is tried.
    QTRY_VERIFY_WITH_TIMEOUT(clipboardFiles().paths.value(1) == m_dir->filePath("away/z.png"),
                             10000);

    QString errors;
    // Errors are collected here rather than shown in a dialog, so the test can print them on
    // failure.
    m_browser->fileOperations()->showErrors = [&](const QString &, const QString &text) {
        errors += text;
    };
    m_browser->paste();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    QVERIFY(QFile::exists(m_dir->filePath("shown/x y.png")));
    QVERIFY(QFile::exists(m_dir->filePath("shown/z.png")));
    QVERIFY(!QFile::exists(m_dir->filePath("away/x y.png")));
    QTRY_COMPARE(m_browser->grid()->count(), 2);
}

QTEST_MAIN(TestBrowserClipboard)
#include "tst_browserclipboard.moc"
