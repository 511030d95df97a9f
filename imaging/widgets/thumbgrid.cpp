/*
 * A scrollable grid of thumbnail cells, each entry holding a kind, info text, name, tag and
 * optional picture, plus a selected flag. Geometry comes from m_metrics through the thumbGrid*
 * layout functions. Painting walks the visible range and calls either the owner's cell hook or a
 * default painter, then draws the fitted picture. Stored indices, meaning current, anchor, pressed
 * and the selected list m_order, are remapped on every insertion and removal. A picture count is
 * kept so that trimPictures can later release pictures far from view and report them through
 * picturesDropped.
 */
#include "thumbgrid.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

ThumbnailGrid::ThumbnailGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Everything, background included, is painted by paintEvent.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The viewport takes drops so that they reach the handlers below; they
    // are refused there unless the grid itself accepts drops.
    viewport()->setAcceptDrops(true);
    // Laying out once gives the scroll bars ranges that match an empty grid.
    updateLayout();
}

ThumbnailGrid::~ThumbnailGrid() = default;

// --- entries -----------------------------------------------------------------

void ThumbnailGrid::insertEntry(int at, const ThumbEntry &entry)
{
    // An out-of-range position is clamped: -5 inserts first, and anything past count appends.
    at = std::clamp(at, 0, count());
    m_entries.insert(m_entries.begin() + at, Entry{entry, false});
    if (!entry.picture.isNull()) {
        ++m_pictureCount;
        trimPictures();
    }

    // Each stored index at or after the insertion point moves one on. For example, inserting at 2
    // turns current 4 into 5. An index of -1 is always below at, so it stays -1.
    auto shift = [at](int &index) {
        if (index >= at)
            ++index;
    };
    shift(m_current);
    shift(m_anchor);
    shift(m_pressIndex);
    shift(m_selectAloneOnRelease);
    bool moved = false;
    for (int &index : m_order) {
        if (index >= at) {
            ++index;
            moved = true;
        }
    }
    updateLayout();
    updateAll();
    // The selection is reported as touched only when a selected index actually moved.
    if (moved)
        selectionTouched(); // same entries, new positions
}

void ThumbnailGrid::insertEntry(int at, QChar kind, const QString &info, const QString &name,
                                int tag, const QImage &picture)
{
    insertEntry(at, ThumbEntry{kind, info, name, tag, picture});
}

void ThumbnailGrid::setEntry(int i, const ThumbEntry &entry)
{
    if (!valid(i))
        return;
    Entry &e = m_entries[size_t(i)];
    // The picture goes through storePicture so that the count and trimming stay correct.
    storePicture(e, entry.picture);
    e.data.kind = entry.kind;
    e.data.info = entry.info;
    e.data.name = entry.name;
    e.data.tag = entry.tag;
    updateEntry(i);
}

void ThumbnailGrid::setEntry(int i, QChar kind, const QString &info, const QString &name, int tag,
                             const QImage &picture)
{
    setEntry(i, ThumbEntry{kind, info, name, tag, picture});
}

void ThumbnailGrid::removeEntries(int from, int to)
{
    // The range is inclusive and clamped to the entries. If it is empty or reversed, nothing
    // changes.
    from = std::max(from, 0);
    to = std::min(to, count() - 1);
    if (from > to)
        return;
    const int removed = to - from + 1;
    for (int i = from; i <= to; ++i) {
        if (!m_entries[size_t(i)].data.picture.isNull())
            --m_pictureCount;
    }
    m_entries.erase(m_entries.begin() + from, m_entries.begin() + to + 1);

    // Positions inside the removed run are gone; those behind it move up.
    auto remap = [from, to, removed](int index) {
        if (index < from)
            return index;
        return index > to ? index - removed : -1;
    };
    m_current = remap(m_current);
    m_anchor = remap(m_anchor);
    m_pressIndex = remap(m_pressIndex);
    m_selectAloneOnRelease = remap(m_selectAloneOnRelease);
    // A pending drag is disarmed once the entry it started on is gone.
    if (m_pressIndex < 0)
        m_dragArmed = false;

    bool changed = false;
    QList<int> order;
    order.reserve(m_order.size());
    for (int index : std::as_const(m_order)) {
        const int now = remap(index);
        // The change is reported if any selected entry was removed or shifted.
        changed = changed || now != index;
        if (now >= 0)
            order.append(now);
    }
    m_order = order;
    updateLayout();
    updateAll();
    if (changed)
        selectionTouched();
}

