// The browser's grid and the thumbnail pipeline: once the visible cells
// have their thumbnails, the screen after the visible one gets them too,
// and scrolling moves that screen along, so paging shows finished
// thumbnails.
#include "browserrig.h"
#include "browserside.h"
#include "filelistmodel.h"
#include "thumbgrid.h"
#include "thumbnailloader.h"
#include "viewerside.h"

#include <QBoxLayout>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserPaging : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screenAfterTheVisibleOneIsMadeAhead();
};

void TestBrowserPaging::screenAfterTheVisibleOneIsMadeAhead()
{
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("xdg-cache")));
    const QString folder = dir.filePath("pictures");
    QDir().mkpath(folder);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int i = 0; i < 150; ++i)
        QVERIFY(picture.save(folder + QStringLiteral("/p%1.png").arg(i, 3, 10, QLatin1Char('0'))));

    ViewerSettings settings;
    QWidget window;
    window.resize(700, 450);
    BrowserSide *browser = makeBrowserRig(&window, settings, dir.filePath("cache")).browser;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(browser->navigateToPath(folder));
    QTRY_COMPARE_WITH_TIMEOUT(browser->listedFolder(), folder, 10000);
    ThumbnailGrid *grid = browser->grid();
    ThumbnailLoader *loader = browser->loader();
    QTRY_VERIFY_WITH_TIMEOUT(loader->isIdle() && grid->tag(grid->visibleRange().last) == 3, 10000);

    auto madeUpTo = [grid] {
        int i = 0;
        while (i < grid->count() && grid->tag(i) == 3 && !grid->picture(i).isNull())
            ++i;
        return i - 1;
    };
    const ThumbGridRange shown = grid->visibleRange();
    const int screen = shown.size();
    QVERIFY(shown.last + 2 * screen < grid->count());
    QCOMPARE(madeUpTo(), shown.last + screen);

    // One row down: every cell in sight was made already, and the screen
    // after the new one follows.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() +
                                        grid->cellSize().height() + grid->verticalGap());
    const ThumbGridRange moved = grid->visibleRange();
    QVERIFY(moved.last > shown.last);
    QTRY_COMPARE_WITH_TIMEOUT(madeUpTo(), moved.last + moved.size(), 10000);
    QTRY_VERIFY(loader->isIdle());
}

QTEST_MAIN(TestBrowserPaging)
#include "tst_browserpaging.moc"
