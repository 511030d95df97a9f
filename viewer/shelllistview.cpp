/*
 * A file list page that shows one model either in a list view (large icons or list style) or in a
 * tree view (report style), stacked so only one is visible. Both views share one selection model.
 * A selection made on the name column alone is widened to whole rows, so every style sees the same
 * rows. The order in which rows were selected is kept in m_order and m_inOrder for selectedRows.
 * Across a refill of the same folder, the selected paths and the current path are saved before the
 * reset and selected again after it.
 */
#include "shelllistview.h"

#include "filelistmodel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTreeView>

#include <algorithm>

ShellListView::ShellListView(FileListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_selection(new QItemSelectionModel(model, this)),
      m_icons(new QListView(this)), m_report(new QTreeView(this)), m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(m_icons), static_cast<QAbstractItemView *>(m_report)}) {
        v->setModel(model);
        v->setSelectionModel(m_selection);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragOnly);
        v->setContextMenuPolicy(Qt::DefaultContextMenu);
        // The viewports' resize and context-menu events reach eventFilter through this.
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::activated, this,
                [this](const QModelIndex &i) { Q_EMIT rowActivated(i.row()); });
        // Scrolled by hand, the view no longer follows the current item.
        for (QScrollBar *bar : {v->horizontalScrollBar(), v->verticalScrollBar()})
            connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_follow = false; });
        m_stack->addWidget(v);
    }
    // Any move of the current item, by keyboard or by setCurrentRow, turns following back on after
    // a hand scroll switched it off.
    connect(m_selection, &QItemSelectionModel::currentChanged, this, [this] { m_follow = true; });
    m_icons->setObjectName(QStringLiteral("ListViewFilesIcons"));
    m_icons->setUniformItemSizes(true);
    m_icons->setResizeMode(QListView::Adjust);
    m_report->setObjectName(QStringLiteral("ListViewFilesReport"));
    m_report->setRootIsDecorated(false);
    m_report->setItemsExpandable(false);
    m_report->setUniformRowHeights(true);
    m_report->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_report->header()->resizeSection(0, 220);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &ShellListView::onSelectionChanged);
    // A refill of the same folder keeps the selected items selected (by
    // path), the way the list keeps them when the folder changes on disk.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Saved by path, because row numbers mean nothing once the model is reset; entries without
        // a path cannot be found again and are left out.
        m_kept.clear();
        for (int r : selectedRows()) {
            const QString path = m_model->item(r).path;
            if (!path.isEmpty())
                m_kept << path;
        }
        const int current = currentRow();
        m_keptCurrent =
            current >= 0 && current < m_model->rowCount() ? m_model->item(current).path : QString();
        // The folder is saved so that modelReset restores only when the refill shows the same
        // folder.
        m_keptFolder = m_model->itemsFolder();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // The new names may need a different column width in list style.
        if (m_style == Style::List)
            fitListColumns();
        // The rows are renumbered, so the selection order no longer holds.
        m_order.clear();
        m_inOrder.clear();
        // Both members are emptied on every reset, so the saved paths never carry over into a
        // later one.
        const QStringList kept = std::exchange(m_kept, {});
        const QString current = std::exchange(m_keptCurrent, {});
        if ((kept.isEmpty() && current.isEmpty()) || m_keptFolder != m_model->itemsFolder())
            return;
        QHash<QString, int> rowOf;
        rowOf.reserve(m_model->rowCount());
        // With duplicate paths, the last row wins.
        for (int r = 0; r < m_model->rowCount(); ++r)
            rowOf.insert(m_model->item(r).path, r);
        QList<int> rows;
        for (const QString &path : kept) {
            const auto it = rowOf.constFind(path);
            if (it != rowOf.constEnd())
                rows << *it;
        }
        // Nothing to show anew: the same items are selected as before.
        const QSignalBlocker quiet(this);
        setSelectedRows(rows);
        // A current path that is no longer in the list leaves the current item as the reset left
        // it.
        if (const int row = current.isEmpty() ? -1 : rowOf.value(current, -1); row >= 0) {
            // setCurrentIndex sets m_follow through currentChanged; the value before it is put
            // back, so a restore does not start scrolling.
            const bool follow = m_follow;
            m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
            m_follow = follow;
        }
    });
    setStyle(Style::Report);
}

