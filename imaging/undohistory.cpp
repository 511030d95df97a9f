#include "undohistory.h"

void UndoHistory::push(QList<Entry> &list, Entry e, int limit)
{
    while (list.size() >= limit)
        list.removeFirst();
    list.append(std::move(e));
}

void UndoHistory::setLimit(int limit)
{
    m_limit = limit < 1 ? 1 : limit;
    while (m_undo.size() > m_limit)
        m_undo.removeFirst();
    while (m_redo.size() > m_limit)
        m_redo.removeFirst();
}

bool UndoHistory::record(const QImage &before, const QString &caption, RedoPolicy redo)
{
    if (before.width() < 2 || before.height() < 2)
        return false;
    push(m_undo, {before, caption}, m_limit);
    if (redo == RedoPolicy::Clear)
        m_redo.clear();
    return true;
}

std::optional<QImage> UndoHistory::undo(const QImage &current)
{
    if (m_undo.isEmpty())
        return std::nullopt;
    Entry e = m_undo.takeLast();
    push(m_redo, {current, e.caption}, m_limit);
    return e.image;
}

std::optional<QImage> UndoHistory::redo(const QImage &current)
{
    if (m_redo.isEmpty())
        return std::nullopt;
    Entry e = m_redo.takeLast();
    push(m_undo, {current, e.caption}, m_limit);
    return e.image;
}

std::optional<QImage> UndoHistory::dropLastUndo()
{
    if (m_undo.isEmpty())
        return std::nullopt;
    return m_undo.takeLast().image;
}

void UndoHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}
