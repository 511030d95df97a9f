#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// QSaveFile buffers what it is given and its commit() does not notice when
// the final flush fails (a full disk, a quota, a file size limit): it would
// rename a cut or empty file over the old one and report success. These push
// every byte to the disk first and keep the old file whenever anything fails.

// Flushes, syncs and commits a QSaveFile opened for writing. On failure the
// temporary file is dropped, the target left as it was, and false returned
// with the reason in *error.
bool commitSaveFile(QSaveFile &file, QString *error = nullptr);

// Replaces path with data, atomically: afterwards the file holds either the
// old content or all of data.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Forces what was written to an open file down to the disk; false (with
// errno set) when the system reports a write error. File systems that cannot
// sync count as success.
bool syncFileDescriptor(int fd);
