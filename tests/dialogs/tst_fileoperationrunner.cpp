/*
 * Exercises FileOperationRunner's remove, copy and move calls with its user-facing hooks (confirm,
 * showErrors, askConflict) replaced by lambdas that record what they were asked and return fixed
 * answers. The results and the files left on disk are then checked. Each test builds its own files
 * in a QTemporaryDir with touch and gives the runner a QWidget as owner. The last test shows that
 * owner so the runner's progress dialog can become the active modal widget. From inside the
 * conflict hook it checks the calling thread, tries a second copy while the first is still
 * running, and clicks the dialog's Cancel.
 */
#include "fileoperationrunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestFileOperationRunner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void permanentDeleteAsksFirst();
    void failuresAreShownOnceWithReasons();
    void conflictQuestionReachesTheUser();
    void longWorkRunsBehindAModalDialog();
};

// QVERIFY in a void helper returns only from the helper, so a failed open is recorded but the
// calling test carries on; the default data is one byte.
static void touch(const QString &path, const QByteArray &data = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void TestFileOperationRunner::permanentDeleteAsksFirst()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"));
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList questions;
    bool answer = false;
    // The hook gets the question text; false refuses, and the runner must report the call as
    // cancelled and leave the file in place.
    runner.confirm = [&](const QString &q) {
        questions << q;
        return answer;
    };
    FileOpResult r = runner.remove({dir.filePath("a.jpg")}, false);
    QVERIFY(r.cancelled);
    QVERIFY(QFile::exists(dir.filePath("a.jpg")));
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().contains("a.jpg"));
    // The same call, now answered yes, must delete the file without a second kind of question.
    answer = true;
    r = runner.remove({dir.filePath("a.jpg")}, false);
    QVERIFY(r.ok());
    QVERIFY(!QFile::exists(dir.filePath("a.jpg")));
}

void TestFileOperationRunner::failuresAreShownOnceWithReasons()
{
    QTemporaryDir dir;
    touch(dir.filePath("ok.jpg"));
    QDir().mkdir(dir.filePath("to"));
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList shown;
    // Only the message text is kept; the first argument is ignored.
    runner.showErrors = [&](const QString &, const QString &text) { shown << text; };
    // Two missing sources sit around an existing one, so the copy must go on past the first
    // failure: ok.jpg is still copied, both failures are in r.errors, and they reach the user as
    // one message.
    const FileOpResult r =
        runner.copy({dir.filePath("gone1.jpg"), dir.filePath("ok.jpg"), dir.filePath("gone2.jpg")},
                    dir.filePath("to"));
    QCOMPARE(r.errors.size(), 2);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains("gone1.jpg"));
    QVERIFY(shown.first().contains("gone2.jpg"));
    QVERIFY(!shown.first().contains("ok.jpg"));
    QVERIFY(QFile::exists(dir.filePath("to/ok.jpg")));
}

void TestFileOperationRunner::conflictQuestionReachesTheUser()
{
    QTemporaryDir dir;
    QDir().mkdir(dir.filePath("to"));
    touch(dir.filePath("a.jpg"), "new");
    touch(dir.filePath("to/a.jpg"), "old");
    QWidget owner;
    FileOperationRunner runner(&owner);
    int asked = 0;
    // Called once for the one clashing name; Replace makes the move overwrite "old" with "new" and
    // remove the source.
    runner.askConflict = [&](const QString &, const QString &) {
        ++asked;
        return ConflictAnswer::Replace;
    };
    QVERIFY(runner.move({dir.filePath("a.jpg")}, dir.filePath("to")).ok());
    QCOMPARE(asked, 1);
    QFile f(dir.filePath("to/a.jpg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    QVERIFY(!QFile::exists(dir.filePath("a.jpg")));
}

void TestFileOperationRunner::longWorkRunsBehindAModalDialog()
{
    QTemporaryDir dir;
    QDir().mkdir(dir.filePath("to"));
    // The first item asks a question; a lot of work follows it.
    touch(dir.filePath("a.jpg"), "new");
    touch(dir.filePath("to/a.jpg"), "old");
    // a.jpg comes first, so the conflict question is asked before any of the 16 one-MiB files is
    // copied.
    QStringList sources{dir.filePath("a.jpg")};
    for (int i = 0; i < 16; ++i) {
        sources << dir.filePath(QStringLiteral("b%1.jpg").arg(i));
        touch(sources.last(), QByteArray(1 << 20, 'b'));
    }
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    FileOperationRunner runner(&owner);
    QList<qint64> totals;
    // Every progress total is recorded; only the last is checked.
    connect(&runner, &FileOperationRunner::progressed, this,
            [&](qint64, qint64 total, const QString &) { totals << total; });
    QThread *askedOn = nullptr;
    bool modalProgress = false;
    FileOpResult second;
    // Runs while the first copy waits on the answer.
    runner.askConflict = [&](const QString &, const QString &) {
        askedOn = QThread::currentThread();
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        // The progress dialog must already be up and modal while the question is asked.
        modalProgress = progress && progress->isVisible() && progress->isModal();
        // Nothing else starts while the first runs...
        second = runner.copy({dir.filePath("b0.jpg")}, dir.filePath("to"));
        // ...and its Cancel button stops it.
        if (progress && progress->findChild<QPushButton *>())
            progress->findChild<QPushButton *>()->click();
        // Replace would let the copy go on, but Cancel was clicked just before, so the first copy
        // comes back cancelled.
        return ConflictAnswer::Replace;
    };
    const FileOpResult r = runner.copy(sources, dir.filePath("to"));
    // The question is asked on the test's own (GUI) thread.
    QCOMPARE(askedOn, QThread::currentThread());
    QVERIFY(modalProgress);
    QVERIFY(!second.ok());
    QVERIFY(r.cancelled);
    QVERIFY(!runner.isBusy());
    // Nothing after the cancel was copied, and nothing half-written stays.
    QCOMPARE(QDir(dir.filePath("to")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
    // The sizes were counted before the copying started.
    QTRY_VERIFY(!totals.isEmpty());
    // 3 bytes of "new" plus 16 files of 1 << 20 = 1,048,576 bytes gives 3 + 16,777,216 =
    // 16,777,219, counted over all sources although only a.jpg was copied.
    QCOMPARE(totals.last(), qint64(3 + 16 * (1 << 20)));

    // Errors still come as one message at the end, and the runner is ready
    // for the next operation.
    QStringList shown;
    runner.showErrors = [&](const QString &, const QString &text) { shown << text; };
    // A missing source after the cancelled run shows that the runner accepts new work and still
    // reports errors.
    QVERIFY(!runner.copy({dir.filePath("gone.jpg")}, dir.filePath("to")).ok());
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains("gone.jpg"));
}

QTEST_MAIN(TestFileOperationRunner)
#include "tst_fileoperationrunner.moc"
