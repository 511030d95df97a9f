#include "thumbnailcache.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jpegcodec.h"

namespace {

// The stamp at the end of a slot's filler: magic, then the owner key.
constexpr char StampMagic[4] = {'O', 'v', 'K', '1'};
constexpr int StampSize = 12;
constexpr int StampOffset = CacheSlotSize - StampSize;
// Bounds of what is read from an index. The index this program writes has
// at most one entry line per slot and one folder line per entry; a longer
// file is not one of ours, and the lines past those bounds are not read.
// A line holds a name and up to four paths; 64 KB is far beyond that.
constexpr int MaxIndexEntries = CacheSlotCount;
constexpr int MaxIndexFolders = CacheSlotCount;
constexpr qint64 MaxIndexLine = 64 * 1024;
constexpr qint64 MaxIndexBytes = 16 * 1024 * 1024;

const QByteArray CrLf("\r\n");

bool parseInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

QByteArray encodeCacheJpeg(const QImage &picture, int quality)
{
    if (picture.isNull())
        return {};
    // Colour, never grey or with alpha: the reader expects three components.
    const QImage rgb = picture.hasAlphaChannel() || picture.format() != QImage::Format_RGB32
                           ? picture.convertToFormat(QImage::Format_RGB32)
                           : picture;
    // Straight through libjpeg-turbo: an image writer looks up its plugin
    // on every call, which costs as much as encoding a thumbnail.
    return encodeJpeg(rgb, quality, nullptr, JpegChroma::Halved);
}

quint64 cacheOwnerKey(const QString &folder, const QString &name)
{
    // FNV-1a: stable across runs and builds, unlike qHash.
    quint64 h = 14695981039346656037ULL;
    auto feed = [&h](const QByteArray &bytes) {
        for (const char c : bytes) {
            h ^= quint8(c);
            h *= 1099511628211ULL;
        }
    };
    feed(folder.toUtf8());
    feed(QByteArray(1, '\n'));
    feed(name.toUtf8());
    return h ? h : 1;
}

qint32 packedFileTime(const QDateTime &modified)
{
    if (!modified.isValid())
        return 0;
    const QDateTime local = modified.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    const quint32 date = quint32((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    const quint32 time = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    return qint32(date << 16 | time);
}

bool packedFileTimeOf(const QString &path, qint32 *time)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    *time = packedFileTime(info.lastModified());
    return true;
}

// ---------------------------------------------------------------------------
// ThumbnailCacheData

ThumbnailCacheData::ThumbnailCacheData(const QString &dataPath, int startSlot) : m_file(dataPath)
{
    // Unbuffered: every read and write is one positioned system call.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return;
    }
    m_nextSlot = std::clamp(startSlot, 0, CacheLastSlot);
    const qint64 wholeSlots = m_file.size() / CacheSlotSize;
    if (wholeSlots < m_nextSlot)
        m_nextSlot = int(wholeSlots);
}

int ThumbnailCacheData::appendThumb(const QByteArray &jpeg, quint64 owner)
{
    const int slot = m_nextSlot;
    if (!writeThumbAt(jpeg, slot, owner))
        return -1;
    m_nextSlot = slot + 1 > CacheLastSlot ? 0 : slot + 1;
    return slot;
}

bool ThumbnailCacheData::writeThumbAt(const QByteArray &jpeg, int slot, quint64 owner)
{
    if (!isOpen() || jpeg.isEmpty() || jpeg.size() > CacheMaxJpeg || slot < 0 ||
        slot > CacheLastSlot)
        return false;
    QByteArray block(CacheSlotSize, '\0');
    qToLittleEndian<qint32>(qint32(jpeg.size()), block.data());
    memcpy(block.data() + 4, jpeg.constData(), size_t(jpeg.size()));
    if (owner != 0 && 4 + jpeg.size() <= StampOffset) {
        memcpy(block.data() + StampOffset, StampMagic, 4);
        qToLittleEndian<quint64>(owner, block.data() + StampOffset + 4);
    }
    if (!m_file.seek(qint64(slot) * CacheSlotSize)) {
        m_error = m_file.errorString();
        return false;
    }
    const qint64 written = m_file.write(block);
    if (written != block.size()) {
        // A full disk cuts the slot short; a slot beyond the end of the file
        // then reads as absent, and the caller records nothing for it.
        m_error = written < 0 ? m_file.errorString()
                              : QStringLiteral("Only %1 of %2 bytes of slot %3 were written")
                                    .arg(written)
                                    .arg(block.size())
                                    .arg(slot);
        return false;
    }
    return true;
}

QByteArray ThumbnailCacheData::readThumb(int slot, quint64 owner)
{
    if (!isOpen() || slot < 0 || slot > CacheLastSlot)
        return {};
    const qint64 offset = qint64(slot) * CacheSlotSize;
    if (m_file.size() < offset + CacheSlotSize || !m_file.seek(offset))
        return {};
    const QByteArray block = m_file.read(CacheSlotSize);
    if (block.size() != CacheSlotSize)
        return {};
    const qint32 n = qFromLittleEndian<qint32>(block.constData());
    if (n <= 0 || n > CacheMaxJpeg)
        return {};
    if (owner != 0 && 4 + n <= StampOffset &&
        memcmp(block.constData() + StampOffset, StampMagic, 4) == 0 &&
        qFromLittleEndian<quint64>(block.constData() + StampOffset + 4) != owner)
        return {};
    return block.mid(4, n);
}

// ---------------------------------------------------------------------------
// ThumbnailCacheIndex

ThumbnailCacheIndex::ThumbnailCacheIndex(const QString &indexPath) : m_indexFile(indexPath)
{
    m_slotOwners.fill({-1, -1});
    QFile f(indexPath);
    if (f.exists()) {
        if (f.open(QIODevice::ReadOnly))
            loadIndex(f);
    } else if (f.open(QIODevice::WriteOnly)) {
        f.close();
    }
}

namespace {

// The next line of the index without its line end, in *line; false at the
// end of the file or past maxBytes read. A line longer than MaxIndexLine is
// read past and given as empty (an empty line is skipped).
bool readIndexLine(QIODevice &in, qint64 maxBytes, QString *line)
{
    if (in.atEnd() || in.pos() >= maxBytes)
        return false;
    QByteArray bytes = in.readLine(MaxIndexLine + 2);
    // A read error gives nothing and does not move on: stop there rather
    // than ask again for ever.
    if (bytes.isEmpty())
        return false;
    if (!bytes.endsWith('\n') && !in.atEnd()) {
        // Too long: skip to its end in pieces of bounded size.
        bytes.clear();
        for (;;) {
            const QByteArray piece = in.readLine(MaxIndexLine);
            if (piece.isEmpty())
                return false;
            if (piece.endsWith('\n') || in.atEnd() || in.pos() >= maxBytes)
                break;
        }
    }
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    *line = QString::fromUtf8(bytes);
    return true;
}

} // namespace

void ThumbnailCacheIndex::loadIndex(QIODevice &in)
{
    QString line;
    if (!readIndexLine(in, MaxIndexBytes, &line))
        return;
    if (!parseInt(line.trimmed(), &m_storedNextSlot))
        m_storedNextSlot = 0;

    int entryLines = 0;
    while (entryLines < MaxIndexEntries && readIndexLine(in, MaxIndexBytes, &line)) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'?')) {
            if (m_folders.size() >= MaxIndexFolders)
                break;
            m_folders.append(ThumbnailCacheFolder{line.mid(1), {}});
            continue;
        }
        if (m_folders.isEmpty())
            continue;
        ++entryLines;
        // At most eleven fields: the eleventh keeps any further "|".
        QStringList fields = line.split(u'|');
        if (fields.size() > 11) {
            const QString rest = fields.mid(10).join(u'|');
            fields = fields.mid(0, 10);
            fields.append(rest);
        }
        while (fields.size() < 11)
            fields.append(QString());
        ThumbnailCacheEntry e;
        e.Name = fields.at(0);
        e.ModifiedText = fields.at(1);
        if (!parseInt(fields.at(2), &e.Slot))
            e.Slot = -1;
        for (int k = 0; k < 4; ++k) {
            e.Images[k] = fields.at(3 + k);
            int t = 0;
            e.Times[k] = parseInt(fields.at(7 + k), &t) ? t : 0;
        }
        if (e.Slot < 0 || e.Slot > CacheLastSlot)
            continue;
        ThumbnailCacheFolder &group = m_folders.last();
        // A later line for the same slot takes it over; the earlier entry
        // would otherwise show (and later overwrite) another file's picture.
        releaseSlot(e.Slot);
        group.Entries.append(e);
        m_slotOwners[e.Slot] = {int(m_folders.size() - 1), int(group.Entries.size() - 1)};
    }
}

