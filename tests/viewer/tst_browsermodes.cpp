// The browser's pages and their selection through the real window,
// offscreen: the keyboard keeps the selected cell in view, the list styles
// select whole items, a refill keeps the selection and asks again for every
// picture not yet in, one selection is shown once, odd names keep their
// columns, and the keys Enter and F2.
#include "browserside.h"
#include "commanddispatch.h"
#include "commands.h"
#include "filelistmodel.h"
#include "iteminfo.h"
#include "mainwindow.h"
#include "shelllistview.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <memory>

// Registering BrowserMode lets it be used as a data column with QFETCH in the data-driven tests.
Q_DECLARE_METATYPE(BrowserMode)

class TestBrowserModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void keyboardKeepsTheSelectedCellInView();
    void anotherFolderStartsAtTheTop();
    void listKeysKeepTheCurrentItemInView_data();
    void listKeysKeepTheCurrentItemInView();
    void listStylesSelectWholeItems_data();
    void listStylesSelectWholeItems();
    void refillDuringLoadingLoadsEveryVisibleThumbnail();
    void refillKeepsTheSelection();
    void oneSelectionIsShownOnce();
    void barInANameKeepsTheColumns();
    void enterOpensASelectedFolder();
    void f2Renames();
    void modeSwitchWithTenThousandSelected();

private:
    QString makeFolder(const QString &name, int images, const QString &pattern = "img%1.png");
    void openFolder(const QString &path);
    void openMenu(const char *name);
    int entryNamed(const QString &name) const;
    bool waitIdle();
    void focusGrid();
    QList<int> visibleWithoutPicture() const;

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<MainWindow> m_w;
    BrowserSide *m_b = nullptr;
    QStringList m_shell;
    QStringList m_inputs;
};

void TestBrowserModes::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    m_w = std::make_unique<MainWindow>(m_data->path());
    m_w->resize(1000, 700);
    m_shell.clear();
    m_inputs.clear();
    ViewerPrompts &p = m_w->prompts();
    // These prompts record what would have been opened instead of handing it to the desktop, so
    // the tests can compare m_shell.
    p.openWithDefault = [this](QWidget *, const QString &path) { m_shell << "default:" + path; };
    p.openWithChooser = [this](QWidget *, const QString &path) { m_shell << "chooser:" + path; };
    p.openUrl = [this](const QUrl &url) {
        m_shell << "url:" + url.toString();
        return true;
    };
    // The rename dialog: the name it offers is noted, and it is cancelled.
    auto *answer = new QTimer(m_w.get());
    connect(answer, &QTimer::timeout, this, [this] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (d && d->objectName() == "FrmRename") {
            m_inputs << d->findChild<QLineEdit *>("EditNewName")->text();
            d->reject();
        }
    });
    answer->start(5);
    // Every question is answered No, so no test stops on a message box.
    p.ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
               QMessageBox::StandardButtons) { return QMessageBox::No; };
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QTRY_VERIFY(m_w->browsingActive());
    m_b = m_w->browser();
}

void TestBrowserModes::cleanup()
{
    // The window is destroyed first, because it holds both temporary folders as its data and
    // browsed paths.
    m_w.reset();
    m_files.reset();
    m_data.reset();
}

QString TestBrowserModes::makeFolder(const QString &name, int images, const QString &pattern)
{
    const QString folder = m_files->filePath(name);
    QDir().mkpath(folder);
    QImage img(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < images; ++i) {
        img.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
        // Names are zero-padded to three digits (i = 7 gives "img007.png"), so alphabetical order
        // matches creation order. The hue step of 37 gives neighbouring pictures different
        // colours.
        img.save(folder + u'/' + pattern.arg(i, 3, 10, QChar(u'0')));
    }
    return folder;
}

void TestBrowserModes::openFolder(const QString &path)
{
    m_w->navigateToFolder(path);
    QTRY_COMPARE(m_b->listedFolder(), path);
}

void TestBrowserModes::openMenu(const char *name)
{
    auto *menu = m_w->findChild<QMenu *>(QString::fromLatin1(name));
    QVERIFY2(menu, name);
    // Emitting aboutToShow makes the menu run what it does before opening, such as updating its
    // actions, without a popup appearing.
    Q_EMIT menu->aboutToShow();
}

int TestBrowserModes::entryNamed(const QString &name) const
{
    for (int i = 0; i < m_b->grid()->count(); ++i)
        if (m_b->grid()->name(i) == name)
            return i;
    return -1;
}

