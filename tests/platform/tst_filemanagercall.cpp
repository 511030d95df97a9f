// Asking the desktop's file manager for an item's properties: the answer is
// waited for with events handled, so a file manager that answers late (here
// one served by this very thread) neither holds the program up nor is taken
// for none. Needs a session bus of its own (dbus-run-session).
#include "desktopapps.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList asked;
public Q_SLOTS:
    void ShowItemProperties(const QStringList &uris, const QString &) { asked << uris; }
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
    FakeFileManager fake;
    QVERIFY(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                 QDBusConnection::ExportAllSlots));
    QVERIFY(other.registerService(service));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(showPropertiesInFileManager(QStringLiteral("/tmp/some picture.png")));
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(fake.asked,
             QStringList{QUrl::fromLocalFile(QStringLiteral("/tmp/some picture.png")).toString()});
    other.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

QTEST_GUILESS_MAIN(TestFileManagerCall)
#include "tst_filemanagercall.moc"
