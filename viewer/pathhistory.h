#pragma once

#include <QStringList>

// The folders visited, most recent first, without duplicates; kept in His.hi
// and shown as the items of the path box. Paths are compared exactly, since
// two folders whose names differ only in letter case are different here.
// No history keeps more entries than this, whatever Count says.
inline constexpr int MaxHistoryCount = 1000;

class PathHistory
{
public:
    const QStringList &items() const { return m_items; }
    void setItems(const QStringList &items) { m_items = items; }
    int size() const { return int(m_items.size()); }

    // The folder being browsed moves to (or enters at) the top; when the list
    // then holds more than maxCount entries the last one goes (one at most,
    // so a long list loaded from disk keeps its length until trimmed).
    void addToHistory(const QString &path, int maxCount);
    // Deletes the entries at positions keep and above.
    void trimHistory(int keep);
    void clearHistory() { trimHistory(0); }

    // His.hi: one path per line, CR LF after each; CR, LF and CR LF all end a
    // line when read. A path that holds a line break is written in the quoted
    // form of quoteLineValue (inifile.h), every other one as it is. Loading
    // keeps the first maxCount entries and reads no further; lines longer
    // than any path are left out. A missing file gives an empty history.
    bool load(const QString &fileName, QString *error = nullptr, int maxCount = MaxHistoryCount);
    // Replaces the file atomically; on failure (a full disk) the old file
    // stays and the reason is put into *error.
    bool save(const QString &fileName, QString *error = nullptr) const;

private:
    QStringList m_items;
};
