#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Undo and redo of an image being edited. Each step is recorded as the whole
// picture (alpha included) with a caption, at no cost while the picture is
// shared with the view. Once the picture that follows a step is known (the
// next step, the picture after an undo or redo, or noteCurrent()), a worker
// keeps only the rectangle where the two differ, compressed without loss, laid
// over the following state; a change of size or of most of the picture is
// compressed whole. Undo and Redo give back exactly the recorded pixels, in a
// fraction of a second for a 24 MP photo.
class UndoHistory
{
public:
    enum class RedoPolicy
    {
        Clear,
        Keep
    };

    explicit UndoHistory(int limit = 10);
    ~UndoHistory();
    UndoHistory(const UndoHistory &) = delete;
    UndoHistory &operator=(const UndoHistory &) = delete;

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
    QString undoCaption() const;
    QString redoCaption() const;

    // Steps back: current goes onto the redo history under the undone
    // entry's caption and the picture to show is returned. Nothing when the
    // history is empty.
    std::optional<QImage> undo(const QImage &current);
    std::optional<QImage> redo(const QImage &current);

    // The most recent undo entry without touching either history.
    QImage lastUndoImage() const;
    // Removes and returns the most recent undo entry without recording a
    // redo entry (used to throw away a trial change).
    std::optional<QImage> dropLastUndo();

    void clear();
    void clearUndo();
    void clearRedo();

    // The picture now shown follows the most recent step: the step can be
    // reduced to what differs from it. Optional; the next step, undo or redo
    // tells the same later.
    void noteCurrent(const QImage &current);

    // Bytes of pixels the steps hold now, compressed or not (pictures shared
    // with the caller included).
    qint64 storedBytes() const;
    // Waits until no compression of this history's steps is running.
    void waitForPacking() const;

    struct Step;
    struct Core;

private:
    using StepPtr = std::shared_ptr<Step>;
    void push(QList<StepPtr> &list, StepPtr step);
    void link(const StepPtr &below, const StepPtr &above, const QImage &aboveImage);
    void pack(const StepPtr &step, const QImage &next);
    std::optional<QImage> stepAcross(QList<StepPtr> &from, QList<StepPtr> &to,
                                     const QImage &current);

    int m_limit;
    std::shared_ptr<Core> m_core;
    QList<StepPtr> m_undo; // oldest first
    QList<StepPtr> m_redo;
};
