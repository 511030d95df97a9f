#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// Undo and redo of an image being edited: each entry is a full copy of the
// picture (alpha included) with a caption. Copies are implicitly shared, so
// recording the picture that an operation replaces costs no extra memory.
class UndoHistory
{
public:
    struct Entry
    {
        QImage image;
        QString caption;
    };
    enum class RedoPolicy
    {
        Clear,
        Keep
    };

    explicit UndoHistory(int limit = 10) : m_limit(limit < 1 ? 1 : limit) {}

    int limit() const { return m_limit; }
    // Trims both histories to the new limit, dropping their oldest entries.
    void setLimit(int limit);

    // Records the picture as it is before a change. A picture smaller than
    // 2 x 2 pixels is not recorded (returns false). With RedoPolicy::Clear
    // (the usual case) a new step makes the redo history empty. When the
    // history is full, its oldest entry is dropped.
    bool record(const QImage &before, const QString &caption, RedoPolicy redo = RedoPolicy::Clear);

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    QString undoCaption() const { return canUndo() ? m_undo.last().caption : QString(); }
    QString redoCaption() const { return canRedo() ? m_redo.last().caption : QString(); }

    // Steps back: current goes onto the redo history under the undone
    // entry's caption and the picture to show is returned. Nothing when the
    // history is empty.
    std::optional<QImage> undo(const QImage &current);
    std::optional<QImage> redo(const QImage &current);

    // The most recent undo entry without touching either history.
    QImage lastUndoImage() const { return canUndo() ? m_undo.last().image : QImage(); }
    // Removes and returns the most recent undo entry without recording a
    // redo entry (used to throw away a trial change).
    std::optional<QImage> dropLastUndo();

    void clear();
    void clearUndo() { m_undo.clear(); }
    void clearRedo() { m_redo.clear(); }

private:
    static void push(QList<Entry> &list, Entry e, int limit);

    int m_limit;
    QList<Entry> m_undo; // oldest first
    QList<Entry> m_redo;
};