void ThumbnailGrid::clear()
{
    // Whether anything was selected is read before clearing, to decide on the notification.
    const bool hadSelection = !m_order.isEmpty();
    m_entries.clear();
    m_pictureCount = 0;
    m_order.clear();
    m_current = m_anchor = m_pressIndex = m_selectAloneOnRelease = -1;
    m_dragArmed = false;
    updateLayout();
    // The scroll position is reset after the layout has shrunk the bar ranges to zero.
    setScrollPosition(QPoint());
    updateAll();
    if (hadSelection)
        selectionTouched();
}

ThumbEntry ThumbnailGrid::entry(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data : ThumbEntry();
}

QChar ThumbnailGrid::kind(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data.kind : QChar();
}

QString ThumbnailGrid::info(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data.info : QString();
}

QString ThumbnailGrid::name(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data.name : QString();
}

int ThumbnailGrid::tag(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data.tag : 0;
}

QImage ThumbnailGrid::picture(int i) const
{
    return valid(i) ? m_entries[size_t(i)].data.picture : QImage();
}

void ThumbnailGrid::setKind(int i, QChar kind)
{
    if (!valid(i))
        return;
    m_entries[size_t(i)].data.kind = kind;
    updateEntry(i);
}

void ThumbnailGrid::setInfo(int i, const QString &info)
{
    // Unlike the other setters, this one requests no repaint.
    if (valid(i))
        m_entries[size_t(i)].data.info = info;
}

void ThumbnailGrid::setName(int i, const QString &name)
{
    if (!valid(i))
        return;
    m_entries[size_t(i)].data.name = name;
    updateEntry(i);
}

void ThumbnailGrid::setTag(int i, int tag)
{
    if (!valid(i))
        return;
    m_entries[size_t(i)].data.tag = tag;
    updateEntry(i);
}

void ThumbnailGrid::setPicture(int i, const QImage &picture)
{
    if (!valid(i))
        return;
    storePicture(m_entries[size_t(i)], picture);
    updateEntry(i);
}

void ThumbnailGrid::storePicture(Entry &e, const QImage &picture)
{
    // The count changes only when a picture appears or disappears. Replacing one picture with
    // another leaves it as it is, and only a newly added picture can trigger a trim.
    const bool had = !e.data.picture.isNull();
    e.data.picture = picture;
    if (had == picture.isNull())
        m_pictureCount += had ? -1 : 1;
    if (!had && !picture.isNull())
        trimPictures();
}

void ThumbnailGrid::setPictureLimit(int limit)
{
    // A negative limit becomes 0, which turns trimming off.
    m_pictureLimit = std::max(0, limit);
    trimPictures();
}

void ThumbnailGrid::trimPictures()
{
    // Nothing happens when the limit is 0, the count is within the limit, or a trim is already
    // queued.
    if (m_pictureLimit <= 0 || m_pictureCount <= m_pictureLimit || m_trimPending)
        return;
    // Later, from the event loop: never in the middle of a paint or of the
    // owner's loop over the entries.
    m_trimPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_trimPending = false;
            if (m_pictureLimit <= 0 || m_pictureCount <= m_pictureLimit)
                return;
            const ThumbGridRange seen = visibleRange();
            // The distance is measured from the visible range. With nothing visible it is the
            // index itself, so higher indices go first.
            auto distance = [&seen](int i) {
                if (seen.isEmpty())
                    return i;
                return i < seen.first ? seen.first - i : i - seen.last;
            };
            QList<int> candidates;
            for (int i = 0; i < count(); ++i) {
                if (!seen.contains(i) && !m_entries[size_t(i)].data.picture.isNull())
                    candidates.append(i);
            }
            // Pictures are sorted farthest first; the stable sort keeps ascending index among
            // equal distances. For example, with 10..19 visible, entry 0 (distance 10) goes before
            // entry 25 (distance 6).
            std::stable_sort(candidates.begin(), candidates.end(),
                             [&](int a, int b) { return distance(a) > distance(b); });
            // Trimming goes down to three quarters of the limit, not to the limit itself, leaving
            // room before it is reached again. For example, a limit of 100 keeps 75.
            const int keep = m_pictureLimit - m_pictureLimit / 4;
            QList<int> dropped;
            for (int i : std::as_const(candidates)) {
                if (m_pictureCount <= keep)
                    break;
                m_entries[size_t(i)].data.picture = QImage();
                --m_pictureCount;
                dropped.append(i);
            }
            // Visible pictures are never candidates, so the count may stay above the kept amount.
            if (dropped.isEmpty())
                return;
            std::sort(dropped.begin(), dropped.end());
            // The owner receives the dropped indices in ascending order.
            Q_EMIT picturesDropped(dropped);
        },
        Qt::QueuedConnection);
}

