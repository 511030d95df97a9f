/*
 * BrowserSide ties a folder tree, a file list model shown as a list page, and a thumbnail grid
 * page held in one stacked widget, and feeds a thumbnail loader and the viewer. Choosing a tree
 * node fills the list model. When the fill completes, the grid mirrors the model's rows, either
 * all at once or in timed slices, while m_entryPaths keeps each grid entry's path in step. A
 * selection change in either page shows the entry in the viewer. Shared flags order the work:
 * Selecting mutes reactions to selections made by code, m_syncRun cancels stale slice runs, and
 * m_mirrored counts rows already copied to the grid.
 */
#include "browserside.h"

#include "filekinds.h"
#include "fileoperationrunner.h"
#include "foldertreemodel.h"
#include "imagereader.h"
#include "imagestepping.h"
#include "iteminfo.h"
#include "pathhelpers.h"
#include "shelllistview.h"
#include "shellui.h"
#include "sizetext.h"
#include "specialfolders.h"
#include "thumbcomposition.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>

namespace {

// Passed to setPictureLimit in the constructor; pictures pushed out by this cap come back through
// picturesDropped.
constexpr int PicturesInMemory = 1500;

} // namespace

// A function-local static builds the list on the first call, and later calls return it.
// applyFilter passes it to the list model as name filters unless LoadAllFile is set, in which case
// it passes an empty list.
QStringList imageFileMasks()
{
    // Adjacent literals join, so a "*" at the end of one piece and ".bmp" at the start of the next
    // make "*.bmp". Every extension needs its own ';' separator, and none may trail at the end, or
    // split() yields an empty mask.
    static const QStringList masks =
        QStringLiteral("*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;*.jpeg;*.jpe;*.jif;*.pcx;*"
                       ".bmp;*.dib;*.rle;*.ico;*.cur;"
                       "*.png;*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*"
                       ".pbm;*.wbmp;*.jp2;*.j2k;*.jpc;"
                       "*.j2c;*.dcx;*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.sre;*."
                       "mrw;*.dcr;*.psd;*.dwg;"
                       // Today's camera RAW files.
                       "*.cr3;*.dng;*.arw;*.nrw;*.srw;*.rw2;*.rwl;*.sr2;*.srf;*.3fr;*.fff;*.iiq;"
                       "*.erf;*.mef;*.mos;*.kdc;*.k25;*.gpr;"
                       // HEIF (phones' HEIC), AVIF and JPEG XL.
                       "*.heic;*.heif;*.hif;*.avif;*.jxl")
            .split(u';');
    return masks;
}

// Gives each item the one-letter kind the grid stores: 'A' for anything outside the file system
// and for drive roots, 'B' for other folders, 'C' for files isReadableImage accepts, 'D' for files
// isDwgFile accepts, and 'F' for the rest. The folder test comes first, so a folder never reaches
// the file checks.
QChar classifyItem(const ShellItem &item)
{
    if (!item.isFileSystem)
        return u'A';
    if (item.isFolder)
        return isDriveRoot(item.path) ? u'A' : u'B';
    if (isReadableImage(item.path))
        return u'C';
    if (isDwgFile(item.path))
        return u'D';
    return u'F';
}

// Builds the grid's info text: the path, then three '|'-separated fields for size, type and
// modified time, each written as caption plus value or left empty. All three separators are always
// written, so every field keeps its position. Example: folder "/a/b" with only a type value T
// gives "/a/b/||<type caption>: T|".
QString itemInfoText(const ShellItem &item, QChar kind)
{
    // Made for every item of a folder: the captions are looked up once.
    static const QString captions[] = {
        FileListModel::columnCaption(FileListModel::SizeColumn) + QStringLiteral(": "),
        FileListModel::columnCaption(FileListModel::TypeColumn) + QStringLiteral(": "),
        FileListModel::columnCaption(FileListModel::ModifiedColumn) + QStringLiteral(": ")};
    const QString *values[] = {&item.sizeText, &item.typeText, &item.modifiedText};
    QString info;
    // A capacity hint only: the path plus room for three short captions and values.
    info.reserve(item.path.size() + 80);
    info += item.path;
    // Folder kinds get a trailing '/' unless the path is empty (the Computer node) or already ends
    // in one, as "/" does. syncEntries applies includeSlash under the same test, so the text and
    // m_entryPaths agree.
    if ((kind == u'A' || kind == u'B') && !item.path.isEmpty() && !item.path.endsWith(u'/'))
        info += u'/';
    for (int c = 0; c < 3; ++c) {
        info += u'|';
        if (!values[c]->isEmpty())
            info += captions[c] + *values[c];
    }
    return info;
}

