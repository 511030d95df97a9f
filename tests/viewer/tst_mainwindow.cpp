/*
 * Tests MainWindow against the Rec.ini and His.hi files it keeps in the folder given to its
 * constructor. Each test builds a window on a fresh temporary folder, drives it through its
 * commands, widgets and public calls, closes it, and then reads Rec.ini back to see what was
 * written. Several tests write Rec.ini or His.hi by hand before the window is built, so reading is
 * checked apart from writing. Message boxes are either routed through prompts().ask or caught by a
 * timer, so no test waits on a user.
 */
#include "commands.h"
#include "imageview.h"
#include "inifile.h"
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRunOpensCentredAndWritesEveryKey();
    void secondRunRestoresLayout();
    void maximisedStateIsRestored();
    void startFolderAndHistoryAcrossRuns();
    void pathBoxNavigatesOrWarns();
    void bringToFrontRestoresAndRaisesModal();
    void writeFailureShowsReason();
    void historyIsCutToItsCountAtStart();

private:
    // Returns only once the window is exposed and browsingActive() reports true, so later checks
    // see the browser after its start-up work rather than during it.
    static void showAndActivate(MainWindow &w);
    // Loads Rec.ini afresh from disk on each call, so the result reflects what the last close
    // wrote and not any window's state in memory.
    static IniFile readRec(const QTemporaryDir &dir);
};

void TestMainWindow::showAndActivate(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.browsingActive());
}

IniFile TestMainWindow::readRec(const QTemporaryDir &dir)
{
    IniFile ini(dir.filePath("Rec.ini"));
    ini.load();
    return ini;
}

void TestMainWindow::firstRunOpensCentredAndWritesEveryKey()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    showAndActivate(w);
    // With no Rec.ini the window opens at 756 by 545, centred on the available screen area; the
    // two-pixel tolerance absorbs rounding when the spare space is odd.
    QCOMPARE(w.size(), QSize(756, 545));
    const QRect screen = w.screen()->availableGeometry();
    QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 2);
    QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 2);
    QCOMPARE(w.browserMode(), BrowserMode::Thumbnail);
    QVERIFY(w.viewerOnLeftSide());
    QCOMPARE(w.windowTitle(), QString("Vimago Free Image Viewer  V4.0.0"));
    QCOMPARE(w.findChild<QWidget *>("Panel1")->width(), 285);
    QCOMPARE(w.findChild<QWidget *>("Panel4")->height(), 200);
    QCOMPARE(w.browserFolder(), QString("/"));

    w.close();
    // Closing writes both files, and the key counts below show that every key of each section is
    // written even on a first run, with the section names spelled as the window spells them.
    QVERIFY(QFile::exists(dir.filePath("His.hi")));
    const IniFile ini = readRec(dir);
    QCOMPARE(ini.keys("POSITION").size(), 5);
    QCOMPARE(ini.keys("INTERFACE").size(), 9);
    QCOMPARE(ini.keys("SLIDE").size(), 5);
    QCOMPARE(ini.keys("HISTORY").size(), 1);
    QCOMPARE(ini.keys("THUMBNAIL").size(), 6);
    QCOMPARE(ini.keys("BROSWER").size(), 3);
    QCOMPARE(ini.readInteger("POSITION", "Width", 0), 756);
    QCOMPARE(ini.readInteger("POSITION", "Height", 0), 545);
    QCOMPARE(ini.readString("INTERFACE", "DPath", "?"), QString("/"));
    // The start folder "/" is recorded with CSIDL 50, the same value
    // startFolderAndHistoryAcrossRuns expects for a real folder path.
    QCOMPARE(ini.readInteger("INTERFACE", "CSIDL", 0), 50);
}

