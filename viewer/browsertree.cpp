// BrowserSide: the folder tree's own commands (its context menu, dragging
// its folders and dropping onto them), drops onto the file list pages, and
// what the browser says when a folder cannot be listed.
#include "browserside.h"

#include "commands.h"
#include "fileclipboard.h"
#include "fileoperationrunner.h"
#include "foldertreemodel.h"
#include "shelllistview.h"
#include "viewerside.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>

namespace {

// Takes the drag and drop events of a list view's viewport: files dropped
// there go into the folder the list shows, as on the grid.
class ListDropFilter : public QObject
{
public:
    ListDropFilter(QAbstractItemView *view, std::function<bool()> canDrop,
                   std::function<void(const QList<QUrl> &, Qt::DropAction)> drop)
        : QObject(view), m_view(view), m_canDrop(std::move(canDrop)), m_drop(std::move(drop))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            // Files dragged out of this list and dropped back are where they
            // are already; nothing can be dropped where no folder is shown.
            const bool fromHere = e->source() == m_view || e->source() == m_view->viewport();
            if (fromHere || !e->mimeData()->hasUrls() || !m_canDrop()) {
                e->ignore();
                return true;
            }
            e->acceptProposedAction();
            if (event->type() == QEvent::Drop) {
                const QList<QUrl> urls = e->mimeData()->urls();
                const Qt::DropAction action = e->dropAction();
                // After the drop has returned: the operation may take long.
                QMetaObject::invokeMethod(
                    this, [this, urls, action] { m_drop(urls, action); }, Qt::QueuedConnection);
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    QAbstractItemView *m_view;
    std::function<bool()> m_canDrop;
    std::function<void(const QList<QUrl> &, Qt::DropAction)> m_drop;
};

} // namespace

void BrowserSide::showFillError()
{
    const QString error = m_list->fillError();
    if (BrowsingActive && !error.isEmpty())
        m_viewer->clearViewer(error, folderPath());
}

void BrowserSide::setupFolderTree()
{
    // Folders are dragged out of the tree as files, and files dropped onto
    // a folder are copied (Ctrl) or moved (Shift) into it.
    FolderTree->setDragEnabled(true);
    FolderTree->setAcceptDrops(true);
    FolderTree->viewport()->setAcceptDrops(true);
    FolderTree->setDragDropMode(QAbstractItemView::DragDrop);
    FolderTree->setDragDropOverwriteMode(true); // onto a node, never between two
    FolderTree->setDropIndicatorShown(true);
    FolderTree->setDefaultDropAction(Qt::CopyAction);
    FolderTree->setAutoExpandDelay(700); // a closed folder held over opens
    connect(m_tree, &FolderTreeModel::filesDropped, this, &BrowserSide::dropOnFolder);

    FolderTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FolderTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = FolderTree->indexAt(pos);
        QMenu *menu = folderTreeMenu(index, FolderTree);
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(FolderTree->viewport()->mapToGlobal(pos));
    });

    // The list pages take dropped files like the grid.
    for (QAbstractItemView *view : ListViewFiles->findChildren<QAbstractItemView *>()) {
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(new ListDropFilter(
            view, [this] { return !folderPath().isEmpty(); },
            [this](const QList<QUrl> &urls, Qt::DropAction action) {
                QStringList paths;
                for (const QUrl &u : urls)
                    if (u.isLocalFile())
                        paths << u.toLocalFile();
                dropOnFolder(paths, folderPath(), action);
            }));
    }
}

void BrowserSide::dropOnFolder(const QStringList &paths, const QString &folder,
                               Qt::DropAction action)
{
    if (folder.isEmpty() || paths.isEmpty() ||
        (action != Qt::CopyAction && action != Qt::MoveAction))
        return;
    if (action == Qt::MoveAction)
        m_runner->move(paths, folder);
    else
        m_runner->copy(paths, folder);
    treeChanged(paths + QStringList{folder});
}

void BrowserSide::treeChanged(const QStringList &paths)
{
    // The shown folder went away (deleted, renamed or moved): the browser
    // shows the nearest folder that is still there, before the tree lets go
    // of the node.
    const QString shown = m_tree->filePath(FolderTree->currentIndex());
    if (!shown.isEmpty() && !QFileInfo(shown).isDir()) {
        QString up = shown;
        while (!QFileInfo(up).isDir() && up != QStringLiteral("/"))
            up = QFileInfo(up).absolutePath();
        navigateToPath(up);
    }
    // The tree lists a folder's sub-folders once; the folders that held or
    // now hold the items list them again.
    QStringList folders;
    for (const QString &p : paths) {
        const QString cleaned = QDir::cleanPath(p);
        for (const QString &f : {QFileInfo(cleaned).absolutePath(), cleaned})
            if (!folders.contains(f) && QFileInfo(f).isDir())
                folders << f;
    }
    for (const QString &f : std::as_const(folders)) {
        const QModelIndex index = m_tree->indexForPath(f);
        if (!index.isValid())
            continue;
        // A node not listed yet lists itself now, so that it shows whether
        // it has sub-folders.
        if (m_tree->canFetchMore(index))
            m_tree->fetchMore(index);
        else
            m_tree->refresh(index);
    }
}

QMenu *BrowserSide::folderTreeMenu(const QModelIndex &index, QWidget *parent)
{
    const QString path = m_tree->filePath(index);
    if (path.isEmpty())
        return nullptr;
    // The special folders and the volumes are never cut, deleted or renamed.
    const bool fixed = m_tree->isVirtual(m_tree->parent(index)) || path == QStringLiteral("/");
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("PopupMenuTree"));
    auto add = [&](const char *name, const QString &text, bool enabled, auto &&run) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    auto command = [this, path](int cmd) {
        return [this, path, cmd] {
            Q_EMIT treeCommandRequested(cmd, path);
            treeChanged({path});
        };
    };
    menu->setDefaultAction(add("TreeOpen", tr("Open"), true, command(Cmd::Open)));
    menu->addSeparator();
    add("TreeCopy", tr("Copy"), true, [path] { copyFilesToClipboard({path}, true); });
    add("TreeCut", tr("Cut"), !fixed, [path] { copyFilesToClipboard({path}, false); });
    add("TreePaste", tr("Paste"), clipboardHasFiles(), [this, path] {
        const QStringList pasted = clipboardFiles().paths;
        pasteInto(path);
        treeChanged(pasted + QStringList{path});
    });
    menu->addSeparator();
    add("TreeDelete", tr("Delete"), !fixed, [this, path] {
        // Shift deletes for good, as in the browser.
        const bool forGood = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
        m_runner->remove({path}, !forGood);
        treeChanged({path});
    });
    add("TreeRename", tr("Rename"), !fixed, command(Cmd::Rename));
    add("TreeNewFolder", tr("New Folder"), true, command(Cmd::NewFolder));
    menu->addSeparator();
    add("TreeProperties", tr("Properties"), true, command(Cmd::FileProperties));
    return menu;
}