// The thumbnail pipeline's view of the grid widget.
class GridAccess : public ThumbGridInterface
{
public:
    // Holds references to BrowserSide's m_entryPaths and settings, so both must outlive it.
    // BrowserSide owns it through m_access and destroys the loader that uses it first.
    GridAccess(ThumbnailGrid *grid, const QStringList &paths, const ViewerSettings &settings)
        : m_grid(grid), m_paths(paths), m_settings(settings)
    {
    }
    int count() const override { return m_grid->count(); }
    // Rebuilds an entry from the grid's stored text and the parallel path list. Only the first
    // field (size) and the third field (modified) of splitItemInfo are carried over.
    ThumbGridEntry entry(int index) const override
    {
        const ItemInfo info = splitItemInfo(m_grid->info(index), m_paths.value(index));
        ThumbGridEntry e;
        e.kind = m_grid->kind(index);
        e.path = m_paths.value(index); // a "|" in a name would cut the information text
        e.sizeText = info.first;
        e.modifiedText = info.third;
        e.name = m_grid->name(index);
        e.tag = m_grid->tag(index);
        return e;
    }
    bool isVisible(int index) const override { return m_grid->isEntryVisible(index); }
    // The picture is square, ThumbW on each side, while applyThumbLook makes the grid cell 20
    // pixels taller than it is wide.
    QSize pictureSize() const override { return QSize(m_settings.ThumbW, m_settings.ThumbW); }
    std::pair<int, int> visibleSpan() const override
    {
        if (!m_grid->isVisible())
            return {-1, -1}; // another page is shown
        const ThumbGridRange r = m_grid->visibleRange();
        return {r.first, r.last};
    }
    // Forwards to prepare, which the BrowserSide constructor sets. While prepare is empty, nothing
    // happens.
    void prepareEntries(int first, int last) override
    {
        if (prepare)
            prepare(first, last);
    }
    std::function<void(int first, int last)> prepare;
    void setPicture(int index, const QImage &picture) override
    {
        m_grid->setPicture(index, picture);
    }
    void setTag(int index, int tag) override { m_grid->setTag(index, tag); }
    void setKind(int index, QChar kind) override { m_grid->setKind(index, kind); }

private:
    ThumbnailGrid *m_grid;
    // A reference, so the loader sees each change syncEntries makes to the path list without any
    // copy being taken.
    const QStringList &m_paths;
    const ViewerSettings &m_settings;
};

// The construction order matters: the grid must exist before GridAccess wraps it, and the loader
// needs GridAccess and the glyphs. The closing calls make the grid's look and the list's filters
// follow the settings from the start.
BrowserSide::BrowserSide(ViewerSettings &settings, ViewerSide *viewer, QWidget *treeParent,
                         QStackedWidget *notebook, const QString &cacheFolder, QWidget *window)
    : QObject(window), m_settings(settings), m_viewer(viewer), m_window(window),
      NotebookList(notebook)
{
    m_tree = new FolderTreeModel(this);
    FolderTree = new QTreeView(treeParent);
    FolderTree->setObjectName(QStringLiteral("FolderTree"));
    FolderTree->setModel(m_tree);
    FolderTree->setHeaderHidden(true);
    FolderTree->setUniformRowHeights(true);
    FolderTree->expand(m_tree->rootIndex());
    // Leaves no node current. currentChanged does not fire here, so nothing is listed until
    // navigation picks a node.
    FolderTree->setCurrentIndex(QModelIndex());
    connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &BrowserSide::onTreeCurrentChanged);

    m_list = new FileListModel(this);
    m_iconProvider = std::make_unique<QFileIconProvider>();
    m_list->setIconProvider(m_iconProvider.get());
    ListViewFiles = new ShellListView(m_list);
    ListViewFiles->setObjectName(QStringLiteral("ListViewFiles"));
    // The model's folder change is passed on only while BrowsingActive is set.
    connect(m_list, &FileListModel::folderChanged, this, [this] {
        if (BrowsingActive)
            Q_EMIT folderChanged();
    });
    connect(m_list, &FileListModel::fillStart, this, &BrowserSide::onFillStart);
    connect(m_list, &FileListModel::fillComplete, this, &BrowserSide::onFillComplete);
    // Qt calls slots in the order they were connected, so showFillError runs after onFillComplete
    // for the same fill.
    connect(m_list, &FileListModel::fillComplete, this, &BrowserSide::showFillError);
    connect(m_list, &FileListModel::detailsFilled, this, &BrowserSide::onDetailsFilled);
    connect(ListViewFiles, &ShellListView::selectionChanged, this, &BrowserSide::onListSelection);
    connect(ListViewFiles, &ShellListView::rowActivated, this, &BrowserSide::onListActivated);
    connect(ListViewFiles, &ShellListView::contextMenuRequested, this,
            &BrowserSide::contextMenuRequested);

    ListImageFiles = new ThumbnailGrid;
    ListImageFiles->setObjectName(QStringLiteral("ListImageFiles"));
    ListImageFiles->setAcceptDrops(true);
    ListImageFiles->setCellMargin(0);
    // drawCell receives pictureRect by reference and may change where the grid puts the picture
    // within the cell.
    ListImageFiles->setCellHook(
        [this](QPainter &p, int index, const QRect &cell, QRect &pictureRect) {
            drawCell(p, index, cell, pictureRect);
        });
    ListImageFiles->setToolTipProvider([this](int index) {
        return ListImageFiles->name(index) +
               itemInfoHint(ListImageFiles->info(index), entryPath(index));
    });
    connect(ListImageFiles, &ThumbnailGrid::selectionChanged, this, &BrowserSide::onGridSelection);
    connect(ListImageFiles, &ThumbnailGrid::imageSelect, this, &BrowserSide::onGridImageSelect);
    connect(ListImageFiles, &ThumbnailGrid::mousePressed, this,
            [this](int index, Qt::MouseButton button, Qt::KeyboardModifiers) {
                onGridPressed(index, button);
            });
    connect(ListImageFiles, &ThumbnailGrid::mouseReleased, this, &BrowserSide::onGridReleased);
    connect(ListImageFiles, &ThumbnailGrid::entryDoubleClicked, this,
            &BrowserSide::onGridDoubleClicked);
    connect(ListImageFiles, &ThumbnailGrid::contextMenuRequested, this, [this](const QPoint &p) {
        Q_EMIT contextMenuRequested(ListImageFiles->viewport()->mapToGlobal(p));
    });
    // The pressed index is ignored: startDrag always drags the whole grid selection.
    connect(ListImageFiles, &ThumbnailGrid::dragRequested, this, [this](int) { startDrag(); });
    // Only so many pictures stay in memory (a folder of 10,000 scrolled
    // through would hold a quarter of a gigabyte); the ones dropped far from
    // view are asked for again, from the disk cache, when they come back.
    ListImageFiles->setPictureLimit(PicturesInMemory);
    // Entries with tag 3 whose pictures were dropped go back to tag 0, the tag insertEntry and
    // setEntry give a fresh entry. Entries of kind 'E' keep their tag.
    connect(ListImageFiles, &ThumbnailGrid::picturesDropped, this,
            [this](const QList<int> &indexes) {
                for (int i : indexes)
                    if (ListImageFiles->tag(i) == 3 && ListImageFiles->kind(i) != u'E')
                        ListImageFiles->setTag(i, 0);
            });
    // Shared by dragEntered and dragMoved. A drag is refused while no file-system folder is listed
    // or when it carries no URLs.
    auto acceptDrag = [this](QDropEvent *e) {
        // Nothing can be dropped where the list shows no folder of the file system.
        if (folderPath().isEmpty() || !e->mimeData()->hasUrls())
            e->ignore();
        else
            e->acceptProposedAction();
    };
    connect(ListImageFiles, &ThumbnailGrid::dragEntered, this,
            [acceptDrag](QDragEnterEvent *e) { acceptDrag(e); });
    connect(ListImageFiles, &ThumbnailGrid::dragMoved, this,
            [acceptDrag](QDragMoveEvent *e) { acceptDrag(e); });
    // Checks again at the drop, since the listed folder can change while the drag hovers. The
    // action and URLs are read before the drop is accepted. dropFiles then ignores drags from this
    // same grid and any action other than copy or move.
    connect(ListImageFiles, &ThumbnailGrid::dropped, this, [this](QDropEvent *e) {
        if (folderPath().isEmpty() || !e->mimeData()->hasUrls()) {
            e->ignore();
            return;
        }
        const Qt::DropAction action = e->dropAction();
        const QList<QUrl> urls = e->mimeData()->urls();
        e->acceptProposedAction();
        dropFiles(urls, action);
    });

    // The grid is added first and made current, so the browser opens on the thumbnail page.
    NotebookList->addWidget(ListImageFiles);
    NotebookList->addWidget(ListViewFiles);
    NotebookList->setCurrentWidget(ListImageFiles);

    m_folderGlyph = drawFolderGlyph();
    m_errorGlyph = drawErrorGlyph();
    m_access = std::make_unique<GridAccess>(ListImageFiles, m_entryPaths, m_settings);
    // The two cache files sit in the cache folder; includeSlash puts a separator between the
    // folder and each file name.
    const QString cache = includeSlash(cacheFolder);
    m_loader = std::make_unique<ThumbnailLoader>(
        m_access.get(), cache + QStringLiteral("DataIDX.$"), cache + QStringLiteral("TmpData.$"),
        m_errorGlyph, m_folderGlyph);
    // Entries made before they are drawn need their details (the cache key).
    m_access->prepare = [this](int first, int last) {
        if (!m_list->isFilling() && first < m_mirrored)
            m_list->ensureDetails(first, std::min(last, m_mirrored - 1));
    };
    // Each scroll tells the loader that the visible span has moved.
    connect(ListImageFiles->verticalScrollBar(), &QScrollBar::valueChanged, m_loader.get(),
            &ThumbnailLoader::visibleAreaChanged);
    m_runner = std::make_unique<FileOperationRunner>(window);
    setupFolderTree();
    applyThumbLook();
    applyFilter();
}

