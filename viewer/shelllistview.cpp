#include "shelllistview.h"

#include "filelistmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QTreeView>

ShellListView::ShellListView(FileListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_selection(new QItemSelectionModel(model, this)),
      m_icons(new QListView(this)), m_report(new QTreeView(this)), m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_icons), static_cast<QAbstractItemView *>(m_report)}) {
        v->setModel(model);
        v->setSelectionModel(m_selection);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragOnly);
        v->setContextMenuPolicy(Qt::DefaultContextMenu);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::activated, this, [this](const QModelIndex &i) { Q_EMIT rowActivated(i.row()); });
        m_stack->addWidget(v);
    }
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
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                for (const QModelIndex &i : deselected.indexes())
                    if (i.column() == 0)
                        m_order.removeAll(i.row());
                for (const QModelIndex &i : selected.indexes())
                    if (i.column() == 0 && !m_order.contains(i.row()))
                        m_order << i.row();
                Q_EMIT selectionChanged();
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_order.clear(); });
    setStyle(Style::Report);
}

void ShellListView::setStyle(Style style)
{
    m_style = style;
    if (style == Style::Report) {
        m_stack->setCurrentWidget(m_report);
        return;
    }
    const bool large = style == Style::LargeIcon;
    m_icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    m_icons->setFlow(large ? QListView::LeftToRight : QListView::TopToBottom);
    m_icons->setWrapping(true);
    m_icons->setIconSize(large ? QSize(48, 48) : QSize(16, 16));
    m_icons->setGridSize(large ? QSize(96, 80) : QSize());
    m_icons->setWordWrap(large);
    m_icons->setMovement(QListView::Static);
    m_stack->setCurrentWidget(m_icons);
}

QAbstractItemView *ShellListView::currentView() const
{
    return m_style == Style::Report ? static_cast<QAbstractItemView *>(m_report) : m_icons;
}

QList<int> ShellListView::selectedRows() const
{
    // Rows can also be selected in ways that bypass the order bookkeeping
    // (a model reset); fall back to row order for those.
    QList<int> rows = m_order;
    for (const QModelIndex &i : m_selection->selectedRows())
        if (!rows.contains(i.row()))
            rows << i.row();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) {
                   return !m_selection->isRowSelected(r, QModelIndex());
               }),
               rows.end());
    return rows;
}

void ShellListView::setSelectedRows(const QList<int> &rows)
{
    QItemSelection sel;
    for (int r : rows)
        if (r >= 0 && r < m_model->rowCount())
            sel.select(m_model->index(r, 0), m_model->index(r, m_model->columnCount() - 1));
    m_order.clear();
    m_selection->select(sel, QItemSelectionModel::ClearAndSelect);
    for (int r : rows)
        if (r >= 0 && r < m_model->rowCount() && !m_order.contains(r))
            m_order << r;
}

void ShellListView::selectAll()
{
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

bool ShellListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        Q_EMIT contextMenuRequested(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