void ThumbnailGrid::updateEntry(int i)
{
    // A change made by the hook to the cell being painted shows in this
    // very pass; asking again would paint the cell twice.
    if (m_suspended || !valid(i) || i == m_paintingIndex)
        return;
    // Only the cell's slot is repainted, and only if it is on screen.
    const QRect slot = thumbGridSlotRect(i, m_metrics, scrollPosition());
    if (slot.intersects(viewport()->rect()))
        viewport()->update(slot);
}

// --- look --------------------------------------------------------------------

void ThumbnailGrid::setCellSize(const QSize &size)
{
    // The cell is at least 1x1 pixel.
    const QSize cell = size.expandedTo(QSize(1, 1));
    if (cell == m_metrics.cell)
        return;
    m_metrics.cell = cell;
    updateLayout();
    updateAll();
}

void ThumbnailGrid::setGaps(int horizontal, int vertical)
{
    horizontal = std::max(0, horizontal);
    vertical = std::max(0, vertical);
    if (horizontal == m_metrics.gapX && vertical == m_metrics.gapY)
        return;
    m_metrics.gapX = horizontal;
    m_metrics.gapY = vertical;
    updateLayout();
    updateAll();
}

void ThumbnailGrid::setCellMargin(int margin)
{
    // The margin affects only painting, not the layout.
    m_cellMargin = std::max(0, margin);
    updateAll();
}

void ThumbnailGrid::setBackgroundColor(const QColor &colour)
{
    m_background = colour;
    updateAll();
}

void ThumbnailGrid::setSelectionFillColor(const QColor &colour)
{
    m_selectionFill = colour;
    updateAll();
}

void ThumbnailGrid::setCellHook(CellHook hook)
{
    m_hook = std::move(hook);
    updateAll();
}

void ThumbnailGrid::setToolTipProvider(ToolTipProvider provider)
{
    m_toolTip = std::move(provider);
}

void ThumbnailGrid::setUpdatesSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    // While updates are suspended, updateAll, updateEntry and scrolling request no repaint. On
    // resume, the layout is recomputed and everything is repainted once.
    m_suspended = suspended;
    if (!suspended) {
        updateLayout();
        updateAll();
    }
}

void ThumbnailGrid::updateAll()
{
    if (!m_suspended)
        viewport()->update();
}

