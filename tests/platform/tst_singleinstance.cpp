// Starts the real viewer more than once and checks that only the first copy
// runs, that later starts bring it forward, and that a killed first copy
// leaves nothing behind that stops the next start.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondStartActivatesFirstAndExits();
    void killedFirstInstanceIsRecovered();
    void terminationClosesAndWritesSettings();

private:
    std::unique_ptr<QProcess> start(const QStringList &args = {});
    bool waitUntilListening(QProcess &p);
    static bool waitForText(QProcess &p, const QByteArray &text, int ms);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_running;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkdir("run");
    QFile::setPermissions(m_dir->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSingleInstance::cleanup()
{
    for (QProcess *p : m_running) {
        p->kill();
        p->waitForFinished(3000);
        delete p;
    }
    m_running.clear();
}

std::unique_ptr<QProcess> TestSingleInstance::start(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_dir->filePath("run"));
    env.insert("ORVANE_HOME", m_dir->filePath("home"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "orvane.instance.info=true");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(ORVANE_BIN_DIR "/Orvane"), args);
    return p;
}

bool TestSingleInstance::waitUntilListening(QProcess &p)
{
    QElapsedTimer t;
    t.start();
    const QDir run(m_dir->filePath("run"));
    while (t.elapsed() < 10000) {
        if (p.state() != QProcess::Running)
            return false;
        if (!run.entryList({"*.sock"}, QDir::System).isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

bool TestSingleInstance::waitForText(QProcess &p, const QByteArray &text, int ms)
{
    QElapsedTimer t;
    t.start();
    QByteArray seen;
    while (t.elapsed() < ms) {
        p.waitForReadyRead(50);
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

    // Arguments to a second start are ignored; it only wakes the first.
    auto second = start({m_dir->filePath("some picture.jpg")});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(waitForText(*first, "activation requested", 5000));
    QCOMPARE(first->state(), QProcess::Running);

    m_running << first.release();
}

void TestSingleInstance::killedFirstInstanceIsRecovered()
{
    auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilListening(*first));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    // The dead copy's lock and socket are still there.
    QVERIFY(!QDir(m_dir->filePath("run")).entryList({"*.lock"}, QDir::Files | QDir::Hidden).isEmpty());

    auto next = start();
    QVERIFY(next->waitForStarted());
    QVERIFY(waitUntilListening(*next));
    QTest::qWait(1500);
    QCOMPARE(next->state(), QProcess::Running);

    // And it is a proper first copy: a further start reaches it.
    auto another = start();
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
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QVERIFY(QFile::exists(m_dir->filePath("home/Rec.ini")));
    QVERIFY(QFile::exists(m_dir->filePath("home/His.hi")));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
