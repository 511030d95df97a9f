// The browser side through its widgets, offscreen: the grid mirrors the
// list, keeps what did not change, follows selections and changes on disk.
#include "browserrig.h"
#include "browserside.h"
#include "filelistmodel.h"
#include "foldertreemodel.h"
#include "formatdetect.h"
#include "iteminfo.h"
#include "shelllistview.h"
#include "sizetext.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

// Qt Test fixture for the browser side. init builds a fresh window and rig before every test
// function and cleanup deletes them, so each test starts with a new temporary directory, default
// settings and no listed folder.
class TestBrowserSide : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void infoTextAndKinds_data();
    void infoTextAndKinds();
    void masksListEveryRawType();
    void gridMirrorsListAndEmptyFolderEmptiesIt();
    void renameOnDiskReloadsOnlyThatEntry();
    void selectionSurvivesListPage();
    void doubleClickOpensExactlyThatFolder();
    void rightClickSelectsAloneAndShows();
    void toolTipAndFilter();
    void dropCopiesAndMovesIntoShownFolder();
    void noDropWhereThereIsNoFolder();
    void oddNamesKeepTheirPaths();
    void treeFollowsNewFolders();
    void droppedPicturesAreAskedForAgain();

private:
    void makeImage(const QString &path, QColor colour = Qt::red, QSize size = {60, 40});
    void showFolder(const QString &path);
    bool waitIdle();
    QPoint centreOf(int index) const;
    void dropOnGrid(const QStringList &paths, Qt::DropAction action, bool *accepted = nullptr);

    // Deleted in cleanup after the window, so the files under it, including the cache folder, stay
    // in place for as long as the widgets exist.
    QTemporaryDir *m_dir = nullptr;
    QWidget *m_window = nullptr;
    // Tests change fields here and then ask the browser to apply them, as toolTipAndFilter does
    // with LoadAllFile.
    ViewerSettings m_settings;
    ViewerSide *m_viewer = nullptr;
    BrowserSide *m_browser = nullptr;
    // The label from the rig; rightClickSelectsAloneAndShows expects it to carry the path of the
    // picture being shown.
    QLabel *m_path = nullptr;
};

void TestBrowserSide::init()
{
    m_dir = new QTemporaryDir;
    // Reset here because the member outlives a single test function, and some tests change it.
    m_settings = ViewerSettings();
    m_window = new QWidget;
    // The window size sets how many cells fit on screen; droppedPicturesAreAskedForAgain skips
    // itself when forty entries still leave the first one in view.
    m_window->resize(900, 700);
    const BrowserRig rig = makeBrowserRig(m_window, m_settings, m_dir->filePath("cache"));
    m_path = rig.path;
    m_viewer = rig.viewer;
    m_browser = rig.browser;
    m_window->show();
    // Tests that click or drop need the viewport mapped; a failure here stops the test function
    // from running.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestBrowserSide::cleanup()
{
    delete m_window;
    delete m_dir;
}

// Creates the parent folders first, so callers can name a path in a folder that does not exist
// yet. QVERIFY only records a failure in the running test and returns from this helper; the caller
// carries on.
void TestBrowserSide::makeImage(const QString &path, QColor colour, QSize size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QVERIFY(img.save(path));
}

// Waits until listedFolder reports the path, not only until navigation is accepted, so callers can
// read the grid straight afterwards.
void TestBrowserSide::showFolder(const QString &path)
{
    QVERIFY(m_browser->navigateToPath(path));
    QTRY_COMPARE(m_browser->listedFolder(), path);
}

// Returns true once the thumbnail loader reports idle, polling every 10 ms for at most 20 seconds.
// The first 20 ms wait gives the event loop a turn, so work queued by the previous step can reach
// the loader before idleness is checked.
bool TestBrowserSide::waitIdle()
{
    QTest::qWait(20);
    QElapsedTimer t;
    t.start();
    while (!m_browser->loader()->isIdle() && t.elapsed() < 20000)
        QTest::qWait(10);
    return m_browser->loader()->isIdle();
}

QPoint TestBrowserSide::centreOf(int index) const
{
    // A point in viewport coordinates, matching the mouse events sent to the grid's viewport.
    return m_browser->grid()->cellRect(index).center();
}

void TestBrowserSide::infoTextAndKinds_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QChar>("kind");
    // Each row gives the kind expected from classifyItem: images and camera RAW files 'C', a
    // drawing 'D', any other file 'F', a folder 'B'.
    QTest::newRow("image") << false << "a.jpg" << QChar('C');
    QTest::newRow("camera RAW") << false << "IMG_0001.DNG" << QChar('C');
    QTest::newRow("drawing") << false << "plan.dwg" << QChar('D');
    QTest::newRow("other") << false << "notes.txt" << QChar('F');
    QTest::newRow("folder") << true << "album" << QChar('B');
}