void ThumbnailGrid::updateLayout()
{
    // The columns depend on whether the vertical scroll bar is needed, which
    // depends on the columns: decide from the viewport without any scroll
    // bar, so that showing or hiding a bar never changes the outcome.
    const QSize full = maximumViewportSize();
    // Transient scroll bars overlay the content and take no space, so their extent counts as 0.
    const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    const int barW =
        transient ? 0
                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int barH = transient ? 0
                               : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                      horizontalScrollBar());
    // The entry the keyboard is on stays in view when the columns change
    // (the window or a pane beside the grid was resized): it was in view.
    const bool keepCurrent = valid(m_current) && m_laidOutView.isValid() &&
                             QRect(QPoint(), m_laidOutView).contains(cellRect(m_current));

    ThumbGridMetrics m = m_metrics;
    // The first pass assumes no bars. If the content is taller than the view, the vertical bar's
    // width is removed and the columns are recomputed. Then, if the content is wider, the
    // horizontal bar's height is removed too. For example, a 500x400 view with a 15 px bar and 900
    // px of content lays out in 485 px.
    m.columns = thumbGridColumns(full.width(), m.cell.width(), m.gapX);
    QSize view = full;
    QSize content = thumbGridContentSize(count(), m);
    if (content.height() > view.height()) {
        view.rwidth() -= barW;
        m.columns = thumbGridColumns(view.width(), m.cell.width(), m.gapX);
        content = thumbGridContentSize(count(), m);
    }
    if (content.width() > view.width())
        view.rheight() -= barH;
    m_metrics.columns = m.columns;

    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    // Page and single steps are kept at least 1.
    h->setPageStep(std::max(1, view.width()));
    h->setSingleStep(std::max(1, (m.cell.width() + m.gapX) / 3));
    h->setRange(0, std::max(0, content.width() - view.width()));
    v->setPageStep(std::max(1, view.height()));
    // Three steps (one wheel notch) scroll about one row.
    v->setSingleStep(std::max(1, (m.cell.height() + m.gapY) / 3));
    v->setRange(0, std::max(0, content.height() - view.height()));
    // This size is remembered for the next keepCurrent test.
    m_laidOutView = viewport()->size();
    // The current entry is scrolled to only if it no longer fits fully.
    if (keepCurrent && !isEntryFullyVisible(m_current))
        showWithGaps(m_current);
}

// --- geometry ----------------------------------------------------------------

QPoint ThumbnailGrid::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ThumbnailGrid::setScrollPosition(const QPoint &position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

int ThumbnailGrid::indexAt(const QPoint &viewportPoint) const
{
    return thumbGridIndexAt(viewportPoint, count(), m_metrics, scrollPosition());
}

QRect ThumbnailGrid::cellRect(int i) const
{
    return valid(i) ? thumbGridCellRect(i, m_metrics, scrollPosition()) : QRect();
}

bool ThumbnailGrid::isEntryVisible(int i) const
{
    return valid(i) && cellRect(i).intersects(viewport()->rect());
}

bool ThumbnailGrid::isEntryFullyVisible(int i) const
{
    return valid(i) && viewport()->rect().contains(cellRect(i));
}

ThumbGridRange ThumbnailGrid::visibleRange() const
{
    return thumbGridVisibleRange(viewport()->rect(), count(), m_metrics, scrollPosition());
}

void ThumbnailGrid::scrollToCentre(int i)
{
    // An entry that is already fully visible causes no scrolling.
    if (!valid(i) || isEntryFullyVisible(i))
        return;
    setScrollPosition(thumbGridScrollToCentre(i, count(), m_metrics, viewport()->size()));
}

void ThumbnailGrid::ensureVisible(int i)
{
    if (!valid(i))
        return;
    setScrollPosition(
        thumbGridScrollToShow(i, count(), m_metrics, viewport()->size(), scrollPosition()));
}

void ThumbnailGrid::showWithGaps(int i)
{
    if (!valid(i))
        return;
    ensureVisible(i);
    // The owner's frame and shadow may reach into the gaps around the cell
    // (see the cell hook): those are shown too when they fit, up to the
    // content's edge for the first and last row and column.
    const QRect cell = thumbGridCellRect(i, m_metrics);
    // At least one column is assumed, so the division works before any layout.
    const int columns = std::max(1, m_metrics.columns);
    const int column = i % columns;
    const int row = i / columns;
    const int lastRow = (count() - 1) / columns;
    const int gx = m_metrics.gapX, gy = m_metrics.gapY;
    // Each gap is split with the smaller half before the cell and the larger half after it. The
    // first row and column reach the content edge at 0, and the last reach the full gap. For
    // example, with gx = 5, 2 px show on the left and 3 on the right.
    const int left = column == 0 ? 0 : cell.left() - gx / 2;
    const int right = column == columns - 1 ? cell.right() + gx : cell.right() + gx - gx / 2;
    const int top = row == 0 ? 0 : cell.top() - gy / 2;
    const int bottom = row == lastRow ? cell.bottom() + gy : cell.bottom() + gy - gy / 2;
    const QSize view = viewport()->size();
    // If the span is larger than the view, ensureVisible's position is kept. Otherwise it is the
    // smallest scroll that shows from..to. For example, with pos 100 and size 300, from = 80 gives
    // 80 and to = 450 gives 151.
    auto axis = [](int pos, int from, int to, int size) {
        if (to - from + 1 > size)
            return pos; // the cell alone is shown
        if (from < pos)
            return from;
        if (to > pos + size - 1)
            return to - size + 1;
        return pos;
    };
    const QPoint scroll = scrollPosition();
    setScrollPosition(QPoint(axis(scroll.x(), left, right, view.width()),
                             axis(scroll.y(), top, bottom, view.height())));
}

// --- painting ----------------------------------------------------------------

void ThumbnailGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // The viewport is an opaque paint area, so the exposed rectangle must be filled here.
    p.fillRect(event->rect(), m_background);

    const QRegion &region = event->region();
    const QPoint scroll = scrollPosition();
    // A cell's drawing may reach into half of its gaps: take the cells whose
    // slot meets the exposed area.
    const int growX = m_metrics.gapX - m_metrics.gapX / 2;
    const int growY = m_metrics.gapY - m_metrics.gapY / 2;
    const ThumbGridRange range = thumbGridVisibleRange(
        event->rect().adjusted(-growX, -growY, growX, growY), count(), m_metrics, scroll);
    if (range.isEmpty())
        return;

    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = range.first; i <= range.last; ++i) {
        const QRect cell = thumbGridCellRect(i, m_metrics, scroll);
        // Cells are tested against the exact exposed region, not just its bounding rectangle.
        if (!region.intersects(thumbGridSlotRect(i, m_metrics, scroll)))
            continue;
        if (m_selectionFill.isValid() && m_entries[size_t(i)].selected)
            p.fillRect(cell, m_selectionFill);
        QRect pictureRect = cell.adjusted(m_cellMargin, m_cellMargin, -m_cellMargin, -m_cellMargin);
        p.save();
        // While this is set, updateEntry ignores this cell, so the hook can change it without a
        // second paint.
        m_paintingIndex = i;
        if (m_hook)
            m_hook(p, i, cell, pictureRect);
        else
            paintDefaultCell(p, i, cell, pictureRect);
        m_paintingIndex = -1;
        p.restore();
        if (!valid(i))
            break; // the hook broke its contract and removed entries

        // Read after the hook: it may have set a placeholder just now.
        const QImage &picture = m_entries[size_t(i)].data.picture;
        // The picture is fitted into the rectangle as the hook or default painter left it. A null
        // picture gives an empty target and is skipped.
        const QRect target = thumbGridFitPicture(picture.size(), pictureRect);
        if (target.isEmpty())
            continue;
        // At the same size, the picture is drawn unscaled at a point, so no resampling is done.
        if (target.size() == picture.size())
            p.drawImage(target.topLeft(), picture);
        else
            p.drawImage(target, picture);
    }
}

