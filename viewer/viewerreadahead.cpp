// The viewer side's reading ahead: the neighbours the browser names are read
// at the view's size while nothing the user asked for is being read, and at
// most two are kept for a step to show at once.
#include "viewerside.h"

#include "filekinds.h"
#include "imageview.h"

#include <QFileInfo>
#include <QtConcurrent>

int ViewerSide::prefetchedIndex(const QString &path) const
{
    const QSize target = viewTarget();
    for (int i = 0; i < m_prefetched.size(); ++i) {
        const Prefetched &p = m_prefetched[i];
        if (p.load.path != path)
            continue;
        // A file changed since it was read is read again.
        const QFileInfo info(path);
        if (p.target != target || info.lastModified() != p.modified || info.size() != p.size)
            return -1;
        return i;
    }
    return -1;
}

QStringList ViewerSide::prefetched() const
{
    QStringList paths;
    for (const Prefetched &p : m_prefetched)
        paths << p.load.path;
    return paths;
}

void ViewerSide::keepPrefetched(const Prefetched &entry)
{
    // A picture that could not be read reduced (a huge PNG, say) is read
    // again when asked for rather than held.
    constexpr qint64 kMaxKeptBytes = qint64(64) << 20;
    if (entry.target != viewTarget() || entry.load.read.image.sizeInBytes() > kMaxKeptBytes)
        return;
    m_prefetched.removeIf([&](const Prefetched &p) { return p.load.path == entry.load.path; });
    m_prefetched.append(entry);
    // At most two: what is no neighbour goes first, then the oldest.
    while (m_prefetched.size() > 2) {
        auto it = std::find_if(m_prefetched.begin(), m_prefetched.end(), [&](const Prefetched &p) {
            return !m_neighbours.contains(p.load.path);
        });
        m_prefetched.erase(it != m_prefetched.end() ? it : m_prefetched.begin());
    }
}

void ViewerSide::setNeighbours(const QStringList &paths)
{
    m_neighbours = paths.mid(0, 2);
    m_prefetched.removeIf([&](const Prefetched &p) { return !m_neighbours.contains(p.load.path); });
    m_prefetchSkipped.removeIf([&](const QString &p) { return !m_neighbours.contains(p); });
    schedulePrefetch();
}

void ViewerSide::dropPrefetched()
{
    m_neighbours.clear();
    m_prefetched.clear();
    m_prefetchSkipped.clear();
    m_current = Prefetched(); // nor is the file shown kept once left
    ++m_prefetchEpoch;
}

void ViewerSide::schedulePrefetch(int delay)
{
    m_prefetchTimer.start(delay);
}

void ViewerSide::startPrefetch()
{
    // Only while nothing the user asked for is being read.
    if (m_prefetchRunning || m_loading || m_loadRunning || m_pendingLoad || m_sharpRunning ||
        m_sharpening || m_fullReading)
        return;
    const QSize target = viewTarget();
    for (const QString &path : std::as_const(m_neighbours)) {
        if (path == m_shownFile || prefetchedIndex(path) >= 0 || m_prefetchSkipped.contains(path) ||
            pathKind(path) == PathDwg || !QFileInfo(path).isFile())
            continue;
        m_prefetchRunning = true;
        m_prefetchPath = path;
        m_prefetchTarget = target;
        m_prefetchStartEpoch = m_prefetchEpoch;
        const QFileInfo info(path);
        m_prefetchModified = info.lastModified();
        m_prefetchSize = info.size();
        ++m_decodes;
        m_prefetchWatcher.setFuture(QtConcurrent::run(
            &m_prefetchPool, [path, target] { return loadShownFile(path, target, -1, false); }));
        return;
    }
}

void ViewerSide::prefetchRead()
{
    m_prefetchRunning = false;
    ShownFileLoad load = m_prefetchWatcher.result();
    const bool wanted = m_prefetchStartEpoch == m_prefetchEpoch && m_prefetchTarget == viewTarget();
    if (m_adoptGeneration == m_generation && m_loading) {
        m_adoptGeneration = -1;
        if (wanted && load.path == m_loadPath) {
            load.generation = m_generation;
            finishLoad(load);
        } else {
            // Read for another size: read as asked.
            requestReads();
        }
        return;
    }
    if (wanted && m_neighbours.contains(load.path)) {
        if (load.read.ok())
            keepPrefetched({load, m_prefetchTarget, m_prefetchModified, m_prefetchSize});
        // One that cannot be read, or is too large to keep, is read when
        // asked for and not over and over meanwhile.
        if (prefetchedIndex(load.path) < 0)
            m_prefetchSkipped << load.path;
    }
    schedulePrefetch();
}
