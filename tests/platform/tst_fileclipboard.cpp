// File lists on the real X11 clipboard, read and written by another
// program (xclip) the way file managers exchange them.
#include "fileclipboard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestFileClipboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mimeDataRoundTrip_data();
    void mimeDataRoundTrip();
    void otherProgramsSeeCutAndCopy();
    void readsWhatOtherProgramsPut();

private:
    static QByteArray readWithXclip(const QString &target);
    void putWithXclip(const QStringList &args);
    QList<QProcess *> m_servers;
};

void TestFileClipboard::initTestCase()
{
    // The test talks to the X clipboard through xclip, so other platforms or a missing xclip skip
    // the whole case.
    if (QGuiApplication::platformName() != u"xcb" ||
        QStandardPaths::findExecutable("xclip").isEmpty())
        QSKIP("needs an X display and xclip");
}

void TestFileClipboard::mimeDataRoundTrip_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("copy");
    QTest::newRow("copy") << QStringList{"/p/a.jpg", "/p/b c.png"} << true;
    QTest::newRow("cut") << QStringList{"/p/a.jpg", "/p/dir"} << false;
    // Non-ASCII letters, #, % and a line break must survive being turned into URLs and back.
    QTest::newRow("odd names") << QStringList{QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9 #1%.jpg"),
                                              "/p/line\nbreak"}
                               << false;
}

void TestFileClipboard::mimeDataRoundTrip()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, copy);
    // The returned mime data is owned here and deleted at the end of the slot.
    std::unique_ptr<QMimeData> data(makeFileListMimeData(paths, copy));
    const FileList back = readFileList(data.get());
    QCOMPARE(back.paths, paths);
    QCOMPARE(back.cut, !copy);
    // Programs that only know the URI list see the same files.
    QCOMPARE(data->urls().size(), paths.size());
    // The KDE cut flag is "1" for cut and "0" for copy.
    QCOMPARE(data->data("application/x-kde-cutselection"),
             copy ? QByteArray("0") : QByteArray("1"));
}

QByteArray TestFileClipboard::readWithXclip(const QString &target)
{
    // Run it while our event loop keeps serving the clipboard.
    QProcess p;
    // This process owns the clipboard and answers xclip's request from its own event loop, so
    // waiting must keep that loop running.
    p.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
    QElapsedTimer t;
    t.start();
    // qWait keeps events flowing; a blocking wait would stall both sides until the 5 s limit.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 5000)
        QTest::qWait(20);
    return p.readAllStandardOutput();
}

void TestFileClipboard::otherProgramsSeeCutAndCopy()
{
    const QStringList paths{"/photos/one.jpg", "/photos/two words.jpg"};
    // false means cut.
    copyFilesToClipboard(paths, false);
    QVERIFY(clipboardHasFiles());
    // The GNOME format is the word cut or copy, then one URL per line, with no trailing line
    // break.
    QCOMPARE(readWithXclip("x-special/gnome-copied-files"),
             QByteArray("cut\nfile:///photos/one.jpg\nfile:///photos/two%20words.jpg"));
    QVERIFY(readWithXclip("text/uri-list").contains("file:///photos/two%20words.jpg"));
    QCOMPARE(readWithXclip("application/x-kde-cutselection"), QByteArray("1"));

    copyFilesToClipboard(paths, true);
    QVERIFY(readWithXclip("x-special/gnome-copied-files").startsWith("copy\n"));
}

void TestFileClipboard::readsWhatOtherProgramsPut()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("list"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("cut\nfile:///tmp/x%20y.jpg\nfile:///tmp/z.png");
    f.close();
    putWithXclip({"-t", "x-special/gnome-copied-files", "-i", f.fileName()});
    // Clipboard ownership changes arrive through X events, so the check retries for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(clipboardFiles().paths == (QStringList{"/tmp/x y.jpg", "/tmp/z.png"}),
                             10000);
    QVERIFY(clipboardFiles().cut);

    // Plain text is no file list.
    QFile words(dir.filePath("words"));
    QVERIFY(words.open(QIODevice::WriteOnly));
    words.write("just words");
    words.close();
    // With no target xclip offers the file as plain text.
    putWithXclip({"-i", words.fileName()});
    QTRY_VERIFY(!clipboardHasFiles());
}

void TestFileClipboard::putWithXclip(const QStringList &args)
{
    // xclip serves the selection until another program takes it; run it in
    // the foreground so the test can end it.
    auto *p = new QProcess(this);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start("xclip", QStringList{"-quiet", "-selection", "clipboard"} + args);
    p->waitForStarted();
    m_servers << p;
}

void TestFileClipboard::cleanupTestCase()
{
    // Ends every xclip started by the test, waiting up to 2 s each.
    for (QProcess *p : std::as_const(m_servers)) {
        p->kill();
        p->waitForFinished(2000);
    }
}

QTEST_MAIN(TestFileClipboard)
#include "tst_fileclipboard.moc"