void ThumbnailGrid::paintDefaultCell(QPainter &p, int index, const QRect &cell,
                                     QRect &pictureRect) const
{
    const QFontMetrics fm = p.fontMetrics();
    // The name takes one font line plus 2 px at the bottom of the cell, and the picture area is
    // cut to end above it.
    const int line = fm.height() + 2;
    const QRect textRect(cell.left(), cell.bottom() - line + 1, cell.width(), line);
    pictureRect.setBottom(std::min(pictureRect.bottom(), textRect.top() - 1));
    const bool selected = m_entries[size_t(index)].selected;
    p.setPen(palette().color(QPalette::Text));
    p.drawText(textRect, Qt::AlignCenter,
               fm.elidedText(m_entries[size_t(index)].data.name, Qt::ElideRight, cell.width()));
    // The highlight frame is drawn only when there is no selection fill. It is 2 px wide while the
    // grid has focus.
    if (selected && !m_selectionFill.isValid()) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(hasFocus() ? 2 : 1);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(cell).adjusted(1, 1, -1, -1));
    }
}

void ThumbnailGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The layout is redone after the base class has resized the viewport.
    updateLayout();
}

void ThumbnailGrid::scrollContentsBy(int dx, int dy)
{
    // Scrolling moves the existing pixels and repaints only the exposed strip. While updates are
    // suspended, nothing is moved or repainted.
    if (!m_suspended)
        viewport()->scroll(dx, dy);
}
