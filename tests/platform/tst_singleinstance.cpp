// Starts the real viewer more than once and checks that only the first copy
// runs, that later starts bring it forward and hand it the picture they were
// given, and that a killed first copy leaves nothing behind that stops the
// next start. Without a runtime folder the lock and socket go to a folder
// only this user can enter. The running copy takes one short line from a
// caller and drops callers that send garbage, too much or nothing.
#include "inifile.h"
#include "singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The mode bits of path itself (a link is not followed), or -1.
int modeOf(const QString &path)
{
    // lstat, not stat, so a link reports its own mode rather than its target's. That way a link to
    // a private folder cannot pass for one.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Masking with 07777 drops the file-type bits but keeps the permission, setuid, setgid and
    // sticky bits, so a private folder reads exactly 0700 and not 040700.
    return int(st.st_mode & 07777);
}

// Restores an environment variable when the test ends.
class EnvGuard
{
public:
    // m_set is kept apart from the value because qgetenv gives an empty array both for an unset
    // variable and for one set to empty.
    explicit EnvGuard(const char *name)
        : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    // Runs even when a QVERIFY returns early, so a failed test does not leave its runtime,
    // temporary or cache folder in the process environment.
    ~EnvGuard()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept; every caller here passes a string literal, which outlives the
    // guard.
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

} // namespace

// Some tests launch the built viewer as a child process through start(). Others build
// SingleInstance objects in this process, pointed at the test's temporary folder.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondStartActivatesFirstAndExits();
    void startsOnItsPathAndTakesASecondStartsPath();
    void messages_data();
    void messages();
    void secondStartPassesAnyName();
    void killedFirstInstanceIsRecovered();
    void terminationClosesAndWritesSettings();
    void withoutRuntimeFolderUsesPrivateFolder_data();
    void withoutRuntimeFolderUsesPrivateFolder();
    void withoutRuntimeFolderOpenFolderIsPassedOver();

private:
    std::unique_ptr<QProcess> start(const QStringList &args = {}, bool runtimeFolder = true,
                                    const QString &workingFolder = QString());
    bool waitUntilListening(QProcess &p, const QString &folder = QString());
    static bool waitForText(QProcess &p, const QByteArray &text, int ms);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_running;
};

