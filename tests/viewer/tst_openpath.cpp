// A picture or folder named on the command line or by a second start: the
// browser goes to its folder with the picture selected and shown, in the
// grid and in the list; what names nothing leaves the window as it was.
#include "browserside.h"
#include "mainwindow.h"
#include "startpath.h"
#include "viewerside.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

// Checks openablePath, which turns an argument and a working folder into an absolute path or an
// empty string, and MainWindow::openPath, both before the window is shown and while it runs.
class TestOpenPath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void openablePaths_data();
    void openablePaths();
    void startsOnThePath_data();
    void startsOnThePath();
    void laterRequestsGoThere();

private:
    // Writes a 16 by 12 PNG at path, making its parent folders first.
    void picture(const QString &path);
    QTemporaryDir m_dir;
};

void TestOpenPath::picture(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "PNG"));
}

void TestOpenPath::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char *name : {"a/one.png", "a/two.png", "a/three.png", "b/x.png", "b/.hidden.png"})
        picture(m_dir.filePath(name));
    QVERIFY(QDir(m_dir.path()).mkpath("a/sub"));
    // A named pipe exists as a path but is neither a picture nor a folder, so openablePath must
    // refuse it.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("pipe")).constData(), 0600) == 0);
}

void TestOpenPath::openablePaths_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("expected"); // relative to the test folder, "-" none
    const QString root = m_dir.path();
    QTest::newRow("absolute picture") << root + "/a/one.png" << "" << "a/one.png";
    QTest::newRow("relative picture") << "one.png" << root + "/a" << "a/one.png";
    // Dots are resolved: from a, "../b/./x.png" becomes b/x.png under the test folder.
    QTest::newRow("relative with dots") << "../b/./x.png" << root + "/a" << "b/x.png";
    // The trailing slash is dropped from a folder.
    QTest::newRow("folder") << "a/sub/" << root << "a/sub";
    QTest::newRow("file URL") << QUrl::fromLocalFile(root + "/a/two.png").toString() << ""
                              << "a/two.png";
    QTest::newRow("missing") << root + "/a/none.png" << "" << "-";
    // A relative argument with an empty working folder cannot be resolved and gives nothing.
    QTest::newRow("relative without a working folder") << "a/one.png" << "" << "-";
    QTest::newRow("pipe") << root + "/pipe" << "" << "-";
    QTest::newRow("empty") << "" << root << "-";
    QTest::newRow("remote URL") << "https://example.org/a.png" << root << "-";
}

void TestOpenPath::openablePaths()
{
    QFETCH(QString, argument);
    QFETCH(QString, working);
    QFETCH(QString, expected);
    QCOMPARE(openablePath(argument, working),
             expected == u"-" ? QString() : m_dir.filePath(expected));
}

void TestOpenPath::startsOnThePath_data()
{
    QTest::addColumn<BrowserMode>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("shown");    // "" nothing
    QTest::addColumn<QString>("selected"); // "" nothing
    QTest::newRow("picture, grid")
        << BrowserMode::Thumbnail << "a/two.png" << "a" << "a/two.png" << "two.png";
    QTest::newRow("picture, report")
        << BrowserMode::Report << "a/three.png" << "a" << "a/three.png" << "three.png";
    QTest::newRow("folder") << BrowserMode::Thumbnail << "a/sub" << "a/sub" << "" << "";
    // The list leaves hidden files out; asked for by name it is shown.
    QTest::newRow("hidden picture")
        << BrowserMode::Thumbnail << "b/.hidden.png" << "b" << "b/.hidden.png" << "";
    // A missing picture falls back to the saved folder b, with nothing shown or selected.
    QTest::newRow("missing: the last folder")
        << BrowserMode::Thumbnail << "a/none.png" << "b" << "" << "";
}

void TestOpenPath::startsOnThePath()
{
    QFETCH(BrowserMode, mode);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, shown);
    QFETCH(QString, selected);
    QTemporaryDir data;
    {
        // The last run ended in b.
        MainWindow w(data.path());
        w.show();
        QTRY_VERIFY(w.browsingActive());
        w.navigateToFolder(m_dir.filePath("b"));
        // The mode is saved on close, so the second window starts in it, and the later mode check
        // confirms that openPath leaves it unchanged.
        w.setBrowserMode(mode);
        QTRY_COMPARE(w.browserFolder(), m_dir.filePath("b"));
        w.close();
    }
    MainWindow w(data.path());
    // openPath is called before show, so the request must be held until browsing starts and then
    // take the place of the saved start folder b.
    w.openPath(m_dir.filePath(path));
    w.show();
    QTRY_VERIFY(w.browsingActive());
    QTRY_COMPARE(w.browserFolder(), m_dir.filePath(folder));
    // Waiting for the listing to finish first keeps the selection check from seeing a half-filled
    // list.
    QTRY_COMPARE(w.browser()->listModel()->isFilling(), false);
    QTRY_COMPARE(w.viewer()->shownPath(), shown.isEmpty() ? QString() : m_dir.filePath(shown));
    QCOMPARE(w.browserMode(), mode);
    QTRY_COMPARE(w.browser()->selectedNames(),
                 selected.isEmpty() ? QStringList() : QStringList{selected});
}

void TestOpenPath::laterRequestsGoThere()
{
    QTemporaryDir data;
    MainWindow w(data.path());
    w.show();
    QTRY_VERIFY(w.browsingActive());
    // On a running window, openPath switches folder, shows the picture and selects it.
    w.openPath(m_dir.filePath("b/x.png"));
    QTRY_COMPARE(w.viewer()->shownPath(), m_dir.filePath("b/x.png"));
    QCOMPARE(w.browserFolder(), m_dir.filePath("b"));
    QTRY_COMPARE(w.browser()->selectedNames(), QStringList{"x.png"});

    // Another picture of the folder shown, one made since it was listed.
    picture(m_dir.filePath("b/new.png"));
    // new.png did not exist when b was listed, yet it must still be shown and selected.
    w.openPath(m_dir.filePath("b/new.png"));
    QTRY_COMPARE(w.viewer()->shownPath(), m_dir.filePath("b/new.png"));
    QTRY_COMPARE(w.browser()->selectedNames(), QStringList{"new.png"});
    QFile::remove(m_dir.filePath("b/new.png"));

    // What names nothing changes nothing.
    w.openPath(m_dir.filePath("a/none.png"));
    w.openPath(QString());
    // A refused request changes nothing that can be observed, so there is no condition to poll and
    // the test waits a fixed time instead.
    QTest::qWait(100);
    QCOMPARE(w.browserFolder(), m_dir.filePath("b"));

    // A picture in another folder moves the browser there as well.
    w.openPath(m_dir.filePath("a/one.png"));
    QTRY_COMPARE(w.viewer()->shownPath(), m_dir.filePath("a/one.png"));
    QTRY_COMPARE(w.browser()->selectedNames(), QStringList{"one.png"});
    w.close();
}

QTEST_MAIN(TestOpenPath)
#include "tst_openpath.moc"
