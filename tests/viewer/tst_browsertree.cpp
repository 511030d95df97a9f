/*
 * Drives a real MainWindow through its folder browser: the path combo box, folders that cannot be
 * read or have vanished, drag-and-drop onto the folder tree and the list page, the tree's context
 * menu, and the drag threshold of the thumbnail grid. Each window test builds its own temporary
 * data and photo folders, shows the window and waits for browsing to become active before acting.
 * Prompts and shell calls are swapped for lambdas that record what would have been asked or
 * opened, so no dialog blocks the run. initTestCase runs before every test and points
 * XDG_DATA_HOME at m_trash, which the delete check later inspects.
 */
#include "browserside.h"
#include "fileclipboard.h"
#include "foldertreemodel.h"
#include "mainwindow.h"
#include "shelllistview.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <unistd.h>

// Qt Test runs each private slot as a separate test function, after initTestCase; QTEST_MAIN at
// the end builds the application and the runner.
class TestBrowserTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pathBoxKeepsWhatIsTyped();
    void unreadableFolderSaysWhy();
    void dropsOntoTreeFoldersAndListPages();
    void treeMenuCommands();
    void gridDragNeedsTheSystemDistance();

private:
    static void showAndActivate(MainWindow &w);
    static void write(const QString &path, const QByteArray &data = "x");
    static QStringList names(const QString &folder);
    // Lives as long as the test object, so the trash location set once in initTestCase stays valid
    // for every test; the delete check looks for Trash/files/album under it.
    QTemporaryDir m_trash;
};

// Set before any MainWindow exists, so every trash move made during the run follows the
// freedesktop layout under this folder, that is XDG_DATA_HOME/Trash/files.
void TestBrowserTree::initTestCase()
{
    // Deleting goes into this test's own trash.
    qputenv("XDG_DATA_HOME", m_trash.path().toUtf8());
}

// QVERIFY in a void helper returns only from the helper on failure; the failure is still recorded,
// but the calling test goes on. The default data is one byte, so no file is empty.
void TestBrowserTree::write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Sorted by name and without . and .., so results compare directly with literal lists such as
// {"a.jpg", "b.jpg"} whatever order the file system returns.
QStringList TestBrowserTree::names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Browsing starts some time after the window is exposed, so browsingActive() is polled by
// QTRY_VERIFY (up to its default five seconds) rather than read once.
void TestBrowserTree::showAndActivate(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.browsingActive());
}

void TestBrowserTree::pathBoxKeepsWhatIsTyped()
{
    QTemporaryDir data;
    QTemporaryDir photos;
    QVERIFY(QDir(photos.path()).mkpath("Mixed/Sub2"));
    const QString mixed = photos.filePath("Mixed");
    // A fresh temporary data folder per test keeps what one window writes there out of the other
    // tests.
    MainWindow w(data.path() + "/");
    showAndActivate(w);
    QStringList warnings;
    // Every message box of the window goes through this hook; recording the text and answering Ok
    // keeps the test from blocking and lets it assert that no warning appeared.
    w.prompts().ask = [&](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                          QMessageBox::StandardButtons) {
        warnings << text;
        return QMessageBox::Ok;
    };
    // Visiting Sub2 first puts ".../Mixed/Sub2" at the head of the history, the entry that the
    // text typed next is a prefix of.
    w.navigateToFolder(mixed + "/Sub2");
    QTRY_COMPARE(w.browserFolder(), mixed + "/Sub2");
    QCOMPARE(w.history().items().value(0), mixed + "/Sub2");
    auto *box = w.findChild<QComboBox *>("ComboBoxPath");
    box->activateWindow();
    box->lineEdit()->setFocus();

    // Typing a folder that begins a history entry goes to that folder, not
    // to the longer entry.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), mixed);
    // Proves the combo box did not complete the typed prefix to the longer history entry
    // ".../Mixed/Sub2".
    QCOMPARE(box->currentText(), mixed);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(w.browserFolder(), mixed);
    QCOMPARE(warnings, QStringList());

    // A sibling made after the tree listed its parent, typed letter by
    // letter: the browser stays until Enter, and only the folder typed
    // enters the history.
    QVERIFY(QDir(photos.path()).mkdir("Other"));
    // Snapshot taken so the check after typing can show that keystrokes alone add nothing to the
    // history.
    const QStringList historyBefore = w.history().items();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), photos.filePath("Other"));
    // While typing, the text passes through partial paths such as photos.path() itself; the
    // browser still showing Mixed proves none of them was visited.
    QCOMPARE(w.browserFolder(), mixed);
    QCOMPARE(w.history().items(), historyBefore);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(w.browserFolder(), photos.filePath("Other"));
    // The history is newest first: the Enter just pressed puts Other ahead of Mixed.
    QCOMPARE(w.history().items().mid(0, 2), (QStringList{photos.filePath("Other"), mixed}));
    // photos.path() was a complete existing folder at one point of the typing, so its absence
    // shows intermediate text never reached the history.
    QVERIFY(!w.history().items().contains(photos.path()));
    QCOMPARE(warnings, QStringList());
    w.close();
}

