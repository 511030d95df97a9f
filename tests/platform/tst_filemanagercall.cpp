// Asking the desktop's file manager for an item's properties: the answer is
// waited for with events handled, so a file manager that answers late (here
// one on a thread of its own that takes its time) neither holds the program
// up nor is taken for none. Needs a session bus of its own
// (dbus-run-session).
#include "desktopapps.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
public Q_SLOTS:
    void ShowItemProperties(const QStringList &uris, const QString &)
    {
        QThread::msleep(400); // a file manager slow to answer
        QMutexLocker lock(&m_mutex);
        m_asked << uris;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_asked;
};

class TestFileManagerCall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void propertiesAnsweredOnThisThread();
};

void TestFileManagerCall::propertiesAnsweredOnThisThread()
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(service))
        QSKIP("needs a session bus without a file manager on it");
    // A connection of its own, so the call goes through the bus.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
    QThread managerThread;
    FakeFileManager fake;
    fake.moveToThread(&managerThread);
    managerThread.start();
    const auto stopThread = qScopeGuard([&managerThread] {
        managerThread.quit();
        managerThread.wait();
    });
    QVERIFY(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                 QDBusConnection::ExportAllSlots));
    QVERIFY(other.registerService(service));

    // The window's timers go on while the answer is awaited.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(showPropertiesInFileManager(QStringLiteral("/tmp/some picture.png")));
    QVERIFY(clock.elapsed() < 2500);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(fake.asked(),
             QStringList{QUrl::fromLocalFile(QStringLiteral("/tmp/some picture.png")).toString()});
    other.unregisterService(service);
    other.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

QTEST_GUILESS_MAIN(TestFileManagerCall)
#include "tst_filemanagercall.moc"