void ShellListView::setStyle(Style style)
{
    m_style = style;
    if (style == Style::Report) {
        m_stack->setCurrentWidget(m_report);
    } else {
        const bool large = style == Style::LargeIcon;
        // fitListColumns reads the icon size, so the 16-pixel size must be set before it runs.
        m_icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
        m_icons->setFlow(large ? QListView::LeftToRight : QListView::TopToBottom);
        m_icons->setWrapping(true);
        m_icons->setIconSize(large ? QSize(48, 48) : QSize(16, 16));
        m_icons->setWordWrap(large);
        m_icons->setMovement(QListView::Static);
        if (large)
            m_icons->setGridSize(QSize(96, 80));
        else
            fitListColumns();
        m_stack->setCurrentWidget(m_icons);
    }
    // The current item is where it was in the other style's view.
    if (!m_keepQueued) {
        m_keepQueued = true;
        QMetaObject::invokeMethod(this, &ShellListView::keepCurrentInView, Qt::QueuedConnection);
    }
}

void ShellListView::fitListColumns()
{
    // Measuring every name of a huge folder would hold the window up; the
    // first few thousand give the width well enough.
    constexpr int Measured = 4000;
    const QFontMetrics metrics(m_icons->font());
    int widest = 0;
    for (int r = 0, n = std::min(m_model->rowCount(), Measured); r < n; ++r)
        widest = std::max(widest, metrics.horizontalAdvance(m_model->item(r).displayName));
    const int icon = m_icons->iconSize().width();
    const int width = std::clamp(widest + icon + 16, 120, 320);
    m_icons->setGridSize(QSize(width, std::max(metrics.height(), icon) + 4));
}

QAbstractItemView *ShellListView::currentView() const
{
    return m_style == Style::Report ? static_cast<QAbstractItemView *>(m_report) : m_icons;
}

std::vector<char> ShellListView::rowsSelected() const
{
    // A row counts as selected when its name is: the icon styles select
    // only that column.
    std::vector<char> on(size_t(m_model->rowCount()), 0);
    for (const QItemSelectionRange &range : m_selection->selection()) {
        // Ranges under another parent, and ranges that begin right of the name column, do not
        // count.
        if (range.parent().isValid() || range.left() > FileListModel::NameColumn)
            continue;
        for (int r = std::max(0, range.top()); r <= range.bottom() && r < int(on.size()); ++r)
            on[size_t(r)] = 1;
    }
    return on;
}

QList<int> ShellListView::selectedRows() const
{
    const std::vector<char> on = rowsSelected();
    QList<int> rows;
    std::vector<char> listed(on.size(), 0);
    // Rows still in the recorded order come first, each once, so stale or duplicate entries cannot
    // add rows.
    for (int r : m_order) {
        if (r >= 0 && r < int(on.size()) && on[size_t(r)] && !listed[size_t(r)]) {
            listed[size_t(r)] = 1;
            rows << r;
        }
    }
    // Rows can also be selected in ways that bypass the order bookkeeping;
    // those follow in row order.
    for (int r = 0; r < int(on.size()); ++r)
        if (on[size_t(r)] && !listed[size_t(r)])
            rows << r;
    return rows;
}

int ShellListView::selectedCount() const
{
    const std::vector<char> on = rowsSelected();
    return int(std::count(on.begin(), on.end(), char(1)));
}

QItemSelection ShellListView::wholeRows(const QList<int> &rows) const
{
    // Neighbouring rows make one range: a selection of every row is one
    // range, not ten thousand.
    std::vector<char> on(size_t(m_model->rowCount()), 0);
    for (int r : rows)
        if (r >= 0 && r < int(on.size()))
            on[size_t(r)] = 1;
    QItemSelection sel;
    const int last = m_model->columnCount() - 1;
    // Example: rows {7, 2, 3, 4} give the ranges 2..4 and 7..7, each spanning every column;
    // out-of-range rows and duplicates drop out.
    for (int r = 0; r < int(on.size());) {
        if (!on[size_t(r)]) {
            ++r;
            continue;
        }
        int end = r;
        while (end + 1 < int(on.size()) && on[size_t(end + 1)])
            ++end;
        sel.append(QItemSelectionRange(m_model->index(r, 0), m_model->index(end, last)));
        r = end + 1;
    }
    return sel;
}

