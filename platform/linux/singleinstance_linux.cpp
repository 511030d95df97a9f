#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "orvane.instance", QtWarningMsg)

namespace {

// One line each way. "open " is followed by the path's bytes, percent
// encoded, so that any name (a line break in it too) fits on the line.
constexpr char ActivateMessage[] = "activate\n";
constexpr char OpenMessage[] = "open ";
constexpr char AcknowledgeMessage[] = "ok\n";
// The longest line a caller may send: a path of PATH_MAX bytes, each encoded.
constexpr qint64 MaxMessage = 3 * 4096 + 16;
// A caller that sends no whole line in this time is dropped.
constexpr int MessageTimeoutMs = 3000;

QByteArray requestFor(const QString &openPath)
{
    if (openPath.isEmpty())
        return ActivateMessage;
    const QByteArray line = OpenMessage + QFile::encodeName(openPath).toPercentEncoding("/") + '\n';
    // A path too long to pass still brings the running copy forward.
    return line.size() <= MaxMessage ? line : QByteArray(ActivateMessage);
}

// Whether path itself (a link is not followed) is a folder of this user's
// that nobody else may enter. Anyone who can write into the folder could put
// a lock there and make every start of the viewer end at once.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
           (st.st_mode & S_IRWXU) == S_IRWXU;
}

// Makes path as a private folder, or accepts it when it already is one.
bool makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700); // a strict umask may have taken our own rights
    else if (errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

// The folder of the lock and the socket: the runtime folder when the session
// has a private one, else a private folder of our own in the temporary
// folder, else one in the user's cache folder. Qt's own fallback for a
// missing runtime folder is not used: it would take a folder in /tmp that
// another user may have made. Empty when none can be had.
QString instanceFolder(qsizetype longestName)
{
    // The socket's whole path must fit into a socket address.
    auto fits = [longestName](const QString &dir) {
        return QFile::encodeName(dir).size() + 1 + longestName <
               qsizetype(sizeof(sockaddr_un::sun_path));
    };
    auto use = [&fits](const QString &dir, bool make) {
        if (!fits(dir))
            return false;
        if (make ? makePrivateFolder(dir) : isPrivateFolder(dir))
            return true;
        qCWarning(lcInstance) << "not a private folder, passed over:" << dir;
        return false;
    };

    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && use(runtime, false))
        return runtime;
    const QString temp =
        QDir(QDir::tempPath()).filePath(QStringLiteral("orvane-%1").arg(::getuid()));
    if (use(temp, true))
        return temp;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    const QString own = QDir(cache).filePath(QStringLiteral("orvane/instance"));
    if (QDir().mkpath(QFileInfo(own).path()) && use(own, true))
        return own;
    return QString();
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    const QString name = QStringLiteral("orvane-%1-%2").arg(key).arg(getuid());
    // Both live in a folder of this user's that nobody else can write to, so
    // other users' copies (and tests with a runtime folder of their own)
    // never meet this one.
    const QString folder = instanceFolder(QFile::encodeName(name).size() + 5);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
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

bool SingleInstance::alreadyRunning(const QString &openPath)
{
    if (m_lockName.isEmpty()) {
        qCWarning(lcInstance) << "no private folder for the instance lock";
        return false;
    }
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
        if (notifyRunningInstance(requestFor(openPath)))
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
            socket->setReadBufferSize(MaxMessage + 1);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readMessage(socket); });
            // A caller that never finishes its line is not kept.
            QTimer::singleShot(MessageTimeoutMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    });
    return false;
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= MaxMessage) {
            qCWarning(lcInstance) << "a caller's message is too long, dropped";
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(MaxMessage + 1);
    QString path;
    bool understood = line == ActivateMessage;
    if (line.startsWith(OpenMessage) && line.endsWith('\n')) {
        const QByteArray name = QByteArray::fromPercentEncoding(
            line.mid(qsizetype(sizeof(OpenMessage)) - 1).chopped(1));
        path = QFile::decodeName(name);
        understood = !name.contains('\0') && QDir::isAbsolutePath(path);
    }
    if (!understood) {
        qCWarning(lcInstance) << "a caller sent a message that is not understood, dropped";
        socket->abort();
        socket->deleteLater();
        return;
    }
    qCInfo(lcInstance) << "activation requested by a second start";
    Q_EMIT activationRequested();
    if (!path.isEmpty()) {
        qCInfo(lcInstance) << "open requested:" << path;
        Q_EMIT openRequested(path);
    }
    socket->write(AcknowledgeMessage);
    socket->flush();
    socket->disconnectFromServer();
}

bool SingleInstance::notifyRunningInstance(const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(1000))
        return false;
    // Wait for the answer, so the first instance has acted before we exit.
    // A hung first instance only delays us by this much.
    if (socket.waitForReadyRead(2000))
        socket.readAll();
    socket.disconnectFromServer();
    return true;
}