void TestBrowserTree::unreadableFolderSaysWhy()
{
    QTemporaryDir data;
    QTemporaryDir photos;
    QVERIFY(QDir(photos.path()).mkpath("locked"));
    QVERIFY(QDir(photos.path()).mkpath("gone"));
    MainWindow w(data.path() + "/");
    showAndActivate(w);

    // A folder without read permission (root reads every folder)...
    const QString locked = photos.filePath("locked");
    // Empty permissions clear even the owner's read and execute bits, so listing fails for any
    // user but root, hence the geteuid check.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    if (::geteuid() != 0) {
        w.navigateToFolder(locked);
        QTRY_COMPARE(w.browserFolder(), locked);
        QVERIFY2(w.viewer()->message().contains("cannot be read"),
                 qPrintable(w.viewer()->message()));
        QCOMPARE(w.browser()->listModel()->rowCount(), 0);
    }
    // Owner rights are given back so the temporary directory can list and delete this folder when
    // it is destroyed.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // ...and one removed while it is shown, are not shown as empty folders.
    const QString gone = photos.filePath("gone");
    w.navigateToFolder(gone);
    QTRY_COMPARE(w.browserFolder(), gone);
    // Baseline: no message while the folder is readable, so a message after the removal can only
    // come from the removal.
    QVERIFY(w.viewer()->message().isEmpty());
    QVERIFY(QDir(gone).removeRecursively());
    // Re-reads the shown folder, which no longer exists on disk.
    w.browser()->refresh();
    QTRY_VERIFY2(w.viewer()->message().contains("cannot be read"),
                 qPrintable(w.viewer()->message()));
    w.close();
}

