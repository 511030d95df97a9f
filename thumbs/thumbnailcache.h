#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QIODevice>
#include <QList>
#include <QString>

#include <array>
#include <utility>

// The on-disk thumbnail cache: TmpData.$ holds JPEG thumbnails in 3000 fixed
// slots of 6000 bytes that are reused as a ring, DataIDX.$ is the text index
// saying which file or folder owns which slot and how to tell whether the
// thumbnail is still valid. Both live on the user-interface thread; the JPEG
// encoding (encodeCacheJpeg) is the only part meant for worker threads.

constexpr int CacheSlotCount = 3000;
constexpr int CacheSlotSize = 6000;
constexpr int CacheMaxJpeg = CacheSlotSize - 4; // 5996
constexpr int CacheLastSlot = CacheSlotCount - 1;

// The picture as the cache stores it: baseline colour JPEG at quality 90.
QByteArray encodeCacheJpeg(const QImage &picture, int quality = 90);
// A stamp of the entry that a slot belongs to, kept in the slot's filler so
// that a slot overwritten after the index was last saved (a crash) is not
// shown for its previous owner. 0 means "unknown" and is never checked.
quint64 cacheOwnerKey(const QString &folder, const QString &name);
// The packed date and time (the old 32-bit DOS format, local time) that the
// index keeps for the images of a folder thumbnail; 0 before 1980.
qint32 packedFileTime(const QDateTime &modified);
// The packed time of the file at path; false when there is no such file.
bool packedFileTimeOf(const QString &path, qint32 *time);

// TmpData.$.
class ThumbnailCacheData
{
public:
    // Creates the file when it is missing. The next append goes to startSlot,
    // kept within 0..2999 and pulled back to the last whole slot of a file
    // that is shorter.
    ThumbnailCacheData(const QString &dataPath, int startSlot);

    bool isOpen() const { return m_file.isOpen(); }
    QString error() const { return m_error; }
    int lastSlot() const { return CacheLastSlot; }
    int nextSlot() const { return m_nextSlot; }

    // Stores jpeg in the next slot and returns it; -1 when the data does not
    // fit a slot (nothing written, nextSlot unchanged) or cannot be written.
    int appendThumb(const QByteArray &jpeg, quint64 owner = 0);
    // Overwrites one slot; nextSlot does not change.
    bool writeThumbAt(const QByteArray &jpeg, int slot, quint64 owner = 0);
    // The JPEG data of a slot; empty when the slot lies beyond the file's
    // end, its stored length is not from 1 to 5996, or it carries the stamp
    // of another owner.
    QByteArray readThumb(int slot, quint64 owner = 0);

private:
    QFile m_file;
    QString m_error;
    int m_nextSlot = 0;
};

// One entry line of DataIDX.$.
struct ThumbnailCacheEntry
{
    QString Name;
    QString ModifiedText;
    int Slot = -1;
    std::array<QString, 4> Images; // folder entries: the images shown, full paths
    std::array<qint32, 4> Times{}; // their packed times
    bool Deleted = false;          // never written back
};

// One folder group of DataIDX.$.
struct ThumbnailCacheFolder
{
    QString Path;
    QList<ThumbnailCacheEntry> Entries;
};

struct CacheLookup
{
    int slot = -1; // -1 when there is no entry
    bool changed = false;
    int changedImage = 0; // folder entries: the image found changed, else the image count
    int folderPos = -1;
    int entryPos = -1;
};

// DataIDX.$, held in memory.
class ThumbnailCacheIndex
{
public:
    // Loads the index, or creates the file empty when it is missing. Lines
    // past the 3000th entry (or folder) line are not read, nor lines longer
    // than 64 KB, nor anything past the first 16 MB.
    explicit ThumbnailCacheIndex(const QString &indexPath);

    int storedNextSlot() const { return m_storedNextSlot; }

    // Looks up (folder, name) and validates the entry: a file entry by its
    // modification text, a folder entry by the files and times of its images.
    // An unknown folder gets an empty group (not saved unless used).
    CacheLookup findEntry(const QString &folder, const QString &name, const QString &modifiedText);
    // The same without validation, and without adding a group: where the
    // entry is (slot -1 and entryPos -1 when there is none).
    CacheLookup locateEntry(const QString &folder, const QString &name) const;
    // Creates or updates one entry (positions as findEntry returned them).
    // A slot outside 0..2999 is ignored; a new owner of a slot marks the
    // entry that had it deleted.
    void storeEntry(const QString &folder, const QString &name, const QString &modifiedText,
                    const std::array<QString, 4> &images, const std::array<qint32, 4> &times,
                    int slot, int folderPos, int entryPos);

    // The index file's content for nextSlot (groups of folders that no longer
    // exist, and groups without entries, are left out).
    QByteArray serialize(int nextSlot) const;
    // Writes the index atomically (flushed and synced before it replaces the
    // old file): a failed write, a full disk too, leaves the old file whole.
    bool saveIndex(int nextSlot, QString *error = nullptr);
    // For writing elsewhere (a worker): the content, and the index counts as
    // saved from now on; setDirty when the write then fails.
    QByteArray takeSnapshot(int nextSlot);
    void setDirty() { m_dirty = true; }
    QString indexFile() const { return m_indexFile; }
    // Replaces the file at path by content through a temporary file.
    static bool writeIndexFile(const QString &path, const QByteArray &content,
                               QString *error = nullptr);

    // Whether a text can be written into an entry line (no "|", CR or LF)
    // or, for a name, also does not start with "?" (which marks folder lines).
    static bool canStoreName(const QString &name);
    static bool canStoreField(const QString &text);
    static bool canStorePath(const QString &path);

    const QList<ThumbnailCacheFolder> &folders() const { return m_folders; }
    // (folder position, entry position) that owns a slot, (-1, -1) when none.
    std::pair<int, int> slotOwner(int slot) const;
    bool isDirty() const { return m_dirty; }

    // Reads index lines from `in` into this index (what the constructor does
    // with the file); stops at the end, at the bounds above, or at a read error.
    void loadIndex(QIODevice &in);

private:
    void releaseSlot(int slot);

    QString m_indexFile;
    QList<ThumbnailCacheFolder> m_folders;
    int m_storedNextSlot = 0;
    std::array<std::pair<int, int>, CacheSlotCount> m_slotOwners;
    bool m_dirty = false;
};