void TestMainWindow::secondRunRestoresLayout()
{
    QTemporaryDir dir;
    {
        // The enclosing scope destroys this first window before the second is built, so the two
        // never hold the same files at once.
        MainWindow w(dir.path());
        showAndActivate(w);
        w.resize(780, 520);
        w.commands()->action(Cmd::ToolBarVisible)->trigger();
        // The action with id 300 sets the zoom: triggering it leaves Zoom at 300 in the file, and
        // the same action is checked on the next run.
        w.commands()->action(300)->trigger();
        w.commands()->action(Cmd::LargeIcon)->trigger();
        w.commands()->action(Cmd::RightSide)->trigger();
        w.findChild<QSplitter *>("Splitter1")->setSizes({250, 445});
        // Gives the splitter resize time to reach Panel1 before close reads its width.
        QTest::qWait(10);
        w.close();
    }
    IniFile ini = readRec(dir);
    QCOMPARE(ini.readInteger("INTERFACE", "ToolBarVisible", -1), 0);
    QCOMPARE(ini.readInteger("INTERFACE", "Zoom", -1), 300);
    QCOMPARE(ini.readInteger("INTERFACE", "BView", -1), 1);
    QCOMPARE(ini.readInteger("INTERFACE", "LeftSide", -1), 0);
    QCOMPARE(ini.readInteger("INTERFACE", "PWidth1", -1), 250);
    // These two values are set only in the file, never through the window, so they check the
    // reading side: 0x00336699 must come back as red 0x99, green 0x66, blue 0x33, that is, with
    // the low byte as red.
    ini.writeInteger("INTERFACE", "BColor", 0x00336699);
    ini.writeInteger("INTERFACE", "PHeight2", 150);
    QVERIFY(ini.save());

    MainWindow w(dir.path());
    showAndActivate(w);
    QCOMPARE(w.size(), QSize(780, 520));
    QVERIFY(w.findChild<QWidget *>("PanelToolBar")->isHidden());
    QVERIFY(w.commands()->action(300)->isChecked());
    QCOMPARE(w.layoutValues().Zoom, 300);
    QCOMPARE(w.browserMode(), BrowserMode::LargeIcon);
    QVERIFY(!w.viewerOnLeftSide());
    QVERIFY(w.commands()->action(Cmd::RightSide)->isChecked());
    QCOMPARE(w.findChild<QWidget *>("Panel1")->width(), 250);
    QCOMPARE(w.findChild<QWidget *>("Panel4")->height(), 150);
    QCOMPARE(w.findChild<ImageView *>("ImageLargeView")->backgroundColor(),
             QColor(0x99, 0x66, 0x33));
    w.close();
    // A colour read at start is written back unchanged on close.
    QCOMPARE(readRec(dir).readInteger("INTERFACE", "BColor", -1), 0x00336699);
}

void TestMainWindow::maximisedStateIsRestored()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("Rec.ini"));
    ini.writeInteger("POSITION", "MaxSize", 1);
    // A left pane wider than the screen falls back to 310 by 200.
    ini.writeInteger("INTERFACE", "PWidth1", 100000);
    QVERIFY(ini.save());
    MainWindow w(dir.path());
    showAndActivate(w);
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(w.layoutValues().PWidth1, 310);
    QCOMPARE(w.layoutValues().PHeight2, 200);
    w.close();
    // MaxSize read as 1 survives the close, so a maximised window records that it is maximised.
    QCOMPARE(readRec(dir).readInteger("POSITION", "MaxSize", -1), 1);
}

void TestMainWindow::startFolderAndHistoryAcrossRuns()
{
    QTemporaryDir dir;
    QTemporaryDir photos;
    QDir(photos.path()).mkdir("a");
    QDir(photos.path()).mkdir("b");
    {
        MainWindow w(dir.path());
        showAndActivate(w);
        w.navigateToFolder(photos.filePath("a"));
        w.navigateToFolder(photos.filePath("b"));
        w.navigateToFolder(photos.filePath("a"));
        // Visiting a, b, a puts the latest visit first: a, then b.
        QCOMPARE(w.history().items().mid(0, 2),
                 (QStringList{photos.filePath("a"), photos.filePath("b")}));
        w.close();
    }
    // DPath holds the folder open at close, not the first one visited.
    QCOMPARE(readRec(dir).readString("INTERFACE", "DPath", "?"), photos.filePath("a"));
    QCOMPARE(readRec(dir).readInteger("INTERFACE", "CSIDL", -1), 50);
    {
        MainWindow w(dir.path());
        showAndActivate(w);
        QCOMPARE(w.browserFolder(), photos.filePath("a"));
        QCOMPARE(w.history().items().mid(0, 2),
                 (QStringList{photos.filePath("a"), photos.filePath("b")}));
        // The virtual Desktop root has no path: CSIDL 0, empty DPath.
        w.commands()->action(Cmd::Desktop)->trigger();
        w.close();
    }
    // After the Desktop command the start is recorded as CSIDL 0 with DPath empty.
    QCOMPARE(readRec(dir).readInteger("INTERFACE", "CSIDL", -1), 0);
    QCOMPARE(readRec(dir).readString("INTERFACE", "DPath", "?"), QString());

    // A start folder that has gone away: browsing starts at the root.
    photos.remove();
    IniFile ini = readRec(dir);
    ini.writeInteger("INTERFACE", "CSIDL", 50);
    ini.writeString("INTERFACE", "DPath", photos.filePath("a"));
    QVERIFY(ini.save());
    // The window reads the edited file, finds DPath gone and falls back to "/".
    MainWindow w(dir.path());
    showAndActivate(w);
    QCOMPARE(w.browserFolder(), QString("/"));
}

