#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Keeps the viewer to one running copy per user. The first instance holds a
// lock file and listens on a local socket, both named from a fixed identifier
// and the user id; a later start finds the lock taken, asks the running copy
// through the socket to come forward (and to open the path it was given),
// and ends. The running copy reads one short line from each caller and
// drops callers that send too much, garbage or nothing. A lock left behind by a
// killed instance is recognised (its process is gone) and taken over, and the
// dead socket is removed before listening again.
//
// Lock and socket live in a folder that only this user can enter: the
// session's runtime folder ($XDG_RUNTIME_DIR) when it is one, else
// orvane-<uid> in the temporary folder, else orvane/instance in the user's
// cache folder. Either is made with mode 0700 and used only when it is a
// real folder (not a link) owned by the user with no rights for others.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key: the fixed identifier the lock and the socket are named from.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance runs; it has then been asked to come
    // forward, and to open openPath (absolute) when one is given, and this
    // one must not start. False means this is the first instance (or that no
    // lock could be made at all, in which case every start runs unprotected,
    // as before).
    bool alreadyRunning(const QString &openPath = QString());

    QString serverName() const { return m_serverName; }
    QString lockFileName() const { return m_lockName; }

Q_SIGNALS:
    // Another start asked this instance to restore and raise its window.
    void activationRequested();
    // Another start was given this absolute path to open; comes after
    // activationRequested().
    void openRequested(const QString &path);

private:
    bool notifyRunningInstance(const QByteArray &message);
    void readMessage(QLocalSocket *socket);

    QString m_serverName;
    QString m_lockName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// The fixed identifier of the viewer's instance slot.
inline constexpr char OrvaneInstanceKey[] = "{8453150C-8032-4A65-9010-8C483A2DAA31}";
