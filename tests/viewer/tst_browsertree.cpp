#include "browserside.h"
#include "mainwindow.h"
#include "viewerside.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestBrowserTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathBoxKeepsWhatIsTyped();
    void unreadableFolderSaysWhy();

private:
    static void showAndActivate(MainWindow &w);
};

void TestBrowserTree::showAndActivate(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.browsingActive());
}

void TestBrowserTree::pathBoxKeepsWhatIsTyped()
{
    QTemporaryDir data;
    QTemporaryDir photos;
    QVERIFY(QDir(photos.path()).mkpath("Mixed/Sub2"));
    const QString mixed = photos.filePath("Mixed");
    MainWindow w(data.path() + "/");
    showAndActivate(w);
    QStringList warnings;
    w.prompts().ask = [&](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                          QMessageBox::StandardButtons) {
        warnings << text;
        return QMessageBox::Ok;
    };
    w.navigateToFolder(mixed + "/Sub2");
    QTRY_COMPARE(w.browserFolder(), mixed + "/Sub2");
    QCOMPARE(w.history().items().value(0), mixed + "/Sub2");
    auto *box = w.findChild<QComboBox *>("ComboBoxPath");
    box->activateWindow();
    box->lineEdit()->setFocus();

    // Typing a folder that begins a history entry goes to that folder, not
    // to the longer entry.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), mixed);
    QCOMPARE(box->currentText(), mixed);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(w.browserFolder(), mixed);
    QCOMPARE(warnings, QStringList());

    // A sibling made after the tree listed its parent, typed letter by
    // letter: the browser stays until Enter, and only the folder typed
    // enters the history.
    QVERIFY(QDir(photos.path()).mkdir("Other"));
    const QStringList historyBefore = w.history().items();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), photos.filePath("Other"));
    QCOMPARE(w.browserFolder(), mixed);
    QCOMPARE(w.history().items(), historyBefore);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(w.browserFolder(), photos.filePath("Other"));
    QCOMPARE(w.history().items().mid(0, 2), (QStringList{photos.filePath("Other"), mixed}));
    QVERIFY(!w.history().items().contains(photos.path()));
    QCOMPARE(warnings, QStringList());
    w.close();
}

void TestBrowserTree::unreadableFolderSaysWhy()
{
    QTemporaryDir data;
    QTemporaryDir photos;
    QVERIFY(QDir(photos.path()).mkpath("locked"));
    QVERIFY(QDir(photos.path()).mkpath("gone"));
    MainWindow w(data.path() + "/");
    showAndActivate(w);

    // A folder without read permission (root reads every folder)...
    const QString locked = photos.filePath("locked");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    if (::geteuid() != 0) {
        w.navigateToFolder(locked);
        QTRY_COMPARE(w.browserFolder(), locked);
        QVERIFY2(w.viewer()->message().contains("cannot be read"),
                 qPrintable(w.viewer()->message()));
        QCOMPARE(w.browser()->listModel()->rowCount(), 0);
    }
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // ...and one removed while it is shown, are not shown as empty folders.
    const QString gone = photos.filePath("gone");
    w.navigateToFolder(gone);
    QTRY_COMPARE(w.browserFolder(), gone);
    QVERIFY(w.viewer()->message().isEmpty());
    QVERIFY(QDir(gone).removeRecursively());
    w.browser()->refresh();
    QTRY_VERIFY2(w.viewer()->message().contains("cannot be read"),
                 qPrintable(w.viewer()->message()));
    w.close();
}

QTEST_MAIN(TestBrowserTree)
#include "tst_browsertree.moc"