bool TestBrowserModes::waitIdle()
{
    QElapsedTimer t;
    t.start();
    do {
        QTest::qWait(30);
    } while ((!m_b->loader()->isIdle() || m_w->viewer()->isLoading()) && t.elapsed() < 20000);
    return m_b->loader()->isIdle();
}

void TestBrowserModes::focusGrid()
{
    m_w->activateWindow();
    // Key clicks reach the grid only once the window is active and the grid holds focus.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_b->grid()->setFocus();
    QTRY_VERIFY(m_b->grid()->hasFocus());
}

QList<int> TestBrowserModes::visibleWithoutPicture() const
{
    QList<int> missing;
    const ThumbGridRange range = m_b->grid()->visibleRange();
    // The isEmpty check keeps the loop from running over a range that holds no visible cells.
    for (int i = range.first; !range.isEmpty() && i <= range.last; ++i)
        if (m_b->grid()->isEntryVisible(i) && m_b->grid()->tag(i) != 3)
            missing << i;
    return missing;
}

void TestBrowserModes::keyboardKeepsTheSelectedCellInView()
{
    openFolder(makeFolder("many", 90));
    ThumbnailGrid *grid = m_b->grid();
    QCOMPARE(grid->count(), 90);
    focusGrid();
    const QList<std::pair<int, QString>> keys{
        {Qt::Key_End, "End"},           {Qt::Key_Home, "Home"},
        {Qt::Key_PageDown, "PageDown"}, {Qt::Key_PageDown, "PageDown 2"},
        {Qt::Key_Down, "Down"},         {Qt::Key_PageUp, "PageUp"},
        {Qt::Key_End, "End again"},     {Qt::Key_Up, "Up"}};
    for (const auto &[key, label] : keys) {
        QTest::keyClick(grid, Qt::Key(key));
        const int selected = grid->selectedIndex();
        QVERIFY2(grid->isEntryFullyVisible(selected), qPrintable(label));
        // ... and it stays there while the picture is shown and the
        // thumbnails come in (the grid's own test changes its columns).
        QVERIFY(waitIdle());
        // The selected cell must stay fully visible after the viewer and the thumbnail loading
        // have finished their own layout changes.
        QVERIFY2(grid->isEntryFullyVisible(selected), qPrintable(label + " later"));
    }
}

void TestBrowserModes::anotherFolderStartsAtTheTop()
{
    const QString first = makeFolder("first", 90);
    const QString second = makeFolder("second", 90, "pic%1.png");
    openFolder(first);
    ThumbnailGrid *grid = m_b->grid();
    focusGrid();
    QTest::keyClick(grid, Qt::Key_End);
    QVERIFY(grid->scrollPosition().y() > 0);

    openFolder(second);
    QCOMPARE(grid->scrollPosition(), QPoint());
    focusGrid();
    // With no selection carried over, Right starts from entry 0 instead of the index selected in
    // the previous folder.
    QTest::keyClick(grid, Qt::Key_Right); // from the first entry, not from the old one
    QCOMPARE(grid->selectedIndexes(), QList<int>{0});

    // Back from the list, the entry selected there is in sight.
    m_b->setMode(BrowserMode::Report);
    // A selection made in the list view moves to the grid, which scrolls it into view.
    m_b->listView()->setSelectedRows({80});
    m_b->setMode(BrowserMode::Thumbnail);
    QCOMPARE(grid->selectedIndexes(), QList<int>{80});
    QVERIFY(grid->isEntryFullyVisible(80));
    // And the other way round.
    grid->setSelection({85});
    m_b->setMode(BrowserMode::List);
    QAbstractItemView *view = m_b->listView()->currentView();
    QCOMPARE(m_b->listView()->currentRow(), 85);
    QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
}

void TestBrowserModes::listKeysKeepTheCurrentItemInView_data()
{
    QTest::addColumn<BrowserMode>("mode");
    QTest::newRow("list") << BrowserMode::List;
    QTest::newRow("large icons") << BrowserMode::LargeIcon;
    QTest::newRow("report") << BrowserMode::Report;
}

void TestBrowserModes::listKeysKeepTheCurrentItemInView()
{
    QFETCH(BrowserMode, mode);
    openFolder(makeFolder("manylist", 150));
    m_b->setMode(mode);
    QAbstractItemView *view = m_b->listView()->currentView();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // For the tree view only the vertical extent is checked, since Right may scroll it sideways.
    auto inView = [view] {
        // Wholly, and in the report at least its rows (Right scrolls sideways).
        const QRect r = view->visualRect(view->currentIndex());
        const QRect area = view->viewport()->rect();
        return qobject_cast<QTreeView *>(view)
                   ? r.top() >= area.top() && r.bottom() <= area.bottom()
                   : area.contains(r);
    };
    int width = m_w->width();
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageDown,
                        Qt::Key_Right, Qt::Key_End}) {
        QTest::keyClick(view, key);
        QTRY_VERIFY(inView());
        // The width alternates between 1000 and 760 after each key. The 300 ms wait lets the view
        // lay itself out again, and the current item must still be in view afterwards. The key is
        // printed in hex on failure.
        width = width == 1000 ? 760 : 1000;
        m_w->resize(width, 700);
        QTest::qWait(300);
        QVERIFY2(inView(), qPrintable(QString::number(key, 16)));
    }
}