void ShellListView::onSelectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected)
{
    // The select calls below come back through this slot; they only widen what was already
    // handled.
    if (m_normalising)
        return;
    if (m_applying) {
        // setSelectedRows keeps its own order; it needs only to know that something changed.
        m_applied = true;
        return;
    }
    // The icon styles select and deselect the name column alone; the whole
    // row follows, so that every style sees the same rows selected.
    QList<int> grown, shrunk;
    for (const QItemSelectionRange &range : selected)
        if (range.left() == FileListModel::NameColumn && range.right() < m_model->columnCount() - 1)
            for (int r = range.top(); r <= range.bottom(); ++r)
                grown << r;
    for (const QItemSelectionRange &range : deselected)
        if (range.left() == FileListModel::NameColumn && range.right() < m_model->columnCount() - 1)
            for (int r = range.top(); r <= range.bottom(); ++r)
                if (!m_selection->isSelected(m_model->index(r, FileListModel::NameColumn)))
                    shrunk << r;
    if (!grown.isEmpty() || !shrunk.isEmpty()) {
        m_normalising = true;
        if (!grown.isEmpty())
            m_selection->select(wholeRows(grown), QItemSelectionModel::Select);
        if (!shrunk.isEmpty())
            m_selection->select(wholeRows(shrunk), QItemSelectionModel::Deselect);
        m_normalising = false;
    }

    const int rows = m_model->rowCount();
    // A change in the row count resets the flags, which keeps the indexing below in range.
    if (int(m_inOrder.size()) != rows)
        m_inOrder.assign(size_t(rows), 0);
    bool dropped = false;
    for (const QItemSelectionRange &range : deselected) {
        // The order follows only changes that include the name column, so the whole-row widening
        // above is not counted twice.
        if (range.left() != FileListModel::NameColumn)
            continue;
        for (int r = range.top(); r <= range.bottom() && r < rows; ++r) {
            if (m_inOrder[size_t(r)]) {
                m_inOrder[size_t(r)] = 0;
                dropped = true;
            }
        }
    }
    if (dropped)
        m_order.removeIf([this, rows](int r) { return r >= rows || !m_inOrder[size_t(r)]; });
    for (const QItemSelectionRange &range : selected) {
        if (range.left() != FileListModel::NameColumn)
            continue;
        for (int r = range.top(); r <= range.bottom() && r < rows; ++r) {
            if (!m_inOrder[size_t(r)]) {
                m_inOrder[size_t(r)] = 1;
                m_order << r;
            }
        }
    }
    // The signal is sent once for each outside change, after the widening has run.
    Q_EMIT selectionChanged();
}

void ShellListView::setSelectedRows(const QList<int> &rows)
{
    m_order.clear();
    m_inOrder.assign(size_t(m_model->rowCount()), 0);
    // The order is the one given, not the one of the ranges.
    m_applying = true;
    m_applied = false;
    // ClearAndSelect replaces the whole selection; any rows given are turned into whole-row
    // ranges.
    m_selection->select(wholeRows(rows), QItemSelectionModel::ClearAndSelect);
    m_applying = false;
    // The first occurrence of each valid row sets its place in the order.
    for (int r : rows) {
        if (r >= 0 && r < int(m_inOrder.size()) && !m_inOrder[size_t(r)]) {
            m_inOrder[size_t(r)] = 1;
            m_order << r;
        }
    }
    // Qt reports only real changes, so selecting what is already selected emits nothing.
    if (m_applied)
        Q_EMIT selectionChanged();
}

void ShellListView::selectAll()
{
    // Goes through the shown view, so its ranges pass through onSelectionChanged like a user's.
    currentView()->selectAll();
}

void ShellListView::clearSelection()
{
    m_selection->clearSelection();
}

int ShellListView::currentRow() const
{
    return m_selection->currentIndex().row();
}

void ShellListView::setCurrentRow(int row)
{
    // An out-of-range row is ignored and leaves the current item unchanged.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, FileListModel::NameColumn);
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    currentView()->scrollTo(index);
}

void ShellListView::keepCurrentInView()
{
    // Cleared first, so that a resize during the scroll can queue the next call.
    m_keepQueued = false;
    QAbstractItemView *view = currentView();
    const QModelIndex current = m_selection->currentIndex();
    // Does nothing after a hand scroll, until the current item moves again.
    if (!m_follow || !current.isValid())
        return;
    // visualRect lays out first what a resize left to lay out.
    if (!view->viewport()->rect().contains(view->visualRect(current)))
        view->scrollTo(current);
}

bool ShellListView::eventFilter(QObject *watched, QEvent *event)
{
    // The item the keyboard is on stays in view when the view changes size
    // (the window, or a pane beside the list): once the view has laid out
    // its items anew.
    if (event->type() == QEvent::Resize && watched == currentView()->viewport() && m_follow &&
        !m_keepQueued) {
        m_keepQueued = true;
        QMetaObject::invokeMethod(this, &ShellListView::keepCurrentInView, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::ContextMenu) {
        Q_EMIT contextMenuRequested(static_cast<QContextMenuEvent *>(event)->globalPos());
        // Every context-menu event from either viewport is consumed here and passed on as a signal
        // with its global position.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
