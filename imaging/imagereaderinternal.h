#pragma once

#include "imagereader.h"

#include <QByteArray>
#include <QString>

struct ExifBlock;

// What the reader's parts (parameters, decoding) share: reading a file's
// bytes, telling its type and its parameters. Not for use outside the reader.

namespace ImageReading {

// What a parameters-only read looks at: enough for every header we parse
// (a JPEG's EXIF and ICC segments come before its frame header).
constexpr qint64 kHeadBytes = 1 << 20;
// Files larger than this are not read into memory at all.
constexpr qint64 kMaxFileBytes = qint64(2) << 30;

struct FileBytes
{
    QByteArray data;
    qint64 fileSize = 0;
    bool complete = false;
    QString error;
};

void setUpQtReaders();
FileBytes readFile(const QString &path, qint64 maxBytes);
// The rest of a file whose head was read, appended to it.
void readRest(const QString &path, FileBytes *f);
// Qt's plugin name for a type Qt reads, nullptr for the others.
const char *qtFormat(ImageFileType type);
void mergeExif(const ExifBlock &exif, ImageParams *p, bool takeOrientation = true);
QString unreadableText(ImageFileType type);
// The type of a file, asking Qt's plugins when no signature of ours matched.
ImageFileType detect(const QByteArray &head, const QString &path, QByteArray *qtName);
// The parameters of a file whose bytes (all, or the head) are in memory.
// A drawing's parameters come from decoding its preview; with pictureOut the
// preview is handed over, so a read need not decode it again.
bool paramsFromData(ImageFileType type, const FileBytes &file, const QString &path,
                    const QByteArray &qtName, ImageParams *p, QString *error,
                    ExifBlock *exifOut = nullptr, QImage *pictureOut = nullptr);
// An error prefixed with the file's type name, once.
QString withType(const ImageParams &p, const QString &error);

} // namespace ImageReading
