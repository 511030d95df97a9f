// The thumbs.db catalog: the input is read as a whole catalog file (a
// compound file) the way the browser finds it in a folder, and also as the
// content of a "Catalog" stream on its own. Besides crashes this checks that
// no more is read from a file than its read allowance.

#include "fuzzsupport.h"

#include "thumbcomposition.h"
#include "thumbsdb.h"

namespace {

// Records looked at per input: enough to reach every code path, few enough
// that a catalog of thousands of records does not slow the run down.
constexpr int MaxRecords = 8;

void lookUpNames(const ThumbsCatalog &catalog)
{
    for (int k = 0; k < catalog.names.size() && k < MaxRecords; ++k) {
        const QDateTime time = k < catalog.times.size() ? catalog.times.at(k) : QDateTime();
        fuzz::use(unsigned(catalog.entryForName(catalog.names.at(k), true, time)));
        fuzz::use(unsigned(catalog.entryForName(catalog.names.at(k).toUpper(), false, {})));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::rawBytes(data, size);

    lookUpNames(parseThumbsCatalog(bytes));

    const QString folder = fuzz::tempFolder() + QStringLiteral("/folder/");
    QDir().mkpath(folder);
    const QString path = fuzz::writeTempFile(QStringLiteral("folder/Thumbs.db"), bytes);
    {
        ThumbsDbFile file(path);
        lookUpNames(file.catalog());
        // Each stream twice: read again, it must not count again.
        for (int k = 1; k <= file.catalog().names.size() && k <= MaxRecords; ++k) {
            fuzz::use(unsigned(file.readThumb(k).size()));
            fuzz::use(unsigned(file.readThumb(k).size()));
        }
        if (file.bytesRead() > file.readAllowance()) {
            fprintf(stderr, "read %lld bytes from a catalog file allowing %lld\n", file.bytesRead(),
                    file.readAllowance());
            abort();
        }
    }

    // As the folder thumbnails use it: each record's JPEG, made small.
    FolderThumbsDb db;
    db.openFolder(folder);
    if (!db.isOpen())
        return 0;
    for (int k = 1; k <= db.catalog().names.size() && k <= MaxRecords; ++k) {
        QString name;
        const QByteArray jpeg = db.readEntryThumb(folder, k, &name);
        fuzz::use(fuzz::touch(makeCatalogImage(jpeg)));
        fuzz::use(unsigned(db.entryForName(name, false, {}).size()));
    }
    // The catalog lists its own file when a record is named "Thumbs.db".
    QString name;
    for (int k = db.findFirstEntry(folder, &name), n = 0; k > 0 && n < MaxRecords;
         k = db.findNextEntry(folder, &name), ++n)
        fuzz::use(unsigned(db.lookupThumb(folder + name, false, {}).size()));
    return 0;
}