void ThumbnailCacheIndex::releaseSlot(int slot)
{
    const auto [fp, ep] = m_slotOwners[slot];
    if (fp >= 0 && ep >= 0)
        m_folders[fp].Entries[ep].Deleted = true;
    m_slotOwners[slot] = {-1, -1};
}

CacheLookup ThumbnailCacheIndex::locateEntry(const QString &folder, const QString &name) const
{
    CacheLookup r;
    // Groups from the newest back, entries from the oldest on.
    for (qsizetype g = m_folders.size() - 1; g >= 0; --g) {
        if (m_folders.at(g).Path == folder) {
            r.folderPos = int(g);
            break;
        }
    }
    if (r.folderPos < 0)
        return r;
    const QList<ThumbnailCacheEntry> &entries = m_folders.at(r.folderPos).Entries;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ThumbnailCacheEntry &e = entries.at(i);
        if (!e.Deleted && e.Name == name) {
            r.slot = e.Slot;
            r.entryPos = int(i);
            break;
        }
    }
    return r;
}

CacheLookup ThumbnailCacheIndex::findEntry(const QString &folder, const QString &name,
                                           const QString &modifiedText)
{
    CacheLookup r = locateEntry(folder, name);
    if (r.folderPos < 0) {
        m_folders.append(ThumbnailCacheFolder{folder, {}});
        r.folderPos = int(m_folders.size() - 1);
        return r;
    }
    if (r.entryPos < 0)
        return r;
    const ThumbnailCacheEntry &e = m_folders.at(r.folderPos).Entries.at(r.entryPos);
    if (e.Images[0].isEmpty()) {
        r.changed = e.ModifiedText != modifiedText;
        return r;
    }
    for (int k = 0; k < 4 && !e.Images[k].isEmpty(); ++k) {
        r.changedImage = k + 1;
        qint32 t = 0;
        r.changed = !packedFileTimeOf(e.Images[k], &t) || t != e.Times[k];
        if (r.changed)
            break;
    }
    return r;
}

