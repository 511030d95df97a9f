#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "orvane.instance", QtWarningMsg)

namespace {

constexpr char ActivateMessage[] = "activate\n";
constexpr char AcknowledgeMessage[] = "ok\n";

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    const QString name = QStringLiteral("orvane-%1-%2").arg(key).arg(getuid());
    // Both live in the user's runtime folder, so other users' copies (and
    // tests with a runtime folder of their own) never meet this one.
    const QDir dir(runtimeFolder());
    m_serverName = dir.filePath(name + QStringLiteral(".sock"));
    m_lockName = dir.filePath(name + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::AlreadyRunning()
{
    m_lock = std::make_unique<QLockFile>(m_lockName);
    // A running viewer holds its lock for days: age alone must never make it
    // stale, only a dead owner process does.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(3000);
    while (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be made here: run without single-instance protection.
            qCWarning(lcInstance) << "cannot create the instance lock" << m_lockName;
            m_lock.reset();
            return false;
        }
        if (notifyRunningInstance())
            return true;
        // The owner may still be starting (lock taken, socket not yet open),
        // or may have died a moment ago; look again until the deadline.
        if (m_lock->removeStaleLockFile())
            continue;
        if (deadline.hasExpired()) {
            qCWarning(lcInstance) << "the running instance does not answer";
            return true;
        }
        QThread::msleep(50);
    }

    // First instance. A socket file left by a killed instance would make
    // listen() fail, so clear it first: we hold the lock, nobody else owns it.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName))
        qCWarning(lcInstance) << "cannot listen on" << m_serverName << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                if (line == ActivateMessage) {
                    qCInfo(lcInstance) << "activation requested by a second start";
                    Q_EMIT activationRequested();
                }
                socket->write(AcknowledgeMessage);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    return false;
}

bool SingleInstance::notifyRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(ActivateMessage);
    if (!socket.waitForBytesWritten(1000))
        return false;
    // Wait for the answer, so the first instance has acted before we exit.
    // A hung first instance only delays us by this much.
    if (socket.waitForReadyRead(2000))
        socket.readAll();
    socket.disconnectFromServer();
    return true;
}
