// The file list lists a folder on a worker: the events keep their order, a
// listing overtaken by another fill is dropped, the order is the natural
// one, and a huge folder has its rows before all their details.
#include "filelistmodel.h"
#include "naturalorder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestFolderListing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsOffTheCallerInOrder();
    void overtakenListingIsDropped();
    void naturalOrderKept();
    void hugeFolderHasRowsBeforeDetails();

private:
    static void makeFiles(const QString &folder, int count, const QString &pattern);
};

void TestFolderListing::makeFiles(const QString &folder, int count, const QString &pattern)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + u'/' + pattern.arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

void TestFolderListing::listsOffTheCallerInOrder()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), 3, QStringLiteral("a%1.jpg"));
    FileListModel m;
    QStringList events;
    connect(&m, &FileListModel::folderChanged, [&] { events << "folder"; });
    connect(&m, &FileListModel::fillStart,
            [&] { events << "start:" + QString::number(m.rowCount()); });
    connect(&m, &FileListModel::fillComplete,
            [&] { events << "complete:" + QString::number(m.rowCount()); });
    m.setFolder(dir.path());
    // The call returns once the fill has started; the rows come later.
    QCOMPARE(events, (QStringList{"folder", "start:0"}));
    QVERIFY(m.isFilling());
    QCOMPARE(m.rowCount(), 0);
    QTRY_COMPARE(events, (QStringList{"folder", "start:0", "complete:3"}));
    QVERIFY(!m.isFilling());

    // A folder that cannot be read still says why, once listed.
    events.clear();
    m.setFolder(dir.filePath("missing"));
    QTRY_COMPARE(events, (QStringList{"folder", "start:3", "complete:0"}));
    QVERIFY(m.fillError().contains("cannot be read"));
}

void TestFolderListing::overtakenListingIsDropped()
{
    QTemporaryDir dir;
    makeFiles(dir.filePath("big"), 5000, QStringLiteral("b%1.jpg"));
    makeFiles(dir.filePath("small"), 2, QStringLiteral("s%1.jpg"));
    FileListModel m;
    QStringList events;
    connect(&m, &FileListModel::folderChanged, [&] { events << "folder"; });
    connect(&m, &FileListModel::fillStart, [&] { events << "start"; });
    connect(&m, &FileListModel::fillComplete, [&] { events << "complete"; });
    QSignalSpy details(&m, &FileListModel::detailsFilled);
    // The user moves on while the big folder is still being listed.
    m.setFolder(dir.filePath("big"));
    m.setFolder(dir.filePath("small"));
    QTRY_COMPARE(events, (QStringList{"folder", "start", "folder", "start", "complete"}));
    QTest::qWait(300); // whatever the first listing found meanwhile
    QCOMPARE(events.size(), 5);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.item(0).path, dir.filePath("small/s00000.jpg"));
    QCOMPARE(details.count(), 0);
}

void TestFolderListing::naturalOrderKept()
{
    const QStringList names{"img10.jpg", "img2.jpg", "Img1.jpg", "img007.jpg", "img7.jpg",
                            "b.jpg",     "B.jpg",    "a.jpg",    "x 1.jpg",    "x01.jpg",
                            "x1a.jpg",   "x1.jpg",   "ä.jpg",    "z.jpg",      "_u.jpg",
                            "0.jpg",     "000.jpg",  "00.jpg",   "9.jpg",      "a٣.jpg",
                            "a3.jpg",    "a03b.jpg", "a3b.jpg",  "1-2.jpg",    "1.2.jpg"};
    QTemporaryDir dir;
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir("Zeta 10");
    QDir(dir.path()).mkdir("zeta 9");
    FileListModel m;
    m.setFolder(dir.path());
    QSignalSpy done(&m, &FileListModel::fillComplete);
    QVERIFY(done.wait(5000));
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(), naturalLess);
    expected.prepend("Zeta 10");
    expected.prepend("zeta 9");
    QStringList got;
    for (const ShellItem &it : m.items())
        got << it.displayName;
    QCOMPARE(got, expected);
}

void TestFolderListing::hugeFolderHasRowsBeforeDetails()
{
    constexpr int Files = 20000;
    QTemporaryDir dir;
    makeFiles(dir.path(), Files, QStringLiteral("f%1.jpg"));
    FileListModel m;
    QSignalSpy done(&m, &FileListModel::fillComplete);
    QSignalSpy details(&m, &FileListModel::detailsFilled);
    m.setFolder(dir.path());
    QVERIFY(done.wait(10000));
    // Every row is there, the first screen with its details, the rest
    // without them yet.
    QCOMPARE(m.rowCount(), Files);
    QVERIFY(m.detailsPending());
    QVERIFY(m.item(0).detailed);
    QCOMPARE(m.item(0).sizeText, QString("0 KB"));
    QVERIFY(!m.item(Files - 1).detailed);
    QVERIFY(m.item(Files - 1).sizeText.isEmpty());
    QCOMPARE(m.item(Files - 1).displayName, QString("f19999.jpg"));
    // A view that draws a row without its details is told once they are
    // read, right after.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    const QModelIndex drawn = m.index(Files / 2, FileListModel::ModifiedColumn);
    QVERIFY(m.data(drawn).toString().isEmpty());
    QTRY_VERIFY(!changed.isEmpty());
    QCOMPARE(changed.first().at(0).toModelIndex().row(), Files / 2);
    QVERIFY(!m.data(drawn).toString().isEmpty());
    // A row on screen gets its details at once.
    m.ensureDetails(Files - 1, Files - 1);
    QVERIFY(m.item(Files - 1).detailed);
    QVERIFY(!m.item(Files - 1).modifiedText.isEmpty());
    QCOMPARE(m.data(m.index(Files - 1, FileListModel::SizeColumn)).toString(), QString("0 KB"));
    // The others follow.
    QTRY_VERIFY_WITH_TIMEOUT(!m.detailsPending(), 20000);
    QVERIFY(details.count() > 1);
    for (int r : {FileListModel::FirstDetailedRows, Files / 2, Files - 2}) {
        QVERIFY(m.item(r).detailed);
        QCOMPARE(m.item(r).sizeText, QString("0 KB"));
        QCOMPARE(m.item(r).typeText, m.item(0).typeText);
    }
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
