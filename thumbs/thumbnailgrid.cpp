/*
 * Builds a grid thumbnail entry from an item's kind, name, tag and split info text.
 */
#include "thumbnailgrid.h"

#include "orvanefunction.h"

ThumbEntry ThumbEntryFromInfo(QChar kind, const QString &info, const QString &name, int tag)
{
    const ItemInfo parts = SplitItemInfo(info);
    ThumbEntry e;
    e.kind = kind;
    e.path = parts.path;
    e.sizeText = parts.first;
    // Of the split info, only path, first and third are kept.
    e.modifiedText = parts.third;
    e.name = name;
    e.tag = tag;
    return e;
}
