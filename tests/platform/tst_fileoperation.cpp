/*
 * Tests FileOperation's copy, move, remove-to-trash-or-for-good and rename on real files inside
 * QTemporaryDir folders, checking results on disk and in the returned FileOpResult (ok, errors
 * with path and reason, cancelled, created). Behaviour is steered through FileOpHooks: a conflict
 * callback whose ConflictAnswer decides each clash, a progress callback whose false return
 * cancels, and copyInsteadOfRename, which makes a move go by copy and delete even on one device. A
 * scoped FileSizeLimit is held only while the operation runs, so later reads are not limited.
 * initTestCase points XDG_DATA_HOME and HOME into m_home, and every trash test relies on that.
 */
#include "fileoperation.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Each _data slot feeds rows to the slot of the same name without the suffix; m_home exists for
// the whole run and holds the data folder the trash is made in.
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
    void fullDiskKeepsEveryFile_data();
    void fullDiskKeepsEveryFile();
    void linksAreReplacedNotWrittenThrough_data();
    void linksAreReplacedNotWrittenThrough();
    void deleteRemovesLinksNotTheirContent();
    void folderIntoItselfIsRefused_data();
    void folderIntoItselfIsRefused();
    void moveOntoItselfThroughLinkKeepsItem();
    void specialFilesAreSkippedAndReported_data();
    void specialFilesAreSkippedAndReported();
    void namesThatAreNotUtf8AreCopied();
    void vanishedItemIsReportedOthersDone();
    void deleteToTrashAndForGood();
    void trashIsMadeWhenTheDataFolderIsMissing();
    void rename_data();
    void rename();

private:
    static void write(const QString &path, const QByteArray &data);
    static QByteArray read(const QString &path);
    static bool isLink(const QString &path) { return QFileInfo(path).isSymLink(); }
    static bool occupied(const QString &path);
    static QByteArray readRaw(const QByteArray &path);
    static QList<QByteArray> rawNames(const QByteArray &folder);
    QTemporaryDir m_home;
};