BrowserSide::~BrowserSide()
{
    // The pipeline goes first: it still refers to the grid through m_access.
    m_loader.reset();
    // The widgets belong to the window and may outlive this object.
    if (ListImageFiles) {
        // Both hooks capture this, so they are emptied before the grid could call them on a
        // destroyed object.
        ListImageFiles->setCellHook({});
        ListImageFiles->setToolTipProvider({});
    }
}

QString BrowserSide::folderPath() const
{
    return m_list->folderPath();
}

bool BrowserSide::atTreeRoot() const
{
    const QModelIndex current = FolderTree->currentIndex();
    // An empty current index counts as the root too.
    return !current.isValid() || current == m_tree->rootIndex();
}

// Returns false for a path the tree has no node for. Changing the current node starts the listing
// through currentChanged and onTreeCurrentChanged.
bool BrowserSide::navigateToPath(const QString &path)
{
    const QModelIndex index = m_tree->indexForPath(path);
    if (!index.isValid())
        return false;
    FolderTree->setCurrentIndex(index);
    FolderTree->scrollTo(index);
    return true;
}

// A folder is navigated to directly. A file makes its folder current, and its cleaned absolute
// path is kept in m_pendingFile for takePendingRow when the fill completes. m_pendingFile is
// cleared first, so a failed call leaves no earlier request behind.
bool BrowserSide::showPath(const QString &path)
{
    const QFileInfo info(path);
    m_pendingFile.clear();
    if (info.isDir())
        return navigateToPath(info.absoluteFilePath());
    if (!info.exists() || !navigateToPath(info.absolutePath()))
        return false;
    m_pendingFile = QDir::cleanPath(info.absoluteFilePath());
    // Already there: listed again, so that a file made since is found too.
    if (!m_list->isFilling())
        m_list->refill();
    return true;
}

// Consumes m_pendingFile. It returns the row of a non-folder item with the file's name, or -1 when
// nothing is pending or another folder is listed. Example: "/p/a.jpg" pending while "/p" is listed
// but the filters hide it gives -1 and puts "/p/a.jpg" into *unlisted, so the caller can show it
// directly.
int BrowserSide::takePendingRow(QString *unlisted)
{
    const QString file = std::exchange(m_pendingFile, QString());
    // m_pendingFile is already clean and absolute; the listed folder is cleaned the same way so
    // both sides compare alike.
    if (file.isEmpty() || m_list->folderPath().isEmpty() ||
        QFileInfo(file).absolutePath() !=
            QDir::cleanPath(QFileInfo(m_list->folderPath()).absoluteFilePath()))
        return -1;
    const QString name = QFileInfo(file).fileName();
    const QList<ShellItem> &items = m_list->items();
    for (int r = 0; r < items.size(); ++r)
        if (!items[r].isFolder && items[r].displayName == name)
            return r;
    *unlisted = file;
    return -1;
}

