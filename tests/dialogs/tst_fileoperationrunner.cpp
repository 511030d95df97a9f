#include "fileoperationrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFileOperationRunner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void permanentDeleteAsksFirst();
    void failuresAreShownOnceWithReasons();
    void conflictQuestionReachesTheUser();
};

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
    runner.confirm = [&](const QString &q) {
        questions << q;
        return answer;
    };
    FileOpResult r = runner.remove({dir.filePath("a.jpg")}, false);
    QVERIFY(r.cancelled);
    QVERIFY(QFile::exists(dir.filePath("a.jpg")));
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().contains("a.jpg"));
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
    runner.showErrors = [&](const QString &, const QString &text) { shown << text; };
    const FileOpResult r = runner.copy({dir.filePath("gone1.jpg"), dir.filePath("ok.jpg"), dir.filePath("gone2.jpg")},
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

QTEST_MAIN(TestFileOperationRunner)
#include "tst_fileoperationrunner.moc"