void TestFileOperation::write(const QString &path, const QByteArray &data)
{
    // Parent folders are made first so nested paths such as "album/deeper/.hidden" can be written
    // in one call; a failed QVERIFY here returns from this helper only, and the calling test goes
    // on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray TestFileOperation::read(const QString &path)
{
    QFile f(path);
    // "<missing>" lets absence be compared like content in QCOMPARE; a file that really held those
    // bytes would look the same.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Whether anything, even a dangling link, has this name.
bool TestFileOperation::occupied(const QString &path)
{
    struct stat st = {};
    // lstat does not follow links, so a dangling link counts as present here, unlike
    // QFileInfo::exists.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Raw byte paths, for names QString cannot hold.
QByteArray TestFileOperation::readRaw(const QByteArray &path)
{
    // A plain byte path is opened directly, so names that are not valid UTF-8 never pass through
    // QString.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    // One read of at most 4096 bytes is enough for the one-byte contents these tests write.
    QByteArray data(4096, 0);
    const ssize_t n = ::read(fd, data.data(), data.size());
    ::close(fd);
    // read returns -1 on failure; clamping to 0 gives an empty array rather than a negative
    // resize.
    data.resize(std::max<ssize_t>(n, 0));
    return data;
}

QList<QByteArray> TestFileOperation::rawNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        // An unopenable folder yields an empty list; "." and ".." are dropped so only real entries
        // are compared.
        while (const dirent *e = ::readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(dir);
    }
    // readdir order is unspecified, so the names are sorted to compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void TestFileOperation::initTestCase()
{
    // The trash goes into this test's own data folder.
    QDir().mkpath(m_home.filePath("data"));
    // Must run before any test that trashes: the trash then lands in m_home/data/Trash, and HOME
    // points into the same temporary tree.
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    qputenv("HOME", m_home.path().toUtf8());
}

void TestFileOperation::copyFilesAndFolders()
{
    QTemporaryDir src, dst;
    // Source totals 7 bytes: "AAAA" (4) + "BB" (2) + "H" (1), which is what the progress callback
    // must report as both done and total.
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
    // No conflict callback is given because the target is empty; the progress callback returns
    // true so the copy never cancels.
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
    // Times are compared in whole seconds, so the copy must keep the source's modification time,
    // set ten days back.
    QCOMPARE(QFileInfo(dst.filePath("a.jpg")).lastModified().toSecsSinceEpoch(),
             old.toSecsSinceEpoch());
    QCOMPARE(total, 7);
    QCOMPARE(lastDone, 7);
    // created lists only the two top-level items, not the files nested inside album.
    QCOMPARE(r.created, (QStringList{dst.filePath("a.jpg"), dst.filePath("album")}));
}

void TestFileOperation::copyOntoItselfMakesCopyNames()
{
    QTemporaryDir dir;
    write(dir.filePath("photo.jpg"), "P");
    FileOperation op;
    // Copying into the source's own folder makes "photo (copy).jpg"; the second copy of the same
    // file finds that name taken and gets "(copy 2)".
    QVERIFY(op.copy({dir.filePath("photo.jpg")}, dir.path()).ok());
    QVERIFY(op.copy({dir.filePath("photo.jpg")}, dir.path()).ok());
    QCOMPARE(read(dir.filePath("photo (copy).jpg")), QByteArray("P"));
    QCOMPARE(read(dir.filePath("photo (copy 2).jpg")), QByteArray("P"));
    QCOMPARE(uniqueCopyName(dir.path(), "noext"), dir.filePath("noext (copy)"));
    // A name starting with a dot is treated as having no extension, so "(copy)" goes after
    // ".bashrc", not before it.
    QCOMPARE(uniqueCopyName(dir.path(), ".bashrc"), dir.filePath(".bashrc (copy)"));
}

void TestFileOperation::conflicts_data()
{
    // Answers are consumed in asking order; answers.value past the end returns 0, cast to
    // ConflictAnswer.
    QTest::addColumn<QList<int>>("answers");      // ConflictAnswer per question
    QTest::addColumn<QByteArrayList>("expected"); // content of x, y, z in the target
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("cancelled");
    using A = ConflictAnswer;
    // x and y exist in the target and z does not, so at most two questions come up and z is always
    // copied unless cancelled.
    QTest::newRow("replace each") << QList<int>{int(A::Replace), int(A::Replace)}
                                  << QByteArrayList{"new x", "new y", "new z"} << 2 << false;
    QTest::newRow("skip first") << QList<int>{int(A::Skip), int(A::Replace)}
                                << QByteArrayList{"old x", "new y", "new z"} << 2 << false;
    QTest::newRow("replace all asks once")
        << QList<int>{int(A::ReplaceAll)} << QByteArrayList{"new x", "new y", "new z"} << 1
        << false;
    // SkipAll given for x also covers y without a second question, leaving both old.
    QTest::newRow("skip all asks once")
        << QList<int>{int(A::SkipAll)} << QByteArrayList{"old x", "old y", "new z"} << 1 << false;
    // Cancel at x stops before y and z: x and y keep their old content and z is never written.
    QTest::newRow("cancel stops the rest")
        << QList<int>{int(A::Cancel)} << QByteArrayList{"old x", "old y", "<missing>"} << 1 << true;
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
    FileOperation op(
        {[&](const QString &, const QString &) { return ConflictAnswer(answers.value(asked++)); },
         {}});
    const FileOpResult r =
        op.copy({src.filePath("x"), src.filePath("y"), src.filePath("z")}, dst.path());
    QCOMPARE(asked, questions);
    QCOMPARE(r.cancelled, cancelled);
    QCOMPARE(read(dst.filePath("x")), expected[0]);
    QCOMPARE(read(dst.filePath("y")), expected[1]);
    QCOMPARE(read(dst.filePath("z")), expected[2]);
    // Counting files, hidden ones included, checks that no temporary or partial files were left: 2
    // when z never arrived, otherwise 3.
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden).size(),
             expected[2] == "<missing>" ? 2 : 3);
}

void TestFileOperation::cancelHalfWayKeepsTarget()
{
    QTemporaryDir src, dst;
    // 5 << 20 is 5 MiB; the progress callback returns false once done reaches 2 << 20 (2 MiB), so
    // the copy stops partway through the file.
    write(src.filePath("big.tif"), QByteArray(5 << 20, 'n'));
    write(dst.filePath("big.tif"), "the old picture");
    FileOperation op({[](const QString &, const QString &) { return ConflictAnswer::Replace; },
                      [](qint64 done, qint64, const QString &) { return done < (2 << 20); }});
    const FileOpResult r = op.copy({src.filePath("big.tif")}, dst.path());
    QVERIFY(r.cancelled);
    // Although the answer was Replace, the old target must survive a cancelled copy, with no
    // partial file beside it.
    QCOMPARE(read(dst.filePath("big.tif")), QByteArray("the old picture"));
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"big.tif"}); // no leftovers
}