// Selecting mutes the signals raised by the two setters; onListSelection is then called once,
// explicitly.
void BrowserSide::showListRow(int row)
{
    Selecting = true;
    ListViewFiles->setSelectedRows({row});
    ListViewFiles->setCurrentRow(row);
    Selecting = false;
    onListSelection();
}

// Looks for the node in a fixed order: the tree's own special node, then a node for the special
// folder's file path, then the root. Setting the same current index again raises no
// currentChanged, so the handler is called directly.
void BrowserSide::navigateToSpecialFolder(int csidl)
{
    QModelIndex index = m_tree->specialIndex(csidl);
    if (!index.isValid()) {
        const QString path = specialFolderPath(csidl);
        index = path.isEmpty() ? QModelIndex() : m_tree->indexForPath(path);
    }
    if (!index.isValid())
        index = m_tree->rootIndex();
    if (index == FolderTree->currentIndex()) {
        onTreeCurrentChanged(); // the same node: fill again
        return;
    }
    FolderTree->setCurrentIndex(index);
    FolderTree->scrollTo(index);
}

void BrowserSide::up()
{
    // At the root the parent is invalid and nothing changes.
    const QModelIndex parent = m_tree->parent(FolderTree->currentIndex());
    if (parent.isValid())
        FolderTree->setCurrentIndex(parent);
}

void BrowserSide::refresh()
{
    // "*" never equals a folder path. The next onFillStart therefore drops prefetched neighbours
    // and clears the list selection, while topOfNewFolder treats "*" as the same folder and keeps
    // the scroll position.
    ListedFolder = QStringLiteral("*");
    m_list->refill();
}

void BrowserSide::onTreeCurrentChanged()
{
    const QModelIndex current = FolderTree->currentIndex();
    const QString path = m_tree->filePath(current);
    if (!path.isEmpty()) {
        m_list->setFolder(path);
        return;
    }
    // A virtual node lists its children: folders with paths, and the
    // Computer node, which has none.
    const QModelIndex node = current.isValid() ? current : m_tree->rootIndex();
    // Children are fetched before counting, or an unexpanded node would list nothing.
    if (m_tree->canFetchMore(node))
        m_tree->fetchMore(node);
    QList<ShellItem> items;
    for (int r = 0; r < m_tree->rowCount(node); ++r) {
        const QModelIndex child = m_tree->index(r, 0, node);
        const QString childPath = m_tree->filePath(child);
        ShellItem it =
            childPath.isEmpty() ? ShellItem() : FileListModel::itemFor(QFileInfo(childPath));
        it.displayName = m_tree->data(child).toString();
        // A child with no path is marked as a non-file-system folder. classifyItem then gives it
        // 'A', and activating it goes to the drives node.
        if (childPath.isEmpty()) {
            it.isFolder = true;
            it.isFileSystem = false;
        }
        items << it;
    }
    m_list->setVirtualFolder(m_tree->data(node).toString(), items);
}

BrowserMode BrowserSide::mode() const
{
    // The grid page reports Thumbnail whatever style the list page keeps. Report is the fallback
    // for a style the switch does not name.
    if (gridPageShown())
        return BrowserMode::Thumbnail;
    switch (ListViewFiles->style()) {
    case ShellListView::Style::LargeIcon:
        return BrowserMode::LargeIcon;
    case ShellListView::Style::List:
        return BrowserMode::List;
    case ShellListView::Style::Report:
        return BrowserMode::Report;
    }
    return BrowserMode::Report;
}

bool BrowserSide::gridPageShown() const
{
    return NotebookList->currentWidget() == ListImageFiles;
}

void BrowserSide::setMode(BrowserMode mode)
{
    // A list style is set even while the grid stays shown; Thumbnail sets none. The page switch
    // happens only when the wanted page differs from the shown one. Entering the grid runs a full
    // synchronous mirror.
    if (mode == BrowserMode::LargeIcon)
        ListViewFiles->setStyle(ShellListView::Style::LargeIcon);
    else if (mode == BrowserMode::List)
        ListViewFiles->setStyle(ShellListView::Style::List);
    else if (mode == BrowserMode::Report)
        ListViewFiles->setStyle(ShellListView::Style::Report);
    const bool wantGrid = mode == BrowserMode::Thumbnail;
    if (wantGrid == gridPageShown())
        return;
    if (wantGrid)
        syncThumbnails(true);
    else
        showListPage();
}

void BrowserSide::applyFilter()
{
    m_list->setShowHidden(m_settings.ShowHidden);
    // An empty filter list, used when LoadAllFile is set, lets every file through.
    m_list->setNameFilters(m_settings.LoadAllFile ? QStringList() : imageFileMasks());
}

// The cell is ThumbW wide and ThumbW+20 tall. Only a new background colour repaints placeholders:
// entries of kinds 'A' and 'F' that already hold a picture get a fresh one from placeholderFor,
// after m_iconCache is emptied.
void BrowserSide::applyThumbLook()
{
    ListImageFiles->setCellSize(QSize(m_settings.ThumbW, m_settings.ThumbW + 20));
    ListImageFiles->setGaps(m_settings.ThumbSpaceW, m_settings.ThumbSpaceH);
    const QColor background = QColor::fromRgb(colorRefToRgb(m_settings.ThumbBackColor));
    const bool newBackground = background != ListImageFiles->backgroundColor();
    ListImageFiles->setBackgroundColor(background);
    if (newBackground) {
        // The icons that stand in for thumbnails are painted on the
        // background: they are painted again on the new one.
        m_iconCache.clear();
        for (int i = 0; i < ListImageFiles->count(); ++i) {
            const QChar kind = ListImageFiles->kind(i);
            if ((kind == u'A' || kind == u'F') && !ListImageFiles->picture(i).isNull())
                ListImageFiles->setPicture(i, placeholderFor(i));
        }
    }
    ListImageFiles->viewport()->update();
}