void TestBrowserModes::listStylesSelectWholeItems_data()
{
    QTest::addColumn<BrowserMode>("mode");
    QTest::addColumn<BrowserMode>("other");
    // Each style is paired with a different one, so the selection is checked after a switch across
    // all three.
    QTest::newRow("list") << BrowserMode::List << BrowserMode::LargeIcon;
    QTest::newRow("large icons") << BrowserMode::LargeIcon << BrowserMode::Report;
    QTest::newRow("report") << BrowserMode::Report << BrowserMode::List;
}

void TestBrowserModes::listStylesSelectWholeItems()
{
    QFETCH(BrowserMode, mode);
    QFETCH(BrowserMode, other);
    const QString folder = makeFolder("photos", 4);
    openFolder(folder);
    m_b->setMode(mode);
    QAbstractItemView *view = m_b->listView()->currentView();
    view->setFocus();
    QSignalSpy shown(m_b, &BrowserSide::entryShown);
    auto click = [view](int row, Qt::KeyboardModifiers mods = {}) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, r.center());
    };

    click(1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.last().first().toString(), folder + "/img001.png");
    QCOMPARE(m_b->selectionCount(), 1);
    QCOMPARE(m_b->selectedPaths(), QStringList{folder + "/img001.png"});
    QString path, name;
    QCOMPARE(m_b->pointedItem(&path, &name), 1);
    QCOMPARE(name, QString("img001.png"));
    openMenu("M_Edit");
    for (int c : {Cmd::Copy, Cmd::Cut, Cmd::Delete, Cmd::Rename, Cmd::CopyToFolder})
        QVERIFY2(m_w->commands()->action(c)->isEnabled(), qPrintable(QString::number(c)));

    click(3, Qt::ControlModifier);
    click(2, Qt::ControlModifier);
    // The Ctrl-clicks toggle 3 on, 2 on and 3 off again, leaving rows 1 and 2.
    click(3, Qt::ControlModifier); // off again
    QCOMPARE(m_b->selectionCount(), 2);
    QCOMPARE(m_b->selectedPaths(), (QStringList{folder + "/img001.png", folder + "/img002.png"}));
    openMenu("M_Edit");
    // With two items selected, Rename is disabled while Copy stays enabled.
    QVERIFY(!m_w->commands()->action(Cmd::Rename)->isEnabled());
    QVERIFY(m_w->commands()->action(Cmd::Copy)->isEnabled());

    // The selection is the same in every style and in the grid.
    m_b->setMode(other);
    QCOMPARE(m_b->selectionCount(), 2);
    QCOMPARE(m_b->listView()->currentView()->selectionModel()->selectedRows().size(), 2);
    m_b->setMode(BrowserMode::Thumbnail);
    QCOMPARE(m_b->grid()->selectedIndexes(), (QList<int>{1, 2}));
    m_b->grid()->setSelection({0, 3});
    m_b->setMode(mode);
    QCOMPARE(m_b->selectedPaths(), (QStringList{folder + "/img000.png", folder + "/img003.png"}));
    // Inverting {0, 3} among four entries leaves {1, 2}.
    m_b->invertSelection();
    QCOMPARE(m_b->selectedNames(), (QStringList{"img001.png", "img002.png"}));
    m_b->selectAll();
    QCOMPARE(m_b->selectionCount(), 4);
}

