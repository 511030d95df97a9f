// GLib's headers come first and stay inside this file: they clash with Qt's
// keyword macros, which this library switches off.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "thumbsdb.h"

#include "pathhelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <mutex>

namespace {

constexpr int HeaderSize = 16;
constexpr int MinRecordLength = 20; // length, identifier, time, terminator
constexpr int MaxNameBytes = 522;   // 261 UTF-16 units
constexpr int StreamHeaderSize = 12;
constexpr qint64 MaxDifferenceMs = 60480;                  // 0.0007 days
constexpr qint64 FileTimeEpochOffsetMs = 11644473600000LL; // 1601-01-01 to 1970-01-01

QDateTime fromFileTime(quint64 fileTime)
{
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

QByteArray readWhole(GsfInput *input, qint64 limit)
{
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0 || size > limit)
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !gsf_input_read(input, size_t(size), reinterpret_cast<guint8 *>(data.data())))
        return {};
    return data;
}

void initGsf()
{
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
    for (int p = 0; p < names.size(); ++p) {
        if (names.at(p).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The first record of a name wins, also when its time does not fit.
        if (!checkTime)
            return p;
        if (!fileTime.isValid() || !times.at(p).isValid())
            return -1;
        const qint64 diff = fileTime.msecsTo(times.at(p));
        return diff >= 0 && diff < MaxDifferenceMs ? p : -1;
    }
    return -1;
}

ThumbsCatalog ParseThumbsCatalog(const QByteArray &stream)
{
    const auto *d = reinterpret_cast<const uchar *>(stream.constData());
    const qint64 size = stream.size();
    if (size < HeaderSize)
        return rejected(QStringLiteral("The catalog is shorter than its header"));
    const quint16 headerSize = qFromLittleEndian<quint16>(d);
    const quint16 version = qFromLittleEndian<quint16>(d + 2);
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
        if (size - pos < MinRecordLength)
            return rejected(QStringLiteral("The catalog ends inside record %1").arg(k + 1));
        const quint32 length = qFromLittleEndian<quint32>(d + pos);
        if (length < MinRecordLength)
            return rejected(QStringLiteral("Record %1 is %2 bytes long").arg(k + 1).arg(length));
        if (length - MinRecordLength > MaxNameBytes)
            return rejected(QStringLiteral("The name of record %1 is too long").arg(k + 1));
        if (length > size - pos)
            return rejected(QStringLiteral("The catalog ends inside record %1").arg(k + 1));
        const quint64 fileTime = qFromLittleEndian<quint64>(d + pos + 8);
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
        c.times.append(fromFileTime(fileTime));
        pos += length;
    }
    c.isOpen = true;
    return c;
}

ThumbsCatalog ReadThumbsCatalog(const QString &dbPath, qint64 maxFileSize)
{
    QByteArray file;
    {
        QFile f(dbPath);
        if (!f.open(QIODevice::ReadOnly))
            return rejected(QStringLiteral("%1 cannot be opened: %2").arg(dbPath, f.errorString()));
        if (f.size() > maxFileSize)
            return rejected(QStringLiteral("%1 is too large").arg(dbPath));
        file = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return rejected(QStringLiteral("%1 cannot be read: %2").arg(dbPath, f.errorString()));
    } // the file is closed from here on

    initGsf();
    GRef<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()),
                                              file.size(), FALSE));
    if (!input.p)
        return rejected(QStringLiteral("%1 cannot be read").arg(dbPath));
    GError *err = nullptr;
    GRef<GsfInfile> storage(gsf_infile_msole_new(input.p, &err));
    if (!storage.p) {
        QString why = err ? QString::fromUtf8(err->message) : QString();
        if (err)
            g_error_free(err);
        return rejected(QStringLiteral("%1 is not a compound file%2")
                            .arg(dbPath, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }

    ThumbsCatalog c;
    {
        GRef<GsfInput> catalog(gsf_infile_child_by_name(storage.p, "Catalog"));
        if (!catalog.p)
            return rejected(QStringLiteral("%1 has no catalog").arg(dbPath));
        const QByteArray stream = readWhole(catalog.p, file.size());
        if (stream.isEmpty() && gsf_input_size(catalog.p) != 0)
            return rejected(QStringLiteral("The catalog of %1 cannot be read").arg(dbPath));
        c = ParseThumbsCatalog(stream);
        if (!c.isOpen)
            return c;
    }

    c.jpegs.reserve(c.names.size());
    for (int k = 1; k <= c.names.size(); ++k) {
        QByteArray jpeg;
        GRef<GsfInput> s(
            gsf_infile_child_by_name(storage.p, ThumbStreamName(k).toLatin1().constData()));
        if (s.p) {
            const QByteArray data = readWhole(s.p, file.size());
            if (data.size() > StreamHeaderSize)
                jpeg = data.mid(StreamHeaderSize);
        }
        c.jpegs.append(jpeg);
    }
    return c;
}

QString FindThumbsDb(const QString &folder)
{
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

QString ThumbStreamName(int entryNumber)
{
    QString digits = QString::number(entryNumber);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

QImage DecodeCatalogJpeg(const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return {};
    return QImage::fromData(jpeg, "JPG");
}

// ---------------------------------------------------------------------------

void TThumbsDB::OpenFolder(const QString &folder)
{
    const QString f = IncludeSlash(folder);
    if (f == m_folder)
        return;
    m_folder = f;
    m_cursor = -1;
    m_filesOnDisk.clear();
    m_filesListed = false;
    const QString db = FindThumbsDb(f);
    m_catalog = db.isEmpty() ? rejected(QStringLiteral("%1 has no thumbs.db").arg(f))
                             : ReadThumbsCatalog(db);
}

int TThumbsDB::FindFirstEntry(const QString &folder, QString *name)
{
    OpenFolder(folder);
    m_cursor = 0;
    return FindNextEntry(folder, name);
}

int TThumbsDB::FindNextEntry(const QString &folder, QString *name)
{
    OpenFolder(folder);
    if (!m_catalog.isOpen)
        return -1;
    if (m_cursor < 0)
        m_cursor = 0;
    if (!m_filesListed) {
        const QStringList files =
            QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &f : files)
            m_filesOnDisk.insert(f.toLower(), f);
        m_filesListed = true;
    }
    while (m_cursor < m_catalog.names.size()) {
        const auto it = m_filesOnDisk.constFind(m_catalog.names.at(m_cursor).toLower());
        ++m_cursor;
        if (it != m_filesOnDisk.constEnd()) {
            if (name)
                *name = it.value();
            return m_cursor;
        }
    }
    return -1;
}

QByteArray TThumbsDB::ReadEntryThumb(const QString &folder, int entryNumber, QString *name)
{
    OpenFolder(folder);
    if (!m_catalog.isOpen || entryNumber < 1 || entryNumber > m_catalog.jpegs.size())
        return {};
    if (name)
        *name = m_catalog.names.at(entryNumber - 1);
    return m_catalog.jpegs.at(entryNumber - 1);
}

QByteArray TThumbsDB::LookupThumb(const QString &path, bool checkTime, const QDateTime &fileTime)
{
    const QFileInfo info(path);
    OpenFolder(info.path());
    const int p = m_catalog.entryForName(info.fileName(), checkTime, fileTime);
    return p < 0 ? QByteArray() : m_catalog.jpegs.value(p);
}

QString TThumbsDB::EntryForName(const QString &name, bool checkTime,
                                const QDateTime &fileTime) const
{
    const int p = m_catalog.entryForName(name, checkTime, fileTime);
    return p < 0 ? QString() : ThumbStreamName(p + 1);
}
