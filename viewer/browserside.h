#pragma once

#include "filelistmodel.h"
#include "thumbgrid.h"
#include "viewersettings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>

class FileOperationRunner;
class FolderTreeModel;
class GridAccess;
class QFileIconProvider;
class QMenu;
class QStackedWidget;
class QTreeView;
class ShellListView;
class ThumbnailLoader;

class ViewerSide;

// The browser's image masks: the files the viewer lists when it does not
// list everything.
QStringList imageFileMasks();

// The information text of a grid entry: the path (folders and drive roots
// with a trailing separator), then "|" and the three column texts, each
// "caption: value" or empty.
QString itemInfoText(const ShellItem &item, QChar kind);
// The kind letter of a list item: 'A' not in the file system or a drive
// root, 'B' folder, 'C' readable image, 'D' DWG drawing, 'F' other file.
QChar classifyItem(const ShellItem &item);

// The browser side of the main window: the folder tree, the file list and
// the thumbnail grid that mirrors it, with the thumbnail pipeline behind the
// grid, the selection, the mouse and keyboard, drag and drop and the file
// commands of the browser.
class BrowserSide : public QObject
{
    Q_OBJECT
public:
    BrowserSide(ViewerSettings &settings, ViewerSide *viewer, QWidget *treeParent,
                QStackedWidget *notebook, const QString &cacheFolder, QWidget *window);
    ~BrowserSide() override;

    QTreeView *folderTree() const { return FolderTree; }
    FolderTreeModel *treeModel() const { return m_tree; }
    FileListModel *listModel() const { return m_list; }
    ShellListView *listView() const { return ListViewFiles; }
    ThumbnailGrid *grid() const { return ListImageFiles; }
    ThumbnailLoader *loader() const { return m_loader.get(); }

    bool browsingActive() const { return BrowsingActive; }
    void setBrowsingActive(bool active) { BrowsingActive = active; }
    QString listedFolder() const { return ListedFolder; }

    // The folder the list shows; empty for the virtual folders.
    QString folderPath() const;
    // The tree's selected node is the Desktop root (or nothing is selected).
    bool atTreeRoot() const;
    bool navigateToPath(const QString &path);
    // Goes to a folder, or to the folder of a file and selects and shows the
    // file once the folder is listed (a file the list leaves out is shown
    // all the same). False when the folder cannot be reached.
    bool showPath(const QString &path);
    void navigateToSpecialFolder(int csidl);
    void up();
    void refresh();

    BrowserMode mode() const;
    void setMode(BrowserMode mode);
    bool gridPageShown() const;
    void applyFilter();    // LoadAllFile and ShowHidden of the settings
    void applyThumbLook(); // ThumbW, gaps, colours of the settings

    void syncThumbnails(bool switchToGrid);
    void showListPage();
    void copySelectionToList();
    int selectionCount() const;
    QStringList selectedPaths() const; // without trailing separators
    QStringList selectedNames() const;
    // The selected entry's path and name; 0 for folders, 1 for files, 255
    // when nothing is selected.
    int pointedItem(QString *path, QString *name) const;
    void selectAll();
    void clearSelection();
    void selectAllFiles();
    void invertSelection();

    void copy();
    void cut();
    void paste();
    void deleteSelected(bool forGood);
    void openSelected();

    // The folder tree's context menu for a node (browsertree.cpp): Open,
    // Copy, Cut, Paste, Delete, Rename, New Folder, Properties; null for
    // nodes that are not folders of the file system.
    QMenu *folderTreeMenu(const QModelIndex &index, QWidget *parent);
    // Copies or moves files into a folder, as a drop does (browsertree.cpp).
    void dropOnFolder(const QStringList &paths, const QString &folder, Qt::DropAction action);

    FileOperationRunner *fileOperations() const { return m_runner.get(); }

Q_SIGNALS:
    // The list now shows another folder (the window updates the history).
    void folderChanged();
    void contextMenuRequested(const QPoint &globalPos);
    // The tree's menu asks the window for a command on a folder: Open,
    // Rename, New Folder (inside it) or File Properties (Cmd numbers).
    void treeCommandRequested(int command, const QString &path);
    // A selected entry is handed to the viewer.
    void entryShown(const QString &path);

private:
    void onTreeCurrentChanged();
    void onFillStart();
    void onFillComplete();
    // Entries of the grid take the details the list has read since.
    void onDetailsFilled(int first, int last);
    // The grid follows the list: a slice at a time after a fill, from
    // m_mirrored on (budgetNs 0: all of it).
    void syncInSlices();
    void syncSlice(quint64 run);
    void syncEntries(int atLeast, qint64 budgetNs = 0);
    // The grid's start of a sync: the top, with no current entry, for a
    // folder other than the one it showed.
    void topOfNewFolder();
    void finishSync(bool switchToGrid, bool takeSelection);
    // The list reads the details of an entry about to be drawn, and of a
    // few after it, when it has not read them yet.
    void ensureEntryDetails(int index);
    void showFillError();   // browsertree.cpp
    void setupFolderTree(); // browsertree.cpp: drag and drop, context menu
    void treeChanged(const QStringList &paths);
    void pasteInto(const QString &folder);
    void refreshTreeNode();
    void drawCell(QPainter &p, int index, const QRect &cell, QRect &pictureRect);
    QImage placeholderFor(int index);
    void onGridSelection();
    void onGridImageSelect(int index);
    void onGridPressed(int index, Qt::MouseButton button);
    void onGridReleased(Qt::MouseButton button);
    void onGridDoubleClicked(int index);
    void onListSelection();
    void onListActivated(int row);
    void startDrag();
    void dropFiles(const QList<QUrl> &urls, Qt::DropAction action);
    void showEntry(int index);
    // The row of the file showPath() asked for, when the list now shows its
    // folder; the file is then no longer asked for.
    int takePendingRow(QString *unlisted);
    void showListRow(int row);
    void warnPathNotFound(const QString &path);
    // The path of a grid entry as the list gave it (folders end in the
    // separator); kept beside the entries so no name can garble it.
    QString entryPath(int index) const;

    ViewerSettings &m_settings;
    ViewerSide *m_viewer;
    QWidget *m_window;
    FolderTreeModel *m_tree;
    QTreeView *FolderTree;
    FileListModel *m_list;
    ShellListView *ListViewFiles;
    QPointer<ThumbnailGrid> ListImageFiles; // owned by the window, which may delete it first
    QStackedWidget *NotebookList;
    std::unique_ptr<GridAccess> m_access;
    std::unique_ptr<ThumbnailLoader> m_loader;
    std::unique_ptr<FileOperationRunner> m_runner;
    std::unique_ptr<QFileIconProvider> m_iconProvider;
    QImage m_folderGlyph;
    QImage m_errorGlyph;
    QHash<QString, QImage> m_iconCache;
    QStringList m_entryPaths;
    quint64 m_syncRun = 0;      // each sync of the grid; a newer one stops an older
    int m_mirrored = 0;         // leading entries that show the list's current items
    bool m_gridTouched = false; // the grid's selection changed during a sync in slices
    QElapsedTimer m_sliceShown; // since the grid was last drawn during one
    QString m_shownAtFillStart; // the viewer's path when the last fill began

    bool BrowsingActive = false;
    QString ListedFolder = QStringLiteral("?");
    int ClickedIndex = -1;
    bool Selecting = false;
    bool FolderOpenPending = false;
    bool m_gridDragging = false; // a drag from the grid is under way
    int m_shownBySelection = -1; // entry shown by the last selection change
    QString m_pendingFile;       // to select once its folder is listed
    int m_pendingRow = -1;       // to show once the grid mirrors the listing
};