void TestBrowserModes::refillDuringLoadingLoadsEveryVisibleThumbnail()
{
    const QString folder = makeFolder("refill", 60);
    openFolder(folder);
    ThumbnailGrid *grid = m_b->grid();
    QVERIFY(waitIdle());
    QVERIFY(visibleWithoutPicture().isEmpty());

    // Another folder, drawn (so every visible cell is asked for), and
    // refilled before the pipeline took up the requests; then once more
    // while some are under way.
    const QString second = makeFolder("second", 60, "pic%1.png");
    QSignalSpy listed(m_b->listModel(), &FileListModel::fillComplete);
    m_w->navigateToFolder(second);
    QVERIFY(listed.wait(5000)); // returns before the grid is drawn
    QCOMPARE(m_b->listedFolder(), second);
    // repaint paints at once, so every visible cell asks for its picture before the refresh below
    // drops or replaces those requests.
    grid->viewport()->repaint();
    QVERIFY(m_b->loader()->pendingRequests() > 0);
    m_b->refresh();
    QVERIFY(listed.wait(5000));
    QCOMPARE(m_b->listedFolder(), second);
    QTRY_VERIFY(m_b->loader()->jobsInFlight() > 0 || m_b->loader()->isIdle());
    // Removing a file triggers a further refill while the loader is busy, without any call from
    // the test.
    QFile::remove(second + "/pic059.png"); // a change on disk refills as well
    QSignalSpy filled(m_b->listModel(), &FileListModel::fillComplete);
    QVERIFY(filled.wait(5000));
    QVERIFY(waitIdle());
    QCOMPARE(visibleWithoutPicture(), QList<int>());
    // More than ten visible cells keeps the empty check above from passing on a grid that shows
    // almost nothing.
    QVERIFY(grid->visibleRange().size() > 10);
}

void TestBrowserModes::refillKeepsTheSelection()
{
    const QString folder = makeFolder("keep", 5);
    openFolder(folder);
    ThumbnailGrid *grid = m_b->grid();
    grid->setSelection({3, 1});
    QSignalSpy filled(m_b->listModel(), &FileListModel::fillComplete);
    // zzz.png sorts last, so the selected indices stay 3 and 1, in the order they were given.
    QVERIFY(QFile::copy(folder + "/img000.png", folder + "/zzz.png"));
    QVERIFY(filled.wait(5000));
    QCOMPARE(grid->count(), 6);
    QCOMPARE(grid->selectedIndexes(), (QList<int>{3, 1}));

    // A new item before them moves the selection along with its items.
    QVERIFY(QFile::copy(folder + "/img000.png", folder + "/aaa.png"));
    QVERIFY(filled.wait(5000));
    QCOMPARE(grid->count(), 7);
    // aaa.png sorts first and shifts every entry by one, so {3, 1} becomes {4, 2}.
    QCOMPARE(grid->selectedIndexes(), (QList<int>{4, 2}));

    // "Refresh Browser" starts afresh, with nothing left over in the list.
    m_b->refresh();
    QVERIFY(filled.wait(5000));
    QCOMPARE(grid->selectionCount(), 0);
    grid->setSelection({4, 2});

    // The list keeps its own across a refill too, and its current item.
    m_b->setMode(BrowserMode::Report);
    QCOMPARE(m_b->selectionCount(), 2);
    // NoUpdate moves the current item to row 1 without changing the selection.
    m_b->listView()->currentView()->selectionModel()->setCurrentIndex(
        m_b->listModel()->index(1, 0), QItemSelectionModel::NoUpdate);
    m_b->refresh();
    QVERIFY(filled.wait(5000));
    // After aaa.png the rows run aaa, img000, img001, img002, img003, so {4, 2} are img003 and
    // img001, kept in the order they were selected.
    QCOMPARE(m_b->selectedPaths(), (QStringList{folder + "/img003.png", folder + "/img001.png"}));
    QCOMPARE(m_b->listView()->currentRow(), 1);
}

void TestBrowserModes::oneSelectionIsShownOnce()
{
    openFolder(makeFolder("once", 12, "k%1.png"));
    ThumbnailGrid *grid = m_b->grid();
    focusGrid();
    QSignalSpy shown(m_b, &BrowserSide::entryShown);
    QSignalSpy loaded(m_w->viewer(), &ViewerSide::shown);

    // Each change of selection, whether by mouse, arrow key, type-ahead or right-click, must give
    // exactly one entryShown and one viewer load.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(2).center());
    QCOMPARE(shown.count(), 1);
    QTRY_COMPARE(loaded.count(), 1);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(shown.count(), 2);
    QTRY_COMPARE(loaded.count(), 2);
    QTest::keyClick(grid, Qt::Key_K); // type-ahead: the next "k..."
    QCOMPARE(shown.count(), 3);
    // Every name starts with "k", so type-ahead goes from index 3 to the next entry, 4.
    QCOMPARE(grid->selectedIndex(), 4);
    QTRY_COMPARE(loaded.count(), 3);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, grid->cellRect(7).center());
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, grid->cellRect(7).center());
    QCOMPARE(shown.count(), 4);
    QCOMPARE(shown.last().first().toString(), m_b->selectedPaths().value(0));
    QTRY_COMPARE(loaded.count(), 4);
}

