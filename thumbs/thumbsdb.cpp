// GLib's headers come first and stay inside this file: they clash with Qt's
// keyword macros, which this library switches off.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "thumbsdb.h"

#include "jpegcodec.h"
#include "pathhelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Five fields fill the header: header size and version (two bytes each), then record count, width
// and height (four bytes each), all little-endian.
constexpr int HeaderSize = 16;
constexpr int MinRecordLength = 20; // length, identifier, time, terminator
constexpr int MaxNameBytes = 522;   // 261 UTF-16 units
// Bytes skipped at the start of every thumbnail stream; readThumb hands out only what follows
// them.
constexpr int StreamHeaderSize = 12;
constexpr qint64 MaxDifferenceMs = 60480;                  // 0.0007 days
constexpr qint64 FileTimeEpochOffsetMs = 11644473600000LL; // 1601-01-01 to 1970-01-01

// What may be read from one file: a few times its size. The streams of a
// sound file do not overlap, so reading each of them once stays within its
// size; only streams that share their sectors can get past this.
constexpr qint64 ReadAllowanceFactor = 4;
// Added so that small files still get room to read their catalog and a few thumbnails: a
// 100000-byte file may read 4 * 100000 + 65536 = 465536 bytes in all.
constexpr qint64 ReadAllowanceSlack = 64 * 1024;

// The compound file header: its signature, and the size below which a
// stream lives in the mini stream. The format fixes that size at 4096;
// the library reads such streams whole when they are opened, so a larger
// value would let a stream be read before its size could be checked.
constexpr int CompoundHeaderSize = 512;
constexpr char CompoundSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                       '\xA1', '\xB1', '\x1A', '\xE1'};
// Byte offset within the 512-byte header where the little-endian cutoff is stored.
constexpr int MiniStreamCutoffOffset = 56;
constexpr quint32 MiniStreamCutoff = 4096;

QDateTime fromFileTime(quint64 fileTime)
{
    // File times count 100-nanosecond steps; dividing by 10000 gives milliseconds, and the offset
    // moves the count to the Unix epoch. For example, 116444736000000000 gives 11644473600000 ms,
    // which minus the offset is 0, the epoch itself.
    const qint64 ms = qint64(fileTime / 10000) - FileTimeEpochOffsetMs;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
}

ThumbsCatalog rejected(const QString &error)
{
    ThumbsCatalog c;
    c.error = error;
    return c;
}

// Owns one GObject reference.
template <typename T> struct GRef
{
    // The deleted copy operations keep the reference from being released twice.
    T *p = nullptr;
    explicit GRef(T *o = nullptr) : p(o) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
};

void initGsf()
{
    // Worker threads may open files at the same time; call_once runs the library setup and
    // installs the silent handlers exactly once.
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file is reported through the catalog's error text; the
        // library's own complaints about it (its checks on block numbers
        // read from the file are "critical") would only clutter the terminal.
        for (const char *domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(
                domain,
                GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    });
}

} // namespace

