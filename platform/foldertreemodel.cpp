/*
 * Serves a lazily built tree of Node objects. Each QModelIndex carries its Node as the internal
 * pointer, and every child is owned by its parent's vector. load fills a node's children once:
 * special folders under Desktop, volume roots under Computer, or sorted sub-folders under a real
 * folder. fetchMore and refresh list into a scratch Node first, so they know the rows to announce
 * before touching the live node. indexForPath picks the deepest root node holding a path and walks
 * down with descend. Drops are handed on through a queued signal, never acted on here.
 */
#include "foldertreemodel.h"

#include "fileclipboard.h"
#include "naturalorder.h"
#include "specialfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopedValueRollback>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

// loaded means the children were listed, even when there were none. parent is a plain back pointer
// into the owning node.
struct FolderTreeModel::Node
{
    enum class Kind
    {
        Desktop,
        Computer,
        Folder
    };
    Kind kind = Kind::Folder;
    QString name;
    QString path; // empty for the virtual nodes
    int csidl = Csidl::None;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool loaded = false;

    // Finds this node by a linear search of its siblings, so each index built from a node costs
    // time in proportion to its parent's child count. The parentless Desktop root is row 0.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return 0;
    }
};

namespace {

// Lists directory names without "." and "..", taking hidden ones only when asked. It skips Qt's
// sort and orders the names with naturalLess instead.
QStringList sortedSubFolders(const QString &path, bool hidden)
{
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (hidden)
        filters |= QDir::Hidden;
    QStringList names = QDir(path).entryList(filters, QDir::NoSort);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// Whether a folder has a sub-folder, read only up to the first one by the
// entry types the system gives. A folder of many thousands of entries is
// not read at all (its listing would hold the window up): it may have some.
bool mayHaveSubFolder(const QString &path, bool hidden)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // stat rather than lstat, so a link to a folder is judged through the link.
    if (::stat(name.constData(), &st) != 0)
        return false;
    if (st.st_size > 256 * 1024)
        return true;
    DIR *dir = ::opendir(name.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *e = ::readdir(dir)) {
        const char *raw = e->d_name;
        // Skips "." and "..".
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (!hidden && raw[0] == '.')
            continue;
        bool isDir = e->d_type == DT_DIR;
        // When the system gives no type, or the entry is a link, fstatat resolves it relative to
        // the open directory and follows links. A link to a folder therefore counts as a
        // sub-folder.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat entry;
            isDir = ::fstatat(::dirfd(dir), raw, &entry, 0) == 0 && S_ISDIR(entry.st_mode);
        }
        if (isDir) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The slash check keeps "/home/ab" from counting as under "/home/a". "/" holds every path.
bool isUnder(const QString &path, const QString &root)
{
    return path == root || root == QStringLiteral("/") || path.startsWith(root + u'/');
}

} // namespace

// The root starts unloaded; its children appear on the first load.
FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    m_root->kind = Node::Kind::Desktop;
    m_root->name = tr("Desktop");
    m_root->csidl = Csidl::Desktop;
    m_folderIcon = QIcon::fromTheme(QStringLiteral("folder"));
}

FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the level above the Desktop root and gives null.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(Node *node) const
{
    return node ? createIndex(node->row(), 0, node) : QModelIndex();
}

QModelIndex FolderTreeModel::rootIndex() const
{
    return indexOf(m_root.get());
}

// It is const because const accessors such as index call it. It sends no model notifications, so
// only fetchMore and refresh tell views about new rows. Setting loaded first makes it run at most
// once per node.
void FolderTreeModel::load(Node *node) const
{
    if (node->loaded)
        return;
    node->loaded = true;
    auto add = [node](Node::Kind kind, const QString &name, const QString &path, int csidl) {
        auto child = std::make_unique<Node>();
        child->kind = kind;
        child->name = name;
        child->path = path;
        child->csidl = csidl;
        child->parent = node;
        node->children.push_back(std::move(child));
    };
    switch (node->kind) {
    case Node::Kind::Desktop: {
        // A special folder whose path is already listed is left out, so Documents equal to the
        // home folder shows only once, as Home.
        QStringList seen;
        const std::pair<int, QString> specials[] = {
            {Csidl::Profile, tr("Home")},
            {Csidl::Personal, tr("Documents")},
            {Csidl::MyPictures, tr("Pictures")},
            {Csidl::DesktopDirectory, tr("Desktop Folder")}};
        for (const auto &[csidl, name] : specials) {
            const QString p = specialFolderPath(csidl);
            if (p.isEmpty() || !QFileInfo(p).isDir() || seen.contains(p))
                continue;
            seen << p;
            // The home folder is shown under its own folder name; the others use the fixed
            // translated names.
            add(Node::Kind::Folder, csidl == Csidl::Profile ? QFileInfo(p).fileName() : name, p,
                csidl);
        }
        // Computer is always added, last, even when no special folder exists.
        add(Node::Kind::Computer, tr("Computer"), QString(), Csidl::Drives);
        break;
    }
    case Node::Kind::Computer:
        for (const QString &r : driveRootPaths())
            add(Node::Kind::Folder, r == QStringLiteral("/") ? QStringLiteral("/") : r, r,
                Csidl::None);
        break;
    case Node::Kind::Folder:
        for (const QString &name : sortedSubFolders(node->path, m_showHidden))
            add(Node::Kind::Folder, name, QDir(node->path).filePath(name), Csidl::None);
        break;
    }
}