void TestBrowserModes::barInANameKeepsTheColumns()
{
    const QString folder = makeFolder("bars", 0);
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::green);
    QVERIFY(img.save(folder + "/pipe|name.png", "PNG"));
    openFolder(folder);
    QCOMPARE(m_b->grid()->count(), 1);
    const ShellItem item = m_b->listModel()->item(0);
    // The item's own path is passed in, so the bar in the name is not taken for a column
    // separator.
    const ItemInfo info = splitItemInfo(m_b->grid()->info(0), item.path);
    QCOMPARE(info.path, item.path);
    QCOMPARE(info.first.trimmed(), item.sizeText);
    QCOMPARE(info.second.trimmed(), item.typeText);
    QCOMPARE(info.third.trimmed(), item.modifiedText);

    // The information line under the picture.
    QSignalSpy loaded(m_w->viewer(), &ViewerSide::shown);
    m_b->grid()->setSelection({0});
    QVERIFY(loaded.count() > 0 || loaded.wait(10000));
    QCOMPARE(m_w->viewer()->shownPath(), item.path);
    QVERIFY2(m_w->viewer()->message().contains(item.sizeText.trimmed()),
             qPrintable(m_w->viewer()->message()));
    QVERIFY2(m_w->viewer()->message().contains(item.typeText),
             qPrintable(m_w->viewer()->message()));
    // The information line shows size and type but not the file name.
    QVERIFY(!m_w->viewer()->message().contains("name.png"));

    // The tool tip: the name, then one line per column.
    QWidget *vp = m_b->grid()->viewport();
    const QPoint at = m_b->grid()->cellRect(0).center();
    QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QCoreApplication::sendEvent(vp, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text().split('\n'),
             (QStringList{"pipe|name.png", "Size: " + item.sizeText, "Type: " + item.typeText,
                          "Date Modified: " + item.modifiedText}));
}

void TestBrowserModes::enterOpensASelectedFolder()
{
    const QString folder = makeFolder("withsub", 1);
    QVERIFY(QDir(folder).mkdir("sub"));
    openFolder(folder);
    focusGrid();
    m_b->grid()->setSelection({entryNamed("sub")});
    QTest::keyClick(m_b->grid(), Qt::Key_Return);
    // Open on a folder: the folder itself, as Find Tag opens it.
    QCOMPARE(m_shell, QStringList{"default:" + folder + "/sub"});
    QCOMPARE(m_b->listedFolder(), folder);
}

void TestBrowserModes::f2Renames()
{
    const QString folder = makeFolder("f2", 3);
    openFolder(folder);
    focusGrid();
    m_b->grid()->setSelection({1});
    QTest::keyClick(m_b->grid(), Qt::Key_F2);
    QCOMPARE(m_inputs, QStringList{"img001.png"});

    m_b->setMode(BrowserMode::Report);
    QAbstractItemView *view = m_b->listView()->currentView();
    // The window is activated again because the rename dialog took focus from it.
    m_w->activateWindow(); // back from the dialog
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_F2);
    QCOMPARE(m_inputs, (QStringList{"img001.png", "img001.png"}));
}

void TestBrowserModes::modeSwitchWithTenThousandSelected()
{
    // Not a pass or fail on time: the figure is printed for the record.
    const QString folder = m_files->filePath("big");
    QDir().mkpath(folder);
    for (int i = 0; i < 10000; ++i) {
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QChar(u'0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // AllFiles is triggered so that the .txt files are listed; the grid must count all 10000 of
    // them.
    m_w->commands()->action(Cmd::AllFiles)->trigger();
    openFolder(folder);
    QCOMPARE(m_b->grid()->count(), 10000);
    m_b->grid()->selectAll();
    QElapsedTimer t;
    t.start();
    m_b->setMode(BrowserMode::Report);
    // restart returns the time from Thumbnail to Report. toGrid then covers Report to List, the
    // check in between and List back to Thumbnail.
    const qint64 toList = t.restart();
    QCOMPARE(m_b->selectionCount(), 10000);
    m_b->setMode(BrowserMode::List);
    QCOMPARE(m_b->selectionCount(), 10000);
    m_b->setMode(BrowserMode::Thumbnail);
    const qint64 toGrid = t.elapsed();
    QCOMPARE(m_b->grid()->selectionCount(), 10000);
    qInfo("10,000 selected: Thumbnail to Report %lld ms, List and back to Thumbnail %lld ms",
          toList, toGrid);
}

QTEST_MAIN(TestBrowserModes)
#include "tst_browsermodes.moc"