void TestBrowserTree::dropsOntoTreeFoldersAndListPages()
{
    QTemporaryDir data;
    QTemporaryDir root;
    for (const char *f : {"src", "dst", "listed"})
        QVERIFY(QDir(root.path()).mkdir(f));
    for (const char *f : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        write(root.filePath(QStringLiteral("src/") + f));
    MainWindow w(data.path() + "/");
    showAndActivate(w);
    BrowserSide *browser = w.browser();
    QTreeView *tree = browser->folderTree();
    w.navigateToFolder(root.filePath("src"));
    QTRY_COMPARE(w.browserFolder(), root.filePath("src"));
    // The tree has to know dst already; scrollTo then brings its row on screen so the centre of
    // its rectangle lies inside the viewport, as the next check confirms.
    const QModelIndex dst = browser->treeModel()->indexForPath(root.filePath("dst"));
    QVERIFY(dst.isValid());
    tree->scrollTo(dst);
    const QPoint onDst = tree->visualRect(dst).center();
    QVERIFY(tree->viewport()->rect().contains(onDst));

    // Onto a tree folder: Ctrl copies, Shift moves.
    auto dropOn = [](QWidget *target, QPoint pos, const QString &file, Qt::KeyboardModifiers keys) {
        std::unique_ptr<QMimeData> mime(makeFileListMimeData({file}, true));
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                              keys);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    QVERIFY(dropOn(tree->viewport(), onDst, root.filePath("src/a.jpg"), Qt::ControlModifier));
    QTRY_COMPARE(names(root.filePath("dst")), QStringList{"a.jpg"});
    // A copy leaves the source in place.
    QVERIFY(QFile::exists(root.filePath("src/a.jpg")));
    QVERIFY(dropOn(tree->viewport(), onDst, root.filePath("src/b.jpg"), Qt::ShiftModifier));
    QTRY_COMPARE(names(root.filePath("dst")), (QStringList{"a.jpg", "b.jpg"}));
    // Polled, as the move can finish after the drop event has returned.
    QTRY_VERIFY(!QFile::exists(root.filePath("src/b.jpg")));
    // A folder of the tree is dragged as that folder.
    QVERIFY(browser->treeModel()->flags(dst) & Qt::ItemIsDragEnabled);
    QVERIFY(tree->dragEnabled());
    // Drag data built for the dst index alone: one path, that folder itself.
    std::unique_ptr<QMimeData> dragged(browser->treeModel()->mimeData({dst}));
    QCOMPARE(readFileList(dragged.get()).paths, QStringList{root.filePath("dst")});
    // The folder dropped onto itself stays where it is.
    QVERIFY(!browser->treeModel()->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, dst));

    // The list page takes drops like the grid: into the folder it shows.
    w.navigateToFolder(root.filePath("listed"));
    QTRY_COMPARE(w.browserFolder(), root.filePath("listed"));
    // Report mode shows the list page; its current view's viewport is the widget that receives
    // drops.
    w.setBrowserMode(BrowserMode::Report);
    QWidget *list = browser->listView()->currentView()->viewport();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(dropOn(list, list->rect().center(), root.filePath("src/c.jpg"), Qt::ControlModifier));
    QTRY_COMPARE(names(root.filePath("listed")), QStringList{"c.jpg"});
    QVERIFY(QFile::exists(root.filePath("src/c.jpg")));
    QVERIFY(dropOn(list, list->rect().center(), root.filePath("src/d.jpg"), Qt::ShiftModifier));
    QTRY_COMPARE(names(root.filePath("listed")), (QStringList{"c.jpg", "d.jpg"}));
    QTRY_VERIFY(!QFile::exists(root.filePath("src/d.jpg")));
    w.close();
}