void BrowserSide::onFillStart()
{
    // onFillComplete compares this against the viewer's path, to tell whether the user showed a
    // picture meanwhile.
    m_shownAtFillStart = m_viewer->shownPath();
    // Neighbours read ahead belong to the folder left.
    if (ListedFolder != m_list->folderPath())
        m_viewer->dropPrefetched();
    if (!gridPageShown())
        return; // the list keeps its own selection across a refill
    // The list holds the grid's selection through a refill of the same
    // folder, and nothing left from earlier otherwise ("Refresh Browser"
    // starts afresh).
    const bool sameFolder = ListedFolder == m_list->folderPath() && !ListedFolder.isEmpty();
    // The old value is restored rather than cleared, because this can run while a caller already
    // holds Selecting.
    const bool was = Selecting;
    Selecting = true;
    if (sameFolder)
        copySelectionToList();
    else
        ListViewFiles->clearSelection();
    Selecting = was;
}

// Runs only when the current node is the listed folder and its children are already fetched. Names
// starting with '.' are left out on both sides, so the hidden-files setting alone never triggers a
// refresh. Example: tree {a,b} against list {a,b,c} differs after sorting, and the node is
// refreshed.
void BrowserSide::refreshTreeNode()
{
    // The tree lists sub-folders once; when the list shows that the shown
    // folder's sub-folders have changed on disk, the tree lists them again.
    const QModelIndex node = FolderTree->currentIndex();
    const QString path = m_tree->filePath(node);
    if (path.isEmpty() || path != m_list->folderPath() || m_tree->canFetchMore(node))
        return;
    QStringList inTree, inList;
    for (int r = 0; r < m_tree->rowCount(node); ++r) {
        const QString name = m_tree->data(m_tree->index(r, 0, node)).toString();
        if (!name.startsWith(u'.'))
            inTree << name;
    }
    for (const ShellItem &item : m_list->items())
        if (item.isFolder && !item.displayName.startsWith(u'.'))
            inList << item.displayName;
    std::sort(inTree.begin(), inTree.end());
    std::sort(inList.begin(), inList.end());
    if (inTree != inList)
        m_tree->refresh(node);
}

// Runs in this order: cancel any slice run, reset the mirror count, resume grid painting, check
// the tree, then take the pending file. On the list page only the pending row or the unlisted file
// is shown. On the grid page the viewer and loader requests are cleared, and the grid is refilled
// in slices.
void BrowserSide::onFillComplete()
{
    // The grid mirrors none of the new listing yet.
    ++m_syncRun;
    m_mirrored = 0;
    ListImageFiles->setUpdatesSuspended(false);
    refreshTreeNode();
    QString unlisted;
    const int pendingRow = takePendingRow(&unlisted);
    // Cleared so that a row found for an earlier listing never reaches finishSync for this one.
    m_pendingRow = -1;
    if (!BrowsingActive)
        return;
    if (!gridPageShown()) {
        if (pendingRow >= 0)
            showListRow(pendingRow);
        else if (!unlisted.isEmpty())
            m_viewer->showImageFile(unlisted, QString(), QString(), QString(), true);
        return;
    }
    // A picture shown while the folder was being listed is newer than the
    // listing and stays.
    if (m_viewer->shownPath() == m_shownAtFillStart)
        m_viewer->clearViewer(QString(), QString());
    m_loader->clearRequests();
    // The row is selected in the list with Selecting held, so onListSelection stays quiet.
    // finishSync copies the list selection into the grid and then shows m_pendingRow.
    if (pendingRow >= 0) {
        // Selected in the grid when the grid has taken the listing.
        Selecting = true;
        ListViewFiles->setSelectedRows({pendingRow});
        Selecting = false;
        m_pendingRow = pendingRow;
    } else if (!unlisted.isEmpty()) {
        m_viewer->showImageFile(unlisted, QString(), QString(), QString(), true);
    }
    syncInSlices();
}

// Mirrors every row in one pass with painting suspended. Because it passes takeSelection as true,
// the grid takes the list page's selection.
void BrowserSide::syncThumbnails(bool switchToGrid)
{
    ++m_syncRun; // a sync in slices stops: this one does everything
    m_mirrored = 0;
    ListImageFiles->setUpdatesSuspended(true);
    topOfNewFolder();
    syncEntries(-1);
    finishSync(switchToGrid, true);
}

// m_gridTouched is cleared so that finishSync takes the list's selection, unless the user selects
// in the grid before the last slice.
void BrowserSide::syncInSlices()
{
    // A huge folder is mirrored a slice at a time, so that the window keeps
    // answering; the first slice holds the first screen and is drawn at
    // once. A small folder is mirrored in one go.
    const quint64 run = ++m_syncRun;
    m_mirrored = 0;
    m_gridTouched = false;
    topOfNewFolder();
    syncSlice(run);
}

void BrowserSide::topOfNewFolder()
{
    // Another folder starts at its top, with no entry for the keyboard to
    // move on from; a refill of the same one stays where it was.
    if (ListedFolder != m_list->folderPath() && ListedFolder != u"*") {
        ListImageFiles->setCurrentIndex(-1);
        ListImageFiles->setScrollPosition(QPoint());
    }
}