void TestFileOperation::moveSameDevice()
{
    // Both folders sit in one QTemporaryDir, so the move can be a rename on one file system.
    QTemporaryDir dir;
    write(dir.filePath("from/a.jpg"), "A");
    write(dir.filePath("from/sub/b.jpg"), "B");
    QDir().mkpath(dir.filePath("to"));
    FileOperation op;
    QVERIFY(
        op.move({dir.filePath("from/a.jpg"), dir.filePath("from/sub")}, dir.filePath("to")).ok());
    QCOMPARE(read(dir.filePath("to/a.jpg")), QByteArray("A"));
    QCOMPARE(read(dir.filePath("to/sub/b.jpg")), QByteArray("B"));
    QVERIFY(!QFileInfo::exists(dir.filePath("from/a.jpg")));
    QVERIFY(!QFileInfo::exists(dir.filePath("from/sub")));
}

void TestFileOperation::moveAcrossDevices()
{
    QTemporaryDir dir;
    struct stat a = {}, b = {};
    // The test needs the temporary folder and /dev/shm on different devices; if either stat fails
    // or st_dev matches, there is nothing to move across.
    if (stat(QFile::encodeName(dir.path()), &a) != 0 || stat("/dev/shm", &b) != 0 ||
        a.st_dev == b.st_dev)
        QSKIP("no second file system to move to");
    // The XXXXXX template makes QTemporaryDir pick a unique name under /dev/shm and remove it
    // afterwards.
    QTemporaryDir other("/dev/shm/orvane-test-XXXXXX");
    write(dir.filePath("tree/one.jpg"), "1");
    write(dir.filePath("tree/two/two.jpg"), "22");
    FileOperation op;
    QVERIFY(op.move({dir.filePath("tree")}, other.path()).ok());
    QCOMPARE(read(other.filePath("tree/two/two.jpg")), QByteArray("22"));
    QVERIFY(!QFileInfo::exists(dir.filePath("tree")));
}

void TestFileOperation::fullDiskKeepsEveryFile_data()
{
    QTest::addColumn<bool>("moving");
    QTest::addColumn<bool>("replacing"); // an older file of that name is in the target
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file"); // the file inside item
    QTest::addColumn<int>("size");
    // 1000 bytes stay in the write buffer until the commit; 100000 bytes go
    // to the disk while copying.
    QTest::newRow("copy, small") << false << false << "a.jpg"
                                 << "a.jpg" << 1000;
    QTest::newRow("copy, small, replace") << false << true << "a.jpg"
                                          << "a.jpg" << 1000;
    QTest::newRow("copy, large, replace") << false << true << "a.jpg"
                                          << "a.jpg" << 100000;
    QTest::newRow("move across devices") << true << false << "a.jpg"
                                         << "a.jpg" << 1000;
    QTest::newRow("move across devices, replace") << true << true << "a.jpg"
                                                  << "a.jpg" << 1000;
    QTest::newRow("move folder across devices") << true << false << "tree"
                                                << "tree/a.jpg" << 1000;
}