void TestBrowserSide::infoTextAndKinds()
{
    QFETCH(bool, folder);
    QFETCH(QString, name);
    QFETCH(QChar, kind);
    ShellItem it;
    it.path = "/p/" + name;
    it.displayName = name;
    it.isFolder = folder;
    // A folder gets an empty size text, so the second field of its info text is empty.
    it.sizeText = folder ? "" : "12 KB";
    it.typeText = "Some type";
    it.modifiedText = "1/2/26 10:00";
    QCOMPARE(classifyItem(it), kind);
    const QString info = itemInfoText(it, kind);
    // The expected layout is the path (with a trailing slash for folders), then the size part,
    // type and date, joined by '|'. For "album" this gives "/p/album/||Type: Some type|…".
    QCOMPARE(info, QString("/p/%1%2|%3|Type: Some type|Date Modified: 1/2/26 10:00")
                       .arg(name, folder ? "/" : "", folder ? "" : "Size: 12 KB"));
    // An item outside the file system and the root folder both classify as 'A', whatever their
    // other fields say.
    ShellItem computer;
    computer.isFileSystem = false;
    computer.isFolder = true;
    QCOMPARE(classifyItem(computer), QChar('A'));
    ShellItem root = it;
    root.path = "/";
    root.isFolder = true;
    QCOMPARE(classifyItem(root), QChar('A'));
}

// The folder listing shows every camera RAW file the reader can open.
void TestBrowserSide::masksListEveryRawType()
{
    const QStringList masks = imageFileMasks();
    // Every RAW extension must appear in the masks as a "*.ext" pattern.
    for (const QString &ext : rawExtensions())
        QVERIFY2(masks.contains(QStringLiteral("*.") + ext), qPrintable(ext));
}

void TestBrowserSide::gridMirrorsListAndEmptyFolderEmptiesIt()
{
    // b.png is written before a.png, yet the grid lists a.png at index 1, after the folder sub.
    makeImage(m_dir->filePath("photos/b.png"));
    makeImage(m_dir->filePath("photos/a.png"), Qt::blue);
    QDir().mkpath(m_dir->filePath("photos/sub"));
    QDir().mkpath(m_dir->filePath("empty"));
    showFolder(m_dir->filePath("photos"));
    ThumbnailGrid *grid = m_browser->grid();
    QCOMPARE(grid->count(), 3);
    QCOMPARE(grid->name(0), QString("sub"));
    QCOMPARE(grid->kind(0), QChar('B'));
    QCOMPARE(grid->name(1), QString("a.png"));
    QCOMPARE(grid->kind(1), QChar('C'));
    // Waits for loading to settle before checking that the image at index 1 has a picture.
    QVERIFY(waitIdle());
    QTRY_COMPARE(grid->tag(1), 3);
    QVERIFY(!grid->picture(1).isNull());

    // Listing an empty folder must clear the grid and leave the viewer with no picture.
    showFolder(m_dir->filePath("empty"));
    QCOMPARE(grid->count(), 0);
    QVERIFY(!m_viewer->pictureShown());
}