// There is a single column and a single top-level row, the Desktop root. Children are loaded on
// demand here without notifying views.
QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 ? rootIndex() : QModelIndex();
    Node *p = nodeOf(parent);
    load(p);
    if (row >= int(p->children.size()))
        return QModelIndex();
    return createIndex(row, 0, p->children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    Node *n = nodeOf(child);
    return n && n->parent ? indexOf(n->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    Node *p = nodeOf(parent);
    // An unloaded node reports no rows. Views fill it through hasChildren, canFetchMore and
    // fetchMore.
    return p->loaded ? int(p->children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    Node *p = nodeOf(parent);
    if (p->loaded)
        return !p->children.empty();
    // Unloaded Desktop and Computer nodes always claim children.
    if (p->kind != Node::Kind::Folder)
        return true;
    // Cheap enough to ask once per shown node, and it spares expand arrows
    // on folders without sub-folders.
    return mayHaveSubFolder(p->path, m_showHidden);
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    Node *p = nodeOf(parent);
    return p && !p->loaded;
}

// The probe has the same kind and path as the live node, so load lists the same children. Their
// count is known before beginInsertRows, and the live node changes only between begin and end.
void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *p = nodeOf(parent);
    if (!p || p->loaded)
        return;
    // Load first, then announce what appeared.
    Node probe;
    probe.kind = p->kind;
    probe.path = p->path;
    load(&probe);
    if (probe.children.empty()) {
        // Nothing to announce, so the node is marked loaded without notifying the view.
        p->loaded = true;
        return;
    }
    beginInsertRows(parent, 0, int(probe.children.size()) - 1);
    p->children = std::move(probe.children);
    // load pointed the children at the probe, which is destroyed on return, so they are
    // re-parented here.
    for (auto &c : p->children)
        c->parent = p;
    p->loaded = true;
    endInsertRows();
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    const Node *n = nodeOf(index);
    // Only real folders may be dragged or take drops; Desktop and Computer get neither.
    if (n && n->kind == Node::Kind::Folder && !n->path.isEmpty())
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

QStringList FolderTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *FolderTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList paths;
    for (const QModelIndex &i : indexes) {
        const QString p = filePath(i);
        // A view may pass several indexes for one node, so paths are deduplicated. Virtual nodes
        // contribute no path.
        if (!p.isEmpty() && !paths.contains(p))
            paths << p;
    }
    return paths.isEmpty() ? nullptr : makeFileListMimeData(paths, true);
}

Qt::DropActions FolderTreeModel::supportedDragActions() const
{
    // Link is offered for drags out, but supportedDropActions accepts only copy and move.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions FolderTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool FolderTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                      const QModelIndex &parent) const
{
    // The target must be a real folder, and the data must hold at least one file.
    return data && (action == Qt::CopyAction || action == Qt::MoveAction) &&
           !filePath(parent).isEmpty() && !readFileList(data).isEmpty();
}

bool FolderTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row,
                                   int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QString folder = filePath(parent);
    QStringList paths = readFileList(data).paths;
    // A folder dropped onto itself stays where it is.
    paths.removeAll(folder);
    if (paths.isEmpty())
        return false;
    // The paths, folder and action are captured by value, so the lambda keeps its own data until
    // the signal is emitted after the drop returns.
    QMetaObject::invokeMethod(
        this, [this, paths, folder, action] { Q_EMIT filesDropped(paths, folder, action); },
        Qt::QueuedConnection);
    return true;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    Node *n = nodeOf(index);
    if (!n)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return n->name;
    case Qt::ToolTipRole:
        // Empty for the virtual nodes.
        return n->path;
    case Qt::DecorationRole:
        if (n->kind == Node::Kind::Desktop)
            return QIcon::fromTheme(QStringLiteral("user-desktop"), m_folderIcon);
        if (n->kind == Node::Kind::Computer)
            return QIcon::fromTheme(QStringLiteral("computer"), m_folderIcon);
        if (n->csidl == Csidl::Profile)
            return QIcon::fromTheme(QStringLiteral("user-home"), m_folderIcon);
        // Each themed icon falls back to the generic folder icon.
        return m_folderIcon;
    default:
        return QVariant();
    }
}

QString FolderTreeModel::filePath(const QModelIndex &index) const
{
    Node *n = nodeOf(index);
    return n ? n->path : QString();
}

bool FolderTreeModel::isVirtual(const QModelIndex &index) const
{
    Node *n = nodeOf(index);
    return n && n->kind != Node::Kind::Folder;
}

bool FolderTreeModel::isComputer(const QModelIndex &index) const
{
    Node *n = nodeOf(index);
    return n && n->kind == Node::Kind::Computer;
}

