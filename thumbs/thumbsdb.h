#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Reader of the "thumbs.db" catalogs that Windows XP leaves in folders: a
// compound file with a "Catalog" stream (version 7) listing file names and
// time stamps, and one stream per record holding a JPEG after a 12-byte
// header. The file is read into memory and closed at once; nothing here ever
// writes it. Later catalogs (version 6, or the Vista-style files without a
// "Catalog" stream) are rejected with an error text.

// One catalog as read from its file.
struct ThumbsCatalog
{
    bool isOpen = false; // header 16 / version 7 and every record read
    QString error;       // why the catalog is not open
    quint32 recordCount = 0;
    quint32 catalogWidth = 0; // read, not used
    quint32 catalogHeight = 0;
    QStringList names;       // the records' file names, catalog order
    QList<QDateTime> times;  // their time stamps in local time
    QList<QByteArray> jpegs; // each record's JPEG (stream minus its header); empty when the
                             // stream is missing

    // 0-based position of the first record named name (letter case ignored),
    // and with checkTime only when its time lies from fileTime to 60.48 s
    // after it (the browser shows modification times to the minute); -1 none.
    int entryForName(const QString &name, bool checkTime, const QDateTime &fileTime) const;
};

// Parses the content of a "Catalog" stream (no thumbnail streams). Counts and
// lengths are checked against the stream's size before anything is read.
ThumbsCatalog ParseThumbsCatalog(const QByteArray &catalogStream);
// Reads a whole thumbs.db: the catalog, then the thumbnail stream of every
// record. Files larger than maxFileSize are refused unread.
ThumbsCatalog ReadThumbsCatalog(const QString &dbPath, qint64 maxFileSize = 256 * 1024 * 1024);
// The thumbs.db of a folder in any letter case ("Thumbs.db" when copied from
// Windows); empty when the folder has none.
QString FindThumbsDb(const QString &folder);
// The stream of the 1-based record k: the decimal digits of k reversed
// (12 gives "21").
QString ThumbStreamName(int entryNumber);
// A catalog JPEG as a picture; a null image when it does not decode.
QImage DecodeCatalogJpeg(const QByteArray &jpeg);

// The catalog of one folder at a time, with the enumeration and look-ups
// that the thumbnail pipeline uses. Not thread-safe; one per user.
class TThumbsDB
{
public:
    // Makes folder (separator appended when missing) the current one and
    // loads its catalog unless it already is. A folder whose catalog cannot
    // be read is not tried again while it stays current.
    void OpenFolder(const QString &folder);

    // The first / next record whose file exists in the folder (letter case
    // ignored): its 1-based entry number and, in *name, the file's name as
    // it is on disk; -1 at the end or without a catalog.
    int FindFirstEntry(const QString &folder, QString *name = nullptr);
    int FindNextEntry(const QString &folder, QString *name = nullptr);

    // The JPEG of a record (1-based), with the record's name in *name; empty
    // when the catalog is not open or the record's stream is missing.
    QByteArray ReadEntryThumb(const QString &folder, int entryNumber, QString *name = nullptr);
    // The JPEG of the record belonging to the file at path; with checkTime
    // only when the record's time fits fileTime (see entryForName).
    QByteArray LookupThumb(const QString &path, bool checkTime, const QDateTime &fileTime);
    // The stream name of the fitting record of the current folder, empty
    // when none fits.
    QString EntryForName(const QString &name, bool checkTime, const QDateTime &fileTime) const;

    bool IsOpen() const { return m_catalog.isOpen; }
    QString CatalogFolder() const { return m_folder; }
    const ThumbsCatalog &Catalog() const { return m_catalog; }

private:
    QString m_folder;
    ThumbsCatalog m_catalog;
    int m_cursor = -1;
    // Lower-cased file name -> name on disk, filled at the first enumeration.
    QHash<QString, QString> m_filesOnDisk;
    bool m_filesListed = false;
};