void TestBrowserSide::renameOnDiskReloadsOnlyThatEntry()
{
    for (const char *n : {"a.png", "b.png", "c.png"})
        makeImage(m_dir->filePath(QString("photos/") + n));
    showFolder(m_dir->filePath("photos"));
    ThumbnailGrid *grid = m_browser->grid();
    QVERIFY(waitIdle());
    QTRY_VERIFY(grid->tag(0) == 3 && grid->tag(1) == 3 && grid->tag(2) == 3);
    // The spies are made only after all three thumbnails are done, so they count just what the
    // rename causes.
    QSignalSpy done(m_browser->loader(), &ThumbnailLoader::thumbnailDone);
    QSignalSpy filled(m_browser->listModel(), &FileListModel::fillComplete);

    // The list model's fillComplete marks the refill after the rename. bb.png sorts between a.png
    // and c.png, so the changed entry keeps index 1.
    QVERIFY(QFile::rename(m_dir->filePath("photos/b.png"), m_dir->filePath("photos/bb.png")));
    QVERIFY(filled.wait(5000));
    QCOMPARE(grid->name(1), QString("bb.png"));
    QVERIFY(waitIdle());
    QTRY_COMPARE(grid->tag(1), 3);
    // Only the changed entry was loaded again.
    QCOMPARE(done.count(), 1);
    // The single thumbnailDone signal must carry 1, the index of bb.png, as its first argument.
    QCOMPARE(done.first().first().toInt(), 1);
    QCOMPARE(grid->tag(0), 3);
    QCOMPARE(grid->tag(2), 3);
}

void TestBrowserSide::selectionSurvivesListPage()
{
    for (const char *n : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        makeImage(m_dir->filePath(QString("photos/") + n));
    showFolder(m_dir->filePath("photos"));
    // The selection is made in list mode and read back after switching to thumbnails, so it must
    // pass from one view to the other.
    m_browser->setMode(BrowserMode::List);
    QVERIFY(!m_browser->gridPageShown());
    m_browser->listView()->setSelectedRows({0, 2, 4});
    m_browser->setMode(BrowserMode::Thumbnail);
    QVERIFY(m_browser->gridPageShown());
    QList<int> selected = m_browser->grid()->selectedIndexes();
    // Sorted so the test does not depend on the order that selectedIndexes returns.
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{0, 2, 4}));
    QCOMPARE(m_browser->selectionCount(), 3);
    QCOMPARE(m_browser->selectedPaths().size(), 3);
}

void TestBrowserSide::doubleClickOpensExactlyThatFolder()
{
    // A caption that merely begins with the entry's name must not win: the
    // second of two names equal but for case opens itself, not the first.
    QDir().mkpath(m_dir->filePath("top/AB"));
    // The grid lists ab before AB; the double click goes to index 1, AB, whose single picture
    // tells the two folders apart.
    QDir().mkpath(m_dir->filePath("top/ab"));
    makeImage(m_dir->filePath("top/AB/inside.png"));
    showFolder(m_dir->filePath("top"));
    ThumbnailGrid *grid = m_browser->grid();
    QCOMPARE(grid->name(0), QString("ab"));
    QCOMPARE(grid->name(1), QString("AB"));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centreOf(1));
    QTRY_COMPARE(m_browser->listedFolder(), m_dir->filePath("top/AB"));
    // The release that ends the double click arrives only after the new folder is listed; it must
    // not select anything there.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(grid->selectionCount(), 0);
    QCOMPARE(grid->count(), 1);
    QCOMPARE(grid->name(0), QString("inside.png"));
}

