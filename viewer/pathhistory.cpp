#include "pathhistory.h"

#include <QFile>
#include <QSaveFile>

void PathHistory::AddToHistory(const QString &path, int maxCount)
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

void PathHistory::TrimHistory(int keep)
{
    if (keep < 0)
        keep = 0;
    if (m_items.size() > keep)
        m_items.resize(keep);
}

bool PathHistory::load(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QString text = QString::fromUtf8(f.readAll());
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    m_items = lines;
    return true;
}

bool PathHistory::save(const QString &fileName, QString *error) const
{
    QByteArray data;
    for (const QString &p : m_items)
        data += p.toUtf8() + "\r\n";
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}
