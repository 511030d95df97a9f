#pragma once

#include <QString>

// The browser's per-entry information text, taken apart.

// The browser's per-entry information text: the path, then "|" and up to
// three "caption: value" column texts.
struct ItemInfo
{
    QString path;
    QString first; // column values keep the blank that followed the colon
    QString second;
    QString third;
};
ItemInfo splitItemInfo(const QString &info);
// The same for an information text that begins with path, which may hold
// "|" itself; falls back to the above when it does not begin so.
ItemInfo splitItemInfo(const QString &info, const QString &path);
QString itemInfoPath(const QString &info);
// Each non-empty column text after the path on a line of its own, each
// preceded by a line break (so the result begins with one).
QString itemInfoHint(const QString &info);
QString itemInfoHint(const QString &info, const QString &path);
