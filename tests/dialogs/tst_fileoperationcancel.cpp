#include "fileoperationrunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Cancelling a file operation: the window stays blocked until the work has
// really stopped.
class TestFileOperationCancel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressStaysUntilTheWorkStops();
    void quittingStopsTheWork();
};

void TestFileOperationCancel::progressStaysUntilTheWorkStops()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath("to")));
    QStringList sources;
    for (int i = 0; i < 64; ++i) {
        sources << dir.filePath(QStringLiteral("b%1.jpg").arg(i));
        QFile f(sources.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1 << 20, 'b'));
    }
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    FileOperationRunner runner(&owner);
    bool clicked = false;
    bool stillBlocking = false;
    connect(&runner, &FileOperationRunner::progressed, this, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        auto *button = progress ? progress->findChild<QPushButton *>() : nullptr;
        if (clicked || !button)
            return;
        clicked = true;
        button->click();
        progress->close(); // the dialog's own close button, as the user may
        // The work has not seen the cancel yet: nothing else may be started
        // in the window meanwhile.
        stillBlocking = progress->isVisible() && QApplication::activeModalWidget() == progress;
    });
    const FileOpResult r = runner.copy(sources, dir.filePath("to"));
    QVERIFY(clicked);
    QVERIFY(r.cancelled);
    QVERIFY(stillBlocking);
    QVERIFY(!runner.isBusy());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFileOperationCancel::quittingStopsTheWork()
{
    // Every item asks a question; the program quits at the first one.
    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath("to")));
    QStringList sources;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        sources << dir.filePath(name);
        for (const QString &path : {sources.last(), dir.filePath("to/") + name}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(path.toUtf8());
        }
    }
    QWidget owner;
    FileOperationRunner runner(&owner);
    int asked = 0;
    runner.askConflict = [&](const QString &, const QString &) {
        ++asked;
        QCoreApplication::exit(0);
        return ConflictAnswer::Skip;
    };
    // Returns instead of waiting for ever on an answer nobody can give.
    const FileOpResult r = runner.copy(sources, dir.filePath("to"));
    QCOMPARE(asked, 1);
    QVERIFY(r.cancelled);
    QVERIFY(!runner.isBusy());
    QFile b(dir.filePath("to/b.jpg"));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), dir.filePath("to/b.jpg").toUtf8());
}

QTEST_MAIN(TestFileOperationCancel)
#include "tst_fileoperationcancel.moc"