void TestFileOperation::fullDiskKeepsEveryFile()
{
    QFETCH(bool, moving);
    QFETCH(bool, replacing);
    QFETCH(QString, item);
    QFETCH(QString, file);
    QFETCH(int, size);
    QTemporaryDir src, dst;
    const QByteArray data(size, 'n');
    write(src.filePath(file), data);
    if (replacing)
        write(dst.filePath(file), "the old picture");
    FileOpHooks hooks;
    hooks.askConflict = [](const QString &, const QString &) { return ConflictAnswer::Replace; };
    // Forcing copy and delete lets the move rows run the cross-device path without needing a
    // second file system.
    hooks.copyInsteadOfRename = true;
    FileOperation op(hooks);
    FileOpResult r;
    {
        // The limit lives only in this block, so the checks below read and list files without it.
        FileSizeLimit full(512);
        r = moving ? op.move({src.filePath(item)}, dst.path())
                   : op.copy({src.filePath(item)}, dst.path());
    }
    QVERIFY(!r.ok());
    QVERIFY(!r.errors.first().reason.isEmpty());
    // Whatever failed, the source keeps its full content and the target holds either its earlier
    // file or nothing.
    QCOMPARE(read(src.filePath(file)), data);
    QCOMPARE(read(dst.filePath(file)),
             replacing ? QByteArray("the old picture") : QByteArray("<missing>"));
    const QStringList left =
        QDir(QFileInfo(dst.filePath(file)).path()).entryList(QDir::Files | QDir::Hidden);
    // The listing is of the folder that would hold the file (dst or dst/tree); a folder that was
    // never made lists as empty.
    QCOMPARE(left, replacing ? QStringList{"a.jpg"} : QStringList()); // no cut or temporary files
}

void TestFileOperation::linksAreReplacedNotWrittenThrough_data()
{
    // Four cases times three modes give twelve rows named "mode, case".
    QTest::addColumn<int>("mode");         // 0 copy, 1 move (a rename), 2 move by copy and delete
    QTest::addColumn<QString>("item");     // what is copied from src
    QTest::addColumn<QString>("linkName"); // the link in dst that is in the way
    // An empty linkTo makes the link point at the "outside" folder itself.
    QTest::addColumn<QString>("linkTo");   // where it points, in the folder "outside"
    const struct
    {
        const char *name, *item, *linkName, *linkTo;
    } cases[] = {
        {"link to a file", "a.jpg", "a.jpg", "a.jpg"},
        {"dangling link", "a.jpg", "a.jpg", "nowhere.jpg"},
        {"link to a folder", "album", "album", ""},
        {"link inside a folder that merges", "album", "album/a.jpg", "a.jpg"},
    };
    const char *modes[] = {"copy", "move", "move by copy"};
    for (const auto &c : cases)
        for (int mode = 0; mode < 3; ++mode)
            QTest::addRow("%s, %s", modes[mode], c.name)
                << mode << c.item << c.linkName << c.linkTo;
}