// Each slice mirrors rows until about 6 ms have passed; the first slice always mirrors at least
// 256. Old entries beyond the new row count are removed 8192 at a time. Example: 20,000 entries
// with 1,000 rows, once all rows are mirrored, go to 11,808 and then 3,616 on two ticks;
// finishSync then removes the rest.
void BrowserSide::syncSlice(quint64 run)
{
    constexpr int FirstSlice = 256;
    constexpr qint64 SliceNs = 6'000'000;
    constexpr int TailSlice = 8192;
    // A newer sync or fill has raised m_syncRun, so this queued slice does nothing.
    if (run != m_syncRun)
        return;
    ListImageFiles->setUpdatesSuspended(true);
    const bool first = m_mirrored == 0;
    syncEntries(first ? FirstSlice : 0, SliceNs);
    const int rows = m_list->rowCount();
    if (m_mirrored == rows && ListImageFiles->count() > rows + TailSlice) {
        // Entries of a huge folder left behind go from the end, a slice at
        // a time too.
        const int count = ListImageFiles->count();
        ListImageFiles->removeEntries(count - TailSlice, count - 1);
        // The path list shrinks with the grid but never below the row count.
        m_entryPaths.resize(std::max<qsizetype>(rows, count - TailSlice));
    }
    if (m_mirrored < rows || ListImageFiles->count() > rows + TailSlice) {
        // The first screen is drawn at once; then the grid is drawn again
        // now and then, not after every slice.
        if (first || m_sliceShown.elapsed() > 100) {
            ListImageFiles->setUpdatesSuspended(false);
            m_sliceShown.start();
        }
        QTimer::singleShot(0, this, [this, run] { syncSlice(run); });
        return;
    }
    // A selection made in the grid meanwhile stays.
    finishSync(false, !m_gridTouched);
}

// The clock is read only every 128 rows and only after atLeast rows, so each timing check is
// cheap. A budget of zero or less mirrors every remaining row. Example: with atLeast 256, rows
// 0..255 always go, and checks fall at 256, 384, and so on.
void BrowserSide::syncEntries(int atLeast, qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    const QList<ShellItem> &items = m_list->items();
    const int end = int(items.size());
    const int from = m_mirrored;
    for (int i = from; i < end; ++i) {
        if (budgetNs > 0 && i - from >= atLeast && (i - from) % 128 == 0 &&
            clock.nsecsElapsed() > budgetNs)
            break;
        const ShellItem &item = items[i];
        const QChar kind = classifyItem(item);
        const QString info = itemInfoText(item, kind);
        const QString path = (kind == u'A' || kind == u'B') && !item.path.isEmpty()
                                 ? includeSlash(item.path)
                                 : item.path;
        // The old path is read before it is overwritten; it decides whether the entry keeps its
        // picture.
        const QString oldPath = entryPath(i);
        if (i < m_entryPaths.size())
            m_entryPaths[i] = path;
        else
            m_entryPaths << path;
        m_mirrored = i + 1;
        // Rows beyond the grid's end become new entries with tag 0.
        if (i >= ListImageFiles->count()) {
            ListImageFiles->insertEntry(i, kind, info, item.displayName, 0);
            continue;
        }
        // An entry that still shows the same file keeps its picture; when
        // the item's details are in, they are compared as well.
        if (!item.detailed) {
            if (oldPath != path)
                ListImageFiles->setEntry(i, kind, info, item.displayName, 0);
            continue;
        }
        const ItemInfo old = splitItemInfo(ListImageFiles->info(i), oldPath);
        const ItemInfo now = splitItemInfo(info, path);
        if (old.path != now.path || old.first != now.first || old.second != now.second ||
            old.third != now.third)
            ListImageFiles->setEntry(i, kind, info, item.displayName, 0);
    }
}

// Trims the grid and m_entryPaths to the row count, then optionally copies the list selection and
// shows the pending row. ListedFolder is updated only here, so onFillStart and topOfNewFolder
// compare the next listing against this completed one.
void BrowserSide::finishSync(bool switchToGrid, bool takeSelection)
{
    const int rows = m_list->rowCount();
    if (ListImageFiles->count() > rows)
        ListImageFiles->removeEntries(rows, ListImageFiles->count() - 1);
    m_entryPaths.resize(rows);
    if (takeSelection) {
        Selecting = true;
        ListImageFiles->setSelection(ListViewFiles->selectedRows());
        Selecting = false;
    }
    // A file asked for by showPath(), unless the user chose another meanwhile.
    const int pending = std::exchange(m_pendingRow, -1);
    // The pending row is honoured only when the list selection is taken, which is the case where
    // the user has not picked another entry.
    if (takeSelection && pending >= 0 && pending < ListImageFiles->count()) {
        m_list->ensureDetails(pending, pending); // for the status line
        ListImageFiles->scrollToCentre(pending);
        showEntry(pending);
    }
    if (switchToGrid) {
        NotebookList->setCurrentWidget(ListImageFiles);
        ListImageFiles->setFocus();
        // What was selected in the list is in sight.
        ListImageFiles->scrollToCentre(ListImageFiles->selectedIndex());
    }
    ListedFolder = m_list->folderPath();
    ListImageFiles->setUpdatesSuspended(false);
}

void BrowserSide::onDetailsFilled(int first, int last)
{
    // Only where the grid mirrors this listing; the rest of it takes the
    // details along when it is mirrored.
    if (!gridPageShown() || m_list->isFilling())
        return;
    const QList<ShellItem> &items = m_list->items();
    // Clamped to mirrored rows, listed items and grid entries, so no index reaches a row the grid
    // lacks.
    last = std::min({last, m_mirrored - 1, int(items.size()) - 1, ListImageFiles->count() - 1});
    for (int i = std::max(first, 0); i <= last; ++i) {
        const ShellItem &item = items[i];
        // An entry that now shows another path is skipped; syncEntries deals with it when it
        // mirrors that row.
        if (entryPath(i) !=
            (item.isFolder && !item.path.isEmpty() ? includeSlash(item.path) : item.path))
            continue;
        const QChar kind = classifyItem(item);
        const QString info = itemInfoText(item, kind);
        // An entry that shows the file with other details (it changed on
        // disk, or it was asked for before they were read) is loaded again.
        if (info != ListImageFiles->info(i))
            ListImageFiles->setEntry(i, kind, info, item.displayName, 0);
    }
}

