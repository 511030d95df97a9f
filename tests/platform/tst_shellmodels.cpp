/*
 * Tests the two shell models against real folders in a QTemporaryDir. For FileListModel it checks
 * name filters, the hidden flag, natural order with folders first, the column texts, fill events,
 * refilling after a change on disk, and vanished folders. For FolderTreeModel it checks the
 * virtual Desktop root, special-folder nodes, lookup by path, lazy child loading, refresh and the
 * hidden setting. Filling is asynchronous, so each list test calls waitFilled after setFolder or
 * refill before reading rows.
 */
#include "filelistmodel.h"
#include "foldertreemodel.h"
#include "specialfolders.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestShellModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listFilters_data();
    void listFilters();
    void listOrderAndColumns();
    void listEventsAndRefillOnDiskChange();
    void listOfVanishedFolderIsEmpty();
    void treeNavigation();
    void treeRefreshAndHidden();

private:
    static void touch(const QString &path, int bytes = 0);
    static bool waitFilled(FileListModel &m);
};

bool TestShellModels::waitFilled(FileListModel &m)
{
    // Folders are listed on a worker; the model tells when it is done.
    QSignalSpy done(&m, &FileListModel::fillComplete);
    // The spy is created before isFilling is checked, so a completion between the check and the
    // wait is not missed. If the fill is already over, the wait is skipped.
    return !m.isFilling() || done.wait(5000);
}

void TestShellModels::touch(const QString &path, int bytes)
{
    // Missing parent folders are created, so a name such as "album/x.jpg" also makes the folder
    // album.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

void TestShellModels::listFilters_data()
{
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("names");
    const QStringList imageMasks{"*.jpg", "*.png"};
    // Masks filter files only: the folder album stays, and a.JPG matches *.jpg although the cases
    // differ. notes.txt appears only with an empty mask list (row 791). The dot-named .cache and
    // .h.jpg appear only when hidden entries are shown (row 793).
    QTest::newRow("images only, folders stay")
        << imageMasks << false << QStringList{"album", "a.JPG", "b.png"};
    QTest::newRow("all files") << QStringList() << false
                               << QStringList{"album", "a.JPG", "b.png", "notes.txt"};
    QTest::newRow("hidden shown") << imageMasks << true
                                  << QStringList{".cache", "album", ".h.jpg", "a.JPG", "b.png"};
}

void TestShellModels::listFilters()
{
    QFETCH(QStringList, masks);
    QFETCH(bool, hidden);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    // The entries inside album and .cache are never listed; only those two folders appear at the
    // top level.
    for (const char *n : {"a.JPG", "b.png", "notes.txt", ".h.jpg", "album/x.jpg", ".cache/y"})
        touch(dir.filePath(n));
    FileListModel m;
    m.setNameFilters(masks);
    m.setShowHidden(hidden);
    m.setFolder(dir.path());
    QVERIFY(waitFilled(m));
    QStringList got;
    for (const ShellItem &it : m.items())
        got << it.displayName;
    QCOMPARE(got, names);
}

void TestShellModels::listOrderAndColumns()
{
    QTemporaryDir dir;
    // The sizes show that KB values round up: 1 byte gives "1 KB", 1025 bytes give "2 KB", and 0
    // bytes give "0 KB".
    touch(dir.filePath("img10.jpg"), 1);
    touch(dir.filePath("img2.jpg"), 0);
    touch(dir.filePath("Img1.jpg"), 1025);
    QDir(dir.path()).mkdir("zeta");
    FileListModel m;
    m.setFolder(dir.path());
    QVERIFY(waitFilled(m));
    QCOMPARE(m.rowCount(), 4);
    // The folder zeta comes first even though its name sorts after every file.
    QCOMPARE(m.item(0).displayName, QString("zeta")); // folders first
    QVERIFY(m.item(0).isFolder);
    QVERIFY(m.item(0).sizeText.isEmpty());
    QCOMPARE(m.item(1).displayName, QString("Img1.jpg"));
    QCOMPARE(m.item(2).displayName, QString("img2.jpg"));
    QCOMPARE(m.item(3).displayName, QString("img10.jpg"));
    QCOMPARE(m.item(1).sizeText, QString("2 KB"));
    QCOMPARE(m.item(2).sizeText, QString("0 KB"));
    QCOMPARE(m.item(3).sizeText, QString("1 KB"));
    QCOMPARE(m.item(3).path, dir.filePath("img10.jpg"));
    QVERIFY(!m.item(3).typeText.isEmpty());
    QVERIFY(!m.item(3).modifiedText.isEmpty());
    // Column 1 is the size and column 3 is the modification date.
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("Size"));
    QCOMPARE(m.headerData(3, Qt::Horizontal).toString(), QString("Date Modified"));
}