void ThumbnailCacheIndex::storeEntry(const QString &folder, const QString &name,
                                     const QString &modifiedText,
                                     const std::array<QString, 4> &images,
                                     const std::array<qint32, 4> &times, int slot, int folderPos,
                                     int entryPos)
{
    if (slot < 0 || slot > CacheLastSlot)
        return;
    if (folderPos < 0 || folderPos >= m_folders.size()) {
        m_folders.append(ThumbnailCacheFolder{folder, {}});
        folderPos = int(m_folders.size() - 1);
        entryPos = -1;
    }
    QList<ThumbnailCacheEntry> &entries = m_folders[folderPos].Entries;
    // An entry that lost its slot since it was looked up, or another name at
    // that position, is not the one meant: store a new entry instead.
    if (entryPos >= entries.size() ||
        (entryPos >= 0 && (entries.at(entryPos).Deleted || entries.at(entryPos).Name != name)))
        entryPos = -1;
    const bool isNew = entryPos < 0;
    if (isNew) {
        entries.append(ThumbnailCacheEntry{});
        entryPos = int(entries.size() - 1);
    }
    ThumbnailCacheEntry &e = entries[entryPos];
    const int oldSlot = isNew ? -1 : e.Slot;
    e.Name = name;
    e.ModifiedText = modifiedText;
    e.Slot = slot;
    e.Images = images;
    e.Times = times;
    e.Deleted = false;
    const std::pair<int, int> me{folderPos, entryPos};
    if (m_slotOwners[slot] != me) {
        // A new owner (or an entry moved to another slot) takes the slot over.
        releaseSlot(slot);
        if (oldSlot >= 0 && oldSlot <= CacheLastSlot && m_slotOwners[oldSlot] == me)
            m_slotOwners[oldSlot] = {-1, -1};
        e.Deleted = false;
        m_slotOwners[slot] = me;
    }
    m_dirty = true;
}

QByteArray ThumbnailCacheIndex::serialize(int nextSlot) const
{
    QByteArray out = QByteArray::number(nextSlot) + CrLf;
    for (const ThumbnailCacheFolder &group : m_folders) {
        if (group.Entries.isEmpty() || !QFileInfo(group.Path).isDir())
            continue;
        out += '?' + group.Path.toUtf8() + CrLf;
        for (const ThumbnailCacheEntry &e : group.Entries) {
            if (e.Deleted)
                continue;
            QStringList fields{e.Name, e.ModifiedText, QString::number(e.Slot)};
            for (const QString &image : e.Images)
                fields << image;
            for (const qint32 t : e.Times)
                fields << QString::number(t);
            out += fields.join(u'|').toUtf8() + CrLf;
        }
    }
    return out;
}

bool ThumbnailCacheIndex::saveIndex(int nextSlot, QString *error)
{
    if (!writeIndexFile(m_indexFile, serialize(nextSlot), error))
        return false;
    m_dirty = false;
    return true;
}

QByteArray ThumbnailCacheIndex::takeSnapshot(int nextSlot)
{
    m_dirty = false;
    return serialize(nextSlot);
}

bool ThumbnailCacheIndex::writeIndexFile(const QString &path, const QByteArray &content,
                                         QString *error)
{
    // The index is a cache: it is never seen half written (a whole new file
    // replaces it), but it is not worth waiting for the disk after every run
    // of thumbnails: a lost index costs making the thumbnails again.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!file.open())
        return fail(file.errorString());
    if (file.write(content) != content.size() || !file.flush())
        return fail(file.errorString());
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    file.setAutoRemove(false); // it is the index now
    return true;
}

bool ThumbnailCacheIndex::canStoreField(const QString &text)
{
    return !text.contains(u'|') && !text.contains(u'\r') && !text.contains(u'\n');
}

bool ThumbnailCacheIndex::canStoreName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(u'?') && canStoreField(name);
}

bool ThumbnailCacheIndex::canStorePath(const QString &path)
{
    return !path.contains(u'\r') && !path.contains(u'\n');
}

std::pair<int, int> ThumbnailCacheIndex::slotOwner(int slot) const
{
    if (slot < 0 || slot > CacheLastSlot)
        return {-1, -1};
    return m_slotOwners[slot];
}