void TestBrowserSide::rightClickSelectsAloneAndShows()
{
    for (const char *n : {"a.png", "b.png", "c.png"})
        makeImage(m_dir->filePath(QString("photos/") + n));
    showFolder(m_dir->filePath("photos"));
    ThumbnailGrid *grid = m_browser->grid();
    // Two other entries are selected first, so the right click must replace the selection rather
    // than add to it.
    grid->setSelection({0, 1});
    QSignalSpy shown(m_viewer, &ViewerSide::shown);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, centreOf(2));
    QCOMPARE(grid->selectedIndexes(), QList<int>{2});
    // The viewer's shown signal carries the path of the picture, and the path label must show the
    // same path.
    QVERIFY(shown.wait(5000));
    QCOMPARE(shown.last().first().toString(), m_dir->filePath("photos/c.png"));
    QCOMPARE(m_path->text(), m_dir->filePath("photos/c.png"));
}

void TestBrowserSide::toolTipAndFilter()
{
    makeImage(m_dir->filePath("mixed/a.jpg"));
    // An empty text file: it is not an image, so it stays hidden until LoadAllFile is set.
    QFile txt(m_dir->filePath("mixed/notes.txt"));
    QVERIFY(txt.open(QIODevice::WriteOnly));
    txt.close();
    QDir().mkpath(m_dir->filePath("mixed/sub"));
    showFolder(m_dir->filePath("mixed"));
    ThumbnailGrid *grid = m_browser->grid();
    QCOMPARE(grid->count(), 2); // image files only, folders always
    // The hint is appended to the name and split on newlines, giving the name, then the size, type
    // and date lines in that order.
    const QStringList tip = (grid->name(1) + itemInfoHint(grid->info(1))).split('\n');
    QCOMPARE(tip.value(0), QString("a.jpg"));
    QVERIFY(tip.value(1).startsWith("Size: "));
    QVERIFY(tip.value(2).startsWith("Type: "));
    QVERIFY(tip.value(3).startsWith("Date Modified: "));

    m_settings.LoadAllFile = true;
    // applyFilter makes the browser use the changed setting; the grid then grows to three entries,
    // with the text file last as kind 'F'.
    m_browser->applyFilter();
    QTRY_COMPARE(grid->count(), 3);
    QCOMPARE(grid->kind(2), QChar('F'));
}

// Sends enter and move events with the given action at (5, 5) in the grid viewport, and sends the
// drop only if the move event was accepted. When accepted is given, it receives that answer.
void TestBrowserSide::dropOnGrid(const QStringList &paths, Qt::DropAction action, bool *accepted)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QWidget *target = m_browser->grid()->viewport();
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, action, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, action, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &move);
    if (accepted)
        *accepted = move.isAccepted();
    if (!move.isAccepted())
        return;
    QDropEvent drop(QPointF(at), action, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
}

void TestBrowserSide::dropCopiesAndMovesIntoShownFolder()
{
    makeImage(m_dir->filePath("elsewhere/one.png"));
    makeImage(m_dir->filePath("elsewhere/two.png"));
    QDir().mkpath(m_dir->filePath("shown"));
    showFolder(m_dir->filePath("shown"));
    // A copy leaves the source in place; the move below removes it.
    dropOnGrid({m_dir->filePath("elsewhere/one.png")}, Qt::CopyAction);
    QVERIFY(QFile::exists(m_dir->filePath("shown/one.png")));
    QVERIFY(QFile::exists(m_dir->filePath("elsewhere/one.png")));
    dropOnGrid({m_dir->filePath("elsewhere/two.png")}, Qt::MoveAction);
    QVERIFY(QFile::exists(m_dir->filePath("shown/two.png")));
    QVERIFY(!QFile::exists(m_dir->filePath("elsewhere/two.png")));
    // The grid must end with two entries, so this link drop adds none.
    dropOnGrid({m_dir->filePath("elsewhere/one.png")}, Qt::LinkAction);
    QTRY_COMPARE(m_browser->grid()->count(), 2); // the grid follows the change on disk
}