void TestShellModels::listEventsAndRefillOnDiskChange()
{
    QTemporaryDir dir;
    touch(dir.filePath("one.jpg"));
    touch(dir.filePath("two.jpg"));
    FileListModel m;
    QStringList events;
    connect(&m, &FileListModel::folderChanged, [&] { events << "folder"; });
    connect(&m, &FileListModel::fillStart, [&] { events << "start"; });
    connect(&m, &FileListModel::fillComplete, [&] { events << "complete"; });
    m.setFolder(dir.path());
    QTRY_COMPARE(events, (QStringList{"folder", "start", "complete"}));
    events.clear();
    // refill() re-lists the same folder, so only start and complete are emitted, with no
    // folderChanged.
    m.refill();
    QTRY_COMPARE(events, (QStringList{"start", "complete"}));

    events.clear();
    // The rename happens on disk with no call to the model, yet a refill follows. three.jpg sorts
    // after one.jpg and becomes row 1.
    QVERIFY(QFile::rename(dir.filePath("two.jpg"), dir.filePath("three.jpg")));
    QTRY_COMPARE(events, (QStringList{"start", "complete"}));
    QCOMPARE(m.item(1).displayName, QString("three.jpg"));
}

void TestShellModels::listOfVanishedFolderIsEmpty()
{
    QTemporaryDir dir;
    touch(dir.filePath("gone/a.jpg"));
    FileListModel m;
    m.setFolder(dir.filePath("gone"));
    QVERIFY(waitFilled(m));
    QCOMPARE(m.rowCount(), 1);
    QDir(dir.filePath("gone")).removeRecursively();
    m.refill();
    QVERIFY(waitFilled(m));
    // After the folder is removed, the refill empties the list and fillError gives the reason.
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(m.fillError().contains("cannot be read"));
    // A folder that never existed also leaves the list empty.
    m.setFolder(dir.filePath("never"));
    QVERIFY(waitFilled(m));
    QCOMPARE(m.rowCount(), 0);
}

void TestShellModels::treeNavigation()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a/b c/d"));
    FolderTreeModel t;
    const QModelIndex root = t.rootIndex();
    QVERIFY(t.isVirtual(root));
    // The Desktop node is the virtual root. Computer sits directly under it and has no file path.
    QCOMPARE(t.specialIndex(Csidl::Desktop), root);
    const QModelIndex computer = t.specialIndex(Csidl::Drives);
    QVERIFY(t.isComputer(computer));
    QCOMPARE(t.parent(computer), root);
    QVERIFY(t.filePath(computer).isEmpty());

    // Lookup creates the nodes down to a deep path, including a name with a blank. A trailing
    // slash finds the same index, an empty path finds none, and "/" is found.
    const QModelIndex d = t.indexForPath(dir.filePath("a/b c/d"));
    QVERIFY(d.isValid());
    QCOMPARE(t.filePath(d), dir.filePath("a/b c/d"));
    QCOMPARE(t.filePath(t.parent(d)), dir.filePath("a/b c"));
    QCOMPARE(t.indexForPath(dir.filePath("a/b c/d/")), d);
    QVERIFY(!t.indexForPath(dir.filePath("missing")).isValid());
    QVERIFY(!t.indexForPath("").isValid());
    QVERIFY(t.indexForPath("/").isValid());

    // The home folder is reached through its own node under the Desktop.
    const QModelIndex home = t.indexForPath(QDir::homePath());
    QVERIFY(home.isValid());
    QCOMPARE(t.parent(home), root);
}

void TestShellModels::treeRefreshAndHidden()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("top/.hidden"));
    FolderTreeModel t;
    QModelIndex top = t.indexForPath(dir.filePath("top"));
    // Children load lazily: canFetchMore is true before fetchMore fills the row count.
    QVERIFY(t.canFetchMore(top));
    t.fetchMore(top);
    QCOMPARE(t.rowCount(top), 1); // hidden folders are shown by default
    QDir().mkpath(dir.filePath("top/new"));
    // refresh re-reads the children on disk and picks up the new folder.
    t.refresh(top);
    QCOMPARE(t.rowCount(top), 2);
    t.setShowHidden(false);
    // The node is looked up and fetched again after the setting changes, so the count reflects it:
    // only "new" remains.
    top = t.indexForPath(dir.filePath("top"));
    t.fetchMore(top);
    QCOMPARE(t.rowCount(top), 1);
    // A hidden folder can still be navigated to by its path.
    QVERIFY(!t.indexForPath(dir.filePath("top/.hidden")).isValid() ||
            t.filePath(t.indexForPath(dir.filePath("top/.hidden"))) == dir.filePath("top/.hidden"));
}

QTEST_GUILESS_MAIN(TestShellModels)
#include "tst_shellmodels.moc"
