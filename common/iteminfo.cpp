/*
 * Splits the browser's information text at each "|". The path-aware variants first strip a known
 * leading path and its "|", so a "|" inside the path is not taken as a separator. The rest goes to
 * the plain variants.
 */
#include "iteminfo.h"

#include <QStringList>

ItemInfo splitItemInfo(const QString &info)
{
    ItemInfo r;
    const QStringList parts = info.split(u'|');
    r.path = parts.value(0);
    // Everything up to and including the first colon is the caption.
    auto value = [](const QString &part) { return part.mid(part.indexOf(u':') + 1); };
    // A part without a colon is kept whole, since indexOf gives -1 and mid(0) follows.
    if (parts.size() > 1)
        r.first = value(parts.at(1));
    if (parts.size() > 2)
        r.second = value(parts.at(2));
    // Parts from the fourth on are joined back, so "p|a: 1|b: 2|c: 3|x" gives third " 3|x".
    if (parts.size() > 3)
        r.third = value(parts.mid(3).join(u'|'));
    return r;
}

ItemInfo splitItemInfo(const QString &info, const QString &path)
{
    // The path may hold any character a name can, "|" among them; the
    // columns after it never do.
    if (path.isEmpty() || info.size() <= path.size() || !info.startsWith(path) ||
        info.at(path.size()) != u'|')
        return splitItemInfo(info);
    // The leading "|" leaves part 0 empty; the known path replaces it.
    ItemInfo r = splitItemInfo(QString(u'|') + info.mid(path.size() + 1));
    r.path = path;
    return r;
}

QString itemInfoPath(const QString &info)
{
    return info.section(u'|', 0, 0);
}

QString itemInfoHint(const QString &info, const QString &path)
{
    if (path.isEmpty() || info.size() <= path.size() || !info.startsWith(path) ||
        info.at(path.size()) != u'|')
        return itemInfoHint(info);
    // The rest begins with "|", so part 0 is empty and the loop from 1 skips it.
    return itemInfoHint(info.mid(path.size()));
}

QString itemInfoHint(const QString &info)
{
    QString hint;
    const QStringList parts = info.split(u'|');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts.at(i).isEmpty())
            hint += u'\n' + parts.at(i);
    }
    return hint;
}