void TestFileOperation::linksAreReplacedNotWrittenThrough()
{
    QFETCH(int, mode);
    QFETCH(QString, item);
    QFETCH(QString, linkName);
    QFETCH(QString, linkTo);
    QTemporaryDir dir;
    write(dir.filePath("outside/a.jpg"), "outside");
    write(dir.filePath("src/a.jpg"), "new");
    write(dir.filePath("src/album/a.jpg"), "new");
    // The link's parent is made first because, in the merge case, the link sits inside dst/album.
    QDir().mkpath(QFileInfo(dir.filePath("dst/" + linkName)).path());
    QVERIFY(QFile::link(dir.filePath("outside/" + linkTo), dir.filePath("dst/" + linkName)));
    FileOpHooks hooks;
    hooks.askConflict = [](const QString &, const QString &) { return ConflictAnswer::Replace; };
    hooks.copyInsteadOfRename = mode == 2;
    FileOperation op(hooks);
    const FileOpResult r = mode == 0 ? op.copy({dir.filePath("src/" + item)}, dir.filePath("dst"))
                                     : op.move({dir.filePath("src/" + item)}, dir.filePath("dst"));
    QVERIFY2(r.ok(), r.errors.isEmpty() ? "" : qPrintable(r.errors.first().reason));
    // The file the link pointed to is untouched, and nothing appeared beside it.
    QCOMPARE(read(dir.filePath("outside/a.jpg")), QByteArray("outside"));
    // Listing outside, hidden entries included, shows that even a dangling link's target
    // (nowhere.jpg) was not created through the link.
    QCOMPARE(QDir(dir.filePath("outside"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"a.jpg"});
    // The link itself was replaced by the copy.
    QVERIFY(!isLink(dir.filePath("dst/" + linkName)));
    QVERIFY(!isLink(dir.filePath("dst/" + item)));
    const QString copied = dir.filePath(item == "album" ? "dst/album/a.jpg" : "dst/a.jpg");
    QVERIFY(!isLink(copied));
    QCOMPARE(read(copied), QByteArray("new"));
    // Only a copy keeps its source; both kinds of move must leave nothing at the old name.
    QCOMPARE(occupied(dir.filePath("src/" + item)), mode == 0);
}

void TestFileOperation::deleteRemovesLinksNotTheirContent()
{
    QTemporaryDir dir;
    write(dir.filePath("outside/a.jpg"), "outside");
    write(dir.filePath("album/b.jpg"), "B");
    // album holds a link to the outside folder, so a remove that followed links would empty
    // outside.
    QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("album/to-folder")));
    QVERIFY(QFile::link(dir.filePath("outside/a.jpg"), dir.filePath("to-file")));
    const FileOpResult r =
        FileOperation().remove({dir.filePath("album"), dir.filePath("to-file")}, false);
    QVERIFY(r.ok());
    QVERIFY(!occupied(dir.filePath("album")));
    QVERIFY(!occupied(dir.filePath("to-file")));
    QCOMPARE(read(dir.filePath("outside/a.jpg")), QByteArray("outside"));
}

void TestFileOperation::folderIntoItselfIsRefused_data()
{
    QTest::addColumn<bool>("moving");
    QTest::addColumn<QString>("into");
    // Each row targets a folder inside album, either directly or through the "shortcut" link, and
    // must give exactly one error with album untouched.
    QTest::newRow("copy into itself") << false << "album/inner";
    QTest::newRow("move into itself") << true << "album/inner";
    // "shortcut" is a link to album/inner.
    QTest::newRow("copy through a link into itself") << false << "shortcut";
    QTest::newRow("move through a link into itself") << true << "shortcut";
}

void TestFileOperation::folderIntoItselfIsRefused()
{
    QFETCH(bool, moving);
    QFETCH(QString, into);
    QTemporaryDir dir;
    write(dir.filePath("album/a.jpg"), "A");
    QDir().mkpath(dir.filePath("album/inner"));
    QVERIFY(QFile::link(dir.filePath("album/inner"), dir.filePath("shortcut")));
    FileOperation op;
    const FileOpResult r = moving ? op.move({dir.filePath("album")}, dir.filePath(into))
                                  : op.copy({dir.filePath("album")}, dir.filePath(into));
    QCOMPARE(r.errors.size(), 1);
    QCOMPARE(read(dir.filePath("album/a.jpg")), QByteArray("A"));
    // No album copy may appear inside album/inner, even partially.
    QVERIFY(!occupied(dir.filePath("album/inner/album")));
}

void TestFileOperation::moveOntoItselfThroughLinkKeepsItem()
{
    // "here" is a link to the folder that holds album: album is already there.
    QTemporaryDir dir;
    write(dir.filePath("album/a.jpg"), "A");
    // "here" points at the folder that holds album, so dir/here/album is album itself.
    QVERIFY(QFile::link(dir.path(), dir.filePath("here")));
    FileOperation op(
        {[](const QString &, const QString &) { return ConflictAnswer::ReplaceAll; }, {}});
    // With ReplaceAll on offer, moving an item onto itself must succeed without removing it, so
    // a.jpg keeps its content.
    QVERIFY(op.move({dir.filePath("album")}, dir.filePath("here")).ok());
    QCOMPARE(read(dir.filePath("album/a.jpg")), QByteArray("A"));
    QVERIFY(op.copy({dir.filePath("album")}, dir.filePath("here")).ok());
    QCOMPARE(read(dir.filePath("album/a.jpg")), QByteArray("A"));
    // Copying onto itself instead makes "album (copy)" beside the original.
    QCOMPARE(read(dir.filePath("album (copy)/a.jpg")), QByteArray("A"));
}