// Asks for details of up to 64 rows starting at index, for example rows 10..73 for index 10.
// Nothing is asked for rows not yet mirrored, during a fill, out of range, or already detailed.
void BrowserSide::ensureEntryDetails(int index)
{
    constexpr int Ahead = 64;
    if (index >= m_mirrored || m_list->isFilling() || index >= m_list->rowCount() ||
        m_list->item(index).detailed)
        return;
    m_list->ensureDetails(index, index + Ahead - 1);
}

QString BrowserSide::entryPath(int index) const
{
    // QList::value gives an empty path for an index outside the list.
    return m_entryPaths.value(index);
}

// Selecting stays held across the page switch and both selection copies, so the list page shows
// nothing new.
void BrowserSide::showListPage()
{
    Selecting = true;
    NotebookList->setCurrentWidget(ListViewFiles);
    copySelectionToList();
    // The keyboard goes on from the grid's entry, which is in sight.
    ListViewFiles->setCurrentRow(ListImageFiles->selectedIndex());
    Selecting = false;
}

// Grid indexes past the list's rows are dropped; they can occur while stale entries remain before
// a sync trims them.
void BrowserSide::copySelectionToList()
{
    QList<int> rows;
    for (int i : ListImageFiles->selectedIndexes())
        if (i < m_list->rowCount())
            rows << i;
    const bool was = Selecting;
    Selecting = true;
    ListViewFiles->setSelectedRows(rows);
    Selecting = was;
}

int BrowserSide::selectionCount() const
{
    return gridPageShown() ? ListImageFiles->selectionCount() : ListViewFiles->selectedCount();
}

// The grid path loses its trailing slash, except for "/" itself. Entries with an empty path, such
// as the Computer node, are left out on both pages.
QStringList BrowserSide::selectedPaths() const
{
    QStringList paths;
    if (gridPageShown()) {
        for (int i : ListImageFiles->selectedIndexes()) {
            // The path comes from the entry's own record of the item, never
            // from a caption.
            const QString p = entryPath(i);
            if (!p.isEmpty())
                paths << (p == QStringLiteral("/") ? p : excludeSlash(p));
        }
    } else {
        for (int r : ListViewFiles->selectedRows())
            if (!m_list->item(r).path.isEmpty())
                paths << m_list->item(r).path;
    }
    return paths;
}

QStringList BrowserSide::selectedNames() const
{
    QStringList names;
    if (gridPageShown()) {
        for (int i : ListImageFiles->selectedIndexes())
            names << ListImageFiles->name(i);
    } else {
        for (int r : ListViewFiles->selectedRows())
            names << m_list->item(r).displayName;
    }
    return names;
}

// Returns 255 when nothing is selected, 0 for a folder-like entry (kind 'A' or 'B' on the grid,
// isFolder on the list), and 1 otherwise. The list page reports its first selected row.
int BrowserSide::pointedItem(QString *path, QString *name) const
{
    if (gridPageShown()) {
        const int i = ListImageFiles->selectedIndex();
        if (i < 0)
            return 255;
        *path = entryPath(i);
        *name = ListImageFiles->name(i);
        const QChar k = ListImageFiles->kind(i);
        return k == u'A' || k == u'B' ? 0 : 1;
    }
    const QList<int> rows = ListViewFiles->selectedRows();
    if (rows.isEmpty())
        return 255;
    *path = m_list->item(rows.first()).path;
    *name = m_list->item(rows.first()).displayName;
    return m_list->item(rows.first()).isFolder ? 0 : 1;
}

void BrowserSide::selectAll()
{
    if (gridPageShown())
        ListImageFiles->selectAll();
    else
        ListViewFiles->selectAll();
}

void BrowserSide::clearSelection()
{
    if (gridPageShown())
        ListImageFiles->clearSelection();
    else
        ListViewFiles->clearSelection();
}

// Every entry except kinds 'A' and 'B' is selected with Selecting held. The page's selection
// handler then runs once, and focus moves to that page.
void BrowserSide::selectAllFiles()
{
    Selecting = true;
    if (gridPageShown()) {
        QList<int> files;
        for (int i = 0; i < ListImageFiles->count(); ++i)
            if (ListImageFiles->kind(i) != u'A' && ListImageFiles->kind(i) != u'B')
                files << i;
        ListImageFiles->setSelection(files);
    } else {
        QList<int> rows;
        for (int r = 0; r < m_list->rowCount(); ++r)
            if (!m_list->item(r).isFolder)
                rows << r;
        ListViewFiles->setSelectedRows(rows);
    }
    Selecting = false;
    if (gridPageShown()) {
        onGridSelection();
        ListImageFiles->setFocus();
    } else {
        onListSelection();
        ListViewFiles->currentView()->setFocus();
    }
}

void BrowserSide::invertSelection()
{
    Selecting = true;
    if (gridPageShown()) {
        QList<int> others;
        for (int i = 0; i < ListImageFiles->count(); ++i)
            if (!ListImageFiles->isSelected(i))
                others << i;
        ListImageFiles->setSelection(others);
    } else {
        // One flag per row, so each row is tested once rather than searched for in the selected
        // list.
        std::vector<char> selected(size_t(m_list->rowCount()), 0);
        for (int r : ListViewFiles->selectedRows())
            selected[size_t(r)] = 1;
        QList<int> others;
        for (int r = 0; r < m_list->rowCount(); ++r)
            if (!selected[size_t(r)])
                others << r;
        ListViewFiles->setSelectedRows(others);
    }
    Selecting = false;
    if (gridPageShown())
        onGridSelection();
    else
        onListSelection();
}

