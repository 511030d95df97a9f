#pragma once

#include <QChar>
#include <QImage>
#include <QSize>
#include <QString>

#include <utility>

// What the thumbnail pipeline needs of the browser's thumbnail grid. The
// window implements it over the grid widget (a thin adapter: the widget's
// count, entry, isEntryVisible, setPicture, setTag and setKind); tests and
// the benchmark use plain lists. Every call comes from the user-interface
// thread.

// One entry of the grid as the pipeline reads it.
struct ThumbGridEntry
{
    // 'A' drive root or not in the file system, 'B' folder, 'C' readable
    // image, 'D' DWG drawing, 'E' image none of the sources could read,
    // 'F' other file.
    QChar kind;
    QString path;         // full path; a folder's ends with the separator
    QString sizeText;     // the size column's value as listed (" 1,234 KB")
    QString modifiedText; // the modification column's value as listed
    QString name;         // display name
    int tag = 0;          // 0 not requested, 1 requested, 3 done
};

class ThumbGridInterface
{
public:
    virtual ~ThumbGridInterface() = default;

    virtual int count() const = 0;
    // index is always within 0..count()-1.
    virtual ThumbGridEntry entry(int index) const = 0;
    // Whether the entry's cell is at least partly inside the visible area.
    virtual bool isVisible(int index) const = 0;
    // The largest picture a cell shows (ThumbW x ThumbW): single-image
    // thumbnails are made to fit it; the grid shrinks anything larger.
    virtual QSize pictureSize() const = 0;

    // The first and last entry whose cells are at least partly inside the
    // visible area; (-1, -1) when the grid cannot tell, and then nothing is
    // made before its cell is drawn.
    virtual std::pair<int, int> visibleSpan() const { return {-1, -1}; }
    // Entries first..last (within the grid) are about to be served before
    // their cells are drawn: the grid completes their texts now if it reads
    // them lazily (an entry without its modification text is not served).
    virtual void prepareEntries(int first, int last)
    {
        Q_UNUSED(first);
        Q_UNUSED(last);
    }

    virtual void setPicture(int index, const QImage &picture) = 0;
    virtual void setTag(int index, int tag) = 0;
    virtual void setKind(int index, QChar kind) = 0;
};