int ThumbsCatalog::entryForName(const QString &name, bool checkTime,
                                const QDateTime &fileTime) const
{
    if (!isOpen)
        return -1;
    // Linear, case-insensitive scan. With checkTime set, only the first record with a matching
    // name is checked, and a mismatch returns -1 without looking at later records.
    for (int p = 0; p < names.size(); ++p) {
        if (names.at(p).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The first record of a name wins, also when its time does not fit.
        if (!checkTime)
            return p;
        if (!fileTime.isValid() || !times.at(p).isValid())
            return -1;
        // diff is the record's time minus the file's time, so the record may be up to 60480 ms
        // later but never earlier. With a file time of 12:00:00, a record at 12:00:30 (diff 30000)
        // is accepted, and one at 11:59:59 (diff -1000) is not.
        const qint64 diff = fileTime.msecsTo(times.at(p));
        return diff >= 0 && diff < MaxDifferenceMs ? p : -1;
    }
    return -1;
}

ThumbsCatalog parseThumbsCatalog(const QByteArray &stream)
{
    const auto *d = reinterpret_cast<const uchar *>(stream.constData());
    const qint64 size = stream.size();
    if (size < HeaderSize)
        return rejected(QStringLiteral("The catalog is shorter than its header"));
    const quint16 headerSize = qFromLittleEndian<quint16>(d);
    const quint16 version = qFromLittleEndian<quint16>(d + 2);
    // Both the header size and the version must match exactly; anything else is rejected before
    // any record is read.
    if (headerSize != HeaderSize || version != 7)
        return rejected(QStringLiteral("Catalog version %1 (header %2) is not supported")
                            .arg(version)
                            .arg(headerSize));

    ThumbsCatalog c;
    c.recordCount = qFromLittleEndian<quint32>(d + 4);
    c.catalogWidth = qFromLittleEndian<quint32>(d + 8);
    c.catalogHeight = qFromLittleEndian<quint32>(d + 12);
    // Every record takes at least 20 bytes: a count the stream cannot hold is
    // a broken catalog, not a reason to reserve gigabytes.
    if (c.recordCount > quint64(size - HeaderSize) / MinRecordLength)
        return rejected(QStringLiteral("The catalog claims %1 records in %2 bytes")
                            .arg(c.recordCount)
                            .arg(size));
    c.names.reserve(c.recordCount);
    c.times.reserve(c.recordCount);

    qint64 pos = HeaderSize;
    for (quint32 k = 0; k < c.recordCount; ++k) {
        // The length and the time are read from the first 16 bytes, so at least a minimal record
        // must remain before either is touched.
        if (size - pos < MinRecordLength)
            return rejected(QStringLiteral("The catalog ends inside record %1").arg(k + 1));
        const quint32 length = qFromLittleEndian<quint32>(d + pos);
        if (length < MinRecordLength)
            return rejected(QStringLiteral("Record %1 is %2 bytes long").arg(k + 1).arg(length));
        // length is at least 20 here, so the subtraction cannot wrap; name bytes are whatever the
        // record holds beyond its fixed 20.
        if (length - MinRecordLength > MaxNameBytes)
            return rejected(QStringLiteral("The name of record %1 is too long").arg(k + 1));
        // Checked only after the minimum, so the whole record, terminator included, lies inside
        // the stream.
        if (length > size - pos)
            return rejected(QStringLiteral("The catalog ends inside record %1").arg(k + 1));
        const quint64 fileTime = qFromLittleEndian<quint64>(d + pos + 8);
        // The name starts at byte 16 of the record. A 30-byte record leaves 10 name bytes, which
        // makes 5 UTF-16 units, read up to the first zero unit.
        const int units = int(length - MinRecordLength) / 2;
        QString name;
        name.reserve(units);
        for (int i = 0; i < units; ++i) {
            const char16_t u = qFromLittleEndian<quint16>(d + pos + 16 + 2 * i);
            if (u == 0)
                break;
            name.append(QChar(u));
        }
        c.names.append(name);
        // names and times stay parallel: index p in one belongs to index p in the other.
        c.times.append(fromFileTime(fileTime));
        pos += length;
    }
    c.isOpen = true;
    return c;
}

// ---------------------------------------------------------------------------
// ThumbsDbFile

struct ThumbsDbFile::Storage
{
    GsfInput *input = nullptr; // owns the open file
    GsfInfile *root = nullptr;
    ~Storage()
    {
        if (root)
            g_object_unref(root);
        if (input)
            g_object_unref(input);
    }
};

// A file object without storage: readThumb and readStream refuse everything, and the catalog
// reports that nothing is open.
ThumbsDbFile::ThumbsDbFile() : m_catalog(rejected(QStringLiteral("No thumbs.db is open"))) {}

ThumbsDbFile::~ThumbsDbFile() = default;

ThumbsDbFile::ThumbsDbFile(const QString &dbPath, qint64 maxFileSize)
{
    // Not blocking: a named pipe called thumbs.db must not hang the reader
    // before it is found to be no regular file.
    const QByteArray localPath = QFile::encodeName(dbPath);
    // The file is checked through this descriptor, not through the path again, so every check
    // below applies to the very file that gets read.
    const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        m_catalog = rejected(QStringLiteral("%1 cannot be opened: %2")
                                 .arg(dbPath, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_catalog = rejected(QStringLiteral("%1 is not a regular file").arg(dbPath));
        return;
    }
    if (st.st_size > maxFileSize) {
        ::close(fd);
        m_catalog = rejected(QStringLiteral("%1 is too large").arg(dbPath));
        return;
    }
    char header[CompoundHeaderSize];
    // A file shorter than 512 bytes fails the read itself, so the signature and cutoff offsets are
    // always within what was read.
    if (::pread(fd, header, sizeof header, 0) != CompoundHeaderSize ||
        memcmp(header, CompoundSignature, sizeof CompoundSignature) != 0) {
        ::close(fd);
        m_catalog = rejected(QStringLiteral("%1 is not a compound file").arg(dbPath));
        return;
    }
    const quint32 cutoff = qFromLittleEndian<quint32>(header + MiniStreamCutoffOffset);
    if (cutoff != MiniStreamCutoff) {
        ::close(fd);
        m_catalog = rejected(QStringLiteral("%1 is a damaged compound file (mini stream cutoff %2)")
                                 .arg(dbPath)
                                 .arg(cutoff));
        return;
    }
    // From here on the FILE owns the descriptor, so failures close the FILE instead of the
    // descriptor.
    FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        m_catalog = rejected(QStringLiteral("%1 cannot be read").arg(dbPath));
        return;
    }

    initGsf();
    d = std::make_unique<Storage>();
    // FALSE hands the FILE to the input, which closes it when it is released. Only when no input
    // was made must the FILE be closed here.
    d->input = gsf_input_stdio_new_FILE(localPath.constData(), file, FALSE);
    if (!d->input) {
        fclose(file);
        d.reset();
        m_catalog = rejected(QStringLiteral("%1 cannot be read").arg(dbPath));
        return;
    }
    m_fileSize = gsf_input_size(d->input);
    // The allowance comes from the size the library reports, after the size checks above have
    // passed.
    m_allowance = ReadAllowanceFactor * m_fileSize + ReadAllowanceSlack;
    GError *err = nullptr;
    // On failure err may carry the library's reason, which becomes part of the error text and is
    // then freed.
    d->root = gsf_infile_msole_new(d->input, &err);
    if (!d->root) {
        const QString why = err ? QString::fromUtf8(err->message) : QString();
        if (err)
            g_error_free(err);
        d.reset();
        m_catalog =
            rejected(QStringLiteral("%1 is not a compound file%2")
                         .arg(dbPath, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return;
    }

    QByteArray stream;
    // The catalog read is counted against the allowance like any first read of a thumbnail stream.
    switch (readStream("Catalog", 0, true, &stream)) {
    case StreamRead::Read:
        m_catalog = parseThumbsCatalog(stream);
        break;
    case StreamRead::Missing:
        m_catalog = rejected(QStringLiteral("%1 has no catalog").arg(dbPath));
        break;
    case StreamRead::Refused:
        m_catalog = rejected(
            QStringLiteral("The catalog of %1 claims more than the file holds").arg(dbPath));
        break;
    case StreamRead::Failed:
        m_catalog = rejected(QStringLiteral("The catalog of %1 cannot be read").arg(dbPath));
        break;
    }
    if (!m_catalog.isOpen)
        d.reset(); // closes the file
}

ThumbsDbFile::StreamRead ThumbsDbFile::readStream(const char *name, qint64 skip, bool count,
                                                  QByteArray *data)
{
    // Once the allowance has been exceeded, m_spent stays set and every later counted read is
    // refused as well. Uncounted reads still go through.
    if (!d || (count && m_spent))
        return StreamRead::Refused;
    GRef<GsfInput> s(gsf_infile_child_by_name(d->root, name));
    if (!s.p)
        return StreamRead::Missing;
    const qint64 size = gsf_input_size(s.p);
    // A stream claiming more bytes than the whole file cannot be sound, and one shorter than the
    // part to skip holds no data.
    if (size < skip || size > m_fileSize)
        return StreamRead::Refused;
    if (count) {
        // Written as allowance minus bytes read, the comparison cannot overflow the way adding
        // size to bytes read could.
        if (size > m_allowance - m_bytesRead) {
            // More than a sound file could hold: its streams overlap.
            m_spent = true;
            return StreamRead::Refused;
        }
        m_bytesRead += size;
    }
    // size equal to skip yields an empty array that is still returned as Read; decodeCatalogJpeg
    // turns empty data into a null image.
    QByteArray bytes(qsizetype(size - skip), Qt::Uninitialized);
    // A nonzero result from the seek is taken as failure, as is a short read.
    if (!bytes.isEmpty() &&
        (gsf_input_seek(s.p, skip, G_SEEK_SET) ||
         !gsf_input_read(s.p, size_t(bytes.size()), reinterpret_cast<guint8 *>(bytes.data()))))
        return StreamRead::Failed;
    *data = bytes;
    return StreamRead::Read;
}

QByteArray ThumbsDbFile::readThumb(int entryNumber)
{
    // Entry numbers are 1-based: entry 1 is names[0].
    if (!d || !m_catalog.isOpen || entryNumber < 1 || entryNumber > m_catalog.names.size())
        return {};
    // Only the first successful read of an entry costs allowance, so reading the same thumbnail
    // again does not use up the budget.
    const bool counted = m_streamsRead.contains(entryNumber);
    QByteArray jpeg;
    if (readStream(thumbStreamName(entryNumber).toLatin1().constData(), StreamHeaderSize, !counted,
                   &jpeg) != StreamRead::Read)
        return {};
    m_streamsRead.insert(entryNumber);
    return jpeg;
}

ThumbsCatalog readThumbsCatalog(const QString &dbPath, qint64 maxFileSize)
{
    // The temporary file object closes the file when this returns; only the catalog survives.
    return ThumbsDbFile(dbPath, maxFileSize).catalog();
}

QString findThumbsDb(const QString &folder)
{
    // The two usual spellings are tried first as direct paths. Only when neither exists is the
    // folder listed, including hidden and system files.
    const QDir dir(folder);
    for (const char *name : {"Thumbs.db", "thumbs.db"}) {
        const QString path = dir.filePath(QLatin1String(name));
        if (QFileInfo(path).isFile())
            return path;
    }
    // Name filters ignore letter case unless asked not to.
    const QStringList found =
        dir.entryList({QStringLiteral("thumbs.db")}, QDir::Files | QDir::Hidden | QDir::System);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

QString thumbStreamName(int entryNumber)
{
    QString digits = QString::number(entryNumber);
    // Stream names are the entry number with its digits reversed: 12 becomes "21", 7 stays "7",
    // and 100 becomes "001".
    std::reverse(digits.begin(), digits.end());
    return digits;
}

QImage decodeCatalogJpeg(const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return {};
    return decodeThumbnailJpeg(jpeg);
}

// ---------------------------------------------------------------------------

void FolderThumbsDb::openFolder(const QString &folder)
{
    const QString f = includeSlash(folder);
    // Reopening the same folder would lose the cursor that findNextEntry advances over successive
    // calls, so it is skipped.
    if (f == m_folder)
        return;
    m_folder = f;
    m_cursor = -1;
    m_filesOnDisk.clear();
    m_filesListed = false;
    const QString db = findThumbsDb(f);
    // Without a thumbs.db the object still exists, but its catalog is not open, so every lookup
    // returns nothing.
    m_file = db.isEmpty() ? std::make_unique<ThumbsDbFile>() : std::make_unique<ThumbsDbFile>(db);
}

const ThumbsCatalog &FolderThumbsDb::catalog() const
{
    static const ThumbsCatalog none = rejected(QStringLiteral("No folder is open"));
    return m_file ? m_file->catalog() : none;
}

int FolderThumbsDb::findFirstEntry(const QString &folder, QString *name)
{
    openFolder(folder);
    // Only this call rewinds the cursor; findNextEntry continues from where the last call stopped.
    m_cursor = 0;
    return findNextEntry(folder, name);
}

int FolderThumbsDb::findNextEntry(const QString &folder, QString *name)
{
    openFolder(folder);
    const ThumbsCatalog &catalog = this->catalog();
    if (!catalog.isOpen)
        return -1;
    if (m_cursor < 0)
        m_cursor = 0;
    // The folder is listed once per opened folder and keyed in lower case, so catalog names match
    // regardless of letter case, while the name handed back uses the spelling found on disk.
    if (!m_filesListed) {
        const QStringList files =
            QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &f : files)
            m_filesOnDisk.insert(f.toLower(), f);
        m_filesListed = true;
    }
    while (m_cursor < catalog.names.size()) {
        const auto it = m_filesOnDisk.constFind(catalog.names.at(m_cursor).toLower());
        ++m_cursor;
        if (it != m_filesOnDisk.constEnd()) {
            if (name)
                *name = it.value();
            // The cursor has already moved past the match, so it equals the 1-based entry number:
            // a match at names[2] returns 3, which readEntryThumb maps back to names[2].
            return m_cursor;
        }
    }
    return -1;
}

QByteArray FolderThumbsDb::readEntryThumb(const QString &folder, int entryNumber, QString *name)
{
    openFolder(folder);
    const ThumbsCatalog &catalog = this->catalog();
    if (!catalog.isOpen || entryNumber < 1 || entryNumber > catalog.names.size())
        return {};
    if (name)
        *name = catalog.names.at(entryNumber - 1);
    return m_file->readThumb(entryNumber);
}

QByteArray FolderThumbsDb::lookupThumb(const QString &path, bool checkTime,
                                       const QDateTime &fileTime)
{
    const QFileInfo info(path);
    openFolder(info.path());
    // entryForName gives a 0-based index, while readThumb wants the 1-based entry number.
    const int p = catalog().entryForName(info.fileName(), checkTime, fileTime);
    return p < 0 ? QByteArray() : m_file->readThumb(p + 1);
}

QString FolderThumbsDb::entryForName(const QString &name, bool checkTime,
                                     const QDateTime &fileTime) const
{
    const int p = catalog().entryForName(name, checkTime, fileTime);
    // Gives the name of the matching entry's stream, or an empty string when no record matches.
    return p < 0 ? QString() : thumbStreamName(p + 1);
}