void TestSingleInstance::init()
{
    // A new temporary folder for each test, so a lock or socket left by one test never meets the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkdir("run");
    // Owner-only, as a runtime folder is. withoutRuntimeFolderUsesPrivateFolder shows that an open
    // one is passed over.
    QFile::setPermissions(m_dir->filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSingleInstance::cleanup()
{
    for (QProcess *p : m_running) {
        // kill, not terminate, with a bounded wait, so a viewer that hangs cannot stall cleanup.
        // Any lock it leaves goes away with the folder.
        p->kill();
        p->waitForFinished(3000);
        delete p;
    }
    m_running.clear();
}

// Sets only the environment and the program; it does not wait, so callers follow with
// waitForStarted or waitForFinished.
std::unique_ptr<QProcess> TestSingleInstance::start(const QStringList &args, bool runtimeFolder,
                                                    const QString &workingFolder)
{
    auto p = std::make_unique<QProcess>();
    if (!workingFolder.isEmpty())
        p->setWorkingDirectory(workingFolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (runtimeFolder) {
        // With runtimeFolder false, XDG_RUNTIME_DIR is removed, and TMPDIR and XDG_CACHE_HOME
        // point inside the temporary folder, so the fallback places also stay there.
        env.insert("XDG_RUNTIME_DIR", m_dir->filePath("run"));
    } else {
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", m_dir->filePath("tmp"));
        env.insert("XDG_CACHE_HOME", m_dir->filePath("cache"));
    }
    env.insert("ORVANE_HOME", m_dir->filePath("home"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Enables the info messages of the orvane.instance category that waitForText looks for. Qt
    // logs them to stderr, which the merged channels let readAll see.
    env.insert("QT_LOGGING_RULES", "orvane.instance.info=true");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(ORVANE_BIN_DIR "/Orvane"), args);
    return p;
}

// Polls every 50 ms for up to 10 s for a *.sock entry in folder, which defaults to run/.
bool TestSingleInstance::waitUntilListening(QProcess &p, const QString &folder)
{
    QElapsedTimer t;
    t.start();
    const QDir run(folder.isEmpty() ? m_dir->filePath("run") : folder);
    while (t.elapsed() < 10000) {
        // A viewer that has already exited fails at once instead of after the full 10 s.
        if (p.state() != QProcess::Running)
            return false;
        // QDir::System is needed because QDir lists sockets only under that filter.
        if (!run.entryList({"*.sock"}, QDir::System).isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Output read here is consumed, so a later call does not see text that an earlier call already
// read.
bool TestSingleInstance::waitForText(QProcess &p, const QByteArray &text, int ms)
{
    QElapsedTimer t;
    t.start();
    QByteArray seen;
    while (t.elapsed() < ms) {
        p.waitForReadyRead(50);
        // Searches everything seen so far, because one message can be split across two reads.
        seen += p.readAll();
        if (seen.contains(text))
            return true;
    }
    return false;
}

void TestSingleInstance::secondStartActivatesFirstAndExits()
{
    auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilListening(*first));

    // A path that names nothing only wakes the first.
    auto second = start({m_dir->filePath("some picture.jpg")});
    // The second start must end by itself, with code 0, and not stay running as another viewer.
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // The first copy's log has to show the activation; it must also keep running.
    QVERIFY(waitForText(*first, "activation requested", 5000));
    QCOMPARE(first->state(), QProcess::Running);

    // Handed to m_running so cleanup kills it.
    m_running << first.release();
}

// The saved last folder (DPath in INTERFACE of Rec.ini) shows which file was opened. Given a file
// and a folder, the first start opens the file's folder pics/a. A relative path given to a second
// start arrives made absolute against that start's working folder.
void TestSingleInstance::startsOnItsPathAndTakesASecondStartsPath()
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The same picture goes into two folders, so only the saved folder tells the two apart.
    for (const char *name : {"a", "b"}) {
        QVERIFY(QDir(m_dir->path()).mkpath(QString("pics/%1").arg(name)));
        QVERIFY(picture.save(m_dir->filePath(QString("pics/%1/p.png").arg(name))));
    }
    auto lastFolder = [this] {
        IniFile ini(m_dir->filePath("home/Rec.ini"));
        ini.load();
        // Read after the viewer has exited. "?" comes back if the key is missing, and no expected
        // path equals it.
        return ini.readString("INTERFACE", "DPath", "?");
    };
    auto stop = [](QProcess &p) {
        QTest::qWait(500); // past the first activation
        // terminate, not kill, since the settings are only written on a normal end; see
        // terminationClosesAndWritesSettings.
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    };

    auto first = start({m_dir->filePath("pics/a/p.png"), m_dir->filePath("pics/b")});
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilListening(*first));
    stop(*first);
    QCOMPARE(lastFolder(), m_dir->filePath("pics/a"));

    // A relative path is the second start's own; the first is handed it whole.
    auto again = start();
    QVERIFY(again->waitForStarted());
    QVERIFY(waitUntilListening(*again));
    auto second = start({"p.png"}, true, m_dir->filePath("pics/b"));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    // The quote followed by the absolute pics/b/p.png shows the path was resolved before sending,
    // not in the first copy's working folder.
    QVERIFY(waitForText(
        *again, "open requested: \"" + QFile::encodeName(m_dir->filePath("pics/b/p.png")), 5000));
    stop(*again);
    QCOMPARE(lastFolder(), m_dir->filePath("pics/b"));
}

void TestSingleInstance::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("activated");
    QTest::addColumn<QString>("opened");
    // One line ending in \n: "activate", or "open " and a percent-encoded absolute path. In the
    // "open" row, %20 gives a space, %0A a newline and %25 a percent sign, so "/pics/a b\nc%.png"
    // arrives and "ok\n" comes back. A relative path, %00, bytes that are no command, no line end,
    // 64 KiB, or nothing all get no answer and no signal.
    QTest::newRow("come forward") << QByteArray("activate\n") << true << "";
    QTest::newRow("open") << QByteArray("open /pics/a%20b%0Ac%25.png\n") << true
                          << "/pics/a b\nc%.png";
    QTest::newRow("open, relative") << QByteArray("open pics/a.png\n") << false << "";
    QTest::newRow("open, zero byte") << QByteArray("open /pics/a%00.png\n") << false << "";
    QTest::newRow("garbage") << QByteArray("\x01\xff\n") << false << "";
    QTest::newRow("no line end") << QByteArray("activate") << false << "";
    // "open /" plus 65536 bytes makes a single line of 65542 bytes.
    QTest::newRow("too long") << ("open /" + QByteArray(64 * 1024, 'a') + "\n") << false << "";
    QTest::newRow("nothing") << QByteArray() << false << "";
}

void TestSingleInstance::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, activated);
    QFETCH(QString, opened);
    const EnvGuard runtime("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("run")));
    // The instance runs in this process as the server, for as long as the guard holds the runtime
    // folder.
    SingleInstance instance(QStringLiteral("test-messages"));
    // With nobody listening, alreadyRunning() returns false, and this instance is then reachable
    // through serverName().
    QVERIFY(!instance.alreadyRunning());
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    QSignalSpy opens(&instance, &SingleInstance::openRequested);

    QLocalSocket caller;
    caller.connectToServer(instance.serverName());
    QVERIFY(caller.waitForConnected(1000));
    caller.write(message);
    // Every caller is let go: answered, or dropped.
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    // qWait runs this thread's event loop, which the in-process server needs to read and answer.
    // The rows that never send a full line pass only if the server closes them within the 6 s.
    while (caller.state() == QLocalSocket::ConnectedState && t.elapsed() < 6000) {
        QTest::qWait(20);
        answer += caller.readAll();
    }
    // Rejected callers too must end unconnected: the server closes every connection.
    QCOMPARE(caller.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(answer, activated ? QByteArray("ok\n") : QByteArray());
    // Exact counts, so one message must not fire a signal twice.
    QCOMPARE(activations.size(), activated ? 1 : 0);
    QCOMPARE(opens.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(opens.at(0).at(0).toString(), opened);
}

void TestSingleInstance::secondStartPassesAnyName()
{
    const EnvGuard runtime("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("run")));
    SingleInstance first(QStringLiteral("test-names"));
    QVERIFY(!first.alreadyRunning());
    QSignalSpy opens(&first, &SingleInstance::openRequested);
    // The name holds a newline, a space, a percent sign, a non-ASCII letter and quotes; every one
    // has to survive the trip unchanged.
    const QString name = QStringLiteral("/pics/line\nbreak 100% ü \"q\".png");
    bool running = false;
    // The second start waits for the answer, which needs this thread's loop.
    std::thread second([&running, name] {
        // Same key as first, so this instance finds first running and passes the name to it.
        SingleInstance other(QStringLiteral("test-names"));
        running = other.alreadyRunning(name);
    });
    // QTRY_COMPARE keeps the event loop running while it waits, which lets first answer the
    // thread.
    QTRY_COMPARE(opens.size(), 1);
    // running is read only after join, so the thread's write to it is seen.
    second.join();
    QVERIFY(running);
    QCOMPARE(opens.at(0).at(0).toString(), name);
}

void TestSingleInstance::killedFirstInstanceIsRecovered()
{
    auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilListening(*first));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    // The dead copy's lock and socket are still there.
    QVERIFY(
        !QDir(m_dir->filePath("run")).entryList({"*.lock"}, QDir::Files | QDir::Hidden).isEmpty());

    auto next = start();
    QVERIFY(next->waitForStarted());
    QVERIFY(waitUntilListening(*next));
    // Still running 1.5 s later means next took over as the first copy instead of exiting as a
    // second start.
    QTest::qWait(1500);
    QCOMPARE(next->state(), QProcess::Running);

    // And it is a proper first copy: a further start reaches it.
    auto another = start();
    // A further start must hand its activation to next and exit with code 0.
    QVERIFY(another->waitForFinished(10000));
    QCOMPARE(another->exitCode(), 0);
    QVERIFY(waitForText(*next, "activation requested", 5000));
    m_running << next.release();
}

void TestSingleInstance::terminationClosesAndWritesSettings()
{
    auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilListening(*first));
    QTest::qWait(300); // past the first activation
    first->terminate();
    QVERIFY(first->waitForFinished(10000));
    // NormalExit: SIGTERM leads to an orderly exit, not a death by the signal, and both settings
    // files are written.
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QVERIFY(QFile::exists(m_dir->filePath("home/Rec.ini")));
    QVERIFY(QFile::exists(m_dir->filePath("home/His.hi")));
}

void TestSingleInstance::withoutRuntimeFolderUsesPrivateFolder_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<bool>("runtimeSet");
    // inTheWay is what already sits at TMPDIR/orvane-<uid>: nothing, a folder open to all (0777)
    // or to the group (0750), a link to a private folder, a plain file, or another user's folder.
    // runtimeSet adds a runtime folder open to all.
    QTest::newRow("nothing there") << "" << false;
    QTest::newRow("a folder open to all") << "open" << false;
    QTest::newRow("a folder open to the group") << "group" << false;
    QTest::newRow("a link to a private folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("runtime folder open to all") << "" << true;
    // Only root can give a folder to another owner.
    if (geteuid() == 0)
        QTest::newRow("a folder of another user") << "other" << false;
}

void TestSingleInstance::withoutRuntimeFolderUsesPrivateFolder()
{
    QFETCH(QString, inTheWay);
    QFETCH(bool, runtimeSet);
    // Unlike start(), this test changes the environment of the test process itself, so all three
    // variables are put back afterwards.
    const EnvGuard runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR"), cache("XDG_CACHE_HOME");
    QVERIFY(QDir(m_dir->path()).mkpath("tmp"));
    QVERIFY(QDir(m_dir->path()).mkpath("elsewhere"));
    // elsewhere is the private target of the "link" row; it must stay empty, which shows the link
    // was not followed.
    QFile::setPermissions(m_dir->filePath("elsewhere"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath("cache")));
    if (runtimeSet) {
        QVERIFY(QDir(m_dir->path()).mkpath("openrun"));
        QVERIFY(::chmod(QFile::encodeName(m_dir->filePath("openrun")).constData(), 0777) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("openrun")));
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The usual fallback place; for uid 1000 it is <tmp>/orvane-1000.
    const QString expected = m_dir->filePath(QString("tmp/orvane-%1").arg(getuid()));
    const QByteArray place = QFile::encodeName(expected);
    if (inTheWay == "open" || inTheWay == "group" || inTheWay == "other") {
        QVERIFY(QDir().mkdir(expected));
        QVERIFY(::chmod(place.constData(), inTheWay == "group" ? 0750 : 0777) == 0);
        if (inTheWay == "other") {
            QVERIFY(::chmod(place.constData(), 0700) == 0);
            // After 0777 and then 0700, only the different owner set here keeps the folder
            // unusable.
            QVERIFY(::chown(place.constData(), 65534, 65534) == 0);
        }
    } else if (inTheWay == "link") {
        QVERIFY(QFile::link(m_dir->filePath("elsewhere"), expected));
    } else if (inTheWay == "file") {
        QFile f(expected);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // The data tag gives each row its own key, so no two rows share lock or socket names.
    SingleInstance instance(QStringLiteral("test-%1").arg(QTest::currentDataTag()));
    QVERIFY(!instance.alreadyRunning());
    // The lock and the socket must lie in one folder; the lock file's path shows which.
    const QString folder = QFileInfo(instance.lockFileName()).absolutePath();
    QCOMPARE(QFileInfo(instance.serverName()).absolutePath(), folder);
    QVERIFY(QFile::exists(instance.lockFileName()));
    // The folder used is a real folder of this user's, closed to others.
    QCOMPARE(modeOf(folder), 0700);
    QVERIFY(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
    QCOMPARE(QFileInfo(folder).ownerId(), uint(getuid()));
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    if (inTheWay.isEmpty()) {
        QCOMPARE(folder, expected);
    } else {
        // Whatever was in the way is left alone and holds nothing of ours;
        // the user's cache folder serves instead.
        QCOMPARE(folder, m_dir->filePath("cache/orvane/instance"));
        QVERIFY(QDir(m_dir->filePath("elsewhere")).isEmpty(all));
        if (inTheWay != "file")
            QVERIFY(QDir(expected).isEmpty(all));
    }
    // The open runtime folder is passed over: nothing of the instance is put into it.
    QVERIFY(QDir(m_dir->filePath("openrun")).isEmpty(all));
}

void TestSingleInstance::withoutRuntimeFolderOpenFolderIsPassedOver()
{
    // Another user could have made the usual place open to all and put a
    // lock there: the viewer neither ends nor uses it.
    QVERIFY(QDir(m_dir->path()).mkpath("tmp"));
    const QString open = m_dir->filePath(QString("tmp/orvane-%1").arg(getuid()));
    QVERIFY(QDir().mkdir(open));
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
    // The key of the real viewer; only the file name of its lock path is used, so the planted lock
    // has exactly the name the viewer would use.
    SingleInstance planted(QString::fromLatin1(OrvaneInstanceKey));
    const QString plantedLock = QDir(open).filePath(QFileInfo(planted.lockFileName()).fileName());
    {
        QFile lock(plantedLock);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // getppid names a process that lives through the whole test, so the planted lock does not
        // belong to a dead process.
        lock.write(QByteArray::number(getppid()) + "\nOrvane\nhost\n");
    }

    // Without a runtime folder, so the viewer falls back and has to reject the planted place.
    auto first = start({}, false);
    QVERIFY(first->waitForStarted());
    const QString used = m_dir->filePath("cache/orvane/instance");
    // Waits in the cache fallback folder, not in run/.
    QVERIFY(waitUntilListening(*first, used));
    QCOMPARE(modeOf(used), 0700);

    // The second start finds the first through the same fallback.
    auto second = start({}, false);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(waitForText(*first, "activation requested", 5000));
    QCOMPARE(first->state(), QProcess::Running);
    // The open folder still holds the planted lock and nothing else: neither copy removed it or
    // added anything there.
    QCOMPARE(
        QDir(open).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QFileInfo(plantedLock).fileName()});
    m_running << first.release();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
