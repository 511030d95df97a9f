#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <memory>
#include <vector>

// The folder tree of the browser: a virtual Desktop root holding the home
// folder, Documents, Pictures, the Desktop folder and a virtual "Computer"
// node that lists "/" and the mounted volumes. Real folders list their
// sub-folders lazily, sorted by name (natural order, letter case ignored).
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Folders of the file system can be dragged (as a file list) and take
    // dropped files; the drop itself is left to whoever listens to
    // filesDropped, after the drop has returned.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The Desktop root.
    QModelIndex rootIndex() const;
    // The node of a special folder number (0 Desktop, 17 Computer, 5, 39,
    // 16, 40, 6); invalid when that folder does not exist here.
    QModelIndex specialIndex(int csidl) const;
    // The node showing `path`, loading the nodes on the way; invalid when
    // the path is not an existing folder.
    QModelIndex indexForPath(const QString &path);
    // File-system path of a node; empty for the virtual nodes.
    QString filePath(const QModelIndex &index) const;
    bool isVirtual(const QModelIndex &index) const;
    bool isComputer(const QModelIndex &index) const;
    // Lists the node's sub-folders again (after a change on disk).
    void refresh(const QModelIndex &index);

    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool show);

Q_SIGNALS:
    // Files were dropped onto `folder`, to be copied (CopyAction) or moved
    // (MoveAction) there. Queued: the drop has finished when it arrives.
    void filesDropped(const QStringList &paths, const QString &folder, Qt::DropAction action);

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    void load(Node *node) const;
    QModelIndex descend(QModelIndex from, const QString &fromPath, const QString &path);

    std::unique_ptr<Node> m_root;
    bool m_showHidden = true;
    bool m_refreshing = false;
    QIcon m_folderIcon;
};