void TestFileOperation::specialFilesAreSkippedAndReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("socket") << "socket";
    QTest::newRow("device") << "device";
}

void TestFileOperation::specialFilesAreSkippedAndReported()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    write(dir.filePath("album/a.jpg"), "A");
    const QString special = dir.filePath("album/special");
    const QByteArray raw = QFile::encodeName(special);
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(raw.constData(), 0644), 0);
    } else if (kind == "socket") {
        // Binding a Unix socket to the path creates the socket file; closing the socket leaves
        // that file in place.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path has a fixed size, and the temporary path plus its terminator must fit in it.
        QVERIFY(size_t(raw.size()) < sizeof(address.sun_path));
        qstrcpy(address.sun_path, raw.constData());
        QCOMPARE(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(s);
    } else if (::mknod(raw.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
        // Making a device node needs privileges a test run may not have.
        QSKIP("devices cannot be made here");
    }
    for (const char *to : {"copied", "moved by copy", "moved"})
        QDir().mkpath(dir.filePath(to));

    // Run where a blocking open cannot stop the test; a writer unblocks a
    // reader that waits on the pipe.
    FileOpResult copied;
    // Opening a named pipe for reading can block until a writer appears, so the copy runs on its
    // own thread and the test waits at most 10 seconds.
    QThread *worker = QThread::create(
        [&] { copied = FileOperation().copy({dir.filePath("album")}, dir.filePath("copied")); });
    worker->start();
    const bool finished = worker->wait(QDeadlineTimer(10000));
    if (!finished) {
        ::close(::open(raw.constData(), O_WRONLY | O_NONBLOCK));
        worker->wait();
    }
    // QThread::create hands the thread to the caller, who deletes it after it has finished.
    delete worker;
    QVERIFY2(finished, "the copy blocked on a special file");
    // Exactly one error, for the special file; a.jpg beside it is copied and the special file is
    // not made in the target.
    QCOMPARE(copied.errors.size(), 1);
    QCOMPARE(copied.errors.first().path, special);
    QVERIFY(copied.errors.first().reason.contains("Special files"));
    QCOMPARE(read(dir.filePath("copied/album/a.jpg")), QByteArray("A"));
    QVERIFY(!occupied(dir.filePath("copied/album/special")));

    // A move that has to copy keeps its source when something was left out;
    // a rename takes the special file along.
    FileOpHooks byCopy;
    byCopy.copyInsteadOfRename = true;
    // A move by copy that left something out reports the error and keeps the whole source, so
    // nothing is lost.
    QCOMPARE(FileOperation(byCopy)
                 .move({dir.filePath("album")}, dir.filePath("moved by copy"))
                 .errors.size(),
             1);
    QVERIFY(occupied(special));
    QCOMPARE(read(dir.filePath("album/a.jpg")), QByteArray("A"));
    // A plain rename moves the folder as one entry, so the special file goes along and the move
    // succeeds.
    QVERIFY(FileOperation().move({dir.filePath("album")}, dir.filePath("moved")).ok());
    QVERIFY(occupied(dir.filePath("moved/album/special")));
    QVERIFY(FileOperation().remove({dir.filePath("moved/album")}, false).ok());
    QVERIFY(!occupied(dir.filePath("moved/album")));

    // A device chosen on its own.
    const FileOpResult device = FileOperation().copy({"/dev/null"}, dir.filePath("copied"));
    // /dev/null chosen directly as an item is refused the same way, and no "null" appears in the
    // target.
    QCOMPARE(device.errors.size(), 1);
    QVERIFY(device.errors.first().reason.contains("Special files"));
    QVERIFY(!occupied(dir.filePath("copied/null")));
}

void TestFileOperation::namesThatAreNotUtf8AreCopied()
{
    QTemporaryDir dir;
    // The raw byte path of the temporary folder is the base for names QString cannot hold.
    const QByteArray root = QFile::encodeName(dir.path());
    // QTemporaryDir cannot see these names to remove them.
    const auto cleanUp = qScopeGuard([&] {
        ::nftw(
            root.constData(),
            [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    });
    QVERIFY(QDir().mkpath(dir.filePath("src/album")));
    QVERIFY(QDir().mkpath(dir.filePath("copied")));
    QVERIFY(QDir().mkpath(dir.filePath("moved")));
    const QByteArray album = root + "/src/album";
    // Folder and file names here contain bytes that are not valid UTF-8, so they are made with
    // plain system calls.
    QCOMPARE(::mkdir((album + "/dir\xfe").constData(), 0755), 0);
    const QList<QPair<QByteArray, QByteArray>> files = {
        {"/bad\xff.jpg", "B"}, {"/dir\xfe/c.jpg", "C"}, {"/dir\xfe/d\xfd.jpg", "D"}};
    for (const auto &[name, data] : files) {
        const int fd =
            ::open((album + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, data.constData(), data.size()), ssize_t(data.size()));
        ::close(fd);
    }
    qint64 total = 0;
    FileOperation op({{}, [&](qint64, qint64 all, const QString &) {
                          total = all;
                          return true;
                      }});
    const FileOpResult r = op.copy({dir.filePath("src/album")}, dir.filePath("copied"));
    QVERIFY2(r.ok(), r.errors.isEmpty() ? "" : qPrintable(r.errors.first().reason));
    // Three one-byte files give a total of 3, so the progress count includes files under the
    // odd-named folder.
    QCOMPARE(total, 3);
    // Only the top level of copied/album is listed: the file and the subfolder, sorted.
    QCOMPARE(rawNames(root + "/copied/album"), (QList<QByteArray>{"bad\xff.jpg", "dir\xfe"}));
    for (const auto &[name, data] : files)
        QCOMPARE(readRaw(root + "/copied/album" + name), data);

    FileOpHooks byCopy;
    byCopy.copyInsteadOfRename = true;
    // Move by copy and delete must also read and remove these names, leaving no src/album behind.
    QVERIFY(FileOperation(byCopy).move({dir.filePath("src/album")}, dir.filePath("moved")).ok());
    QVERIFY(!occupied(dir.filePath("src/album")));
    for (const auto &[name, data] : files)
        QCOMPARE(readRaw(root + "/moved/album" + name), data);

    QVERIFY(FileOperation().remove({dir.filePath("moved/album")}, false).ok());
    QVERIFY(!occupied(dir.filePath("moved/album")));
}

void TestFileOperation::vanishedItemIsReportedOthersDone()
{
    QTemporaryDir src, dst;
    write(src.filePath("here.jpg"), "H");
    FileOperation op;
    // The missing first item is reported by its path while the second is still copied.
    const FileOpResult r =
        op.copy({src.filePath("gone.jpg"), src.filePath("here.jpg")}, dst.path());
    QCOMPARE(r.errors.size(), 1);
    QCOMPARE(r.errors.first().path, src.filePath("gone.jpg"));
    QVERIFY(!r.errors.first().reason.isEmpty());
    QCOMPARE(read(dst.filePath("here.jpg")), QByteArray("H"));

    const FileOpResult missingTarget =
        FileOperation().copy({src.filePath("here.jpg")}, dst.filePath("nope"));
    QCOMPARE(missingTarget.errors.size(), 1);
}

void TestFileOperation::deleteToTrashAndForGood()
{
    // Made under m_home so the items share a device with the trash in m_home/data.
    QTemporaryDir dir(m_home.filePath("work-XXXXXX")); // same device as the trash
    write(dir.filePath("a.jpg"), "A");
    write(dir.filePath("tree/b.jpg"), "B");
    write(dir.filePath("c.jpg"), "C");
    FileOperation op;
    FileOpResult r = op.remove({dir.filePath("a.jpg"), dir.filePath("tree")}, true);
    QVERIFY2(r.ok(), r.errors.isEmpty() ? "" : qPrintable(r.errors.first().reason));
    QVERIFY(!QFileInfo::exists(dir.filePath("a.jpg")));
    const QString trash = m_home.filePath("data/Trash/files");
    // Trashed items keep their names under Trash/files, and a folder keeps its content.
    QCOMPARE(read(trash + "/a.jpg"), QByteArray("A"));
    QCOMPARE(read(trash + "/tree/b.jpg"), QByteArray("B"));

    // Deleting for good with one missing item gives one error; c.jpg is gone and never reaches the
    // trash.
    r = FileOperation().remove({dir.filePath("c.jpg"), dir.filePath("missing.jpg")}, false);
    QCOMPARE(r.errors.size(), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("c.jpg")));
    QVERIFY(!QFileInfo::exists(trash + "/c.jpg"));
}

void TestFileOperation::trashIsMadeWhenTheDataFolderIsMissing()
{
    // A new user's data folder may not exist yet; the trash is made there,
    // never under the working folder.
    QTemporaryDir dir(m_home.filePath("fresh-XXXXXX"));
    const QString data = dir.filePath("no/data/yet");
    // This data folder does not exist yet, so the trash and its parents must be made under it.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString workingBefore = QDir::currentPath();
    // The working folder is moved into dir, so a trash made from relative paths would show up here
    // as files or info.
    QDir::setCurrent(dir.path());
    // The guard restores the working folder and initTestCase's data folder even when a check
    // returns early, so later tests see the shared trash.
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(workingBefore);
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    });
    write(dir.filePath("a.jpg"), "A");
    write(dir.filePath("b/a.jpg"), "B");
    const FileOpResult r =
        FileOperation().remove({dir.filePath("a.jpg"), dir.filePath("b/a.jpg")}, true);
    QVERIFY2(r.ok(), r.errors.isEmpty() ? "" : qPrintable(r.errors.first().reason));
    QVERIFY(!QFileInfo::exists(dir.filePath("files")));
    QVERIFY(!QFileInfo::exists(dir.filePath("info")));
    for (const char *sub : {"Trash", "Trash/files", "Trash/info"}) {
        struct stat st = {};
        QVERIFY2(::stat(QFile::encodeName(data + "/" + sub).constData(), &st) == 0, sub);
        // Trash, files and info must each have mode 0700.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    // Two items of one name both keep their place and content.
    const QStringList names = QDir(data + "/Trash/files").entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 2);
    QByteArray contents;
    for (const QString &n : names) {
        contents += read(data + "/Trash/files/" + n);
        const QByteArray info = read(data + "/Trash/info/" + n + ".trashinfo");
        // Each .trashinfo starts with its header and a Path under dir, so both original places are
        // kept.
        QVERIFY(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(dir.path())));
        QVERIFY(info.contains("\nDeletionDate="));
    }
    // Trashed names are not fixed, so contents are sorted before comparing: one "A" and one "B"
    // give "AB".
    std::sort(contents.begin(), contents.end());
    QCOMPARE(contents, QByteArray("AB"));
}

void TestFileOperation::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("afterwards"); // the file that holds "A" afterwards
    QTest::newRow("plain") << "b.jpg" << true << "b.jpg";
    // A change in letter case only must still rename.
    QTest::newRow("letter case only") << "A.JPG" << true << "A.JPG";
    QTest::newRow("same name") << "a.jpg" << true << "a.jpg";
    // A taken name is refused rather than replaced, and both files keep their content.
    QTest::newRow("existing name is not replaced") << "taken.jpg" << false << "a.jpg";
    // A name of only spaces counts as empty and is refused.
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
    // afterwards names the file that must hold "A": the new name on success, a.jpg on refusal.
    QCOMPARE(read(dir.filePath(afterwards)), QByteArray("A"));
    QCOMPARE(read(dir.filePath("taken.jpg")), QByteArray("T"));
    // Renaming a file that does not exist gives one error.
    QCOMPARE(FileOperation().rename(dir.filePath("never.jpg"), "x.jpg").errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestFileOperation)
#include "tst_fileoperation.moc"
