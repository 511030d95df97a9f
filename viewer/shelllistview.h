#pragma once

#include <QItemSelection>
#include <QStringList>
#include <QWidget>

#include <vector>

class FileListModel;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

// The browser's file list page: one model shown as large icons, a list or
// a report, with one selection shared by the three styles.
class ShellListView : public QWidget
{
    Q_OBJECT
public:
    enum class Style
    {
        LargeIcon,
        List,
        Report
    };

    ShellListView(FileListModel *model, QWidget *parent = nullptr);

    void setStyle(Style style);
    Style style() const { return m_style; }
    QAbstractItemView *currentView() const;
    FileListModel *model() const { return m_model; }

    // Rows whose name is selected (every style selects at least that), in
    // the order they were selected.
    QList<int> selectedRows() const;
    int selectedCount() const;
    void setSelectedRows(const QList<int> &rows);
    void selectAll();
    void clearSelection();
    int currentRow() const;
    // Makes row the current one without changing the selection, and
    // scrolls to it.
    void setCurrentRow(int row);

Q_SIGNALS:
    void selectionChanged();
    void rowActivated(int row);
    void contextMenuRequested(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    std::vector<char> rowsSelected() const;
    QItemSelection wholeRows(const QList<int> &rows) const;
    void keepCurrentInView();
    // List style: columns as wide as the longest name, within bounds.
    void fitListColumns();

    FileListModel *m_model;
    QItemSelectionModel *m_selection;
    QListView *m_icons;
    QTreeView *m_report;
    QStackedLayout *m_stack;
    Style m_style = Style::Report;
    QList<int> m_order;          // selection order
    std::vector<char> m_inOrder; // per row: in m_order
    bool m_follow = false;       // the view follows the current item
    bool m_keepQueued = false;
    bool m_normalising = false;
    bool m_applying = false;
    bool m_applied = false;
    QStringList m_kept;    // paths selected when a refill began
    QString m_keptCurrent; // and the current item's
    QString m_keptFolder;
};
