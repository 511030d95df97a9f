#include "fileoperation.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestFileOperation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void copyFilesAndFolders();
    void copyOntoItselfMakesCopyNames();
    void conflicts_data();
    void conflicts();
    void cancelHalfWayKeepsTarget();
    void moveSameDevice();
    void moveAcrossDevices();
    void folderIntoItselfIsRefused();
    void vanishedItemIsReportedOthersDone();
    void deleteToTrashAndForGood();
    void rename_data();
    void rename();

private:
    static void write(const QString &path, const QByteArray &data);
    static QByteArray read(const QString &path);
    QTemporaryDir m_home;
};

void TestFileOperation::write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray TestFileOperation::read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestFileOperation::initTestCase()
{
    // The trash goes into this test's own data folder.
    QDir().mkpath(m_home.filePath("data"));
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    qputenv("HOME", m_home.path().toUtf8());
}

void TestFileOperation::copyFilesAndFolders()
{
    QTemporaryDir src, dst;
    write(src.filePath("a.jpg"), "AAAA");
    write(src.filePath("album/b.png"), "BB");
    write(src.filePath("album/deeper/.hidden"), "H");
    const QDateTime old = QDateTime::currentDateTime().addDays(-10);
    {
        QFile f(src.filePath("a.jpg"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    qint64 lastDone = -1, total = 0;
    FileOperation op({nullptr, [&](qint64 done, qint64 all, const QString &) {
                          lastDone = done;
                          total = all;
                          return true;
                      }});
    const FileOpResult r = op.copy({src.filePath("a.jpg"), src.filePath("album")}, dst.path());
    QVERIFY(r.ok());
    QCOMPARE(read(dst.filePath("a.jpg")), QByteArray("AAAA"));
    QCOMPARE(read(dst.filePath("album/b.png")), QByteArray("BB"));
    QCOMPARE(read(dst.filePath("album/deeper/.hidden")), QByteArray("H"));
    QCOMPARE(read(src.filePath("a.jpg")), QByteArray("AAAA"));
    QCOMPARE(QFileInfo(dst.filePath("a.jpg")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QCOMPARE(total, 7);
    QCOMPARE(lastDone, 7);
    QCOMPARE(r.created, (QStringList{dst.filePath("a.jpg"), dst.filePath("album")}));
}

void TestFileOperation::copyOntoItselfMakesCopyNames()
{
    QTemporaryDir dir;
    write(dir.filePath("photo.jpg"), "P");
    FileOperation op;
    QVERIFY(op.copy({dir.filePath("photo.jpg")}, dir.path()).ok());
    QVERIFY(op.copy({dir.filePath("photo.jpg")}, dir.path()).ok());
    QCOMPARE(read(dir.filePath("photo (copy).jpg")), QByteArray("P"));
    QCOMPARE(read(dir.filePath("photo (copy 2).jpg")), QByteArray("P"));
    QCOMPARE(UniqueCopyName(dir.path(), "noext"), dir.filePath("noext (copy)"));
    QCOMPARE(UniqueCopyName(dir.path(), ".bashrc"), dir.filePath(".bashrc (copy)"));
}

void TestFileOperation::conflicts_data()
{
    QTest::addColumn<QList<int>>("answers"); // ConflictAnswer per question
    QTest::addColumn<QByteArrayList>("expected"); // content of x, y, z in the target
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("cancelled");
    using A = ConflictAnswer;
    QTest::newRow("replace each") << QList<int>{int(A::Replace), int(A::Replace)}
                                  << QByteArrayList{"new x", "new y", "new z"} << 2 << false;
    QTest::newRow("skip first") << QList<int>{int(A::Skip), int(A::Replace)}
                                << QByteArrayList{"old x", "new y", "new z"} << 2 << false;
    QTest::newRow("replace all asks once") << QList<int>{int(A::ReplaceAll)}
                                           << QByteArrayList{"new x", "new y", "new z"} << 1 << false;
    QTest::newRow("skip all asks once") << QList<int>{int(A::SkipAll)}
                                        << QByteArrayList{"old x", "old y", "new z"} << 1 << false;
    QTest::newRow("cancel stops the rest") << QList<int>{int(A::Cancel)}
                                           << QByteArrayList{"old x", "old y", "<missing>"} << 1 << true;
}

void TestFileOperation::conflicts()
{
    QFETCH(QList<int>, answers);
    QFETCH(QByteArrayList, expected);
    QFETCH(int, questions);
    QFETCH(bool, cancelled);
    QTemporaryDir src, dst;
    for (const char *n : {"x", "y", "z"})
        write(src.filePath(n), QByteArray("new ") + n);
    write(dst.filePath("x"), "old x");
    write(dst.filePath("y"), "old y");
    int asked = 0;
    FileOperation op({[&](const QString &, const QString &) { return ConflictAnswer(answers.value(asked++)); }, {}});
    const FileOpResult r = op.copy({src.filePath("x"), src.filePath("y"), src.filePath("z")}, dst.path());
    QCOMPARE(asked, questions);
    QCOMPARE(r.cancelled, cancelled);
    QCOMPARE(read(dst.filePath("x")), expected[0]);
    QCOMPARE(read(dst.filePath("y")), expected[1]);
    QCOMPARE(read(dst.filePath("z")), expected[2]);
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden).size(), expected[2] == "<missing>" ? 2 : 3);
}

void TestFileOperation::cancelHalfWayKeepsTarget()
{
    QTemporaryDir src, dst;
    write(src.filePath("big.tif"), QByteArray(5 << 20, 'n'));
    write(dst.filePath("big.tif"), "the old picture");
    FileOperation op({[](const QString &, const QString &) { return ConflictAnswer::Replace; },
                      [](qint64 done, qint64, const QString &) { return done < (2 << 20); }});
    const FileOpResult r = op.copy({src.filePath("big.tif")}, dst.path());
    QVERIFY(r.cancelled);
    QCOMPARE(read(dst.filePath("big.tif")), QByteArray("the old picture"));
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.tif"}); // no leftovers
}

void TestFileOperation::moveSameDevice()
{
    QTemporaryDir dir;
    write(dir.filePath("from/a.jpg"), "A");
    write(dir.filePath("from/sub/b.jpg"), "B");
    QDir().mkpath(dir.filePath("to"));
    FileOperation op;
    QVERIFY(op.move({dir.filePath("from/a.jpg"), dir.filePath("from/sub")}, dir.filePath("to")).ok());
    QCOMPARE(read(dir.filePath("to/a.jpg")), QByteArray("A"));
    QCOMPARE(read(dir.filePath("to/sub/b.jpg")), QByteArray("B"));
    QVERIFY(!QFileInfo::exists(dir.filePath("from/a.jpg")));
    QVERIFY(!QFileInfo::exists(dir.filePath("from/sub")));
}

void TestFileOperation::moveAcrossDevices()
{
    QTemporaryDir dir;
    struct stat a {}, b {};
    if (stat(QFile::encodeName(dir.path()), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("no second file system to move to");
    QTemporaryDir other("/dev/shm/orvane-test-XXXXXX");
    write(dir.filePath("tree/one.jpg"), "1");
    write(dir.filePath("tree/two/two.jpg"), "22");
    FileOperation op;
    QVERIFY(op.move({dir.filePath("tree")}, other.path()).ok());
    QCOMPARE(read(other.filePath("tree/two/two.jpg")), QByteArray("22"));
    QVERIFY(!QFileInfo::exists(dir.filePath("tree")));
}

void TestFileOperation::folderIntoItselfIsRefused()
{
    QTemporaryDir dir;
    write(dir.filePath("album/a.jpg"), "A");
    QDir().mkpath(dir.filePath("album/inner"));
    for (bool moving : {false, true}) {
        FileOperation op;
        const FileOpResult r = moving ? op.move({dir.filePath("album")}, dir.filePath("album/inner"))
                                      : op.copy({dir.filePath("album")}, dir.filePath("album/inner"));
        QCOMPARE(r.errors.size(), 1);
        QCOMPARE(read(dir.filePath("album/a.jpg")), QByteArray("A"));
        QVERIFY(!QFileInfo::exists(dir.filePath("album/inner/album")));
    }
}

void TestFileOperation::vanishedItemIsReportedOthersDone()
{
    QTemporaryDir src, dst;
    write(src.filePath("here.jpg"), "H");
    FileOperation op;
    const FileOpResult r = op.copy({src.filePath("gone.jpg"), src.filePath("here.jpg")}, dst.path());
    QCOMPARE(r.errors.size(), 1);
    QCOMPARE(r.errors.first().path, src.filePath("gone.jpg"));
    QVERIFY(!r.errors.first().reason.isEmpty());
    QCOMPARE(read(dst.filePath("here.jpg")), QByteArray("H"));

    const FileOpResult missingTarget = FileOperation().copy({src.filePath("here.jpg")}, dst.filePath("nope"));
    QCOMPARE(missingTarget.errors.size(), 1);
}

void TestFileOperation::deleteToTrashAndForGood()
{
    QTemporaryDir dir(m_home.filePath("work-XXXXXX")); // same device as the trash
    write(dir.filePath("a.jpg"), "A");
    write(dir.filePath("tree/b.jpg"), "B");
    write(dir.filePath("c.jpg"), "C");
    FileOperation op;
    FileOpResult r = op.remove({dir.filePath("a.jpg"), dir.filePath("tree")}, true);
    QVERIFY2(r.ok(), r.errors.isEmpty() ? "" : qPrintable(r.errors.first().reason));
    QVERIFY(!QFileInfo::exists(dir.filePath("a.jpg")));
    const QString trash = m_home.filePath("data/Trash/files");
    QCOMPARE(read(trash + "/a.jpg"), QByteArray("A"));
    QCOMPARE(read(trash + "/tree/b.jpg"), QByteArray("B"));

    r = FileOperation().remove({dir.filePath("c.jpg"), dir.filePath("missing.jpg")}, false);
    QCOMPARE(r.errors.size(), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("c.jpg")));
    QVERIFY(!QFileInfo::exists(trash + "/c.jpg"));
}

void TestFileOperation::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("afterwards"); // the file that holds "A" afterwards
    QTest::newRow("plain") << "b.jpg" << true << "b.jpg";
    QTest::newRow("letter case only") << "A.JPG" << true << "A.JPG";
    QTest::newRow("same name") << "a.jpg" << true << "a.jpg";
    QTest::newRow("existing name is not replaced") << "taken.jpg" << false << "a.jpg";
    QTest::newRow("empty") << "  " << false << "a.jpg";
    QTest::newRow("slash") << "x/y.jpg" << false << "a.jpg";
    QTest::newRow("dot dot") << ".." << false << "a.jpg";
}

void TestFileOperation::rename()
{
    QFETCH(QString, newName);
    QFETCH(bool, ok);
    QFETCH(QString, afterwards);
    QTemporaryDir dir;
    write(dir.filePath("a.jpg"), "A");
    write(dir.filePath("taken.jpg"), "T");
    const FileOpResult r = FileOperation().rename(dir.filePath("a.jpg"), newName);
    QCOMPARE(r.ok(), ok);
    if (!ok)
        QVERIFY(!r.errors.first().reason.isEmpty());
    QCOMPARE(read(dir.filePath(afterwards)), QByteArray("A"));
    QCOMPARE(read(dir.filePath("taken.jpg")), QByteArray("T"));
    QCOMPARE(FileOperation().rename(dir.filePath("never.jpg"), "x.jpg").errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestFileOperation)
#include "tst_fileoperation.moc"