void TestBrowserSide::noDropWhereThereIsNoFolder()
{
    makeImage(m_dir->filePath("elsewhere/one.png"));
    m_browser->navigateToSpecialFolder(17); // Computer: no file-system path
    // Waits for folderPath to be empty, the state in which the grid must refuse the drop.
    QTRY_VERIFY(m_browser->folderPath().isEmpty());
    // Starts as true, so the check below shows that dropOnGrid wrote false.
    bool accepted = true;
    dropOnGrid({m_dir->filePath("elsewhere/one.png")}, Qt::CopyAction, &accepted);
    QVERIFY(!accepted);
    // Also checks that nothing was copied to the file-system root.
    QVERIFY(!QFile::exists("/one.png"));
}

void TestBrowserSide::oddNamesKeepTheirPaths()
{
    // "|" separates the parts of an information text; the entry's path must
    // not be cut there.
    makeImage(m_dir->filePath("odd/a|b.png"));
    showFolder(m_dir->filePath("odd"));
    ThumbnailGrid *grid = m_browser->grid();
    QCOMPARE(grid->count(), 1);
    QVERIFY(waitIdle());
    QTRY_COMPARE(grid->tag(0), 3);
    QCOMPARE(grid->kind(0), QChar('C')); // read, not marked unreadable
    grid->setSelection({0});
    // The selected path must keep the "|" and everything after it.
    QCOMPARE(m_browser->selectedPaths(), QStringList{m_dir->filePath("odd/a|b.png")});
}

void TestBrowserSide::treeFollowsNewFolders()
{
    QDir().mkpath(m_dir->filePath("top/old"));
    showFolder(m_dir->filePath("top"));
    QTreeView *tree = m_browser->folderTree();
    // The tree's current index is the node of the shown folder; fetchMore loads its children, so
    // rowCount counts the folder old.
    const QModelIndex node = tree->currentIndex();
    m_browser->treeModel()->fetchMore(node);
    QCOMPARE(m_browser->treeModel()->rowCount(node), 1);
    QSignalSpy filled(m_browser->listModel(), &FileListModel::fillComplete);
    // Making a folder triggers a refill of the list model. The tree must then show both children
    // while the browser stays on top.
    QDir().mkpath(m_dir->filePath("top/new"));
    QVERIFY(filled.wait(5000));
    QTRY_COMPARE(m_browser->treeModel()->rowCount(tree->currentIndex()), 2);
    QCOMPARE(m_browser->folderPath(), m_dir->filePath("top")); // still there
}

void TestBrowserSide::droppedPicturesAreAskedForAgain()
{
    for (int i = 0; i < 40; ++i)
        makeImage(m_dir->filePath(QString("many/p%1.png").arg(i, 2, 10, QChar('0'))));
    showFolder(m_dir->filePath("many"));
    ThumbnailGrid *grid = m_browser->grid();
    QVERIFY(grid->pictureLimit() > 0);
    QVERIFY(waitIdle());
    QTRY_COMPARE(grid->tag(0), 3);
    // The grid lets the picture of an entry far from view go: it is loaded
    // again when its cell is drawn next.
    grid->setPictureLimit(1);
    // With the limit at one, scrolling to the last entry moves the first out of view. The short
    // wait lets the scroll and redraw happen before visibility is checked.
    grid->scrollToCentre(grid->count() - 1);
    QTest::qWait(50);
    if (grid->isEntryVisible(0))
        QSKIP("the window is too big to scroll the first entry out of view");
    // The first entry's tag drops to 0 once its picture is let go, and returns to 3 after
    // scrolling back loads it again.
    QTRY_COMPARE(grid->tag(0), 0);
    grid->scrollToCentre(0);
    QVERIFY(waitIdle());
    QTRY_COMPARE(grid->tag(0), 3);
    QVERIFY(!grid->picture(0).isNull());
}

QTEST_MAIN(TestBrowserSide)
#include "tst_browserside.moc"
