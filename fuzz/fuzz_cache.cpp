// The thumbnail cache files. The input holds both: its first two bytes are
// the length of the index part (DataIDX.$, little-endian), the rest is the
// slot file (TmpData.$). The index is loaded and looked up the way the
// browser does, the slots it names (and the first ones of the file) are
// read and decoded, and the index written back is loaded once more.

#include "fuzzsupport.h"

#include "thumbcomposition.h"
#include "thumbjobs.h"
#include "thumbnailcache.h"

#include <QFileInfo>

namespace {

// Enough to reach every path through the index and the slot file; few
// enough that an index of thousands of lines does not slow the run down.
constexpr int MaxEntries = 16;
constexpr int MaxSlotsRead = 4;

void decodeSlot(ThumbnailCacheData &slotFile, int slot, quint64 owner)
{
    const QByteArray jpeg = slotFile.readThumb(slot, owner);
    if (jpeg.isEmpty())
        return;
    fuzz::use(fuzz::touch(fitPicture(decodeCachedThumb(jpeg).picture, QSize(80, 80))));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t indexLength = std::min<size_t>(size - 2, data[0] | data[1] << 8);
    const QByteArray index = fuzz::rawBytes(data + 2, indexLength);
    const QByteArray slotData = fuzz::rawBytes(data + 2 + indexLength, size - 2 - indexLength);
    const QString indexPath = fuzz::writeTempFile(QStringLiteral("DataIDX.$"), index);
    const QString dataPath = fuzz::writeTempFile(QStringLiteral("TmpData.$"), slotData);

    ThumbnailCacheIndex thumbs(indexPath);
    ThumbnailCacheData slotFile(dataPath, thumbs.storedNextSlot());
    if (!slotFile.isOpen())
        abort(); // the file was just written: the machine is at fault, not the cache

    for (int slot = 0; slot < MaxSlotsRead; ++slot)
        decodeSlot(slotFile, slot, 0);

    // Every entry as the browser meets it: located, validated, its slot read.
    int seen = 0;
    const QList<ThumbnailCacheFolder> folders = thumbs.folders();
    for (const ThumbnailCacheFolder &folder : folders) {
        for (const ThumbnailCacheEntry &e : folder.Entries) {
            if (++seen > MaxEntries)
                break;
            fuzz::use(unsigned(parseModifiedText(e.ModifiedText).isValid()));
            const CacheLookup where = thumbs.locateEntry(folder.Path, e.Name);
            const CacheLookup found = thumbs.findEntry(folder.Path, e.Name, e.ModifiedText);
            fuzz::use(unsigned(where.slot + found.slot + found.changedImage));
            const auto owner = thumbs.slotOwner(e.Slot);
            fuzz::use(unsigned(owner.first + owner.second));
            decodeSlot(slotFile, e.Slot, cacheOwnerKey(folder.Path, e.Name));
        }
    }

    // A new thumbnail stored after them, as after a decode: appended to the
    // ring and entered in the index (taking its slot from an older entry).
    static const QByteArray picture = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return encodeCacheJpeg(image);
    }();
    const QString folder = fuzz::tempFolder() + u'/';
    const QString name = QStringLiteral("new.jpg");
    if (ThumbnailCacheIndex::canStorePath(folder) && ThumbnailCacheIndex::canStoreName(name)) {
        const CacheLookup at = thumbs.findEntry(folder, name, QStringLiteral("2024-03-01 10:15"));
        const int slot = slotFile.appendThumb(picture, cacheOwnerKey(folder, name));
        thumbs.storeEntry(folder, name, QStringLiteral("2024-03-01 10:15"), {}, {}, slot,
                          at.folderPos, at.entryPos);
        decodeSlot(slotFile, slot, cacheOwnerKey(folder, name));
    }

    // What would be saved loads again.
    const QString again =
        fuzz::writeTempFile(QStringLiteral("DataIDX2.$"), thumbs.serialize(slotFile.nextSlot()));
    ThumbnailCacheIndex reloaded(again);
    fuzz::use(unsigned(reloaded.folders().size() + reloaded.storedNextSlot()));
    return 0;
}