void TestMainWindow::pathBoxNavigatesOrWarns()
{
    QTemporaryDir dir;
    QTemporaryDir photos;
    QDir(photos.path()).mkdir("typed");
    MainWindow w(dir.path());
    showAndActivate(w);
    QStringList warnings;
    // Replacing ask records each warning as caption|text and answers Ok, so no modal box blocks
    // the test.
    w.prompts().ask = [&](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                          QMessageBox::StandardButtons) {
        warnings << caption + "|" + text;
        return QMessageBox::Ok;
    };
    auto *box = w.findChild<QComboBox *>("ComboBoxPath");
    const QString before = w.browserFolder();

    box->setEditText(photos.filePath("missing"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first(),
             QString("Warning|\"%1\"\r\nPath not find!").arg(photos.filePath("missing")));
    // A path that does not exist leaves the folder as it was and puts the current folder back into
    // the edit text, dropping what was typed.
    QCOMPARE(w.browserFolder(), before);
    QCOMPARE(box->currentText(), before);

    box->setEditText(photos.filePath("typed"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // An existing folder navigates without any new warning.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(w.browserFolder(), photos.filePath("typed"));
    QCOMPARE(box->itemText(0), photos.filePath("typed")); // it went to the top of the history
    w.close();
}

void TestMainWindow::bringToFrontRestoresAndRaisesModal()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    showAndActivate(w);
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    // bringToFront both restores a minimised window and activates it.
    w.bringToFront();
    QTRY_VERIFY(!w.isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), &w);

    QDialog dialog(&w);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    w.bringToFront();
    QTRY_VERIFY(!w.isMinimized());
    // With an application-modal dialog open, activation goes to the dialog instead of the main
    // window.
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);
    dialog.close();
    w.close();
}

void TestMainWindow::historyIsCutToItsCountAtStart()
{
    QTemporaryDir dir;
    {
        IniFile ini(dir.filePath("Rec.ini"));
        ini.writeInteger(u"HISTORY"_qs, u"Count"_qs, 5);
        QVERIFY(ini.save());
        QFile his(dir.filePath("His.hi"));
        QVERIFY(his.open(QIODevice::WriteOnly));
        for (int i = 0; i < 50; ++i)
            his.write(QStringLiteral("/folder%1\r\n").arg(i).toUtf8());
    }
    MainWindow w(dir.path());
    // The window is never shown: the 50 lines of His.hi are cut to Count 5 while it is built,
    // keeping the file's order from its first line.
    QCOMPARE(w.history().items().size(), 5);
    QCOMPARE(w.history().items().first(), QStringLiteral("/folder0"));
}

void TestMainWindow::writeFailureShowsReason()
{
    QTemporaryDir dir;
    // A folder at the path of Rec.ini makes saving it fail.
    QVERIFY(QDir(dir.path()).mkpath("Rec.ini/blocker")); // a folder where the file should go
    MainWindow w(dir.path());
    showAndActivate(w);
    QStringList shown;
    QTimer poll;
    // close() blocks in the error box's modal loop; this timer still fires inside that loop,
    // records the box's title and text, and accepts the box so close can return.
    connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    poll.start(20);
    w.close();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("Error|"));
    QVERIFY(shown.first().contains("Rec.ini"));
    // The text after the first line break must hold a non-empty reason.
    QVERIFY(shown.first().section('\n', 1).trimmed().size() > 0); // the system's reason
    // His.hi is still written when Rec.ini cannot be.
    QVERIFY(QFile::exists(dir.filePath("His.hi")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
