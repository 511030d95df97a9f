/*
 * Writes files so that a failure at any step leaves the old file untouched. Data goes to a
 * QSaveFile temporary, is flushed and synced to disk, and only then is the temporary renamed over
 * the target. Every failure path cancels the write before committing, which discards the
 * temporary.
 */
#include "safesave.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool commitSaveFile(QSaveFile &file, QString *error)
{
    if (!file.isOpen()) {
        setError(error, file.errorString());
        return false;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        file.cancelWriting();
        file.commit(); // drops the temporary file
        return false;
    }
    // Syncing happens before commit so that the rename cannot publish data the disk has not
    // accepted. On failure, errno from the sync gives the reason.
    if (!syncFileDescriptor(file.handle())) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        file.commit();
        return false;
    }
    // A failed commit leaves the target unchanged, and QSaveFile removes its temporary itself.
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(data) != data.size()) {
        setError(error, file.errorString());
        file.cancelWriting();
        file.commit();
        return false;
    }
    return commitSaveFile(file, error);
}
