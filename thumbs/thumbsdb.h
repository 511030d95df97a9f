#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// Reader of the "thumbs.db" catalogs that Windows XP leaves in folders: a
// compound file with a "Catalog" stream (version 7) listing file names and
// time stamps, and one stream per record holding a JPEG after a 12-byte
// header. The catalog is read when the file is opened; a thumbnail stream is
// read only when it is asked for. Nothing here ever writes the file. Later
// catalogs (version 6, or the Vista-style files without a "Catalog" stream)
// are rejected with an error text.

// One catalog as read from its "Catalog" stream.
struct ThumbsCatalog
{
    bool isOpen = false; // header 16 / version 7 and every record read
    QString error;       // why the catalog is not open
    quint32 recordCount = 0;
    quint32 catalogWidth = 0; // read, not used
    quint32 catalogHeight = 0;
    QStringList names;      // the records' file names, catalog order
    QList<QDateTime> times; // their time stamps in local time

    // 0-based position of the first record named name (letter case ignored),
    // and with checkTime only when its time lies from fileTime to 60.48 s
    // after it (the browser shows modification times to the minute); -1 none.
    int entryForName(const QString &name, bool checkTime, const QDateTime &fileTime) const;
};

// Parses the content of a "Catalog" stream (no thumbnail streams). Counts and
// lengths are checked against the stream's size before anything is read.
ThumbsCatalog parseThumbsCatalog(const QByteArray &catalogStream);

// A thumbs.db held open for reading: the catalog is read at once, each
// thumbnail stream when asked for. The streams of a damaged or hostile file
// can share their sectors, so that every stream is as large as the file:
// what is read from one file is therefore limited to a few times its size
// (each stream counted once however often it is read again), and a stream
// that claims more than the file holds is not read at all.
class ThumbsDbFile
{
public:
    static constexpr qint64 DefaultMaxFileSize = 256 * 1024 * 1024;

    // A file that is not open (catalog().error says why).
    ThumbsDbFile();
    // Opens dbPath and reads its catalog. Files larger than maxFileSize, and
    // anything but a regular file, are refused unread.
    explicit ThumbsDbFile(const QString &dbPath, qint64 maxFileSize = DefaultMaxFileSize);
    ~ThumbsDbFile();
    ThumbsDbFile(const ThumbsDbFile &) = delete;
    ThumbsDbFile &operator=(const ThumbsDbFile &) = delete;

    const ThumbsCatalog &catalog() const { return m_catalog; }
    // The JPEG of the 1-based record (its stream minus the header); empty
    // when the stream is missing or too short, claims more than the file
    // holds, or the file's read allowance is spent.
    QByteArray readThumb(int entryNumber);

    qint64 fileSize() const { return m_fileSize; }
    // Stream bytes read so far (the catalog and every thumbnail stream read,
    // each stream once), and how many may be read at most.
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 readAllowance() const { return m_allowance; }

private:
    enum class StreamRead
    {
        Read,
        Missing,
        Refused, // larger than the file, or past the allowance
        Failed,
    };
    // Reads the stream name from offset skip to its end; with count its size
    // is counted against the allowance first.
    StreamRead readStream(const char *name, qint64 skip, bool count, QByteArray *data);

    struct Storage;
    std::unique_ptr<Storage> d;
    ThumbsCatalog m_catalog;
    qint64 m_fileSize = 0;
    qint64 m_bytesRead = 0;
    qint64 m_allowance = 0;
    bool m_spent = false;
    QSet<int> m_streamsRead; // record numbers already counted
};

// The catalog of a thumbs.db alone, the file closed again afterwards.
ThumbsCatalog readThumbsCatalog(const QString &dbPath,
                                qint64 maxFileSize = ThumbsDbFile::DefaultMaxFileSize);
// The thumbs.db of a folder in any letter case ("Thumbs.db" when copied from
// Windows); empty when the folder has none.
QString findThumbsDb(const QString &folder);
// The stream of the 1-based record k: the decimal digits of k reversed
// (12 gives "21").
QString thumbStreamName(int entryNumber);
// A catalog JPEG as a picture; a null image when it does not decode.
QImage decodeCatalogJpeg(const QByteArray &jpeg);

// The catalog of one folder at a time, with the enumeration and look-ups
// that the thumbnail pipeline uses. Not thread-safe; one per user.
class FolderThumbsDb
{
public:
    // Makes folder (separator appended when missing) the current one and
    // loads its catalog unless it already is. A folder whose catalog cannot
    // be read is not tried again while it stays current.
    void openFolder(const QString &folder);

    // The first / next record whose file exists in the folder (letter case
    // ignored): its 1-based entry number and, in *name, the file's name as
    // it is on disk; -1 at the end or without a catalog.
    int findFirstEntry(const QString &folder, QString *name = nullptr);
    int findNextEntry(const QString &folder, QString *name = nullptr);

    // The JPEG of a record (1-based), with the record's name in *name; empty
    // when the catalog is not open or the record's stream cannot be read
    // (see ThumbsDbFile::readThumb). Only that one stream is read.
    QByteArray readEntryThumb(const QString &folder, int entryNumber, QString *name = nullptr);
    // The JPEG of the record belonging to the file at path; with checkTime
    // only when the record's time fits fileTime (see entryForName).
    QByteArray lookupThumb(const QString &path, bool checkTime, const QDateTime &fileTime);
    // The stream name of the fitting record of the current folder, empty
    // when none fits.
    QString entryForName(const QString &name, bool checkTime, const QDateTime &fileTime) const;

    bool isOpen() const { return catalog().isOpen; }
    QString catalogFolder() const { return m_folder; }
    const ThumbsCatalog &catalog() const;
    // Stream bytes read from the current folder's catalog file.
    qint64 bytesRead() const { return m_file ? m_file->bytesRead() : 0; }

private:
    QString m_folder;
    std::unique_ptr<ThumbsDbFile> m_file; // the current folder's, open while it stays current
    int m_cursor = -1;
    // Lower-cased file name -> name on disk, filled at the first enumeration.
    QHash<QString, QString> m_filesOnDisk;
    bool m_filesListed = false;
};