QModelIndex FolderTreeModel::specialIndex(int csidl) const
{
    // Desktop is the root itself. Any other number is looked up among the root's direct children,
    // so a special folder that load left out gives an invalid index.
    if (csidl == Csidl::Desktop)
        return rootIndex();
    load(m_root.get());
    for (auto &c : m_root->children)
        if (c->csidl == csidl)
            return indexOf(c.get());
    return QModelIndex();
}

QModelIndex FolderTreeModel::descend(QModelIndex from, const QString &fromPath, const QString &path)
{
    // Strips fromPath and its slash, or only the leading slash below "/". For example, fromPath
    // "/home/u" and path "/home/u/a/b" give rest "a/b", walked as "a" then "b".
    const QString rest = path.mid(fromPath == QStringLiteral("/") ? 1 : fromPath.size() + 1);
    QModelIndex current = from;
    for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (canFetchMore(current))
            fetchMore(current);
        Node *n = nodeOf(current);
        QModelIndex next;
        for (auto &c : n->children)
            if (c->name == part) {
                next = indexOf(c.get());
                break;
            }
        if (!next.isValid()) {
            // A hidden folder or one made since the node was listed.
            refresh(current);
            for (auto &c : n->children)
                if (c->name == part)
                    next = indexOf(c.get());
            if (!next.isValid())
                return QModelIndex();
        }
        current = next;
    }
    return current;
}

QModelIndex FolderTreeModel::indexForPath(const QString &pathIn)
{
    if (pathIn.isEmpty())
        return QModelIndex();
    // The input is made absolute against the current directory and cleaned, so "x/../y" is looked
    // up as <cwd>/y.
    const QString path = QDir::cleanPath(QFileInfo(pathIn).absoluteFilePath());
    if (!QFileInfo(path).isDir())
        return QModelIndex();
    // The deepest special folder that holds the path, else the volume.
    load(m_root.get());
    // Picks the longest special-folder path that holds the path, so a path inside Documents is
    // reached from Documents rather than from Home.
    Node *best = nullptr;
    for (auto &c : m_root->children)
        if (c->kind == Node::Kind::Folder && isUnder(path, c->path) &&
            (!best || c->path.size() > best->path.size()))
            best = c.get();
    // Otherwise the volume roots under Computer are tried, longest match first. With "/" and
    // "/media/x" as roots, "/media/x/y" descends from "/media/x".
    if (!best) {
        Node *computer = nodeOf(specialIndex(Csidl::Drives));
        const QModelIndex ci = indexOf(computer);
        if (canFetchMore(ci))
            fetchMore(ci);
        for (auto &c : computer->children)
            if (isUnder(path, c->path) && (!best || c->path.size() > best->path.size()))
                best = c.get();
    }
    if (!best)
        return QModelIndex();
    return descend(indexOf(best), best->path, path);
}

// The rollback clears m_refreshing however the method leaves. Nodes are compared by kind, path and
// name; a matching node stays as it is, with its own loaded children.
void FolderTreeModel::refresh(const QModelIndex &index)
{
    Node *n = nodeOf(index);
    // A view whose current node goes reacts at once, and may ask for a
    // refresh of its own meanwhile; this one does that work already.
    if (!n || !n->loaded || m_refreshing)
        return;
    const QScopedValueRollback<bool> busy(m_refreshing, true);
    // Only what changed goes and comes: a node that stays keeps its place,
    // its own sub-folders and the view's current item and selection (which
    // would otherwise fall back to this node).
    Node fresh;
    fresh.kind = n->kind;
    fresh.path = n->path;
    load(&fresh);
    auto same = [](const Node &a, const Node &b) {
        return a.kind == b.kind && a.path == b.path && a.name == b.name;
    };
    // Removes from the end backwards, so the rows still to visit keep their numbers.
    for (int i = int(n->children.size()) - 1; i >= 0; --i) {
        const Node &old = *n->children[size_t(i)];
        const bool kept = std::any_of(fresh.children.begin(), fresh.children.end(),
                                      [&](const auto &f) { return same(*f, old); });
        if (!kept) {
            beginRemoveRows(index, i, i);
            n->children.erase(n->children.begin() + i);
            endRemoveRows();
        }
    }
    // Both lists are in the same order now, the new ones missing.
    for (size_t j = 0; j < fresh.children.size(); ++j) {
        if (j < n->children.size() && same(*n->children[j], *fresh.children[j]))
            continue;
        beginInsertRows(index, int(j), int(j));
        fresh.children[j]->parent = n;
        n->children.insert(n->children.begin() + qsizetype(j), std::move(fresh.children[j]));
        endInsertRows();
    }
}

void FolderTreeModel::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    // Drops every child of the root and marks it unloaded inside the reset, so all nodes are
    // rebuilt with the new filter. Every index taken before is invalid afterwards.
    beginResetModel();
    m_showHidden = show;
    m_root->children.clear();
    m_root->loaded = false;
    endResetModel();
}