void TestBrowserTree::treeMenuCommands()
{
    QTemporaryDir data;
    QTemporaryDir root;
    for (const char *f : {"album", "other", "old"})
        QVERIFY(QDir(root.path()).mkdir(f));
    write(root.filePath("album/a.jpg"));
    MainWindow w(data.path() + "/");
    showAndActivate(w);
    QStringList shell;
    w.prompts().openWithDefault = [&](QWidget *, const QString &p) { shell << "open:" + p; };
    w.prompts().fileProperties = [&](QWidget *, const QString &p) { shell << "properties:" + p; };
    // The rename and new-folder dialogs take the name typed here.
    QString typed;
    // Modal dialogs run their own event loop, and this 5 ms timer fires inside it: it fills in the
    // typed name and clicks OK. The "answered" property keeps it from filling the same dialog
    // twice, and reject() closes a dialog that OK left open.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&typed] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (d && !d->property("answered").toBool() &&
            (d->objectName() == "FrmRename" || d->objectName() == "FrmNewFolder")) {
            d->setProperty("answered", true);
            d->findChild<QLineEdit *>("EditNewName")->setText(typed);
            d->findChild<QPushButton *>("BtnOk")->click();
            if (d->isVisible())
                d->reject();
        }
    });
    answer.start(5);
    BrowserSide *browser = w.browser();
    FolderTreeModel *model = browser->treeModel();
    w.navigateToFolder(root.filePath("other"));
    QTRY_COMPARE(w.browserFolder(), root.filePath("other"));

    // Builds the menu the tree would show for that folder's index, finds the action by object name
    // and fires it. QVERIFY returns from the lambda only, so a missing or disabled action is
    // recorded as a failure without being triggered.
    auto trigger = [&](const QString &folder, const char *action) {
        std::unique_ptr<QMenu> menu(browser->folderTreeMenu(model->indexForPath(folder), nullptr));
        QVERIFY(menu);
        auto *a = menu->findChild<QAction *>(QLatin1String(action));
        QVERIFY2(a && a->isEnabled(), action);
        a->trigger();
    };
    const QString album = root.filePath("album");
    {
        std::unique_ptr<QMenu> menu(browser->folderTreeMenu(model->indexForPath(album), nullptr));
        QStringList actions;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                actions << a->objectName();
        // Object names in menu order, separators skipped, so adding, removing or moving an item
        // changes this list.
        QCOMPARE(actions, (QStringList{"TreeOpen", "TreeCopy", "TreeCut", "TreePaste", "TreeDelete",
                                       "TreeRename", "TreeNewFolder", "TreeProperties"}));
        // The Desktop's own nodes have no menu; a volume is never cut or deleted.
        QVERIFY(!browser->folderTreeMenu(model->rootIndex(), nullptr));
        std::unique_ptr<QMenu> volume(browser->folderTreeMenu(model->indexForPath("/"), nullptr));
        QVERIFY(!volume->findChild<QAction *>("TreeDelete")->isEnabled());
        QVERIFY(!volume->findChild<QAction *>("TreeCut")->isEnabled());
    }
    trigger(album, "TreeOpen");
    trigger(album, "TreeProperties");
    QCOMPARE(shell, (QStringList{"open:" + album, "properties:" + album}));

    // Copy, then Paste onto another folder copies the folder there.
    trigger(album, "TreeCopy");
    // The clipboard holds the one folder path, marked as not cut.
    QCOMPARE(clipboardFiles().paths, QStringList{album});
    QVERIFY(!clipboardFiles().cut);
    trigger(root.filePath("other"), "TreePaste");
    // Checked without QTRY: the paste has finished by the time trigger returns.
    QCOMPARE(names(root.filePath("other/album")), QStringList{"a.jpg"});
    // ...and the tree lists the new sub-folder.
    const QModelIndex pasted = model->indexForPath(root.filePath("other/album"));
    // A valid index means the model already lists the pasted sub-folder.
    QVERIFY(pasted.isValid());

    // Rename and New Folder open their dialogs.
    typed = "renamed";
    trigger(root.filePath("old"), "TreeRename");
    QVERIFY(QFileInfo(root.filePath("renamed")).isDir());
    QVERIFY(!QFileInfo::exists(root.filePath("old")));
    typed = "made";
    trigger(album, "TreeNewFolder");
    QVERIFY(QFileInfo(root.filePath("album/made")).isDir());
    // The tree shows the new folder under its parent.
    QCOMPARE(model->rowCount(model->indexForPath(album)), 1);

    // Deleting the folder being shown goes to the trash and shows its parent.
    w.navigateToFolder(root.filePath("other/album"));
    QTRY_COMPARE(w.browserFolder(), root.filePath("other/album"));
    trigger(root.filePath("other/album"), "TreeDelete");
    QVERIFY(!QFileInfo::exists(root.filePath("other/album")));
    // Found under m_trash because of the XDG_DATA_HOME set in initTestCase.
    QVERIFY(QFileInfo(m_trash.filePath("Trash/files/album")).isDir());
    QTRY_COMPARE(w.browserFolder(), root.filePath("other"));
    w.close();
}

void TestBrowserTree::gridDragNeedsTheSystemDistance()
{
    ThumbnailGrid grid;
    grid.resize(400, 300);
    grid.appendEntry(ThumbEntry{u'C', "/x/a.jpg|", "a.jpg", 0, QImage()});
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    int drags = 0;
    // Counts dragRequested signals; the int argument is ignored.
    connect(&grid, &ThumbnailGrid::dragRequested, this, [&](int) { ++drags; });
    const int distance = QApplication::startDragDistance();
    // A threshold of 20 px sits between the two test moves of 10 and 25 px; the scope guard
    // restores the old value even if a check fails, so later tests keep the system setting.
    QApplication::setStartDragDistance(20);
    const auto restore = qScopeGuard([&] { QApplication::setStartDragDistance(distance); });
    const QPoint start = grid.cellRect(0).center();
    auto dragBy = [&](int dx) {
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, start);
        // Built by hand so the move carries Qt::LeftButton in its buttons while the event's own
        // button is NoButton, as a real move during a press does.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                         grid.viewport()->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(grid.viewport(), &move);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, start + QPoint(dx, 0));
    };
    dragBy(10); // past the grid's own four pixels, short of the system's distance
    QCOMPARE(drags, 0);
    // 25 px exceeds the 20 px distance, so exactly one drag is requested.
    dragBy(25);
    QCOMPARE(drags, 1);
}

QTEST_MAIN(TestBrowserTree)
#include "tst_browsertree.moc"
