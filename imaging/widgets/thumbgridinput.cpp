// ThumbnailGrid: the selection, the keyboard, the mouse and drag and drop.
#include "thumbgrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

// A left press on an entry starts a drag after the pointer moved this far
// (pixels, horizontally or vertically).
constexpr int DragDistance = 4;

} // namespace

// --- selection ---------------------------------------------------------------

bool ThumbnailGrid::isSelected(int i) const
{
    return valid(i) && m_entries[size_t(i)].selected;
}

void ThumbnailGrid::selectionTouched()
{
    if (m_batch > 0)
        m_batchChanged = true;
    else
        Q_EMIT selectionChanged();
}

// Clears the flag of every entry in the old order, then sets it for every entry in the new one, so
// an entry in both lists ends up selected. Neither loop range-checks, so callers must pass valid,
// distinct indexes. Order counts: {1, 2} replacing {2, 1} is a change and emits the signal.
bool ThumbnailGrid::applySelection(const QList<int> &order)
{
    // Qt 6.4 compares empty lists with memcmp on a null pointer; spare it that.
    if (order.size() == m_order.size() && (order.isEmpty() || order == m_order))
        return false;
    // Many cells at once: one repaint is cheaper than one per cell.
    const bool many = m_order.size() + order.size() > 64;
    for (int index : std::as_const(m_order)) {
        m_entries[size_t(index)].selected = false;
        if (!many)
            updateEntry(index);
    }
    for (int index : order) {
        m_entries[size_t(index)].selected = true;
        if (!many)
            updateEntry(index);
    }
    // m_order is replaced only after both loops, because the first loop walks the old list.
    m_order = order;
    // Example: 40 old entries and 30 new ones make 70, above 64. No single cell was repainted, so
    // the whole viewport is repainted once.
    if (many)
        updateAll();
    selectionTouched();
    return true;
}

// The seen table keeps only the first occurrence of each index. With ten entries, {3, 7, 3, 99}
// becomes {3, 7}, and 7 becomes both current and anchor.
void ThumbnailGrid::setSelection(const QList<int> &indexes)
{
    QList<int> order;
    order.reserve(indexes.size());
    std::vector<char> seen(m_entries.size(), 0);
    for (int index : indexes) {
        if (valid(index) && !seen[size_t(index)]) {
            seen[size_t(index)] = 1;
            order.append(index);
        }
    }
    applySelection(order);
    // An empty result leaves the current entry and the anchor as they were.
    if (!order.isEmpty())
        m_current = m_anchor = order.last();
}

// Appending keeps the selection order, so a newly selected i becomes selectedIndex(). Neither
// branch moves the current entry or the anchor.
void ThumbnailGrid::select(int i, bool on)
{
    if (!valid(i) || isSelected(i) == on)
        return;
    QList<int> order = m_order;
    if (on)
        order.append(i);
    else
        order.removeOne(i);
    applySelection(order);
}

// The list is built in ascending order, so the last entry becomes selectedIndex(). The current
// entry and the anchor are not touched.
void ThumbnailGrid::selectAll()
{
    QList<int> order;
    order.reserve(count());
    for (int i = 0; i < count(); ++i)
        order.append(i);
    applySelection(order);
}

void ThumbnailGrid::clearSelection()
{
    applySelection({});
}

// Only records where the keyboard moves from; nothing is repainted and the selection stays.
void ThumbnailGrid::setCurrentIndex(int i)
{
    m_current = valid(i) ? i : -1;
}

void ThumbnailGrid::beginSelectionUpdate()
{
    // Only the outermost begin resets the flag, so changes made inside nested pairs add up until
    // the last end.
    if (m_batch++ == 0)
        m_batchChanged = false;
}

void ThumbnailGrid::endSelectionUpdate()
{
    // An end without a matching begin is ignored, so the counter never goes below zero.
    if (m_batch == 0)
        return;
    if (--m_batch == 0 && m_batchChanged) {
        m_batchChanged = false;
        Q_EMIT selectionChanged();
    }
}

// Walks from anchor to to, both included, in either direction, so the clicked end comes last and
// becomes selectedIndex(). Example: rangeFrom(5, 2) gives {5, 4, 3, 2}.
QList<int> ThumbnailGrid::rangeFrom(int anchor, int to) const
{
    QList<int> range;
    const int step = to >= anchor ? 1 : -1;
    range.reserve(std::abs(to - anchor) + 1);
    for (int i = anchor;; i += step) {
        range.append(i);
        if (i == to)
            break;
    }
    return range;
}

