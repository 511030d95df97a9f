#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// Memory that decodes running side by side may hold together. A decode asks
// for its bytes before it allocates them and gives them back when it is done;
// past the budget it waits until others are done, and a decode that would
// not fit even alone is refused. The thumbnail workers share one, so a folder
// of large pictures can never make them hold more than its size together.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 capacity) : m_capacity(capacity) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    // The budget the thumbnail pipeline's workers share (512 MB).
    static MemoryBudget &thumbnails();

    qint64 capacity() const { return m_capacity; }
    qint64 inUse() const;
    // The most ever held at once.
    qint64 peak() const;

    // Takes `bytes`, waiting while others hold too much; false (taking
    // nothing) when `bytes` exceeds the whole budget.
    bool acquire(qint64 bytes);
    void release(qint64 bytes);

private:
    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_inUse = 0;
    qint64 m_peak = 0;
};

// What one decode holds of a budget; given back when it goes out of scope.
// Without a budget every request succeeds.
class MemoryReservation
{
public:
    explicit MemoryReservation(MemoryBudget *budget) : m_budget(budget) {}
    ~MemoryReservation() { release(); }
    MemoryReservation(const MemoryReservation &) = delete;
    MemoryReservation &operator=(const MemoryReservation &) = delete;

    // Holds `bytes` more than now. It never waits while holding anything (it
    // gives back what it has and asks for the sum at once), so two decodes
    // that both grow cannot block each other. False when the sum exceeds the
    // whole budget; what was held before is then still held.
    bool grow(qint64 bytes);
    void release();
    qint64 held() const { return m_held; }

private:
    MemoryBudget *m_budget;
    qint64 m_held = 0;
};
