/*
 * Implements the shared byte budget and the per-decode reservation built on it. One mutex guards a
 * budget's counters. acquire blocks on the condition variable until release frees room, and grow
 * trades its whole holding for the larger sum.
 */
#include "memorybudget.h"

#include <algorithm>

MemoryBudget &MemoryBudget::thumbnails()
{
    // Built once on the first call and shared by every caller; 512 << 20 is 536870912 bytes.
    static MemoryBudget budget(qint64(512) << 20);
    return budget;
}

qint64 MemoryBudget::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

qint64 MemoryBudget::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

bool MemoryBudget::acquire(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes > m_capacity)
        return false;
    std::unique_lock lock(m_mutex);
    // Each release wakes all waiters, and each rechecks whether its sum now fits.
    m_freed.wait(lock, [&] { return m_inUse + bytes <= m_capacity; });
    m_inUse += bytes;
    m_peak = std::max(m_peak, m_inUse);
    return true;
}

void MemoryBudget::release(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // Clamped so that giving back more than is held leaves zero rather than a negative count.
        m_inUse = std::max<qint64>(0, m_inUse - std::max<qint64>(bytes, 0));
    }
    m_freed.notify_all();
}

bool MemoryReservation::grow(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (!m_budget || bytes == 0)
        return true;
    const qint64 total = m_held + bytes;
    if (total > m_budget->capacity())
        return false;
    // Other decodes may take the freed room before the acquire below, which then waits without
    // holding anything.
    m_budget->release(m_held);
    m_held = 0;
    m_budget->acquire(total); // cannot fail: total fits the capacity
    m_held = total;
    return true;
}

void MemoryReservation::release()
{
    if (m_budget && m_held > 0)
        m_budget->release(m_held);
    m_held = 0;
}