// Any selection change made outside Selecting marks the grid as touched, which keeps a slice sync
// from overwriting it. A single selection is shown at once, and its index is remembered so
// onGridImageSelect does not decode it a second time.
void BrowserSide::onGridSelection()
{
    m_shownBySelection = -1;
    if (!Selecting)
        m_gridTouched = true;
    if (Selecting || FolderOpenPending)
        return;
    if (ListImageFiles->selectionCount() == 1) {
        m_shownBySelection = ListImageFiles->selectedIndex();
        showEntry(m_shownBySelection);
    }
}

void BrowserSide::onGridImageSelect(int)
{
    // A click, a key or type-ahead that changed the selection has shown the
    // entry through the selection change just before; the picture is
    // decoded once.
    const int shown = std::exchange(m_shownBySelection, -1);
    if (Selecting || FolderOpenPending || ListImageFiles->selectionCount() != 1)
        return;
    const int index = ListImageFiles->selectedIndex();
    if (index != shown)
        showEntry(index);
}

// Shows the entry in the viewer, passing the type, size and modified fields. The viewer's
// neighbours are then set from the same browser.
void BrowserSide::showEntry(int index)
{
    if (index < 0 || index >= ListImageFiles->count())
        return;
    const ItemInfo info = splitItemInfo(ListImageFiles->info(index), entryPath(index));
    Q_EMIT entryShown(entryPath(index));
    // A finished thumbnail stands in while the picture is read.
    if (ListImageFiles->kind(index) == u'C' && ListImageFiles->tag(index) == 3)
        m_viewer->offerPreview(entryPath(index), ListImageFiles->picture(index));
    m_viewer->showImageFile(entryPath(index), info.second, info.first, info.third, true);
    m_viewer->setNeighbours(neighbourImages(this));
}

// ClickedIndex is kept for a double click that reports no index. A right click on an unselected
// entry selects and shows only that entry; a right click on empty space clears the selection.
void BrowserSide::onGridPressed(int index, Qt::MouseButton button)
{
    ClickedIndex = index;
    m_shownBySelection = -1;
    if (button != Qt::RightButton)
        return;
    if (index >= 0 && !ListImageFiles->isSelected(index)) {
        ListImageFiles->setSelection({index});
        onGridImageSelect(index);
    } else if (index < 0 && ListImageFiles->selectionCount() > 0) {
        ListImageFiles->clearSelection();
    }
}

void BrowserSide::onGridReleased(Qt::MouseButton)
{
    // The release that ends a folder double click clears the flag and the selection left from the
    // old folder.
    if (FolderOpenPending) {
        FolderOpenPending = false;
        ListImageFiles->clearSelection();
    }
}

// Files are opened with their default program or a chooser. Folders are navigated to, with
// FolderOpenPending set so that selection changes during the switch show nothing. The flag is
// cleared again if navigation fails.
void BrowserSide::onGridDoubleClicked(int index)
{
    if (index < 0)
        index = ClickedIndex;
    if (index < 0 || index >= ListImageFiles->count())
        return;
    const QChar kind = ListImageFiles->kind(index);
    const QString path = entryPath(index);
    if (kind != u'A' && kind != u'B') {
        openWithDefaultOrChooser(m_window, path);
        return;
    }
    FolderOpenPending = true;
    // Exactly the folder of this entry, by its path; the Computer node has
    // no path and is found by what it is.
    if (path.isEmpty() && kind == u'A') {
        navigateToSpecialFolder(Csidl::Drives);
        return;
    }
    // When excludeSlash leaves nothing, "/" is navigated to instead.
    if (!navigateToPath(excludeSlash(path).isEmpty() ? QStringLiteral("/") : excludeSlash(path))) {
        FolderOpenPending = false;
        warnPathNotFound(path);
    }
}

void BrowserSide::warnPathNotFound(const QString &path)
{
    QMessageBox::warning(m_window, tr("Warning"),
                         QStringLiteral("\"%1\"\r\n%2").arg(path, tr("Path not find!")));
}

void BrowserSide::onListSelection()
{
    if (Selecting || FolderOpenPending)
        return;
    const QList<int> rows = ListViewFiles->selectedRows();
    if (rows.size() != 1)
        return;
    // Details are loaded first, so the type, size and time passed to the viewer are filled in.
    m_list->ensureDetails(rows.first(), rows.first());
    const ShellItem &it = m_list->item(rows.first());
    Q_EMIT entryShown(it.path);
    m_viewer->showImageFile(it.path, it.typeText, it.sizeText, it.modifiedText, true);
    m_viewer->setNeighbours(neighbourImages(this));
}

void BrowserSide::onListActivated(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return;
    // A copy, so it stays intact even if the navigation below changes the listing.
    const ShellItem it = m_list->item(row);
    if (!it.isFolder) {
        openWithDefaultOrChooser(m_window, it.path);
    } else if (it.path.isEmpty()) {
        navigateToSpecialFolder(Csidl::Drives);
    } else if (!navigateToPath(it.path)) {
        warnPathNotFound(it.path);
    }
}

// Does nothing when nothing is selected. The grid opens its selected entry as a double click
// would; the list opens its first selected row, or -1 when there is none.
void BrowserSide::openSelected()
{
    QString path, name;
    if (pointedItem(&path, &name) == 255)
        return;
    if (gridPageShown())
        onGridDoubleClicked(ListImageFiles->selectedIndex());
    else
        onListActivated(ListViewFiles->selectedRows().value(0, -1));
}
