/*
 * Builds a grid entry from an item's info text: its path, its first field as size and its third as
 * modification text.
 */
#include "thumbgridinterface.h"

#include "orvanefunction.h"

ThumbGridEntry ThumbGridEntryFromInfo(QChar kind, const QString &info, const QString &name, int tag)
{
    const ItemInfo parts = SplitItemInfo(info);
    ThumbGridEntry e;
    e.kind = kind;
    e.path = parts.path;
    e.sizeText = parts.first;
    e.modifiedText = parts.third;
    e.name = name;
    e.tag = tag;
    return e;
}
