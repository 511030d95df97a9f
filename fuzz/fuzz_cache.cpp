// The thumbnail cache files. The input holds both: its first two bytes are
// the length of the index part (DataIDX.$, little-endian), the rest is the
// slot file (TmpData.$). The index is loaded and looked up the way the
// browser does, the slots it names (and the first ones of the file) are
// read and decoded, and the index written back is loaded once more.

#include "fuzzsupport.h"

#include "fileact.h"
#include "thumbcomposition.h"
#include "thumbjobs.h"

#include <QFileInfo>

namespace {

// Enough to reach every path through the index and the slot file; few
// enough that an index of thousands of lines does not slow the run down.
constexpr int MaxEntries = 16;
constexpr int MaxSlotsRead = 4;

void decodeSlot(TZ_FileAct &slotFile, int slot, quint64 owner)
{
    const QByteArray jpeg = slotFile.ReadThumb(slot, owner);
    if (jpeg.isEmpty())
        return;
    fuzz::Use(fuzz::Touch(FitPicture(DecodeCachedThumb(jpeg).picture, QSize(80, 80))));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::InitQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t indexLength = std::min<size_t>(size - 2, data[0] | data[1] << 8);
    const QByteArray index = fuzz::RawBytes(data + 2, indexLength);
    const QByteArray slotData = fuzz::RawBytes(data + 2 + indexLength, size - 2 - indexLength);
    const QString indexPath = fuzz::WriteTempFile(QStringLiteral("DataIDX.$"), index);
    const QString dataPath = fuzz::WriteTempFile(QStringLiteral("TmpData.$"), slotData);

    TZ_TmpThumbs thumbs(indexPath);
    TZ_FileAct slotFile(dataPath, thumbs.StoredNextSlot());
    if (!slotFile.isOpen())
        abort(); // the file was just written: the machine is at fault, not the cache

    for (int slot = 0; slot < MaxSlotsRead; ++slot)
        decodeSlot(slotFile, slot, 0);

    // Every entry as the browser meets it: located, validated, its slot read.
    int seen = 0;
    const QList<TTmpPath> folders = thumbs.Folders();
    for (const TTmpPath &folder : folders) {
        for (const TTmpFile &e : folder.Entries) {
            if (++seen > MaxEntries)
                break;
            fuzz::Use(unsigned(ParseModifiedText(e.ModifiedText).isValid()));
            const CacheLookup where = thumbs.LocateEntry(folder.Path, e.Name);
            const CacheLookup found = thumbs.FindEntry(folder.Path, e.Name, e.ModifiedText);
            fuzz::Use(unsigned(where.slot + found.slot + found.changedImage));
            const auto owner = thumbs.SlotOwner(e.Slot);
            fuzz::Use(unsigned(owner.first + owner.second));
            decodeSlot(slotFile, e.Slot, CacheOwnerKey(folder.Path, e.Name));
        }
    }

    // A new thumbnail stored after them, as after a decode: appended to the
    // ring and entered in the index (taking its slot from an older entry).
    static const QByteArray picture = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return EncodeCacheJpeg(image);
    }();
    const QString folder = fuzz::TempFolder() + u'/';
    const QString name = QStringLiteral("new.jpg");
    if (TZ_TmpThumbs::CanStorePath(folder) && TZ_TmpThumbs::CanStoreName(name)) {
        const CacheLookup at = thumbs.FindEntry(folder, name, QStringLiteral("2024-03-01 10:15"));
        const int slot = slotFile.AppendThumb(picture, CacheOwnerKey(folder, name));
        thumbs.StoreEntry(folder, name, QStringLiteral("2024-03-01 10:15"), {}, {}, slot,
                          at.folderPos, at.entryPos);
        decodeSlot(slotFile, slot, CacheOwnerKey(folder, name));
    }

    // What would be saved loads again.
    const QString again =
        fuzz::WriteTempFile(QStringLiteral("DataIDX2.$"), thumbs.Serialize(slotFile.NextSlot()));
    TZ_TmpThumbs reloaded(again);
    fuzz::Use(unsigned(reloaded.Folders().size() + reloaded.StoredNextSlot()));
    return 0;
}