bool ThumbnailGrid::typeAhead(QChar c)
{
    const int n = count();
    if (n == 0)
        return false;
    // Case folding is applied to the key and to each name's first character. Names that are empty
    // never match.
    const QString key = QString(c).toCaseFolded();
    auto matches = [&](int i) {
        const QString &name = m_entries[size_t(i)].data.name;
        return !name.isEmpty() && QString(name.at(0)).toCaseFolded() == key;
    };
    // With nothing selected, s is -1, so the first loop scans from 0 and the wrapping loop runs
    // zero times.
    const int s = selectedIndex();
    int found = -1;
    for (int i = s + 1; i < n && found < 0; ++i) {
        if (matches(i))
            found = i;
    }
    // Wrap round: the selected entry itself comes last, so typing the
    // letter of the only match keeps it.
    for (int i = 0; i <= s && found < 0; ++i) {
        if (matches(i))
            found = i;
    }
    if (found < 0)
        return false;
    // The selection is replaced and imageSelect is emitted even when found was already the only
    // selected entry.
    applySelection({found});
    m_current = m_anchor = found;
    scrollToCentre(found);
    Q_EMIT imageSelect(found);
    return true;
}

void ThumbnailGrid::moveCurrent(ThumbGridStep step, bool extend)
{
    if (count() == 0)
        return;
    // With neither a current nor a selected entry, from is -1 and thumbGridMove returns 0, or the
    // last index for End.
    const int from = valid(m_current) ? m_current : selectedIndex();
    const int pageRows = thumbGridPageRows(viewport()->height(), m_metrics);
    const int target = thumbGridMove(from, step, count(), m_metrics.columns, pageRows);
    if (target < 0)
        return;
    bool changed;
    if (extend) {
        // Without an anchor, the range starts where the move began. Example: Shift+Down from entry
        // 3 with four columns selects {3, 4, 5, 6, 7}.
        if (!valid(m_anchor))
            m_anchor = valid(from) ? from : target;
        changed = applySelection(rangeFrom(m_anchor, target));
    } else {
        changed = applySelection({target});
        m_anchor = target;
    }
    m_current = target;
    showWithGaps(target);
    // A move blocked at an edge that leaves the selection unchanged emits nothing.
    if (changed || target != from)
        Q_EMIT imageSelect(target);
}

// --- events ------------------------------------------------------------------

bool ThumbnailGrid::viewportEvent(QEvent *event)
{
    // Handled here only when a provider is set; the event counts as consumed either way. Passing
    // the cell rectangle makes Qt hide the tip once the pointer leaves that cell.
    if (event->type() == QEvent::ToolTip && m_toolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = indexAt(help->pos());
        const QString text = index >= 0 ? m_toolTip(index) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport(), cellRect(index));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ThumbnailGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    int index = indexAt(pos);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The press state is reset before mousePressed goes out, and every button emits it. Only the
    // left button goes on to change the selection.
    m_pressPos = pos;
    m_pressIndex = index;
    m_dragArmed = false;
    m_selectAloneOnRelease = -1;
    Q_EMIT mousePressed(index, event->button(), mods);
    if (event->button() != Qt::LeftButton)
        return;
    // The owner may have removed entries in its slot.
    if (!valid(index))
        index = -1;

    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (index < 0) {
        // Ctrl or Shift on empty space keeps the selection.
        if (!ctrl && !shift)
            clearSelection();
        return;
    }
    m_dragArmed = true;
    // Shift selects from the anchor to the clicked entry without moving the anchor. Example:
    // anchor 2, click 5 gives {2, 3, 4, 5}. With Ctrl as well, the entries of that range not yet
    // selected are appended to the selection, whose order is kept.
    if (shift) {
        if (!valid(m_anchor))
            m_anchor = valid(m_current) ? m_current : index;
        QList<int> range = rangeFrom(m_anchor, index);
        if (ctrl) {
            QList<int> order = m_order;
            for (int i : std::as_const(range)) {
                if (!isSelected(i))
                    order.append(i);
            }
            range = order;
        }
        applySelection(range);
    } else if (ctrl) {
        QList<int> order = m_order;
        if (isSelected(index))
            order.removeOne(index);
        else
            order.append(index);
        applySelection(order);
        m_anchor = index;
    } else {
        m_anchor = index;
        // Selecting the entry alone waits for the release, so no selection change and no
        // imageSelect happen now.
        if (isSelected(index) && m_order.size() > 1) {
            // Maybe the start of a drag of the whole selection.
            m_current = index;
            m_selectAloneOnRelease = index;
            return;
        }
        applySelection({index});
    }
    m_current = index;
    Q_EMIT imageSelect(index);
}

void ThumbnailGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragArmed || !(event->buttons() & Qt::LeftButton))
        return;
    // Both tests must pass: more than 4 pixels on one axis, and at least the platform's start-drag
    // distance measured as a Manhattan length. Example: (5, 0) passes the first test but is still
    // no drag if that distance is 10.
    const QPoint delta = event->position().toPoint() - m_pressPos;
    // Past the grid's own distance, and the system's: a click that wobbles
    // a little is no drag.
    if ((std::abs(delta.x()) <= DragDistance && std::abs(delta.y()) <= DragDistance) ||
        delta.manhattanLength() < QApplication::startDragDistance())
        return;
    // Disarming makes dragRequested fire at most once per press. A drag cancels the deferred
    // select-alone, so the multi-selection survives.
    m_dragArmed = false;
    if (!m_order.isEmpty()) {
        m_selectAloneOnRelease = -1;
        Q_EMIT dragRequested(m_pressIndex);
    }
}

void ThumbnailGrid::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragArmed = false;
    // The valid() check covers entries removed since the press. Any button clears the pending
    // index; only a left release applies it.
    if (event->button() == Qt::LeftButton && valid(m_selectAloneOnRelease)) {
        const int index = m_selectAloneOnRelease;
        m_selectAloneOnRelease = -1;
        applySelection({index});
        m_current = m_anchor = index;
        Q_EMIT imageSelect(index);
    }
    m_selectAloneOnRelease = -1;
    Q_EMIT mouseReleased(event->button());
}

void ThumbnailGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click already selected; the second one only reports.
    m_dragArmed = false;
    m_selectAloneOnRelease = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint());
    // Set to the entry under the second click, or -1 on empty space.
    m_pressIndex = index;
    if (index >= 0)
        Q_EMIT entryDoubleClicked(index);
}

void ThumbnailGrid::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked off, so number-pad arrows count as plain. Shift is still allowed
    // and extends the selection for navigation keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool shift = mods & Qt::ShiftModifier;
    if (plain) {
        bool isStep = true;
        ThumbGridStep step = ThumbGridStep::Home;
        switch (event->key()) {
        case Qt::Key_Left:
            step = ThumbGridStep::Left;
            break;
        case Qt::Key_Right:
            step = ThumbGridStep::Right;
            break;
        case Qt::Key_Up:
            step = ThumbGridStep::Up;
            break;
        case Qt::Key_Down:
            step = ThumbGridStep::Down;
            break;
        case Qt::Key_PageUp:
            step = ThumbGridStep::PageUp;
            break;
        case Qt::Key_PageDown:
            step = ThumbGridStep::PageDown;
            break;
        case Qt::Key_Home:
            step = ThumbGridStep::Home;
            break;
        case Qt::Key_End:
            step = ThumbGridStep::End;
            break;
        default:
            isStep = false;
        }
        if (isStep) {
            moveCurrent(step, shift);
            event->accept();
            return;
        }
        const QString text = event->text();
        // Printable text, with or without Shift, goes to typeAhead. The key is accepted even when
        // no name matches.
        if (m_typeAhead && !text.isEmpty() && text.at(0).isPrint()) {
            typeAhead(text.at(0));
            event->accept();
            return;
        }
    }
    // Enter, Delete, shortcuts: the window's business.
    event->ignore();
}

void ThumbnailGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint pos = event->pos();
    // A menu opened by keyboard points at the centre of the current (else the selected) entry's
    // cell when it is visible, else at the viewport's top-left corner.
    if (event->reason() != QContextMenuEvent::Mouse) {
        const int at = valid(m_current) ? m_current : selectedIndex();
        pos = isEntryVisible(at) ? cellRect(at).center() : QPoint(0, 0);
    }
    Q_EMIT contextMenuRequested(pos);
    event->accept();
}

void ThumbnailGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    updateAll(); // selection frames may depend on the focus
}

void ThumbnailGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateAll();
}

void ThumbnailGrid::dragEnterEvent(QDragEnterEvent *event)
{
    // Ignoring first means the drop is refused unless a connected slot accepts the event. Without
    // acceptDrops the signal is not sent either.
    event->ignore();
    if (acceptDrops())
        Q_EMIT dragEntered(event);
}

void ThumbnailGrid::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
    if (acceptDrops())
        Q_EMIT dragMoved(event);
}

void ThumbnailGrid::dragLeaveEvent(QDragLeaveEvent *)
{
    // A leave carries no decision to accept, so it is only forwarded.
    if (acceptDrops())
        Q_EMIT dragLeft();
}

void ThumbnailGrid::dropEvent(QDropEvent *event)
{
    event->ignore();
    if (acceptDrops())
        Q_EMIT dropped(event);
}
