#include "pathhistory.h"

#include "inifile.h"
#include "safesave.h"

#include <QFile>

#include <algorithm>

namespace {

// No path is longer than this; a longer line is damage.
constexpr qsizetype MaxHistoryLineBytes = qsizetype(64) << 10;
constexpr qint64 MaxHistoryBytes = qint64(4) << 20;

} // namespace

void PathHistory::addToHistory(const QString &path, int maxCount)
{
    const qsizetype found = m_items.indexOf(path);
    if (found == 0)
        return;
    if (found > 0)
        m_items.removeAt(found);
    m_items.prepend(path);
    if (m_items.size() > maxCount)
        m_items.removeLast();
}

void PathHistory::trimHistory(int keep)
{
    if (keep < 0)
        keep = 0;
    if (m_items.size() > keep)
        m_items.resize(keep);
}

bool PathHistory::load(const QString &fileName, QString *error, int maxCount)
{
    QFile f(fileName);
    if (!f.exists()) {
        m_items.clear();
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // A full history of long paths is well under this; a bigger file is
    // damaged and read only so far.
    const QByteArray data = f.read(MaxHistoryBytes);
    const int keep = std::clamp(maxCount, 0, MaxHistoryCount);
    QStringList items;
    qsizetype pos = 0;
    while (pos < data.size() && items.size() < keep) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        // A line cut at the read limit is dropped.
        if (end == data.size() && !f.atEnd())
            break;
        const QByteArrayView line = QByteArrayView(data).sliced(pos, end - pos);
        pos = end + (end + 1 < data.size() && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
        if (line.size() > MaxHistoryLineBytes)
            continue;
        const QString text = QString::fromUtf8(line);
        items << unquoteLineValue(text).value_or(text);
    }
    m_items = items;
    return true;
}

bool PathHistory::save(const QString &fileName, QString *error) const
{
    QByteArray data;
    for (const QString &p : m_items)
        data += quoteLineValue(p).toUtf8() + "\r\n";
    return writeFileAtomically(fileName, data, error);
}
